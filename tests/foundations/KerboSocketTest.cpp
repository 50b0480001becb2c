#include "KerboSocket.h"

#include "TestPki.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "Vigia.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <openssl/x509.h>

using testsupport::Answer;
using testsupport::CertRequest;
using testsupport::RecordedRequest;
using testsupport::TestPki;
using testsupport::TestServer;

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {}
    ~EnvGuard()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    void Set(const QByteArray& value) { qputenv(FName, value); }
    void Unset() { qunsetenv(FName); }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

class KerboSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = TestServer::Http();
        REQUIRE_TEST_SERVER(server);
        base = server->BaseUrl();
    }

    QString ErrorOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const EKerboHTTPError& e) {
            return e.Message();
        }
        ADD_FAILURE() << "EKerboHTTPError expected";
        return QString();
    }

    std::unique_ptr<TestServer> server;
    QString base;
    TKerboHTTP http;
};

}  // namespace

// Method and body after each kind of redirect: 301/302 turn a POST into a GET
// without body, 303 always does; 307/308 (and a kept method) resend the body.
TEST_F(KerboSocketTest, RedirectMethodAndBody)
{
    struct Case {
        int status;
        const char* method;
        const char* expectMethod;
        bool bodyResent;
    };
    const Case cases[] = {
        {302, "POST", "GET", false}, {301, "POST", "GET", false}, {303, "PUT", "GET", false},
        {307, "POST", "POST", true}, {308, "POST", "POST", true},  {301, "PUT", "PUT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server->ClearScripts();
        server->ClearRequests();
        server->Script(c.method, "/from", Answer::Redirect(c.status, "/to"));
        server->Script(c.expectMethod, "/to", Answer::Text(200, "ok"));
        http.HTTPSend()->Clear();
        http.HTTPSend()->Document = "payload";
        http.HTTPSend()->MimeType = "application/xml";
        http.HTTPMethod(c.method, base + "/from");
        const auto reqs = server->Requests();
        ASSERT_EQ(reqs.size(), 2);
        EXPECT_EQ(reqs[0].body, "payload");
        EXPECT_EQ(reqs[1].method, c.expectMethod);
        EXPECT_EQ(reqs[1].body, c.bodyResent ? "payload" : "");
        if (c.bodyResent) {
            EXPECT_EQ(reqs[1].Header("Content-Type"), "application/xml");
        }
        EXPECT_EQ(http.URL(), base + "/to");
        EXPECT_EQ(http.RespHTTP(), QStringList{"ok"});
    }
}

// Where each kind of Location leads.
TEST_F(KerboSocketTest, RedirectLocationResolution)
{
    struct Case {
        QByteArray location;
        QByteArray expectTarget;
    };
    const Case cases[] = {
        {"/dest", "/dest"},                         // against the origin, no "//"
        {"d?x=1", "/a/b/d?x=1"},                    // against the current path
        {"../up", "/a/up"},
        {"/semi;param=1", "/semi"},                 // cut before ";"
        {"WWW.host/p", "/a/b/WWW.host/p"},          // not a host: only "www." in that case is
        {"HTTP://127.0.0.1:PORT/abs", "/abs"},     // a scheme in any case is absolute
        {"//127.0.0.1:PORT/net", "/net"},          // scheme-relative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        server->ClearScripts();
        server->ClearRequests();
        QByteArray location = c.location;
        location.replace("PORT", QByteArray::number(server->Port()));
        server->Script("GET", "/a/b/c", Answer::Redirect(302, location));
        server->Script("GET", c.expectTarget.split('?').first(), Answer::Text(200, "ok"));
        http.HTTPGet(base + "/a/b/c?q=1");
        const auto reqs = server->Requests();
        ASSERT_EQ(reqs.size(), 2);
        EXPECT_EQ(reqs[1].target, c.expectTarget);
        EXPECT_EQ(http.URL().compare(base + QString::fromLatin1(c.expectTarget), Qt::CaseInsensitive), 0)
            << http.URL().toStdString();
    }
}

TEST_F(KerboSocketTest, RedirectChainStopsAfterEleven)
{
    for (int i = 0; i < 12; ++i)
        server->Script("GET", "/r" + QByteArray::number(i), Answer::Redirect(302, "/r" + QByteArray::number(i + 1)));
    server->Script("GET", "/r12", Answer::Text(200, "fim"));
    const QString msg = ErrorOf([&] { http.HTTPGet(base + "/r0"); });
    EXPECT_TRUE(msg.startsWith("Erro HTTP: 302 Found\r\n")) << msg.toStdString();
    EXPECT_EQ(server->Requests().size(), 12);
    EXPECT_EQ(http.URL(), base + "/r11");

    server->ClearRequests();
    http.HTTPGet(base + "/r1");  // eleven redirects are followed
    EXPECT_EQ(http.RespHTTP(), QStringList{"fim"});
}

// Credential headers go only to the origin they were written for.
TEST_F(KerboSocketTest, RedirectDropsCredentialsOnOriginChange)
{
    auto other = TestServer::Http();
    ASSERT_TRUE(other);
    server->Script("GET", "/same", Answer::Redirect(302, "/here"));
    server->Script("GET", "/here", Answer::Redirect(302, (other->BaseUrl() + "/there").toUtf8()));
    other->Script("GET", "/there", Answer::Text(200, "ok"));

    http.HTTPSend()->Clear();
    http.HTTPSend()->Headers << "Authorization: Bearer segredo" << "Cookie: s=1" << "Proxy-Authorization: Basic eDp5"
                             << "X-Outro: fica";
    http.HTTPMethod("GET", base + "/same");

    const auto local = server->Requests();
    ASSERT_EQ(local.size(), 2);
    EXPECT_EQ(local[1].Header("Authorization"), "Bearer segredo") << "same origin keeps them";
    EXPECT_EQ(local[1].Header("Cookie"), "s=1");
    const auto remote = other->Requests();
    ASSERT_EQ(remote.size(), 1);
    for (const char* h : {"Authorization", "Cookie", "Proxy-Authorization"})
        EXPECT_FALSE(remote[0].HasHeader(h)) << h;
    EXPECT_EQ(remote[0].Header("X-Outro"), "fica");
    EXPECT_EQ(remote[0].Header("Accept-Charset"), "utf-8;q=*;q=0.7");
}

TEST_F(KerboSocketTest, RedirectFromHttpsToHttpIsRefused)
{
    QTemporaryDir dir;
    const TestPki& pki = TestPki::Shared();
    auto secure = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem());
    ASSERT_TRUE(secure);
    secure->Script("GET", "/down", Answer::Redirect(301, (base + "/plain").toUtf8()));
    server->Script("GET", "/plain", Answer::Text(200, "inseguro"));
    http.HTTPSend()->ArquivoCA = TestPki::WriteFile(dir.path(), "ca.pem", pki.Ca().CertPem());

    const QString msg = ErrorOf([&] { http.HTTPGet(secure->BaseUrlLocalhost() + "/down"); });
    EXPECT_TRUE(msg.contains("Redirecionamento de HTTPS para HTTP recusado: " + base + "/plain")) << msg.toStdString();
    EXPECT_TRUE(server->Requests().isEmpty());
}

// The extra authorities' file is read by the one reader before anything is sent: a FIFO or a
// link to a device there is refused at once, and so is a file that holds no PEM certificate
// (libcurl would skip it and fail on the server's certificate, naming no file); each on its
// line naming the file and the setting. A PEM file of authorities still serves.
TEST_F(KerboSocketTest, ArquivoCAQueNaoServeERecusadoAntesDoPedido)
{
    QTemporaryDir dir;
    const TestPki& pki = TestPki::Shared();
    auto secure = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem());
    ASSERT_TRUE(secure);
    secure->Script("GET", "/ok", Answer::Text(200, "seguro"));
    QByteArray der(i2d_X509(pki.Ca().Cert(), nullptr), '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    ASSERT_EQ(i2d_X509(pki.Ca().Cert(), &p), der.size());
    const QString semPem = QStringLiteral("não contém certificado legível em PEM");

    const testsupport::Vigia vigia("o pedido com ArquivoCA que não serve");
    std::vector<testsupport::ArquivoEspecial> casos = testsupport::CriarArquivosEspeciais(dir.path(), "ca.pem");
    const testsupport::ArquivoEspecial comuns[] = {
        {"vazio", TestPki::WriteFile(dir.path(), "vazio.pem", {}), semPem},
        {"o certificado da CA em DER", TestPki::WriteFile(dir.path(), "ca.der", der), semPem},
        {"uma chave, não um certificado", TestPki::WriteFile(dir.path(), "chave.pem", pki.Server().KeyPem()), semPem},
        {"texto qualquer", TestPki::WriteFile(dir.path(), "nota.txt", "autoridade de confiança\n"), semPem},
        {"uma pasta", dir.path(), QStringLiteral("não é um arquivo comum, é uma pasta")},
        {"ausente", dir.filePath("nao-existe.pem"),
         QStringLiteral("não foi possível ler o arquivo (pasta ou arquivo inexistente)")},
    };
    casos.insert(casos.end(), std::begin(comuns), std::end(comuns));
    for (const testsupport::ArquivoEspecial& e : casos) {
        SCOPED_TRACE(e.caso);
        http.HTTPSend()->ArquivoCA = e.caminho;
        const QString msg = ErrorOf([&] { http.HTTPGet(secure->BaseUrlLocalhost() + "/ok"); });
        EXPECT_TRUE(msg.contains("\r\nSocket Error: 77 O arquivo " + e.caminho + ", de ArquivoCA, não pode ser usado: "
                                 + e.motivo + "\r\n"))
            << msg.toStdString();
    }
    EXPECT_TRUE(secure->Requests().isEmpty());

    http.HTTPSend()->ArquivoCA = TestPki::WriteFile(dir.path(), "ca.pem", pki.Ca().CertPem());
    http.HTTPGet(secure->BaseUrlLocalhost() + "/ok");
    EXPECT_EQ(http.RespHTTP(), QStringList{"seguro"});
    EXPECT_EQ(secure->Requests().size(), 1);
}

// The server certificate and its name are always checked; trust is the
// system's plus the configured CA file.
TEST_F(KerboSocketTest, HttpsVerifiesServerCertificateAndName)
{
    QTemporaryDir dir;
    const TestPki& pki = TestPki::Shared();
    const QString caFile = TestPki::WriteFile(dir.path(), "ca.pem", pki.Ca().CertPem());
    auto secure = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem());
    ASSERT_TRUE(secure);
    secure->Script("GET", "/ok", Answer::Text(200, "seguro"));

    const QString untrusted = ErrorOf([&] { http.HTTPGet(secure->BaseUrlLocalhost() + "/ok"); });
    EXPECT_TRUE(untrusted.contains(QString("Socket Error: %1 ").arg(int(60)))) << untrusted.toStdString();

    TKerboHTTP::DefinirArquivoCAPadrao(caFile);
    TKerboHTTP trusting;
    TKerboHTTP::DefinirArquivoCAPadrao(QString());
    EXPECT_EQ(trusting.HTTPSend()->ArquivoCA, caFile);
    for (const QString& url : {secure->BaseUrlLocalhost() + "/ok", secure->BaseUrl() + "/ok"}) {
        trusting.HTTPGet(url);
        EXPECT_EQ(trusting.RespHTTP(), QStringList{"seguro"});
    }

    CertRequest wrongName;
    wrongName.subject = {{"CN", "outro.exemplo"}};
    wrongName.altNames = {"DNS:outro.exemplo"};
    wrongName.serverAuth = true;
    const auto cert = pki.Issue(wrongName);
    auto impostor = TestServer::Https(cert.CertPem(), cert.KeyPem());
    ASSERT_TRUE(impostor);
    impostor->Script("GET", "/ok", Answer::Text(200, "falso"));
    const QString mismatch = ErrorOf([&] { trusting.HTTPGet(impostor->BaseUrlLocalhost() + "/ok"); });
    EXPECT_TRUE(mismatch.contains("Socket Error: 60 ")) << mismatch.toStdString();
    EXPECT_TRUE(impostor->Requests().isEmpty());
}

TEST_F(KerboSocketTest, ErrorTexts)
{
    const QByteArray body = QByteArray(200, 'x');
    server->Script("GET", "/missing", Answer::Text(404, body));
    const QString url = base + "/missing";
    const QString msg = ErrorOf([&] { http.HTTPGet(url); });
    const QString lines = QString(80, 'x') + "\n" + QString(80, 'x') + "\n" + QString(40, 'x') + "\n";
    EXPECT_EQ(msg, "Erro HTTP: 404 Not Found\r\nSocket Error: 0 \r\nURL: " + url + "\r\n\r\nResposta HTTP:\r\n" + lines);
    EXPECT_EQ(http.RespHTTP(), QStringList{QString(body)}) << "the body is kept also on error";

    // Long answers are cut at 20 lines.
    server->Script("GET", "/long", Answer::Text(500, QByteArray(30 * 80, 'y')));
    const QString longMsg = ErrorOf([&] { http.HTTPGet(base + "/long"); });
    EXPECT_EQ(longMsg.count(QString(80, 'y') + "\n"), 20);

    server->Script("GET", "/drop", Answer::Drop());
    const QString dropped = ErrorOf([&] { http.HTTPGet(base + "/drop"); });
    EXPECT_TRUE(dropped.startsWith("Erro HTTP: 0 \r\nSocket Error: 52 ")) << dropped.toStdString();

    const QString closed = base;
    server->Stop();
    const QString refused = ErrorOf([&] { http.HTTPGet(closed + "/x"); });
    EXPECT_TRUE(refused.startsWith("Erro HTTP: 0 \r\nSocket Error: 7 ")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("URL: " + closed + "/x\r\n"));
}

TEST_F(KerboSocketTest, TimeOutCoversAStalledAnswer)
{
    Answer slow = Answer::Text(200, "tarde");
    slow.delay = std::chrono::milliseconds(2500);
    server->Script("GET", "/slow", slow);
    http.SetTimeOut(500);
    const QString msg = ErrorOf([&] { http.HTTPGet(base + "/slow"); });
    EXPECT_TRUE(msg.contains("Socket Error: 28 ")) << msg.toStdString();
}

// Which bytes are read as UTF-8 and which as ANSI.
TEST_F(KerboSocketTest, CharsetDecoding)
{
    const QByteArray utf8 = QString("Ação").toUtf8();
    const QByteArray ansi = "A\xE7\xE3o";
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray body;
        QString expected;
        bool forceUtf8 = false;
        bool parseText = false;
    };
    const QString mojibake = QString::fromUtf8("AÃ§Ã£o");
    const Case cases[] = {
        {"header charset", "text/plain; charset=UTF-8", utf8, "Ação"},
        {"ansi by default", "text/plain", ansi, "Ação"},
        {"utf-8 bytes without charset", "text/plain", utf8, mojibake},
        {"html head quoted", "text/html", "<html><HEAD><meta charset=\"UTF-8\"></head><body>" + utf8 + "</body>",
         "<html><HEAD><meta charset=\"UTF-8\"></head><body>Ação</body>"},
        {"html head unquoted", "text/html", "<head><meta charset=utf-8></head>" + utf8,
         "<head><meta charset=utf-8></head>" + mojibake},
        {"xhtml declaration", "application/xhtml+xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><p>" + utf8 + "</p>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><p>Ação</p>"},
        {"forced utf-8", "text/plain", utf8, "Ação", true},
        {"entities", "text/xml", "&lt;a&gt; &amp; " + ansi, "<a> & Ação", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->ClearScripts();
        server->Script("GET", "/t", Answer::Text(200, c.body, c.contentType));
        http.SetIsUTF8(c.forceUtf8);
        http.SetParseText(c.parseText);
        http.HTTPGet(base + "/t");
        EXPECT_EQ(http.RespHTTP().join("\n"), c.expected);
    }

    server->Script("GET", "/lines", Answer::Text(200, "um\r\ndois\ntrês\r\n", "text/plain; charset=utf-8"));
    http.SetParseText(false);
    http.HTTPGet(base + "/lines");
    EXPECT_EQ(http.RespHTTP(), (QStringList{"um", "dois", "três"}));
}

// What goes out with each call: the charset line every time, the caller's
// headers and body only where the call keeps them, and the URL hook.
TEST_F(KerboSocketTest, RequestHeadersBodyAndHooks)
{
    server->Script("POST", "/p", Answer::Text(200, "ok"));
    server->Script("GET", "/g", Answer::Text(200, "ok"));
    server->Script("GET", "/hooked", Answer::Text(200, "ok"));

    http.HTTPSend()->Headers << "X-Chamador: 1";
    http.HTTPSend()->Document = "corpo";
    http.HTTPPost(base + "/p");
    http.HTTPSend()->Headers << "X-Chamador: 2";
    http.HTTPPost(base + "/p", "<xml/>");
    http.HTTPSend()->Headers << "X-Chamador: 3";
    http.HTTPGet(base + "/g");

    auto reqs = server->Requests();
    ASSERT_EQ(reqs.size(), 3);
    EXPECT_EQ(reqs[0].Header("X-Chamador"), "1");
    EXPECT_EQ(reqs[0].body, "corpo");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "text/html");
    EXPECT_FALSE(reqs[1].HasHeader("X-Chamador")) << "a post with a body starts clean";
    EXPECT_EQ(reqs[1].body, "<xml/>");
    EXPECT_FALSE(reqs[2].HasHeader("X-Chamador"));
    for (const auto& r : reqs)
        EXPECT_EQ(r.Header("Accept-Charset"), "utf-8;q=*;q=0.7");

    QList<bool> busy;
    TKerboHTTP::DefinirIndicadorOcupado([&](bool on) { busy.append(on); });
    http.SetOnAntesAbrirHTTP([](QString& url) { url.replace("/wrong", "/hooked"); });
    http.HTTPGet(base + "/wrong");
    EXPECT_EQ(http.URL(), base + "/hooked");
    EXPECT_THROW(http.HTTPGet(base + "/unknown"), EKerboHTTPError);
    TKerboHTTP::DefinirIndicadorOcupado(nullptr);
    EXPECT_EQ(busy, (QList<bool>{true, false, true, false}));

    // After a request the header list holds the answer's headers.
    EXPECT_EQ(http.GetHeaderValue("Content-Type:"), "text/plain");
    EXPECT_EQ(http.GetHeaderValue("content-type:"), "text/plain") << "received names in any case";
    EXPECT_EQ(http.GetHeaderValue("Location:"), "");
}

TEST(KerboHTTPTest, AjustaParam)
{
    const std::pair<QString, QString> cases[] = {
        {"  a b&c  ", "a%20b%26c"},
        {"   ", ""},
        {"ação/x?", "a%E7%E3o%2Fx%3F"},
        {"\"#%+:;<=>@[\\]^`{|}", "%22%23%25%2B%3A%3B%3C%3D%3E%40%5B%5C%5D%5E%60%7B%7C%7D"},
        {"Az09-_.~!*'(),$", "Az09-_.~!*'(),$"},
        {QString::fromUtf8("€ \u0100"), "%80%20%3F"},  // through the ANSI page: a missing letter becomes "?"
        {"a\tb", "a%09b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TKerboHTTP::AjustaParam(in), out) << in.toStdString();
}

TEST_F(KerboSocketTest, ProxyFromEnvironment)
{
    EnvGuard http_proxy("http_proxy"), https_proxy("https_proxy"), HTTPS_PROXY("HTTPS_PROXY"), all_proxy("all_proxy"),
        ALL_PROXY("ALL_PROXY"), no_proxy("no_proxy"), NO_PROXY("NO_PROXY");
    for (EnvGuard* g : {&http_proxy, &https_proxy, &HTTPS_PROXY, &all_proxy, &ALL_PROXY, &no_proxy, &NO_PROXY})
        g->Unset();

    // Never read unless asked: a proxy in the environment is ignored until then.
    http_proxy.Set("http://127.0.0.1:1/");
    server->Script("GET", "/direto", Answer::Text(200, "direto"));
    http.HTTPGet(base + "/direto");
    EXPECT_EQ(http.RespHTTP(), QStringList{"direto"});

    struct Case {
        QByteArray httpProxy, httpsProxy;
        QString host, port, user, pass;
    };
    const Case cases[] = {
        {"http://us%40r:p%3Ass@proxy.local:3128/", "", "proxy.local", "3128", "us@r", "p:ss"},
        {"", "proxy2:8080", "proxy2", "8080", "", ""},
        {"http://[::1]:3128", "", "[::1]", "3128", "", ""},
        {"socks5h://s:1080", "", "socks5h://s", "1080", "", ""},
        {"semporta", "", "semporta", "", "", ""},
        {"", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.httpProxy.toStdString() + " " + c.httpsProxy.toStdString());
        c.httpProxy.isEmpty() ? http_proxy.Unset() : http_proxy.Set(c.httpProxy);
        c.httpsProxy.isEmpty() ? https_proxy.Unset() : https_proxy.Set(c.httpsProxy);
        http.SetProxyUser("antigo");
        http.LerConfiguracoesProxy();
        EXPECT_EQ(http.ProxyHost(), c.host);
        EXPECT_EQ(http.ProxyPort(), c.port);
        EXPECT_EQ(http.ProxyUser(), c.user);
        EXPECT_EQ(http.ProxyPass(), c.pass);
    }

    // The local server plays the proxy: it receives the absolute URL and the credentials.
    http_proxy.Set(QString("http://usuario:s%40nha@127.0.0.1:%1").arg(server->Port()).toUtf8());
    https_proxy.Unset();
    server->Script("GET", "http://servico.exemplo/api", Answer::Text(200, "via proxy"));
    http.LerConfiguracoesProxy();
    http.HTTPGet("http://servico.exemplo/api?x=1");
    EXPECT_EQ(http.RespHTTP(), QStringList{"via proxy"});
    const RecordedRequest last = server->Requests().last();
    EXPECT_EQ(last.target, "http://servico.exemplo/api?x=1");
    EXPECT_EQ(last.Header("Proxy-Authorization"), "Basic " + QByteArray("usuario:s@nha").toBase64());

    // no_proxy: hosts in the list are reached directly (the proxy here is dead).
    http_proxy.Set("http://127.0.0.1:1");
    no_proxy.Set("localhost,127.0.0.1");
    http.LerConfiguracoesProxy();
    http.HTTPGet(base + "/direto");
    EXPECT_EQ(http.RespHTTP(), QStringList{"direto"});
}
