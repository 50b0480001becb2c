// NF-e reading speed: TNFeR::LerXml of the largest NF-e fixture into a fresh model,
// beside a full libxml2 parse of the same text in the same run. Both report documents
// per second (items) and bytes per second.

#include "tessalNFe.h"
#include "tessalNFeR.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

struct TDocumento {
    QString Nome;
    QByteArray Bytes;
};

// The largest fixture holding an NF-e (sped-nfe/*.xml with an NFe, danfe/*.xml).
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
                if (bytes.contains("<NFe") && bytes.size() > maior.Bytes.size())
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

void Contar(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(MaiorDocumento().Bytes.size()));
}

void BM_LerXml(benchmark::State& state)
{
    if (!Preparar(state))
        return;
    // The text as the invoice list hands it over: already decoded.
    const QString texto = QString::fromUtf8(MaiorDocumento().Bytes);
    for (auto _ : state) {
        TNFe nfe;
        TNFeR leitor(&nfe);
        leitor.Leitor.Arquivo = texto;
        leitor.LerXml();
        benchmark::DoNotOptimize(nfe.Det.Count());
    }
    Contar(state);
}
BENCHMARK(BM_LerXml);

void BM_Libxml2Parse(benchmark::State& state)
{
    if (!Preparar(state))
        return;
    const QByteArray& bytes = MaiorDocumento().Bytes;
    for (auto _ : state) {
        xmlDoc* doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    Contar(state);
}
BENCHMARK(BM_Libxml2Parse);

}  // namespace
