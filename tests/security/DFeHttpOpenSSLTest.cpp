// HTTPS with the client certificate against the local TLS server, which demands a
// certificate issued by the test CA; and the PFX download with its local copy.

#include "SegurancaTeste.h"

#include "KerboDFeHttpOpenSSL.h"
#include "FalhaGravacao.h"
#include "KerboFalhaTransporte.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "Vigia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

using segtest::MensagemDe;
using namespace testsupport;

namespace {

// The time-out of a request the server answers: long, so that a busy machine is never taken
// for a silent server (the answer ends the wait at once, whatever it says).
constexpr int kSemPressa = 60000;

// Starts a local HTTPS server with the given certificate and key. With exigeCliente the test CA's
// certificate is passed, so the server asks for a client certificate issued by that CA;
// std::nullopt lets clients in without one.
std::unique_ptr<TestServer> ServidorTLS(const TestCert& cert, bool exigeCliente = true)
{
    const TestPki& pki = TestPki::Shared();
    return TestServer::Https(cert.CertPem(), cert.KeyPem(),
                             exigeCliente ? std::optional<QByteArray>(pki.Ca().CertPem()) : std::nullopt);
}

// Fixture: each test gets a fresh server that demands a client certificate and an OpenSSL facade
// loaded with the company's PFX. The CA list is set to the test CA so the server's certificate is
// trusted.
class HttpOpenSSL : public ::testing::Test {
protected:
    void SetUp() override
    {
        // DefinirArquivosCA is a free function, so the list outlives the test; TearDown empties it
        // again.
        DefinirArquivosCA({icp::ArquivoCA()});
        servidor = ServidorTLS(TestPki::Shared().Server());
        if (!servidor)
            GTEST_SKIP() << "local test server unavailable";
        // The long time-out keeps slow machines from failing on requests the server does answer.
        ssl = segtest::FachadaOpenSSL(segtest::PfxEmpresa(), segtest::kSenhaTeste);
        ssl->SetTimeOut(kSemPressa);
    }
    void TearDown() override { DefinirArquivosCA({}); }

    QString Url(const char* caminho) const { return servidor->BaseUrl() + QLatin1String(caminho); }

    std::unique_ptr<TestServer> servidor;
    std::unique_ptr<TDFeSSL> ssl;
};

}  // namespace

TEST_F(HttpOpenSSL, CertificadoClienteChegaAoServidor)
{
    // The server answers "çã" encoded as UTF-8, four bytes in all.
    servidor->Script("POST", "/ws", Answer::Text(200, "<resposta>çã</resposta>", "application/soap+xml"));
    const QString envelope = QStringLiteral("<soap:Envelope>ação</soap:Envelope>");
    // Each byte comes back as one character: C3 A7 C3 A3 read one per byte give four characters,
    // not "çã".
    EXPECT_EQ(ssl->Enviar(envelope, Url("/ws"), QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/X"),
                          QString(), QStringLiteral("Bearer segredo")),
              QString::fromLatin1("<resposta>\xC3\xA7\xC3\xA3</resposta>"))
        << "the body comes back one character per byte";
    EXPECT_EQ(ssl->HTTPResultCode(), 200);

    const QList<RecordedRequest> pedidos = servidor->Requests();
    ASSERT_EQ(pedidos.size(), 1);
    const RecordedRequest& p = pedidos.first();
    // The server records the subject of the client certificate presented in the handshake.
    EXPECT_TRUE(p.clientCertSubject.contains(QLatin1String("CN=EMPRESA TESTE LTDA:11222333000181")))
        << p.clientCertSubject.toStdString();
    EXPECT_EQ(p.method, "POST");
    // "ação" leaves as E7 and E3, one byte per character, while the Content-Type header below
    // still says utf-8.
    EXPECT_EQ(p.body, QByteArray("<soap:Envelope>a\xE7\xE3o</soap:Envelope>")) << "sent as ANSI bytes";
    // The action goes out as the SOAPAction header, wrapped in double quotes.
    EXPECT_EQ(p.Header("SOAPAction"), "\"http://www.portalfiscal.inf.br/nfe/wsdl/X\"");
    EXPECT_EQ(p.Header("Authorization"), "Bearer segredo");
    EXPECT_EQ(p.Header("Content-Type"), "application/soap+xml; charset=utf-8");
    EXPECT_EQ(p.Header("User-Agent"), "Synapse OpenSSL Kerbo/1.0");
    // The server listens on a port of its own, yet the Host header carries the address only.
    EXPECT_EQ(p.Header("Host"), "127.0.0.1") << "no port in the Host header";
    EXPECT_FALSE(p.HasHeader("Expect"));
    // The response headers stay readable on the back-end after the call.
    EXPECT_TRUE(ssl->SSLHttpClass()->HeaderResp().GetHeaderValue(QStringLiteral("Content-Type"))
                    .startsWith(QLatin1String("application/soap+xml")));
}

TEST_F(HttpOpenSSL, GetSemCorpoNaoLevaDocumento)
{
    servidor->Script("GET", "/consulta", Answer::Text(200, "ok"));
    // With no envelope and no action the facade sends a GET and leaves out the body and every
    // header that only goes with one.
    EXPECT_EQ(ssl->Enviar(QString(), Url("/consulta"), QString()), "ok");
    const RecordedRequest p = servidor->Requests().value(0);
    EXPECT_EQ(p.method, "GET");
    EXPECT_TRUE(p.body.isEmpty());
    EXPECT_FALSE(p.HasHeader("Content-Type"));
    EXPECT_FALSE(p.HasHeader("SOAPAction"));
    EXPECT_FALSE(p.HasHeader("Authorization"));
}

TEST_F(HttpOpenSSL, FalhasDeConfiancaSaoClaras)
{
    servidor->Script("POST", "/ws", Answer::Text(200, "ok"));
    // One server with a certificate the client does not trust, and one whose certificate names
    // another server.
    auto naoConfiavel = ServidorTLS(icp::ServidorNaoConfiavel());
    auto outroNome = ServidorTLS(icp::ServidorOutroNome());
    naoConfiavel->Script("POST", "/ws", Answer::Text(200, "ok"));
    outroNome->Script("POST", "/ws", Answer::Text(200, "ok"));
    // What stands at a CA file's path is read by the one reader: never waited on, never read endlessly.
    QTemporaryDir pasta;
    // Special files made under the name ca.pem: the first is a FIFO and the second a link to
    // /dev/zero, as the cases that use them show.
    const std::vector<testsupport::ArquivoEspecial> especiais =
        testsupport::CriarArquivosEspeciais(pasta.path(), QStringLiteral("ca.pem"));
    const QString linhaFifo = QStringLiteral("Arquivo de Autoridades Certificadoras inválido: O arquivo %1, de "
                                             "autoridades certificadoras (pasta CertificadosAC), não pode ser usado: %2")
                                  .arg(especiais[0].caminho, especiais[0].motivo);
    const QString linhaZero = QStringLiteral("Arquivo de Autoridades Certificadoras inválido: O arquivo %1, de "
                                             "autoridades certificadoras (pasta CertificadosAC), não pode ser usado: %2")
                                  .arg(especiais[1].caminho, especiais[1].motivo);
    const testsupport::Vigia vigia("as falhas de confiança");

    const struct {
        const char* caso;
        std::function<void()> preparar;
        TestServer* alvo;
        QString esperado;
    } casos[] = {
        {"sem certificado cliente", [&] { ssl->SetUseCertificateHTTP(false); }, servidor.get(),
         "certificado cliente"},
        {"servidor não confiável", [] {}, naoConfiavel.get(),
         "Certificado do servidor não é confiável ou não corresponde ao endereço"},
        {"nome de outro servidor", [] {}, outroNome.get(),
         "Certificado do servidor não é confiável ou não corresponde ao endereço"},
        {"sem a CA de teste", [] { DefinirArquivosCA({}); }, servidor.get(),
         "Certificado do servidor não é confiável ou não corresponde ao endereço"},
        {"arquivo de CA ausente", [] { DefinirArquivosCA({QStringLiteral("/nao/existe/ca.pem")}); }, servidor.get(),
         "Arquivo de Autoridades Certificadoras inválido: O arquivo /nao/existe/ca.pem, de autoridades certificadoras "
         "(pasta CertificadosAC), não pode ser usado: não foi possível ler o arquivo (pasta ou arquivo inexistente)"},
        {"FIFO como arquivo de CA", [&] { DefinirArquivosCA({especiais[0].caminho}); }, servidor.get(), linhaFifo},
        {"link para /dev/zero como arquivo de CA", [&] { DefinirArquivosCA({especiais[1].caminho}); }, servidor.get(),
         linhaZero},
    };
    // Every case first restores the client certificate and the test CA, so a change made by one
    // case does not carry into the next.
    for (const auto& c : casos) {
        ssl->SetUseCertificateHTTP(true);
        DefinirArquivosCA({icp::ArquivoCA()});
        c.preparar();
        // MensagemDe runs the call and returns the message of the exception it threw.
        const QString msg = MensagemDe([&] { ssl->Enviar(QStringLiteral("<a/>"), c.alvo->BaseUrl() + "/ws", {}); });
        EXPECT_TRUE(msg.startsWith(QLatin1String("Erro Interno: "))) << c.caso << ": " << msg.toStdString();
        EXPECT_TRUE(msg.contains(c.esperado)) << c.caso << ": " << msg.toStdString();
        // Each failure comes before any request reaches the target server.
        EXPECT_TRUE(c.alvo->Requests().isEmpty()) << c.caso;
    }
    EXPECT_TRUE(naoConfiavel->Requests().isEmpty());
}

// A server that refuses the certificate we present is no transport failure: a TLS alert in
// either version's handshake, or a 403 to a request that carried the certificate. The send
// thread and the waiting hook keep the refusal as it is.
TEST_F(HttpOpenSSL, CertificadoRecusadoPeloServidorDizPorque)
{
    const TestPki& pki = TestPki::Shared();
    // A self-signed authority other than the test CA; the server given its certificate accepts
    // client certificates issued by that authority only, so the company's certificate gets
    // "unknown ca".
    CertRequest ac;
    ac.subject = {{"CN", QStringLiteral("Outra Autoridade")}};
    ac.isCa = true;
    ac.selfSigned = true;
    // Trusts client certificates of another authority only.
    auto outraAC = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem(), pki.Issue(ac).CertPem());
    // This server asks for no client certificate, so a 403 from it is refused without any
    // certificate being sent.
    auto semExigir = ServidorTLS(pki.Server(), false);
    REQUIRE_TEST_SERVER(outraAC);
    REQUIRE_TEST_SERVER(semExigir);
    for (TestServer* s : {outraAC.get(), servidor.get(), semExigir.get()}) {
        s->Script("POST", "/ws", Answer::Text(200, "ok"));
        s->Script("POST", "/proibido", Answer::Text(403, "Forbidden"));
    }
    // A second facade whose certificate has expired; the server's answer is "certificate expired".
    auto vencido = segtest::FachadaOpenSSL(icp::Pfx(icp::Expirado(), segtest::kSenhaTeste), segtest::kSenhaTeste);
    const QString unknownCa = QStringLiteral("alerta TLS \"unknown ca\"");

    // The three ways of waiting: a direct call, the send thread, and a waiting hook that always
    // says to keep waiting.
    const auto direto = [](TDFeSSL&) {};
    const auto porThread = [](TDFeSSL& f) { f.SetTimeOutPorThread(true); };
    const auto comGancho = [](TDFeSSL& f) { f.SetAoAguardarEnvio([] { return true; }); };
    const struct {
        const char* caso;
        TDFeSSL* fachada;
        TSSLType versao;
        std::function<void(TDFeSSL&)> modo;
        QString url;
        QString detalhe;  // empty: not a refusal
    } casos[] = {
        {"outra AC, TLS 1.2", ssl.get(), LT_TLSv1_2, direto, outraAC->BaseUrl() + "/ws", unknownCa},
        {"outra AC, TLS 1.3", ssl.get(), LT_TLSv1_3, direto, outraAC->BaseUrl() + "/ws", unknownCa},
        {"outra AC, thread de envio", ssl.get(), LT_all, porThread, outraAC->BaseUrl() + "/ws", unknownCa},
        {"outra AC, gancho de espera", ssl.get(), LT_all, comGancho, outraAC->BaseUrl() + "/ws", unknownCa},
        {"certificado vencido", vencido.get(), LT_TLSv1_2, direto, Url("/ws"),
         QStringLiteral("alerta TLS \"certificate expired\"")},
        {"HTTP 403", ssl.get(), LT_all, direto, Url("/proibido"), QStringLiteral("HTTP 403")},
        {"HTTP 403 sem certificado", ssl.get(), LT_all,
         [](TDFeSSL& f) { f.SetUseCertificateHTTP(false); }, semExigir->BaseUrl() + "/proibido", QString()},
    };
    // Cases share facades, so every case first resets thread, hook, certificate use, time-out and
    // TLS version before applying its own mode.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TDFeSSL& f = *c.fachada;
        f.SetTimeOutPorThread(false);
        f.SetAoAguardarEnvio(nullptr);
        f.SetUseCertificateHTTP(true);
        f.SetTimeOut(kSemPressa);
        f.SetSSLType(c.versao);
        c.modo(f);
        QString msg;
        bool recusa = false;
        try {
            f.Enviar(QStringLiteral("<a/>"), c.url, {});
        } catch (const EKerboDFeCausaConhecida& e) {
            recusa = true;
            msg = e.Message();
        } catch (const Exception& e) {
            msg = e.Message();
        }
        // An empty detail marks the last case: a 403 to a request that carried no certificate is
        // an ordinary internal error, not a refusal.
        if (c.detalhe.isEmpty()) {
            EXPECT_FALSE(recusa) << msg.toStdString();
            EXPECT_TRUE(msg.startsWith(QLatin1String("Erro Interno: "))) << msg.toStdString();
        } else {
            EXPECT_TRUE(recusa) << msg.toStdString();
            EXPECT_TRUE(msg.startsWith(QStringLiteral("O servidor recusou o certificado digital: ") + c.detalhe))
                << msg.toStdString();
        }
    }
    // Each refusal by that server came in the handshake, before any request was read.
    EXPECT_TRUE(outraAC->Requests().isEmpty());
}

TEST_F(HttpOpenSSL, SoStatus200a202Passam)
{
    const struct {
        int status;
        bool passa;
    } casos[] = {{199, false}, {200, true}, {201, true}, {202, true}, {203, false}, {500, false}};
    ssl->SetTimeOut(kSemPressa);
    for (const auto& c : casos) {
        servidor->ClearScripts();
        servidor->Script("POST", "/ws", Answer::Text(c.status, "<soap:Fault>corpo da falha</soap:Fault>"));
        const QString msg = MensagemDe([&] { ssl->Enviar(QStringLiteral("<a/>"), Url("/ws"), {}); });
        if (c.passa) {
            // MensagemDe gives this text when the call threw nothing.
            EXPECT_EQ(msg, "<nenhuma exceção>") << c.status;
        } else {
            EXPECT_TRUE(msg.startsWith(QLatin1String("Erro Interno: "))) << c.status << msg.toStdString();
            // For a failing status of 200 or more the message carries the status line and URL, and
            // ends with the answer's body after a CRLF.
            if (c.status >= 200) {
                EXPECT_TRUE(msg.contains(QStringLiteral("\r\nErro HTTP: %1\r\nURL: ").arg(c.status) + Url("/ws")))
                    << msg.toStdString();
                EXPECT_TRUE(msg.endsWith(QLatin1String("\r\n<soap:Fault>corpo da falha</soap:Fault>")))
                    << "the answer travels with the error: " << msg.toStdString();
            }
        }
    }
}

TEST_F(HttpOpenSSL, RespostaDemoradaEsgotaOTempo)
{
    Answer lenta = Answer::Text(200, "tarde");
    // The answer comes 3000 ms late against an 800 ms time-out, so the transfer gives up first.
    lenta.delay = std::chrono::milliseconds(3000);
    servidor->Script("POST", "/ws", lenta);
    ssl->SetTimeOut(800);
    const QString msg = MensagemDe([&] { ssl->Enviar(QStringLiteral("<a/>"), Url("/ws"), {}); });
    // Code 28 with "Erro HTTP: 0": no status was ever received.
    EXPECT_TRUE(msg.startsWith(QLatin1String("Erro Interno: 28\r\nErro HTTP: 0\r\n"))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QLatin1String("Tempo limite esgotado"))) << msg.toStdString();
    EXPECT_EQ(ssl->InternalErrorCode(), 28);
}

TEST_F(HttpOpenSSL, ThreadDeEnvio)
{
    ssl->SetTimeOutPorThread(true);
    ssl->SetTimeOut(kSemPressa);
    servidor->Script("POST", "/rapido", Answer::Text(200, "pronto"));
    EXPECT_EQ(ssl->Enviar(QStringLiteral("<a/>"), Url("/rapido"), {}), "pronto");
    // In thread mode the caller's own back-end stays untouched, so its result code remains 0 after
    // a send that worked.
    EXPECT_EQ(ssl->HTTPResultCode(), 0) << "the thread has its own back-end";

    servidor->Script("POST", "/falha", Answer::Text(500, "quebrou"));
    ssl->SetTimeOut(kSemPressa);
    const QString falha = MensagemDe([&] { ssl->Enviar(QStringLiteral("<a/>"), Url("/falha"), {}); });
    // Errors from the thread come wrapped in "Erro na thread de envio: " before the transport's
    // report.
    EXPECT_TRUE(falha.startsWith(QLatin1String("Erro na thread de envio: Erro Interno: 0\r\nErro HTTP: 500")))
        << falha.toStdString();

    // The thread's wait and the transfer's own time-out are the same 300 ms: whichever runs
    // out first on a busy machine, the user reads the same line.
    Answer lenta = Answer::Text(200, "tarde");
    lenta.delay = std::chrono::milliseconds(2000);
    servidor->Script("POST", "/lento", lenta);
    // 300 ms against an answer 2000 ms late: the send gives up and reports the time-out line.
    ssl->SetTimeOut(300);
    EXPECT_EQ(MensagemDe([&] { ssl->Enviar(QStringLiteral("<a/>"), Url("/lento"), {}); }),
              QStringLiteral("Timeout - Não foi possível obter a resposta do servidor"));
    // The abandoned send still reads the facade: going away must wait for it.
    ssl.reset();
}

namespace {

// A transfer that fails at once: by its own time-out, or by a refused connection.
class TransferenciaQueFalha : public TDFeSSLHttpClass {
public:
    // A back-end that lets the base transfer run, then sets an error code and throws, posing as a
    // timed-out transfer or a refused connection.
    TransferenciaQueFalha(TDFeSSL* ADFeSSL, bool ATempoEsgotado)
        : TDFeSSLHttpClass(ADFeSSL), FTempoEsgotado(ATempoEsgotado)
    {
    }
    // A copy made from this instance carries the same flag, so any other instance made from it
    // fails the same way.
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL* ADFeSSL) const override
    {
        return std::make_unique<TransferenciaQueFalha>(ADFeSSL, FTempoEsgotado);
    }
    void Execute() override
    {
        TDFeSSLHttpClass::Execute();
        // 28 is the code the time-out test above expects; 7 is the code the refused case below
        // expects in its message.
        FpInternalErrorCode = FTempoEsgotado ? 28 : 7;
        throw Exception(QStringLiteral("falhou"));
    }
    // Reports the flag, so a failure can be judged as a time-out or not.
    bool TempoEsgotado() const override { return FTempoEsgotado; }

private:
    bool FTempoEsgotado;
};

}  // namespace

// The race of ThreadDeEnvio decided for the transfer: its own time-out reads as the wait's.
TEST_F(HttpOpenSSL, ThreadDeEnvioComOTempoEsgotadoDaTransferencia)
{
    for (const bool tempoEsgotado : {true, false}) {
        SCOPED_TRACE(tempoEsgotado);
        // RegistrarSSLHttp returns the factory it replaces. The failing factory is registered only
        // around the selection of that library on the facade, and the old one is put back before
        // the send.
        const TFabricaSSLHttp anterior = RegistrarSSLHttp(httpWinINet, [tempoEsgotado](TDFeSSL* s) {
            return std::make_unique<TransferenciaQueFalha>(s, tempoEsgotado);
        });
        ssl->SetSSLHttpLib(httpWinINet);
        RegistrarSSLHttp(httpWinINet, anterior);
        ssl->SetTimeOutPorThread(true);
        ssl->SetTimeOut(kSemPressa);
        const QString msg = MensagemDe([&] { ssl->Enviar(QStringLiteral("<a/>"), Url("/ws"), {}); });
        // A time-out inside the transfer reads exactly like the thread's own wait running out; any
        // other failure keeps the thread's report with code 7.
        if (tempoEsgotado)
            EXPECT_EQ(msg, QStringLiteral("Timeout - Não foi possível obter a resposta do servidor"));
        else
            EXPECT_TRUE(msg.startsWith(QLatin1String("Erro na thread de envio: Erro Interno: 7\r\n")))
                << msg.toStdString();
        // The facade goes back to the OpenSSL back-end so the next round, and later tests, start
        // from the real transfer.
        ssl->SetSSLHttpLib(httpOpenSSL);
    }
}

TEST_F(HttpOpenSSL, EsperaComGanchoDaOMesmoResultadoEPodeDesistir)
{
    int chamadas = 0;
    bool continuar = true;
    // The hook counts its calls and keeps waiting while continuar is true.
    ssl->SetAoAguardarEnvio([&] {
        ++chamadas;
        return continuar;
    });
    ssl->SetTimeOut(kSemPressa);
    Answer lenta = Answer::Text(200, "pronto");
    // A 300 ms delay keeps the answer pending long enough for the hook to be called more than
    // once.
    lenta.delay = std::chrono::milliseconds(300);
    servidor->Script("POST", "/lento", lenta);
    EXPECT_EQ(ssl->Enviar(QStringLiteral("<a/>"), Url("/lento"), {}), "pronto");
    // Unlike the send thread, the hook leaves the result code on the caller's back-end.
    EXPECT_EQ(ssl->HTTPResultCode(), 200) << "the caller's own back-end sent it";
    EXPECT_GT(chamadas, 1) << "called while the answer was awaited";

    // A failure reads exactly as without the hook.
    servidor->Script("POST", "/falha", Answer::Text(500, "quebrou"));
    const QString falha = MensagemDe([&] { ssl->Enviar(QStringLiteral("<a/>"), Url("/falha"), {}); });
    EXPECT_TRUE(falha.startsWith(QLatin1String("Erro Interno: 0\r\nErro HTTP: 500"))) << falha.toStdString();
    EXPECT_EQ(ssl->HTTPResultCode(), 500);

    // Given up by the caller: the request is aborted and the call says so.
    Answer parada = Answer::Text(200, "tarde");
    parada.delay = std::chrono::milliseconds(3000);
    servidor->Script("POST", "/parado", parada);
    // The hook now says to stop, so the send is abandoned before the 3000 ms answer arrives.
    continuar = false;
    EXPECT_EQ(MensagemDe([&] { ssl->Enviar(QStringLiteral("<a/>"), Url("/parado"), {}); }),
              QStringLiteral("Envio cancelado antes da resposta do servidor"));
}

TEST_F(HttpOpenSSL, VersaoDeTLSEscolhida)
{
    servidor->Script("POST", "/ws", Answer::Text(200, "ok"));
    // TLS 1.2, TLS 1.3 and LT_all all reach the server.
    for (const TSSLType tipo : {LT_TLSv1_2, LT_TLSv1_3, LT_all}) {
        ssl->SetSSLType(tipo);
        EXPECT_EQ(ssl->Enviar(QStringLiteral("<a/>"), Url("/ws"), {}), "ok") << SSLTypeParaTexto(tipo).toStdString();
    }
    servidor->ClearRequests();
    // SSLv2 and SSLv3 are rejected with a message naming the version and an "OpenSSL 3" line, and
    // no request reaches the server.
    for (const TSSLType tipo : {LT_SSLv2, LT_SSLv3}) {
        ssl->SetSSLType(tipo);
        const QString msg = MensagemDe([&] { ssl->Enviar(QStringLiteral("<a/>"), Url("/ws"), {}); });
        EXPECT_TRUE(msg.contains(QStringLiteral(", não suporta ") + SSLTypeParaTexto(tipo))) << msg.toStdString();
        EXPECT_TRUE(msg.contains(QLatin1String("\r\nOpenSSL 3"))) << msg.toStdString();
    }
    EXPECT_TRUE(servidor->Requests().isEmpty());
}

TEST_F(HttpOpenSSL, HTTPGetEPostNaoJulgamOStatus)
{
    servidor->Script("GET", "/nada", Answer::Text(404, "não há"));
    Answer eco;
    eco.responder = [](const RecordedRequest& r) { return Answer::Text(200, "recebi " + r.body); };
    servidor->Script("POST", "/eco", eco);
    // HTTPGet and HTTPPost return the body whatever the status; the 404 is left in HTTPResultCode.
    EXPECT_EQ(ssl->HTTPGet(Url("/nada")), QByteArray("não há"));
    EXPECT_EQ(ssl->HTTPResultCode(), 404);
    // "recebi " is 7 bytes and the 3 sent bytes follow, 10 in all, with the NUL and the 0xFF
    // intact.
    EXPECT_EQ(ssl->HTTPPost(QByteArray("\x00\x01\xFF", 3), Url("/eco")), QByteArray("recebi \x00\x01\xFF", 10));
}

TEST_F(HttpOpenSSL, AbortarDeOutraThread)
{
    Answer lenta = Answer::Text(200, "tarde");
    lenta.delay = std::chrono::milliseconds(4000);
    servidor->Script("GET", "/lento", lenta);
    ssl->SetTimeOut(10000);
    // The back-end pointer is taken on the test's thread and used from the other one to abort.
    TDFeSSLHttpClass* http = ssl->SSLHttpClass();
    std::thread abortar([&] {
        // Abort once the request is on its way (a busy machine may take seconds to get it there;
        // an abort before it would be lost and the answer would come).
        for (int i = 0; i < 3000 && servidor->Requests().isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        http->Abortar();
    });
    const QString msg = MensagemDe([&] { ssl->HTTPGet(Url("/lento")); });
    // The thread is joined before checking, so the abort is sure to have run.
    abortar.join();
    EXPECT_TRUE(msg.contains(QLatin1String("Envio cancelado"))) << msg.toStdString();
    // 42 is the internal code left by an abort.
    EXPECT_EQ(http->InternalErrorCode(), 42);
}

TEST(HttpOpenSSLProxy, UsaOProxyConfigurado)
{
    // A plain HTTP test server stands in as the proxy.
    auto proxy = TestServer::Http();
    REQUIRE_TEST_SERVER(proxy);
    // A proxied request names the full address, so the script is keyed on it; a .invalid name
    // never resolves, so only the proxy can answer.
    proxy->Script("GET", "http://servico.invalid/status", Answer::Text(200, "via proxy"));
    auto ssl = segtest::FachadaOpenSSL();
    ssl->SetProxyHost(QStringLiteral("127.0.0.1"));
    ssl->SetProxyPort(QString::number(proxy->Port()));
    ssl->SetProxyUser(QStringLiteral("usuario"));
    ssl->SetProxyPass(QStringLiteral("senha"));
    EXPECT_EQ(ssl->HTTPGet(QStringLiteral("http://servico.invalid/status")), "via proxy");
    const RecordedRequest p = proxy->Requests().value(0);
    // Basic credentials: Base64 of "usuario:senha".
    EXPECT_EQ(p.Header("Proxy-Authorization"), "Basic " + QByteArray("usuario:senha").toBase64());
}

// --- PFX download ---

namespace {

// Fixture for the PFX download: the server asks for no client certificate, and the local copy goes
// into a "certs" folder that does not exist yet in a temporary folder.
class DownloadPFX : public ::testing::Test {
protected:
    void SetUp() override
    {
        DefinirArquivosCA({icp::ArquivoCA()});
        servidor = ServidorTLS(TestPki::Shared().Server(), false);
        if (!servidor)
            GTEST_SKIP() << "local test server unavailable";
        copia = pasta.filePath(QStringLiteral("certs/empresa.pfx"));
        url = servidor->BaseUrl() + QStringLiteral("/cert.pfx");
    }
    void TearDown() override { DefinirArquivosCA({}); }

    // A facade with no PFX data and only a local file path and a download address, so the
    // certificate comes from the copy or from the server.
    std::unique_ptr<TDFeSSL> Fachada()
    {
        auto ssl = segtest::FachadaOpenSSL(QByteArray(), segtest::kSenhaTeste);
        ssl->SetArquivoPFX(copia);
        ssl->SetURLPFX(url);
        return ssl;
    }

    // A local copy written the given number of days ago; returns its bytes.
    QByteArray CopiaLocal(const TestCert& cert, int diasAtras)
    {
        // Makes the folder, writes the PFX, then dates its modification time diasAtras days back.
        const QByteArray bytes = icp::Pfx(cert, segtest::kSenhaTeste);
        QDir().mkpath(QFileInfo(copia).absolutePath());
        TestPki::WriteFile(QFileInfo(copia).absolutePath(), QFileInfo(copia).fileName(), bytes);
        QFile f(copia);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-diasAtras), QFileDevice::FileModificationTime));
        return bytes;
    }

    QTemporaryDir pasta;
    QString copia;
    QString url;
    std::unique_ptr<TestServer> servidor;
};

}  // namespace

TEST_F(DownloadPFX, BaixaEGuardaACopiaSoParaODono)
{
    servidor->Script("GET", "/cert.pfx", Answer::Text(200, segtest::PfxEmpresa(), "application/x-pkcs12"));
    auto ssl = Fachada();
    EXPECT_EQ(ssl->CertCNPJ(), icp::kCNPJ);
    EXPECT_TRUE(ssl->CertificadoLido());
    // After the download the address and file path are cleared and the certificate lives in
    // DadosPFX.
    EXPECT_TRUE(ssl->URLPFX().isEmpty());
    EXPECT_TRUE(ssl->ArquivoPFX().isEmpty());
    EXPECT_EQ(ssl->DadosPFX(), segtest::PfxEmpresa());
    EXPECT_TRUE(ssl->UseCertificateHTTP()) << "restored after the download";

    const QList<RecordedRequest> pedidos = servidor->Requests();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos.first().clientCertSubject.isEmpty()) << "the download presents no certificate";

    QFile f(copia);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), segtest::PfxEmpresa());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(copia).constData(), &st), 0);
    // Only the owner can read and write the copy: mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// On a full disk the downloaded certificate does not take the local copy's place: the old copy
// stays whole and the failure names the file and the cause.
TEST_F(DownloadPFX, DiscoCheioDeixaACopiaAntigaInteira)
{
    servidor->Script("GET", "/cert.pfx", Answer::Text(200, segtest::PfxEmpresa(), "application/x-pkcs12"));
    // Expiring in 15 days with a copy 3 days old, the table of the next test shows this takes a
    // download.
    const QByteArray local = CopiaLocal(icp::VenceEmDias(15), 3);
    auto ssl = Fachada();
    {
        // Writes fail only while this object lives, that is inside this block.
        const testsupport::FalhaDeGravacao cheio(QStringLiteral("empresa.pfx"));
        try {
            ssl->CarregarCertificado();
            ADD_FAILURE() << "a copy not written was taken as kept";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Não foi possível gravar o arquivo %1: disco cheio").arg(copia));
        }
    }
    QFile f(copia);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), local);
    f.close();
    // A single file in the folder: no partial or temporary file left behind.
    EXPECT_EQ(QDir(QFileInfo(copia).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // With room the new copy takes its place, the owner's only whatever the old one was.
    ASSERT_EQ(::chmod(QFile::encodeName(copia).constData(), 0644), 0);
    auto outra = Fachada();
    outra->CarregarCertificado();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), segtest::PfxEmpresa());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copia).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DownloadPFX, CopiaLocalServeEnquantoLongeDoVencimento)
{
    servidor->Script("GET", "/cert.pfx", Answer::Text(200, segtest::PfxEmpresa()));
    const struct {
        const char* caso;
        int diasParaVencer;
        int diasDesdeACopia;
        bool baixa;
    } casos[] = {
        {"16 dias", 16, 3, false},
        {"15 dias, copiado antes", 15, 3, true},
        {"15 dias, copiado hoje", 15, 0, false},
    };
    for (const auto& c : casos) {
        servidor->ClearRequests();
        const QByteArray local = CopiaLocal(icp::VenceEmDias(c.diasParaVencer), c.diasDesdeACopia);
        auto ssl = Fachada();
        ssl->CarregarCertificado();
        EXPECT_EQ(servidor->Requests().size(), c.baixa ? 1 : 0) << c.caso;
        EXPECT_EQ(ssl->DadosPFX(), c.baixa ? segtest::PfxEmpresa() : local) << c.caso;
        EXPECT_EQ(ssl->CertCNPJ(), icp::kCNPJ) << c.caso;
    }
}

TEST_F(DownloadPFX, FalhasDoDownload)
{
    // Each address fails in its own way: missing, empty, not a PFX, or a certificate of another
    // holder.
    servidor->Script("GET", "/ausente.pfx", Answer::Text(404, "não"));
    servidor->Script("GET", "/vazio.pfx", Answer::Text(200, ""));
    servidor->Script("GET", "/lixo.pfx", Answer::Text(200, "isto não é um PFX"));
    servidor->Script("GET", "/cpf.pfx", Answer::Text(200, icp::Pfx(icp::Pessoa(), segtest::kSenhaTeste)));
    const QString base = servidor->BaseUrl();
    const struct {
        const char* caso;
        QString endereco;
        bool copiaVelha;
        QString esperado;
    } casos[] = {
        {"http", QStringLiteral("http://127.0.0.1:1/cert.pfx"), false,
         QStringLiteral("Certificado deve ser obtido por https: http://127.0.0.1:1/cert.pfx")},
        {"404", base + "/ausente.pfx", false,
         QStringLiteral("Http erro 404, baixando Certificado de ") + base + "/ausente.pfx"},
        {"vazio", base + "/vazio.pfx", false,
         QStringLiteral("Certificado obtido de ") + base + QStringLiteral("/vazio.pfx é inválido")},
        {"lixo", base + "/lixo.pfx", false,
         QStringLiteral("Certificado obtido de ") + base + QStringLiteral("/lixo.pfx é inválido")},
        {"outro titular", base + "/cpf.pfx", true,
         QStringLiteral("CNPJ do Certificado obtido de ") + base + QStringLiteral("/cpf.pfx é diferente do CNPJ atual")},
    };
    for (const auto& c : casos) {
        // Each case starts with no copy; only the other-holder case writes one, and it must still
        // be there after the failure.
        QFile::remove(copia);
        if (c.copiaVelha)
            CopiaLocal(icp::VenceEmDias(15), 2);
        auto ssl = Fachada();
        ssl->SetURLPFX(c.endereco);
        EXPECT_EQ(MensagemDe([&] { ssl->CarregarCertificado(); }), c.esperado) << c.caso;
        EXPECT_FALSE(ssl->CertificadoLido()) << c.caso;
        EXPECT_EQ(QFileInfo::exists(copia), c.copiaVelha) << "nothing written on failure: " << c.caso;
    }
}

// The user reads each common failure in Portuguese; curl's own English goes to the report's
// tail for the log, and the one line of the message list names the cause.
TEST_F(HttpOpenSSL, FalhasDeTransporteEmPortuguesComOTextoDoCurlSoNoDetalhe)
{
    // A server is started and destroyed just to learn a port where nothing listens, for the
    // refused connection.
    quint16 fechada = 0;
    {
        auto s = TestServer::Http();
        REQUIRE_TEST_SERVER(s);
        fechada = s->Port();
    }
    // No client certificate asked; with the CA list emptied its certificate cannot be trusted.
    auto naoConfiavel = TestServer::Https(TestPki::Shared().Server().CertPem(), TestPki::Shared().Server().KeyPem(),
                                          std::nullopt);
    REQUIRE_TEST_SERVER(naoConfiavel);
    Answer lenta = Answer::Text(200, "tarde");
    lenta.delay = std::chrono::milliseconds(3000);
    servidor->Script("POST", "/lento", lenta);
    // Drop closes the connection without any answer.
    servidor->Script("POST", "/vazio", Answer::Drop());
    servidor->Script("POST", "/falha", Answer::Text(500, "<soap:Fault>Server did not recognize the value of HTTP "
                                                          "Header SOAPAction</soap:Fault>"));
    naoConfiavel->Script("POST", "/ws", Answer::Text(200, "ok"));
    const struct {
        const char* caso;
        std::function<void()> preparar;
        QString url;
        QString causa;        // the one line's cause
        const char* ingles;   // curl's (or the server's) words, in the report only
    } casos[] = {
        {"tempo esgotado", [&] { ssl->SetTimeOut(800); }, Url("/lento"),
         "Tempo limite esgotado: o servidor não respondeu a tempo", "timed out"},
        {"resposta vazia", [] {}, Url("/vazio"), "Resposta vazia: o servidor encerrou a conexão sem responder",
         "Empty reply from server"},
        {"nome não resolvido", [] {}, QStringLiteral("https://nao-existe.invalid/ws"),
         "Nome do servidor não pôde ser resolvido (verifique o endereço e a rede)", "resolve host"},
        {"conexão recusada", [] {}, QStringLiteral("http://127.0.0.1:%1/ws").arg(fechada),
         "Não foi possível conectar ao servidor (conexão recusada ou servidor inacessível)", "onnect"},
        {"servidor não confiável", [] { DefinirArquivosCA({}); }, naoConfiavel->BaseUrl() + "/ws",
         "Certificado do servidor não é confiável ou não corresponde ao endereço (autoridade certificadora "
         "desconhecida)",
         "SSL certificate problem"},
        {"HTTP 500", [] {}, Url("/falha"), "HTTP 500 (erro interno do servidor)", "Server did not recognize"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Each case restores the test CA and the long time-out before its own preparation.
        DefinirArquivosCA({icp::ArquivoCA()});
        ssl->SetTimeOut(kSemPressa);
        c.preparar();
        const QString msg = MensagemDe([&] { ssl->Enviar(QStringLiteral("<a/>"), c.url, {}); });
        // The English text is in the full message; "onnect" matches it whichever case its first
        // letter has.
        EXPECT_TRUE(msg.contains(QLatin1String(c.ingles))) << msg.toStdString();
        // ResumirFalha joins the caller's lines into one and replaces the transport's report with
        // "Causa: " and the Portuguese cause.
        const QString linha = ResumirFalha(QStringLiteral("WebService Distribuição de DFe:\r\n- Inativo ou "
                                                          "Inoperante tente novamente.\r\n") + msg);
        EXPECT_EQ(linha, QStringLiteral("WebService Distribuição de DFe: - Inativo ou Inoperante tente novamente. "
                                        "Causa: ") + c.causa);
        // The back-end's own error description does not carry the English text.
        EXPECT_FALSE(ssl->SSLHttpClass()->LastErrorDesc().contains(QLatin1String(c.ingles)));
    }
}

TEST(FalhaTransporte, StatusHTTPComSeuSentido)
{
    // Known statuses get their meaning in brackets; 299, with none, is shown bare.
    EXPECT_EQ(DescreverStatusHTTP(500), QStringLiteral("HTTP 500 (erro interno do servidor)"));
    EXPECT_EQ(DescreverStatusHTTP(503), QStringLiteral("HTTP 503 (serviço indisponível)"));
    EXPECT_EQ(DescreverStatusHTTP(299), QStringLiteral("HTTP 299"));
    // A text with no report is kept, on one line, without raw XML.
    EXPECT_EQ(ResumirFalha(QStringLiteral("Erro ao obter resposta do webservice.\r\n<?xml version=\"1.0\"?><a/>")),
              QStringLiteral("Erro ao obter resposta do webservice."));
}

// Only the transport's report (its first line ending in the internal code, then "Erro HTTP: ")
// is summed up; a server's own text that says "Erro Interno: " stays as it is.
TEST(FalhaTransporte, ResumoGuardaOTextoDoServidor)
{
    // Cases: a server text on one line is kept whole; on two lines it is joined with a space, as
    // no "Erro HTTP: " line follows; a transport report becomes "Causa: " and the status's
    // meaning; the send thread's report gives way to its last line.
    const struct {
        const char* caso;
        QString mensagem;
        QString linha;
    } casos[] = {
        {"falha SOAP com o texto do servidor",
         QStringLiteral("Manifestação não registrada para a chave 1: HTTP 500 (erro interno do servidor): Erro "
                        "Interno: falha ao gravar o evento"),
         QStringLiteral("Manifestação não registrada para a chave 1: HTTP 500 (erro interno do servidor): Erro "
                        "Interno: falha ao gravar o evento")},
        {"texto do servidor em duas linhas", QStringLiteral("Consulta SEFAZ:\r\nErro Interno: 42 do servidor"),
         QStringLiteral("Consulta SEFAZ: Erro Interno: 42 do servidor")},
        {"relatório do transporte",
         QStringLiteral("Consulta SEFAZ:\r\nErro Interno: 0\r\nErro HTTP: 500\r\nURL: https://x/ws\r\n\r\n<soap:Fault/>"),
         QStringLiteral("Consulta SEFAZ: Causa: HTTP 500 (erro interno do servidor)")},
        {"relatório da thread de envio",
         QStringLiteral("Erro na thread de envio: Erro Interno: 7\r\nErro HTTP: 0\r\nURL: https://x/ws\r\nNão foi "
                        "possível conectar ao servidor"),
         QStringLiteral("Não foi possível conectar ao servidor")},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ResumirFalha(c.mensagem).toStdString(), c.linha.toStdString()) << c.caso;
}

// The fault's own words, on one line, from either SOAP version; nothing from what is not a fault.
TEST(FalhaTransporte, TextoDaFalhaSoap)
{
    // 400 characters are cut to kTamanhoTextoFalhaSoap - 1 followed by an ellipsis.
    const QByteArray longo(400, 'x');
    const struct {
        const char* caso;
        QByteArray resposta;
        QString texto;
    } casos[] = {
        {"SOAP 1.2",
         "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
         "<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
         "<soap:Text xml:lang=\"pt-BR\">Erro ao\r\n   processar &amp; gravar</soap:Text></soap:Reason>"
         "<soap:Detail>pilha</soap:Detail></soap:Fault></soap:Body></soap:Envelope>",
         QStringLiteral("Erro ao processar & gravar")},
        {"SOAP 1.1",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
         "<faultcode>s:Client</faultcode><faultstring>Server did not recognize the value of HTTP Header "
         "SOAPAction: x.</faultstring></s:Fault></s:Body></s:Envelope>",
         QStringLiteral("Server did not recognize the value of HTTP Header SOAPAction: x.")},
        {"longo", "<Envelope><Body><Fault><faultstring>" + longo + "</faultstring></Fault></Body></Envelope>",
         QString(kTamanhoTextoFalhaSoap - 1, u'x') + QChar(0x2026)},
        {"sem falha", "<Envelope><Body><Reason><Text>nada</Text></Reason></Body></Envelope>", QString()},
        {"não XML", "Internal Server Error", QString()},
        {"com DTD",
         "<!DOCTYPE Envelope [<!ENTITY e \"segredo\">]><Envelope><Body><Fault><faultstring>&e;</faultstring>"
         "</Fault></Body></Envelope>",
         QString()},
    };
    // Line breaks and runs of spaces collapse to one space and &amp; becomes &; a document with a
    // DTD gives nothing, so its entity is never used.
    for (const auto& c : casos)
        EXPECT_EQ(TextoFalhaSoap(c.resposta), c.texto) << c.caso;
}
