// Unpacking one whole distribution answer: base64 decoding and gunzip of its 50 documents.

#include "KerboUtil.h"
#include "KerboCompress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

namespace {

// The TRATAXML_FIXTURES environment variable wins over TRATAXML_FIXTURES_DIR, which wins over a
// path relative to this source file.
QString PastaFixtures()
{
    const QByteArray env = qgetenv("TRATAXML_FIXTURES");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
#ifdef TRATAXML_FIXTURES_DIR
    return QString::fromUtf8(TRATAXML_FIXTURES_DIR);
#else
    // __FILE__ is the path given to the compiler, so this fallback works only when that path still
    // leads to the fixtures.
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../../shared/fixtures"));
#endif
}

QList<QByteArray> DocZipsDaResposta()
{
    QFile f(QDir(PastaFixtures()).filePath(QStringLiteral("sped-nfe/retDistDFeInt_soap_138_docs_DistDFe_md.xml")));
    // An empty list stands for a missing fixture, and the benchmark skips on it.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Static, so it is compiled once. Each match captures the base64 text of one docZip, up to the
    // next "<". Base64 is ASCII, so toLatin1 keeps it byte for byte.
    static const QRegularExpression re(QStringLiteral("<docZip[^>]*>([^<]+)</docZip>"));
    QList<QByteArray> docs;
    for (const QRegularExpressionMatch& m : re.globalMatch(QString::fromUtf8(f.readAll())))
        docs.append(m.captured(1).toLatin1());
    return docs;
}

}  // namespace

static void BM_DesempacotarRespostaDistribuicao(benchmark::State& state)
{
    const QList<QByteArray> docs = DocZipsDaResposta();
    if (docs.isEmpty()) {
        state.SkipWithError("fixture absent: sped-nfe/retDistDFeInt_soap_138_docs_DistDFe_md.xml");
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        for (const QByteArray& doc : docs) {
            const QByteArray xml = DescompactarTexto(QByteArray::fromBase64(doc));
            // The total runs over every iteration and is passed whole to SetBytesProcessed.
            bytes += xml.size();
            benchmark::DoNotOptimize(xml.constData());
        }
    }
    state.SetItemsProcessed(state.iterations() * docs.size());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DesempacotarRespostaDistribuicao);
