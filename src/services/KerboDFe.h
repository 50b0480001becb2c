#pragma once
// Base of every fiscal-document component: owns the configuration, the security facade
// and an in-memory copy of the services table; looks up service addresses and schema
// files, saves XML texts, and offers the log, exception and transmission hooks.

#include "IniFiles.h"
#include "KerboBase.h"
#include "KerboDFeConfiguracoes.h"
#include "KerboDFeException.h"
#include "KerboDFeSSL.h"
#include "tessalConversao.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TKerboMail;
class TKerboIntegrador;

enum TOperation { opInsert, opRemove };

using TKerboDFeOnTransmit =
    std::function<void(const QString& Dados, const QString& URL, const QString& SoapAction, const QString& MimeType,
                       QString& Resposta, int& HTTPResultCode, int& InternalErrorCode)>;
using TKerboDFeOnTransmitError =
    std::function<void(int HttpError, int InternalError, const QString& URL, const QString& DadosEnviados,
                       const QString& SoapAction, bool& Retentar, bool& Tratado)>;
using TKerboGravarLog = std::function<void(const QString& ALogLine, bool& Tratado)>;
using TKerboNotifyEvent = std::function<void()>;

class TKerboDFe : public TKerboComponent {
public:
    explicit TKerboDFe(TKerboComponent* AOwner = nullptr);
    ~TKerboDFe() override;
    TKerboDFe(const TKerboDFe&) = delete;
    TKerboDFe& operator=(const TKerboDFe&) = delete;

    TKerboComponent* Owner() const { return FOwner; }

    // --- Links to the e-mail and integrator components ---
    // A linked component calls Notification(this, opRemove) when it goes away.
    TKerboMail* MAIL() const { return FMAIL; }
    void SetMAIL(TKerboMail* AValue);
    TKerboIntegrador* Integrador() const { return FIntegrador; }
    void SetIntegrador(TKerboIntegrador* AValue);
    virtual void Notification(TKerboMail* AComponent, TOperation Operation);
    virtual void Notification(TKerboIntegrador* AComponent, TOperation Operation);

    // --- Owned parts ---
    TDFeSSL* SSL() const { return FSSL.get(); }
    TConfiguracoes* Configuracoes() const { return FPConfiguracoes.get(); }
    // Goes to the facade's hook.
    const TDFeSSLAntesDeAssinar& OnAntesDeAssinar() const { return FSSL->AntesDeAssinar(); }
    void SetOnAntesDeAssinar(TDFeSSLAntesDeAssinar v) { FSSL->SetAntesDeAssinar(std::move(v)); }

    // --- Hooks ---
    TKerboDFeOnTransmit OnTransmit;
    TKerboDFeOnTransmitError OnTransmitError;
    TKerboNotifyEvent OnStatusChange;
    TKerboGravarLog OnGerarLog;

    // --- Services table ---
    // With SomenteSeNaoCarregado, a table already loaded is kept. A table read from the
    // IniServicos file is refused unless every service address in it is https.
    virtual void LerParamsIni(bool SomenteSeNaoCarregado = false);
    bool IniParamsCarregado() const { return FPIniParamsCarregado; }
    TMemIniFile& IniParams() { return *FPIniParams; }

    void LerServicoDeParams(const QString& ModeloDFe, const QString& UF, TtessalTipoAmbiente TipoAmbiente,
                            const QString& NomeServico, double& Versao, QString& URL);
    void LerServicoDeParams(const QString& ModeloDFe, const QString& UF, TtessalTipoAmbiente TipoAmbiente,
                            const QString& NomeServico, double& Versao, QString& URL, QString& Servico,
                            QString& SoapAction);
    virtual double LerVersaoDeParams(const QString& ModeloDFe, const QString& UF, TtessalTipoAmbiente TipoAmbiente,
                                     const QString& NomeServico, double VersaoBase);
    virtual QString LerURLDeParams(const QString& ModeloDFe, const QString& UF, TtessalTipoAmbiente TipoAmbiente,
                                   const QString& NomeServico, double VersaoBase);
    void LerServicoChaveDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao,
                                 QString& URL);
    void LerDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao, QString& Servico);

    // --- Schemas ---
    virtual QString NomeServicoToNomeSchema(const QString& NomeServico);
    virtual QString LerVersaoDoNomeSchema(const QString& NomeSchema);
    virtual QString VersaoSchemaToStr(double V);
    virtual double StrToVersaoSchema(const QString& S);
    // Full name of the schema file to use; Versao becomes the version of that file (0 when none).
    virtual QString LocalizarArquivoSchema(const QString& NomeSchema, double& Versao);

    virtual QString GetNomeModeloDFe();
    virtual QString GetNameSpaceURI();

    // --- Files, log and exceptions ---
    // The name must stay inside its folder: ".." and absolute names are refused.
    bool Gravar(const QString& NomeArquivo, const QString& ConteudoXML, const QString& aPath = QString(),
                bool ConteudoEhUTF8 = true);
    // As Gravar, but the text goes whole into a new file of a unique hidden name beside the one
    // named, which nothing held before; that file's path, for the caller to give it its name
    // (empty when the failure was handled by the log hook).
    QString GravarEmNomeNovo(const QString& NomeArquivo, const QString& ConteudoXML, const QString& aPath = QString(),
                             bool ConteudoEhUTF8 = true);
    void FazerLog(const QString& Msg, bool& Tratado);
    // Logs "ERRO: " + text and raises EKerboDFeException unless the log hook handled it.
    void GerarException(const QString& Msg, const std::exception* E = nullptr);

    virtual void EnviarEmail(const QString& sPara, const QString& sAssunto, const QStringList* sMensagem = nullptr,
                             const QStringList* sCC = nullptr, const QStringList* Anexos = nullptr,
                             QIODevice* StreamNFe = nullptr, const QString& NomeArq = QString(),
                             const QStringList* sReplyTo = nullptr);

protected:
    struct TCriacaoAdiada {};
    // For descendants: nothing is made until their constructor calls Inicializar, so the
    // factories and texts they override are the ones used.
    TKerboDFe(TKerboComponent* AOwner, TCriacaoAdiada);
    void Inicializar();

    virtual std::unique_ptr<TConfiguracoes> CreateConfiguracoes();

    // Raises when a table read from a file holds a service address that is not https.
    void VerificarEnderecosSeguros();

    TKerboComponent* FOwner = nullptr;
    TKerboMail* FMAIL = nullptr;
    TKerboIntegrador* FIntegrador = nullptr;
    std::unique_ptr<TDFeSSL> FSSL;
    QStringList FListaDeSchemas;
    QString FPathSchemas;
    std::unique_ptr<TConfiguracoes> FPConfiguracoes;
    std::unique_ptr<TMemIniFile> FPIniParams;
    bool FPIniParamsCarregado = false;
    QString FPSeparadorVersaoSchema = QStringLiteral("_v");

private:
    // Gravar and GravarEmNomeNovo: the path written, or empty when the failure was handled.
    QString GravarNaPasta(const QString& NomeArquivo, const QString& ConteudoXML, const QString& aPath,
                          bool ConteudoEhUTF8, bool ANomeNovo);
};
