// The monitored-folder import and the upload, end to end on real parts.
//
// Import: a folder tree of 2,000 own authorised invoices (twenty subfolders of a hundred) into
// a fresh embedded database, upload off, in invoices per second. The invoices are the published
// nfeProc with its key (and number) changed per file, issued by the test company and signed with
// its certificate, whose chain the import checks against the test root. Shares: scan = listing the tree; read =
// loading the files into the invoice list, alone on one thread (the import reads and checks
// them on worker threads while it records, so read and database overlap and the database
// share is what is left of the total); text = storing each file's text in its row of a key
// seen before. The limit is the same rows inserted in one plain transaction.
//
// Upload: 200 of those invoices sent to the test upload peer (HTTPS with a verified server
// certificate, basic login and key) that runs the insert-or-update on a throw-away PostgreSQL,
// in uploads per second. Shares: transport = the same number of statements that the peer
// refuses before touching the database (connection, TLS handshake, login); read = loading the
// files; local = recording the server path in the local rows; the rest is the statement in
// PostgreSQL (with the JSON of its parameters).

#include "AmbienteBench.h"

#include "EnvioServidor.h"
#include "ImportacaoMonitorada.h"
#include "JBCommand.h"
#include "NotaConferida.h"
#include "dXML.h"

#include "IcpPki.h"
#include "LoteDistribuido.h"
#include "ServidorUploadTeste.h"
#include "tessalAuxiliar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using testsupport::ClusterPostgres;
using testsupport::ServidorUploadTeste;

using bench::GarantirAplicacao;
using bench::Ler;

namespace {

const QString kNota = QStringLiteral(TRATAXML_FIXTURES_DIR "/sped-nfe/nfe_layout4_com_prot.xml");
// The published invoice's emitter, replaced by the test company: the import records only
// invoices signed by a certificate of the emitter's CNPJ.
const QByteArray kCNPJPublicado = "06929383000163";
const QString kCNPJ = testsupport::icp::kCNPJ;
const QByteArray kChavePublicada = "43180906929383000163550010000000261000010301";
const QByteArray kChave = QByteArray(kChavePublicada).replace(kCNPJPublicado, kCNPJ.toLatin1());

// The key of the n-th copy: the published key with its number replaced and its digit recomputed.
QByteArray Chave(int n)
{
    QByteArray c = kChave.left(43);
    c.replace(25, 9, QByteArray::number(1000 + n).rightJustified(9, '0'));
    int digito = 0;
    CalcularDigitoChave(digito, QString::fromLatin1(c));
    return c + QByteArray::number(digito);
}

// The company's certificate of a long-lived test root, valid when the published invoice was
// issued (2018).
const testsupport::TestCert& Assinante()
{
    static const testsupport::TestCert cert = testsupport::icp::DaRaizDeTeste(kCNPJ, -3650, 365);
    return cert;
}

// AQuantidade copies of the published invoice under APasta, a hundred per subfolder, named
// "<key>-nfe.xml". Returns the files in creation order.
QStringList GerarNotas(const QString& APasta, int AQuantidade)
{
    const QByteArray modelo = Ler(kNota);
    QStringList arquivos;
    for (int i = 0; i < AQuantidade; ++i) {
        const QByteArray chave = Chave(i);
        QByteArray xml = modelo;
        xml.replace(kCNPJPublicado, kCNPJ.toLatin1());
        xml.replace(kChave, chave);
        xml.replace("<nNF>26</nNF>", "<nNF>" + QByteArray::number(1000 + i) + "</nNF>");
        // Signed again: the import records only what a verified signature covers.
        xml = testsupport::sefaz::AssinarNota(xml, Assinante());
        const QString pasta = APasta + QStringLiteral("/lote%1").arg(i / 100, 2, 10, QLatin1Char('0'));
        QDir().mkpath(pasta);
        const QString arquivo = pasta + QLatin1Char('/') + QString::fromLatin1(chave) + QStringLiteral("-nfe.xml");
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(xml);
        arquivos << arquivo;
    }
    return arquivos;
}

// The invoices of a run (state.range(0) of them) under ARaiz, the fixtures and the application
// ready; empty, with the run skipped, when they cannot be had.
QStringList NotasDoEnsaio(benchmark::State& state, const QString& ARaiz)
{
    if (!QFileInfo::exists(kNota)) {
        state.SkipWithError("fixtures absent");
        return {};
    }
    GarantirAplicacao("bench_importacao");
    const int quantidade = int(state.range(0));
    const QStringList arquivos = GerarNotas(ARaiz, quantidade);
    if (arquivos.size() != quantidade) {
        state.SkipWithError("could not write the invoices");
        return {};
    }
    return arquivos;
}

// Nanoseconds to load each file alone into the invoice list (left empty).
qint64 TempoDeLeitura(TDM& dm, const QStringList& AArquivos)
{
    TNotasFiscais& notas = dm.KerboNFe1.NotasFiscais();
    QElapsedTimer t;
    t.start();
    for (const QString& f : AArquivos) {
        notas.Clear();
        notas.LoadFromFile(f);
    }
    const qint64 ns = t.nsecsElapsed();
    notas.Clear();
    return ns;
}

int Contar(const TDM& dm, const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(dm.NomeConexao()));
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// The signer is no configured certificate: the import checks its chain against the test
// CA of the folder, the costlier of its two ways of trusting a signer.
void PrepararImportacao(TImportacaoMonitorada& imp, const QString& APastaAC)
{
    QDir().mkpath(APastaAC);
    testsupport::TestPki::WriteFile(APastaAC, QStringLiteral("raiz.pem"), testsupport::icp::RaizDeTeste().CertPem());
    imp.PastaAC = APastaAC;
    imp.CertificadoConfigurado = [] { return QByteArray(); };
    imp.CNPJCertificado = [] { return kCNPJ; };
    imp.NomeCertificado = [] { return QStringLiteral("EMPRESA"); };
    imp.SalvaServidor = nullptr;  // upload off
}

void BM_ImportacaoPastaMonitorada(benchmark::State& state)
{
    QTemporaryDir pasta;
    const QString raiz = pasta.path() + QStringLiteral("/Monitorada");
    const int quantidade = int(state.range(0));
    const QStringList arquivos = NotasDoEnsaio(state, raiz);
    if (arquivos.isEmpty())
        return;

    TDM dm(pasta.path());
    TImportacaoMonitorada imp(dm);
    PrepararImportacao(imp, pasta.path() + QStringLiteral("/CertificadosAC"));
    qint64 nsTexto = 0;
    const auto gravar = imp.GravaXMLNoBanco;
    imp.GravaXMLNoBanco = [&](const TNotaConferida& nota, qint64 id) {
        QElapsedTimer t;
        t.start();
        gravar(nota, id);
        nsTexto += t.nsecsElapsed();
    };
    QStringList mensagens;
    imp.AdicionaMensagem = [&](const QString& m) { mensagens << m; };

    qint64 nsTotal = 0, nsVarredura = 0, nsLeitura = 0, nsLimite = 0, feitas = 0;
    int linhas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dm.ExecutaComando(QStringLiteral("delete from xmlnfe"));
        // The deleted rows' garbage is collected here, not by the scan's first read.
        Contar(dm, QStringLiteral("select count(*) from xmlnfe"));
        state.ResumeTiming();

        QElapsedTimer t;
        t.start();
        imp.SubirPasta(raiz);
        nsTotal += t.nsecsElapsed();
        feitas += quantidade;

        state.PauseTiming();
        linhas = Contar(dm, QStringLiteral("select count(*) from xmlnfe"));
        // The steps on their own.
        t.restart();
        const QStringList lista = ListarArquivos(raiz, QStringLiteral("*-nfe.xml"));
        nsVarredura += t.nsecsElapsed();
        nsLeitura += TempoDeLeitura(dm, lista);
        nsLimite += bench::InsercaoSimples(dm.NomeConexao(), quantidade, QString::fromUtf8(Ler(arquivos.first())));
        state.ResumeTiming();
    }
    const double total = double(std::max<qint64>(nsTotal, 1));
    const double texto = double(nsTexto);
    // The limit: the same number of rows with the same text in one plain transaction.
    const double limite = double(feitas) * 1e9 / double(std::max<qint64>(nsLimite, 1));
    state.counters["limite_linhas/s"] = benchmark::Counter(limite);
    state.counters["razao_do_limite"] = double(feitas) * 1e9 / total / limite;
    state.counters["notas/s"] = benchmark::Counter(double(feitas) * 1e9 / total);
    state.counters["varredura_%"] = 100.0 * double(nsVarredura) / total;
    state.counters["leitura_%"] = 100.0 * double(nsLeitura) / total;
    state.counters["texto_%"] = 100.0 * texto / total;
    state.counters["banco_%"] = 100.0 * (total - double(nsVarredura) - double(nsLeitura) - texto) / total;
    state.counters["linhas"] = double(linhas);
    state.counters["mensagens"] = double(mensagens.size());
}

void BM_EnvioServidor(benchmark::State& state)
{
    QTemporaryDir pasta;
    const int quantidade = int(state.range(0));
    const QStringList arquivos = NotasDoEnsaio(state, pasta.path() + QStringLiteral("/Monitorada"));
    if (arquivos.isEmpty())
        return;
    QString erro;
    const std::unique_ptr<ClusterPostgres> banco = ClusterPostgres::Criar(&erro);
    if (!banco) {
        const std::string motivo = ("PostgreSQL did not start: " + erro).toStdString();
        state.SkipWithError(motivo.c_str());
        return;
    }
    // Throw-away credentials of the local peer, as an installation would set them.
    const QString usuario = QStringLiteral("envio");
    const QString senha = QStringLiteral("senha-do-banco-de-teste");
    const QString chaveInst = QStringLiteral("CHAVE-BENCH");
    ServidorUploadTeste peer(*banco, SQL_SALVA_SERVIDOR, usuario, senha, chaveInst);
    if (!peer.Ativo()) {
        state.SkipWithError("upload peer did not start");
        return;
    }

    TDM dm(pasta.path());
    {
        // The local rows whose server path the upload records.
        TImportacaoMonitorada imp(dm);
        PrepararImportacao(imp, pasta.path() + QStringLiteral("/CertificadosAC"));
        imp.ImportarLista(arquivos);
    }

    TParametrosServidor params;
    params.Endereco = peer.Endereco();
    params.Usuario = usuario;
    params.Senha = senha;
    params.Chave = chaveInst;
    params.ArquivoCA = peer.ArquivoCA();
    params.TimeOut = 60000;
    TEnvioServidor envio(dm, params);
    envio.CNPJCertificado = [] { return kCNPJ; };
    const QString rotulo = TEnvioServidor::RotuloPasta(QStringLiteral("EMPRESA"), kCNPJ);
    TNotaEsperada novaLinha;
    novaLinha.SemLinha = true;

    qint64 nsTotal = 0, nsTransporte = 0, nsLeitura = 0, nsLocal = 0, feitos = 0, falhas = 0;
    int remotas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        banco->Consultar("delete from XMLNFE");
        state.ResumeTiming();

        QElapsedTimer t;
        t.start();
        // Each file checked as the upload takes it, then sent.
        for (const QString& f : arquivos) {
            const TConferenciaNota c = ConferirArquivo(dm.KerboNFe1, f, novaLinha);
            if (!c.Aceita() || !envio.SalvaServidor(*c.Nota, rotulo))
                ++falhas;
        }
        nsTotal += t.nsecsElapsed();
        feitos += quantidade;

        state.PauseTiming();
        remotas = banco->Consultar("select count(*) from XMLNFE").value(0).toInt();
        // The steps on their own.
        t.restart();
        for (int i = 0; i < quantidade; ++i)
            envio.Cliente().Executar(QStringLiteral("select 1"), {});
        nsTransporte += t.nsecsElapsed();
        nsLeitura += TempoDeLeitura(dm, arquivos);
        t.restart();
        for (const QString& f : arquivos) {
            TJBCommand cmd(dm.NomeConexao());
            cmd.CommandText = QStringLiteral("update xmlnfe set CAMINHOSERVIDOR = :CAMINHOSERVIDOR where chNFe=:chNFe");
            cmd.ParamByName(QStringLiteral("CAMINHOSERVIDOR"), TEnvioServidor::CaminhoServidor(rotulo, f));
            cmd.ParamByName(QStringLiteral("chNFe"), QFileInfo(f).fileName().left(44));
            cmd.Execute();
        }
        nsLocal += t.nsecsElapsed();
        state.ResumeTiming();
    }
    const double total = double(std::max<qint64>(nsTotal, 1));
    state.counters["envios/s"] = benchmark::Counter(double(feitos) * 1e9 / total);
    state.counters["transporte_%"] = 100.0 * double(nsTransporte) / total;
    state.counters["leitura_%"] = 100.0 * double(nsLeitura) / total;
    state.counters["local_%"] = 100.0 * double(nsLocal) / total;
    state.counters["comando_%"] =
        100.0 * (total - double(nsTransporte) - double(nsLeitura) - double(nsLocal)) / total;
    state.counters["linhas_remotas"] = double(remotas);
    state.counters["falhas"] = double(falhas);
}

}  // namespace

BENCHMARK(BM_ImportacaoPastaMonitorada)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EnvioServidor)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
