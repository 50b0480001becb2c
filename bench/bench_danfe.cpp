// DANFE PDFs per second, in process: a one-page and a multi-page invoice from the stress
// fixtures (layout, painting and the PDF file).

#include "KerboNFeDANFeRLClass.h"
#include "KerboNFeDANFeRLRetrato.h"
#include "KerboRLReport.h"
#include "tessalNFe.h"
#include "tessalNFeR.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "KerboRLPintura.h"

namespace {

// The fixture read into nfe, with the GUI the printout needs; the run skipped without it.
bool Carregar(benchmark::State& state, const char* relativo, TNFe& nfe)
{
    rl::GarantirAplicacaoGui();
    const QString caminho = QDir(QStringLiteral(TRATAXML_FIXTURES_DIR)).filePath(QString::fromLatin1(relativo));
    TNFeR leitor(&nfe);
    if (!leitor.Leitor.CarregarArquivo(caminho)) {
        state.SkipWithError("fixture missing");
        return false;
    }
    leitor.LerXml();
    return true;
}

void Gerar(benchmark::State& state, const char* relativo)
{
    TNFe nfe;
    if (!Carregar(state, relativo, nfe))
        return;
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
    TNFe nfe;
    if (!Carregar(state, "danfe/nfe_test_1.xml", nfe))
        return;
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

namespace {

// The page painted onto an A4 PDF in memory at 600 dpi; the PDF's size.
qint64 PdfEmMemoria(const rl::TPagina& APagina)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QPdfWriter w(&buf);
    w.setResolution(600);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    rl::PintarPagina(p, APagina);
    p.end();
    return buf.size();
}

}  // namespace

// One page XML model -> PDF in memory (no file), the figure the speed goal is set on.
void BM_DANFeUmaPaginaEmMemoria(benchmark::State& state)
{
    TNFe nfe;
    if (!Carregar(state, "danfe/nfe_test_1.xml", nfe))
        return;
    TKerboNFeDANFeRL danfe;
    for (auto _ : state) {
        TfrlDANFeRLRetrato form;
        form.fpNFe = &nfe;
        form.fpDANFe = &danfe;
        form.fpAuxDiferencaPDF = 10;
        const rl::TDocumentoRL doc = form.Preparar();
        benchmark::DoNotOptimize(PdfEmMemoria(doc.Paginas.front()));
    }
}
BENCHMARK(BM_DANFeUmaPaginaEmMemoria)->Unit(benchmark::kMillisecond);

// Floor: a bare QPdfWriter page with the same texts at the same places and fonts (no layout,
// no lines, no barcode): what Qt's PDF engine alone costs for that page.
void BM_PisoQPdfWriterMesmoTexto(benchmark::State& state)
{
    TNFe nfe;
    if (!Carregar(state, "danfe/nfe_test_1.xml", nfe))
        return;
    TKerboNFeDANFeRL danfe;
    TfrlDANFeRLRetrato form;
    form.fpNFe = &nfe;
    form.fpDANFe = &danfe;
    const rl::TDocumentoRL doc = form.Preparar();
    rl::TPagina soTexto = doc.Paginas.front();
    std::erase_if(soTexto.Elementos, [](const rl::TElemento& e) { return e.Tipo != rl::TTipoControle::Texto; });
    for (auto _ : state) {
        benchmark::DoNotOptimize(PdfEmMemoria(soTexto));
    }
}
BENCHMARK(BM_PisoQPdfWriterMesmoTexto)->Unit(benchmark::kMillisecond);

// A DANFE whose complementary information is one unbroken run of 5,000 letters: the wrap
// must find each cut in linear time (this took about a minute when each cut re-measured
// every prefix). Goal: well under 0.5 s.
void BM_DANFeTextoSemEspacos5000(benchmark::State& state)
{
    TNFe nfe;
    if (!Carregar(state, "danfe/nfe_test_1.xml", nfe))
        return;
    QString corrida;
    for (int i = 0; corrida.size() < 5000; ++i)
        corrida += QChar(u'A' + i % 26);
    nfe.InfAdic.infCpl = corrida;
    QTemporaryDir tmp;
    TKerboNFeDANFeRL danfe;
    danfe.SetPathPDF(tmp.path());
    for (auto _ : state)
        danfe.ImprimirDANFEPDF(&nfe);
    state.counters["meta_s"] = 0.5;
}
BENCHMARK(BM_DANFeTextoSemEspacos5000)->Unit(benchmark::kMillisecond);
