/*
 * Speaks SMTP over a plain socket, or over an OpenSSL session on top of that socket, one blocking
 * command at a time. Impl owns the descriptor, the TLS context and session, and a receive buffer.
 * Escrever and LerLinha choose TLS or the raw socket by whether the session exists, so after
 * StartTLS every later read and write is encrypted without callers changing. Command writes one
 * line and ReadReply collects a whole, possibly multi-line, reply into ResultCode and
 * ResultString; a failure leaves either the server's reply there or a LocalFailure text with code
 * 0. Login must run before MailFrom, MailTo, MailData and Logout.
 */
#include "KerboSMTPSend.h"

#include "KerboDFeSSL.h"

#include <QRegularExpression>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A reply line may not grow without bound: a broken server must not fill the memory.
constexpr qsizetype MaxLinha = 64 * 1024;
// Upper bound on the lines of one reply, so a server that keeps sending continuation lines cannot
// keep ReadReply looping forever.
constexpr int MaxLinhasResposta = 1000;

// Drains this thread's whole OpenSSL error queue, joining the entries with "; ". It returns empty
// when the queue held nothing, and it leaves the queue empty for the next operation.
QString TextoErroSSL()
{
    QString texto;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!texto.isEmpty())
            texto += QStringLiteral("; ");
        texto += QString::fromUtf8(buf);
    }
    return texto;
}

// True when the host text is an IPv4 or IPv6 literal. StartTLS then checks the certificate's IP
// address instead of sending a server name and matching a DNS name.
bool EhEnderecoIP(const QByteArray& host)
{
    in6_addr a6;
    in_addr a4;
    return inet_pton(AF_INET, host.constData(), &a4) == 1 || inet_pton(AF_INET6, host.constData(), &a6) == 1;
}

// Writes with SIGPIPE held back on this thread, so a peer that went away gives EPIPE
// instead of ending the process.
class SemSigPipe {
public:
    // Records whether SIGPIPE was already pending before blocking it, so the destructor consumes
    // only a SIGPIPE raised by writes inside this scope.
    SemSigPipe()
    {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGPIPE);
        sigpending(&FPendente);
        FJaPendente = sigismember(&FPendente, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &s, &FAnterior);
    }
    ~SemSigPipe()
    {
        // A SIGPIPE that became pending while blocked is taken with a zero wait before the old
        // mask returns; without this, restoring the mask would deliver it and could end the
        // process.
        if (!FJaPendente) {
            sigset_t s;
            sigemptyset(&s);
            sigaddset(&s, SIGPIPE);
            sigset_t p;
            sigpending(&p);
            if (sigismember(&p, SIGPIPE)) {
                timespec zero{0, 0};
                sigtimedwait(&s, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &FAnterior, nullptr);
    }

private:
    sigset_t FAnterior;
    sigset_t FPendente;
    bool FJaPendente = false;
};

}  // namespace

// Connection state: the socket descriptor (-1 when closed), the TLS context and session (null
// while in clear), and the bytes received past the last returned line.
struct TKerboSMTPSend::Impl {
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    QByteArray buffer;  // received and not yet read

    ~Impl() { Fechar(); }

    // Frees the session before the context it came from, then closes the socket. Each handle is
    // reset, so a second call does nothing. Clearing the buffer keeps leftover bytes of an old
    // connection out of the next one.
    void Fechar()
    {
        if (ssl) {
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (ctx) {
            SSL_CTX_free(ctx);
            ctx = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        buffer.clear();
    }

    bool Escrever(const QByteArray& dados)
    {
        SemSigPipe guarda;
        qsizetype feito = 0;
        while (feito < dados.size()) {
            const qsizetype resto = dados.size() - feito;
            if (ssl) {
                // SSL_write takes an int length, so each call sends at most 1 GiB and the loop
                // goes on with the rest. A return of 0 or less ends with false.
                const int n = SSL_write(ssl, dados.constData() + feito, int(qMin<qsizetype>(resto, 1 << 30)));
                if (n <= 0)
                    return false;
                feito += n;
            } else {
                // MSG_NOSIGNAL keeps SIGPIPE away on the plain path. An interrupted send is
                // retried, and a zero-byte send counts as a failure so the loop cannot spin.
                const ssize_t n = ::send(fd, dados.constData() + feito, size_t(resto), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                feito += n;
            }
        }
        return true;
    }

    // One line without its CRLF; false on a closed connection, a time-out or an overlong line.
    bool LerLinha(QByteArray& linha)
    {
        for (;;) {
            // A complete line already buffered is returned before reading more, so the rest of a
            // multi-line reply that arrived in one chunk waits for the next call.
            const qsizetype fim = buffer.indexOf('\n');
            if (fim >= 0) {
                linha = buffer.left(fim);
                buffer.remove(0, fim + 1);
                if (linha.endsWith('\r'))
                    linha.chop(1);
                return true;
            }
            // More than MaxLinha bytes with no line feed ends the read with false.
            if (buffer.size() > MaxLinha)
                return false;
            char buf[4096];
            int n;
            if (ssl) {
                n = SSL_read(ssl, buf, sizeof buf);
            } else {
                do
                    n = int(::recv(fd, buf, sizeof buf, 0));
                while (n < 0 && errno == EINTR);
            }
            // Zero means the peer closed. A negative value also covers a read that hit the
            // SO_RCVTIMEO set in Login, which is how a silent server turns into false here.
            if (n <= 0)
                return false;
            buffer.append(buf, n);
        }
    }
};

TKerboSMTPSend::TKerboSMTPSend() : d(std::make_unique<Impl>()) {}

TKerboSMTPSend::~TKerboSMTPSend() = default;

bool TKerboSMTPSend::TLSAtivo() const { return d->ssl != nullptr; }

void TKerboSMTPSend::CloseSocket()
{
    d->Fechar();
    // Capabilities belong to one connection; clearing them keeps FindCap from answering for a
    // server that is no longer connected.
    ESMTPcap.clear();
}

void TKerboSMTPSend::LocalFailure(const QString& texto)
{
    // Code 0 marks a failure found on this side, so it is never confused with a real SMTP reply
    // code.
    ResultCode = 0;
    ResultString = texto;
}

// Matches the keyword alone, or followed by a space or '=', ignoring case. For "AUTH", the lines
// "auth plain login" and "AUTH=LOGIN" match but "AUTHX" does not. The first matching line is
// returned.
QString TKerboSMTPSend::FindCap(const QString& Value) const
{
    for (const QString& c : ESMTPcap) {
        if (c.compare(Value, Qt::CaseInsensitive) == 0 || c.startsWith(Value + QLatin1Char(' '), Qt::CaseInsensitive)
            || c.startsWith(Value + QLatin1Char('='), Qt::CaseInsensitive))
            return c;
    }
    return QString();
}

bool TKerboSMTPSend::ReadReply()
{
    QStringList linhas;
    int codigo = 0;
    // A line like "250-..." continues a reply, while "250 ..." or a bare "250" ends it. For
    // example, "250-a", "250-b", "250 c" gives code 250 and the three trimmed lines joined by
    // CRLF.
    for (int i = 0; i < MaxLinhasResposta; ++i) {
        QByteArray linha;
        if (!d->LerLinha(linha)) {
            LocalFailure(QStringLiteral("Conexão com o servidor SMTP encerrada ou sem resposta no tempo limite"));
            CloseSocket();
            return false;
        }
        linhas << QString::fromUtf8(linha).trimmed();
        bool ok = false;
        codigo = linha.left(3).toInt(&ok);
        // An unreadable line closes the connection, since replies can no longer be kept in step
        // with the commands sent.
        if (!ok || linha.size() < 3) {
            LocalFailure(QStringLiteral("Resposta inválida do servidor SMTP: ") + linhas.last());
            CloseSocket();
            return false;
        }
        if (linha.size() == 3 || linha.at(3) != '-') {
            ResultCode = codigo;
            ResultString = linhas.join(QStringLiteral("\r\n"));
            return true;
        }
    }
    LocalFailure(QStringLiteral("Resposta do servidor SMTP longa demais"));
    CloseSocket();
    return false;
}

bool TKerboSMTPSend::Command(const QByteArray& linha, std::initializer_list<int> aceitos)
{
    if (d->fd < 0) {
        LocalFailure(QStringLiteral("Sem conexão com o servidor SMTP"));
        return false;
    }
    if (!d->Escrever(linha + "\r\n")) {
        LocalFailure(QStringLiteral("Falha ao enviar ao servidor SMTP"));
        CloseSocket();
        return false;
    }
    if (!ReadReply())
        return false;
    // A code outside aceitos returns false but keeps the server's code and text in ResultCode and
    // ResultString, so the caller can see why it refused.
    for (int c : aceitos)
        if (c == ResultCode)
            return true;
    return false;
}

bool TKerboSMTPSend::Ehlo()
{
    char nome[256] = {};
    // The buffer is zeroed and one byte less is passed, so the name stays terminated even when cut
    // short. A failed call or an empty name falls back to "localhost".
    if (gethostname(nome, sizeof nome - 1) != 0 || !nome[0])
        std::strcpy(nome, "localhost");
    ESMTPcap.clear();
    if (Command(QByteArray("EHLO ") + nome, {250})) {
        const QStringList linhas = ResultString.split(QStringLiteral("\r\n"));
        // The first reply line is the greeting, so capabilities start at the second line. mid(4)
        // drops the code and its separator, so "250-SIZE 1000" becomes "SIZE 1000".
        for (int i = 1; i < linhas.size(); ++i)
            ESMTPcap << linhas[i].mid(4).trimmed();
        return true;
    }
    // A failed write or read has already closed the socket. Only a refusal code from a live server
    // leads on to HELO, which leaves ESMTPcap empty.
    if (d->fd < 0)
        return false;
    return Command(QByteArray("HELO ") + nome, {250});
}

bool TKerboSMTPSend::StartTLS()
{
    const QByteArray host = TargetHost.trimmed().toUtf8();
    d->ctx = SSL_CTX_new(TLS_client_method());
    if (!d->ctx) {
        LocalFailure(QStringLiteral("Falha ao iniciar o TLS: ") + TextoErroSSL());
        return false;
    }
    // TLS below 1.2 is refused, and the peer's certificate must chain to the default CA store or
    // to the extra file loaded next.
    SSL_CTX_set_min_proto_version(d->ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(d->ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(d->ctx);
    // OpenSSL gets the file's bytes, read by the one reader: a FIFO or a device is refused at once.
    if (!ArquivoCA.isEmpty()) {
        // A non-empty text from CarregarArquivoCA is taken as the failure reason. The extra CAs go
        // into the same store the system ones use.
        const QString motivo = CarregarArquivoCA(SSL_CTX_get_cert_store(d->ctx), ArquivoCA, QStringLiteral("ArquivoCA"));
        if (!motivo.isEmpty()) {
            CloseSocket();
            LocalFailure(motivo);
            return false;
        }
    }
    d->ssl = SSL_new(d->ctx);
    if (!d->ssl) {
        LocalFailure(QStringLiteral("Falha ao iniciar o TLS: ") + TextoErroSSL());
        return false;
    }
    X509_VERIFY_PARAM* param = SSL_get0_param(d->ssl);
    // An IP literal is matched against the certificate's addresses and gets no SNI. A name goes
    // out as SNI and must match the certificate, with wildcards allowed only as a whole label.
    if (EhEnderecoIP(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
    } else {
        SSL_set_tlsext_host_name(d->ssl, host.constData());
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, host.constData(), 0);
    }
    // The session runs over the socket that is already connected; for STARTTLS this is the same
    // socket the clear-text dialogue used.
    SSL_set_fd(d->ssl, d->fd);
    // Whatever arrived in clear before the handshake must not be read as protected.
    d->buffer.clear();
    // Older errors are dropped so TextoErroSSL reports only this handshake's errors.
    ERR_clear_error();
    int r;
    {
        SemSigPipe guarda;
        r = SSL_connect(d->ssl);
    }
    if (r != 1) {
        // A rejected certificate is reported by its own verification reason first; otherwise the
        // queued OpenSSL errors describe the failure.
        const long v = SSL_get_verify_result(d->ssl);
        QString texto;
        if (v != X509_V_OK)
            texto = QStringLiteral("Certificado do servidor SMTP não aceito: ")
                    + QString::fromUtf8(X509_verify_cert_error_string(v));
        else
            texto = QStringLiteral("Falha na negociação TLS com o servidor SMTP: ") + TextoErroSSL();
        CloseSocket();
        LocalFailure(texto);
        return false;
    }
    return true;
}

bool TKerboSMTPSend::Auth()
{
    const QString metodos = FindCap(QStringLiteral("AUTH"));
    // "AUTH PLAIN LOGIN" splits into AUTH, PLAIN, LOGIN, and "AUTH=LOGIN" into AUTH, LOGIN. When
    // FindCap returns empty, the list is empty and the code falls through to the error below.
    const QStringList lista = metodos.toUpper().split(QRegularExpression(QStringLiteral("[ =]")), Qt::SkipEmptyParts);
    const QByteArray usuario = Username.toUtf8();
    const QByteArray senha = Password.toUtf8();
    if (lista.contains(QStringLiteral("PLAIN"))) {
        // PLAIN sends an empty authorization identity, then the user and the password, each after
        // a NUL byte, as one base64 token. 235 means accepted.
        const QByteArray credencial = (QByteArray(1, '\0') + usuario + QByteArray(1, '\0') + senha).toBase64();
        return Command("AUTH PLAIN " + credencial, {235});
    }
    if (lista.contains(QStringLiteral("LOGIN"))) {
        // LOGIN takes three steps: each 334 prompt is answered with the next base64 item, and only
        // 235 after the password counts as success. The chain stops at the first unexpected code.
        return Command("AUTH LOGIN", {334}) && Command(usuario.toBase64(), {334}) && Command(senha.toBase64(), {235});
    }
    LocalFailure(QStringLiteral("O servidor SMTP não oferece autenticação PLAIN ou LOGIN"));
    return false;
}

bool TKerboSMTPSend::Login()
{
    // Any earlier connection and result are dropped first, so Login can run again on the same
    // object.
    CloseSocket();
    ResultCode = 0;
    ResultString.clear();
    const QByteArray host = TargetHost.trimmed().toUtf8();
    const QByteArray porta = TargetPort.trimmed().isEmpty() ? QByteArray("25") : TargetPort.trimmed().toUtf8();

    addrinfo dica{};
    dica.ai_family = AF_UNSPEC;
    dica.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    // AF_UNSPEC lets the name resolve to both IPv4 and IPv6 addresses. Each address is tried in
    // the order returned until one connects.
    const int rc = getaddrinfo(host.constData(), porta.constData(), &dica, &lista);
    if (rc != 0) {
        LocalFailure(QStringLiteral("Servidor SMTP não encontrado: ") + TargetHost + QStringLiteral(" (")
                     + QString::fromUtf8(gai_strerror(rc)) + QLatin1Char(')'));
        return false;
    }
    QString erro;
    const int espera = ConnectTimeout > 0 ? ConnectTimeout : 60000;
    for (addrinfo* a = lista; a && d->fd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int flags = fcntl(fd, F_GETFL, 0);
        // Non-blocking mode lets poll bound the connect by ConnectTimeout. The original flags are
        // restored after connecting, so later reads and writes block up to Timeout.
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            do
                r = ::poll(&p, 1, espera);
            while (r < 0 && errno == EINTR);
            int soerr = 0;
            socklen_t len = sizeof soerr;
            if (r == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0)
                r = 0;
            else {
                // errno carries the reason into the message below: ETIMEDOUT when poll ran out of
                // time, or the socket's own error when it reported one.
                errno = r == 0 ? ETIMEDOUT : (soerr ? soerr : errno);
                r = -1;
            }
        }
        if (r != 0) {
            // Only the last failed address's error reaches the final message.
            erro = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            continue;
        }
        fcntl(fd, F_SETFL, flags);
        const int ms = Timeout > 0 ? Timeout : 60000;
        // The milliseconds are split into seconds and microseconds, so 1500 gives {1, 500000}.
        // These time-outs make LerLinha and Escrever fail instead of waiting forever.
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        d->fd = fd;
    }
    freeaddrinfo(lista);
    if (d->fd < 0) {
        LocalFailure(QStringLiteral("Falha ao conectar ao servidor SMTP ") + TargetHost + QLatin1Char(':')
                     + QString::fromUtf8(porta) + QStringLiteral(": ") + erro);
        return false;
    }

    // With FullSSL the handshake comes before the server's greeting, which is then read encrypted.
    if (FullSSL && !StartTLS())
        return false;
    if (!ReadReply())
        return false;
    // Any greeting other than 220 closes the connection, and ResultCode keeps the server's code.
    if (ResultCode != 220) {
        CloseSocket();
        return false;
    }
    if (!Ehlo())
        return false;

    const bool temLogin = !Username.isEmpty();
    // STARTTLS is tried when it was asked for or when a password will be sent, but only if the
    // server lists it.
    if (!TLSAtivo() && (AutoTLS || temLogin) && !FindCap(QStringLiteral("STARTTLS")).isEmpty()) {
        if (!Command("STARTTLS", {220}))
            return false;
        if (!StartTLS())
            return false;
        // EHLO is sent again after the handshake, so the capability list given over TLS replaces
        // the one read in clear and decides AUTH.
        if (!Ehlo())
            return false;
    }
    if (!TLSAtivo() && temLogin) {
        // Refused here, before any AUTH line is written.
        Command("QUIT", {221});
        CloseSocket();
        LocalFailure(QStringLiteral("O servidor SMTP não oferece conexão segura (TLS); "
                                    "a senha não é enviada sem criptografia"));
        return false;
    }
    if (!TLSAtivo() && AutoTLS) {
        // TLS was asked for: a server that does not offer it gets no message in clear.
        Command("QUIT", {221});
        CloseSocket();
        LocalFailure(QStringLiteral("O servidor SMTP não oferece conexão segura (STARTTLS); "
                                    "a mensagem não é enviada sem criptografia"));
        return false;
    }
    if (temLogin) {
        if (!Auth())
            return false;
    }
    return true;
}

bool TKerboSMTPSend::Logout()
{
    // The connection is closed even when QUIT gets no 221; the result only reports the reply.
    const bool ok = Command("QUIT", {221});
    CloseSocket();
    return ok;
}

static bool TemQuebra(const QString& s)
{
    // A CR, LF or NUL in an address would end the command line early, and the text after it would
    // be read as another command.
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) || s.contains(QChar(0));
}

bool TKerboSMTPSend::MailFrom(const QString& Value, qint64 Size)
{
    if (TemQuebra(Value)) {
        LocalFailure(QStringLiteral("Endereço do remetente inválido"));
        return false;
    }
    QByteArray linha = "MAIL FROM:<" + Value.trimmed().toUtf8() + ">";
    // SIZE is added only when the size is known and the server advertises the extension.
    if (Size > 0 && !FindCap(QStringLiteral("SIZE")).isEmpty())
        linha += " SIZE=" + QByteArray::number(Size);
    // RET=HDRS is sent only when some notification is wanted and the server lists DSN.
    if ((DSNSuccess || DSNFailure) && !FindCap(QStringLiteral("DSN")).isEmpty())
        linha += " RET=HDRS";
    return Command(linha, {250});
}

bool TKerboSMTPSend::MailTo(const QString& Value)
{
    if (TemQuebra(Value)) {
        LocalFailure(QStringLiteral("Endereço do destinatário inválido"));
        return false;
    }
    QByteArray linha = "RCPT TO:<" + Value.trimmed().toUtf8() + ">";
    // NOTIFY lists the wanted outcomes, for example "NOTIFY=SUCCESS,FAILURE" when both flags are
    // set. 251 is accepted as well as 250.
    if ((DSNSuccess || DSNFailure) && !FindCap(QStringLiteral("DSN")).isEmpty()) {
        QByteArrayList n;
        if (DSNSuccess)
            n << "SUCCESS";
        if (DSNFailure)
            n << "FAILURE";
        linha += " NOTIFY=" + n.join(',');
    }
    return Command(linha, {250, 251});
}

bool TKerboSMTPSend::MailData(const QByteArray& Value)
{
    if (!Command("DATA", {354}))
        return false;
    QByteArray corpo;
    corpo.reserve(Value.size() + Value.size() / 50 + 8);
    // For example, "a\r\n.b\n" splits into "a\r", ".b" and "", and is sent as "a\r\n..b\r\n.\r\n".
    // Bare LF endings become CRLF, and a final line break adds no empty line.
    const QList<QByteArray> linhas = Value.split('\n');
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        QByteArray l = linhas[i];
        if (l.endsWith('\r'))
            l.chop(1);
        if (i == linhas.size() - 1 && l.isEmpty())
            break;  // the text's own last line break
        // A leading dot is doubled so the line cannot be read as the end-of-data marker.
        if (l.startsWith('.'))
            corpo += '.';
        corpo += l;
        corpo += "\r\n";
    }
    // A line holding only a dot ends the message, and only a 250 reply to it counts as accepted.
    corpo += ".";
    if (!d->Escrever(corpo + "\r\n")) {
        LocalFailure(QStringLiteral("Falha ao enviar ao servidor SMTP"));
        CloseSocket();
        return false;
    }
    if (!ReadReply())
        return false;
    return ResultCode == 250;
}
