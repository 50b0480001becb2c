// A real 50-document distribution answer (6 invoice summaries, 33 event summaries, 11 full
// events) from its bytes to filed documents: the whole service call with the send replaced by
// the host's transmit hook (no network), reading, unpacking, naming and writing every file.

#include "KerboNFe.h"

#include "Ansi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray RespostaReal()
{
    QFile f(QStringLiteral(TRATAXML_FIXTURES_DIR "/sped-nfe/retDistDFeInt_soap_138_docs_DistDFe_md.xml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void BM_DistribuicaoArquivada(benchmark::State& state, bool salvar, bool salvarEvento)
{
    const QByteArray bytes = RespostaReal();
    if (bytes.isEmpty()) {
        state.SkipWithError("fixture absent");
        return;
    }
    const QString resposta = Ansi::Decode(bytes);  // as the HTTP back-ends hand an answer over
    QTemporaryDir pasta;
    TKerboNFe nfe;
    auto* c = nfe.Configuracoes();
    c->WebServices()->SetUF(QStringLiteral("SP"));
    c->WebServices()->SetAmbiente(taProducao);
    c->Geral()->SetSalvar(false);
    // The lookup reads only the names of the schema files to settle the service version.
    QDir(pasta.path()).mkpath(QStringLiteral("Schemas"));
    QFile schema(pasta.filePath(QStringLiteral("Schemas/distDFeInt_v1.01.xsd")));
    schema.open(QIODevice::WriteOnly);
    schema.close();
    c->Arquivos()->SetPathSchemas(pasta.filePath(QStringLiteral("Schemas")));
    c->Arquivos()->SetPathSalvar(pasta.filePath(QStringLiteral("Docs")));
    c->Arquivos()->DownloadDFe().SetPathDownload(pasta.filePath(QStringLiteral("Download")));
    c->Arquivos()->SetSepararPorMes(true);
    c->Arquivos()->SetAdicionarLiteral(true);
    c->Arquivos()->SetEmissaoPathNFe(true);
    c->Arquivos()->SetSalvar(salvar);
    c->Arquivos()->SetSalvarEvento(salvarEvento);
    nfe.OnTransmit = [&](const QString&, const QString&, const QString&, const QString&, QString& r, int& http,
                         int& interno) {
        r = resposta;
        http = 200;
        interno = 0;
    };

    qint64 documentos = 0;
    for (auto _ : state) {
        nfe.DistribuicaoDFePorUltNSU(35, QStringLiteral("11222333000181"), QStringLiteral("6761"));
        documentos += nfe.WebServices().DistribuicaoDFe().ListaArqs().size();
    }
    state.counters["documentos/s"] = benchmark::Counter(double(documentos), benchmark::Counter::kIsRate);
    state.counters["arquivos"] = double(nfe.WebServices().DistribuicaoDFe().ListaArqs().size());
}

}  // namespace

BENCHMARK_CAPTURE(BM_DistribuicaoArquivada, todos_os_documentos, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DistribuicaoArquivada, sem_eventos, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
// Reference: the same call with filing off (read, unpack, classify and name only).
BENCHMARK_CAPTURE(BM_DistribuicaoArquivada, sem_gravar, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
