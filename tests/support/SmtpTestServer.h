#pragma once
// Local SMTP server for tests, on 127.0.0.1 and a port the system picks. It speaks EHLO,
// STARTTLS (or TLS from the start) with a certificate of the test PKI, AUTH PLAIN / LOGIN,
// MAIL, RCPT, DATA, RSET, NOOP and QUIT, records every session, and can answer a chosen
// command with a failure a given number of times.

#include <QByteArray>
#include <QList>

#include <memory>

namespace testsupport {

struct SmtpSessao {
    QList<QByteArray> comandos;  // command lines as received, AUTH data lines included
    bool tls = false;            // TLS was on when the session ended
    bool autenticado = false;
    QByteArray usuario;          // as the client sent it in AUTH
    QByteArray senha;
    QByteArray mailFrom;         // text after "MAIL FROM:" of the last transaction
    QList<QByteArray> rcpt;      // text after "RCPT TO:" of the last transaction
    QList<QByteArray> mensagens; // DATA received and accepted, dots undone, CRLF lines
};

class SmtpTestServer {
public:
    struct Opcoes {
        bool tlsImplicito = false;    // TLS from the first byte
        bool oferecerStartTls = true;
        bool oferecerDsn = false;
        bool oferecerAuth = true;     // AUTH PLAIN LOGIN in the EHLO answer, under TLS
        bool authSemTls = false;      // ... and also on a connection without TLS
        // Accepted login; any other gets 535.
        QByteArray usuario = "usuario";
        QByteArray senha = "senha";
        // Server certificate and key (PEM); empty: the test PKI's localhost certificate.
        QByteArray certPem;
        QByteArray keyPem;
    };

    // Null when the server cannot listen.
    static std::unique_ptr<SmtpTestServer> Iniciar(const Opcoes& opcoes);
    static std::unique_ptr<SmtpTestServer> Iniciar() { return Iniciar(Opcoes()); }
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    quint16 Porta() const;
    // The next `vezes` commands whose verb is `verbo` ("EHLO", "AUTH", "MAIL", "RCPT",
    // "DATA", "QUIT", or "." for the end of the message data) get `resposta` instead
    // (a whole reply line such as "550 5.1.1 Caixa inexistente"); a negative count: always.
    void Falhar(const QByteArray& verbo, int vezes, const QByteArray& resposta);
    // Sessions so far, the running ones included, in the order they began.
    QList<SmtpSessao> Sessoes() const;
    // Commands with this verb over every session.
    int Contar(const QByteArray& verbo) const;
    // Every accepted message over every session.
    QList<QByteArray> Mensagens() const;

    struct Impl;

private:
    explicit SmtpTestServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

}  // namespace testsupport
