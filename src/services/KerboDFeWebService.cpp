#include "KerboDFeWebService.h"

#include "Ansi.h"
#include "DateTime.h"
#include "KerboDFeException.h"
#include "KerboIntegrador.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "tessalAuxiliar.h"

#include <QRegularExpression>

#include <mutex>

// =========================================================================================
// The tax authority's side

namespace KerboServicosSefaz {

bool HTTPStatusAceito(int HTTPResultCode)
{
    return HTTPResultCode == 200 || HTTPResultCode == 201 || HTTPResultCode == 202;
}

const QList<TStatusSucesso>& TabelaStatus()
{
    static const QList<int> processados = {100, 110, 150, 301, 302, 303};
    static const QList<TStatusSucesso> tabela = {
        {QStringLiteral("NFeDistribuicaoDFe"), {137, 138}, {}, {}},
        {QStringLiteral("RecepcaoEvento"), {128}, {135, 136, 155}, {}},
        {QStringLiteral("NfeStatusServico"), {107}, {}, {}},
        {QStringLiteral("NfeAutorizacao"), {103, 104}, processados, {}},
        {QStringLiteral("NfeRecepcao"), {103, 104}, processados, {}},
        {QStringLiteral("NfeRetAutorizacao"), {104}, processados, {105}},
        {QStringLiteral("NfeRetRecepcao"), {104}, processados, {105}},
        {QStringLiteral("NfeConsultaProtocolo"), {100, 110, 150, 301, 302, 303, 101, 135, 151, 155}, {}, {}},
        {QStringLiteral("NfeInutilizacao"), {102}, {}, {}},
        {QStringLiteral("NfeConsultaCadastro"), {111, 112}, {}, {}},
        {QStringLiteral("AdministrarCSCNFCe"), {150, 151, 152, 153}, {}, {}},
    };
    return tabela;
}

const TStatusSucesso* StatusDoServico(const QString& NomeServico)
{
    for (const TStatusSucesso& s : TabelaStatus())
        if (s.NomeServico.compare(NomeServico, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

bool EhSucesso(const QString& NomeServico, int cStat)
{
    const TStatusSucesso* s = StatusDoServico(NomeServico);
    return s && s->Lote.contains(cStat);
}

bool EhSucessoDoItem(const QString& NomeServico, int cStat)
{
    const TStatusSucesso* s = StatusDoServico(NomeServico);
    return s && s->PorItem.contains(cStat);
}

}  // namespace KerboServicosSefaz

// =========================================================================================
// Process-wide hooks

namespace {

std::mutex& HooksLock()
{
    static std::mutex m;
    return m;
}

TConversorIntegradorWS& Conversor()
{
    static TConversorIntegradorWS c;
    return c;
}

std::function<void(const QString&)>& Exibicao()
{
    static std::function<void(const QString&)> e;
    return e;
}

const QString kCRLF = QStringLiteral("\r\n");

bool ContemAssinatura(const QString& texto)
{
    return texto.contains(QLatin1String("<signature"), Qt::CaseInsensitive);
}

QString MensagemDe(const std::exception& E)
{
    if (const auto* e = dynamic_cast<const Exception*>(&E))
        return e->Message();
    return QString::fromUtf8(E.what());
}

}  // namespace

void DefinirConversorIntegradorWS(TConversorIntegradorWS AConversor)
{
    std::lock_guard<std::mutex> g(HooksLock());
    Conversor() = std::move(AConversor);
}

void DefinirExibicaoMensagemWS(std::function<void(const QString&)> AExibir)
{
    std::lock_guard<std::mutex> g(HooksLock());
    Exibicao() = std::move(AExibir);
}

// =========================================================================================
// TDFeWebService

TDFeWebService::TDFeWebService(TKerboDFe* AOwner) : FPDFeOwner(AOwner)
{
    if (AOwner)
        FPConfiguracoes = AOwner->Configuracoes();
    FPSoapVersion = QStringLiteral("soap12");
    FPSoapEnvelopeAtributtes = QStringLiteral("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                              "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"");
    FPHeaderElement = QStringLiteral("nfeCabecMsg");
    FPBodyElement = QStringLiteral("nfeDadosMsg");
    // CabMsg, URL, VersaoServico, ArqEnv, ArqResp, Servico, SoapAction, MimeType and
    // AuthorizationHeader start empty.
    // Clear is virtual: here it is the base one, as a descendant is not built yet.
    TDFeWebService::Clear();
}

void TDFeWebService::Clear()
{
    FPDadosMsg.clear();
    FPRetornoWS.clear();
    FPRetWS.clear();
    FPMsg.clear();
    if (IKerboIntegradorWS* integrador = IntegradorWS())
        integrador->Clear();
}

IKerboIntegradorWS* TDFeWebService::IntegradorWS() const
{
    if (!FPDFeOwner || !FPDFeOwner->Integrador())
        return nullptr;
    TConversorIntegradorWS conversor;
    {
        std::lock_guard<std::mutex> g(HooksLock());
        conversor = Conversor();
    }
    return conversor ? conversor(FPDFeOwner->Integrador()) : FPDFeOwner->Integrador();
}

bool TDFeWebService::UsaIntegrador() const
{
    return IntegradorWS() != nullptr;
}

void TDFeWebService::AjustarOpcoes(tessalGerador::TGeradorOpcoes& Opcoes)
{
    if (!FPConfiguracoes)
        return;
    Opcoes.FormatoAlerta = FPConfiguracoes->Geral()->FormatoAlerta();
    Opcoes.RetirarAcentos = FPConfiguracoes->Geral()->RetirarAcentos();
    Opcoes.RetirarEspacos = FPConfiguracoes->Geral()->RetirarEspacos();
    Opcoes.IdentarXML = FPConfiguracoes->Geral()->IdentarXML();
    Opcoes.QuebraLinha = FPConfiguracoes->WebServices()->QuebradeLinha();
    ConfiguracaoFusoHorario().Assign(FPConfiguracoes->WebServices()->TimeZoneConf());
}

// --- Executar --------------------------------------------------------------------------

bool TDFeWebService::Executar()
{
    FazerLog(QStringLiteral("Inicio ") + ClassName(), false);
    InicializarServico();

    struct Finalizar {
        TDFeWebService* ws;
        ~Finalizar()
        {
            try {
                ws->FinalizarServico();
            } catch (...) {
                // A failure while finishing must not hide the call's own outcome.
            }
        }
    } finalizar{this};

    DefinirDadosMsg();
    if (UsaIntegrador())
        DefinirParamsIntegrador();
    DefinirEnvelopeSoap();
    SalvarEnvio();

    bool Result = false;
    try {
        EnviarDados();
        try {
            Result = TratarResposta();
            const QString esperado = ElementoRespostaEsperado();
            if (!esperado.isEmpty())
                VerificarElementoResposta(esperado);
        } catch (...) {
            // The answer is logged and saved also when reading it failed.
            FazerLog(GerarMsgLog(), true);
            SalvarResposta();
            throw;
        }
        FazerLog(GerarMsgLog(), true);
        SalvarResposta();
    } catch (const Exception& E) {
        Result = false;
        GerarException(GerarMsgErro(E), &E);
    }
    return Result;
}

void TDFeWebService::InicializarServico()
{
    Clear();
    DefinirURL();
    if (FPURL.isEmpty())
        GerarException(QStringLiteral("URL não definida para: ") + ClassName());
    DefinirServicoEAction();
    if (FPServico.isEmpty())
        GerarException(QStringLiteral("Servico não definido para: ") + ClassName());
    if (FPSoapAction.isEmpty())
        GerarException(QStringLiteral("SoapAction não definido para: ") + ClassName());
    if (FPSoapAction == QLatin1String("*"))
        FPSoapAction.clear();
}

// --- Steps left to the services ------------------------------------------------------------

void TDFeWebService::DefinirServicoEAction()
{
    FPServico.clear();
    FPSoapAction.clear();
    GerarException(QStringLiteral("DefinirServicoEAction não implementado para: ") + ClassName());
}

void TDFeWebService::DefinirURL()
{
    GerarException(QStringLiteral("DefinirURL não implementado para: ") + ClassName());
}

void TDFeWebService::DefinirDadosMsg()
{
    FPDadosMsg.clear();
    GerarException(QStringLiteral("DefinirDadosMsg não implementado para: ") + ClassName());
}

QString TDFeWebService::GerarVersaoDadosSoap()
{
    GerarException(QStringLiteral("GerarVersaoDadosSoap não implementado para: ") + ClassName());
    return QString();
}

bool TDFeWebService::TratarResposta()
{
    GerarException(QStringLiteral("TratarResposta não implementado para: ") + ClassName());
    return false;
}

QString TDFeWebService::GerarMsgLog()
{
    return QString();
}

QString TDFeWebService::GerarMsgErro(const std::exception& E)
{
    Q_UNUSED(E)
    return QString();
}

void TDFeWebService::FinalizarServico() {}

// --- Integrator parameters ---------------------------------------------------------------

void TDFeWebService::DefinirParamsIntegrador()
{
    IKerboIntegradorWS* integrador = IntegradorWS();
    if (!integrador)
        return;
    integrador->Clear();
    integrador->Parametros().append(QStringLiteral("versaoDados=") + FPVersaoServico);
    integrador->Parametros().append(QStringLiteral("cUF=") +
                                    QString::number(FPConfiguracoes ? FPConfiguracoes->WebServices()->UFCodigo() : 0));
}

// --- Envelope ----------------------------------------------------------------------------

QString TDFeWebService::GerarUFSoap()
{
    return QStringLiteral("<cUF>") + QString::number(FPConfiguracoes ? FPConfiguracoes->WebServices()->UFCodigo() : 0) +
           QStringLiteral("</cUF>");
}

QString TDFeWebService::GerarCabecalhoSoap()
{
    return GerarUFSoap() + GerarVersaoDadosSoap();
}

void TDFeWebService::DefinirEnvelopeSoap()
{
    const QString P = FPSoapVersion;
    QString texto = QLatin1Char('<') + P + QStringLiteral(":Envelope ") + FPSoapEnvelopeAtributtes + QLatin1Char('>');
    if (!FPHeaderElement.isEmpty()) {
        texto += QLatin1Char('<') + P + QStringLiteral(":Header>");
        texto += QLatin1Char('<') + FPHeaderElement + QStringLiteral(" xmlns=\"") + FPServico + QStringLiteral("\">");
        texto += GerarCabecalhoSoap();
        texto += QStringLiteral("</") + FPHeaderElement + QLatin1Char('>');
        texto += QStringLiteral("</") + P + QStringLiteral(":Header>");
    }
    texto += QLatin1Char('<') + P + QStringLiteral(":Body>");
    texto += QLatin1Char('<') + FPBodyElement + QStringLiteral(" xmlns=\"") + FPServico + QStringLiteral("\">");
    texto += FPDadosMsg;
    texto += QStringLiteral("</") + FPBodyElement + QLatin1Char('>');
    texto += QStringLiteral("</") + P + QStringLiteral(":Body>");
    texto += QStringLiteral("</") + P + QStringLiteral(":Envelope>");
    FPEnvelopeSoap = texto;
}

// --- Files -------------------------------------------------------------------------------

QString TDFeWebService::GerarPrefixoArquivo()
{
    return FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Now());
}

void TDFeWebService::Gravar(const QString& ANome, const QString& AConteudo, bool AEhUTF8)
{
    if (FPDFeOwner)
        FPDFeOwner->Gravar(ANome, OcultarSegredos(AConteudo), QString(), AEhUTF8);
}

void TDFeWebService::SalvarEnvio()
{
    if (FPArqEnv.isEmpty() || !FPConfiguracoes)
        return;
    const QString prefixo = GerarPrefixoArquivo();
    if (FPConfiguracoes->Geral()->Salvar())
        Gravar(prefixo + QLatin1Char('-') + FPArqEnv + QStringLiteral(".xml"), FPDadosMsg, ContemAssinatura(FPDadosMsg));
    if (FPConfiguracoes->WebServices()->Salvar())
        Gravar(prefixo + QLatin1Char('-') + FPArqEnv + QStringLiteral("-soap.xml"), FPEnvelopeSoap,
               ContemAssinatura(FPEnvelopeSoap));
}

void TDFeWebService::SalvarResposta()
{
    if (FPArqResp.isEmpty() || !FPConfiguracoes)
        return;
    const QString prefixo = GerarPrefixoArquivo();
    if (FPConfiguracoes->Geral()->Salvar())
        Gravar(prefixo + QLatin1Char('-') + FPArqResp + QStringLiteral(".xml"), FPRetWS, true);
    if (FPConfiguracoes->WebServices()->Salvar())
        Gravar(prefixo + QLatin1Char('-') + FPArqResp + QStringLiteral("-soap.xml"), FPRetornoWS, true);
}

// --- Send --------------------------------------------------------------------------------

void TDFeWebService::EnviarDados()
{
    FPRetWS.clear();
    FPRetornoWS.clear();

    if (FPConfiguracoes && FPDFeOwner) {
        const TCertificadosConf* cert = FPConfiguracoes->Certificados();
        const bool temCertificado =
            !cert->NumeroSerie().isEmpty() || !cert->DadosPFX().isEmpty() || !cert->ArquivoPFX().isEmpty();
        if (temCertificado && cert->VerificarValidade()) {
            const TDateTime vencimento = FPDFeOwner->SSL()->CertDataVenc();
            if (Now() > vencimento)
                throw EKerboDFeException(QStringLiteral("Data de Validade do Certificado já expirou: ") +
                                         DataParaTextoBR(vencimento));
        }
    }

    // A signed envelope carries its bytes exactly as signed.
    if ((FPMimeType.isEmpty() || FPMimeType.toLower().contains(QLatin1String("xml"))) &&
        !ContemAssinatura(FPEnvelopeSoap))
        FPEnvelopeSoap = RecodificarXmlUTF8(FPEnvelopeSoap);

    bool Retentar = true;
    while (Retentar) {
        Retentar = false;
        bool Tratado = false;
        FPRetWS.clear();
        FPRetornoWS.clear();
        int HTTPResultCode = 0;
        int InternalErrorCode = 0;
        try {
            if (FPDFeOwner && FPDFeOwner->OnTransmit) {
                FPDFeOwner->OnTransmit(FPEnvelopeSoap, FPURL, FPSoapAction, FPMimeType, FPRetornoWS, HTTPResultCode,
                                       InternalErrorCode);
                if (InternalErrorCode != 0)
                    throw EKerboDFeException(QStringLiteral("Erro ao Transmitir"));
            } else if (IKerboIntegradorWS* integrador = IntegradorWS()) {
                EnviarPorIntegrador(*integrador);
            } else if (FPDFeOwner) {
                TDFeSSL* ssl = FPDFeOwner->SSL();
                struct LerCodigos {
                    TDFeSSL* ssl;
                    int& http;
                    int& interno;
                    ~LerCodigos()
                    {
                        http = ssl->HTTPResultCode();
                        interno = ssl->InternalErrorCode();
                    }
                } lerCodigos{ssl, HTTPResultCode, InternalErrorCode};
                FPRetornoWS = ssl->Enviar(FPEnvelopeSoap, FPURL, FPSoapAction, FPMimeType, FPAuthorizationHeader);
            } else {
                throw EKerboDFeException(QStringLiteral("Erro ao Transmitir"));
            }
        } catch (const std::exception&) {
            if (FPDFeOwner && FPDFeOwner->OnTransmitError)
                FPDFeOwner->OnTransmitError(HTTPResultCode, InternalErrorCode, FPURL, FPEnvelopeSoap, FPSoapAction,
                                            Retentar, Tratado);
            if (!Retentar && !Tratado)
                throw;
        }
    }
}

void TDFeWebService::EnviarPorIntegrador(IKerboIntegradorWS& AIntegrador)
{
    // The parameter list of the integrator: "dados" replaces an earlier value.
    QStringList& params = AIntegrador.Parametros();
    const QString dados = QString::fromLatin1(Ansi::Encode(FPEnvelopeSoap).toBase64());
    bool trocado = false;
    for (QString& linha : params)
        if (linha.startsWith(QLatin1String("dados="))) {
            linha = QStringLiteral("dados=") + dados;
            trocado = true;
        }
    if (!trocado)
        params.append(QStringLiteral("dados=") + dados);

    AIntegrador.Enviar(true);
    const QStringList& respostas = AIntegrador.Respostas();
    if (respostas.size() < 2)
        throw EKerboDFeException(QStringLiteral("Resposta do Integrador inválida"));
    if (respostas.size() < 7) {
        // Two to six items: the third, when present, says what went wrong.
        throw EKerboDFeException(respostas.size() >= 3 ? respostas.at(2)
                                                       : QStringLiteral("Resposta do Integrador inválida"));
    }
    const QString resposta = respostas.at(6);
    if (EhTextoBase64(resposta))
        FPRetornoWS = Ansi::Decode(QByteArray::fromBase64(resposta.toLatin1()));
    else
        FPRetornoWS = resposta;
}

// --- Answers, log and signing ----------------------------------------------------------------

void TDFeWebService::VerificarSemResposta()
{
    if (!FPRetWS.isEmpty())
        return;
    QString msg = QStringLiteral("Erro ao obter resposta do webservice.");
    if (!FPRetornoWS.isEmpty())
        msg += kCRLF + OcultarSegredos(FPRetornoWS);
    throw EKerboDFeException(msg);
}

void TDFeWebService::VerificarElementoResposta(const QString& AElemento)
{
    const QRegularExpression re(QStringLiteral("<(?:[\\w.-]+:)?%1[\\s>/]").arg(QRegularExpression::escape(AElemento)));
    if (re.match(FPRetWS).hasMatch())
        return;
    QString msg = QStringLiteral("Resposta do webservice sem o elemento esperado: <%1>").arg(AElemento);
    if (!FPRetornoWS.isEmpty())
        msg += kCRLF + OcultarSegredos(FPRetornoWS);
    throw EKerboDFeException(msg);
}

QString TDFeWebService::GerarPrefixoWSDL()
{
    return (FPDFeOwner ? FPDFeOwner->GetNameSpaceURI() : QString()) + QStringLiteral("/wsdl/");
}

void TDFeWebService::AssinarXML(const QString& AXML, const QString& docElement, const QString& infElement,
                                const QString& MsgErro, const QString& SignatureNode,
                                const QString& SelectionNamespaces, const QString& IdSignature)
{
    try {
        FPDadosMsg = FPDFeOwner->SSL()->Assinar(AXML, docElement, infElement, SignatureNode, SelectionNamespaces,
                                                IdSignature, QString());
    } catch (const Exception& E) {
        QString texto = MsgErro;
        if (!texto.isEmpty())
            texto += kCRLF;
        GerarException(texto + E.Message());
    }
}

void TDFeWebService::FazerLog(const QString& Msg, bool Exibir)
{
    if (Msg.isEmpty())
        return;
    const QString texto = OcultarSegredos(Msg);
    bool Tratado = false;
    if (FPDFeOwner)
        FPDFeOwner->FazerLog(texto, Tratado);
    if (!Tratado && Exibir && FPConfiguracoes && FPConfiguracoes->WebServices()->Visualizar()) {
        std::function<void(const QString&)> exibir;
        {
            std::lock_guard<std::mutex> g(HooksLock());
            exibir = Exibicao();
        }
        if (exibir)
            exibir(texto);
    }
}

void TDFeWebService::GerarException(const QString& Msg, const std::exception* E)
{
    if (FPDFeOwner) {
        FPDFeOwner->GerarException(Msg, E);
        return;
    }
    QString texto = Msg;
    if (E)
        texto += kCRLF + MensagemDe(*E);
    throw EKerboDFeException::CreateDef(texto);
}

QString TDFeWebService::OcultarSegredos(const QString& ATexto)
{
    static const QString nomes = QStringLiteral("senha|password|passwd|pwd|pin|chavePrivada|privateKey");
    // <senha>...</senha>, with or without a namespace prefix and attributes.
    static const QRegularExpression elemento(
        QStringLiteral("(<(?:[\\w.-]+:)?(?:%1)(?:\\s[^>]*)?>)([^<]*)(</(?:[\\w.-]+:)?(?:%1)\\s*>)").arg(nomes),
        QRegularExpression::CaseInsensitiveOption);
    // senha="..." as an attribute.
    static const QRegularExpression atributo(QStringLiteral("(\\s(?:%1)\\s*=\\s*)(\"[^\"]*\"|'[^']*')").arg(nomes),
                                             QRegularExpression::CaseInsensitiveOption);
    // A PEM private key pasted anywhere.
    static const QRegularExpression pem(
        QStringLiteral("-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression algumNome(nomes, QRegularExpression::CaseInsensitiveOption);
    if (!ATexto.contains(QLatin1String("PRIVATE KEY")) && !ATexto.contains(algumNome))
        return ATexto;
    QString r = ATexto;
    r.replace(elemento, QStringLiteral("\\1***\\3"));
    r.replace(atributo, QStringLiteral("\\1\"***\""));
    r.replace(pem, QStringLiteral("***"));
    return r;
}
