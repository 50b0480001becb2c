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
#include "tessalRetDistDFeInt.h"

#include <QString>
#include <QStringList>

#include <memory>

class TKerboNFe;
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
    TLayOut FPLayout = LayNfeStatusServico;
    TKerboNFe* FPKerboNFe;
    TConfiguracoesNFe* FPConfiguracoesNFe;

private:
    TSSLType FOldSSLType = LT_all;
    QString FOldHeaderElement;
    bool FEstadoGuardado = false;
};

// --- Services whose calls are completed with the authorisation, receipt, consultation,
// --- voiding and register messages. Their inputs and outputs are here so the component and
// --- the container can be written against them.

class TNFeStatusServico : public TNFeWebService {
public:
    explicit TNFeStatusServico(TKerboNFe* AOwner);
    QString ClassName() const override { return QStringLiteral("TNFeStatusServico"); }
    void Clear() override;
    int cStat = 0;
    QString xMotivo;
};

class TNFeRecepcao : public TNFeWebService {
public:
    TNFeRecepcao(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais);
    QString ClassName() const override { return QStringLiteral("TNFeRecepcao"); }
    void Clear() override;
    QString Lote;
    bool Sincrono = false;
    bool Zipado = false;
    QString Recibo;
    int cStat = 0;
    QString xMotivo;

protected:
    TNotasFiscais* FNotasFiscais;
};

class TNFeRetRecepcao : public TNFeWebService {
public:
    TNFeRetRecepcao(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais);
    QString ClassName() const override { return QStringLiteral("TNFeRetRecepcao"); }
    void Clear() override;
    QString Recibo;
    int cStat = 0;
    QString xMotivo;

protected:
    TNotasFiscais* FNotasFiscais;
};

class TNFeRecibo : public TNFeWebService {
public:
    TNFeRecibo(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais);
    QString ClassName() const override { return QStringLiteral("TNFeRecibo"); }
    void Clear() override;
    QString Recibo;
    int cStat = 0;
    QString xMotivo;

protected:
    TNotasFiscais* FNotasFiscais;
};

class TNFeConsulta : public TNFeWebService {
public:
    TNFeConsulta(TKerboNFe* AOwner, TNotasFiscais* ANotasFiscais);
    QString ClassName() const override { return QStringLiteral("TNFeConsulta"); }
    void Clear() override;
    QString NFeChave;
    bool ExtrairEventos = false;
    QString Protocolo;
    int cStat = 0;
    QString xMotivo;

protected:
    TNotasFiscais* FNotasFiscais;
};

class TNFeInutilizacao : public TNFeWebService {
public:
    explicit TNFeInutilizacao(TKerboNFe* AOwner);
    QString ClassName() const override { return QStringLiteral("TNFeInutilizacao"); }
    void Clear() override;
    QString CNPJ;
    int Modelo = 0;
    int Serie = 0;
    int Ano = 0;
    int NumeroInicial = 0;
    int NumeroFinal = 0;
    const QString& Justificativa() const { return FJustificativa; }
    // Raises EKerboNFeException for a justification shorter than 15 characters.
    void SetJustificativa(const QString& AValue);
    int cStat = 0;
    QString xMotivo;

private:
    QString FJustificativa;
};

class TNFeConsultaCadastro : public TNFeWebService {
public:
    explicit TNFeConsultaCadastro(TKerboNFe* AOwner);
    QString ClassName() const override { return QStringLiteral("TNFeConsultaCadastro"); }
    void Clear() override;
    QString UF;
    QString IE;
    QString CNPJ;
    QString CPF;
    int cStat = 0;
    QString xMotivo;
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

    // Outputs of the last call.
    const QString& NomeArq() const { return FNomeArq; }
    const QStringList& ListaArqs() const { return FListaArqs; }
    TRetDistDFeInt& retDistDFeInt() { return *FretDistDFeInt; }

    // The folder a distributed document is filed in.
    QString GerarPathDistribuicao(const TdocZipCollectionItem& AItem);
    // The file name of a distributed document, without folder; empty when the document has
    // none or its key or event identity is not of digits of the required lengths.
    static QString NomeArquivoDocumento(const TdocZipCollectionItem& AItem);

protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMsgLog() override;
    QString GerarMsgErro(const std::exception& E) override;
    QString ElementoRespostaEsperado() const override { return QStringLiteral("retDistDFeInt"); }

private:
    QString FNomeArq;
    QStringList FListaArqs;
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

    bool Envia(const QString& ALote, bool ASincrono = false, bool AZipado = false);
    bool Envia(int ALote, bool ASincrono = false, bool AZipado = false);
    void Inutiliza(const QString& CNPJ, const QString& AJustificativa, int Ano, int Modelo, int Serie,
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
