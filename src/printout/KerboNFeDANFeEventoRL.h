#pragma once
// Base of the event printout: the event, the invoice it refers to (may be absent) and the
// component, and the procedures that preview or print one event and write one as PDF.

#include "KerboRLReport.h"

#include <QString>

class TNFe;
class TKerboNFeDANFeRL;
class TInfEventoCollectionItem;

class TfrlDANFeEventoRL {
public:
    TfrlDANFeEventoRL();
    virtual ~TfrlDANFeEventoRL();

    rl::TRelatorio RLEvento;
    TNFe* fpNFe = nullptr;
    TKerboNFeDANFeRL* fpDANFe = nullptr;
    TInfEventoCollectionItem* fpEventoNFe = nullptr;

    // Lays the event out (the template's handlers run here): the pages of the model.
    rl::TDocumentoRL Preparar();

    // One event to the preview or the printer.
    void Imprimir(TKerboNFeDANFeRL* ADANFe, TInfEventoCollectionItem* AEvento, TNFe* ANFe);
    // One event to a PDF file; returns the file name actually written.
    QString SalvarPDF(TKerboNFeDANFeRL* ADANFe, TInfEventoCollectionItem* AEvento, TNFe* ANFe, const QString& AFile);

protected:
    // Builds the bands of RLEvento for the fields above.
    virtual void Montar() = 0;
    // Places what depends on where the bands landed (the watermark).
    virtual void AposPreparar(rl::TDocumentoRL&) {}
};
