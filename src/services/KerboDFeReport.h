#pragma once
// Settings shared by every printout (DANFE, event, number-range voiding): the PDF folder and
// name rules, printer choices, margins, logo and the number formats of quantities and prices.
// Draws nothing: the report engine's component reads these settings at print time.

#include "KerboBase.h"
#include "tessalConversao.h"

#include <QString>

#include <memory>

// Decimals of quantities and unit prices on the printouts.
class TCasasDecimais : public TKerboComponent {
public:
    explicit TCasasDecimais(TKerboComponent* AOwner = nullptr) : FOwner(AOwner) {}

    TDetFormato Formato = tdetInteger;
    QString MaskqCom = QStringLiteral(",0.00");
    QString MaskvUnCom = QStringLiteral(",0.00");

    int qCom() const { return FqCom; }
    void SetqCom(int AValue);      // clamped to 0..4
    int vUnCom() const { return FvUnCom; }
    void SetvUnCom(int AValue);    // clamped to 0..10

    QString Name() const { return QStringLiteral("CasasDecimais"); }
    TKerboComponent* Owner() const { return FOwner; }

private:
    TKerboComponent* FOwner;
    int FqCom = 2;
    int FvUnCom = 2;
};

// Placement of the logo when it fills the issuer box.
class TExpandeLogoMarcaConfig : public TKerboComponent {
public:
    explicit TExpandeLogoMarcaConfig(TKerboComponent* AOwner = nullptr) : FOwner(AOwner) {}

    int Altura = 0;
    int Esquerda = 0;
    int Topo = 0;
    int Largura = 0;
    bool Dimensionar = false;
    bool Esticar = true;

    QString Name() const { return QStringLiteral("ExpandeLogoMarcaConfig"); }
    TKerboComponent* Owner() const { return FOwner; }

private:
    TKerboComponent* FOwner;
};

// The folder PDFs fall back to when no folder is given: the program's Documentos folder,
// never the program's own folder, which may be read-only.
QString PastaDocumentosDoAplicativo();

class TKerboDFeReport : public TKerboComponent {
public:
    TKerboDFeReport();
    ~TKerboDFeReport() override;
    TKerboDFeReport(const TKerboDFeReport&) = delete;
    TKerboDFeReport& operator=(const TKerboDFeReport&) = delete;

    // While the component is being designed PathPDF reads back exactly as stored.
    bool EmDesenho = false;

    // Folder of the PDF files: the stored folder trimmed (the Documentos folder's "pdf"
    // subfolder when empty), passed through GetSeparadorPathPDF with UsaSeparadorPathPDF.
    QString PathPDF();
    // Only a name ending in ".pdf" is taken as a file name: it goes to NomeDocumento and
    // its folder (if any) is stored. An empty folder leaves the stored one unchanged.
    void SetPathPDF(const QString& AValue);
    QString PathPDFArmazenado() const { return FPathPDF; }

    QString NomeDocumento() const { return FNomeDocumento; }
    // A folder part becomes the PDF folder; a name not ending in ".pdf" gets ".pdf";
    // an empty name leaves the stored one unchanged.
    void SetNomeDocumento(const QString& AValue);

    // Full names of the PDFs of the last PDF operation, separated by CR LF.
    QString ArquivoPDF() const { return FArquivoPDF; }

    bool UsaSeparadorPathPDF = false;
    QString Impressora;
    int NumCopias() const { return FNumCopias; }
    void SetNumCopias(int AValue);  // a negative value is ignored
    bool MostraPreview = true;
    bool MostraSetup = false;
    bool MostraStatus = true;
    QString Logo;  // a picture file name or the picture data itself
    QString Sistema;
    QString Usuario;
    QString Fax;
    QString Site;
    QString Email;
    double MargemInferior = 8;
    double MargemSuperior = 8;
    double MargemEsquerda = 6;
    double MargemDireita = 5.1;
    bool ExpandeLogoMarca = false;
    bool AlterarEscalaPadrao = false;
    int NovaEscala = 96;
    bool FormularioContinuo = false;

    TExpandeLogoMarcaConfig& ExpandeLogoMarcaConfig() { return *FExpandeLogoMarcaConfig; }
    const TExpandeLogoMarcaConfig& ExpandeLogoMarcaConfig() const { return *FExpandeLogoMarcaConfig; }
    TCasasDecimais& CasasDecimais() { return *FCasasDecimais; }
    const TCasasDecimais& CasasDecimais() const { return *FCasasDecimais; }

    virtual QString GetSeparadorPathPDF(const QString& aFolderArquivo);
    // A whole number without forced decimals in its shortest form; otherwise by the mask of
    // CasasDecimais (MaskqCom, or qCom decimals with thousands marks).
    virtual QString FormatarQuantidade(double dValor, bool dForcarDecimais = true);
    // As FormatarQuantidade with MaskvUnCom / vUnCom, always with decimals.
    virtual QString FormatarValorUnitario(double dValor);

    // The class name that the not-implemented messages report.
    virtual QString ClassName() const { return QStringLiteral("TKerboDFeReport"); }

protected:
    QString FArquivoPDF;

private:
    QString FPathPDF;
    QString FNomeDocumento;
    int FNumCopias = 1;
    std::unique_ptr<TExpandeLogoMarcaConfig> FExpandeLogoMarcaConfig;
    std::unique_ptr<TCasasDecimais> FCasasDecimais;
};
