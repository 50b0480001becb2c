#pragma once
// The NF-e web services: TNFeWebService, the NF-e base of every service (SSL type and SOAP
// header kept and restored around a call, the client certificate always presented), the
// national DF-e distribution with the filing of every distributed document, the event
// batch with one signature per event and the procEventoNFe of every registered event, the
// CSC administration, the free send of a ready message, and TWebServices, the container
// that owns one object of every service.
//
// Names built from outside data: a distributed document is filed under a name made from its
// access key only when that key is exactly 44 digits; event names are made only of the digits
// of a type code, key and sequence of their exact lengths. Anything else is logged and
// skipped, and the rest of the answer is filed.

#include "KerboDFeSSL.h"
#include "KerboDFeWebService.h"
#include "KerboNFeConfiguracoes.h"
#include "tessalAdmCSCNFCe.h"
#include "tessalConversaoNFe.h"
#include "tessalEnvEventoNFe.h"
#include "tessalRetAdmCSCNFCe.h"
#include "tessalRetConsCad.h"
#include "tessalRetConsReciDFe.h"
#include "tessalRetConsSitNFe.h"
#include "tessalRetConsStatServ.h"
#include "tessalRetDistDFeInt.h"
#include "tessalRetEnvNFe.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TKerboNFe;
class NotaFiscal;
class TNotasFiscais;

class TNFeWebService : public TDFeWebService {
public:
    explicit TNFeWebService(TKerboNFe* AOwner);
    QString ClassName() const override { return QStringLiteral("TNFeWebService"); }

    void Clear() override;

    TStatusKerboNFe Status() const { return FPStatus; }
    TLayOut Layout() const { return FPLayout; }
    TKerboNFe* KerboNFe() const { return FPKerboNFe; }
    TConfiguracoesNFe* ConfiguracoesNFe() const { return FPConfiguracoesNFe; }

    // The model of an access key (positions 21-22), or the configured model when the key
    // is empty or names none.
    TtessalModeloDF ExtrairModeloChaveAcesso(const QString& Chave) const;

protected:
    void InicializarServico() override;
    void DefinirURL() override;
    void DefinirParamsIntegrador() override;
    void EnviarDados() override;
    void FinalizarServico() override;
    QString GerarVersaoDadosSoap() override;

    // Answer body as characters: the raw answer carries the UTF-8 bytes one per character.
    QString RetWSComoTexto() const;
    static QString VersaoComoTexto(double AVersao);

    TStatusKerboNFe FPStatus = stIdle;
    // FinalizarServico reports stIdle; a service that runs several calls as one turns it off.
    bool FPInformarOciosoAoFinalizar = true;
    TLayOut FPLayout = LayNfeStatusServico;
    TKerboNFe* FPKerboNFe;
    TConfiguracoesNFe* FPConfiguracoesNFe;

private:
    TSSLType FOldSSLType = LT_all;
    QString FOldHeaderElement;
    bool FEstadoGuardado = false;
};

// --- Status, authorisation and receipts ---------------------------------------------------

// Waits that many milliseconds; the receipt query pauses through it (tests give one that
// only records the pauses).
using TNFeDormir = std::function<void(quint32 AMilissegundos)>;
// The local clock the status service compares the authority's receipt time with.
using TNFeRelogio = std::function<TDateTime()>;

class TNFeStatusServico : public TNFeWebService {
public:
    explicit TNFeStatusServico(TKerboNFe* AOwner);
    QString ClassName() const override { return QStringLiteral("TNFeStatusServico"); }
    void Clear() override;

    QString versao;
    TtessalTipoAmbiente tpAmb = taHomologacao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    TDateTime dhRecbto;
    int TMed = 0;
    TDateTime dhRetorno;
    QString xObs;

    // Now() unless replaced.
    TNFeRelogio Relogio;
    // True for an address on the servers of the virtual authority run by Rio Grande do Sul.
    static bool EhEnderecoSVRS(const QString& AURL);

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    void DefinirParamsIntegrador() override;
    bool TratarResposta() override;
    QString GerarMsgLog() override;
    QString GerarMsgErro(const std::exception& E) override;
};

// What the authorisation and both receipt services share: the layout version of the batch,
// taken from its first invoice, the address chosen from that invoice's model and state, and
// the refusal of a batch of another environment.
class TNFeWebServiceLote : public TNFeWebService {
public:
    TNFeWebServiceLote(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais);
    void Clear() override;

    TtessalTipoAmbiente TpAmb = taHomologacao;
    int cUF = 0;
    TtessalVersaoDF VersaoDF() const { return FVersaoDF; }

protected:
    void InicializarServico() override;
    void DefinirURL() override;
    // The layout of the call: the first for the authorisation family, the second otherwise.
    virtual TLayOut LayoutAutorizacao() const = 0;
    virtual TLayOut LayoutRecepcao() const = 0;
    void DefinirServicoEActionRecibo();
    void DefinirDadosMsgRecibo(const QString& ARecibo);
    void DefinirParamsIntegradorRecibo();

    TNotasFiscais* FNotasFiscais;
    TtessalVersaoDF FVersaoDF = ve400;
};

class TNFeRecepcao : public TNFeWebServiceLote {
public:
    TNFeRecepcao(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais);
    ~TNFeRecepcao() override;
    QString ClassName() const override { return QStringLiteral("TNFeRecepcao"); }
    void Clear() override;

    // Batch number as given; read back trimmed.
    QString Lote() const { return FLote.trimmed(); }
    void SetLote(const QString& AValue) { FLote = AValue; }
    bool Sincrono = false;
    bool Zipado = false;
    QString Recibo() const { return FRecibo.trimmed(); }

    QString versao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    TDateTime dhRecbto;
    int TMed = 0;
    QString Protocolo;

    TRetConsSitNFe& NFeRetornoSincrono() { return *FNFeRetornoSincrono; }
    TretEnvNFe& NFeRetorno() { return *FNFeRetorno; }

protected:
    TLayOut LayoutAutorizacao() const override { return LayNfeAutorizacao; }
    TLayOut LayoutRecepcao() const override { return LayNfeRecepcao; }
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    void DefinirParamsIntegrador() override;
    bool TratarResposta() override;
    QString GerarMsgLog() override;
    QString GerarPrefixoArquivo() override;

private:
    bool RespostaAssincrona() const;

    QString FLote;
    QString FRecibo;
    std::unique_ptr<TRetConsSitNFe> FNFeRetornoSincrono;
    std::unique_ptr<TretEnvNFe> FNFeRetorno;
};

// Both receipt queries: the same request, and the same reading of the answer, which
// succeeds on the status given at construction.
class TNFeWebServiceRecibo : public TNFeWebServiceLote {
public:
    TNFeWebServiceRecibo(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais, int AStatusSucesso);
    ~TNFeWebServiceRecibo() override;
    void Clear() override;

    QString versao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cMsg = 0;
    QString xMsg;

    TRetConsReciDFe& NFeRetorno() { return *FNFeRetorno; }

protected:
    TLayOut LayoutAutorizacao() const override { return LayNfeRetAutorizacao; }
    TLayOut LayoutRecepcao() const override { return LayNfeRetRecepcao; }
    void DefinirServicoEAction() override;
    void DefinirParamsIntegrador() override;
    bool TratarResposta() override;

    std::unique_ptr<TRetConsReciDFe> FNFeRetorno;

private:
    int FStatusSucesso;
};

class TNFeRetRecepcao : public TNFeWebServiceRecibo {
public:
    TNFeRetRecepcao(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais);
    ~TNFeRetRecepcao() override;
    QString ClassName() const override { return QStringLiteral("TNFeRetRecepcao"); }
    void Clear() override;
    // Waits, then asks again while the batch is being processed (at most Tentativas + 1
    // queries), then attaches the protocols to their invoices.
    bool Executar() override;

    QString Recibo() const { return FRecibo.trimmed(); }
    void SetRecibo(const QString& AValue) { FRecibo = AValue; }
    QString Protocolo;
    QString ChaveNFe;

    // Access keys of the loaded invoices that the last processed batch did not confirm; a
    // batch that confirmed some of them still returns true, and this list says which were not.
    const QStringList& NaoConfirmadas() const { return FNaoConfirmadas; }

    // Plain sleep of the calling thread unless replaced.
    TNFeDormir Dormir;

protected:
    void DefinirDadosMsg() override;
    QString GerarMsgLog() override;
    QString GerarPrefixoArquivo() override;

private:
    bool TratarProtocolos();

    QString FRecibo;
    QStringList FNaoConfirmadas;
};

class TNFeRecibo : public TNFeWebServiceRecibo {
public:
    TNFeRecibo(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais);
    ~TNFeRecibo() override;
    QString ClassName() const override { return QStringLiteral("TNFeRecibo"); }
    void Clear() override;

    QString Recibo;
    // NFeRetorno() holds the protocols of the batch, for the caller; no invoice is touched.

protected:
    void DefinirDadosMsg() override;
    QString GerarMsgLog() override;
};

// --- Consultation, voiding and register --------------------------------------------------------

class TNFeConsulta : public TNFeWebService {
public:
    TNFeConsulta(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais);
    ~TNFeConsulta() override;
    QString ClassName() const override { return QStringLiteral("TNFeConsulta"); }
    void Clear() override;

    const QString& NFeChave() const { return FNFeChave; }
    // Keeps the digits of a valid access key; raises EKerboNFeException otherwise.
    void SetNFeChave(const QString& AValue);
    bool ExtrairEventos = false;

    QString Protocolo;
    TDateTime DhRecbto;
    QString XMotivo;
    QString versao;
    TtessalTipoAmbiente TpAmb = taHomologacao;
    QString verAplic;
    int cStat = 0;
    int cUF = 0;
    QString RetNFeDFe;

    TProcNFe& protNFe() { return *FprotNFe; }
    TRetCancNFe& retCancNFe() { return *FretCancNFe; }
    TRetEventoNFeCollection& procEventoNFe() { return *FprocEventoNFe; }
    // Files written by the last call (combined document, extracted events), full paths.
    const QStringList& ArquivosGravados() const { return FArquivosGravados; }

protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    void DefinirParamsIntegrador() override;
    QString GerarUFSoap() override;
    bool TratarResposta() override;
    QString GerarMsgLog() override;
    QString GerarPrefixoArquivo() override;

private:
    void AtualizarNota(NotaFiscal& ANota, const TRetConsSitNFe& ARet, const QString& AEventos);
    void GravarEventos(const QString& AEventos);

    QString FNFeChave;
    TNotasFiscais* FNotasFiscais;
    std::unique_ptr<TProcNFe> FprotNFe;
    std::unique_ptr<TRetCancNFe> FretCancNFe;
    std::unique_ptr<TRetEventoNFeCollection> FprocEventoNFe;
    QStringList FArquivosGravados;
};

class TNFeInutilizacao : public TNFeWebService {
public:
    explicit TNFeInutilizacao(TKerboNFe* AOwner);
    QString ClassName() const override { return QStringLiteral("TNFeInutilizacao"); }
    void Clear() override;

    const QString& ID() const { return FID; }
    QString CNPJ;
    int Modelo = 0;
    int Serie = 0;
    int Ano = 0;
    int NumeroInicial = 0;
    int NumeroFinal = 0;
    const QString& Justificativa() const { return FJustificativa; }
    // Trimmed; an empty one or one shorter than 15 characters is refused and the call is
    // stopped, whatever the log hook does: the previous justification is never kept for it.
    void SetJustificativa(const QString& AValue);

    QString Protocolo;
    QString versao;
    TtessalTipoAmbiente TpAmb = taHomologacao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    TDateTime dhRecbto;
    QString XML_ProcInutNFe;
    QString NomeArquivo;

protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    void DefinirParamsIntegrador() override;
    bool TratarResposta() override;
    QString GerarMsgLog() override;
    QString GerarPrefixoArquivo() override;

private:
    QString FID;
    QString FJustificativa;
};

class TNFeConsultaCadastro : public TNFeWebService {
public:
    explicit TNFeConsultaCadastro(TKerboNFe* AOwner);
    ~TNFeConsultaCadastro() override;
    QString ClassName() const override { return QStringLiteral("TNFeConsultaCadastro"); }
    void Clear() override;

    QString UF;
    // Each of the three identifiers, when not empty, empties the other two.
    const QString& IE() const { return FIE; }
    void SetIE(const QString& AValue);
    const QString& CNPJ() const { return FCNPJ; }
    void SetCNPJ(const QString& AValue);
    const QString& CPF() const { return FCPF; }
    void SetCPF(const QString& AValue);

    QString versao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    TDateTime DhCons;

    TRetConsCad& RetConsCad() { return *FRetConsCad; }

protected:
    void InicializarServico() override;
    void FinalizarServico() override;
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    void DefinirParamsIntegrador() override;
    QString GerarUFSoap() override;
    bool TratarResposta() override;
    QString GerarMsgLog() override;

private:
    bool ComoMT() const;

    QString FIE;
    QString FCNPJ;
    QString FCPF;
    QString FBodyElementGuardado;
    std::unique_ptr<TRetConsCad> FRetConsCad;
};

// --- DF-e distribution ---------------------------------------------------------------------

class TDistribuicaoDFe : public TNFeWebService {
public:
    explicit TDistribuicaoDFe(TKerboNFe* AOwner);
    QString ClassName() const override { return QStringLiteral("TDistribuicaoDFe"); }
    void Clear() override;

    // Inputs (kept from call to call).
    int cUFAutor = 0;
    QString CNPJCPF;
    QString ultNSU;
    QString NSU;
    QString chNFe;
    // Judges a full invoice before it is filed under its name: empty accepts it, and the
    // document's XML (which it may replace by the text it checked) is filed; a reason keeps
    // it in PastaRecusados() instead (MotivoRecusa, ArquivoRecusado of the document), so a
    // refused one never replaces a file accepted before. Unset: every one is filed. It may set
    // the document's FalhaArquivo instead (its name is taken by what it cannot set aside): the
    // filing then stops there. An exception is no verdict but a failure of the check's own
    // means (a database error): the document then gets FalhaArquivo with it, and is neither
    // filed nor refused.
    std::function<QString(TdocZipCollectionItem& ADocumento)> ConferirNotaCompleta;
    // Told once a full invoice's text is the file under its name (filed now, or found there
    // already byte for byte), with that file.
    std::function<void(const TdocZipCollectionItem& ADocumento, const QString& AArquivo)> AoArquivarNota;

    // Outputs of the last call.
    const QString& NomeArq() const { return FNomeArq; }
    const QStringList& ListaArqs() const { return FListaArqs; }
    TRetDistDFeInt& retDistDFeInt() { return *FretDistDFeInt; }
    // Why the copy of the last answer (the exchange's record) could not be written, on one
    // line naming the file; empty when it was, or when none is kept.
    const QString& FalhaCopiaResposta() const { return FFalhaCopiaResposta; }

    // The folder a distributed document is filed in.
    QString GerarPathDistribuicao(const TdocZipCollectionItem& AItem);
    // Where full invoices that failed their check are set aside, beside the unreadable ones.
    QString PastaRecusados();
    // The file name of a distributed document, without folder; empty when the document has
    // none or its key or event identity is not of digits of the required lengths.
    static QString NomeArquivoDocumento(const TdocZipCollectionItem& AItem);
    // A symbolic link to nothing at a document's path, met alike whatever the document's kind.
    // One to a missing target (a shared folder not mounted, a file moved away) is never replaced
    // by the document: it stays as it is and ADoc's FalhaArquivo names it and its target (false).
    // One in a loop never leads anywhere: it is in the way and goes to PastaRecusados() as
    // SepararRecusado moves it, ADoc's LinkSeparado saying so (true), or, when it cannot be moved,
    // stays with FalhaArquivo (false). True for anything else at the path, left to the filing.
    bool LiberarLinkSemDestino(TdocZipCollectionItem& ADoc, const QString& AArquivo);
    // Moves what stands at AArquivo (a link as the link) into PastaRecusados() without replacing
    // anything there, and says what became of it: where it went and, for a link, its target; or
    // that it stays where it is, and why. AMovido tells whether it went.
    QString SepararRecusado(const QString& AArquivo, bool* AMovido = nullptr);

protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    // The documents of the answer are filed by now: a copy of it that cannot be written is
    // said in FalhaCopiaResposta and takes none of them with it.
    void SalvarResposta() override;
    QString GerarMsgLog() override;
    QString GerarMsgErro(const std::exception& E) override;
    QString ElementoRespostaEsperado() const override { return QStringLiteral("retDistDFeInt"); }

private:
    // Asks ConferirNotaCompleta about the full invoice; true when it is refused, after it was
    // kept among the refused ones; false with FalhaArquivo set when the check itself failed.
    bool Recusar(TdocZipCollectionItem& ADoc);
    // Keeps a refused document (MotivoRecusa set) among the refused ones, and logs it; when it
    // cannot, FalhaArquivo says where and why.
    void Separar(TdocZipCollectionItem& ADoc);
    // Files a full invoice under its name in APasta without ever replacing a file there: the
    // same bytes there leave all as it is; other bytes, or anything but a regular file, stay,
    // and the document is left unfiled with FalhaArquivo (never refused for it).
    void ArquivarNota(TdocZipCollectionItem& ADoc, const QString& APasta);
    QString FNomeArq;
    QStringList FListaArqs;
    QString FFalhaCopiaResposta;
    std::unique_ptr<TRetDistDFeInt> FretDistDFeInt;
};

// --- Events ----------------------------------------------------------------------------------

class TNFeEnvEvento : public TNFeWebService {
public:
    TNFeEnvEvento(TKerboNFe* AOwner, TEventoNFe* AEvento);
    QString ClassName() const override { return QStringLiteral("TNFeEnvEvento"); }
    void Clear() override;

    qint64 idLote = 0;
    int cStat = 0;
    QString xMotivo;
    TtessalTipoAmbiente TpAmb = taHomologacao;

    TEventoNFe* Evento() const { return FPEvento; }
    TRetEventoNFe& EventoRetorno() { return *FEventoRetorno; }

    // The event schema of a type (the detail it carries); schErro for a type outside the
    // services' table.
    static TSchemaNFe SchemaDoEvento(TtessalTpEvento ATipo);
    QString GerarPathEvento(const QString& ACNPJ = QString(), const QString& AIE = QString());

protected:
    QString GerarPrefixoArquivo() override;
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    void DefinirParamsIntegrador() override;
    bool TratarResposta() override;
    QString GerarMsgLog() override;
    QString ElementoRespostaEsperado() const override { return QStringLiteral("retEnvEvento"); }

private:
    void ValidarDetalhes(const QString& AXMLNaoAssinado, const QList<TSchemaNFe>& ASchemas);

    TEventoNFe* FPEvento;
    std::unique_ptr<TRetEventoNFe> FEventoRetorno;
    QString FCNPJ;
    QString FIE;
};

// --- CSC administration ------------------------------------------------------------------

class TAdministrarCSCNFCe : public TNFeWebService {
public:
    explicit TAdministrarCSCNFCe(TKerboNFe* AOwner);
    QString ClassName() const override { return QStringLiteral("TAdministrarCSCNFCe"); }
    void Clear() override;

    QString RaizCNPJ;
    TtessalIndOperacao indOP = ioConsultaCSC;
    int idCsc = 0;
    QString codigoCsc;
    TRetAdmCSCNFCe& retAdmCSCNFCe() { return *FretAdmCSCNFCe; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMsgLog() override;
    QString GerarMsgErro(const std::exception& E) override;
    QString ElementoRespostaEsperado() const override { return QStringLiteral("retAdmCscNFCe"); }

private:
    std::unique_ptr<TRetAdmCSCNFCe> FretAdmCSCNFCe;
};

// --- Free send ---------------------------------------------------------------------------------

class TNFeEnvioWebService : public TNFeWebService {
public:
    explicit TNFeEnvioWebService(TKerboNFe* AOwner);
    QString ClassName() const override { return QStringLiteral("TNFeEnvioWebService"); }
    void Clear() override;

    QString XMLEnvio;
    QString URLEnvio;
    QString SoapActionEnvio;
    const QString& Versao() const { return FVersao; }

protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    QString GerarVersaoDadosSoap() override;
    bool TratarResposta() override;
    QString GerarMsgErro(const std::exception& E) override;

private:
    QString FVersao;
};

// --- Container --------------------------------------------------------------------------------

class TWebServices {
public:
    explicit TWebServices(TKerboNFe* AOwner);
    ~TWebServices();
    TWebServices(const TWebServices&) = delete;
    TWebServices& operator=(const TWebServices&) = delete;

    TKerboNFe* KerboNFe() const { return FKerboNFe; }

    TNFeStatusServico& StatusServico() { return *FStatusServico; }
    TNFeRecepcao& Enviar() { return *FEnviar; }
    TNFeRetRecepcao& Retorno() { return *FRetorno; }
    TNFeRecibo& Recibo() { return *FRecibo; }
    TNFeConsulta& Consulta() { return *FConsulta; }
    TNFeInutilizacao& Inutilizacao() { return *FInutilizacao; }
    TNFeConsultaCadastro& ConsultaCadastro() { return *FConsultaCadastro; }
    TNFeEnvEvento& EnvEvento() { return *FEnvEvento; }
    TAdministrarCSCNFCe& AdministrarCSCNFCe() { return *FAdministrarCSCNFCe; }
    TDistribuicaoDFe& DistribuicaoDFe() { return *FDistribuicaoDFe; }
    TNFeEnvioWebService& EnvioWebService() { return *FEnvioWebService; }

    // Authorisation, then the receipt query unless a synchronous answer already holds the
    // result. A failed step raises through the component's GerarException; when its log hook
    // handles the error the call stops there and returns false.
    bool Envia(const QString& ALote, bool ASincrono = false, bool AZipado = false);
    bool Envia(int ALote, bool ASincrono = false, bool AZipado = false);
    // Number-range voiding; false (after GerarException) when the authority did not void it.
    bool Inutiliza(const QString& CNPJ, const QString& AJustificativa, int Ano, int Modelo, int Serie,
                   int NumeroInicial, int NumeroFinal);

private:
    TKerboNFe* FKerboNFe;
    std::unique_ptr<TNFeStatusServico> FStatusServico;
    std::unique_ptr<TNFeRecepcao> FEnviar;
    std::unique_ptr<TNFeRetRecepcao> FRetorno;
    std::unique_ptr<TNFeRecibo> FRecibo;
    std::unique_ptr<TNFeConsulta> FConsulta;
    std::unique_ptr<TNFeInutilizacao> FInutilizacao;
    std::unique_ptr<TNFeConsultaCadastro> FConsultaCadastro;
    std::unique_ptr<TNFeEnvEvento> FEnvEvento;
    std::unique_ptr<TAdministrarCSCNFCe> FAdministrarCSCNFCe;
    std::unique_ptr<TDistribuicaoDFe> FDistribuicaoDFe;
    std::unique_ptr<TNFeEnvioWebService> FEnvioWebService;
};
