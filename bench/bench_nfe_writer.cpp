// NF-e writing speed: TNFeW::GerarXml of the largest NF-e 4.00 fixture, read once into
// the model, beside TNFeR::LerXml of the same document in the same run. Both report
// documents per second (items) and bytes per second (of the text written or read).

#include "tessalNFe.h"
#include "tessalNFeR.h"
#include "tessalNFeW.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

struct TDocumento {
    QString Nome;
    QByteArray Bytes;
};

// The largest fixture holding an NF-e of layout 4.00 (sped-nfe and danfe).
const TDocumento& MaiorDocumento()
{
    static const TDocumento doc = [] {
        TDocumento maior;
        const QDir raiz(QString::fromUtf8(TRATAXML_FIXTURES_DIR));
        for (const QString& pasta : {QStringLiteral("sped-nfe"), QStringLiteral("danfe")}) {
            const QDir dir(raiz.filePath(pasta));
            for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
                QFile f(info.filePath());
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray bytes = f.readAll();
                if (bytes.contains("<infNFe ") && bytes.contains("versao=\"4.00\"") && bytes.size() > maior.Bytes.size())
                    maior = {pasta + u'/' + info.fileName(), bytes};
            }
        }
        return maior;
    }();
    return doc;
}

bool Preparar(benchmark::State& state)
{
    const TDocumento& doc = MaiorDocumento();
    if (doc.Bytes.isEmpty()) {
        state.SkipWithError("fixtures folder absent");
        return false;
    }
    state.SetLabel(doc.Nome.toStdString());
    return true;
}

void BM_GerarXml(benchmark::State& state)
{
    if (!Preparar(state))
        return;
    TNFe nfe;
    TNFeR leitor(&nfe);
    leitor.Leitor.Arquivo = QString::fromUtf8(MaiorDocumento().Bytes);
    leitor.LerXml();
    // One writer per invoice, as the invoice list keeps it; every run starts afresh.
    TNFeW escritor(nfe);
    escritor.GerarXml();
    const int64_t tamanho = escritor.Gerador().ArquivoFormatoXML.toUtf8().size();  // the same every run
    for (auto _ : state) {
        escritor.GerarXml();
        benchmark::DoNotOptimize(escritor.Gerador().ArquivoFormatoXML.size());
    }
    state.counters["itens"] = nfe.Det.Count();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * tamanho);
}
BENCHMARK(BM_GerarXml);

void BM_LerXml(benchmark::State& state)
{
    if (!Preparar(state))
        return;
    const QString texto = QString::fromUtf8(MaiorDocumento().Bytes);
    for (auto _ : state) {
        TNFe nfe;
        TNFeR leitor(&nfe);
        leitor.Leitor.Arquivo = texto;
        leitor.LerXml();
        benchmark::DoNotOptimize(nfe.Det.Count());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(MaiorDocumento().Bytes.size()));
}
BENCHMARK(BM_LerXml);

}  // namespace
