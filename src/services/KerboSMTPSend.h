#pragma once
// SMTP client of the e-mail channel on OpenSSL: one command per call (EHLO, STARTTLS or TLS
// from the start, AUTH, MAIL, RCPT, DATA, QUIT), keeping the server's last reply so the
// caller can tell which step failed and why.
// The server's certificate and host name are always verified, and a password is never sent
// over a connection without TLS.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TKerboSMTPSend {
public:
    TKerboSMTPSend();
    ~TKerboSMTPSend();
    TKerboSMTPSend(const TKerboSMTPSend&) = delete;
    TKerboSMTPSend& operator=(const TKerboSMTPSend&) = delete;

    QString TargetHost;
    QString TargetPort = QStringLiteral("25");
    QString Username;
    QString Password;
    bool FullSSL = false;  // TLS from the start (implicit TLS)
    bool AutoTLS = false;  // STARTTLS; a server that does not offer it is refused
    int Timeout = 60000;   // ms, per read and write
    int ConnectTimeout = 60000;
    QString ArquivoCA;  // PEM CAs trusted besides the system's
    // Delivery status notification asked for on MAIL and RCPT.
    bool DSNSuccess = false;
    bool DSNFailure = false;

    // Last reply: its code (0 when none came) and its text; a local failure (connection,
    // TLS, refused login) leaves code 0 and a Portuguese explanation.
    int ResultCode = 0;
    QString ResultString;
    // Capabilities of the last EHLO answer, one keyword line each ("DSN", "AUTH PLAIN LOGIN").
    QStringList ESMTPcap;

    // Connects, greets, upgrades to TLS and authenticates.
    bool Login();
    bool Logout();
    // The capability line that starts with the keyword, empty when not offered.
    QString FindCap(const QString& Value) const;
    bool MailFrom(const QString& Value, qint64 Size);
    bool MailTo(const QString& Value);
    // The message as CRLF lines; lines starting with "." are doubled on the wire.
    bool MailData(const QByteArray& Value);
    bool TLSAtivo() const;
    void CloseSocket();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool Command(const QByteArray& linha, std::initializer_list<int> aceitos);
    bool ReadReply();
    bool Ehlo();
    bool StartTLS();
    bool Auth();
    void LocalFailure(const QString& texto);
};
