#pragma once
// The DANFE component on the report engine: chooses the template by TipoDANFE, prints every
// invoice in one preview or print job, and writes one PDF per invoice.

#include "KerboNFeDANFEClass.h"

#include <QColor>

#include <utility>
#include <vector>

class TInfEventoCollectionItem;
class TinutNFe;

enum TNomeFonte { nfTimesNewRoman, nfCourierNew, nfArial };

// Font settings of the DANFE templates.
class TFonte : public TKerboComponent {
public:
    explicit TFonte(TKerboComponent* AOwner = nullptr) : FOwner(AOwner) {}

    TNomeFonte Nome = nfTimesNewRoman;
    bool Negrito = false;
    int TamanhoFonteRazaoSocial = 8;
    int TamanhoFonteEndereco = 0;  // 0: the template's own size
    int TamanhoFonteInformacoesComplementares = 8;
    int TamanhoFonteDemaisCampos = 8;

    QString Name() const { return QStringLiteral("Fonte"); }
    TKerboComponent* Owner() const { return FOwner; }

private:
    TKerboComponent* FOwner;
};

class TKerboNFeDANFeRL : public TKerboNFeDANFEClass {
public:
    TKerboNFeDANFeRL();
    ~TKerboNFeDANFeRL() override;

    QString MarcadAgua;
    int LarguraCodProd = 54;
    int AltLinhaComun = 30;
    int EspacoEntreProdutos = 7;  // below 13 the item line takes the minimum of 12
    bool AlternaCoresProdutos = false;
    QColor CorDestaqueProdutos = QColor(0xFF, 0xFF, 0xFF);  // stored; the templates shade with their own
    int TamanhoLogoHeight = 0;
    int TamanhoLogoWidth = 0;
    int RecuoEndereco = 0;
    int RecuoEmpresa = 0;
    int RecuoLogo = 0;
    bool LogoemCima = false;
    bool ImprimeContinuacaoDadosAdicionaisPrimeiraPagina = false;

    TFonte& Fonte() { return *FFonte; }
    const TFonte& Fonte() const { return *FFonte; }

    bool ExibeEAN() const { return FExibeEAN; }
    // Always false while TipoDANFE is tiRetrato.
    virtual void SetExibeEAN(bool AValue);
    // tiRetrato also clears ExibeEAN.
    void SetTipoDANFE(TtessalTipoImpressao AValue) override;

    void ImprimirDANFE(TNFe* NFe = nullptr) override;
    void ImprimirDANFEPDF(TNFe* NFe = nullptr) override;
    // Each event of the linked component's event request: one printout or one PDF per event.
    void ImprimirEVENTO(TNFe* NFe = nullptr) override;
    void ImprimirEVENTOPDF(TNFe* NFe = nullptr) override;
    // The linked component's voiding request with its answer.
    void ImprimirINUTILIZACAO(TNFe* NFe = nullptr) override;
    void ImprimirINUTILIZACAOPDF(TNFe* NFe = nullptr) override;

    // The events paired with their invoices: with no document given and invoices loaded, the
    // first invoice whose key is the event's (none when no key matches); otherwise the document.
    std::vector<std::pair<TInfEventoCollectionItem*, TNFe*>> EventosParaImprimir(TNFe* NFe) const;

    // The name of the PDF of an invoice: PathPDF + NomeDocumento, or PathPDF + the key's
    // digits + "-nfe.pdf".
    QString NomeArquivoPDF(const TNFe& ANFe);
    // PathPDF + NomeDocumento, or PathPDF + the event ID's digits + "-procEventoNFe.pdf".
    QString NomeArquivoPDFEvento(const TInfEventoCollectionItem& AEvento);
    // PathPDF + NomeDocumento, or PathPDF + the voiding ID's digits + "-procInutNFe.pdf".
    QString NomeArquivoPDFInutilizacao(const TinutNFe& AInutNFe);

    QString ClassName() const override { return QStringLiteral("TKerboNFeDANFeRL"); }

private:
    std::vector<TNFe*> Documentos(TNFe* NFe) const;

    std::unique_ptr<TFonte> FFonte;
    bool FExibeEAN = false;
};
