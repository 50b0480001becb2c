// The request engine and its back-ends against the local test server: header
// texts, redirects, error texts, abort, trace, and the HTTP status as reported.

#include "IcpPki.h"
#include "KerboDFeException.h"
#include "KerboDFeHttpIndy.h"
#include "KerboDFeHttpWinApi.h"
#include "KerboDFeSSL.h"
#include "KerboFalhaTransporte.h"
#include "KerboWinHTTPReqResp.h"
#include "KerboWinINetReqResp.h"
#include "TestPki.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <thread>

using namespace testsupport;

namespace {

// Returns the Message of a thrown Exception, or "(nada)" if f throws nothing; other exception
// types pass through.
QString Mensagem(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(nada)");
}

QString PrimeiraLinha(const QString& texto)
{
    // Header text lines are CRLF-separated; section 0 is the text before the first CRLF, or all of
    // it if there is none.
    return texto.section(QStringLiteral("\r\n"), 0, 0);
}

// Both step classes must behave alike wherever the engine decides.
class ReqResp : public ::testing::TestWithParam<bool> {
protected:
    // Makes the test CA trusted for the HTTPS cases; TearDown clears it.
    void SetUp() override { DefinirArquivosCA({icp::ArquivoCA()}); }
    void TearDown() override { DefinirArquivosCA({}); }

    std::unique_ptr<TKerboWinReqResp> Motor() const
    {
        // true builds the WinINet engine and false the WinHTTP one; the name generator below
        // labels the instances the same way.
        if (GetParam())
            return std::make_unique<TKerboWinINetReqResp>();
        return std::make_unique<TKerboWinHTTPReqResp>();
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, ReqResp, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WinINet" : "WinHTTP"; });

// --- Header texts ---

TEST_P(ReqResp, HostCarriesThePortUnlessItIsTheSchemesOwn)
{
    // The port is kept in Host unless it is the scheme's default: 443 for https, 80 for http. The
    // crossed pairs (http:443, https:80) keep it.
    struct Caso {
        const char* url;
        const char* host;
    } casos[] = {
        {"http://servidor:8080/ws", "Host: servidor:8080"},
        {"https://servidor:8443/ws", "Host: servidor:8443"},
        {"https://servidor/ws", "Host: servidor"},
        {"https://servidor:443/ws", "Host: servidor"},
        {"http://servidor/ws", "Host: servidor"},
        {"http://servidor:443/ws", "Host: servidor:443"},
        {"https://servidor:80/ws", "Host: servidor:80"},
    };
    auto m = Motor();
    for (const Caso& c : casos) {
        // One engine serves every case; each SetURL recomputes host and port.
        m->SetURL(QString::fromLatin1(c.url));
        EXPECT_EQ(PrimeiraLinha(m->GetHeaderReqText()), QString::fromLatin1(c.host)) << c.url;
    }
    m->SetURL(QStringLiteral("https://h/a/b.asmx?wsdl"));
    // URI keeps the path and the query. The port comes from the https default, 443.
    EXPECT_EQ(m->URI(), QStringLiteral("/a/b.asmx?wsdl"));
    EXPECT_EQ(m->PortNumber(), 443);
}

TEST_P(ReqResp, ContentTypeCharsetAndQuotedSoapAction)
{
    auto m = Motor();
    m->SetURL(QStringLiteral("http://h/ws"));
    m->SetMimeType(QStringLiteral("application/soap+xml; charset=utf-8"));
    // A quote inside the action is doubled: urn:a"b is sent as "urn:a""b".
    m->SetSOAPAction(QStringLiteral("urn:a\"b"));
    m->HeaderReq().AddHeader(QStringLiteral("Authorization"), QStringLiteral("Basic eDp5"));
    // Host comes first, then caller headers, then Content-Type, Accept-Charset and SOAPAction.
    EXPECT_EQ(m->GetHeaderReqText(), QStringLiteral("Host: h\r\n"
                                                    "Authorization: Basic eDp5\r\n"
                                                    "Content-Type: application/soap+xml; charset=utf-8; charset=utf-8\r\n"
                                                    "Accept-Charset: utf-8\r\n"
                                                    "SOAPAction: \"urn:a\"\"b\""));
}

TEST_P(ReqResp, TheServerSeesTheHeadersAndTheBody)
{
    auto servidor = TestServer::Http();
    REQUIRE_TEST_SERVER(servidor);
    servidor->Script("POST", "/ws", Answer::Text(200, "resposta"));
    auto m = Motor();
    m->SetURL(servidor->BaseUrl() + QStringLiteral("/ws"));
    m->SetMimeType(QStringLiteral("text/xml"));
    m->SetSOAPAction(QStringLiteral("urn:acao"));
    QByteArray resp;
    // Execute with a body sends a POST.
    m->Execute(QByteArray("<corpo/>"), resp);
    EXPECT_EQ(resp, QByteArray("resposta"));
    EXPECT_EQ(m->HttpResultCode(), 200);
    EXPECT_EQ(m->InternalErrorCode(), 0);
    const RecordedRequest r = servidor->Requests().value(0);
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.body, QByteArray("<corpo/>"));
    // Host carries the port because the server does not listen on 80.
    EXPECT_EQ(r.Header("Host"), QStringLiteral("127.0.0.1:%1").arg(servidor->Port()).toLatin1());
    EXPECT_EQ(r.Header("SOAPAction"), QByteArray("\"urn:acao\""));
    EXPECT_EQ(r.Header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
    // The User-Agent differs by engine.
    EXPECT_EQ(r.Header("User-Agent"), GetParam() ? QByteArray("WinINet Kerbo/1.0") : QByteArray("WinHTTP Kerbo/1.0"));
    // Response headers are looked up by name with its colon.
    const QString tipo = m->HeaderResp().GetHeaderValue(QStringLiteral("Content-Type:"));
    EXPECT_TRUE(tipo.startsWith(QLatin1String("text/plain"))) << tipo.toStdString();
}

// --- Redirects ---

TEST_P(ReqResp, FollowsRelativeAndAbsoluteRedirectsWithARealRequest)
{
    auto servidor = TestServer::Http();
    REQUIRE_TEST_SERVER(servidor);
    const QByteArray base = servidor->BaseUrl().toLatin1();
    // "next.asmx" resolves against /a/, the second redirect is an absolute path, and the third a
    // full URL.
    servidor->Script("GET", "/a/b.asmx", Answer::Redirect(302, "next.asmx"));
    servidor->Script("GET", "/a/next.asmx", Answer::Redirect(301, "/raiz/c.asmx"));
    servidor->Script("GET", "/raiz/c.asmx", Answer::Redirect(307, base + "/fim"));
    servidor->Script("GET", "/fim", Answer::Text(200, "chegou"));
    auto m = Motor();
    m->SetURL(servidor->BaseUrl() + QStringLiteral("/a/b.asmx"));
    // Pre-filled to show the answer replaces the buffer instead of being appended to it.
    QByteArray resp("lixo de antes");
    m->Execute(resp);
    EXPECT_EQ(resp, QByteArray("chegou"));
    EXPECT_EQ(m->HttpResultCode(), 200);
    EXPECT_EQ(m->Redirections(), 3);
    // URL ends as the last address reached, not the one set.
    EXPECT_EQ(m->URL(), servidor->BaseUrl() + QStringLiteral("/fim"));
    QList<QByteArray> caminhos;
    for (const RecordedRequest& r : servidor->Requests())
        caminhos << r.path;
    EXPECT_EQ(caminhos, (QList<QByteArray>{"/a/b.asmx", "/a/next.asmx", "/raiz/c.asmx", "/fim"}));
}

TEST_P(ReqResp, TheEleventhRedirectIsNotFollowed)
{
    auto servidor = TestServer::Http();
    REQUIRE_TEST_SERVER(servidor);
    // Scripts r0 to r11, each redirecting to the next.
    for (int i = 0; i <= 11; ++i)
        servidor->Script("GET", "/r" + QByteArray::number(i), Answer::Redirect(302, "r" + QByteArray::number(i + 1)));
    auto m = Motor();
    m->SetURL(servidor->BaseUrl() + QStringLiteral("/r0"));
    QByteArray resp;
    m->Execute(resp);
    // Ten redirects are followed and the eleventh is returned as is: 11 requests (r0 to r10),
    // final status 302.
    EXPECT_EQ(m->HttpResultCode(), 302);
    EXPECT_EQ(m->Redirections(), 10);
    EXPECT_EQ(servidor->Requests().size(), 11);
    EXPECT_EQ(servidor->Requests().last().path, QByteArray("/r10"));
}

TEST_P(ReqResp, RedirectMethodAndBodyFollowTheStatus)
{
    auto servidor = TestServer::Http();
    REQUIRE_TEST_SERVER(servidor);
    servidor->Script("POST", "/p302", Answer::Redirect(302, "/destino"));
    servidor->Script("POST", "/p303", Answer::Redirect(303, "/destino"));
    servidor->Script("POST", "/p307", Answer::Redirect(307, "/destino"));
    servidor->Script("GET", "/destino", Answer::Text(200, "get"));
    servidor->Script("POST", "/destino", Answer::Text(200, "post"));
    struct Caso {
        const char* caminho;
        QByteArray metodo;
        QByteArray corpo;
    } casos[] = {
        {"/p302", "GET", ""},
        {"/p303", "GET", ""},
        {"/p307", "POST", "<lote/>"},  // 307 repeats the request as it was
    };
    for (const Caso& c : casos) {
        servidor->ClearRequests();
        auto m = Motor();
        m->SetURL(servidor->BaseUrl() + QString::fromLatin1(c.caminho));
        m->SetMimeType(QStringLiteral("text/xml"));
        QByteArray resp;
        m->Execute(QByteArray("<lote/>"), resp);
        // value(1) is the second request, the one to /destino. If it is missing, value gives an
        // empty record, so the checks fail without crashing.
        const RecordedRequest r = servidor->Requests().value(1);
        EXPECT_EQ(r.method, c.metodo) << c.caminho;
        EXPECT_EQ(r.body, c.corpo) << c.caminho;
        EXPECT_EQ(resp, c.metodo == "GET" ? QByteArray("get") : QByteArray("post"));
    }
}

TEST_P(ReqResp, CallerHeadersStayWithTheOriginalHost)
{
    auto a = TestServer::Http();
    auto b = TestServer::Http();
    REQUIRE_TEST_SERVER(a);
    REQUIRE_TEST_SERVER(b);
    a->Script("GET", "/inicio", Answer::Redirect(302, "/mesmo"));
    // The second redirect leaves for server b.
    a->Script("GET", "/mesmo", Answer::Redirect(302, b->BaseUrl().toLatin1() + "/outro"));
    b->Script("GET", "/outro", Answer::Text(200, "ok"));
    auto m = Motor();
    m->SetURL(a->BaseUrl() + QStringLiteral("/inicio"));
    m->HeaderReq().AddHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer segredo"));
    QByteArray resp;
    m->Execute(resp);
    ASSERT_EQ(a->Requests().size(), 2);
    // On the same host the caller's header is sent again.
    EXPECT_EQ(a->Requests()[1].Header("Authorization"), QByteArray("Bearer segredo"));
    ASSERT_EQ(b->Requests().size(), 1);
    // On another host it is dropped.
    EXPECT_FALSE(b->Requests()[0].HasHeader("Authorization"));
}

TEST_P(ReqResp, HttpsNeverRedirectsToHttpAndTheClientCertificateStaysHome)
{
    const TestPki& pki = TestPki::Shared();
    auto seguro = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem(), pki.Ca().CertPem());
    auto outro = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem(), pki.Ca().CertPem());
    auto claro = TestServer::Http();
    REQUIRE_TEST_SERVER(seguro);
    REQUIRE_TEST_SERVER(outro);
    REQUIRE_TEST_SERVER(claro);
    seguro->Script("GET", "/claro", Answer::Redirect(302, claro->BaseUrl().toLatin1() + "/x"));
    seguro->Script("GET", "/outro", Answer::Redirect(302, outro->BaseUrl().toLatin1() + "/x"));
    outro->Script("GET", "/x", Answer::Text(200, "x"));
    claro->Script("GET", "/x", Answer::Text(200, "x"));

    EVP_PKEY* chave = icp::Empresa().Key();
    X509* cert = icp::Empresa().Cert();
    // Each reference count is raised by one for the pointer handed to TContextoCertificado.
    EVP_PKEY_up_ref(chave);
    X509_up_ref(cert);
    auto ctx = std::make_shared<TContextoCertificado>(cert, chave, nullptr);

    auto m = Motor();
    m->SetCertContext(ctx);
    m->SetURL(seguro->BaseUrl() + QStringLiteral("/claro"));
    QByteArray resp;
    const QString destino = claro->BaseUrl() + QStringLiteral("/x");
    // The redirect to plain HTTP is refused before any request reaches claro. seguro did get our
    // certificate.
    EXPECT_EQ(Mensagem([&] { m->Execute(resp); }),
              QStringLiteral("Redirecionamento de HTTPS para HTTP recusado: ") + destino);
    EXPECT_TRUE(claro->Requests().isEmpty());
    ASSERT_EQ(seguro->Requests().size(), 1);
    EXPECT_FALSE(seguro->Requests()[0].clientCertSubject.isEmpty());

    // The other host demands a certificate too, and does not get ours.
    m->SetURL(seguro->BaseUrl() + QStringLiteral("/outro"));
    // Any exception text will do: outro demands a certificate and is not offered ours, so it
    // records no request.
    EXPECT_NE(Mensagem([&] { m->Execute(resp); }), QStringLiteral("(nada)"));
    EXPECT_TRUE(outro->Requests().isEmpty());
}

// --- Failures ---

TEST_P(ReqResp, ErrorTextsKeepThePlatformNumbers)
{
    auto m = Motor();
    EXPECT_EQ(m->GetWinInetError(12029), QStringLiteral("Erro: 12029 - Conexão com o Servidor falhou"));
    EXPECT_EQ(m->GetWinInetError(12002), QStringLiteral("Erro: 12002 - TimeOut de Requisição"));
    // Code 0 yields empty text, and an unknown code keeps its number with no words.
    EXPECT_EQ(m->GetWinInetError(0), QString());
    EXPECT_EQ(m->GetWinInetError(12999), QStringLiteral("Erro: 12999 - "));
}

TEST_P(ReqResp, ARefusedConnectionSaysSo)
{
    quint16 porta = 0;
    {
        auto servidor = TestServer::Http();
        REQUIRE_TEST_SERVER(servidor);
        // The server is destroyed at the end of this block, so nothing listens on the port and the
        // connection is refused.
        porta = servidor->Port();
    }
    auto m = Motor();
    m->SetURL(QStringLiteral("http://127.0.0.1:%1/ws").arg(porta));
    QByteArray resp;
    EXPECT_EQ(Mensagem([&] { m->Execute(resp); }),
              QStringLiteral("Falha Enviando a Requisição. Erro: 12029 - Conexão com o Servidor falhou"));
    EXPECT_EQ(m->InternalErrorCode(), 12029);
}

TEST_P(ReqResp, UntrustedOrMisnamedServersAreRefused)
{
    struct Caso {
        const TestCert* cert;
        int codigo;
    } casos[] = {{&icp::ServidorNaoConfiavel(), 12045}, {&icp::ServidorOutroNome(), 12175}};
    for (const Caso& c : casos) {
        // Without a CA argument the server asks for no client certificate.
        auto servidor = TestServer::Https(c.cert->CertPem(), c.cert->KeyPem());
        REQUIRE_TEST_SERVER(servidor);
        servidor->Script("GET", "/", Answer::Text(200, "nao devia"));
        auto m = Motor();
        m->SetURL(servidor->BaseUrlLocalhost() + QStringLiteral("/"));
        QByteArray resp;
        const QString msg = Mensagem([&] { m->Execute(resp); });
        // Compared by prefix, so details after the platform text are allowed.
        EXPECT_TRUE(msg.startsWith(QStringLiteral("Falha Enviando a Requisição. ") + m->GetWinInetError(c.codigo)))
            << msg.toStdString();
        EXPECT_TRUE(servidor->Requests().isEmpty());
    }
}

TEST_P(ReqResp, AbortFromAnotherThreadEndsADelayedAnswer)
{
    auto servidor = TestServer::Http();
    REQUIRE_TEST_SERVER(servidor);
    Answer lento = Answer::Text(200, "tarde");
    lento.delay = std::chrono::milliseconds(3000);
    servidor->Script("GET", "/lento", lento);
    auto m = Motor();
    m->SetURL(servidor->BaseUrl() + QStringLiteral("/lento"));
    QString msg;
    // msg is written by this thread and read only after join.
    std::thread envio([&] {
        QByteArray resp;
        msg = Mensagem([&] { m->Execute(resp); });
    });
    // Abort once the server holds the request, however long a busy machine takes to get it there.
    for (int i = 0; i < 3000 && servidor->Requests().isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Abortar is called from this thread while Execute blocks in the other.
    m->Abortar();
    envio.join();
    EXPECT_EQ(msg, QStringLiteral("Conexão foi abortada"));
}

TEST_P(ReqResp, AnAnswerSlowerThanTheTimeOutFails)
{
    auto servidor = TestServer::Http();
    REQUIRE_TEST_SERVER(servidor);
    Answer lento = Answer::Text(200, "tarde");
    lento.delay = std::chrono::milliseconds(2500);
    servidor->Script("GET", "/lento", lento);
    auto m = Motor();
    // The 500 ms timeout is far below the server's 2500 ms delay.
    m->SetTimeOut(500);
    m->SetURL(servidor->BaseUrl() + QStringLiteral("/lento"));
    QByteArray resp;
    EXPECT_EQ(Mensagem([&] { m->Execute(resp); }),
              QStringLiteral("Falha ao Receber Resposta. Erro: 12002 - TimeOut de Requisição"));
}

// --- Trace ---

TEST_P(ReqResp, TheTraceOmitsCredentialsAndIsOnlyWrittenWhenAsked)
{
    auto servidor = TestServer::Http();
    REQUIRE_TEST_SERVER(servidor);
    servidor->Script("POST", "/ws", Answer::Text(200, "resposta"));
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("trace.log"));

    auto m = Motor();
    m->SetURL(servidor->BaseUrl() + QStringLiteral("/ws"));
    m->HeaderReq().AddHeader(QStringLiteral("Authorization"), QStringLiteral("Basic c2VncmVkbw=="));
    m->SetProxyPass(QStringLiteral("senhaDoProxy"));
    QByteArray resp;
    m->Execute(QByteArray("<a/>"), resp);
    // Without a log file, nothing is written.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    m->SetLogFile(arquivo);
    m->HeaderReq().AddHeader(QStringLiteral("Authorization"), QStringLiteral("Basic c2VncmVkbw=="));
    m->Execute(QByteArray("<a/>"), resp);
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray trace = f.readAll();
    EXPECT_TRUE(trace.contains(" - OpenSession, URL: ")) << trace.constData();
    EXPECT_TRUE(trace.contains(" - Send\r\n"));
    // The header name stays in the trace and its value is masked.
    EXPECT_TRUE(trace.contains("Authorization: ******"));
    EXPECT_FALSE(trace.contains("c2VncmVkbw=="));
    // The proxy password never appears, although it was set.
    EXPECT_FALSE(trace.contains("senhaDoProxy"));
    // The servers's request did carry it.
    EXPECT_EQ(servidor->Requests().last().Header("Authorization"), QByteArray("Basic c2VncmVkbw=="));
}

// --- Through the facade ---

class ReqRespFachada : public ::testing::TestWithParam<TSSLHttpLib> {
protected:
    // The facade builds the back-end chosen; naming its class here also links its unit.
    static void ConferirBackEnd(const TDFeSSL& ssl)
    {
        if (ssl.SSLHttpLib() == httpIndy) {
            ASSERT_NE(dynamic_cast<TDFeHttpIndy*>(ssl.SSLHttpClass()), nullptr);
        } else {
            auto* winapi = dynamic_cast<TDFeHttpWinHttp*>(ssl.SSLHttpClass());
            ASSERT_NE(winapi, nullptr);
            // httpWinINet uses the same WinHttp facade class, with a WinINet engine inside.
            EXPECT_EQ(dynamic_cast<TKerboWinINetReqResp*>(winapi->WinHTTPReqResp()) != nullptr,
                      ssl.SSLHttpLib() == httpWinINet);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(BackEnds, ReqRespFachada, ::testing::Values(httpWinHttp, httpWinINet, httpIndy),
                         [](const auto& info) {
                             return info.param == httpWinHttp ? "WinHttp" : info.param == httpWinINet ? "WinINet"
                                                                                                       : "Indy";
                         });

TEST_P(ReqRespFachada, AnHttpErrorAnswerIsAFailureWithItsStatusAndBody)
{
    auto servidor = TestServer::Http();
    REQUIRE_TEST_SERVER(servidor);
    servidor->Script("POST", "/ws", Answer::Text(500, "<Fault>falhou</Fault>"));
    servidor->Script("POST", "/ok", Answer::Text(200, "<ok/>"));
    TDFeSSL ssl;
    ssl.SetSSLHttpLib(GetParam());
    ssl.SetUseCertificateHTTP(false);
    ConferirBackEnd(ssl);
    // A successful call first, to show the same facade then fails on the error status.
    EXPECT_EQ(ssl.Enviar(QStringLiteral("<a/>"), servidor->BaseUrl() + QStringLiteral("/ok"), QStringLiteral("urn:x")),
              QStringLiteral("<ok/>"));
    EXPECT_EQ(ssl.HTTPResultCode(), 200);

    const QString url = servidor->BaseUrl() + QStringLiteral("/ws");
    const QString msg = Mensagem([&] { ssl.Enviar(QStringLiteral("<a/>"), url, QStringLiteral("urn:x")); });
    // The report lists the internal code, the HTTP status and the URL, then a blank line and the
    // body.
    EXPECT_EQ(msg, QStringLiteral("Erro Interno: 0\r\nErro HTTP: 500\r\nURL: ") + url +
                       QStringLiteral("\r\n\r\n<Fault>falhou</Fault>"));
    EXPECT_EQ(ssl.HTTPResultCode(), 500);
    const RecordedRequest r = servidor->Requests().last();
    EXPECT_EQ(r.Header("SOAPAction"), QByteArray("\"urn:x\""));
    // The facade uses the SOAP 1.2 content type by default.
    EXPECT_TRUE(r.Header("Content-Type").startsWith("application/soap+xml"));
}

TEST_P(ReqRespFachada, ARefusedConnectionKeepsThePortugueseText)
{
    quint16 porta = 0;
    {
        auto servidor = TestServer::Http();
        REQUIRE_TEST_SERVER(servidor);
        // Port of a server destroyed at the end of this block, so the connection is refused.
        porta = servidor->Port();
    }
    TDFeSSL ssl;
    ssl.SetSSLHttpLib(GetParam());
    ssl.SetUseCertificateHTTP(false);
    ConferirBackEnd(ssl);
    const QString url = QStringLiteral("http://127.0.0.1:%1/ws").arg(porta);
    const QString msg = Mensagem([&] { ssl.Enviar(QStringLiteral("<a/>"), url, QString()); });
    // The transport's own words (when it has any) close the report, for the log.
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Erro Interno: 12029\r\nErro HTTP: 0\r\nURL: ") + url +
                               QStringLiteral("\r\nErro: 12029 - Conexão com o Servidor falhou\r\n")))
        << msg.toStdString();
    // ResumirFalha keeps only the transport's own line from the report.
    EXPECT_EQ(ResumirFalha(msg), QStringLiteral("Erro: 12029 - Conexão com o Servidor falhou"));
}

}  // namespace
