#include "KerboNFeDANFeRLClass.h"

#include "KerboNFeDANFeRL.h"
#include "KerboNFeDANFeRLPaisagem.h"
#include "KerboNFeDANFeRLRetrato.h"
#include "KerboUtilTexto.h"

TKerboNFeDANFeRL::TKerboNFeDANFeRL() : FFonte(std::make_unique<TFonte>(this)) {}

TKerboNFeDANFeRL::~TKerboNFeDANFeRL() = default;

void TKerboNFeDANFeRL::SetExibeEAN(bool AValue)
{
    FExibeEAN = TipoDANFE() == tiRetrato ? false : AValue;
}

void TKerboNFeDANFeRL::SetTipoDANFE(TtessalTipoImpressao AValue)
{
    TKerboNFeDANFEClass::SetTipoDANFE(AValue);
    if (AValue == tiRetrato)
        FExibeEAN = false;
}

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
    default: return std::make_unique<TfrlDANFeRLRetrato>();
    }
}

}  // namespace

void TKerboNFeDANFeRL::ImprimirDANFE(TNFe* NFe)
{
    TfrlDANFeRL::Imprimir(this, Documentos(NFe), [this] { return CriarTemplate(TipoDANFE()); });
}

QString TKerboNFeDANFeRL::NomeArquivoPDF(const TNFe& ANFe)
{
    const QString pasta = PathPDF();
    if (!Trim(NomeDocumento()).isEmpty())
        return pasta + Trim(NomeDocumento());
    return pasta + ApenasDigitos(ANFe.infNFe.ID) + QStringLiteral("-nfe.pdf");
}

void TKerboNFeDANFeRL::ImprimirDANFEPDF(TNFe* NFe)
{
    FArquivoPDF.clear();
    QStringList nomes;
    for (TNFe* nfe : Documentos(NFe)) {
        nomes << CriarTemplate(TipoDANFE())->SalvarPDF(this, nfe, NomeArquivoPDF(*nfe));
        FArquivoPDF = nomes.join(QStringLiteral("\r\n"));
    }
}
