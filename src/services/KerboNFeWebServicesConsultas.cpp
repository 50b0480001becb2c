// The NF-e services of status, authorisation, receipts, consultation, number-range voiding
// and the taxpayer register.

#include "KerboNFeWebServices.h"

#include "Ansi.h"
#include "DateTime.h"
#include "KerboCompress.h"
#include "KerboDFeException.h"
#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "tessalAuxiliar.h"
#include "tessalConsCad.h"
#include "tessalConsReciDFe.h"
#include "tessalConsSitNFe.h"
#include "tessalConsStatServ.h"
#include "tessalInutNFe.h"

#include <QFile>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Line break that ends every line of the log and error texts built below, in the CR LF form.
bool SoDigitos(const QString& s, qsizetype tamanho)
{
    // A length check comes first, so ("123", 3) is true, ("123", 4) is false, and ("12a", 3) fails
    // on the character loop.
    if (s.size() != tamanho)
        return false;
    // Only the ASCII range '0'..'9' is accepted, so digits from other scripts that QChar would
    // class as numbers are rejected.
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Runs its callable from the destructor, so the action happens however the scope is left,
// including by an exception thrown from inside it.
template <typename F>
struct AoSair {
    // The callable is held by value, so a lambda that captures this stays valid as long as the
    // object it points to outlives the scope.
    F f;
    ~AoSair() { f(); }
};
// Deduction guide that lets AoSair{lambda} be written without naming the lambda's type.
template <typename F>
AoSair(F) -> AoSair<F>;

// Offers the failure to the log hook and stops the call whatever the hook answers: used where
// going on would send something other than what the caller asked for.
[[noreturn]] void Interromper(TKerboNFe* ADono, const QString& AMsg)
{
    // The hook sees the message first; a null owner skips it, and the throw below follows in both
    // cases, so the function never returns.
    if (ADono)
        ADono->GerarException(AMsg);
    throw EKerboNFeException::CreateDef(AMsg);
}

// Characters to the 8-bit form (UTF-8 bytes one per character) of the signed documents.
QString FormaUTF8(const QString& ATexto)
{
    // Each UTF-8 byte becomes one character: a non-ASCII letter that takes two bytes in UTF-8
    // comes back as two characters, and ASCII text is unchanged.
    return Ansi::Decode(CodificarUTF8(ATexto));
}

// Either separator counts and the later one wins, so "a/b\\c.xml" gives "a/b\\" with its trailing
// separator; a path with no separator gives an empty folder.
QString PastaDoCaminho(const QString& caminho)
{
    const qsizetype p = std::max(caminho.lastIndexOf(u'/'), caminho.lastIndexOf(u'\\'));
    return p < 0 ? QString() : caminho.left(p + 1);
}

// With no separator p is -1 and mid(0) returns the whole path, so a bare file name comes back
// unchanged.
QString NomeDoCaminho(const QString& caminho)
{
    const qsizetype p = std::max(caminho.lastIndexOf(u'/'), caminho.lastIndexOf(u'\\'));
    return caminho.mid(p + 1);
}

// Linear search that returns the first invoice whose NumID equals the key's digits, so prefixes
// such as letters in the key are ignored; a null list or a key without digits gives null.
NotaFiscal* NotaDaChave(TNotasFiscais* ANotas, const QString& AChave)
{
    if (!ANotas)
        return nullptr;
    const QString digitos = ApenasDigitos(AChave);
    if (digitos.isEmpty())
        return nullptr;
    for (int i = 0; i < ANotas->Count(); ++i)
        if (ANotas->Items(i)->NumID() == digitos)
            return ANotas->Items(i);
    return nullptr;
}

// The digest of an authorised protocol must be that of the invoice's signature, exactly
// (base64 is case-sensitive); a digest missing on either side is no match.
void ConferirDigest(TConfiguracoesNFe* AConf, NotaFiscal& ANota, const QString& ADigVal, bool AAutorizado)
{
    // With digest checking switched off in the configuration, nothing is compared and nothing is
    // thrown.
    if (!AConf->Geral()->ValidarDigest())
        return;
    const QString doProtocolo = ADigVal.trimmed();
    const QString daNota = ANota.NFe().signature.DigestValue.trimmed();
    // Authorised: both digests must be present and equal. Otherwise only a non-empty protocol
    // digest that differs fails, so an empty protocol digest passes and a missing invoice digest
    // fails only if the protocol carries one.
    const bool falha = AAutorizado ? (doProtocolo.isEmpty() || daNota.isEmpty() || doProtocolo != daNota)
                                   : (!doProtocolo.isEmpty() && doProtocolo != daNota);
    if (falha)
        throw EKerboNFeException(QStringLiteral("DigestValue do documento ") + ANota.NumID() +
                                 QStringLiteral(" não confere."));
}

// The invoice's nfeProc over its own file, then at its default place when that differs.
void GravarNotaProcessada(TKerboNFe* ADono, NotaFiscal& ANota)
{
    TConfiguracoesNFe* conf = ADono->Configuracoes();
    // Nothing is written when saving is off, or when only processed invoices are to be saved and
    // this one is not.
    if (!conf->Arquivos()->Salvar())
        return;
    if (conf->Arquivos()->SalvarApenasNFeProcessadas() && !ANota.Processada())
        return;
    QString gravado;
    const QString atual = ANota.NomeArq();
    // The invoice's current file is rewritten in place, split into name and folder for Gravar, but
    // only if that file exists on disk.
    if (!atual.isEmpty() && QFile::exists(atual)) {
        ADono->Gravar(NomeDoCaminho(atual), ANota.XMLOriginal(), PastaDoCaminho(atual), true);
        gravado = atual;
    }
    // The second write happens when nothing was rewritten above or the rewritten file is not the
    // default full name, so one file is never written twice.
    if (gravado != ANota.CalcularNomeArquivoCompleto())
        ANota.GravarXML();
}

// Common shape of one protocol, filled either from the synchronous situation answer or from a
// receipt answer item, so both feed AnexarProtocolo alike.
struct DadosProtocolo {
    TtessalTipoAmbiente tpAmb = taHomologacao;
    QString verAplic;
    QString chNFe;
    TDateTime dhRecbto;
    QString nProt;
    QString digVal;
    int cStat = 0;
    QString xMotivo;
    int cMsg = 0;
    QString xMsg;
    QString XML;  // the protNFe element
};

// One protocol onto the first loaded invoice of its key: its data into procNFe and, when
// authorised, the invoice's nfeProc document.
void AnexarProtocolo(TNFeWebService& AWS, TNotasFiscais* ANotas, const DadosProtocolo& AProt, bool ASomenteAutorizados)
{
    // A protocol whose key matches no loaded invoice is ignored without error.
    NotaFiscal* nota = NotaDaChave(ANotas, AProt.chNFe);
    if (!nota)
        return;
    TKerboNFe* dono = AWS.KerboNFe();
    const bool autorizado = TKerboNFe::CstatProcessado(AProt.cStat);
    // The digest is checked before any field is copied, so a mismatch throws and leaves procNFe as
    // it was.
    ConferirDigest(dono->Configuracoes(), *nota, AProt.digVal, autorizado);

    // The protocol fields are copied even when it is not authorised, so the caller can read the
    // rejection code and reason from the invoice.
    TProcNFe& proc = nota->NFe().procNFe;
    proc.tpAmb = AProt.tpAmb;
    proc.verAplic = AProt.verAplic;
    proc.chNFe = AProt.chNFe;
    proc.dhRecbto = AProt.dhRecbto;
    proc.nProt = AProt.nProt;
    proc.digVal = AProt.digVal;
    proc.cStat = AProt.cStat;
    proc.xMotivo = AProt.xMotivo;
    proc.cMsg = AProt.cMsg;
    proc.xMsg = AProt.xMsg;
    // When only authorised protocols may produce a document, a rejected one stops here: no nfeProc
    // is built and no file is written.
    if (ASomenteAutorizados && !autorizado)
        return;

    TProcNFe documento;
    // The nfeProc joins the signed invoice without its XML declaration and the protNFe element in
    // the 8-bit form, and then replaces the invoice's original XML before it is saved.
    documento.XML_NFe = RemoverCabecalhoXml(nota->XMLAssinado());
    documento.XML_prot = FormaUTF8(AProt.XML);
    documento.Versao = AWS.VersaoServico();
    AWS.AjustarOpcoes(documento.Gerador.Opcoes);
    documento.GerarXML();
    nota->SetXMLOriginal(documento.Gerador.ArquivoFormatoXML);
    GravarNotaProcessada(dono, *nota);
}

// The integrator's method of a service, marked for homologation by the configured environment.
void DefinirMetodo(IKerboIntegradorWS* AIntegrador, TConfiguracoesNFe* AConf, const QString& AMetodo)
{
    // A null integrator makes this a no-op; the flag passed is true only in the homologation
    // environment.
    if (AIntegrador)
        AIntegrador->SetNomeMetodo(AMetodo, AConf->WebServices()->Ambiente() == taHomologacao);
}

void Dormir(quint32 ms)
{
    // A zero wait skips the call to msleep.
    if (ms > 0)
        QThread::msleep(ms);
}

}  // namespace

// =================================================================================
// TNFeStatusServico

TNFeStatusServico::TNFeStatusServico(TKerboNFe* AOwner) : TNFeWebService(AOwner)
{
    // Qualified call: during construction a virtual call would stop at this class anyway, and the
    // qualified name makes that plain.
    TNFeStatusServico::Clear();
}

void TNFeStatusServico::Clear()
{
    TNFeWebService::Clear();
    // Base defaults are cleared first, then this service's status, layout and the request and
    // response file tags are set.
    FPStatus = stNFeStatusServico;
    FPLayout = LayNfeStatusServico;
    FPArqEnv = QStringLiteral("ped-sta");
    FPArqResp = QStringLiteral("sta");
    versao.clear();
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    dhRecbto = TDateTime();
    TMed = 0;
    dhRetorno = TDateTime();
    xObs.clear();
    // The configuration can be absent during construction; then tpAmb and cUF are left unchanged.
    if (FPConfiguracoesNFe) {
        tpAmb = FPConfiguracoesNFe->WebServices()->Ambiente();
        cUF = FPConfiguracoesNFe->WebServices()->UFCodigo();
    }
}

// Compares only the URL's host, trimmed and lowercased: the bare domain or any subdomain of it
// matches, a host that just contains the text elsewhere does not, and a URL without a host gives
// an empty host and false.
bool TNFeStatusServico::EhEnderecoSVRS(const QString& AURL)
{
    const QString host = QUrl(AURL.trimmed()).host().toLower();
    return host == u"svrs.rs.gov.br" || host.endsWith(QLatin1String(".svrs.rs.gov.br"));
}

void TNFeStatusServico::DefinirServicoEAction()
{
    const auto* geral = FPConfiguracoesNFe->Geral();
    // From version 4.00, the service and action read from the parameters are kept, and a default
    // is filled in only where one is empty.
    if (geral->VersaoDF() >= ve400) {
        if (FPServico.isEmpty())
            FPServico = GerarPrefixoWSDL() + QStringLiteral("NFeStatusServico4");
        if (FPSoapAction.isEmpty())
            FPSoapAction = FPServico + QStringLiteral("/nfeStatusServicoNF");
    } else if (FPConfiguracoesNFe->WebServices()->UFCodigo() == 29 && geral->ModeloDF() == moNFe &&
               geral->VersaoDF() == ve310 && geral->FormaEmissao() == teNormal) {
        // All four conditions must hold together (UF code 29, NFe model, version 3.10, normal
        // emission); then the service name has no "2" suffix and the action adds a method name.
        FPServico = GerarPrefixoWSDL() + QStringLiteral("NfeStatusServico");
        FPSoapAction = FPServico + QStringLiteral("/NfeStatusServicoNF");
    } else {
        // In every other pre-4.00 case, any value from the parameters is overwritten and the
        // action equals the service name.
        FPServico = GerarPrefixoWSDL() + QStringLiteral("NfeStatusServico2");
        FPSoapAction = FPServico;
    }
}

void TNFeStatusServico::DefinirDadosMsg()
{
    // The namespace goes in as a ready attribute text, xmlns="...", built from the owner's
    // namespace URI.
    TConsStatServ pedido(FPVersaoServico, QStringLiteral("xmlns=\"") + FPKerboNFe->GetNameSpaceURI() + u'"',
                         QString(), true);
    pedido.tpAmb = FPConfiguracoesNFe->WebServices()->Ambiente();
    pedido.cUF = FPConfiguracoesNFe->WebServices()->UFCodigo();
    AjustarOpcoes(pedido.Gerador.Opcoes);
    pedido.GerarXML();
    // The generated status request becomes the body that is sent.
    FPDadosMsg = pedido.Gerador.ArquivoFormatoXML;
}

void TNFeStatusServico::DefinirParamsIntegrador()
{
    TNFeWebService::DefinirParamsIntegrador();
    if (IKerboIntegradorWS* integrador = IntegradorWS()) {
        // Earlier versaoDados entries are removed before one is appended, so repeated calls leave
        // exactly one.
        integrador->Parametros().removeIf([](const QString& p) { return p.startsWith(QLatin1String("versaoDados=")); });
        integrador->Parametros().append(QStringLiteral("versaoDados=") +
                                        VersaoDFParaTexto(FPConfiguracoesNFe->Geral()->VersaoDF()));
    }
    // The method name is set after the parameters; with no integrator this does nothing.
    DefinirMetodo(IntegradorWS(), FPConfiguracoesNFe, QStringLiteral("NfeStatusServico2Soap12"));
}

bool TNFeStatusServico::TratarResposta()
{
    // The answer is taken from whichever of these wrapper elements the server used, then trimmed
    // before it is checked and read.
    FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("nfeStatusServicoNF2Result"), QStringLiteral("NfeStatusServicoNFResult"),
                                    QStringLiteral("nfeResultMsg")},
                                   FPRetornoWS, false, true)
                  .trimmed();
    VerificarSemResposta();

    TRetConsStatServ ret;
    ret.Leitor.Arquivo = RetWSComoTexto();
    // When the status answer cannot be read this throws, and the fields keep the values Clear gave
    // them.
    if (!ret.LerXml())
        throw EKerboDFeException(QStringLiteral("Resposta do webservice sem o elemento esperado: retConsStatServ"));
    versao = ret.versao;
    tpAmb = ret.tpAmb;
    verAplic = ret.verAplic;
    cStat = ret.cStat;
    xMotivo = ret.xMotivo;
    cUF = ret.cUF;

    // Those servers have answered in the wrong hour around daylight-saving changes: an hour
    // off while no daylight saving is in force is taken back.
    dhRecbto = ret.dhRecbto;
    // Only for these hosts and a non-zero receipt time; the Relogio hook, when set, supplies the
    // current time instead of Now.
    if (EhEnderecoSVRS(FPURL) && double(ret.dhRecbto) != 0) {
        const TDateTime agora = Relogio ? Relogio() : Now();
        // TDateTime counts days, so the difference times 24 times 60 gives minutes: a gap of 0.04
        // day is 57.6 minutes, which is over 50, and with no daylight saving in force 60 minutes
        // (1/24 day) are taken off.
        const double minutos = std::abs(double(ret.dhRecbto) - double(agora)) * 24.0 * 60.0;
        if (minutos > 50 && !HorarioVeraoEmVigor(SiglaDoCodigoUF(ret.cUF), ret.dhRecbto))
            dhRecbto = TDateTime(double(ret.dhRecbto) - 60.0 / (24.0 * 60.0));
    }
    TMed = ret.tMed;
    dhRetorno = ret.dhRetorno;
    xObs = ret.xObs;
    FPMsg = xMotivo + CRLF + xObs;

    // When enabled, the average time in seconds becomes the wait before receipt queries in
    // milliseconds, with negatives clamped to zero: a TMed of 3 gives 3000 ms.
    if (FPConfiguracoesNFe->WebServices()->AjustaAguardaConsultaRet())
        FPConfiguracoesNFe->WebServices()->SetAguardarConsultaRet(quint32(std::max(TMed, 0)) * 1000u);
    // Only 107 counts as success; any other code returns false with FPMsg already filled.
    return cStat == 107;
}

QString TNFeStatusServico::GerarMsgLog()
{
    return QStringLiteral("Versão Layout: %1 ").arg(versao) + CRLF +
           QStringLiteral("Ambiente: %1").arg(TipoAmbienteParaTexto(tpAmb)) + CRLF +
           QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic) + CRLF +
           QStringLiteral("Status Código: %1").arg(cStat) + CRLF +
           QStringLiteral("Status Descrição: %1").arg(xMotivo) + CRLF +
           QStringLiteral("UF: %1").arg(SiglaDoCodigoUF(cUF)) + CRLF +
           QStringLiteral("Recebimento: %1").arg(DataHoraOuVazio(dhRecbto)) + CRLF +
           QStringLiteral("Tempo Médio: %1").arg(TMed) + CRLF +
           QStringLiteral("Retorno: %1").arg(DataHoraOuVazio(dhRetorno)) + CRLF +
           QStringLiteral("Observação: %1").arg(xObs) + CRLF;
}

// The exception's content is not used; the text is always the same.
QString TNFeStatusServico::GerarMsgErro(const std::exception&)
{
    return QStringLiteral("WebService Consulta Status serviço:") + CRLF +
           QStringLiteral("- Inativo ou Inoperante tente novamente.");
}

// =================================================================================
// TNFeWebServiceLote

TNFeWebServiceLote::TNFeWebServiceLote(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais)
{
}

void TNFeWebServiceLote::Clear()
{
    // Environment and UF start from the configuration; DefinirURL later replaces the UF with the
    // first invoice's.
    TNFeWebService::Clear();
    if (FPConfiguracoesNFe) {
        TpAmb = FPConfiguracoesNFe->WebServices()->Ambiente();
        cUF = FPConfiguracoesNFe->WebServices()->UFCodigo();
    }
}

void TNFeWebServiceLote::InicializarServico()
{
    // The configured version holds unless the first invoice's infNFe version parses, in which case
    // that one is used; later invoices are not consulted.
    FVersaoDF = FPConfiguracoesNFe->Geral()->VersaoDF();
    if (FNotasFiscais && FNotasFiscais->Count() > 0) {
        bool ok = false;
        const TtessalVersaoDF v = NumeroParaVersaoDF(ok, FNotasFiscais->Items(0)->NFe().infNFe.Versao());
        if (ok)
            FVersaoDF = v;
    }
    // The header element is saved before the base initialisation and put back for versions below
    // 4.00; from 4.00 it is emptied.
    const QString cabecalho = FPHeaderElement;
    TNFeWebService::InicializarServico();
    FPHeaderElement = FVersaoDF < ve400 ? cabecalho : QString();
}

void TNFeWebServiceLote::DefinirURL()
{
    TtessalModeloDF modelo = FPConfiguracoesNFe->Geral()->ModeloDF();
    int uf = FPConfiguracoesNFe->WebServices()->UFCodigo();
    // Model and UF come from the first invoice when there is one, and an environment mismatch
    // throws before any URL field is cleared.
    if (FNotasFiscais && FNotasFiscais->Count() > 0) {
        const TNFe& nfe = FNotasFiscais->Items(0)->NFe();
        bool ok = false;
        const TtessalModeloDF m = TextoParaModeloDF(ok, QString::number(nfe.Ide.modelo));
        if (ok)
            modelo = m;
        uf = nfe.Ide.cUF;
        if (nfe.Ide.tpAmb != FPConfiguracoesNFe->WebServices()->Ambiente())
            throw EKerboNFeException(QStringLiteral(
                "Ambiente do XML (tpAmb) é diferente do configurado no Componente (Configuracoes.WebServices.Ambiente)"));
    }
    cUF = uf;
    TpAmb = FPConfiguracoesNFe->WebServices()->Ambiente();
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();

    // The layout chosen here, authorisation or reception, is what the params lookup below and
    // DefinirServicoEAction act on.
    FPLayout = TKerboNFe::EhAutorizacao(FVersaoDF, modelo, uf) ? LayoutAutorizacao() : LayoutRecepcao();

    QString sigla;
    // Contingency emission looks up the virtual authoriser's services; any other form uses the
    // UF's acronym.
    switch (FPConfiguracoesNFe->Geral()->FormaEmissao()) {
        case teSVCAN: sigla = QStringLiteral("SVC-AN"); break;
        case teSVCRS: sigla = QStringLiteral("SVC-RS"); break;
        default: sigla = SiglaDoCodigoUF(uf); break;
    }
    // The version is read back after the lookup, so whatever the lookup leaves in it becomes the
    // service version text.
    double versao = VersaoDFParaNumero(FVersaoDF);
    FPKerboNFe->LerServicoDeParams(ModeloDFParaSigla(modelo), sigla, TpAmb, LayOutParaTexto(FPLayout), versao, FPURL,
                                   FPServico, FPSoapAction);
    FPVersaoServico = VersaoComoTexto(versao);
}

void TNFeWebServiceLote::DefinirServicoEActionRecibo()
{
    // Old reception layout: fixed names. Authorisation below 4.00: fixed names. From 4.00: names
    // from the parameters are kept and defaults fill only empty ones.
    if (FPLayout == LayNfeRetRecepcao) {
        FPServico = GerarPrefixoWSDL() + QStringLiteral("NfeRetRecepcao2");
        FPSoapAction = FPServico;
    } else if (FVersaoDF < ve400) {
        FPServico = GerarPrefixoWSDL() + QStringLiteral("NfeRetAutorizacao");
        FPSoapAction = FPServico;
    } else {
        if (FPServico.isEmpty())
            FPServico = GerarPrefixoWSDL() + QStringLiteral("NFeRetAutorizacao4");
        if (FPSoapAction.isEmpty())
            FPSoapAction = FPServico + QStringLiteral("/nfeRetAutorizacaoLote");
    }
}

void TNFeWebServiceLote::DefinirDadosMsgRecibo(const QString& ARecibo)
{
    // Receipt query built with the namespace attribute and "NFe", for the stored environment and
    // the given receipt number.
    TConsReciDFe pedido(FPVersaoServico, QStringLiteral("xmlns=\"") + FPKerboNFe->GetNameSpaceURI() + u'"',
                        QStringLiteral("NFe"));
    pedido.tpAmb = TpAmb;
    pedido.nRec = ARecibo;
    AjustarOpcoes(pedido.Gerador.Opcoes);
    pedido.GerarXML();
    FPDadosMsg = pedido.Gerador.ArquivoFormatoXML;
}

void TNFeWebServiceLote::DefinirParamsIntegradorRecibo()
{
    // Shared by the receipt services through DefinirParamsIntegrador, so each one sends one
    // versaoDados entry and the same method name.
    TNFeWebService::DefinirParamsIntegrador();
    if (IKerboIntegradorWS* integrador = IntegradorWS()) {
        integrador->Parametros().removeIf([](const QString& p) { return p.startsWith(QLatin1String("versaoDados=")); });
        integrador->Parametros().append(QStringLiteral("versaoDados=") +
                                        VersaoDFParaTexto(FPConfiguracoesNFe->Geral()->VersaoDF()));
    }
    DefinirMetodo(IntegradorWS(), FPConfiguracoesNFe, QStringLiteral("NfeRetAutorizacaoLote12"));
}

// =================================================================================
// TNFeRecepcao

TNFeRecepcao::TNFeRecepcao(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais) : TNFeWebServiceLote(AOwner, ANotasFiscais)
{
    // Qualified call so this class's defaults are set while it is being constructed.
    TNFeRecepcao::Clear();
}

TNFeRecepcao::~TNFeRecepcao() = default;

void TNFeRecepcao::Clear()
{
    // Fresh answer readers replace the old ones, so nothing from a previous send is read back as a
    // result of the next one.
    TNFeWebServiceLote::Clear();
    FPStatus = stNFeRecepcao;
    FPLayout = LayNfeAutorizacao;
    FPArqEnv = QStringLiteral("env-lot");
    FPArqResp = QStringLiteral("rec");
    FPBodyElement = QStringLiteral("nfeDadosMsg");
    FRecibo.clear();
    versao.clear();
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    dhRecbto = TDateTime();
    TMed = 0;
    Protocolo.clear();
    FNFeRetornoSincrono = std::make_unique<TRetConsSitNFe>();
    FNFeRetorno = std::make_unique<TretEnvNFe>();
}

void TNFeRecepcao::DefinirServicoEAction()
{
    // The zip branch below runs after every layout branch, so even service names kept from the
    // parameters get the zip suffix.
    if (FPLayout == LayNfeRecepcao) {
        FPServico = GerarPrefixoWSDL() + QStringLiteral("NfeRecepcao2");
        FPSoapAction = FPServico;
    } else if (FVersaoDF < ve400) {
        FPServico = GerarPrefixoWSDL() + QStringLiteral("NfeAutorizacao");
        FPSoapAction = FPServico;
    } else {
        if (FPServico.isEmpty())
            FPServico = GerarPrefixoWSDL() + QStringLiteral("NFeAutorizacao4");
        if (FPSoapAction.isEmpty())
            FPSoapAction = FPServico + QStringLiteral("/nfeAutorizacaoLote");
    }
    // Zipped from 4.00 appends "ZIP", e.g. ".../nfeAutorizacaoLote" becomes
    // ".../nfeAutorizacaoLoteZIP"; before 4.00 it appends "LoteZip"; the body element switches to
    // match.
    if (Zipado) {
        FPSoapAction += FVersaoDF >= ve400 ? QStringLiteral("ZIP") : QStringLiteral("LoteZip");
        FPBodyElement = QStringLiteral("nfeDadosMsgZip");
    } else {
        FPBodyElement = QStringLiteral("nfeDadosMsg");
    }
}

void TNFeRecepcao::DefinirDadosMsg()
{
    QString indicador;
    // indSinc is written for the authorisation layout, for NFC-e, or from version 3.10; Sincrono
    // makes it 1, otherwise 0.
    if (FPLayout == LayNfeAutorizacao || FPConfiguracoesNFe->Geral()->ModeloDF() == moNFCe || FVersaoDF >= ve310)
        indicador = QStringLiteral("<indSinc>") + (Sincrono ? u'1' : u'0') + QStringLiteral("</indSinc>");

    QString notas;
    // Each signed XML is cut to its NFe element, the text between the markers wrapped again, so a
    // declaration or anything else outside it is dropped; invoice order is kept.
    for (int i = 0; i < FNotasFiscais->Count(); ++i) {
        const QString assinado = FNotasFiscais->Items(i)->XMLAssinado();
        notas += QStringLiteral("<NFe") + TextoEntreMarcadores(assinado, QStringLiteral("<NFe"), QStringLiteral("</NFe>")) +
                 QStringLiteral("</NFe>");
    }

    // The batch is built by concatenation, with FLote as idLote and the service version as versao.
    FPDadosMsg = QStringLiteral("<enviNFe xmlns=\"") + FPKerboNFe->GetNameSpaceURI() + QStringLiteral("\" versao=\"") +
                 FPVersaoServico + QStringLiteral("\"><idLote>") + FLote + QStringLiteral("</idLote>") + indicador +
                 notas + QStringLiteral("</enviNFe>");

    // Zipped form: 8-bit bytes, gzip, then base64 read back as Latin-1 text.
    if (Zipado)
        FPDadosMsg = QString::fromLatin1(CompactarTextoGZip(Ansi::Encode(FPDadosMsg)).toBase64());

    // The limit, 500 x 1024 characters, applies to the final body, after zipping when zipped; the
    // message shows whole kilobytes, so 600000 characters show as 585.
    if (FPDadosMsg.size() > 512000)
        Interromper(FPKerboNFe, QStringLiteral("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: ") +
                                    QString::number(FPDadosMsg.size() / 1024) + QStringLiteral(" Kbytes"));
    // Cleared so that a receipt from an earlier send can't be taken for this one before an answer
    // is read.
    FRecibo.clear();
}

void TNFeRecepcao::DefinirParamsIntegrador()
{
    TNFeWebService::DefinirParamsIntegrador();
    IKerboIntegradorWS* integrador = IntegradorWS();
    // The method name is set even with no invoices; the invoice parameters below need both an
    // integrator and at least one invoice.
    DefinirMetodo(integrador, FPConfiguracoesNFe, QStringLiteral("NfeAutorizacaoLote12"));
    if (!integrador || FNotasFiscais->Count() == 0)
        return;
    const TNFe& nfe = FNotasFiscais->Items(0)->NFe();
    QStringList& p = integrador->Parametros();
    p.removeIf([](const QString& s) { return s.startsWith(QLatin1String("versaoDados=")); });
    // versaoDados here comes from the first invoice's infNFe version with a dot and two decimals,
    // so 4 becomes "4.00", and it replaces the configured version added by the base.
    p.append(QStringLiteral("versaoDados=") + NumeroParaTextoComSeparador(nfe.infNFe.Versao(), u'.', QStringLiteral("0.00")));
    p.append(QStringLiteral("NumeroNFCe=") + ApenasDigitos(nfe.infNFe.ID));
    p.append(QStringLiteral("DataHoraNFCeGerado=") + FormatDateTime(QStringLiteral("yyyymmddhhnnss"), nfe.Ide.dEmi));
    p.append(QStringLiteral("ValorNFCe=") +
             NumeroParaTextoComSeparador(nfe.Total.ICMSTot.vNF.ToDouble(), u'.', QStringLiteral("0.00")));
}

bool TNFeRecepcao::RespostaAssincrona() const
{
    // Asynchronous unless synchronous was asked for and the batch is NFC-e or version 3.10 or
    // later: Sincrono with NFe at 3.10 is synchronous, Sincrono with NFe at 2.00 is not.
    return !Sincrono || (FPConfiguracoesNFe->Geral()->ModeloDF() != moNFCe && FVersaoDF < ve310);
}

bool TNFeRecepcao::TratarResposta()
{
    FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("nfeAutorizacaoLoteResult"), QStringLiteral("nfeAutorizacaoResult"),
                                    QStringLiteral("nfeAutorizacaoLoteZipResult"), QStringLiteral("nfeResultMsg"),
                                    QStringLiteral("nfeResultMsgZip"), QStringLiteral("nfeRecepcaoLote2Result")},
                                   FPRetornoWS, false, true)
                  .trimmed();
    VerificarSemResposta();

    // Asynchronous: the batch answer gives the receipt for later queries, and only 103 counts as
    // success.
    if (RespostaAssincrona()) {
        FNFeRetorno->Leitor.Arquivo = RetWSComoTexto();
        if (!FNFeRetorno->LerXml())
            throw EKerboDFeException(QStringLiteral("Resposta do webservice sem o elemento esperado: retEnviNFe"));
        const TretEnvNFe& r = *FNFeRetorno;
        versao = r.versao;
        TpAmb = r.tpAmb;
        verAplic = r.verAplic;
        cStat = r.cStat;
        xMotivo = r.xMotivo;
        cUF = r.cUF;
        dhRecbto = r.infRec.dhRecbto;
        TMed = r.infRec.tMed;
        FPMsg = xMotivo;
        FRecibo = r.infRec.nRec;
        return cStat == 103;
    }

    // The synchronous answer carries the protocol as a situation answer does.
    QString corpo = RetWSComoTexto();
    // The root is renamed, every occurrence and ignoring case, so the situation reader can parse
    // it; retEnviNFe is tried before retConsReciNFe.
    if (corpo.contains(QLatin1String("retEnviNFe"), Qt::CaseInsensitive))
        corpo.replace(QStringLiteral("retEnviNFe"), QStringLiteral("retConsSitNFe"), Qt::CaseInsensitive);
    else if (corpo.contains(QLatin1String("retConsReciNFe"), Qt::CaseInsensitive))
        corpo.replace(QStringLiteral("retConsReciNFe"), QStringLiteral("retConsSitNFe"), Qt::CaseInsensitive);
    FNFeRetornoSincrono->Leitor.Arquivo = corpo;
    if (!FNFeRetornoSincrono->LerXml())
        throw EKerboDFeException(QStringLiteral("Resposta do webservice sem o elemento esperado: retEnviNFe"));
    const TRetConsSitNFe& r = *FNFeRetornoSincrono;
    versao = r.versao;
    TpAmb = r.tpAmb;
    verAplic = r.verAplic;
    cUF = r.cUF;
    dhRecbto = r.dhRecbto;
    FRecibo = r.nRec;
    // The protocol's code and reason win when present, otherwise those of the batch are shown.
    cStat = r.protNFe.cStat > 0 ? r.protNFe.cStat : r.cStat;
    xMotivo = !r.protNFe.xMotivo.isEmpty() ? r.protNFe.xMotivo : r.xMotivo;
    FPMsg = xMotivo;

    // A protocol is attached only when the batch code is 104 and the protocol is processed;
    // otherwise false is returned with the codes already set.
    if (r.cStat != 104 || !TKerboNFe::CstatProcessado(r.protNFe.cStat))
        return false;
    Protocolo = r.protNFe.nProt;

    DadosProtocolo p;
    p.tpAmb = r.tpAmb;
    p.verAplic = r.verAplic;
    p.chNFe = r.protNFe.chNFe;
    p.dhRecbto = r.protNFe.dhRecbto;
    p.nProt = r.protNFe.nProt;
    p.digVal = r.protNFe.digVal;
    p.cStat = r.protNFe.cStat;
    p.xMotivo = r.protNFe.xMotivo;
    p.cMsg = r.protNFe.cMsg;
    p.xMsg = r.protNFe.xMsg;
    p.XML = r.XMLprotNFe;
    // Only an authorised protocol gets here, so allowing rejected ones changes nothing.
    AnexarProtocolo(*this, FNotasFiscais, p, false);
    return true;
}

QString TNFeRecepcao::GerarMsgLog()
{
    // The synchronous log shows the key from the situation reader; the asynchronous one shows the
    // receipt and average time instead.
    if (!RespostaAssincrona())
        return QStringLiteral("Versão Layout: %1 ").arg(versao) + CRLF +
               QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteParaTexto(TpAmb)) + CRLF +
               QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic) + CRLF +
               QStringLiteral("Status Código: %1 ").arg(cStat) + CRLF +
               QStringLiteral("Status Descrição: %1 ").arg(xMotivo) + CRLF +
               QStringLiteral("UF: %1 ").arg(SiglaDoCodigoUF(cUF)) + CRLF +
               QStringLiteral("dhRecbto: %1 ").arg(DataHoraOuVazio(dhRecbto)) + CRLF +
               QStringLiteral("chNFe: %1 ").arg(FNFeRetornoSincrono->protNFe.chNFe) + CRLF;
    return QStringLiteral("Versão Layout: %1 ").arg(versao) + CRLF +
           QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteParaTexto(TpAmb)) + CRLF +
           QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic) + CRLF +
           QStringLiteral("Status Código: %1 ").arg(cStat) + CRLF +
           QStringLiteral("Status Descrição: %1 ").arg(xMotivo) + CRLF +
           QStringLiteral("UF: %1 ").arg(SiglaDoCodigoUF(cUF)) + CRLF +
           QStringLiteral("Recibo: %1 ").arg(Recibo()) + CRLF +
           QStringLiteral("Recebimento: %1 ").arg(DataHoraOuVazio(dhRecbto)) + CRLF +
           QStringLiteral("Tempo Médio: %1 ").arg(TMed) + CRLF;
}

QString TNFeRecepcao::GerarPrefixoArquivo()
{
    // Not synchronous: the batch number. Synchronous: the receipt when one came back, else the
    // batch; both synchronous cases also change the response tag.
    if (!Sincrono)
        return Lote();
    if (!Recibo().isEmpty()) {
        FPArqResp = QStringLiteral("pro-rec");
        return Recibo();
    }
    FPArqResp = QStringLiteral("pro-lot");
    return Lote();
}

// =================================================================================
// TNFeWebServiceRecibo

TNFeWebServiceRecibo::TNFeWebServiceRecibo(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais, int AStatusSucesso)
    : TNFeWebServiceLote(AOwner, ANotasFiscais), FStatusSucesso(AStatusSucesso)
{
}

TNFeWebServiceRecibo::~TNFeWebServiceRecibo() = default;

void TNFeWebServiceRecibo::Clear()
{
    TNFeWebServiceLote::Clear();
    // The receipt reader is replaced on every Clear, so protocols from an earlier query do not
    // stay.
    FPLayout = LayNfeRetAutorizacao;
    FPArqEnv = QStringLiteral("ped-rec");
    FPArqResp = QStringLiteral("pro-rec");
    versao.clear();
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    cMsg = 0;
    xMsg.clear();
    FNFeRetorno = std::make_unique<TRetConsReciDFe>(QStringLiteral("NFe"));
}

void TNFeWebServiceRecibo::DefinirServicoEAction()
{
    // The layout decides between the old return service and the authorisation return service.
    DefinirServicoEActionRecibo();
}

void TNFeWebServiceRecibo::DefinirParamsIntegrador()
{
    DefinirParamsIntegradorRecibo();
}

bool TNFeWebServiceRecibo::TratarResposta()
{
    // Besides storing the fields, success is whatever code the subclass gave at construction: 105
    // for TNFeRetRecepcao, 104 for TNFeRecibo.
    FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("nfeRetAutorizacaoResult"), QStringLiteral("nfeRetAutorizacaoLoteResult"),
                                    QStringLiteral("nfeResultMsg"), QStringLiteral("nfeRetRecepcao2Result")},
                                   FPRetornoWS, false, true)
                  .trimmed();
    VerificarSemResposta();
    FNFeRetorno->Leitor.Arquivo = RetWSComoTexto();
    // Throws when the answer lacks the receipt answer element, before any field is copied.
    if (!FNFeRetorno->LerXML())
        throw EKerboDFeException(QStringLiteral("Resposta do webservice sem o elemento esperado: retConsReciNFe"));
    const TRetConsReciDFe& r = *FNFeRetorno;
    versao = r.versao;
    TpAmb = r.tpAmb;
    verAplic = r.verAplic;
    cStat = r.cStat;
    cUF = r.cUF;
    xMotivo = r.xMotivo;
    cMsg = r.cMsg;
    xMsg = r.xMsg;
    FPMsg = xMotivo;
    return cStat == FStatusSucesso;
}

// =================================================================================
// TNFeRetRecepcao

// Success of one query here means "still being processed" (105): the loop asks again.
TNFeRetRecepcao::TNFeRetRecepcao(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais)
    : TNFeWebServiceRecibo(AOwner, ANotasFiscais, 105)
{
    // Qualified call so this class's defaults are set while it is being constructed.
    TNFeRetRecepcao::Clear();
}

TNFeRetRecepcao::~TNFeRetRecepcao() = default;

void TNFeRetRecepcao::Clear()
{
    // The invoices of the previous answer must not show its results as those of a new query.
    if (FNFeRetorno && FNotasFiscais) {
        // Each invoice that a protocol of the last answer matched has its protocol data blanked;
        // invoices matched by no protocol are left alone.
        for (int i = 0; i < FNFeRetorno->ProtDFe.Count(); ++i) {
            NotaFiscal* nota = NotaDaChave(FNotasFiscais, FNFeRetorno->ProtDFe.GetItem(i)->chDFe);
            if (!nota)
                continue;
            TProcNFe& proc = nota->NFe().procNFe;
            proc.verAplic.clear();
            proc.chNFe.clear();
            proc.dhRecbto = TDateTime();
            proc.nProt.clear();
            proc.digVal.clear();
            proc.xMotivo.clear();
            proc.xMsg.clear();
            proc.cStat = 0;
            proc.cMsg = 0;
        }
    }
    // The base Clear runs after the loop because it replaces FNFeRetorno, and the old protocols
    // would then be gone.
    TNFeWebServiceRecibo::Clear();
    FPStatus = stNFeRetRecepcao;
    // The base does not set idle at the end; Executar sets idle itself when its query block ends.
    FPInformarOciosoAoFinalizar = false;
    Protocolo.clear();
    ChaveNFe.clear();
    FNaoConfirmadas.clear();
}

bool TNFeRetRecepcao::Executar()
{
    TWebServicesConf* ws = FPConfiguracoesNFe->WebServices();
    // The Dormir hook, when set, replaces the real sleep; ::Dormir names the helper in the unnamed
    // namespace, not this member.
    const TNFeDormir dormir = Dormir ? Dormir : TNFeDormir(::Dormir);
    bool processando = false;
    {
        FPKerboNFe->SetStatus(stNFeRetRecepcao);
        // Idle is set when the block ends, including by an exception, and before protocols are
        // handled below.
        AoSair ocioso{[this] { FPKerboNFe->SetStatus(stIdle); }};
        if (ws->AguardarConsultaRet() > 0)
            dormir(ws->AguardarConsultaRet());
        // The pause between queries is at least one second: 0 gives 1000 ms and 2500 stays 2500.
        const quint32 pausa = std::max<quint32>(ws->IntervaloTentativas(), 1000);
        processando = TDFeWebService::Executar();
        // After the first query, a further query is made while the answer stays at 105, up to
        // Tentativas more, so Tentativas 3 allows 4 queries in all.
        for (int repeticoes = 0; processando && repeticoes < ws->Tentativas(); ++repeticoes) {
            dormir(pausa);
            processando = TDFeWebService::Executar();
        }
    }
    // Only a batch code of 104 leads to protocol handling; running out of retries while still at
    // 105 returns false.
    if (FNFeRetorno->cStat != 104)
        return false;
    return TratarProtocolos();
}

void TNFeRetRecepcao::DefinirDadosMsg()
{
    // Queries with the receipt kept from the batch send; TNFeRecibo uses its public Recibo
    // instead.
    DefinirDadosMsgRecibo(FRecibo);
}

bool TNFeRetRecepcao::TratarProtocolos()
{
    const TProtDFeCollection& prots = FNFeRetorno->ProtDFe;
    // The first protocol's reason becomes the message, and the not-confirmed list below replaces
    // it when there is one.
    if (prots.Count() > 0) {
        xMotivo = prots.GetItem(0)->xMotivo;
        FPMsg = xMotivo;
    }
    for (int i = 0; i < prots.Count(); ++i) {
        const TProtDFeCollectionItem& item = *prots.GetItem(i);
        DadosProtocolo p;
        p.tpAmb = item.tpAmb;
        p.verAplic = item.verAplic;
        p.chNFe = item.chDFe;
        p.dhRecbto = item.dhRecbto;
        p.nProt = item.nProt;
        p.digVal = item.digVal;
        p.cStat = item.cStat;
        p.xMotivo = item.xMotivo;
        p.cMsg = item.cMSg;
        p.xMsg = item.xMsg;
        p.XML = item.XMLprotDFe;
        // Only authorised protocols build nfeProc and write files; rejected ones just fill
        // procNFe.
        AnexarProtocolo(*this, FNotasFiscais, p, true);
    }

    bool algumaConfirmada = false;
    QString naoConfirmadas;
    FNaoConfirmadas.clear();
    // Every loaded invoice is checked, not just those with a protocol, so one with no protocol
    // counts as not confirmed; each line reads number, "->", code, "-", message.
    for (int i = 0; i < FNotasFiscais->Count(); ++i) {
        NotaFiscal* nota = FNotasFiscais->Items(i);
        if (nota->Confirmada()) {
            algumaConfirmada = true;
            continue;
        }
        FNaoConfirmadas.append(nota->NumID());
        naoConfirmadas += QString::number(nota->NFe().Ide.nNF) + QStringLiteral("->") + QString::number(nota->cStat()) +
                          u'-' + nota->Msg() + CRLF;
    }
    if (!FNaoConfirmadas.isEmpty())
        FPMsg = QStringLiteral("Nota(s) não confirmadas:") + CRLF + naoConfirmadas;

    // The summary fields follow the first protocol even when it belongs to an invoice that was not
    // confirmed.
    if (prots.Count() > 0) {
        ChaveNFe = prots.GetItem(0)->chDFe;
        Protocolo = prots.GetItem(0)->nProt;
        cStat = prots.GetItem(0)->cStat;
    }
    // True when at least one invoice is confirmed, even if others are not.
    return algumaConfirmada;
}

QString TNFeRetRecepcao::GerarMsgLog()
{
    return QStringLiteral("Versão Layout: %1 ").arg(versao) + CRLF +
           QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteParaTexto(TpAmb)) + CRLF +
           QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic) + CRLF +
           QStringLiteral("Recibo: %1 ").arg(FNFeRetorno->nRec) + CRLF +
           QStringLiteral("Status Código: %1 ").arg(cStat) + CRLF +
           QStringLiteral("Status Descrição: %1 ").arg(xMotivo) + CRLF +
           QStringLiteral("UF: %1 ").arg(SiglaDoCodigoUF(cUF)) + CRLF +
           QStringLiteral("cMsg: %1 ").arg(cMsg) + CRLF +
           QStringLiteral("xMsg: %1 ").arg(xMsg) + CRLF;
}

QString TNFeRetRecepcao::GerarPrefixoArquivo()
{
    return Recibo();
}

// =================================================================================
// TNFeRecibo

TNFeRecibo::TNFeRecibo(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais)
    : TNFeWebServiceRecibo(AOwner, ANotasFiscais, 104)
{
    TNFeRecibo::Clear();
}

TNFeRecibo::~TNFeRecibo() = default;

void TNFeRecibo::Clear()
{
    TNFeWebServiceRecibo::Clear();
    FPStatus = stNFeRecibo;
}

void TNFeRecibo::DefinirDadosMsg()
{
    // Queries with the receipt number set from outside, not one kept from a send.
    DefinirDadosMsgRecibo(Recibo);
}

QString TNFeRecibo::GerarMsgLog()
{
    return QStringLiteral("Versão Layout: %1 ").arg(versao) + CRLF +
           QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteParaTexto(TpAmb)) + CRLF +
           QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic) + CRLF +
           QStringLiteral("Recibo: %1 ").arg(Recibo) + CRLF +
           QStringLiteral("Status Código: %1 ").arg(cStat) + CRLF +
           QStringLiteral("Status Descrição: %1 ").arg(xMotivo) + CRLF +
           QStringLiteral("UF: %1 ").arg(SiglaDoCodigoUF(cUF)) + CRLF;
}

// =================================================================================
// TNFeConsulta

TNFeConsulta::TNFeConsulta(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais)
{
    // Qualified call so this class's defaults are set while it is being constructed.
    TNFeConsulta::Clear();
}

TNFeConsulta::~TNFeConsulta() = default;

void TNFeConsulta::Clear()
{
    TNFeWebService::Clear();
    FPStatus = stNFeConsulta;
    FPLayout = LayNfeConsulta;
    FPArqEnv = QStringLiteral("ped-sit");
    FPArqResp = QStringLiteral("sit");
    verAplic.clear();
    cStat = 0;
    XMotivo.clear();
    Protocolo.clear();
    DhRecbto = TDateTime();
    versao.clear();
    RetNFeDFe.clear();
    FArquivosGravados.clear();
    if (FPConfiguracoesNFe) {
        TpAmb = FPConfiguracoesNFe->WebServices()->Ambiente();
        cUF = FPConfiguracoesNFe->WebServices()->UFCodigo();
    }
    // Holders of the last protocol, cancellation and events are replaced on every Clear.
    FprotNFe = std::make_unique<TProcNFe>();
    FretCancNFe = std::make_unique<TRetCancNFe>();
    FprocEventoNFe = std::make_unique<TRetEventoNFeCollection>();
}

void TNFeConsulta::SetNFeChave(const QString& AValue)
{
    // The same text as stored returns at once without being checked again; new text is stored as
    // digits only, and an invalid key throws and keeps the old one.
    if (AValue == FNFeChave)
        return;
    const QString digitos = ApenasDigitos(AValue);
    if (!ConferirChaveAcesso(digitos))
        throw EKerboNFeException(QStringLiteral("Chave \"") + AValue + QStringLiteral("\" inválida."));
    FNFeChave = digitos;
}

void TNFeConsulta::DefinirURL()
{
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();
    // Model and UF come from the key itself, so the query goes to the key's UF whatever UF is
    // configured.
    const QString modelo = ModeloDFParaSigla(ExtrairModeloChaveAcesso(FNFeChave));
    cUF = CodigoUFDaChave(FNFeChave);
    double versao = VersaoDFParaNumero(FPConfiguracoesNFe->Geral()->VersaoDF());
    // The environment comes from the first loaded invoice when there is one, otherwise from the
    // configuration.
    TpAmb = FNotasFiscais && FNotasFiscais->Count() > 0 ? FNotasFiscais->Items(0)->NFe().Ide.tpAmb
                                                        : FPConfiguracoesNFe->WebServices()->Ambiente();
    QString sigla;
    switch (FPConfiguracoesNFe->Geral()->FormaEmissao()) {
        case teSVCAN: sigla = QStringLiteral("SVC-AN"); break;
        case teSVCRS: sigla = QStringLiteral("SVC-RS"); break;
        default: sigla = SiglaDoCodigoUF(cUF); break;
    }
    FPKerboNFe->LerServicoDeParams(modelo, sigla, TpAmb, LayOutParaTexto(LayNfeConsulta), versao, FPURL, FPServico,
                                   FPSoapAction);
    FPVersaoServico = VersaoComoTexto(versao);
}

QString TNFeConsulta::GerarUFSoap()
{
    // The SOAP header's UF is taken from the key, matching the UF used in DefinirURL.
    return QStringLiteral("<cUF>") + QString::number(CodigoUFDaChave(FNFeChave)) + QStringLiteral("</cUF>");
}

void TNFeConsulta::DefinirServicoEAction()
{
    const auto* geral = FPConfiguracoesNFe->Geral();
    if (geral->VersaoDF() >= ve400) {
        if (FPServico.isEmpty())
            FPServico = GerarPrefixoWSDL() + QStringLiteral("NFeConsultaProtocolo4");
        if (FPSoapAction.isEmpty())
            FPSoapAction = FPServico + QStringLiteral("/nfeConsultaNF");
        return;
    }
    // Same four-part test as for the status service: UF code 29, NFe model, version 3.10 and
    // normal emission select the name without the "2".
    if (FPConfiguracoesNFe->WebServices()->UFCodigo() == 29 && geral->ModeloDF() == moNFe && geral->VersaoDF() == ve310 &&
        geral->FormaEmissao() == teNormal)
        FPServico = GerarPrefixoWSDL() + QStringLiteral("NfeConsulta");
    else
        FPServico = GerarPrefixoWSDL() + QStringLiteral("NfeConsulta2");
    FPSoapAction = FPServico;
}

void TNFeConsulta::DefinirParamsIntegrador()
{
    TNFeWebService::DefinirParamsIntegrador();
    if (IKerboIntegradorWS* integrador = IntegradorWS()) {
        integrador->Parametros().removeIf([](const QString& p) { return p.startsWith(QLatin1String("versaoDados=")); });
        integrador->Parametros().append(QStringLiteral("versaoDados=") +
                                        VersaoDFParaTexto(FPConfiguracoesNFe->Geral()->VersaoDF()));
    }
    DefinirMetodo(IntegradorWS(), FPConfiguracoesNFe, QStringLiteral("NfeConsulta2Soap12"));
}

void TNFeConsulta::DefinirDadosMsg()
{
    // Situation request for the stored key and environment, in the service version.
    TConsSitNFe pedido;
    pedido.tpAmb = TpAmb;
    pedido.chNFe = FNFeChave;
    pedido.Versao = FPVersaoServico;
    AjustarOpcoes(pedido.Gerador.Opcoes);
    pedido.GerarXML();
    FPDadosMsg = pedido.Gerador.ArquivoFormatoXML;
}

QString TNFeConsulta::GerarPrefixoArquivo()
{
    // File names for this query start with the key.
    return FNFeChave.trimmed();
}

bool TNFeConsulta::TratarResposta()
{
    FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("NfeConsultaNF2Result"), QStringLiteral("NfeConsultaNFResult"),
                                    QStringLiteral("nfeResultMsg")},
                                   FPRetornoWS, false, true)
                  .trimmed();
    VerificarSemResposta();

    TRetConsSitNFe ret;
    ret.Leitor.Arquivo = RetWSComoTexto();
    if (!ret.LerXml())
        throw EKerboDFeException(QStringLiteral("Resposta do webservice sem o elemento esperado: retConsSitNFe"));
    versao = ret.versao;
    TpAmb = ret.tpAmb;
    verAplic = ret.verAplic;
    cStat = ret.cStat;
    XMotivo = ret.xMotivo;
    cUF = ret.cUF;
    FPMsg = XMotivo;

    bool cancelada = false;
    // A cancellation answer with a non-zero code marks the key cancelled and gives its protocol
    // and time.
    if (ret.retCancNFe.cStat > 0) {
        *FretCancNFe = ret.retCancNFe;
        Protocolo = ret.retCancNFe.nProt;
        DhRecbto = ret.retCancNFe.dhRecbto;
        FPMsg = ret.xMotivo;
        cancelada = true;
    }

    FprotNFe->Assign(ret.protNFe);

    // The stored events are replaced only when this answer carries some; otherwise those left by
    // Clear stay.
    if (ret.procEventoNFe.Count() > 0) {
        FprocEventoNFe->Clear();
        for (int i = 0; i < ret.procEventoNFe.Count(); ++i) {
            const TRetEventoNFe& origem = ret.procEventoNFe.GetItem(i)->RetEventoNFe;
            // A copy read from the same text: every field of the event and of its answers.
            TRetEventoNFe& copia = FprocEventoNFe->New()->RetEventoNFe;
            copia.Leitor.Arquivo = origem.XML;
            copia.XML = origem.XML;
            copia.LerXml();
            copia.idLote = origem.idLote;
            for (int k = 0; k < origem.retEvento.Count(); ++k) {
                const TRetInfEvento& r = origem.retEvento.GetItem(k)->RetInfEvento;
                // Cancellation and cancellation-by-substitution events both mark the key
                // cancelled, and the last such event found gives the protocol, time and message.
                if (r.tpEvento == teCancelamento || r.tpEvento == teCancSubst) {
                    cancelada = true;
                    Protocolo = r.nProt;
                    DhRecbto = r.dhRegEvento;
                    FPMsg = r.xMotivo;
                }
            }
        }
    }

    // The authorisation protocol fills these only when nothing marked a cancellation.
    if (!cancelada && !ret.protNFe.nProt.isEmpty()) {
        Protocolo = ret.protNFe.nProt;
        DhRecbto = ret.protNFe.dhRecbto;
        FPMsg = ret.protNFe.xMotivo;
    }

    // Only processed or cancelled codes go on; any other code returns false with no invoice update
    // and no file.
    const bool resultado = TKerboNFe::CstatProcessado(ret.cStat) || TKerboNFe::CstatCancelada(ret.cStat);
    if (!resultado)
        return false;

    // The events of the key as the answer holds them, in its own bytes.
    QString eventos;
    const qsizetype inicio = FPRetWS.indexOf(QLatin1String("<procEventoNFe"));
    // Events are kept only when a non-empty procEventoNFe element exists; the text runs from its
    // first opening to the retConsSitNFe close, or to the end of the answer.
    if (inicio >= 0 && !ExtrairTagXml(FPRetWS, QStringLiteral("procEventoNFe")).trimmed().isEmpty()) {
        const qsizetype fim = FPRetWS.indexOf(QLatin1String("</retConsSitNFe"), inicio);
        eventos = FPRetWS.mid(inicio, fim < 0 ? -1 : fim - inicio);
    }

    // With invoices loaded, only the one matching the key is updated, and none matching means
    // nothing is written; with none loaded, events are saved alone when asked for.
    if (FNotasFiscais && FNotasFiscais->Count() > 0) {
        if (NotaFiscal* nota = NotaDaChave(FNotasFiscais, FNFeChave))
            AtualizarNota(*nota, ret, eventos);
    } else if (ExtrairEventos && FPConfiguracoesNFe->Arquivos()->Salvar() && !eventos.isEmpty()) {
        GravarEventos(eventos);
    }
    return true;
}

void TNFeConsulta::AtualizarNota(NotaFiscal& ANota, const TRetConsSitNFe& ARet, const QString& AEventos)
{
    TConfiguracoesNFe* conf = FPConfiguracoesNFe;
    const bool atualizarCancelado = conf->Geral()->AtualizarXMLCancelado();
    // Updating starts true when a protocol XML came back, is switched off for cancelled codes
    // unless cancelled XML updating is enabled, and is switched back on whenever the protocol
    // itself is processed.
    bool atualizar = !ARet.XMLprotNFe.isEmpty();
    if (atualizar && TKerboNFe::CstatCancelada(ARet.cStat) && !atualizarCancelado)
        atualizar = false;
    if (!atualizar && TKerboNFe::CstatProcessado(ARet.protNFe.cStat))
        atualizar = true;

    // The digest must match only when updating with a processed protocol; otherwise only a
    // differing non-empty protocol digest fails.
    ConferirDigest(conf, ANota, ARet.protNFe.digVal, atualizar && TKerboNFe::CstatProcessado(ARet.protNFe.cStat));

    TProcNFe& proc = ANota.NFe().procNFe;
    // The situation code is stored even when nothing else is updated.
    proc.cStat = ARet.cStat;
    if (atualizar) {
        // Cancelled with updating enabled: the protocol and time come from TratarResposta's
        // result, a cancellation event or retCancNFe, and the invoice regenerates its XML from its
        // data.
        if (TKerboNFe::CstatCancelada(ARet.cStat) && atualizarCancelado) {
            proc.tpAmb = ARet.tpAmb;
            proc.verAplic = ARet.verAplic;
            proc.chNFe = ARet.chNfe;
            proc.dhRecbto = DhRecbto;
            proc.nProt = Protocolo;
            proc.digVal = ARet.protNFe.digVal;
            proc.cStat = ARet.cStat;
            proc.xMotivo = ARet.xMotivo;
            proc.Versao = ARet.protNFe.Versao;
            ANota.GerarXML();
        } else {
            const TProcNFe& p = ARet.protNFe;
            proc.tpAmb = p.tpAmb;
            proc.verAplic = p.verAplic;
            proc.chNFe = p.chNFe;
            proc.dhRecbto = p.dhRecbto;
            proc.nProt = p.nProt;
            proc.digVal = p.digVal;
            proc.cStat = p.cStat;
            proc.xMotivo = p.xMotivo;
            proc.Versao = p.Versao;
            proc.cMsg = p.cMsg;
            proc.xMsg = p.xMsg;

            TProcNFe documento;
            // Otherwise a new nfeProc joins the current original XML with the protocol text, whose
            // single quotes are first turned into double quotes.
            documento.XML_NFe = RemoverCabecalhoXml(ANota.XMLOriginal());
            QString protocolo = ARet.XMLprotNFe;
            protocolo.replace(u'\'', u'"');
            documento.XML_prot = FormaUTF8(protocolo);
            // An empty protocol version falls back to the service version.
            documento.Versao = p.Versao.isEmpty() ? FPVersaoServico : p.Versao;
            AjustarOpcoes(documento.Gerador.Opcoes);
            documento.GerarXML();
            ANota.SetXMLOriginal(documento.Gerador.ArquivoFormatoXML);
        }
    }

    RetNFeDFe.clear();
    // With events, a combined document is built from the invoice's nfeProc and the raw events,
    // both tagged with the answer's version.
    if (!AEventos.isEmpty())
        RetNFeDFe = DeclaracaoXmlUTF8() + QStringLiteral("<NFeDFe><procNFe versao=\"") + versao + QStringLiteral("\">") +
                    ExtrairTagXml(ANota.XMLOriginal(), QStringLiteral("nfeProc")) +
                    QStringLiteral("</procNFe><procEventoNFe versao=\"") + versao + QStringLiteral("\">") + AEventos +
                    QStringLiteral("</procEventoNFe></NFeDFe>");

    // No file is written unless saving is on and the invoice was updated.
    if (!conf->Arquivos()->Salvar() || !atualizar)
        return;
    const TNFe& nfe = ANota.NFe();
    // The folder follows the emission date when so configured, otherwise the current time, plus
    // the emitter's CNPJ/CPF, IE and model.
    const TDateTime data = conf->Arquivos()->EmissaoPathNFe() ? nfe.Ide.dEmi : Now();
    const QString pasta =
        PastaComBarra(conf->Arquivos()->GetPathNFe(data, nfe.Emit.CNPJCPF, nfe.Emit.IE, nfe.Ide.modelo));
    if (!RetNFeDFe.isEmpty()) {
        const QString nome = FNFeChave + QStringLiteral("-NFeDFe.xml");
        FPKerboNFe->Gravar(nome, RetNFeDFe, pasta, true);
        FArquivosGravados.append(pasta + nome);
    }
    GravarNotaProcessada(FPKerboNFe, ANota);
    if (ExtrairEventos && !AEventos.isEmpty())
        GravarEventos(AEventos);
}

void TNFeConsulta::GravarEventos(const QString& AEventos)
{
    const QString abre = QStringLiteral("<procEventoNFe");
    const QString fecha = QStringLiteral("</procEventoNFe>");
    qsizetype pos = 0;
    while (true) {
        // Each opening is paired with the next closing after it; the scan stops at the first
        // opening without a closing, and whatever precedes the first opening is skipped.
        const qsizetype ini = AEventos.indexOf(abre, pos);
        if (ini < 0)
            break;
        const qsizetype fim = AEventos.indexOf(fecha, ini);
        if (fim < 0)
            break;
        const QString elemento = AEventos.mid(ini, fim + fecha.size() - ini);
        pos = fim + fecha.size();

        const qsizetype fimAbertura = elemento.indexOf(u'>');
        // The content is what lies between the first '>' of the element and its closing tag, e.g.
        // <procEventoNFe versao="x"><evento/></procEventoNFe> gives <evento/>, re-wrapped with
        // this answer's version and the namespace.
        const QString conteudo = elemento.mid(fimAbertura + 1, elemento.size() - fecha.size() - fimAbertura - 1);
        const QString documento = QStringLiteral("<procEventoNFe versao=\"") + versao + QStringLiteral("\" xmlns=\"") +
                                  FPKerboNFe->GetNameSpaceURI() + QStringLiteral("\">") + conteudo + fecha;

        // The name is taken from the event's Id only when it is exactly type, key and
        // sequence in digits: anything else from an answer never reaches a file name.
        QString nome = TextoEntreMarcadores(documento, QStringLiteral("Id=\"ID"), QStringLiteral("\""));
        // Without exactly 52 digits the name becomes the current date and time.
        if (!SoDigitos(nome, 52))
            nome = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Now());

        // An event type that does not parse files under teNaoMapeado, and the folder uses the
        // digits of the first CNPJ element found.
        bool ok = false;
        const TtessalTpEvento tipo =
            TextoParaTpEventoNFe(ok, ConteudoEntreTags(documento, QStringLiteral("tpEvento")).trimmed());
        const QString cnpj = ApenasDigitos(ConteudoEntreTags(documento, QStringLiteral("CNPJ")));
        const QString pasta =
            PastaComBarra(FPConfiguracoesNFe->Arquivos()->GetPathEvento(ok ? tipo : teNaoMapeado, cnpj, QString()));
        const QString arquivo = nome + QStringLiteral("-procEventoNFe.xml");
        FPKerboNFe->Gravar(arquivo, documento, pasta, true);
        // Every written path is recorded so the caller can list the files from this query.
        FArquivosGravados.append(pasta + arquivo);
    }
}

QString TNFeConsulta::GerarMsgLog()
{
    return QStringLiteral("Versão Layout: %1 ").arg(versao) + CRLF +
           QStringLiteral("Identificador: %1 ").arg(FNFeChave) + CRLF +
           QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteParaTexto(TpAmb)) + CRLF +
           QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic) + CRLF +
           QStringLiteral("Status Código: %1 ").arg(cStat) + CRLF +
           QStringLiteral("Status Descrição: %1 ").arg(XMotivo) + CRLF +
           QStringLiteral("UF: %1 ").arg(SiglaDoCodigoUF(cUF)) + CRLF +
           QStringLiteral("Chave Acesso: %1 ").arg(FNFeChave) + CRLF +
           QStringLiteral("Recebimento: %1 ").arg(DataHoraOuVazio(DhRecbto)) + CRLF +
           QStringLiteral("Protocolo: %1 ").arg(Protocolo) + CRLF +
           QStringLiteral("Digest Value: %1 ").arg(FprotNFe->digVal) + CRLF;
}

// =================================================================================
// TNFeInutilizacao

TNFeInutilizacao::TNFeInutilizacao(TKerboNFe* AOwner) : TNFeWebService(AOwner)
{
    // Qualified call so this class's defaults are set while it is being constructed.
    TNFeInutilizacao::Clear();
}

void TNFeInutilizacao::Clear()
{
    TNFeWebService::Clear();
    FPStatus = stNFeInutilizacao;
    FPLayout = LayNfeInutilizacao;
    FPArqEnv = QStringLiteral("ped-inu");
    FPArqResp = QStringLiteral("inu");
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    versao.clear();
    dhRecbto = TDateTime();
    Protocolo.clear();
    XML_ProcInutNFe.clear();
    if (FPConfiguracoesNFe) {
        TpAmb = FPConfiguracoesNFe->WebServices()->Ambiente();
        cUF = FPConfiguracoesNFe->WebServices()->UFCodigo();
    }
}

void TNFeInutilizacao::SetJustificativa(const QString& AValue)
{
    // The text is trimmed before the checks, so "  abc  " counts as 3 characters and stops; 14
    // characters stop and 15 pass; what is stored is the trimmed text.
    const QString texto = AValue.trimmed();
    if (texto.isEmpty())
        Interromper(FPKerboNFe,
                    QStringLiteral("Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"));
    if (texto.size() < 15)
        Interromper(FPKerboNFe, QStringLiteral("A Justificativa para Inutilização de numeração da Nota Fiscal "
                                               "Eletronica deve ter no minimo 15 caracteres"));
    FJustificativa = texto;
}

void TNFeInutilizacao::DefinirURL()
{
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();
    bool ok = false;
    // The model number must map to a known model, otherwise this throws; the UF comes from the
    // configuration, not from any invoice.
    const TtessalModeloDF modelo = TextoParaModeloDF(ok, QString::number(Modelo));
    if (!ok)
        throw EKerboNFeException(QStringLiteral("Modelo Inválido: ") + QString::number(Modelo));
    double versao = VersaoDFParaNumero(FPConfiguracoesNFe->Geral()->VersaoDF());
    FPKerboNFe->LerServicoDeParams(ModeloDFParaSigla(modelo), FPConfiguracoesNFe->WebServices()->UF(),
                                   FPConfiguracoesNFe->WebServices()->Ambiente(), LayOutParaTexto(LayNfeInutilizacao),
                                   versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = VersaoComoTexto(versao);
}

void TNFeInutilizacao::DefinirServicoEAction()
{
    const auto* geral = FPConfiguracoesNFe->Geral();
    if (geral->VersaoDF() >= ve400) {
        if (FPServico.isEmpty())
            FPServico = GerarPrefixoWSDL() + QStringLiteral("NFeInutilizacao4");
        if (FPSoapAction.isEmpty())
            FPSoapAction = FPServico + QStringLiteral("/nfeInutilizacaoNF");
        return;
    }
    bool ok = false;
    // A model that does not parse leaves ok false, which sends the request down the generic
    // pre-4.00 branch.
    const TtessalModeloDF modelo = TextoParaModeloDF(ok, QString::number(Modelo));
    if (FPConfiguracoesNFe->WebServices()->UFCodigo() == 29 && ok && modelo == moNFe && geral->VersaoDF() == ve310 &&
        geral->FormaEmissao() == teNormal) {
        // In the special case a service name from the parameters is kept, but the action is always
        // rebuilt from it.
        if (FPServico.isEmpty())
            FPServico = GerarPrefixoWSDL() + QStringLiteral("NfeInutilizacao");
        FPSoapAction = FPServico + QStringLiteral("/NfeInutilizacao");
    } else {
        FPServico = GerarPrefixoWSDL() + QStringLiteral("NfeInutilizacao2");
        FPSoapAction = FPServico;
    }
}

void TNFeInutilizacao::DefinirParamsIntegrador()
{
    TNFeWebService::DefinirParamsIntegrador();
    if (IKerboIntegradorWS* integrador = IntegradorWS()) {
        integrador->Parametros().removeIf([](const QString& p) { return p.startsWith(QLatin1String("versaoDados=")); });
        integrador->Parametros().append(QStringLiteral("versaoDados=") +
                                        VersaoDFParaTexto(FPConfiguracoesNFe->Geral()->VersaoDF()));
    }
    DefinirMetodo(IntegradorWS(), FPConfiguracoesNFe, QStringLiteral("NfeInutilizacao2Soap12"));
}

void TNFeInutilizacao::DefinirDadosMsg()
{
    TinutNFe pedido;
    AjustarOpcoes(pedido.Gerador.Opcoes);
    pedido.tpAmb = FPConfiguracoesNFe->WebServices()->Ambiente();
    pedido.cUF = FPConfiguracoesNFe->WebServices()->UFCodigo();
    pedido.ano = Ano;
    pedido.CNPJ = CNPJ;
    pedido.modelo = Modelo;
    pedido.serie = Serie;
    pedido.nNFIni = NumeroInicial;
    pedido.nNFFin = NumeroFinal;
    pedido.xJust = FJustificativa;
    pedido.Versao = FPVersaoServico;
    pedido.GerarXML();
    // The request is signed in its 8-bit form on the infInut element of inutNFe, and the failure
    // text given is used if signing fails.
    AssinarXML(FormaUTF8(pedido.Gerador.ArquivoFormatoXML), QStringLiteral("inutNFe"), QStringLiteral("infInut"),
               QStringLiteral("Falha ao assinar Inutilização Nota Fiscal Eletrônica "));
    // The ID generated with the request becomes the file prefix.
    FID = pedido.ID;
}

QString TNFeInutilizacao::GerarPrefixoArquivo()
{
    // Only the ID's digits name the files.
    return ApenasDigitos(FID).trimmed();
}

bool TNFeInutilizacao::TratarResposta()
{
    FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("nfeInutilizacaoNF2Result"), QStringLiteral("nfeInutilizacaoNFResult"),
                                    QStringLiteral("nfeResultMsg")},
                                   FPRetornoWS, false, true)
                  .trimmed();
    VerificarSemResposta();

    TRetInutNFe ret;
    ret.Leitor.Arquivo = RetWSComoTexto();
    if (!ret.LerXml())
        throw EKerboDFeException(QStringLiteral("Resposta do webservice sem o elemento esperado: retInutNFe"));
    versao = ret.versao;
    TpAmb = ret.tpAmb;
    verAplic = ret.verAplic;
    cStat = ret.cStat;
    xMotivo = ret.xMotivo;
    cUF = ret.cUF;
    dhRecbto = ret.dhRecbto;
    Protocolo = ret.nProt;
    FPMsg = xMotivo;

    // Both codes build the procInut document from the sent and answered XML without their
    // declarations and fix its file name, but only 102 returns true.
    if (cStat == 102 || cStat == 563) {
        XML_ProcInutNFe = DeclaracaoXmlUTF8() + QStringLiteral("<ProcInutNFe versao=\"") + FPVersaoServico +
                          QStringLiteral("\" xmlns=\"") + FPKerboNFe->GetNameSpaceURI() + QStringLiteral("\">") +
                          RemoverCabecalhoXml(FPDadosMsg) + RemoverCabecalhoXml(FPRetWS) +
                          QStringLiteral("</ProcInutNFe>");
        TArquivosConfNFe* arquivos = FPConfiguracoesNFe->Arquivos();
        // The CNPJ goes into the folder only when folders are separated by CNPJ.
        const QString pasta = PastaComBarra(arquivos->GetPathInu(arquivos->SepararPorCNPJ() ? CNPJ : QString(), QString()));
        const QString nome = GerarPrefixoArquivo() + QStringLiteral("-procInutNFe.xml");
        // NomeArquivo is set even when saving is off, so it can name a file that was not written.
        NomeArquivo = pasta + nome;
        if (arquivos->Salvar())
            FPKerboNFe->Gravar(nome, XML_ProcInutNFe, pasta, true);
    }
    return cStat == 102;
}

QString TNFeInutilizacao::GerarMsgLog()
{
    return QStringLiteral("Versão Layout: %1 ").arg(versao) + CRLF +
           QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteParaTexto(TpAmb)) + CRLF +
           QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic) + CRLF +
           QStringLiteral("Status Código: %1 ").arg(cStat) + CRLF +
           QStringLiteral("Status Descrição: %1 ").arg(xMotivo) + CRLF +
           QStringLiteral("UF: %1 ").arg(SiglaDoCodigoUF(cUF)) + CRLF +
           QStringLiteral("Recebimento: %1 ").arg(DataHoraOuVazio(dhRecbto)) + CRLF;
}

// =================================================================================
// TNFeConsultaCadastro

TNFeConsultaCadastro::TNFeConsultaCadastro(TKerboNFe* AOwner) : TNFeWebService(AOwner)
{
    // Qualified call so this class's defaults are set while it is being constructed.
    TNFeConsultaCadastro::Clear();
}

TNFeConsultaCadastro::~TNFeConsultaCadastro() = default;

void TNFeConsultaCadastro::Clear()
{
    TNFeWebService::Clear();
    FPStatus = stNFeCadastro;
    FPLayout = LayNfeCadastro;
    FPArqEnv = QStringLiteral("ped-cad");
    FPArqResp = QStringLiteral("cad");
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    versao.clear();
    DhCons = TDateTime();
    if (FPConfiguracoesNFe)
        cUF = FPConfiguracoesNFe->WebServices()->UFCodigo();
    // The register reader is replaced on every Clear, so results of an earlier query do not stay.
    FRetConsCad = std::make_unique<TRetConsCad>();
}

void TNFeConsultaCadastro::SetIE(const QString& AValue)
{
    // A non-empty value clears the other two identifiers so one kind is sent; an empty value
    // clears only its own, so SetCNPJ("x") then SetIE("") keeps the CNPJ.
    if (!AValue.isEmpty()) {
        FCNPJ.clear();
        FCPF.clear();
    }
    FIE = AValue;
}

void TNFeConsultaCadastro::SetCNPJ(const QString& AValue)
{
    if (!AValue.isEmpty()) {
        FIE.clear();
        FCPF.clear();
    }
    FCNPJ = AValue;
}

void TNFeConsultaCadastro::SetCPF(const QString& AValue)
{
    if (!AValue.isEmpty()) {
        FIE.clear();
        FCNPJ.clear();
    }
    FCPF = AValue;
}

bool TNFeConsultaCadastro::ComoMT() const
{
    // Special form only from version 4.00 with the UF, trimmed and uppercased, equal to "MT", so "
    // mt" also counts.
    return FPConfiguracoesNFe->Geral()->VersaoDF() >= ve400 && UF.trimmed().toUpper() == u"MT";
}

void TNFeConsultaCadastro::InicializarServico()
{
    TNFeWebService::InicializarServico();
    // The body element set by the base initialisation is saved before being swapped, and
    // FinalizarServico puts it back.
    FBodyElementGuardado = FPBodyElement;
    if (ComoMT())
        FPBodyElement = QStringLiteral("consultaCadastro");
}

void TNFeConsultaCadastro::FinalizarServico()
{
    TNFeWebService::FinalizarServico();
    // An empty saved value leaves the body element as it is.
    if (!FBodyElementGuardado.isEmpty())
        FPBodyElement = FBodyElementGuardado;
}

void TNFeConsultaCadastro::DefinirURL()
{
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();
    // An empty UF takes the configured one and keeps it, so GerarUFSoap, DefinirDadosMsg and
    // ComoMT then use it too.
    if (UF.isEmpty())
        UF = FPConfiguracoesNFe->WebServices()->UF();
    double versao = VersaoDFParaNumero(FPConfiguracoesNFe->Geral()->VersaoDF());
    FPKerboNFe->LerServicoDeParams(FPKerboNFe->GetNomeModeloDFe(), UF, FPConfiguracoesNFe->WebServices()->Ambiente(),
                                   LayOutParaTexto(LayNfeCadastro), versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = VersaoComoTexto(versao);
}

void TNFeConsultaCadastro::DefinirServicoEAction()
{
    if (FPConfiguracoesNFe->Geral()->VersaoDF() < ve400) {
        FPServico = GerarPrefixoWSDL() + QStringLiteral("CadConsultaCadastro2");
        FPSoapAction = FPServico;
        return;
    }
    if (FPServico.isEmpty())
        FPServico = GerarPrefixoWSDL() + QStringLiteral("CadConsultaCadastro4");
    if (FPSoapAction.isEmpty())
        FPSoapAction = FPServico + QStringLiteral("/consultaCadastro");
}

QString TNFeConsultaCadastro::GerarUFSoap()
{
    // The SOAP header's UF code comes from the UF acronym chosen for the query.
    return QStringLiteral("<cUF>") + QString::number(CodigoDaSiglaUF(UF)) + QStringLiteral("</cUF>");
}

void TNFeConsultaCadastro::DefinirParamsIntegrador()
{
    TNFeWebService::DefinirParamsIntegrador();
    if (IKerboIntegradorWS* integrador = IntegradorWS()) {
        integrador->Parametros().removeIf([](const QString& p) { return p.startsWith(QLatin1String("versaoDados=")); });
        integrador->Parametros().append(QStringLiteral("versaoDados=") +
                                        VersaoDFParaTexto(FPConfiguracoesNFe->Geral()->VersaoDF()));
    }
    DefinirMetodo(IntegradorWS(), FPConfiguracoesNFe, QStringLiteral("CadConsultaCadastro2Soap12"));
}

void TNFeConsultaCadastro::DefinirDadosMsg()
{
    TConsCad pedido;
    pedido.UF = UF;
    pedido.IE = FIE;
    pedido.CNPJ = FCNPJ;
    pedido.CPF = FCPF;
    // The register request always carries version "2.00", whatever the service version.
    pedido.Versao = QStringLiteral("2.00");
    AjustarOpcoes(pedido.Gerador.Opcoes);
    pedido.GerarXML();
    FPDadosMsg = pedido.Gerador.ArquivoFormatoXML;
    // In the special form the request also gets an nfeDadosMsg wrapper, added after generation.
    if (ComoMT())
        FPDadosMsg = QStringLiteral("<nfeDadosMsg>") + FPDadosMsg + QStringLiteral("</nfeDadosMsg>");
}

bool TNFeConsultaCadastro::TratarResposta()
{
    FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("consultaCadastro2Result"), QStringLiteral("nfeResultMsg"),
                                    QStringLiteral("consultaCadastro4Result")},
                                   FPRetornoWS, false, true)
                  .trimmed();
    VerificarSemResposta();
    FRetConsCad->Leitor.Arquivo = RetWSComoTexto();
    // Throws when the answer lacks the register answer element, before any field is copied.
    if (!FRetConsCad->LerXML())
        throw EKerboDFeException(QStringLiteral("Resposta do webservice sem o elemento esperado: retConsCad"));
    const TRetConsCad& r = *FRetConsCad;
    versao = r.versao;
    verAplic = r.verAplic;
    cStat = r.cStat;
    xMotivo = r.xMotivo;
    DhCons = r.dhCons;
    cUF = r.cUF;
    FPMsg = xMotivo;
    // Either 111 or 112 counts as success; any other code returns false with FPMsg filled.
    return cStat == 111 || cStat == 112;
}

QString TNFeConsultaCadastro::GerarMsgLog()
{
    return QStringLiteral("Versão Layout: %1 ").arg(versao) + CRLF +
           QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic) + CRLF +
           QStringLiteral("Status Código: %1 ").arg(cStat) + CRLF +
           QStringLiteral("Status Descrição: %1 ").arg(xMotivo) + CRLF +
           QStringLiteral("UF: %1 ").arg(SiglaDoCodigoUF(cUF)) + CRLF +
           QStringLiteral("Consulta: %1 ").arg(DataHoraOuVazio(DhCons)) + CRLF;
}
