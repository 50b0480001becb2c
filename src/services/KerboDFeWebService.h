#pragma once
// Template of one SOAP call to the tax authority. Executar runs a fixed sequence of
// virtual steps: address and SOAP action, message body, SOAP 1.2 envelope, saving of the
// request, the send (host hook, integrator or security facade) with the host's retry
// hook, the answer, its log and saving, and FinalizarServico in every case. Each service
// is a subclass that fills in the steps it needs.
//
// What the tax authority is relied on to do (transport, accepted HTTP statuses, success
// statuses of every service) is gathered in one table below (KerboServicosSefaz).

#include "KerboDFe.h"
#include "tessalGerador.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// --- The tax authority's side of every call --------------------------------------------

namespace KerboServicosSefaz {

// HTTPS POST through the security facade, presenting the company's client certificate,
// with this content type unless the service sets another.
inline const QString kContentType = QStringLiteral("application/soap+xml; charset=utf-8");
// HTTP statuses of an answer that is read; any other one is a failure of the send.
bool HTTPStatusAceito(int HTTPResultCode);

// The status codes each service counts as success.
struct TStatusSucesso {
    QString NomeServico;      // as in the services table ("NfeStatusServico")
    QList<int> Lote;          // status of the answer itself
    QList<int> PorItem;       // status of each event / protocol, empty when the service has none
    QList<int> EmProcessamento;  // asked again later (receipt still being processed)
};
const QList<TStatusSucesso>& TabelaStatus();
// The row of a service (names compared without letter case); null when unknown.
const TStatusSucesso* StatusDoServico(const QString& NomeServico);
bool EhSucesso(const QString& NomeServico, int cStat);
bool EhSucessoDoItem(const QString& NomeServico, int cStat);

}  // namespace KerboServicosSefaz

// --- The integrator route ------------------------------------------------------------------

// What the template needs of a fiscal integrator to send an envelope through it. The
// integrator component implements it; the template reaches it through IntegradorWS.
class IKerboIntegradorWS {
public:
    virtual ~IKerboIntegradorWS() = default;
    // Session number 0, method and component names empty, parameters cleared.
    virtual void Clear() = 0;
    // "name=value" lines, in order.
    virtual QStringList& Parametros() = 0;
    virtual void SetNomeComponente(const QString& ANome) = 0;
    // The command's method, "H" + the name in homologation.
    virtual void SetNomeMetodo(const QString&, bool /*Homologacao*/) {}
    // Sends the command and splits the answer at "|" into Respostas.
    virtual QString Enviar(bool AdicionarNumeroSessao) = 0;
    virtual const QStringList& Respostas() const = 0;
};

// How a linked integrator component is seen as the interface above. Without a conversion
// set here, the linked TKerboIntegrador itself is used.
using TConversorIntegradorWS = std::function<IKerboIntegradorWS*(TKerboIntegrador*)>;
void DefinirConversorIntegradorWS(TConversorIntegradorWS AConversor);

// Shows a message to the user (WebServices.Visualizar); the program installs a dialog.
// Nothing is shown without it.
void DefinirExibicaoMensagemWS(std::function<void(const QString&)> AExibir);

// --- The template ------------------------------------------------------------------------

class TDFeWebService {
public:
    explicit TDFeWebService(TKerboDFe* AOwner);
    virtual ~TDFeWebService() = default;
    TDFeWebService(const TDFeWebService&) = delete;
    TDFeWebService& operator=(const TDFeWebService&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TDFeWebService"); }

    virtual void Clear();
    virtual bool Executar();

    bool UsaIntegrador() const;
    void AjustarOpcoes(tessalGerador::TGeradorOpcoes& Opcoes);

    // --- Properties ---
    const QString& SoapVersion() const { return FPSoapVersion; }
    void SetSoapVersion(const QString& v) { FPSoapVersion = v; }
    const QString& SoapEnvelopeAtributtes() const { return FPSoapEnvelopeAtributtes; }
    void SetSoapEnvelopeAtributtes(const QString& v) { FPSoapEnvelopeAtributtes = v; }
    const QString& HeaderElement() const { return FPHeaderElement; }
    void SetHeaderElement(const QString& v) { FPHeaderElement = v; }
    const QString& BodyElement() const { return FPBodyElement; }
    void SetBodyElement(const QString& v) { FPBodyElement = v; }
    const QString& CabMsg() const { return FPCabMsg; }
    const QString& DadosMsg() const { return FPDadosMsg; }
    void SetDadosMsg(const QString& v) { FPDadosMsg = v; }
    const QString& EnvelopeSoap() const { return FPEnvelopeSoap; }
    void SetEnvelopeSoap(const QString& v) { FPEnvelopeSoap = v; }
    const QString& RetornoWS() const { return FPRetornoWS; }
    void SetRetornoWS(const QString& v) { FPRetornoWS = v; }
    const QString& RetWS() const { return FPRetWS; }
    void SetRetWS(const QString& v) { FPRetWS = v; }
    const QString& Msg() const { return FPMsg; }
    const QString& URL() const { return FPURL; }
    void SetURL(const QString& v) { FPURL = v; }
    const QString& VersaoServico() const { return FPVersaoServico; }
    TConfiguracoes* Configuracoes() const { return FPConfiguracoes; }
    TKerboDFe* DFeOwner() const { return FPDFeOwner; }
    const QString& ArqEnv() const { return FPArqEnv; }
    void SetArqEnv(const QString& v) { FPArqEnv = v; }
    const QString& ArqResp() const { return FPArqResp; }
    void SetArqResp(const QString& v) { FPArqResp = v; }
    const QString& Servico() const { return FPServico; }
    const QString& SoapAction() const { return FPSoapAction; }
    const QString& MimeType() const { return FPMimeType; }
    void SetMimeType(const QString& v) { FPMimeType = v; }
    const QString& AuthorizationHeader() const { return FPAuthorizationHeader; }
    void SetAuthorizationHeader(const QString& v) { FPAuthorizationHeader = v; }

    // Texts logged or saved by the template pass through here: the values of elements
    // and attributes that name a secret (senha, password, pin, private key) are masked.
    static QString OcultarSegredos(const QString& ATexto);

protected:
    // Virtual steps, in the order Executar runs them.
    virtual void FazerLog(const QString& Msg, bool Exibir);
    virtual void GerarException(const QString& Msg, const std::exception* E = nullptr);
    virtual void InicializarServico();
    virtual void DefinirServicoEAction();
    virtual void DefinirURL();
    virtual void DefinirDadosMsg();
    virtual void DefinirParamsIntegrador();
    virtual void DefinirEnvelopeSoap();
    virtual void SalvarEnvio();
    virtual void EnviarDados();
    virtual bool TratarResposta();
    virtual void SalvarResposta();
    virtual void FinalizarServico();
    virtual void VerificarSemResposta();
    virtual QString GerarPrefixoWSDL();
    virtual void AssinarXML(const QString& AXML, const QString& docElement, const QString& infElement,
                            const QString& MsgErro, const QString& SignatureNode = QString(),
                            const QString& SelectionNamespaces = QString(), const QString& IdSignature = QString());
    virtual QString GerarMsgLog();
    virtual QString GerarMsgErro(const std::exception& E);
    virtual QString GerarCabecalhoSoap();
    virtual QString GerarVersaoDadosSoap();
    virtual QString GerarUFSoap();
    virtual QString GerarPrefixoArquivo();

    // The root element the answer body (RetWS) must hold, e.g. "retConsStatServ"; empty
    // skips the check. An answer without it fails with a clear message instead of being
    // read as an empty answer.
    virtual QString ElementoRespostaEsperado() const { return QString(); }
    // Raises "Resposta do webservice sem o elemento esperado: <X>" (with the raw answer)
    // when RetWS holds no element of that name. Executar calls it after TratarResposta.
    void VerificarElementoResposta(const QString& AElemento);

    // The integrator in use, null when none (see DefinirConversorIntegradorWS).
    virtual IKerboIntegradorWS* IntegradorWS() const;

    QString FPSoapVersion;
    QString FPSoapEnvelopeAtributtes;
    QString FPHeaderElement;
    QString FPBodyElement;
    QString FPCabMsg;
    QString FPDadosMsg;
    QString FPEnvelopeSoap;
    QString FPRetornoWS;
    QString FPRetWS;
    QString FPMsg;
    QString FPURL;
    QString FPVersaoServico;
    TConfiguracoes* FPConfiguracoes = nullptr;
    TKerboDFe* FPDFeOwner = nullptr;
    QString FPArqEnv;
    QString FPArqResp;
    QString FPServico;
    QString FPSoapAction;
    QString FPMimeType;
    QString FPAuthorizationHeader;

private:
    void EnviarPorIntegrador(IKerboIntegradorWS& AIntegrador);
    void Gravar(const QString& ANome, const QString& AConteudo, bool AEhUTF8);
};
