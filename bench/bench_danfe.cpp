// DANFE PDFs per second, in process: a one-page and a multi-page invoice from the stress
// fixtures (layout, painting and the PDF file).

#include "KerboNFeDANFeRLClass.h"
#include "KerboNFeDANFeRLRetrato.h"
#include "KerboRLReport.h"
#include "tessalNFe.h"
#include "tessalNFeR.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

bool Carregar(const char* relativo, TNFe& nfe)
{
    const QString caminho = QDir(QStringLiteral(TRATAXML_FIXTURES_DIR)).filePath(QString::fromLatin1(relativo));
    TNFeR leitor(&nfe);
    if (!leitor.Leitor.CarregarArquivo(caminho))
        return false;
    leitor.LerXml();
    return true;
}

void Gerar(benchmark::State& state, const char* relativo)
{
    rl::GarantirAplicacaoGui();
    TNFe nfe;
    if (!Carregar(relativo, nfe)) {
        state.SkipWithError("fixture missing");
        return;
    }
    QTemporaryDir tmp;
    TKerboNFeDANFeRL danfe;
    danfe.SetPathPDF(tmp.path());
    for (auto _ : state)
        danfe.ImprimirDANFEPDF(&nfe);
    state.counters["pdf/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DANFeUmaPagina(benchmark::State& state)
{
    Gerar(state, "danfe/nfe_test_1.xml");
}
BENCHMARK(BM_DANFeUmaPagina)->Unit(benchmark::kMillisecond);

void BM_DANFeVariasPaginas(benchmark::State& state)
{
    Gerar(state, "danfe/nfe_multi_page_products.xml");
}
BENCHMARK(BM_DANFeVariasPaginas)->Unit(benchmark::kMillisecond);

// The layout model alone (no painting, no file), for telling the two costs apart.
void BM_DANFeSoLayout(benchmark::State& state)
{
    rl::GarantirAplicacaoGui();
    TNFe nfe;
    if (!Carregar("danfe/nfe_test_1.xml", nfe)) {
        state.SkipWithError("fixture missing");
        return;
    }
    TKerboNFeDANFeRL danfe;
    for (auto _ : state) {
        TfrlDANFeRLRetrato form;
        form.fpNFe = &nfe;
        form.fpDANFe = &danfe;
        benchmark::DoNotOptimize(form.Preparar());
    }
}
BENCHMARK(BM_DANFeSoLayout)->Unit(benchmark::kMillisecond);

}  // namespace
