/*
 * Carries one request to a tax authority web service and back. Executar drives fixed steps:
 * InicializarServico resolves the URL, service and SOAP action, the descendant builds the message,
 * and the SOAP envelope wraps it. EnviarDados then sends it through the owner's transmit hook, an
 * integrator or the SSL layer, retrying when the error handler asks, and TratarResposta reads the
 * answer. The request and the answer are logged and optionally saved with secrets masked by
 * OcultarSegredos. Process-wide hooks for integrator conversion and message display sit behind one
 * mutex, and a status table tells which codes each service counts as success.
 */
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
    // Only 200, 201 and 202 count, so every other HTTP code, redirects included, is refused.
    return HTTPResultCode == 200 || HTTPResultCode == 201 || HTTPResultCode == 202;
}

const QList<TStatusSucesso>& TabelaStatus()
{
    static const QList<int> processados = {100, 110, 150, 301, 302, 303};
    // Each entry names a service, then the codes that count for the whole batch, then those that
    // count per item. EhSucesso and EhSucessoDoItem do not read the fourth list. The static table
    // is built once, on first use.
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
    // Names are compared ignoring case, and the first matching entry wins. The pointer refers into
    // the static table and stays valid for the whole run.
    for (const TStatusSucesso& s : TabelaStatus())
        if (s.NomeServico.compare(NomeServico, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

bool EhSucesso(const QString& NomeServico, int cStat)
{
    const TStatusSucesso* s = StatusDoServico(NomeServico);
    // An unknown service name is never a success, whatever the code.
    return s && s->Lote.contains(cStat);
}

bool EhSucessoDoItem(const QString& NomeServico, int cStat)
{
    const TStatusSucesso* s = StatusDoServico(NomeServico);
    // Example: for NfeRetAutorizacao, 104 is a batch success and 100 an item success, but 100 is
    // not a batch success.
    return s && s->PorItem.contains(cStat);
}

}  // namespace KerboServicosSefaz

// =========================================================================================
// Process-wide hooks

namespace {

std::mutex& HooksLock()
{
    // Function-local statics are built on first call, so the hooks exist before any other static
    // object uses them. This one mutex guards both hooks.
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
    // The search ignores case but matches only an unprefixed tag opening, such as "<Signature".
    return texto.contains(QLatin1String("<signature"), Qt::CaseInsensitive);
}

}  // namespace

void DefinirConversorIntegradorWS(TConversorIntegradorWS AConversor)
{
    std::lock_guard<std::mutex> g(HooksLock());
    // The new hook replaces any earlier one. An empty function turns conversion off, and
    // IntegradorWS then uses the owner's integrator directly.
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
    // Without an owner the configuration pointer stays unset, and the steps that read it check for
    // that first.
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
    // Clears the message and both answer texts, so nothing from an earlier call can be read as
    // this call's result.
    FPDadosMsg.clear();
    FPRetornoWS.clear();
    FPRetWS.clear();
    FPMsg.clear();
    // The integrator, when one is in use, is cleared as well.
    if (IKerboIntegradorWS* integrador = IntegradorWS())
        integrador->Clear();
}

IKerboIntegradorWS* TDFeWebService::IntegradorWS() const
{
    if (!FPDFeOwner || !FPDFeOwner->Integrador())
        return nullptr;
    // The hook is copied under the lock and called after the lock is released, so a converter that
    // itself installs a hook cannot deadlock on the non-recursive mutex.
    TConversorIntegradorWS conversor;
    {
        std::lock_guard<std::mutex> g(HooksLock());
        conversor = Conversor();
    }
    // With no converter installed, the owner's integrator is used as it is. With one, the
    // converter's answer decides, and a null answer means no integrator.
    return conversor ? conversor(FPDFeOwner->Integrador()) : FPDFeOwner->Integrador();
}

bool TDFeWebService::UsaIntegrador() const
{
    return IntegradorWS() != nullptr;
}

void TDFeWebService::AjustarOpcoes(tessalGerador::TGeradorOpcoes& Opcoes)
{
    // Without configuration the options are left as the caller set them.
    if (!FPConfiguracoes)
        return;
    Opcoes.FormatoAlerta = FPConfiguracoes->Geral()->FormatoAlerta();
    Opcoes.RetirarAcentos = FPConfiguracoes->Geral()->RetirarAcentos();
    Opcoes.RetirarEspacos = FPConfiguracoes->Geral()->RetirarEspacos();
    Opcoes.IdentarXML = FPConfiguracoes->Geral()->IdentarXML();
    Opcoes.QuebraLinha = FPConfiguracoes->WebServices()->QuebradeLinha();
    // Besides the options object, this copies the web-service time zone into the shared time zone
    // configuration.
    ConfiguracaoFusoHorario().Assign(FPConfiguracoes->WebServices()->TimeZoneConf());
}

// --- Executar --------------------------------------------------------------------------

bool TDFeWebService::Executar()
{
    // The start is logged with Exibir false, so it reaches the owner but is never shown through
    // the display hook.
    FazerLog(QStringLiteral("Inicio ") + ClassName(), false);
    // InicializarServico runs before the guard below exists, so if it raises, FinalizarServico is
    // not called.
    InicializarServico();

    // The guard calls FinalizarServico on every exit after initialisation, whether by normal
    // return or by exception.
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

    // The message comes first because the envelope built below embeds FPDadosMsg. The integrator
    // parameters also come before the envelope, so everything is ready before saving.
    DefinirDadosMsg();
    if (UsaIntegrador())
        DefinirParamsIntegrador();
    DefinirEnvelopeSoap();
    // The request is saved before sending, so it is on disk even when the transmission fails.
    SalvarEnvio();

    bool Result = false;
    try {
        EnviarDados();
        try {
            Result = TratarResposta();
            // When a descendant names an expected element, the answer is checked for it after the
            // descendant's own parsing.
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
    } catch (const EKerboDFeEnvioDesistido&) {
        // The caller's own stop, not the service's failure: the caller tells it by its type.
        throw;
    } catch (const EKerboDFeCausaConhecida& E) {
        // Its message names the cause (a refused certificate, a folder that cannot be
        // written): the service's generic text would blame the service instead.
        Result = false;
        // Result stays false if the owner's GerarException returns instead of raising.
        GerarException(E.Message());
    } catch (const Exception& E) {
        Result = false;
        // Other errors get the service's own wording from GerarMsgErro, and the original exception
        // is passed along for its message.
        GerarException(GerarMsgErro(E), &E);
    }
    return Result;
}

void TDFeWebService::InicializarServico()
{
    Clear();
    DefinirURL();
    // Each check raises through GerarException. If that returns, the next step still runs with the
    // empty value.
    if (FPURL.isEmpty())
        GerarException(QStringLiteral("URL não definida para: ") + ClassName());
    DefinirServicoEAction();
    if (FPServico.isEmpty())
        GerarException(QStringLiteral("Servico não definido para: ") + ClassName());
    if (FPSoapAction.isEmpty())
        GerarException(QStringLiteral("SoapAction não definido para: ") + ClassName());
    // "*" lets a service declare that it sends no SOAP action: it passes the emptiness check above
    // and is then cleared.
    if (FPSoapAction == QLatin1String("*"))
        FPSoapAction.clear();
}

// --- Steps left to the services ------------------------------------------------------------

void TDFeWebService::DefinirServicoEAction()
{
    // Clearing first means the emptiness checks in InicializarServico also fail if this error is
    // not raised.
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
    // The empty return matters only if GerarException returned without raising.
    return QString();
}

bool TDFeWebService::TratarResposta()
{
    GerarException(QStringLiteral("TratarResposta não implementado para: ") + ClassName());
    return false;
}

QString TDFeWebService::GerarMsgLog()
{
    // FazerLog skips an empty log message, so the base class logs nothing after the answer.
    return QString();
}

QString TDFeWebService::GerarMsgErro(const std::exception& E)
{
    // Without an owner, GerarException appends the exception's own message to this empty text.
    Q_UNUSED(E)
    return QString();
}

// Executar's guard calls this after initialisation on every path, so a descendant can release here
// what its steps set up.
void TDFeWebService::FinalizarServico() {}

// --- Integrator parameters ---------------------------------------------------------------

void TDFeWebService::DefinirParamsIntegrador()
{
    IKerboIntegradorWS* integrador = IntegradorWS();
    if (!integrador)
        return;
    // Cleared first so that parameters from an earlier call do not pile up. EnviarPorIntegrador
    // adds the envelope data later.
    integrador->Clear();
    integrador->Parametros().append(QStringLiteral("versaoDados=") + FPVersaoServico);
    // cUF is 0 when there is no configuration.
    integrador->Parametros().append(QStringLiteral("cUF=") +
                                    QString::number(FPConfiguracoes ? FPConfiguracoes->WebServices()->UFCodigo() : 0));
}

// --- Envelope ----------------------------------------------------------------------------

QString TDFeWebService::GerarUFSoap()
{
    // Example without configuration: "<cUF>0</cUF>".
    return QStringLiteral("<cUF>") + QString::number(FPConfiguracoes ? FPConfiguracoes->WebServices()->UFCodigo() : 0) +
           QStringLiteral("</cUF>");
}

QString TDFeWebService::GerarCabecalhoSoap()
{
    // The version part comes from the descendant, and the base version raises.
    return GerarUFSoap() + GerarVersaoDadosSoap();
}

void TDFeWebService::DefinirEnvelopeSoap()
{
    // With the defaults, the result reads <soap12:Envelope attrs><soap12:Header><nfeCabecMsg
    // xmlns=service>header</nfeCabecMsg></soap12:Header><soap12:Body><nfeDadosMsg
    // xmlns=service>message</nfeDadosMsg></soap12:Body></soap12:Envelope>.
    const QString P = FPSoapVersion;
    QString texto = QLatin1Char('<') + P + QStringLiteral(":Envelope ") + FPSoapEnvelopeAtributtes + QLatin1Char('>');
    // An empty header element drops the whole Header block, and GerarCabecalhoSoap is then not
    // called.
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
    // Each caller takes its own prefix, so the request and answer files may carry different
    // prefixes when a send spans a second boundary.
    return FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Now());
}

void TDFeWebService::Gravar(const QString& ANome, const QString& AConteudo, bool AEhUTF8)
{
    // Secrets are masked before writing, and without an owner nothing is written.
    if (FPDFeOwner)
        FPDFeOwner->Gravar(ANome, OcultarSegredos(AConteudo), QString(), AEhUTF8);
}

void TDFeWebService::SalvarEnvio()
{
    if (FPArqEnv.isEmpty() || !FPConfiguracoes)
        return;
    const QString prefixo = GerarPrefixoArquivo();
    // The general setting saves the bare message and the web-service setting saves the full
    // envelope. Either, both or neither may apply, and "-soap" in the name marks the envelope
    // file.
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
        // The expiry check runs only when some certificate is configured and validity checking is
        // on. Its exception is raised before the retry loop, so OnTransmitError never sees it.
        if (temCertificado && cert->VerificarValidade()) {
            const TDateTime vencimento = FPDFeOwner->SSL()->CertDataVenc();
            if (Now() > vencimento)
                throw EKerboDFeException(QStringLiteral("Data de Validade do Certificado já expirou: ") +
                                         DataOuVazio(vencimento));
        }
    }

    // A signed envelope carries its bytes exactly as signed.
    if ((FPMimeType.isEmpty() || FPMimeType.toLower().contains(QLatin1String("xml"))) &&
        !ContemAssinatura(FPEnvelopeSoap))
        FPEnvelopeSoap = RecodificarXmlUTF8(FPEnvelopeSoap);

    bool Retentar = true;
    // Each pass resets the answers and the codes, so a retry never reads the previous attempt's
    // output.
    while (Retentar) {
        Retentar = false;
        bool Tratado = false;
        FPRetWS.clear();
        FPRetornoWS.clear();
        int HTTPResultCode = 0;
        int InternalErrorCode = 0;
        try {
            // The owner's transmit hook takes precedence over the integrator, and the integrator
            // over the SSL layer. A nonzero internal code from the hook counts as a failure.
            if (FPDFeOwner && FPDFeOwner->OnTransmit) {
                FPDFeOwner->OnTransmit(FPEnvelopeSoap, FPURL, FPSoapAction, FPMimeType, FPRetornoWS, HTTPResultCode,
                                       InternalErrorCode);
                if (InternalErrorCode != 0)
                    throw EKerboDFeException(QStringLiteral("Erro ao Transmitir"));
            } else if (IKerboIntegradorWS* integrador = IntegradorWS()) {
                EnviarPorIntegrador(*integrador);
            } else if (FPDFeOwner) {
                TDFeSSL* ssl = FPDFeOwner->SSL();
                // The guard reads the codes when the scope ends, so they reach the error handler
                // even when Enviar raises.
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
            // The handler may ask to try again or mark the error as handled. Handled without a
            // retry returns normally, keeping whatever answer text the failed attempt left.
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
    // The envelope is encoded as ANSI bytes and then as Base64, so it fits in a single text
    // parameter.
    const QString dados = QString::fromLatin1(Ansi::Encode(FPEnvelopeSoap).toBase64());
    bool trocado = false;
    // Every existing "dados" line is replaced, so a reused parameter list never carries two
    // envelopes.
    for (QString& linha : params)
        if (linha.startsWith(QLatin1String("dados="))) {
            linha = QStringLiteral("dados=") + dados;
            trocado = true;
        }
    if (!trocado)
        params.append(QStringLiteral("dados=") + dados);

    AIntegrador.Enviar(true);
    const QStringList& respostas = AIntegrador.Respostas();
    // Example: two answers give the generic message, three to six raise the third item's text, and
    // from seven on the seventh item is the service's answer.
    if (respostas.size() < 2)
        throw EKerboDFeException(QStringLiteral("Resposta do Integrador inválida"));
    if (respostas.size() < 7) {
        // Two to six items: the third, when present, says what went wrong.
        throw EKerboDFeException(respostas.size() >= 3 ? respostas.at(2)
                                                       : QStringLiteral("Resposta do Integrador inválida"));
    }
    const QString resposta = respostas.at(6);
    // A Base64-looking answer is decoded back through ANSI, and any other text is taken as it is.
    if (EhTextoBase64(resposta))
        FPRetornoWS = Ansi::Decode(QByteArray::fromBase64(resposta.toLatin1()));
    else
        FPRetornoWS = resposta;
}

// --- Answers, log and signing ----------------------------------------------------------------

void TDFeWebService::VerificarSemResposta()
{
    // FPRetWS holds the answer as read by the service. When it is empty, the raw answer is
    // appended to the error, masked.
    if (!FPRetWS.isEmpty())
        return;
    QString msg = QStringLiteral("Erro ao obter resposta do webservice.");
    if (!FPRetornoWS.isEmpty())
        msg += kCRLF + OcultarSegredos(FPRetornoWS);
    throw EKerboDFeException(msg);
}

void TDFeWebService::VerificarElementoResposta(const QString& AElemento)
{
    // Example: for retConsStatServ the pattern accepts <retConsStatServ>, <ns:retConsStatServ
    // xmlns=...> and <retConsStatServ/>, but not <retConsStatServX>. The name is escaped, so a dot
    // in it matches only a dot.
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
    // Without an owner the namespace part is empty and the result is just "/wsdl/".
    return (FPDFeOwner ? FPDFeOwner->GetNameSpaceURI() : QString()) + QStringLiteral("/wsdl/");
}

void TDFeWebService::AssinarXML(const QString& AXML, const QString& docElement, const QString& infElement,
                                const QString& MsgErro, const QString& SignatureNode,
                                const QString& SelectionNamespaces, const QString& IdSignature)
{
    try {
        // The signed XML replaces FPDadosMsg, so signing has to happen before the envelope is
        // built.
        FPDadosMsg = FPDFeOwner->SSL()->Assinar(AXML, docElement, infElement, SignatureNode, SelectionNamespaces,
                                                IdSignature, QString());
    } catch (const Exception& E) {
        QString texto = MsgErro;
        // A caller's message is put on its own line ahead of the signer's message.
        if (!texto.isEmpty())
            texto += kCRLF;
        GerarException(texto + E.Message());
    }
}

void TDFeWebService::FazerLog(const QString& Msg, bool Exibir)
{
    if (Msg.isEmpty())
        return;
    // The text is masked before the owner sees it, so the log and the display both receive the
    // masked form.
    const QString texto = OcultarSegredos(Msg);
    bool Tratado = false;
    if (FPDFeOwner)
        FPDFeOwner->FazerLog(texto, Tratado);
    // Display needs three things: the owner must not have handled the message, the caller must ask
    // for it, and the web-service Visualizar setting must be on.
    if (!Tratado && Exibir && FPConfiguracoes && FPConfiguracoes->WebServices()->Visualizar()) {
        std::function<void(const QString&)> exibir;
        {
            std::lock_guard<std::mutex> g(HooksLock());
            // As in IntegradorWS, the hook is copied under the lock and called outside it.
            exibir = Exibicao();
        }
        if (exibir)
            exibir(texto);
    }
}

void TDFeWebService::GerarException(const QString& Msg, const std::exception* E)
{
    if (FPDFeOwner) {
        // With an owner, raising is left to the owner, and this method returns if the owner's call
        // does.
        FPDFeOwner->GerarException(Msg, E);
        return;
    }
    QString texto = Msg;
    if (E)
        texto += kCRLF + MensagemDe(*E);
    // Without an owner, the original exception's message is appended on a new line.
    throw EKerboDFeException::CreateDef(texto);
}

namespace {

// The masking below reads the text in single forward passes. Every "look further ahead" is
// answered from the last answer while it still holds, so a text full of unfinished tags
// (a "<senha " with no ">" after it) costs its length, not its length per tag.

bool BrancoDeTag(QChar c)
{
    const char16_t u = c.unicode();
    // These are the blanks XML allows, plus vertical tab and form feed.
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

// A character of a namespace prefix: ASCII letter, digit, "_", "." or "-".
bool CaractereDePrefixo(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'.' || u == u'-';
}

// Length of a secret's name starting at p (any case), 0 when none does. No name is the
// beginning of another, so at most one can be there.
qsizetype NomeSecretoEm(const QString& t, qsizetype p)
{
    // The comparison folds the text's case against these lowercase spellings, so "SENHA" and
    // "Senha" both match.
    static const char16_t* const nomes[] = {u"senha", u"password", u"passwd", u"pwd",
                                            u"pin",   u"chaveprivada", u"privatekey"};
    for (const char16_t* nome : nomes) {
        qsizetype k = 0;
        // k stops at the first mismatch or at the end of the text. Reaching the name's terminating
        // zero means the whole name is there.
        while (nome[k] && p + k < t.size() && t.at(p + k).toCaseFolded().unicode() == nome[k])
            ++k;
        if (!nome[k])
            return k;
    }
    return 0;
}

// End of "prefix:name" or "name" at p, -1 when no secret's name is there. A run of prefix
// characters followed by ":" can only be a prefix: the bare name would then be followed by
// something that is neither a blank nor ">".
qsizetype FimDoNomeSecreto(const QString& t, qsizetype p)
{
    qsizetype q = p;
    while (q < t.size() && CaractereDePrefixo(t.at(q)))
        ++q;
    // Example: at "ns:senha>" the prefix run stops at ":" and the name is read after it. At
    // "senha>" the run stops at ">" and the name is read from p.
    if (q > p && q < t.size() && t.at(q) == u':') {
        const qsizetype k = NomeSecretoEm(t, q + 1);
        return k ? q + 1 + k : -1;
    }
    const qsizetype k = NomeSecretoEm(t, p);
    return k ? p + k : -1;
}

// First position at or after `de` where `achar` finds something; remembers its answer for
// the next, later, question.
class TAdiante {
public:
    explicit TAdiante(std::function<qsizetype(qsizetype)> achar) : FAchar(std::move(achar)) {}
    qsizetype Apos(qsizetype de)
    {
        // The cached answer still holds when de is not before the last start and the hit is not
        // before de. A cached -1 also holds, since finding nothing from an earlier start means
        // finding nothing from a later one.
        if (FDe < 0 || de < FDe || (FAchado >= 0 && FAchado < de)) {
            FDe = de;
            FAchado = FAchar(de);
        }
        return FAchado;
    }

private:
    std::function<qsizetype(qsizetype)> FAchar;
    qsizetype FDe = -1;
    qsizetype FAchado = -1;
};

// <senha>...</senha>, with or without a namespace prefix and attributes: the content goes.
QString MascararElementos(const QString& t)
{
    const qsizetype n = t.size();
    TAdiante maior([&](qsizetype de) { return t.indexOf(u'>', de); });
    TAdiante menor([&](qsizetype de) { return t.indexOf(u'<', de); });
    qsizetype ultimoFechamento = -1;  // the closing tag at that "<" ends at: the same one
    qsizetype fimUltimoFechamento = -1;  // comes back for every opening in front of it
    QString r;
    qsizetype copiado = 0;
    for (qsizetype i = t.indexOf(u'<'); i >= 0; i = t.indexOf(u'<', i + 1)) {
        const qsizetype e = FimDoNomeSecreto(t, i + 1);
        // If there is no secret's name here, or the name runs to the end of the text, there is no
        // element to mask.
        if (e < 0 || e >= n)
            continue;
        qsizetype g = -1;  // the ">" of the opening tag
        // The name must end at ">" or at a blank before attributes. Anything else, such as the "/"
        // of "<senha/>" or more letters, skips this tag.
        if (t.at(e) == u'>')
            g = e;
        else if (BrancoDeTag(t.at(e)))
            g = maior.Apos(e + 1);
        if (g < 0)
            continue;
        const qsizetype k = menor.Apos(g + 1);  // the content holds no "<"
        // The first "<" after the opening tag must start a closing tag. Nested markup or a missing
        // closing tag leaves the element unmasked.
        if (k < 0 || k + 1 >= n || t.at(k + 1) != u'/')
            continue;
        if (k != ultimoFechamento) {
            ultimoFechamento = k;
            fimUltimoFechamento = -1;
            // The closing tag's name must be a secret's name followed only by blanks and ">". The
            // result is cached per closing position.
            qsizetype f = FimDoNomeSecreto(t, k + 2);
            if (f >= 0) {
                while (f < n && BrancoDeTag(t.at(f)))
                    ++f;
                if (f < n && t.at(f) == u'>')
                    fimUltimoFechamento = f + 1;
            }
        }
        if (fimUltimoFechamento < 0)
            continue;
        // Example: "<senha a=1>abc</senha>" becomes "<senha a=1>***</senha>". An empty content
        // also gets "***".
        r += QStringView(t).mid(copiado, g + 1 - copiado);
        r += QLatin1String("***");
        r += QStringView(t).mid(k, fimUltimoFechamento - k);
        copiado = fimUltimoFechamento;
        // The loop's own increment then resumes the search right after the masked closing tag.
        i = copiado - 1;
    }
    // copiado is positive after any masking, so zero means there was nothing to mask and the text
    // is returned as it is.
    if (copiado == 0)
        return t;
    r += QStringView(t).mid(copiado);
    return r;
}

// senha="..." (or '...') as an attribute: the value becomes "***".
QString MascararAtributos(const QString& t)
{
    const qsizetype n = t.size();
    TAdiante aspas([&](qsizetype de) { return t.indexOf(u'"', de); });
    TAdiante apostrofo([&](qsizetype de) { return t.indexOf(u'\'', de); });
    QString r;
    qsizetype copiado = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // A name counts only after a blank, so "xsenha=" or a name at the very start of the text
        // is left alone.
        if (!BrancoDeTag(t.at(i)))
            continue;
        const qsizetype k = NomeSecretoEm(t, i + 1);
        if (!k)
            continue;
        qsizetype j = i + 1 + k;
        while (j < n && BrancoDeTag(t.at(j)))
            ++j;
        // Blanks are allowed on both sides of "=", and the value must be quoted.
        if (j >= n || t.at(j) != u'=')
            continue;
        ++j;
        while (j < n && BrancoDeTag(t.at(j)))
            ++j;
        if (j >= n || (t.at(j) != u'"' && t.at(j) != u'\''))
            continue;
        // The closing quote is the next quote of the same kind.
        const qsizetype fecha = t.at(j) == u'"' ? aspas.Apos(j + 1) : apostrofo.Apos(j + 1);
        if (fecha < 0)
            continue;
        r += QStringView(t).mid(copiado, j - copiado);
        // The replacement always uses double quotes. Example: " pin = 'x'" becomes " pin = "***"".
        r += QLatin1String("\"***\"");
        copiado = fecha + 1;
        // The loop resumes after the closing quote, so a quoted value is never scanned for names.
        i = fecha;
    }
    if (copiado == 0)
        return t;
    r += QStringView(t).mid(copiado);
    return r;
}

// End of a "PRIVATE KEY-----" that closes a run of capitals and blanks starting at p, -1
// when the run does not end that way.
qsizetype FimDaLinhaDeChave(const QString& t, qsizetype p)
{
    static const QLatin1String chave("PRIVATE KEY");
    qsizetype r = p;
    while (r < t.size() && ((t.at(r) >= u'A' && t.at(r) <= u'Z') || t.at(r) == u' '))
        ++r;
    // Example: "RSA PRIVATE KEY-----" gives the position after the dashes, and "CERTIFICATE-----"
    // gives -1.
    if (r - p < chave.size() || QStringView(t).mid(r - chave.size(), chave.size()) != chave ||
        QStringView(t).mid(r, 5) != QLatin1String("-----"))
        return -1;
    return r + 5;
}

// A PEM private key pasted anywhere goes whole.
QString MascararChavesPem(const QString& t)
{
    static const QLatin1String inicio("-----BEGIN ");
    static const QLatin1String fim("-----END ");
    // The first "-----END ...PRIVATE KEY-----" at or after a position: where it starts.
    TAdiante fechamento([&](qsizetype de) {
        // END lines of other kinds, such as certificates, are skipped until a private-key one is
        // found.
        for (qsizetype c = t.indexOf(fim, de); c >= 0; c = t.indexOf(fim, c + 1))
            if (FimDaLinhaDeChave(t, c + fim.size()) >= 0)
                return c;
        return qsizetype(-1);
    });
    QString r;
    qsizetype copiado = 0;
    for (qsizetype i = t.indexOf(inicio); i >= 0;) {
        const qsizetype corpo = FimDaLinhaDeChave(t, i + inicio.size());
        // A BEGIN line that is not a private key, or has no matching END after it, is skipped, and
        // the search moves to the next BEGIN.
        const qsizetype c = corpo >= 0 ? fechamento.Apos(corpo) : -1;
        if (c < 0) {
            i = t.indexOf(inicio, i + 1);
            continue;
        }
        // This cannot be -1, because the cached search returns only END lines that pass the same
        // test.
        const qsizetype e = FimDaLinhaDeChave(t, c + fim.size());
        r += QStringView(t).mid(copiado, i - copiado);
        r += QLatin1String("***");
        // Everything from BEGIN through the end of the END line becomes one "***", and the search
        // resumes after it.
        copiado = e;
        i = t.indexOf(inicio, e);
    }
    if (copiado == 0)
        return t;
    r += QStringView(t).mid(copiado);
    return r;
}

}  // namespace

// The masked text is what Gravar writes, what FazerLog passes on and what the no-answer errors
// quote.
QString TDFeWebService::OcultarSegredos(const QString& ATexto)
{
    // Elements first, then attributes, then PEM keys: each pass reads what the one before left.
    return MascararChavesPem(MascararAtributos(MascararElementos(ATexto)));
}
