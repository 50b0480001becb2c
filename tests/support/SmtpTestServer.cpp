/*
 * A loopback SMTP server for tests that speaks plain text, STARTTLS or implicit TLS, and records
 * what each client does. Iniciar builds the TLS context, binds a free port and starts an accept
 * thread. That thread gives every accepted connection its own thread running Atender. Sessions are
 * appended to a shared list guarded by m, and Sessoes, Contar and Mensagens read copies of that
 * list under the same lock. Falhar scripts replies that FalhaPara consumes. The destructor raises
 * parar, which every waiting loop checks at least every 100 ms, and then joins all threads.
 */
#include "SmtpTestServer.h"

#include "TestPki.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace testsupport {

namespace {

// Parses the certificate and key PEM from memory and loads both into a new server context. Any
// parse or load failure frees the context and returns null. The local certificate and key are
// freed in every case, since SSL_CTX_use_* keep their own references.
SSL_CTX* NovoContexto(const QByteArray& certPem, const QByteArray& keyPem)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return nullptr;
    BIO* bc = BIO_new_mem_buf(certPem.constData(), int(certPem.size()));
    X509* cert = PEM_read_bio_X509(bc, nullptr, nullptr, nullptr);
    BIO_free(bc);
    BIO* bk = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bk, nullptr, nullptr, nullptr);
    BIO_free(bk);
    const bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

struct SmtpTestServer::Impl {
    Opcoes opcoes;
    int escuta = -1;
    quint16 porta = 0;
    SSL_CTX* ctx = nullptr;
    std::atomic<bool> parar{false};
    std::thread aceitar;
    mutable std::mutex m;
    std::list<std::thread> conexoes;
    QList<SmtpSessao> sessoes;
    // vezes counts the remaining forced replies. A positive count is decremented on each use, zero
    // means exhausted, and a negative count is never decremented, so it fails forever.
    struct Falha {
        int vezes;
        QByteArray resposta;
    };
    // Keyed by the uppercased verb; "." stands for the end of DATA.
    std::map<QByteArray, Falha> falhas;

    // Reply of a scripted failure for this verb, consuming one use.
    bool FalhaPara(const QByteArray& verbo, QByteArray& resposta)
    {
        std::lock_guard<std::mutex> l(m);
        auto it = falhas.find(verbo);
        if (it == falhas.end() || it->second.vezes == 0)
            return false;
        if (it->second.vezes > 0)
            --it->second.vezes;
        resposta = it->second.resposta;
        return true;
    }

    // Sessions are only ever appended, so an index taken at connect time stays valid for the life
    // of the server.
    template <typename F>
    void Registrar(int indice, F f)
    {
        std::lock_guard<std::mutex> l(m);
        f(sessoes[indice]);
    }

    void Atender(int fd);
};

namespace {

// Owns the socket and, after a handshake attempt, the SSL object; both are released on
// destruction. buffer keeps bytes received past the last complete line.
struct Conexao {
    explicit Conexao(int f) : fd(f) {}
    int fd;
    SSL* ssl = nullptr;
    QByteArray buffer;

    ~Conexao()
    {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        ::close(fd);
    }

    // Appends CRLF and reports success only when the whole line went out in one call. MSG_NOSIGNAL
    // keeps a closed peer from raising SIGPIPE.
    bool Escrever(const QByteArray& linha)
    {
        const QByteArray d = linha + "\r\n";
        if (ssl)
            return SSL_write(ssl, d.constData(), int(d.size())) == int(d.size());
        return ::send(fd, d.constData(), size_t(d.size()), MSG_NOSIGNAL) == ssize_t(d.size());
    }

    // Returns the next line without its CRLF. Poll runs only when SSL holds no decrypted bytes,
    // since bytes already pulled into SSL would not wake poll. Returns false on stop, poll error,
    // EOF or read error.
    bool Linha(QByteArray& linha, const std::atomic<bool>& parar)
    {
        for (;;) {
            const qsizetype fim = buffer.indexOf("\r\n");
            if (fim >= 0) {
                linha = buffer.left(fim);
                buffer.remove(0, fim + 2);
                return true;
            }
            if (!ssl || SSL_pending(ssl) == 0) {
                pollfd p{fd, POLLIN, 0};
                int r;
                do {
                    if (parar)
                        return false;
                    r = ::poll(&p, 1, 100);
                } while (r == 0);
                if (r < 0)
                    return false;
            }
            char b[4096];
            const int n = ssl ? SSL_read(ssl, b, sizeof b) : int(::recv(fd, b, sizeof b, 0));
            if (n <= 0)
                return false;
            buffer.append(b, n);
        }
    }
};

}  // namespace

void SmtpTestServer::Impl::Atender(int fd)
{
    // Every connection gets its own session, whose index is used by all Registrar calls.
    Conexao c(fd);
    int indice;
    {
        std::lock_guard<std::mutex> l(m);
        sessoes.append(SmtpSessao());
        indice = int(sessoes.size()) - 1;
    }
    // Drops plaintext left in the buffer so it is never read as part of the TLS session. A failed
    // handshake returns false, and the caller then ends the connection.
    auto iniciarTls = [&]() {
        c.ssl = SSL_new(ctx);
        SSL_set_fd(c.ssl, fd);
        c.buffer.clear();
        if (SSL_accept(c.ssl) != 1) {
            ERR_clear_error();
            return false;
        }
        Registrar(indice, [](SmtpSessao& s) { s.tls = true; });
        return true;
    };
    // With implicit TLS the handshake comes before the greeting.
    if (opcoes.tlsImplicito && !iniciarTls())
        return;
    if (!c.Escrever("220 localhost ESMTP servidor de teste"))
        return;

    bool emTransacao = false;
    QByteArray linha;
    while (c.Linha(linha, parar)) {
        Registrar(indice, [&](SmtpSessao& s) { s.comandos << linha; });
        // The first word, uppercased: "mail FROM:<a@x>" gives "MAIL". Contar uses the same rule.
        const QByteArray verbo = linha.split(' ').first().toUpper();
        QByteArray resposta;
        // A scripted reply replaces all handling of the verb, including state changes. A failed
        // MAIL therefore leaves emTransacao false, and the next RCPT gets 503.
        if (FalhaPara(verbo, resposta)) {
            if (!c.Escrever(resposta))
                return;
            continue;
        }
        if (verbo == "EHLO") {
            // Multiline reply: every line but the last uses "250-". STARTTLS is offered only
            // before TLS, and AUTH only under TLS unless authSemTls is set.
            QList<QByteArray> caps{"250-localhost", "250-SIZE 10485760", "250-8BITMIME"};
            if (opcoes.oferecerStartTls && !c.ssl)
                caps << "250-STARTTLS";
            if (opcoes.oferecerAuth && (c.ssl || opcoes.authSemTls))
                caps << "250-AUTH PLAIN LOGIN";
            if (opcoes.oferecerDsn)
                caps << "250-DSN";
            caps << "250 HELP";
            for (const QByteArray& l : caps)
                c.Escrever(l);
        } else if (verbo == "HELO") {
            c.Escrever("250 localhost");
        } else if (verbo == "STARTTLS") {
            if (c.ssl || !opcoes.oferecerStartTls) {
                c.Escrever("503 TLS indisponivel");
                continue;
            }
            c.Escrever("220 pronto para TLS");
            if (!iniciarTls())
                return;
        } else if (verbo == "AUTH") {
            const QList<QByteArray> p = linha.split(' ');
            const QByteArray metodo = p.value(1).toUpper();
            QByteArray usuario, senha;
            // The initial response comes either on the command line or after an empty 334 prompt.
            // The decoded payload splits on NUL into authzid, user and password, so parts 1 and 2
            // are used. A missing part gives an empty value.
            if (metodo == "PLAIN") {
                QByteArray dados = p.value(2);
                if (dados.isEmpty()) {
                    c.Escrever("334 ");
                    if (!c.Linha(dados, parar))
                        return;
                    Registrar(indice, [&](SmtpSessao& s) { s.comandos << dados; });
                }
                const QList<QByteArray> partes = QByteArray::fromBase64(dados).split('\0');
                usuario = partes.value(1);
                senha = partes.value(2);
            } else if (metodo == "LOGIN") {
                QByteArray u, s;
                // Two 334 prompts, each answered by one base64 line. The raw lines are recorded
                // before they are decoded.
                c.Escrever("334 VXNlcm5hbWU6");
                if (!c.Linha(u, parar))
                    return;
                c.Escrever("334 UGFzc3dvcmQ6");
                if (!c.Linha(s, parar))
                    return;
                Registrar(indice, [&](SmtpSessao& x) { x.comandos << u << s; });
                usuario = QByteArray::fromBase64(u);
                senha = QByteArray::fromBase64(s);
            } else {
                c.Escrever("504 metodo desconhecido");
                continue;
            }
            Registrar(indice, [&](SmtpSessao& s) {
                s.usuario = usuario;
                s.senha = senha;
            });
            // Credentials are recorded whether or not they match the options.
            if (usuario == opcoes.usuario && senha == opcoes.senha) {
                Registrar(indice, [](SmtpSessao& s) { s.autenticado = true; });
                c.Escrever("235 2.7.0 autenticado");
            } else {
                c.Escrever("535 5.7.8 credenciais invalidas");
            }
        } else if (verbo == "MAIL") {
            emTransacao = true;
            Registrar(indice, [&](SmtpSessao& s) {
                // Skips the 10 characters of "MAIL FROM:", so "MAIL FROM:<a@x>" records "<a@x>". A
                // new MAIL also clears earlier recipients.
                s.mailFrom = linha.mid(10);
                s.rcpt.clear();
            });
            c.Escrever("250 2.1.0 ok");
        } else if (verbo == "RCPT") {
            if (!emTransacao) {
                c.Escrever("503 5.5.1 MAIL primeiro");
                continue;
            }
            // Skips the 8 characters of "RCPT TO:".
            Registrar(indice, [&](SmtpSessao& s) { s.rcpt << linha.mid(8); });
            c.Escrever("250 2.1.5 ok");
        } else if (verbo == "DATA") {
            // Only a prior MAIL is required, not a RCPT. Body lines are not added to comandos.
            if (!emTransacao) {
                c.Escrever("503 5.5.1 sem destinatarios");
                continue;
            }
            c.Escrever("354 termine com <CRLF>.<CRLF>");
            QByteArray dados;
            QByteArray l;
            for (;;) {
                if (!c.Linha(l, parar))
                    return;
                if (l == ".")
                    break;
                // Undoes dot-stuffing: a line ".." is stored as ".". A lone "." ends the body.
                if (l.startsWith('.'))
                    l.remove(0, 1);
                dados += l + "\r\n";
            }
            // The transaction ends before the "." failure check, so a scripted rejection discards
            // the message without recording it.
            emTransacao = false;
            if (FalhaPara(".", resposta)) {
                c.Escrever(resposta);
                continue;
            }
            Registrar(indice, [&](SmtpSessao& s) { s.mensagens << dados; });
            c.Escrever("250 2.0.0 aceita");
        } else if (verbo == "RSET") {
            emTransacao = false;
            c.Escrever("250 ok");
        } else if (verbo == "NOOP") {
            c.Escrever("250 ok");
        } else if (verbo == "QUIT") {
            c.Escrever("221 2.0.0 ate logo");
            return;
        } else {
            c.Escrever("500 comando desconhecido");
        }
    }
}

SmtpTestServer::SmtpTestServer(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

// Returns null if the context, socket, bind, listen or getsockname fails. By default it uses the
// shared test PKI's server pair unless the options supply PEM.
std::unique_ptr<SmtpTestServer> SmtpTestServer::Iniciar(const Opcoes& opcoes)
{
    auto impl = std::make_unique<Impl>();
    impl->opcoes = opcoes;
    const TestPki& pki = TestPki::Shared();
    const QByteArray cert = opcoes.certPem.isEmpty() ? pki.Server().CertPem() : opcoes.certPem;
    const QByteArray key = opcoes.keyPem.isEmpty() ? pki.Server().KeyPem() : opcoes.keyPem;
    impl->ctx = NovoContexto(cert, key);
    if (!impl->ctx)
        return nullptr;
    impl->escuta = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl->escuta < 0)
        return nullptr;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zeroed address has port 0, so the kernel picks a free port, which getsockname then reads
    // back.
    if (::bind(impl->escuta, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(impl->escuta, 16) != 0
        || ::getsockname(impl->escuta, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(impl->escuta);
        return nullptr;
    }
    impl->porta = ntohs(a.sin_port);
    Impl* p = impl.get();
    // The 100 ms poll lets the loop notice parar. Connection threads are added to conexoes under
    // m.
    impl->aceitar = std::thread([p] {
        while (!p->parar) {
            pollfd f{p->escuta, POLLIN, 0};
            if (::poll(&f, 1, 100) <= 0)
                continue;
            const int fd = ::accept4(p->escuta, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> l(p->m);
            p->conexoes.emplace_back([p, fd] { p->Atender(fd); });
        }
    });
    return std::unique_ptr<SmtpTestServer>(new SmtpTestServer(std::move(impl)));
}

// The acceptor is joined first so no new threads appear. The list is then swapped out under the
// lock and joined outside it, because Atender threads take m through Registrar. The context is
// freed only after every session has ended.
SmtpTestServer::~SmtpTestServer()
{
    d->parar = true;
    if (d->aceitar.joinable())
        d->aceitar.join();
    std::list<std::thread> conexoes;
    {
        std::lock_guard<std::mutex> l(d->m);
        conexoes.swap(d->conexoes);
    }
    for (std::thread& t : conexoes)
        t.join();
    ::close(d->escuta);
    SSL_CTX_free(d->ctx);
}

quint16 SmtpTestServer::Porta() const { return d->porta; }

// The verb is uppercased to match FalhaPara's lookup. The new entry replaces any earlier script
// for that verb.
void SmtpTestServer::Falhar(const QByteArray& verbo, int vezes, const QByteArray& resposta)
{
    std::lock_guard<std::mutex> l(d->m);
    d->falhas[verbo.toUpper()] = Impl::Falha{vezes, resposta};
}

QList<SmtpSessao> SmtpTestServer::Sessoes() const
{
    std::lock_guard<std::mutex> l(d->m);
    return d->sessoes;
}

// Counts recorded lines across all sessions by their first word, case-insensitively. AUTH
// continuation lines are counted under their own first word.
int SmtpTestServer::Contar(const QByteArray& verbo) const
{
    std::lock_guard<std::mutex> l(d->m);
    int n = 0;
    for (const SmtpSessao& s : d->sessoes)
        for (const QByteArray& c : s.comandos)
            if (c.split(' ').first().toUpper() == verbo.toUpper())
                ++n;
    return n;
}

// Messages from all sessions, in session order and then in acceptance order.
QList<QByteArray> SmtpTestServer::Mensagens() const
{
    std::lock_guard<std::mutex> l(d->m);
    QList<QByteArray> todas;
    for (const SmtpSessao& s : d->sessoes)
        todas << s.mensagens;
    return todas;
}

}  // namespace testsupport
