/*
 * Declares the NF-e settings by extending the general and files groups of TConfiguracoes.
 * TConfiguracoesNFe overrides CreateGeralConf and CreateArquivosConf, and its Geral and Arquivos
 * accessors cast the stored base pointers back to the NF-e types. Each group copies another
 * through Assign and moves its fields to and from a TMemIniFile through GravarIni and LerIni. The
 * path getters of the files group take an optional date, CNPJ, IE, model code or event kind.
 */
#pragma once
// The NF-e specialisation of the configuration: model, layout version and CSC of the
// general group, and the document folders of the files group.

#include "KerboDFeConfiguracoes.h"
#include "tessalConversaoNFe.h"

// General group for NF-e. It starts as model moNFe with code 55, layout ve400 and QR code veqr200,
// with the invoice fields required and ForcarGerarTagRejeicao938 at fgtNunca.
class TGeralConfNFe : public TGeralConf {
public:
    explicit TGeralConfNFe(TConfiguracoes* AConfiguracoes);

    void Assign(const TGeralConf* DeGeralConf) override;
    void GravarIni(TMemIniFile& AIni) const override;
    void LerIni(const TMemIniFile& AIni) override;

    TtessalModeloDF ModeloDF() const { return FModeloDF; }
    // Sets the model together with the numeric code that ModeloDFCodigo returns, so the two cannot
    // drift apart through this setter.
    void SetModeloDF(TtessalModeloDF AValue);
    // 55 or 65, kept in step with ModeloDF.
    int ModeloDFCodigo() const { return FModeloDFCodigo; }
    TtessalVersaoDF VersaoDF() const { return FVersaoDF; }
    void SetVersaoDF(TtessalVersaoDF v) { FVersaoDF = v; }
    bool AtualizarXMLCancelado() const { return FAtualizarXMLCancelado; }
    void SetAtualizarXMLCancelado(bool v) { FAtualizarXMLCancelado = v; }
    const QString& IdCSC() const { return FIdCSC; }
    // The integer value of the text (0 when not a number) with zeros up to 6 digits.
    void SetIdCSC(const QString& AValue);
    const QString& CSC() const { return FCSC; }
    // Trimmed.
    void SetCSC(const QString& AValue);
    TtessalVersaoQrCode VersaoQRCode() const { return FVersaoQRCode; }
    void SetVersaoQRCode(TtessalVersaoQrCode v) { FVersaoQRCode = v; }
    bool CamposFatObrigatorios() const { return FCamposFatObrigatorios; }
    void SetCamposFatObrigatorios(bool v) { FCamposFatObrigatorios = v; }
    TForcarGeracaoTag ForcarGerarTagRejeicao938() const { return FForcarGerarTagRejeicao938; }
    void SetForcarGerarTagRejeicao938(TForcarGeracaoTag v) { FForcarGerarTagRejeicao938 = v; }

private:
    TtessalModeloDF FModeloDF = moNFe;
    // Starts at 55 to match the moNFe default of FModeloDF. Change it only through SetModeloDF, so
    // the code and the enum stay paired.
    int FModeloDFCodigo = 55;
    TtessalVersaoDF FVersaoDF = ve400;
    bool FAtualizarXMLCancelado = false;
    // Holds whatever SetIdCSC stored. Following that setter's rule, "12" is kept as "000012" and a
    // non-numeric text as "000000".
    QString FIdCSC;
    QString FCSC;
    TtessalVersaoQrCode FVersaoQRCode = veqr200;
    bool FCamposFatObrigatorios = true;
    TForcarGeracaoTag FForcarGerarTagRejeicao938 = fgtNunca;
};

// Files group for NF-e. It holds the flags for saving events and processed notes, the folder
// fields for notes, inutilização and events, and the municipality file path read by the three
// GetPath methods.
class TArquivosConfNFe : public TArquivosConf {
public:
    explicit TArquivosConfNFe(TConfiguracoes* AConfiguracoes);

    void Assign(const TArquivosConf* DeArquivosConf) override;
    void GravarIni(TMemIniFile& AIni) const override;
    void LerIni(const TMemIniFile& AIni) override;

    // Modelo is the numeric model code; 0 means the component's own model.
    QString GetPathNFe(TDateTime Data = TDateTime(), const QString& CNPJ = QString(), const QString& IE = QString(),
                       int Modelo = 0);
    QString GetPathInu(const QString& CNPJ = QString(), const QString& IE = QString());
    QString GetPathEvento(TtessalTpEvento tipoEvento, const QString& CNPJ = QString(), const QString& IE = QString(),
                          TDateTime Data = TDateTime());

    bool EmissaoPathNFe() const { return FEmissaoPathNFe; }
    void SetEmissaoPathNFe(bool v) { FEmissaoPathNFe = v; }
    bool SalvarEvento() const { return FSalvarEvento; }
    void SetSalvarEvento(bool v) { FSalvarEvento = v; }
    bool SalvarApenasNFeProcessadas() const { return FSalvarApenasNFeProcessadas; }
    void SetSalvarApenasNFeProcessadas(bool v) { FSalvarApenasNFeProcessadas = v; }
    bool NormatizarMunicipios() const { return FNormatizarMunicipios; }
    void SetNormatizarMunicipios(bool v) { FNormatizarMunicipios = v; }
    const QString& PathNFe() const { return FPathNFe; }
    void SetPathNFe(const QString& v) { FPathNFe = v; }
    const QString& PathInu() const { return FPathInu; }
    void SetPathInu(const QString& v) { FPathInu = v; }
    const QString& PathEvento() const { return FPathEvento; }
    void SetPathEvento(const QString& v) { FPathEvento = v; }
    const QString& PathArquivoMunicipios() const { return FPathArquivoMunicipios; }
    void SetPathArquivoMunicipios(const QString& v) { FPathArquivoMunicipios = v; }

private:
    // All flags start false and all paths empty, so an unread configuration saves nothing extra.
    bool FEmissaoPathNFe = false;
    bool FSalvarEvento = false;
    bool FSalvarApenasNFeProcessadas = false;
    bool FNormatizarMunicipios = false;
    QString FPathNFe;
    QString FPathInu;
    QString FPathEvento;
    QString FPathArquivoMunicipios;
};

// Settings root for NF-e. The static_casts in Geral() and Arquivos() are valid only while FPGeral
// and FPArquivos hold the objects that CreateGeralConf and CreateArquivosConf make here.
class TConfiguracoesNFe : public TConfiguracoes {
public:
    explicit TConfiguracoesNFe(TKerboComponent* AOwner = nullptr);

    TGeralConfNFe* Geral() const { return static_cast<TGeralConfNFe*>(FPGeral.get()); }
    TArquivosConfNFe* Arquivos() const { return static_cast<TArquivosConfNFe*>(FPArquivos.get()); }

protected:
    void CreateGeralConf() override;
    void CreateArquivosConf() override;
};
