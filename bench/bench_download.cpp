// One 50-document distribution answer from the local tax-authority simulator (HTTPS with the
// company's client certificate) to rows of a fresh embedded database, filed documents and the
// DANFE PDFs of its full invoices: the program's consultation end to end, in documents per
// second, with the share of each step (network, unpack, file, database, PDF).
//
// The answer holds the 50 real documents of the published answer, ten of its event summaries
// replaced by full invoices (distinct keys) so the refresh has PDFs to write. The steps are
// timed on their own with the same answer: network = the call without filing minus the
// reading; unpack = reading and unpacking the answer; file = the call with filing minus the
// call without; PDF = the consultation minus the same consultation with its PDFs already on
// disk (the refresh then writes none), so the PDFs are timed where the program writes them;
// database = the rest of the consultation without PDFs (rows, stored texts, last NSU, marks).

#include "AmbienteBench.h"

#include "ProcessosXML.h"
#include "dXML.h"

#include "IcpPki.h"
#include "KerboDFeSSL.h"
#include "KerboNFeWebServices.h"
#include "LoteDistribuido.h"
#include "SefazSimulator.h"
#include "tessalRetDistDFeInt.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace testsupport;
using namespace testsupport::sefaz;

using bench::GarantirAplicacao;
using bench::Ler;

namespace {

const QString kFixtures = QStringLiteral(TRATAXML_FIXTURES_DIR "/sped-nfe/");

// The published documents in NSU order, every third event summary (ten of them) replaced by a
// full invoice of its own key.
QList<DocDistribuido> Documentos()
{
    QStringList nomes = QDir(kFixtures + QStringLiteral("distdfe_decoded")).entryList({"*.xml"}, QDir::Files, QDir::Name);
    const QByteArray nota = Ler(kFixtures + QStringLiteral("nfe_layout4_com_prot.xml"));
    const QByteArray chave = "43180906929383000163550010000000261000010301";
    QList<DocDistribuido> docs;
    int eventos = 0, notas = 0;
    for (const QString& n : nomes) {
        DocDistribuido d = DocDistribuido::DeArquivo(kFixtures + QStringLiteral("distdfe_decoded/") + n);
        if (d.schema.startsWith(QStringLiteral("resEvento")) && eventos++ % 3 == 0 && notas < 10) {
            QByteArray nova = chave;
            nova.replace(25, 9, QByteArray::number(100 + notas).rightJustified(9, '0'));
            d.schema = QStringLiteral("procNFe_v4.00.xsd");
            d.xml = nota;
            d.xml.replace(chave, nova);
            d.xml = AssinarNota(d.xml);  // recorded only when its signature verifies
            ++notas;
        }
        docs << d;
    }
    return docs;
}

void Apagar(const QString& pasta) { QDir(pasta).removeRecursively(); }

void BM_ConsultaCompleta(benchmark::State& state)
{
    if (!QFileInfo::exists(kFixtures + QStringLiteral("distdfe_decoded"))) {
        state.SkipWithError("fixtures absent");
        return;
    }
    GarantirAplicacao("bench_download");
    DefinirArquivosCA({icp::ArquivoCA()});
    auto sim = SefazSimulador::Iniciar();
    if (!sim) {
        state.SkipWithError("simulator did not start");
        return;
    }
    QTemporaryDir pasta;
    const QString P = pasta.path() + QLatin1Char('/');
    sim->EscreverIniServicos(pasta.path(), QStringLiteral("UrlsTXT.txt"));
    QDir().mkpath(P + QStringLiteral("Schemas"));
    QFile::link(QStringLiteral(TRATAXML_SOURCE_DIR "/third_party_data/Schemas/NFe"), P + QStringLiteral("Schemas/NFe"));
    {
        QFile pfx(P + QStringLiteral("empresa.pfx"));
        pfx.open(QIODevice::WriteOnly);
        pfx.write(icp::Pfx(icp::Empresa(), QStringLiteral("senha")));
    }
    const QList<DocDistribuido> docs = Documentos();
    const QString mensagem = RetDistDFeInt138(docs);
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(mensagem));

    TDM dm(pasta.path());
    dm.TBConfXML.Insert();
    dm.TBConfXML.SetField("ARQUIVOPFX", P + QStringLiteral("empresa.pfx"));
    dm.TBConfXML.SetField("SSLLIB", "00");
    dm.TBConfXML.SetField("UF", "SP");
    dm.DefinirSenhaCertificado(QStringLiteral("senha"));
    dm.TBConfXML.Post();
    TProcessosXML p(dm);
    p.SalvaServidor = [](const TNotaConferida&, const QString&) { return true; };
    TKerboNFe& nfe = dm.KerboNFe1;
    const QString documentos = dm.PastaDocumentos();

    qint64 nsTotal = 0, nsRedeLeitura = 0, nsLeitura = 0, nsComArquivos = 0, nsSemPDF = 0, nsLimite = 0, feitos = 0;
    qint64 iteracoes = 0;
    int linhas = 0, pdfs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dm.ExecutaComando(QStringLiteral("delete from xmlnfe"));
        dm.ExecutaComando(QStringLiteral("update xmlcfg set ULTNSU = 0"));
        Apagar(documentos + QStringLiteral("Download"));
        Apagar(documentos + QStringLiteral("PDF"));
        state.ResumeTiming();

        QElapsedTimer t;
        t.start();
        p.ConsultarSEFAZ();
        nsTotal += t.nsecsElapsed();
        feitos += docs.size();
        ++iteracoes;

        state.PauseTiming();
        {
            QSqlQuery q(QSqlDatabase::database(dm.NomeConexao()));
            if (q.exec(QStringLiteral("select count(*) from xmlnfe")) && q.next())
                linhas = q.value(0).toInt();
            pdfs = 0;
            QDirIterator it(documentos + QStringLiteral("PDF"), {"*.pdf"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                ++pdfs;
            }
        }
        const QString umaNota = [&] {
            QDirIterator it(documentos + QStringLiteral("Download"), {"*-nfe*.xml"}, QDir::Files,
                            QDirIterator::Subdirectories);
            return it.hasNext() ? it.next() : QString();
        }();
        // The same consultation again, its PDFs left in place.
        dm.ExecutaComando(QStringLiteral("delete from xmlnfe"));
        dm.ExecutaComando(QStringLiteral("update xmlcfg set ULTNSU = 0"));
        Apagar(documentos + QStringLiteral("Download"));
        t.restart();
        p.ConsultarSEFAZ();
        nsSemPDF += t.nsecsElapsed();
        // The steps on their own, with the same answer.
        Apagar(documentos + QStringLiteral("Download"));
        nfe.Configuracoes()->Arquivos()->SetSalvar(false);
        t.restart();
        nfe.DistribuicaoDFe(35, icp::kCNPJ, QString(), QString(), QString());
        nsRedeLeitura += t.nsecsElapsed();
        nfe.Configuracoes()->Arquivos()->SetSalvar(true);
        t.restart();
        nfe.DistribuicaoDFe(35, icp::kCNPJ, QString(), QString(), QString());
        nsComArquivos += t.nsecsElapsed();
        t.restart();
        TRetDistDFeInt ret;
        ret.Leitor.Arquivo = mensagem;
        ret.LerXml();
        nsLeitura += t.nsecsElapsed();
        // The limit of the database share: the answer's rows in one plain transaction.
        nsLimite += bench::InsercaoSimples(dm.NomeConexao(), linhas, QString::fromUtf8(Ler(umaNota)));
        state.ResumeTiming();
    }
    const double rede = double(nsRedeLeitura - nsLeitura);
    const double leitura = double(nsLeitura);
    const double arquivos = double(nsComArquivos - nsRedeLeitura);
    const double pdf = double(nsTotal - nsSemPDF);
    const double banco = double(nsSemPDF) - rede - leitura - arquivos;
    const double total = double(nsTotal);
    state.counters["documentos/s"] = benchmark::Counter(double(feitos) * 1e9 / std::max(total, 1.0));
    state.counters["rede_%"] = 100.0 * rede / total;
    state.counters["desempacotar_%"] = 100.0 * leitura / total;
    state.counters["arquivos_%"] = 100.0 * arquivos / total;
    state.counters["banco_%"] = 100.0 * banco / total;
    state.counters["banco_ms"] = banco / 1e6 / double(std::max<qint64>(iteracoes, 1));
    state.counters["limite_banco_ms"] = double(nsLimite) / 1e6 / double(std::max<qint64>(iteracoes, 1));
    state.counters["pdf_%"] = 100.0 * pdf / total;
    state.counters["linhas"] = double(linhas);
    state.counters["pdfs"] = double(pdfs);
    sim->Parar();
    DefinirArquivosCA({});
}

}  // namespace

BENCHMARK(BM_ConsultaCompleta)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
