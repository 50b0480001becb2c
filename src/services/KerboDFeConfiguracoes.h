#pragma once
// Configuration of a fiscal component: back-end choices, files and folders, the tax
// authority's state and environment, time-outs and the certificate source. Several
// setters push their value straight into the owning component's security facade, so
// the facade always reflects the configuration.

#include "DateTime.h"
#include "IniFiles.h"
#include "KerboBase.h"
#include "KerboDFeSSL.h"
#include "tessalAuxiliar.h"
#include "tessalConversao.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TKerboDFe;
class TConfiguracoes;

// --- Secrets of the ini form -------------------------------------------------------

// The per-installation key file (32 random bytes, readable by the owner only), created on
// first use where nothing stands at its name (or an empty file does). Default:
// "chave-instalacao.key" in the program folder. A link to a key is read as the key; a file that
// is not a key, or a link to nothing, is never replaced: what needs the key then fails.
QString ArquivoChaveInstalacao();
void DefinirArquivoChaveInstalacao(const QString& AArquivo);
// Why the key file holds no key and what to do about it, the key lost included ("o arquivo
// <arquivo> tem 33 bytes, e uma chave tem 32; ele fica como está. Copie de novo ... Se essa chave
// se perdeu, ..."); empty when it holds one or when nothing stands at its name.
QString DefeitoChaveInstalacao(const QString& AArquivoChave = QString());
// True when nothing, or an empty file, stands at the key file's name: encrypting would make a
// new key there.
bool ChaveInstalacaoAFazer(const QString& AArquivoChave = QString());
// Makes the key where ChaveInstalacaoAFazer is true, as encrypting would; for the user's answer
// that the key a stored value names is lost (callers make no key without it while such a value
// is kept). Raises when what stands at the name is not a key, or the key cannot be written.
void FazerChaveInstalacao(const QString& AArquivoChave = QString());
// Authenticated encryption (AES-256-GCM) under the installation key, mixed with the
// optional extra key; the text form is "ENC1:" + Base64. Any bytes round-trip.
// AArquivoChave names the key file; empty: the installation's.
QString CifrarComChaveInstalacao(const QByteArray& ADados, const QByteArray& AChaveExtra = QByteArray(),
                                 const QString& AArquivoChave = QString());
// False (ADados untouched) when the text was not made by CifrarComChaveInstalacao with this
// installation's key, or was altered.
bool DecifrarComChaveInstalacao(const QString& ATexto, QByteArray& ADados,
                                const QByteArray& AChaveExtra = QByteArray(), const QString& AArquivoChave = QString());
// A short identifier of the key in the file (16 hex digits of an HMAC under it; the key
// itself cannot be had from it), to store beside what it encrypted: another installation
// knows then that it holds another key. Empty when no key is there yet (none is made);
// raises when what stands at the name is not a key.
QString IdentificadorChaveInstalacao(const QString& AArquivoChave = QString());
bool TextoCifradoComChaveInstalacao(const QString& ATexto);

// --- General group -------------------------------------------------------------------

class TGeralConf {
public:
    explicit TGeralConf(TConfiguracoes* AConfiguracoes);
    virtual ~TGeralConf() = default;
    TGeralConf(const TGeralConf&) = delete;
    TGeralConf& operator=(const TGeralConf&) = delete;

    virtual void Assign(const TGeralConf* DeGeralConf);
    virtual void GravarIni(TMemIniFile& AIni) const;
    virtual void LerIni(const TMemIniFile& AIni);

    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }

    bool IdentarXML() const { return FIdentarXML; }
    void SetIdentarXML(bool v) { FIdentarXML = v; }
    TSSLLib SSLLib() const { return FSSLLib; }
    void SetSSLLib(TSSLLib AValue);
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib AValue);
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib AValue);
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib AValue);
    TtessalTipoEmissao FormaEmissao() const { return FFormaEmissao; }
    void SetFormaEmissao(TtessalTipoEmissao v) { FFormaEmissao = v; }
    // The tpEmis code (1..9).
    int FormaEmissaoCodigo() const;
    bool Salvar() const { return FSalvar; }
    void SetSalvar(bool v) { FSalvar = v; }
    bool ExibirErroSchema() const { return FExibirErroSchema; }
    void SetExibirErroSchema(bool v) { FExibirErroSchema = v; }
    // The stored pattern when it holds at least one token, else the default one.
    QString FormatoAlerta() const;
    void SetFormatoAlerta(const QString& v) { FFormatoAlerta = v; }
    bool RetirarAcentos() const { return FRetirarAcentos; }
    void SetRetirarAcentos(bool v) { FRetirarAcentos = v; }
    bool RetirarEspacos() const { return FRetirarEspacos; }
    void SetRetirarEspacos(bool v) { FRetirarEspacos = v; }
    bool ValidarDigest() const { return FValidarDigest; }
    void SetValidarDigest(bool v) { FValidarDigest = v; }

    static QString FormatoAlertaPadrao();

protected:
    TConfiguracoes* fpConfiguracoes;

private:
    TDFeSSL* SSLDoDono() const;
    void CalcSSLLib();

    QString FName;
    bool FIdentarXML = false;
    TSSLLib FSSLLib = libNone;
    TSSLCryptLib FSSLCryptLib = cryNone;
    TSSLHttpLib FSSLHttpLib = httpNone;
    TtessalTipoEmissao FFormaEmissao = teNormal;
    bool FSalvar = true;
    bool FExibirErroSchema = true;
    QString FFormatoAlerta;
    bool FRetirarAcentos = true;
    bool FRetirarEspacos = true;
    TSSLXmlSignLib FSSLXmlSignLib = xsNone;
    bool FValidarDigest = true;
    bool FCalcSSLLib = true;
};

// --- Web services group --------------------------------------------------------------

class TWebServicesConf {
public:
    explicit TWebServicesConf(TConfiguracoes* AConfiguracoes);
    virtual ~TWebServicesConf() = default;
    TWebServicesConf(const TWebServicesConf&) = delete;
    TWebServicesConf& operator=(const TWebServicesConf&) = delete;

    virtual void Assign(const TWebServicesConf* DeWebServicesConf);
    virtual void GravarIni(TMemIniFile& AIni) const;
    virtual void LerIni(const TMemIniFile& AIni);

    // The services table text: the IniServicos file when it exists, else the built-in
    // resource named ResourceName. Replaces Params.
    void LerParams();
    // The lines of the file replace Params; a missing file raises.
    void LerParams(const QString& NomeArqParams);
    // The built-in resource named ResourceName; raises when the program holds none.
    void LerParamsResource();
    // The file Params was last read from; empty when it came from the resource.
    const QString& ArquivoParams() const { return FArquivoParams; }

    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }

    const QString& ResourceName() const { return FResourceName; }
    void SetResourceName(const QString& v) { FResourceName = v; }
    TSSLType SSLType() const { return FSSLType; }
    void SetSSLType(TSSLType AValue);
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int AValue);
    bool TimeOutPorThread() const { return FTimeOutPorThread; }
    void SetTimeOutPorThread(bool AValue);
    TTimeZoneConf& TimeZoneConf() { return FTimeZoneConf; }
    const TTimeZoneConf& TimeZoneConf() const { return FTimeZoneConf; }
    bool Visualizar() const { return FVisualizar; }
    void SetVisualizar(bool v) { FVisualizar = v; }
    const QString& UF() const { return FUF; }
    // Only one of the 27 state acronyms (exact case) is taken; anything else is ignored.
    void SetUF(const QString& AValue);
    int UFCodigo() const { return FUFCodigo; }
    TtessalTipoAmbiente Ambiente() const { return FAmbiente; }
    void SetAmbiente(TtessalTipoAmbiente v) { FAmbiente = v; }
    int AmbienteCodigo() const { return FAmbiente == taProducao ? 1 : 2; }
    const QString& ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const QString& AValue);
    const QString& ProxyPort() const { return FProxyPort; }
    void SetProxyPort(const QString& AValue);
    const QString& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const QString& AValue);
    const QString& ProxyPass() const { return FProxyPass; }
    void SetProxyPass(const QString& AValue);
    quint32 AguardarConsultaRet() const { return FAguardarConsultaRet; }
    void SetAguardarConsultaRet(quint32 v) { FAguardarConsultaRet = v; }
    int Tentativas() const { return FTentativas; }
    void SetTentativas(int AValue);
    quint32 IntervaloTentativas() const { return FIntervaloTentativas; }
    void SetIntervaloTentativas(qint64 AValue);
    bool AjustaAguardaConsultaRet() const { return FAjustaAguardaConsultaRet; }
    void SetAjustaAguardaConsultaRet(bool v) { FAjustaAguardaConsultaRet = v; }
    bool Salvar() const { return FSalvar; }
    void SetSalvar(bool v) { FSalvar = v; }
    QStringList& Params() { return FParams; }
    const QStringList& Params() const { return FParams; }
    const QString& QuebradeLinha() const { return FQuebradeLinha; }
    void SetQuebradeLinha(const QString& v) { FQuebradeLinha = v; }

protected:
    TConfiguracoes* fpConfiguracoes;

private:
    TDFeSSL* SSLDoDono() const;

    QString FName;
    QString FResourceName = QStringLiteral("KerboServicos");
    TSSLType FSSLType = LT_all;
    int FTimeOut = 5000;
    bool FTimeOutPorThread = false;
    TTimeZoneConf FTimeZoneConf;
    bool FVisualizar = false;
    QString FUF = QStringLiteral("SP");
    int FUFCodigo = 35;
    TtessalTipoAmbiente FAmbiente = taHomologacao;
    QString FProxyHost;
    QString FProxyPort;
    QString FProxyUser;
    QString FProxyPass;
    quint32 FAguardarConsultaRet = 0;
    int FTentativas = 5;
    quint32 FIntervaloTentativas = 1000;
    bool FAjustaAguardaConsultaRet = false;
    bool FSalvar = false;
    QStringList FParams;
    QString FQuebradeLinha = QStringLiteral("|");
    QString FArquivoParams;
};

// --- Certificates group --------------------------------------------------------------

class TCertificadosConf {
public:
    explicit TCertificadosConf(TConfiguracoes* AConfiguracoes);
    virtual ~TCertificadosConf() = default;
    TCertificadosConf(const TCertificadosConf&) = delete;
    TCertificadosConf& operator=(const TCertificadosConf&) = delete;

    virtual void Assign(const TCertificadosConf* DeCertificadosConf);
    virtual void GravarIni(TMemIniFile& AIni) const;
    // Returns false when a protected value could not be decrypted (the current one stays).
    virtual bool LerIni(const TMemIniFile& AIni);

    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }

    const QByteArray& DadosPFX() const { return FDadosPFX; }
    void SetDadosPFX(const QByteArray& AValue);
    // Kept scrambled in memory; reading gives the plain value.
    QString Senha() const;
    void SetSenha(const QString& AValue);
    const QString& NumeroSerie() const { return FNumeroSerie; }
    // Blanks removed, upper-cased and trimmed.
    void SetNumeroSerie(const QString& AValue);
    const QString& ArquivoPFX() const { return FArquivoPFX; }
    void SetArquivoPFX(const QString& AValue);
    const QString& URLPFX() const { return FURLPFX; }
    void SetURLPFX(const QString& AValue);
    bool VerificarValidade() const { return FVerificarValidade; }
    void SetVerificarValidade(bool v) { FVerificarValidade = v; }

protected:
    TConfiguracoes* fpConfiguracoes;

private:
    TDFeSSL* SSLDoDono() const;

    QString FName;
    QByteArray FDadosPFX;
    QByteArray FSenha;
    QByteArray FK;
    QString FNumeroSerie;
    QString FArquivoPFX;
    QString FURLPFX;
    bool FVerificarValidade = true;
};

// --- Folder rules --------------------------------------------------------------------

enum TTagOrdenacaoPath { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

class TOrdenacaoPathItem {
public:
    TTagOrdenacaoPath Item() const { return FItem; }
    void SetItem(TTagOrdenacaoPath v) { FItem = v; }
    // "(nenhum)", "CNPJ", "Modelo", "Data", "Literal"; an opIE item has none.
    QString GetDisplayName() const;
    void Assign(const TOrdenacaoPathItem* Source) { FItem = Source->FItem; }

private:
    TTagOrdenacaoPath FItem = opNenhum;
};

class TOrdenacaoPath : public TKerboObjectList<TOrdenacaoPathItem> {
public:
    TOrdenacaoPath() : TKerboObjectList<TOrdenacaoPathItem>(true) {}
    TOrdenacaoPathItem* Add();
    TOrdenacaoPathItem* GetItem(int Index) const { return Items(Index); }
    void SetItem(int Index, const TOrdenacaoPathItem* Value) { Items(Index)->Assign(Value); }
};

class TDownloadConf {
public:
    void Assign(const TDownloadConf* Source);
    const QString& PathDownload() const { return FPathDownload; }
    void SetPathDownload(const QString& v) { FPathDownload = v; }
    bool SepararPorNome() const { return FSepararPorNome; }
    void SetSepararPorNome(bool v) { FSepararPorNome = v; }

private:
    QString FPathDownload;
    bool FSepararPorNome = false;
};

// --- Files group ---------------------------------------------------------------------

// Folders here and in every result use "/" and, where the text says so, end in it.
class TArquivosConf {
public:
    explicit TArquivosConf(TConfiguracoes* AConfiguracoes);
    virtual ~TArquivosConf() = default;
    TArquivosConf(const TArquivosConf&) = delete;
    TArquivosConf& operator=(const TArquivosConf&) = delete;

    virtual void Assign(const TArquivosConf* DeArquivosConf);
    virtual void GravarIni(TMemIniFile& AIni) const;
    virtual void LerIni(const TMemIniFile& AIni);

    // Folder of APath (PathSalvar when empty) with the segments of OrdenacaoPath; created
    // when missing. Data 0 means now.
    virtual QString GetPath(const QString& APath, const QString& ALiteral, const QString& CNPJ = QString(),
                            const QString& IE = QString(), TDateTime Data = TDateTime(),
                            const QString& ModeloDescr = QString());
    QString GetPathDownload(const QString& xNome = QString(), const QString& CNPJ = QString(),
                            const QString& IE = QString(), TDateTime Data = TDateTime());
    QString GetPathDownloadEvento(TtessalTpEvento tipoEvento, const QString& xNome = QString(),
                                  const QString& CNPJ = QString(), const QString& IE = QString(),
                                  TDateTime Data = TDateTime());

    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }

    // Empty reads as the program folder plus "Docs" (stored then, when there is an owner).
    QString PathSalvar();
    void SetPathSalvar(const QString& v) { FPathSalvar = v; }
    // Empty reads as the program folder plus "Schemas".
    QString PathSchemas();
    void SetPathSchemas(const QString& v) { FPathSchemas = v; }
    // Empty reads as the program folder plus ResourceName plus ".ini".
    QString IniServicos();
    void SetIniServicos(const QString& v) { FIniServicos = v; }
    bool Salvar() const { return FSalvar; }
    void SetSalvar(bool v) { FSalvar = v; }
    bool AdicionarLiteral() const { return FAdicionarLiteral; }
    void SetAdicionarLiteral(bool v) { FAdicionarLiteral = v; }
    bool SepararPorCNPJ() const { return FSepararPorCNPJ; }
    void SetSepararPorCNPJ(bool v) { FSepararPorCNPJ = v; }
    bool SepararPorIE() const { return FSepararPorIE; }
    void SetSepararPorIE(bool v) { FSepararPorIE = v; }
    bool SepararPorModelo() const { return FSepararPorModelo; }
    void SetSepararPorModelo(bool v) { FSepararPorModelo = v; }
    TOrdenacaoPath& OrdenacaoPath() { return FOrdenacaoPath; }
    const TOrdenacaoPath& OrdenacaoPath() const { return FOrdenacaoPath; }
    bool SepararPorAno() const { return FSepararPorAno; }
    void SetSepararPorAno(bool v) { FSepararPorAno = v; }
    bool SepararPorMes() const { return FSepararPorMes; }
    // False also clears SepararPorDia.
    void SetSepararPorMes(bool v);
    bool SepararPorDia() const { return FSepararPorDia; }
    // True also sets SepararPorMes.
    void SetSepararPorDia(bool v);
    TDownloadConf& DownloadDFe() { return FDownloadDFe; }
    const TDownloadConf& DownloadDFe() const { return FDownloadDFe; }

protected:
    QString PastaPadrao(QString& ACampo, const QString& ANome);
    QString BaseDownload(const QString& xNome);

    TConfiguracoes* fpConfiguracoes;

private:
    QString FName;
    QString FPathSalvar;
    QString FPathSchemas;
    QString FIniServicos;
    bool FSalvar = true;
    bool FAdicionarLiteral = false;
    bool FSepararPorCNPJ = false;
    bool FSepararPorIE = false;
    bool FSepararPorModelo = false;
    TOrdenacaoPath FOrdenacaoPath;
    bool FSepararPorAno = false;
    bool FSepararPorMes = false;
    bool FSepararPorDia = false;
    TDownloadConf FDownloadDFe;
};

// --- Technical responsible ------------------------------------------------------------

class TRespTecConf {
public:
    explicit TRespTecConf(TConfiguracoes* AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}
    virtual ~TRespTecConf() = default;
    TRespTecConf(const TRespTecConf&) = delete;
    TRespTecConf& operator=(const TRespTecConf&) = delete;

    virtual void Assign(const TRespTecConf* DeRespTecConf);
    virtual void GravarIni(TMemIniFile& AIni) const;
    virtual void LerIni(const TMemIniFile& AIni);

    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }
    int IdCSRT() const { return FIdCSRT; }
    void SetIdCSRT(int v) { FIdCSRT = v; }
    const QString& CSRT() const { return FCSRT; }
    void SetCSRT(const QString& v) { FCSRT = v; }

protected:
    TConfiguracoes* fpConfiguracoes;

private:
    QString FName;
    int FIdCSRT = 0;
    QString FCSRT;
};

// --- The configuration ---------------------------------------------------------------

class TConfiguracoes {
public:
    // The owner is null or a TKerboDFe, else EKerboDFeException.
    explicit TConfiguracoes(TKerboComponent* AOwner = nullptr);
    virtual ~TConfiguracoes();
    TConfiguracoes(const TConfiguracoes&) = delete;
    TConfiguracoes& operator=(const TConfiguracoes&) = delete;

    virtual void Assign(const TConfiguracoes* DeConfiguracoes);
    virtual void GravarIni(TMemIniFile& AIni) const;
    // Raises EKerboDFeException after reading everything else when a protected certificate
    // value could not be decrypted (that value keeps its current content).
    virtual void LerIni(const TMemIniFile& AIni);
    void LerParams(const QString& NomeArqParams) { FPWebServices->LerParams(NomeArqParams); }

    TKerboDFe* Owner() const { return FOwner; }
    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }

    TGeralConf* Geral() const { return FPGeral.get(); }
    TWebServicesConf* WebServices() const { return FPWebServices.get(); }
    TCertificadosConf* Certificados() const { return FPCertificados.get(); }
    TArquivosConf* Arquivos() const { return FPArquivos.get(); }
    TRespTecConf* RespTec() const { return FPRespTec.get(); }
    const QString& SessaoIni() const { return FPSessaoIni; }
    const QByteArray& ChaveCryptINI() const { return FChaveCryptINI; }
    void SetChaveCryptINI(const QByteArray& v) { FChaveCryptINI = v; }

protected:
    struct TCriacaoAdiada {};
    // For descendants: the groups are made by their constructor through CriarGrupos, so
    // that the factories they override are the ones called.
    TConfiguracoes(TKerboComponent* AOwner, TCriacaoAdiada);
    void CriarGrupos();

    virtual void CreateGeralConf();
    virtual void CreateWebServicesConf();
    virtual void CreateCertificadosConf();
    virtual void CreateArquivosConf();
    virtual void CreateRespTecConf();

    TKerboDFe* FOwner = nullptr;
    QString FName;
    std::unique_ptr<TGeralConf> FPGeral;
    std::unique_ptr<TWebServicesConf> FPWebServices;
    std::unique_ptr<TCertificadosConf> FPCertificados;
    std::unique_ptr<TArquivosConf> FPArquivos;
    QString FPSessaoIni;
    QByteArray FChaveCryptINI;
    std::unique_ptr<TRespTecConf> FPRespTec;
};
