// Reading the real 50-document distribution answer (parse, base64, unpacking,
// classification and summaries), beside the foundations' bare unpacking of the same
// 50 documents, so the cost of the reader over the unpacking shows in one run.

#include "KerboCompress.h"
#include "KerboUtilArquivo.h"
#include "tessalRetDistDFeInt.h"

#include <QFile>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

namespace {

// The fixture answer as text, read once per process when first called and kept in a static; it is
// empty when the file cannot be opened, and the benchmarks take that as absent fixtures.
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
    // Captures the text between each docZip's tags; base64 holds no '<', so the capture is the
    // whole payload.
    static const QRegularExpression re(QStringLiteral("<docZip[^>]*>([^<]*)</docZip>"));
    // Matches come in document order, so the list keeps the answer's NSU order.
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
        // A fresh reader each iteration, so nothing read before carries into the next pass.
        TRetDistDFeInt ret;
        ret.Leitor.Arquivo = resposta;
        const bool ok = ret.LerXml();
        // The fixture holds 50 documents; any other count means the read failed, and the run stops
        // rather than timing a short read.
        if (!ok || ret.docZip.Count() != 50) {
            state.SkipWithError("answer not read");
            return;
        }
        benchmark::DoNotOptimize(ret.docZip[49]->XML.size());
    }
    // 50 documents per iteration turns the rate into documents per second.
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_LerRespostaDistribuicao)->Unit(benchmark::kMicrosecond);

// An answer whose first document unpacks to 60 MB: the reader stops it at its cap and reads
// the other one, so the run costs the cap, not the bomb.
void BM_LerRespostaComBomba(benchmark::State& state)
{
    const QByteArray resumo = QByteArrayLiteral(
        "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
        "<chNFe>35240311222333000181550010000001421107140047</chNFe><xNome>EMITENTE</xNome></resNFe>");
    QByteArray bomba = resumo;
    // 60 MB of spaces before the closing tag keep the XML well formed while gzip packs them into a
    // small payload.
    bomba.insert(bomba.indexOf("</resNFe>"), QByteArray(60 * 1024 * 1024, ' '));
    const auto docZip = [](const QByteArray& doc, int nsu) {
        // The NSU is zero-padded to 15 digits (1 becomes "000000000000001") and the document is
        // gzipped, then base64-encoded.
        return QStringLiteral("<docZip NSU=\"%1\" schema=\"resNFe_v1.01.xsd\">%2</docZip>")
            .arg(nsu, 15, 10, QLatin1Char('0'))
            .arg(QString::fromLatin1(CompactarTextoGZip(doc).toBase64()));
    };
    const QString resposta =
        QStringLiteral("<retDistDFeInt versao=\"1.01\"><tpAmb>2</tpAmb><cStat>138</cStat><ultNSU>000000000000002"
                       "</ultNSU><maxNSU>000000000000002</maxNSU><loteDistDFeInt>") +
        docZip(bomba, 1) + docZip(resumo, 2) + QStringLiteral("</loteDistDFeInt></retDistDFeInt>");
    // The 60 MB source is released once packed; only the compressed answer stays for the loop.
    bomba.clear();
    for (auto _ : state) {
        TRetDistDFeInt ret;
        ret.Leitor.Arquivo = resposta;
        // Passes only when the bomb's entry carries an error and the second summary was still
        // unpacked.
        if (!ret.LerXml() || ret.docZip.Count() != 2 || ret.docZip[0]->Erro.isEmpty() || ret.docZip[1]->XML.isEmpty()) {
            state.SkipWithError("bomb not refused at its cap");
            return;
        }
        benchmark::DoNotOptimize(ret.docZip[1]->XML.size());
    }
}
BENCHMARK(BM_LerRespostaComBomba)->Unit(benchmark::kMillisecond);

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
