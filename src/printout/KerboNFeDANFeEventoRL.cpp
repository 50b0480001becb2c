/*
 * Drives the event printout. Imprimir and SalvarPDF store the component, the event and the invoice
 * in the fields. Preparar then has the subclass build the bands, lays them out with the
 * component's settings, lets AposPreparar add what depends on the printed pages, and stamps the
 * credit. SalvarPDF resolves the target first and takes the title and keywords from the invoice
 * when one is given.
 */
#include "KerboNFeDANFeEventoRL.h"

#include "KerboDFeReportFortes.h"
#include "KerboNFeDANFeRL.h"
#include "KerboNFeDANFeRLClass.h"
#include "KerboRLPintura.h"
#include "tessalNFe.h"

namespace {
const QString Credito = QStringLiteral("Trata XML - DANFE");
}

TfrlDANFeEventoRL::TfrlDANFeEventoRL() = default;
TfrlDANFeEventoRL::~TfrlDANFeEventoRL() = default;

rl::TDocumentoRL TfrlDANFeEventoRL::Preparar()
{
    rl::GarantirAplicacaoGui();
    Montar();
    rl::TDocumentoRL d = TDFeReportFortes::PrepararReport(RLEvento, fpDANFe);
    // Runs on the laid-out pages, once the bands have their final positions.
    AposPreparar(d);
    d.Autor = Credito;
    d.Criador = Credito;
    return d;
}

void TfrlDANFeEventoRL::Imprimir(TKerboNFeDANFeRL* ADANFe, TInfEventoCollectionItem* AEvento, TNFe* ANFe)
{
    fpDANFe = ADANFe;
    fpEventoNFe = AEvento;
    fpNFe = ANFe;
    const rl::TDocumentoRL d = Preparar();
    // Unlike the voiding printout, the preview is not forced above other windows.
    rl::ImprimirDocumentos({&d}, TDFeReportFortes::AjustarReport(*ADANFe));
}

QString TfrlDANFeEventoRL::SalvarPDF(TKerboNFeDANFeRL* ADANFe, TInfEventoCollectionItem* AEvento, TNFe* ANFe,
                                     const QString& AFile)
{
    fpDANFe = ADANFe;
    fpEventoNFe = AEvento;
    // Resolved before the layout so a bad name throws before any work.
    const QString arquivo = TDFeReportFortes::AjustarFiltroPDF(AFile);
    fpNFe = ANFe;
    rl::TDocumentoRL d = Preparar();
    // Title and keywords only name an invoice when there is one.
    if (ANFe) {
        d.Titulo = QStringLiteral("Evento - Nota fiscal nº ") + danferl::Numero9(ANFe->Ide.nNF);
        d.PalavrasChave = TfrlDANFeRL::PalavrasChavePDF(*ANFe);
    }
    TDFeReportFortes::GravarPDF(d, arquivo, *ADANFe);
    return arquivo;
}
