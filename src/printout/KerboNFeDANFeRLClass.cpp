/*
 * Drives the DANFE component on the report engine. Documentos picks either the invoice passed in
 * or every invoice loaded in the component. The DANFE entry points pass Imprimir a factory that
 * builds a template for the current TipoDANFE, or save one PDF per invoice. The event and voiding
 * entry points build a fresh portrait event or voiding form for each printout. Each PDF variant
 * clears FArquivoPDF first and refreshes it after every file, so it ends as the written names
 * joined by CRLF.
 */
#include "KerboNFeDANFeRLClass.h"

#include "KerboNFe.h"
#include "KerboNFeDAInutRLRetrato.h"
#include "KerboNFeDANFeEventoRLRetrato.h"
#include "KerboNFeDANFeRL.h"
#include "KerboNFeDANFeRLSimplificado.h"
#include "KerboNFeDANFeRLPaisagem.h"
#include "KerboNFeDANFeRLRetrato.h"
#include "KerboUtilTexto.h"

// The font settings are owned through a unique_ptr and get this component as their owner.
TKerboNFeDANFeRL::TKerboNFeDANFeRL() : FFonte(std::make_unique<TFonte>(this)) {}

TKerboNFeDANFeRL::~TKerboNFeDANFeRL() = default;

void TKerboNFeDANFeRL::SetExibeEAN(bool AValue)
{
    // In portrait mode the value passed in is discarded, not stored for later.
    FExibeEAN = TipoDANFE() == tiRetrato ? false : AValue;
}

void TKerboNFeDANFeRL::SetTipoDANFE(TtessalTipoImpressao AValue)
{
    // The base setter runs first. Leaving tiRetrato later does not bring back an EAN setting that
    // was cleared here.
    TKerboNFeDANFEClass::SetTipoDANFE(AValue);
    if (AValue == tiRetrato)
        FExibeEAN = false;
}

// A given invoice is printed alone. Otherwise every invoice the component holds is printed,
// possibly none.
std::vector<TNFe*> TKerboNFeDANFeRL::Documentos(TNFe* NFe) const
{
    if (NFe)
        return {NFe};
    return NotasDoComponente();
}

namespace {

std::unique_ptr<TfrlDANFeRL> CriarTemplate(TtessalTipoImpressao ATipo)
{
    switch (ATipo) {
    case tiPaisagem: return std::make_unique<TfrlDANFeRLPaisagem>();
    case tiSimplificado: return std::make_unique<TfrlDANFeRLSimplificado>();
    // Any type other than landscape or simplified, tiRetrato included, gets the portrait template.
    default: return std::make_unique<TfrlDANFeRLRetrato>();
    }
}

}  // namespace

void TKerboNFeDANFeRL::ImprimirDANFE(TNFe* NFe)
{
    // The factory reads TipoDANFE on each call, so every invoice in the job gets a template of the
    // type current at print time.
    TfrlDANFeRL::Imprimir(this, Documentos(NFe), [this] { return CriarTemplate(TipoDANFE()); });
}

QString TKerboNFeDANFeRL::NomeArquivoPDF(const TNFe& ANFe)
{
    const QString pasta = PathPDF();
    // A non-blank NomeDocumento is used, trimmed, for every invoice. Otherwise the name is only
    // the digits of infNFe.ID plus "-nfe.pdf".
    if (!Trim(NomeDocumento()).isEmpty())
        return pasta + Trim(NomeDocumento());
    return pasta + ApenasDigitos(ANFe.infNFe.ID) + QStringLiteral("-nfe.pdf");
}

void TKerboNFeDANFeRL::ImprimirDANFEPDF(TNFe* NFe)
{
    FArquivoPDF.clear();
    QStringList nomes;
    for (TNFe* nfe : Documentos(NFe)) {
        // Each invoice gets a template of its own, and the name stored is the one SalvarPDF
        // reports after its filter adjustment.
        nomes << CriarTemplate(TipoDANFE())->SalvarPDF(this, nfe, NomeArquivoPDF(*nfe));
        FArquivoPDF = nomes.join(QStringLiteral("\r\n"));
    }
}

QString TKerboNFeDANFeRL::NomeArquivoPDFEvento(const TInfEventoCollectionItem& AEvento)
{
    const QString pasta = PathPDF();
    if (!Trim(NomeDocumento()).isEmpty())
        return pasta + Trim(NomeDocumento());
    return pasta + ApenasDigitos(AEvento.InfEvento.id) + QStringLiteral("-procEventoNFe.pdf");
}

QString TKerboNFeDANFeRL::NomeArquivoPDFInutilizacao(const TinutNFe& AInutNFe)
{
    const QString pasta = PathPDF();
    if (!Trim(NomeDocumento()).isEmpty())
        return pasta + Trim(NomeDocumento());
    return pasta + ApenasDigitos(AInutNFe.ID) + QStringLiteral("-procInutNFe.pdf");
}

// Without a linked component the list is empty. Each event defaults to NFe, which may be null.
// Only when NFe is null and invoices are loaded is the first invoice whose key digits equal the
// event's chNFe digits used instead, and with no match the event stays paired with null.
std::vector<std::pair<TInfEventoCollectionItem*, TNFe*>> TKerboNFeDANFeRL::EventosParaImprimir(TNFe* NFe) const
{
    std::vector<std::pair<TInfEventoCollectionItem*, TNFe*>> pares;
    if (!KerboNFe())
        return pares;
    const TInfEventoCollection& eventos = KerboNFe()->EventoNFe().Evento;
    const std::vector<TNFe*> notas = NotasDoComponente();
    for (int i = 0; i < eventos.Count(); ++i) {
        TInfEventoCollectionItem* ev = eventos.Items(i);
        TNFe* par = NFe;
        if (!NFe && !notas.empty()) {
            const QString chave = ApenasDigitos(ev->InfEvento.chNFe);
            for (TNFe* n : notas)
                if (ApenasDigitos(n->infNFe.ID) == chave) {
                    par = n;
                    break;
                }
        }
        pares.emplace_back(ev, par);
    }
    return pares;
}

void TKerboNFeDANFeRL::ImprimirEVENTO(TNFe* NFe)
{
    for (const auto& [evento, nfe] : EventosParaImprimir(NFe))
        TfrlDANFeEventoRLRetrato().Imprimir(this, evento, nfe);
}

void TKerboNFeDANFeRL::ImprimirEVENTOPDF(TNFe* NFe)
{
    FArquivoPDF.clear();
    QStringList nomes;
    for (const auto& [evento, nfe] : EventosParaImprimir(NFe)) {
        nomes << TfrlDANFeEventoRLRetrato().SalvarPDF(this, evento, nfe, NomeArquivoPDFEvento(*evento));
        FArquivoPDF = nomes.join(QStringLiteral("\r\n"));
    }
}

void TKerboNFeDANFeRL::ImprimirINUTILIZACAO(TNFe* NFe)
{
    if (!KerboNFe())
        return;
    TfrmNFeDAInutRLRetrato().Imprimir(this, &KerboNFe()->InutNFe(), NFe);
}

void TKerboNFeDANFeRL::ImprimirINUTILIZACAOPDF(TNFe* NFe)
{
    // Cleared before the component check, so a missing component leaves FArquivoPDF empty.
    FArquivoPDF.clear();
    if (!KerboNFe())
        return;
    TinutNFe& inut = KerboNFe()->InutNFe();
    FArquivoPDF = NomeArquivoPDFInutilizacao(inut);
    // The proposed name is then replaced by the name SalvarPDF actually wrote.
    FArquivoPDF = TfrmNFeDAInutRLRetrato().SalvarPDF(this, &inut, NFe, FArquivoPDF);
}
