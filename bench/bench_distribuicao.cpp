// Reading the real 50-document distribution answer (parse, base64, unpacking,
// classification and summaries), beside the foundations' bare unpacking of the same
// 50 documents, so the cost of the reader over the unpacking shows in one run.

#include "KerboUtilArquivo.h"
#include "tessalRetDistDFeInt.h"

#include <QFile>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

namespace {

QString Resposta()
{
    static const QString texto = [] {
        QFile f(QStringLiteral(TRATAXML_FIXTURES_DIR) + QStringLiteral("/sped-nfe/retDistDFeInt_soap_138_docs_DistDFe_md.xml"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    return texto;
}

QList<QByteArray> Base64DosDocumentos()
{
    QList<QByteArray> r;
    static const QRegularExpression re(QStringLiteral("<docZip[^>]*>([^<]*)</docZip>"));
    auto it = re.globalMatch(Resposta());
    while (it.hasNext())
        r.append(it.next().captured(1).toLatin1());
    return r;
}

void BM_LerRespostaDistribuicao(benchmark::State& state)
{
    const QString resposta = Resposta();
    if (resposta.isEmpty()) {
        state.SkipWithError("fixtures absent");
        return;
    }
    for (auto _ : state) {
        TRetDistDFeInt ret;
        ret.Leitor.Arquivo = resposta;
        const bool ok = ret.LerXml();
        if (!ok || ret.docZip.Count() != 50) {
            state.SkipWithError("answer not read");
            return;
        }
        benchmark::DoNotOptimize(ret.docZip[49]->XML.size());
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_LerRespostaDistribuicao)->Unit(benchmark::kMicrosecond);

void BM_DescompactarDocumentosSemLeitura(benchmark::State& state)
{
    const QList<QByteArray> documentos = Base64DosDocumentos();
    if (documentos.size() != 50) {
        state.SkipWithError("fixtures absent");
        return;
    }
    for (auto _ : state) {
        qsizetype total = 0;
        for (const QByteArray& b64 : documentos)
            total += DescompactarTexto(QByteArray::fromBase64(b64)).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_DescompactarDocumentosSemLeitura)->Unit(benchmark::kMicrosecond);

}  // namespace
