#pragma once
// Base of the number-range voiding printout: the voiding request with its answer, the invoice
// (may be absent) and the component, and the procedures that preview or print it and write it
// as PDF.

#include "KerboRLReport.h"

#include <QString>

class TNFe;
class TKerboNFeDANFeRL;
class TinutNFe;

class TfrmNFeDAInutRL {
public:
    TfrmNFeDAInutRL();
    virtual ~TfrmNFeDAInutRL();

    rl::TRelatorio RLNFeInut;
    TinutNFe* fpInutNFe = nullptr;
    TNFe* fpNFe = nullptr;
    TKerboNFeDANFeRL* fpDANFe = nullptr;

    rl::TDocumentoRL Preparar();

    void Imprimir(TKerboNFeDANFeRL* ADANFe, TinutNFe* AInutNFe, TNFe* ANFe);
    // Returns the file name actually written.
    QString SalvarPDF(TKerboNFeDANFeRL* ADANFe, TinutNFe* AInutNFe, TNFe* ANFe, const QString& AFile);

    // "Número:000.001.234; Data de emissão: 15/01/2024; Destinatário: ...; CNPJ: ..." (no total).
    static QString PalavrasChavePDF(const TNFe& ANFe);

protected:
    virtual void Montar() = 0;
};
