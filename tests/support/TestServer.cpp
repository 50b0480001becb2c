#include "TestServer.h"

#include <httplib.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>


namespace testsupport {

// Scans in stored order, and the first name that matches wins.
QByteArray RecordedRequest::Header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool RecordedRequest::HasHeader(const QByteArray& name) const
{
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

Answer Answer::Text(int status, const QByteArray& body, const QByteArray& contentType)
{
    Answer a;
    a.status = status;
    a.body = body;
    a.headers = {{"Content-Type", contentType}};
    return a;
}

Answer Answer::Redirect(int status, const QByteArray& location)
{
    Answer a;
    a.status = status;
    a.headers = {{"Location", location}};
    return a;
}

Answer Answer::Drop()
{
    Answer a;
    a.dropConnection = true;
    return a;
}

namespace {

// Both conversions pass the size, so embedded null bytes survive.
std::string Std(const QByteArray& b)
{
    return std::string(b.constData(), size_t(b.size()));
}

QByteArray Qt8(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Uses the same RFC 2253 form as TestCert::SubjectText, so tests can compare the two.
QString SubjectOf(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    const QString text = QString::fromUtf8(data, qsizetype(n));
    BIO_free(bio);
    return text;
}

// Gives the port in host byte order, for IPv4 and IPv6 addresses only.
bool PortOf(const sockaddr_storage& addr, int& port)
{
    if (addr.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    else if (addr.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    else
        return false;
    return true;
}

// The plain server does not hand its socket to the handlers; the connection is
// the one socket of this process whose ends are (server port, client port).
int FindConnection(int serverPort, int clientPort)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips names that are not whole numbers, such as "." and "..".
        if (*end != '\0' || end == entry->d_name)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        int localPort = 0, peerPort = 0;
        // Descriptors that are not connected sockets, the listening one included, fail here and
        // are skipped; only the two ports are compared, not the addresses.
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0
            || getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        if (PortOf(local, localPort) && PortOf(peer, peerPort) && localPort == serverPort && peerPort == clientPort) {
            found = int(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

// This is the SSL server's setup callback: returning false leaves the server invalid, so Start
// fails and Https returns null.
bool LoadServerIdentity(SSL_CTX& ctx, const QByteArray& certPem, const QByteArray& keyPem,
                        const std::optional<QByteArray>& clientCaPem)
{
    auto readCert = [](const QByteArray& pem) {
        BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        return cert;
    };
    X509* cert = readCert(certPem);
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey keep their own references, so the local
    // ones are freed right after.
    bool ok = cert && key && SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1
              && SSL_CTX_check_private_key(&ctx) == 1 && SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    // The CA goes into the trust store that checks client certificates and into the CA names sent
    // with the certificate request; the verify flags make a handshake without a client certificate
    // fail.
    if (ok && clientCaPem) {
        X509* ca = readCert(*clientCaPem);
        ok = ca && X509_STORE_add_cert(SSL_CTX_get_cert_store(&ctx), ca) == 1 && SSL_CTX_add_client_CA(&ctx, ca) == 1;
        X509_free(ca);
        SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    // Leaves no parse errors in the thread's queue for later OpenSSL calls to pick up.
    ERR_clear_error();
    return ok;
}

}  // namespace

struct TestServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool https = false;

    mutable std::mutex mutex;
    // The key is (method, path) exactly as Handle records them: the method as httplib gives it,
    // and the decoded path without the query.
    std::map<std::pair<QByteArray, QByteArray>, QList<Answer>> scripts;
    QList<RecordedRequest> requests;

    // Logs the request before the lookup, so unscripted requests are recorded too. A queue is
    // popped until one answer is left, which then repeats: with A and B scripted, requests get A,
    // B, B, B.
    Answer Next(const RecordedRequest& rec)
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.append(rec);
        auto it = scripts.find({rec.method, rec.path});
        if (it == scripts.end() || it->second.isEmpty())
            return Answer::Text(404, "not scripted");
        return it->second.size() > 1 ? it->second.takeFirst() : it->second.first();
    }

    void Handle(const httplib::Request& req, httplib::Response& res)
    {
        RecordedRequest rec;
        rec.method = Qt8(req.method);
        rec.path = Qt8(req.path);
        rec.target = Qt8(req.target);
        const qsizetype q = rec.target.indexOf('?');
        if (q >= 0)
            rec.query = rec.target.mid(q + 1);
        for (const auto& [name, value] : req.headers)
            rec.headers.append({Qt8(name), Qt8(value)});
        rec.body = Qt8(req.body);
        if (req.ssl) {
            // The get1 call adds a reference, which is released once the subject has been read.
            if (X509* peer = SSL_get1_peer_certificate(req.ssl)) {
                rec.clientCertSubject = SubjectOf(peer);
                X509_free(peer);
            }
        }

        // The lock is held only inside Next; the responder and the delay run outside it, so a slow
        // answer does not block other requests or the test's calls.
        Answer answer = Next(rec);
        // The responder's result replaces the whole answer, its own delay and drop flag included;
        // a responder inside that result is not called.
        if (answer.responder)
            answer = answer.responder(rec);
        if (answer.delay.count() > 0)
            std::this_thread::sleep_for(answer.delay);
        if (answer.dropConnection) {
            // Over TLS the socket comes from the SSL object, while plain connections are found by
            // their port pair. Shutting down both directions gives the client a closed connection
            // with no bytes.
            const int fd = req.ssl ? SSL_get_fd(req.ssl) : FindConnection(port, req.remote_port);
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
            return;
        }
        // The library would compress answers on its own when asked to; the
        // script alone decides the bytes on the wire.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        res.status = answer.status;
        std::string contentType;
        // While trickling, Content-Type is held back and handed to the content provider, which
        // sets that header itself.
        for (const auto& [name, value] : answer.headers) {
            if (answer.trickle.count() > 0 && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
                contentType = Std(value);
            else
                res.headers.emplace(Std(name), Std(value));
        }
        if (answer.trickle.count() > 0) {
            // The body is shared with the provider because httplib calls it after Handle returns.
            // Each call writes the byte at offset and then sleeps, so a 3-byte body with a 50 ms
            // trickle takes about 150 ms; a failed write ends the answer.
            const auto body = std::make_shared<std::string>(Std(answer.body));
            const auto pause = answer.trickle;
            res.set_content_provider(body->size(), contentType,
                                     [body, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (!sink.write(body->data() + offset, 1))
                                             return false;
                                         std::this_thread::sleep_for(pause);
                                         return true;
                                     });
            return;
        }
        res.body = Std(answer.body);
    }

    bool Start(std::unique_ptr<httplib::Server> srv)
    {
        server = std::move(srv);
        if (!server->is_valid())
            return false;
        const httplib::Server::Handler handler = [this](const httplib::Request& req, httplib::Response& res) {
            Handle(req, res);
        };
        const std::string any = ".*";
        server->Get(any, handler);
        server->Post(any, handler);
        server->Put(any, handler);
        server->Patch(any, handler);
        server->Delete(any, handler);
        server->Options(any, handler);
        // A handler that throws, such as a responder, yields a 500 with the exception's text as
        // the body.
        server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            res.status = 500;
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                res.body = e.what();
            } catch (...) {
                res.body = "unknown exception";
            }
        });
        // One request per connection: Stop never waits for an idle keep-alive.
        server->set_keep_alive_max_count(1);
        // Binds a port the system picks and returns it, or a non-positive value on failure.
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0)
            return false;
        // Waits until the thread is listening, so a request made right after Http or Https returns
        // is served.
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running())
            std::this_thread::yield();
        return true;
    }
};

namespace {

void IgnoreBrokenPipes()
{
    // A client that goes away mid-answer must not kill the test program.
    static const bool once = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)once;
}

}  // namespace

TestServer::TestServer(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

TestServer::~TestServer()
{
    Stop();
}

// Returns null when binding or startup fails, and no thread is left running then.
std::unique_ptr<TestServer> TestServer::Http()
{
    IgnoreBrokenPipes();
    auto impl = std::make_unique<Impl>();
    if (!impl->Start(std::make_unique<httplib::Server>()))
        return nullptr;
    return std::unique_ptr<TestServer>(new TestServer(std::move(impl)));
}

std::unique_ptr<TestServer> TestServer::Https(const QByteArray& certPem, const QByteArray& keyPem,
                                              const std::optional<QByteArray>& clientCaPem)
{
    IgnoreBrokenPipes();
    auto impl = std::make_unique<Impl>();
    impl->https = true;
    // The lambda captures the arguments by reference; this holds because httplib calls it inside
    // the SSLServer constructor, before Https returns.
    auto server = std::make_unique<httplib::SSLServer>(
        [&](SSL_CTX& ctx) { return LoadServerIdentity(ctx, certPem, keyPem, clientCaPem); });
    if (!impl->Start(std::move(server)))
        return nullptr;
    return std::unique_ptr<TestServer>(new TestServer(std::move(impl)));
}

// The method is upper-cased so "get" and "GET" share a queue; the path must equal the decoded
// request path, with the query excluded.
void TestServer::Script(const QByteArray& method, const QByteArray& path, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->scripts[{method.toUpper(), path}].append(answer);
}

// Drops every queued answer, so requests get 404 until scripted again; recorded requests stay.
void TestServer::ClearScripts()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->scripts.clear();
}

QList<RecordedRequest> TestServer::Requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Returns a copy taken under the lock, so the caller can read it while requests keep arriving.
    return d->requests;
}

void TestServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

quint16 TestServer::Port() const
{
    return quint16(d->port);
}

bool TestServer::IsHttps() const
{
    return d->https;
}

QString TestServer::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(d->https ? QStringLiteral("https") : QStringLiteral("http")).arg(d->port);
}

QString TestServer::BaseUrlLocalhost() const
{
    return QStringLiteral("%1://localhost:%2").arg(d->https ? QStringLiteral("https") : QStringLiteral("http")).arg(d->port);
}

// The joinable check makes a second call, such as the destructor's after an explicit Stop, do
// nothing.
void TestServer::Stop()
{
    if (d->server && d->thread.joinable()) {
        d->server->stop();
        d->thread.join();
    }
}

}  // namespace testsupport
