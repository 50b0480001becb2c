// The web-service template: the envelope, the saved files, the send with its retry hook,
// the certificate check, the integrator route, and whole calls through the local
// tax-authority simulator with a PFX certificate and with a token certificate.

#include "KerboDFe.h"
#include "KerboDFeWebService.h"

#include "DateTime.h"
#include "IcpPki.h"
#include "KerboPkcs11Store.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "MascaraPorPadroes.h"
#include "SefazSimulator.h"
#include "SoftHsmToken.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace testsupport::sefaz;

namespace {

const QString kSenha = QStringLiteral("senha-ws-teste");
const QString kServico = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4");
const QString kAcao = kServico + QStringLiteral("/nfeStatusServicoNF");
const QString kConsStatServ = QStringLiteral(
    "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF>"
    "<xServ>STATUS</xServ></consStatServ>");

// A status-like service whose steps the tests steer.
class TWSTeste : public TDFeWebService {
public:
    using TDFeWebService::TDFeWebService;
    QString ClassName() const override { return QStringLiteral("TWSTeste"); }

    QString url;
    bool usarTabela = false;
    QString servico = kServico;
    QString acao = kAcao;
    QString dados = kConsStatServ;
    IKerboIntegradorWS* integrador = nullptr;
    int finalizados = 0;

    using TDFeWebService::DefinirEnvelopeSoap;

protected:
    void DefinirURL() override
    {
        if (!usarTabela) {
            FPURL = url;
            return;
        }
        double versao = 4.0;
        FPDFeOwner->LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("SP"), taHomologacao,
                                       QStringLiteral("NfeStatusServico"), versao, FPURL);
        FPVersaoServico = QString::number(versao, 'f', 2);
    }
    void DefinirServicoEAction() override
    {
        FPServico = servico;
        FPSoapAction = acao;
    }
    void DefinirDadosMsg() override { FPDadosMsg = dados; }
    QString GerarVersaoDadosSoap() override { return QStringLiteral("<versaoDados>4.00</versaoDados>"); }
    bool TratarResposta() override
    {
        FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("nfeResultMsg")}, FPRetornoWS, false, true).trimmed();
        VerificarSemResposta();
        FPMsg = ConteudoEntreTags(FPRetWS, QStringLiteral("xMotivo"));
        return ConteudoEntreTags(FPRetWS, QStringLiteral("cStat")) == QLatin1String("107");
    }
    QString ElementoRespostaEsperado() const override { return QStringLiteral("retConsStatServ"); }
    void FinalizarServico() override { ++finalizados; }
    QString GerarPrefixoArquivo() override { return QStringLiteral("20260310101010"); }
    IKerboIntegradorWS* IntegradorWS() const override { return integrador; }
};

QString Mensagem(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(nenhuma exceção)");
}

QString Resposta107()
{
    return QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                          "<nfeResultMsg xmlns=\"%1\">%2</nfeResultMsg></soap:Body></soap:Envelope>")
        .arg(kServico, RetConsStatServ());
}

// The component with the template's options, its files in a temporary folder.
class WebService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        dfe = std::make_unique<TKerboDFe>();
        auto* cfg = dfe->Configuracoes();
        cfg->Arquivos()->SetPathSalvar(pasta.path());
        cfg->Geral()->SetSalvar(false);
        cfg->WebServices()->SetSalvar(false);
        dfe->OnGerarLog = [this](const QString& linha, bool&) { log << linha; };
        ws = std::make_unique<TWSTeste>(dfe.get());
        ws->url = QStringLiteral("https://localhost:1/ws");
    }

    // The host's send hook answering a canned text; every envelope it got is kept.
    void ResponderPorHook(const QString& resposta = Resposta107())
    {
        dfe->OnTransmit = [this, resposta](const QString& dados, const QString& url, const QString& acao,
                                           const QString& mime, QString& retorno, int& http, int& interno) {
            enviados << dados;
            acoes << acao;
            Q_UNUSED(url)
            Q_UNUSED(mime)
            retorno = resposta;
            http = 200;
            interno = 0;
        };
    }

    QStringList Arquivos() const { return QDir(pasta.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir pasta;
    std::unique_ptr<TKerboDFe> dfe;
    std::unique_ptr<TWSTeste> ws;
    QStringList log;
    QStringList enviados;
    QStringList acoes;
};

}  // namespace

// --- The envelope ---------------------------------------------------------------------

TEST_F(WebService, EnvelopeSoap12ExatoComESemCabecalho)
{
    ResponderPorHook();
    ASSERT_TRUE(ws->Executar());
    const QString comCabecalho =
        QStringLiteral("<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                       "<soap12:Header><nfeCabecMsg xmlns=\"%1\"><cUF>35</cUF><versaoDados>4.00</versaoDados>"
                       "</nfeCabecMsg></soap12:Header>"
                       "<soap12:Body><nfeDadosMsg xmlns=\"%1\">%2</nfeDadosMsg></soap12:Body></soap12:Envelope>")
            .arg(kServico, kConsStatServ);
    ASSERT_EQ(enviados.size(), 1);
    // Unsigned: sent with the UTF-8 declaration in front.
    EXPECT_EQ(enviados.first(), DeclaracaoXmlUTF8() + comCabecalho);
    EXPECT_EQ(ws->EnvelopeSoap(), enviados.first());
    EXPECT_EQ(ws->Msg(), QStringLiteral("Serviço em Operação"));

    ws->SetHeaderElement(QString());
    ws->DefinirEnvelopeSoap();
    EXPECT_EQ(ws->EnvelopeSoap(),
              QStringLiteral("<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                             "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                             "<soap12:Body><nfeDadosMsg xmlns=\"%1\">%2</nfeDadosMsg></soap12:Body></soap12:Envelope>")
                  .arg(kServico, kConsStatServ));

    // Another prefix and body element change only their own names.
    ws->SetSoapVersion(QStringLiteral("soap"));
    ws->SetSoapEnvelopeAtributtes(QStringLiteral("xmlns:soap=\"x\""));
    ws->SetBodyElement(QStringLiteral("nfeDistDFeInteresse"));
    ws->DefinirEnvelopeSoap();
    EXPECT_EQ(ws->EnvelopeSoap(), QStringLiteral("<soap:Envelope xmlns:soap=\"x\"><soap:Body><nfeDistDFeInteresse "
                                                 "xmlns=\"%1\">%2</nfeDistDFeInteresse></soap:Body></soap:Envelope>")
                                      .arg(kServico, kConsStatServ));
}

TEST_F(WebService, AcaoAsteriscoVaiVazia)
{
    ResponderPorHook();
    ws->acao = QStringLiteral("*");
    ASSERT_TRUE(ws->Executar());
    ASSERT_EQ(acoes.size(), 1);
    EXPECT_TRUE(acoes.first().isEmpty());
    EXPECT_TRUE(ws->SoapAction().isEmpty());
}

TEST_F(WebService, DefinicoesAusentesSaoRecusadasComONomeDaClasse)
{
    ResponderPorHook();
    struct Caso {
        const char* nome;
        std::function<void(TWSTeste&)> preparar;
        const char* esperado;
    } casos[] = {
        {"sem URL", [](TWSTeste& w) { w.url.clear(); }, "URL não definida para: TWSTeste"},
        {"sem servico", [](TWSTeste& w) { w.servico.clear(); }, "Servico não definido para: TWSTeste"},
        {"sem acao", [](TWSTeste& w) { w.acao.clear(); }, "SoapAction não definido para: TWSTeste"},
    };
    for (const Caso& c : casos) {
        TWSTeste w(dfe.get());
        w.url = QStringLiteral("https://localhost:1/ws");
        c.preparar(w);
        EXPECT_EQ(Mensagem([&] { w.Executar(); }), QString::fromUtf8(c.esperado)) << c.nome;
        EXPECT_EQ(w.finalizados, 0) << "a failure while starting skips FinalizarServico";
    }
    EXPECT_TRUE(enviados.isEmpty());

    // The base steps name themselves.
    TDFeWebService base(dfe.get());
    EXPECT_EQ(Mensagem([&] { base.Executar(); }), QStringLiteral("DefinirURL não implementado para: TDFeWebService"));
}

// --- Saved files ----------------------------------------------------------------------

TEST_F(WebService, ArquivosSalvosConformeAsOpcoes)
{
    ResponderPorHook();
    struct Caso {
        bool geral, webServices;
        QString arqEnv;
        QStringList esperados;
    } casos[] = {
        {false, false, QStringLiteral("ped-sta"), {}},
        {true, false, QString(), {QStringLiteral("20260310101010-sta.xml")}},
        {true, false, QStringLiteral("ped-sta"),
         {QStringLiteral("20260310101010-ped-sta.xml"), QStringLiteral("20260310101010-sta.xml")}},
        {false, true, QStringLiteral("ped-sta"),
         {QStringLiteral("20260310101010-ped-sta-soap.xml"), QStringLiteral("20260310101010-sta-soap.xml")}},
        {true, true, QString(), {QStringLiteral("20260310101010-sta-soap.xml"), QStringLiteral("20260310101010-sta.xml")}},
    };
    for (const Caso& c : casos) {
        for (const QString& f : Arquivos())
            QFile::remove(QDir(pasta.path()).filePath(f));
        dfe->Configuracoes()->Geral()->SetSalvar(c.geral);
        dfe->Configuracoes()->WebServices()->SetSalvar(c.webServices);
        ws->SetArqEnv(c.arqEnv);
        ws->SetArqResp(QStringLiteral("sta"));
        ASSERT_TRUE(ws->Executar());
        EXPECT_EQ(Arquivos(), c.esperados) << c.geral << c.webServices << c.arqEnv.toStdString();
    }

    // The files hold the message body and the answer body; the envelopes in the -soap files.
    auto ler = [&](const char* nome) {
        QFile f(QDir(pasta.path()).filePath(QLatin1String(nome)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_TRUE(ler("20260310101010-sta.xml").contains(QStringLiteral("<retConsStatServ")));
    EXPECT_FALSE(ler("20260310101010-sta.xml").contains(QStringLiteral("nfeResultMsg")));
    EXPECT_TRUE(ler("20260310101010-sta-soap.xml").contains(QStringLiteral("<nfeResultMsg")));
}

// --- Encoding -------------------------------------------------------------------------

TEST_F(WebService, CorpoAssinadoNaoEhRecodificado)
{
    ResponderPorHook();
    // Signed texts carry their UTF-8 bytes one per character, as the signer gave them.
    const QString assinado = DecodificarAnsi(CodificarUTF8(
        QStringLiteral("<evento><infEvento Id=\"ID1\"><xJust>Ação</xJust></infEvento>"
                       "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></evento>")));
    ws->dados = assinado;
    ASSERT_TRUE(ws->Executar());
    ASSERT_EQ(enviados.size(), 1);
    EXPECT_TRUE(enviados.first().startsWith(QStringLiteral("<soap12:Envelope")));
    EXPECT_TRUE(enviados.first().contains(assinado));

    // Unsigned: the characters become their UTF-8 bytes behind the declaration.
    ws->dados = QStringLiteral("<consStatServ><xServ>Ação</xServ></consStatServ>");
    ASSERT_TRUE(ws->Executar());
    ASSERT_EQ(enviados.size(), 2);
    EXPECT_TRUE(enviados.last().startsWith(DeclaracaoXmlUTF8() + QStringLiteral("<soap12:Envelope")));
    EXPECT_TRUE(enviados.last().contains(DecodificarAnsi(CodificarUTF8(QStringLiteral("<xServ>Ação</xServ>")))));

    // A content type that is not XML leaves the text alone.
    ws->SetMimeType(QStringLiteral("application/json"));
    ASSERT_TRUE(ws->Executar());
    EXPECT_TRUE(enviados.last().contains(QStringLiteral("<xServ>Ação</xServ>")));
}

// --- Retry hook -------------------------------------------------------------------------

TEST_F(WebService, HookQuePedeDuasRepeticoesDaTresEnviosEOUltimoErro)
{
    int envios = 0;
    dfe->OnTransmit = [&](const QString&, const QString&, const QString&, const QString&, QString& retorno, int& http,
                          int& interno) {
        ++envios;
        retorno = Resposta107();  // filled, but the internal code says the send failed
        http = 500 + envios;
        interno = envios;
    };
    QList<std::pair<int, int>> codigos;
    int pedidos = 0;
    dfe->OnTransmitError = [&](int httpErro, int interno, const QString& url, const QString& dados,
                               const QString& acao, bool& Retentar, bool& Tratado) {
        codigos.append({httpErro, interno});
        EXPECT_EQ(url, ws->URL());
        EXPECT_TRUE(dados.contains(kConsStatServ));
        EXPECT_EQ(acao, kAcao);
        Retentar = ++pedidos <= 2;
        Tratado = false;
    };
    const QString msg = Mensagem([&] { ws->Executar(); });
    EXPECT_EQ(envios, 3);
    EXPECT_EQ(codigos, (QList<std::pair<int, int>>{{501, 1}, {502, 2}, {503, 3}}));
    EXPECT_EQ(msg, QStringLiteral("\r\nErro ao Transmitir"));
    EXPECT_EQ(ws->finalizados, 1);
}

TEST_F(WebService, HookQueSoTrataTerminaSemRespostaComAMensagemDoServico)
{
    int envios = 0;
    dfe->OnTransmit = [&](const QString&, const QString&, const QString&, const QString&, QString&, int&,
                          int& interno) {
        ++envios;
        interno = 12029;
    };
    dfe->OnTransmitError = [&](int, int, const QString&, const QString&, const QString&, bool& Retentar,
                               bool& Tratado) {
        Retentar = false;
        Tratado = true;
    };
    EXPECT_EQ(Mensagem([&] { ws->Executar(); }), QStringLiteral("\r\nErro ao obter resposta do webservice."));
    EXPECT_EQ(envios, 1);

    // With a log hook that handles errors the call just returns false.
    dfe->OnGerarLog = [&](const QString& linha, bool& Tratado) {
        log << linha;
        Tratado = linha.startsWith(QLatin1String("ERRO: "));
    };
    EXPECT_FALSE(ws->Executar());
    EXPECT_TRUE(log.contains(QStringLiteral("ERRO: \r\nErro ao obter resposta do webservice.")));
}

// --- Answers ----------------------------------------------------------------------------

TEST_F(WebService, RespostaSemOElementoEsperadoEhFalhaClaraELogadaESalva)
{
    dfe->Configuracoes()->Geral()->SetSalvar(true);
    ws->SetArqResp(QStringLiteral("sta"));
    ResponderPorHook(QStringLiteral("<soap:Envelope><soap:Body><nfeResultMsg><outraCoisa/></nfeResultMsg>"
                                    "</soap:Body></soap:Envelope>"));
    const QString msg = Mensagem([&] { ws->Executar(); });
    EXPECT_TRUE(msg.startsWith(QStringLiteral("\r\nResposta do webservice sem o elemento esperado: <retConsStatServ>")))
        << msg.toStdString();
    EXPECT_EQ(Arquivos(), QStringList{QStringLiteral("20260310101010-sta.xml")}) << "saved although unreadable";
    EXPECT_EQ(ws->finalizados, 1);
}

TEST_F(WebService, SegredosNaoVaoParaLogNemParaArquivos)
{
    EXPECT_EQ(TDFeWebService::OcultarSegredos(
                  QStringLiteral("<a><senha>s3gr3d0</senha><ns:Password x=\"1\">p</ns:Password><pin>1234</pin>"
                                 "<b pwd=\"abc\" c=\"d\"/><pinheiro>1</pinheiro></a>")),
              QStringLiteral("<a><senha>***</senha><ns:Password x=\"1\">***</ns:Password><pin>***</pin>"
                             "<b pwd=\"***\" c=\"d\"/><pinheiro>1</pinheiro></a>"));
    EXPECT_EQ(TDFeWebService::OcultarSegredos(
                  QStringLiteral("x-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----y")),
              QStringLiteral("x***y"));

    dfe->Configuracoes()->Geral()->SetSalvar(true);
    dfe->Configuracoes()->WebServices()->SetSalvar(true);
    ws->SetArqEnv(QStringLiteral("ped"));
    ws->dados = QStringLiteral("<pedido><usuario>loja</usuario><senha>s3gr3d0</senha></pedido>");
    ResponderPorHook();
    ws->Executar();
    for (const QString& nome : Arquivos()) {
        QFile f(QDir(pasta.path()).filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("s3gr3d0")) << nome.toStdString();
    }
    EXPECT_FALSE(log.join(u'\n').contains(QStringLiteral("s3gr3d0")));
    ASSERT_EQ(enviados.size(), 1);
    EXPECT_TRUE(enviados.first().contains(QStringLiteral("s3gr3d0"))) << "only the copies are masked";
}

using testsupport::OcultarPorPadroes;

TEST(OcultarSegredos, CasosDeMascaramento)
{
    struct Caso {
        const char* nome;
        QString texto;
        QString esperado;
    } casos[] = {
        {"elemento com prefixo, atributos e brancos no fechamento",
         QStringLiteral("<ns:Senha tipo=\"x\">abc</ns:SENHA >"), QStringLiteral("<ns:Senha tipo=\"x\">***</ns:SENHA >")},
        {"elemento vazio", QStringLiteral("<pwd></pwd>"), QStringLiteral("<pwd>***</pwd>")},
        {"nomes diferentes na abertura e no fechamento",
         QStringLiteral("<senha>a</pin>"), QStringLiteral("<senha>***</pin>")},
        {"conteúdo com outro elemento fica", QStringLiteral("<senha><b>x</b></senha>"),
         QStringLiteral("<senha><b>x</b></senha>")},
        {"nome só no começo de outro", QStringLiteral("<pinheiro>1</pinheiro><senhas>2</senhas>"),
         QStringLiteral("<pinheiro>1</pinheiro><senhas>2</senhas>")},
        {"dois prefixos não são um", QStringLiteral("<a:b:senha>x</a:b:senha>"),
         QStringLiteral("<a:b:senha>x</a:b:senha>")},
        {"abertura sem fim não para o resto", QStringLiteral("<senha sem fim <pin>9</pin> <senha a=\"1\"> x"),
         QStringLiteral("<senha sem fim <pin>***</pin> <senha a=\"1\"> x")},
        {"abertura que engole a seguinte", QStringLiteral("<senha x <senha>1</senha>"),
         QStringLiteral("<senha x <senha>***</senha>")},
        {"atributos entre aspas e apóstrofos",
         QStringLiteral("<b PWD = 'a b' password=\"\" pin=1 chavePrivada=\"k\"/>"),
         QStringLiteral("<b PWD = \"***\" password=\"***\" pin=1 chavePrivada=\"***\"/>")},
        {"atributo sem aspas de fim", QStringLiteral("<b senha=\"aberta c=\"d\"/>"),
         QStringLiteral("<b senha=\"***\"d\"/>")},
        {"atributo colado no nome anterior", QStringLiteral("<b xsenha=\"1\"/>"), QStringLiteral("<b xsenha=\"1\"/>")},
        {"chave PEM", QStringLiteral("a-----BEGIN RSA PRIVATE KEY-----\nMII\n-----END RSA PRIVATE KEY-----b"),
         QStringLiteral("a***b")},
        {"PEM sem fim fica", QStringLiteral("-----BEGIN PRIVATE KEY-----\nMII"),
         QStringLiteral("-----BEGIN PRIVATE KEY-----\nMII")},
        {"PEM de certificado fica", QStringLiteral("-----BEGIN CERTIFICATE-----x-----END CERTIFICATE-----"),
         QStringLiteral("-----BEGIN CERTIFICATE-----x-----END CERTIFICATE-----")},
        {"duas chaves PEM", QStringLiteral("-----BEGIN PRIVATE KEY-----1-----END PRIVATE KEY-----|"
                                           "-----BEGIN EC PRIVATE KEY-----2-----END EC PRIVATE KEY-----"),
         QStringLiteral("***|***")},
        {"texto sem segredo", QStringLiteral("<nfe><xNome>Loja</xNome></nfe>"), QStringLiteral("<nfe><xNome>Loja</xNome></nfe>")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(TDFeWebService::OcultarSegredos(c.texto), c.esperado);
        EXPECT_EQ(OcultarPorPadroes(c.texto), c.esperado);
    }
}

TEST(OcultarSegredos, IgualAosPadroesEmTextoGerado)
{
    // Pieces that start, end or break every form, put together at random.
    const QStringList pecas = {
        "<", ">", "</", "/>", " ", "\t", "\n", "=", "\"", "'", ":", "ns:", "a.b-c_d:", "x", "1", "senha", "SENHA",
        "Password", "passwd", "pwd", "pin", "pinheiro", "chavePrivada", "PRIVATEKEY", "privateKey",
        QString(QChar(0x212A)), QString(QChar(0x017F)) + "enha", "á", "-----BEGIN ", "-----END ", "PRIVATE KEY",
        "RSA ", "-----", "***"};
    quint32 semente = 12345;
    auto proximo = [&semente] {
        semente = semente * 1103515245u + 12345u;
        return semente >> 8;
    };
    for (int i = 0; i < 4000; ++i) {
        QString texto;
        const int n = int(proximo() % 40);
        for (int k = 0; k < n; ++k)
            texto += pecas.at(int(proximo() % quint32(pecas.size())));
        ASSERT_EQ(TDFeWebService::OcultarSegredos(texto), OcultarPorPadroes(texto)) << texto.toStdString();
    }
}

TEST(OcultarSegredos, TextoLongoCheioDeAberturasSemFim)
{
    // A log of answers full of "<senha " never closed, ending in a quote never closed: each
    // one is left as it is, and what comes before them is still masked.
    QString resto;
    for (int i = 0; i < 20000; ++i)
        resto += QStringLiteral("<senha x pin=");
    resto += QStringLiteral(" pwd=\"aberta");
    EXPECT_EQ(TDFeWebService::OcultarSegredos(QStringLiteral("<pin>1</pin><b pwd=\"2\"/>") + resto),
              QStringLiteral("<pin>***</pin><b pwd=\"***\"/>") + resto);
}

// --- Integrator route -------------------------------------------------------------------

namespace {

class TIntegradorFalso : public IKerboIntegradorWS {
public:
    void Clear() override
    {
        ++limpezas;
        params.clear();
        componente.clear();
    }
    QStringList& Parametros() override { return params; }
    void SetNomeComponente(const QString& ANome) override { componente = ANome; }
    QString Enviar(bool AdicionarNumeroSessao) override
    {
        enviadoComSessao = AdicionarNumeroSessao;
        enviados = params;
        return respostas.join(u'|');
    }
    const QStringList& Respostas() const override { return respostas; }

    QStringList params, enviados, respostas;
    QString componente;
    bool enviadoComSessao = false;
    int limpezas = 0;
};

}  // namespace

TEST_F(WebService, IntegradorLevaOEnvelopeEmBase64ELeASetimaResposta)
{
    TIntegradorFalso integrador;
    ws->integrador = &integrador;
    const QByteArray soap = Resposta107().toUtf8();
    integrador.respostas = {QStringLiteral("1"), QStringLiteral("ok"), QStringLiteral("x"), QStringLiteral("4"),
                            QStringLiteral("5"), QStringLiteral("6"), QString::fromLatin1(soap.toBase64())};
    ASSERT_TRUE(ws->Executar());
    EXPECT_TRUE(integrador.enviadoComSessao);
    ASSERT_EQ(integrador.enviados.size(), 3);
    EXPECT_EQ(integrador.enviados[0], QStringLiteral("versaoDados="));
    EXPECT_EQ(integrador.enviados[1], QStringLiteral("cUF=35"));
    EXPECT_EQ(QByteArray::fromBase64(integrador.enviados[2].mid(6).toLatin1()), ws->EnvelopeSoap().toLatin1());
    EXPECT_EQ(ws->RetornoWS(), QString::fromLatin1(soap));

    struct Caso {
        QStringList respostas;
        const char* esperado;
    } casos[] = {
        {{QStringLiteral("1")}, "Resposta do Integrador inválida"},
        {{QStringLiteral("1"), QStringLiteral("2")}, "Resposta do Integrador inválida"},
        {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("Sessão recusada")}, "Sessão recusada"},
        {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("Sem a resposta"), QStringLiteral("4"),
          QStringLiteral("5"), QStringLiteral("6")},
         "Sem a resposta"},
    };
    for (const Caso& c : casos) {
        integrador.respostas = c.respostas;
        EXPECT_EQ(Mensagem([&] { ws->Executar(); }), QStringLiteral("\r\n") + QString::fromUtf8(c.esperado));
    }
}

// --- Certificate validity ----------------------------------------------------------------

TEST_F(WebService, CertificadoVencidoParaOEnvioComADataDeValidade)
{
    const QByteArray pfx = icp::Pfx(icp::Expirado(), kSenha);
    auto* cfg = dfe->Configuracoes();
    cfg->Geral()->SetSSLCryptLib(cryOpenSSL);
    cfg->Certificados()->SetDadosPFX(pfx);
    cfg->Certificados()->SetSenha(kSenha);
    ResponderPorHook();

    const QString data = DataParaTextoBR(dfe->SSL()->CertDataVenc());
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$")).match(data).hasMatch()) << data.toStdString();
    EXPECT_EQ(Mensagem([&] { ws->Executar(); }),
              QStringLiteral("\r\nData de Validade do Certificado já expirou: ") + data);
    EXPECT_TRUE(enviados.isEmpty());

    // The check can be turned off.
    cfg->Certificados()->SetVerificarValidade(false);
    EXPECT_TRUE(ws->Executar());
    EXPECT_EQ(enviados.size(), 1);
}

// --- Whole calls through the simulator ------------------------------------------------------

namespace {

class WebServiceSefaz : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        DefinirArquivosCA({icp::ArquivoCA()});
        sim = SefazSimulador::Iniciar();
        REQUIRE_SEFAZ(sim);
        sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
        dfe = std::make_unique<TKerboDFe>();
        auto* cfg = dfe->Configuracoes();
        cfg->Arquivos()->SetPathSalvar(pasta.path());
        cfg->Arquivos()->SetIniServicos(sim->EscreverIniServicos(pasta.path()));
        dfe->SSL()->SetTimeOut(10000);
    }
    void TearDown() override
    {
        DefinirArquivosCA({});
        KerboPkcs11Store::DefinirModulo(QString());
    }

    bool ChamarStatus()
    {
        TWSTeste ws(dfe.get());
        ws.usarTabela = true;
        const bool ok = ws.Executar();
        msg = ws.Msg();
        return ok;
    }

    QTemporaryDir pasta;
    std::unique_ptr<SefazSimulador> sim;
    std::unique_ptr<TKerboDFe> dfe;
    QString msg;
};

}  // namespace

TEST_F(WebServiceSefaz, StatusComCertificadoPFX)
{
    auto* cfg = dfe->Configuracoes();
    cfg->Geral()->SetSSLCryptLib(cryOpenSSL);
    cfg->Geral()->SetSSLHttpLib(httpOpenSSL);
    cfg->Certificados()->SetDadosPFX(icp::Pfx(icp::Empresa(), kSenha));
    cfg->Certificados()->SetSenha(kSenha);

    ASSERT_TRUE(ChamarStatus());
    // The facade gives the answer's UTF-8 bytes one per character.
    EXPECT_EQ(msg, DecodificarAnsi(CodificarUTF8(QStringLiteral("Serviço em Operação"))));
    const QList<Pedido> pedidos = sim->Pedidos(Servico::StatusServico);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].soap12);
    EXPECT_TRUE(pedidos[0].soapActionConfere);
    EXPECT_EQ(pedidos[0].mensagem, kConsStatServ);
    EXPECT_EQ(pedidos[0].cUF, QStringLiteral("35"));
    EXPECT_EQ(pedidos[0].http.Header("Content-Type"), QByteArray("application/soap+xml; charset=utf-8"));
    EXPECT_TRUE(pedidos[0].http.clientCertSubject.contains(QStringLiteral("EMPRESA TESTE LTDA:11222333000181")));

    // Another status is a false result with the reason, not an exception.
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ(108, QStringLiteral("Paralisado"))));
    EXPECT_FALSE(ChamarStatus());
    EXPECT_EQ(msg, QStringLiteral("Paralisado"));
}

TEST_F(WebServiceSefaz, StatusComCertificadoDoTokenPKCS11)
{
    REQUIRE_SOFTHSM();
    static SoftHsmToken token(QStringLiteral("kerbo-ws"), QStringLiteral("4321"));
    static const bool importado = token.Ok() && token.Import(icp::Empresa(), QStringLiteral("01"));
    ASSERT_TRUE(importado) << token.Error().toStdString();
    KerboPkcs11Store::DefinirModulo(SoftHsmToken::Module());

    auto* cfg = dfe->Configuracoes();
    cfg->Geral()->SetSSLCryptLib(cryWinCrypt);
    cfg->Geral()->SetSSLHttpLib(httpWinHttp);
    cfg->Certificados()->SetNumeroSerie(KerboPkcs11Store::SerieDoCertificado(icp::Empresa().Cert()));
    cfg->Certificados()->SetSenha(QStringLiteral("4321"));

    ASSERT_TRUE(ChamarStatus()) << msg.toStdString();
    const QList<Pedido> pedidos = sim->Pedidos(Servico::StatusServico);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].http.clientCertSubject.contains(QStringLiteral("EMPRESA TESTE LTDA:11222333000181")));
}

TEST_F(WebServiceSefaz, SemCertificadoDoClienteOSimuladorRecusa)
{
    auto* cfg = dfe->Configuracoes();
    cfg->Geral()->SetSSLCryptLib(cryOpenSSL);
    cfg->Geral()->SetSSLHttpLib(httpOpenSSL);
    const QString erro = Mensagem([&] { ChamarStatus(); });
    EXPECT_NE(erro, QStringLiteral("(nenhuma exceção)"));
    EXPECT_TRUE(sim->Pedidos().isEmpty());
}

TEST_F(WebServiceSefaz, RetentativaPeloHookAteOSimuladorResponder)
{
    auto* cfg = dfe->Configuracoes();
    cfg->Geral()->SetSSLCryptLib(cryOpenSSL);
    cfg->Geral()->SetSSLHttpLib(httpOpenSSL);
    cfg->Certificados()->SetDadosPFX(icp::Pfx(icp::Empresa(), kSenha));
    cfg->Certificados()->SetSenha(kSenha);
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::StatusServico, Resposta::Erro500());
    sim->Roteirizar(Servico::StatusServico, Resposta::Derrubar());
    sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
    QList<int> codigosHttp;
    dfe->OnTransmitError = [&](int http, int, const QString&, const QString&, const QString&, bool& Retentar, bool&) {
        codigosHttp << http;
        Retentar = true;
    };
    EXPECT_TRUE(ChamarStatus());
    EXPECT_EQ(sim->Pedidos().size(), 3);
    ASSERT_EQ(codigosHttp.size(), 2);
    EXPECT_EQ(codigosHttp[0], 500);
}
