// DF-e distribution end to end: the component asks the simulator over HTTPS with the client
// certificate (PFX and store modes) and files what comes back.

#include "KerboNFeAmbienteTest.h"

#include "FalhaGravacao.h"
#include "KerboUtilTexto.h"
#include "Vigia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <optional>

#include <sys/stat.h>

using namespace kerbonfe_teste;
using namespace testsupport;
using namespace testsupport::sefaz;

namespace {

const QString kDist = QStringLiteral(TRATAXML_FIXTURES_DIR "/sped-nfe/distdfe_decoded/");

DocDistribuido Fixture(const char* nome)
{
    return DocDistribuido::DeArquivo(kDist + QLatin1String(nome));
}

// The nfeProc fixture as a distributed full invoice.
DocDistribuido NotaCompleta()
{
    DocDistribuido d;
    d.nsu = QStringLiteral("000000000006900");
    d.schema = QStringLiteral("procNFe_v4.00.xsd");
    d.xml = LerArquivo(QStringLiteral(TRATAXML_FIXTURES_DIR "/sped-nfe/nfe_layout4_com_prot.xml"));
    return d;
}

// A distributed document as filed: the standard declaration, then its root element.
QByteArray Documento(const QByteArray& original)
{
    QByteArray corpo = original.trimmed();
    if (corpo.startsWith("<?")) {
        corpo = corpo.mid(corpo.indexOf("?>") + 2).trimmed();
    }
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + corpo;
}

class DistribuicaoDFe : public AmbienteNFe {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(kDist))
            GTEST_SKIP() << "fixtures folder absent: " << kDist.toStdString();
        AmbienteNFe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        auto* a = nfe->Configuracoes()->Arquivos();
        a->SetSepararPorMes(true);
        a->SetAdicionarLiteral(true);
        a->SetEmissaoPathNFe(true);
        a->SetSalvarEvento(true);
    }
};

}  // namespace

TEST_P(DistribuicaoDFe, Status137NaoArquivaNada)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137(QStringLiteral("000000000006811"))));
    EXPECT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QStringLiteral("000000000006811")));

    TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();
    EXPECT_EQ(ws.retDistDFeInt().cStat, 137);
    EXPECT_TRUE(ws.ListaArqs().isEmpty());
    EXPECT_TRUE(ArquivosEm(Download()).isEmpty());
    EXPECT_EQ(nfe->Status(), stIdle);

    // What went out: distNSU to the national section, with the client certificate.
    const auto pedidos = sim->Pedidos(Servico::Distribuicao);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].soapActionConfere);
    EXPECT_TRUE(pedidos[0].http.clientCertSubject.contains(QStringLiteral("EMPRESA TESTE LTDA")));
    EXPECT_EQ(pedidos[0].elementoCorpo, QStringLiteral("nfeDistDFeInteresse"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("ultNSU")), QStringLiteral("000000000006811"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("cUFAutor")), QStringLiteral("35"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("CNPJ")), icp::kCNPJ);
    EXPECT_TRUE(pedidos[0].cUF.isEmpty()) << "no SOAP header for the distribution";
}

TEST_P(DistribuicaoDFe, Status138ArquivaCadaDocumentoNaPastaENomeDoTipo)
{
    // Upper-case accents put UTF-8 bytes 0x80-0x9F in the document: they must reach the file.
    DocDistribuido acentuado = Fixture("000000000006762_resNFe_v1.01.xml");
    acentuado.xml.replace("COGERAL COMERCIO E LAMINACAO", "COGERAL COM\xC3\x89RCIO E LAMINA\xC3\x87\xC3\x83O");
    const QList<DocDistribuido> docs = {
        acentuado,                                        Fixture("000000000006763_resNFe_v1.01.xml"),
        Fixture("000000000006765_resEvento_v1.01.xml"),   Fixture("000000000006776_procEventoNFe_v1.00.xml"),
        NotaCompleta(),
    };
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));

    for (bool salvarEvento : {false, true}) {
        SCOPED_TRACE(salvarEvento ? "com eventos" : "sem eventos");
        QDir(Download()).removeRecursively();
        nfe->Configuracoes()->Arquivos()->SetSalvarEvento(salvarEvento);
        ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()));
        TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();

        const QString resEvento = QStringLiteral("610600") + QStringLiteral("35170349607369000156550010000229181075748770") +
                                  QStringLiteral("01-resEventoNFe.xml");
        const QString procEvento = QStringLiteral("2102103517034960736900015655001000022948139869406001-procEventoNFe.xml");
        EXPECT_EQ(ws.ListaArqs().join(u' '),
                  QStringList({QStringLiteral("35170307705364000116550010000158771254375877-resNFe.xml"),
                               QStringLiteral("35170307705364000116550010000158781234529698-resNFe.xml"), resEvento,
                               procEvento, QStringLiteral("43180906929383000163550010000000261000010301-nfe.xml")}).join(u' '));
        EXPECT_EQ(ws.NomeArq(), QStringLiteral("43180906929383000163550010000000261000010301-nfe.xml"));

        // Invoices go under the month of their emission, the literal "Down" after it.
        QStringList esperados = {
            QStringLiteral("201703/Down/35170307705364000116550010000158771254375877-resNFe.xml"),
            QStringLiteral("201703/Down/35170307705364000116550010000158781234529698-resNFe.xml"),
            QStringLiteral("201809/Down/43180906929383000163550010000000261000010301-nfe.xml"),
        };
        const QStringList arquivos = ArquivosEm(Download());
        for (const QString& e : esperados)
            EXPECT_TRUE(arquivos.contains(e)) << e.toStdString() << " in " << arquivos.join(u' ').toStdString();
        // Events under the month of the event, in the event folder, only with event saving on.
        const auto achou = [&](const QString& nome) {
            for (const QString& a : arquivos)
                if (a.endsWith(u'/' + nome))
                    return a;
            return QString();
        };
        if (salvarEvento) {
            EXPECT_TRUE(achou(resEvento).startsWith(QStringLiteral("201703/Evento/"))) << achou(resEvento).toStdString();
            EXPECT_TRUE(achou(procEvento).startsWith(QStringLiteral("201703/Evento/"))) << achou(procEvento).toStdString();
            EXPECT_EQ(arquivos.size(), 5);
        } else {
            EXPECT_EQ(arquivos.size(), 3) << arquivos.join(u' ').toStdString();
        }

        // Each file holds the document that came, its UTF-8 bytes untouched, behind the
        // standard declaration.
        EXPECT_TRUE(LerArquivo(Download() + u'/' + esperados[0]) == Documento(docs[0].xml));
        // A full invoice is filed as the answer reader hands it over.
        EXPECT_TRUE(LerArquivo(Download() + u'/' + esperados[2]) == ws.retDistDFeInt().docZip.GetItem(4)->XML);
        if (salvarEvento) {
            EXPECT_TRUE(LerArquivo(Download() + u'/' + achou(resEvento)) == Documento(docs[2].xml));
        }

        // Callers see the documents with their XML and without file names.
        ASSERT_EQ(ws.retDistDFeInt().docZip.Count(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(ws.retDistDFeInt().docZip.GetItem(i)->NomeArq.isEmpty());
            EXPECT_FALSE(ws.retDistDFeInt().docZip.GetItem(i)->XML.isEmpty());
        }
        EXPECT_EQ(ws.retDistDFeInt().docZip.GetItem(2)->resEvento.xEvento,
                  QStringLiteral("Registro de Autorização de CT-e para a NF-e"));
    }
}

TEST_P(DistribuicaoDFe, Status656ArquivaOQueVeioERetornaFalso)
{
    QString xml = RetDistDFeInt(656, QStringLiteral("Rejeição: Consumo Indevido"), QStringLiteral("000000000006762"),
                                QStringLiteral("000000000006762"), {Fixture("000000000006762_resNFe_v1.01.xml")});
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(xml));

    TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();
    ws.cUFAutor = 35;
    ws.CNPJCPF = icp::kCNPJ;
    EXPECT_FALSE(ws.Executar());
    EXPECT_EQ(ws.Msg(), QStringLiteral("Rejeição: Consumo Indevido"));
    EXPECT_EQ(ws.ListaArqs(), QStringList{QStringLiteral("35170307705364000116550010000158771254375877-resNFe.xml")});
    EXPECT_EQ(ArquivosEm(Download()),
              QStringList{QStringLiteral("201703/Down/35170307705364000116550010000158771254375877-resNFe.xml")});

    // Through the component the same answer raises with the reason text.
    EXPECT_EQ(Mensagem([&] { nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QStringLiteral("0")); }),
              QStringLiteral("Rejeição: Consumo Indevido"));
    EXPECT_EQ(nfe->Status(), stIdle);
}

TEST_P(DistribuicaoDFe, ChaveForjadaEIgnoradaERegistradaNoLog)
{
    DocDistribuido boa = Fixture("000000000006762_resNFe_v1.01.xml");
    DocDistribuido forjada = Fixture("000000000006763_resNFe_v1.01.xml");
    forjada.xml.replace("35170307705364000116550010000158781234529698", "../../../../../../tmp/kerbo-fora-da-pasta");
    DocDistribuido curta = Fixture("000000000006764_resNFe_v1.01.xml");
    curta.xml.replace(QByteArray("<chNFe>35"), QByteArray("<chNFe>5"));  // 43 digits
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({forjada, curta, boa})));

    ASSERT_TRUE(nfe->DistribuicaoDFePorNSU(35, icp::kCNPJ, QStringLiteral("6763")));
    TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();
    EXPECT_EQ(ws.ListaArqs(), QStringList{QStringLiteral("35170307705364000116550010000158771254375877-resNFe.xml")});
    EXPECT_EQ(ArquivosEm(Download()),
              QStringList{QStringLiteral("201703/Down/35170307705364000116550010000158771254375877-resNFe.xml")});
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kerbo-fora-da-pasta-resNFe.xml")));
    EXPECT_EQ(log.filter(QStringLiteral("ignorado")).size(), 2) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.filter(QStringLiteral("ignorado")).first().contains(QStringLiteral("000000000006763")));
    EXPECT_EQ(sim->Pedidos(Servico::Distribuicao)[0].Campo(QStringLiteral("NSU")), QStringLiteral("000000000006763"));
}

TEST_P(DistribuicaoDFe, NotaCompletaRecusadaNaoTocaOArquivoAceitoEVaiParaRecusados)
{
    const QString nome = QStringLiteral("43180906929383000163550010000000261000010301-nfe.xml");
    const QString aceita = Download() + QStringLiteral("/201809/Down/") + nome;
    TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();
    const QString recusados = ws.PastaRecusados();
    // The file of the key accepted before, and an earlier refused one of the same name.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(aceita).path()));
    ASSERT_TRUE(QDir().mkpath(recusados));
    for (const auto& [arquivo, bytes] : {std::pair{aceita, QByteArray("aceita antes")},
                                         std::pair{recusados + u'/' + nome, QByteArray("recusada antes")}}) {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({NotaCompleta()})));
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({NotaCompleta()})));
    QList<QByteArray> julgadas;
    ws.ConferirNotaCompleta = [&](const TdocZipCollectionItem& d) {
        julgadas << d.XML;
        return QStringLiteral("assinatura inválida");
    };

    ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()));
    const TdocZipCollectionItem& doc = *ws.retDistDFeInt().docZip.GetItem(0);
    ASSERT_EQ(julgadas.size(), 1);
    EXPECT_TRUE(julgadas[0] == doc.XML);
    EXPECT_EQ(doc.MotivoRecusa, QStringLiteral("assinatura inválida"));
    const QString guardada = recusados + QStringLiteral("/43180906929383000163550010000000261000010301-nfe-2.xml");
    EXPECT_EQ(doc.ArquivoRecusado, guardada);
    // Kept as it came out of its docZip, not as it would be filed.
    EXPECT_TRUE(LerArquivo(guardada) == NotaCompleta().xml);
    EXPECT_TRUE(LerArquivo(aceita) == "aceita antes");
    EXPECT_TRUE(LerArquivo(recusados + u'/' + nome) == "recusada antes");
    EXPECT_EQ(QDir(recusados).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_EQ(ws.ListaArqs(), QStringList{nome});
    EXPECT_EQ(log.filter(QStringLiteral("recusado (assinatura inválida), guardado em ") + guardada).size(), 1)
        << log.join(u'\n').toStdString();

    // Accepted, it still never replaces the file of another text under its name, nor is it
    // refused for it: it is left unfiled, with the file and the cause. With the name free it is
    // filed, and the same bytes again change nothing.
    ws.ConferirNotaCompleta = [](const TdocZipCollectionItem&) { return QString(); };
    ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()));
    EXPECT_TRUE(LerArquivo(aceita) == "aceita antes");
    EXPECT_TRUE(ws.retDistDFeInt().docZip.GetItem(0)->MotivoRecusa.isEmpty());
    EXPECT_EQ(ws.retDistDFeInt().docZip.GetItem(0)->FalhaArquivo,
              QStringLiteral("não arquivado: o arquivo %1 já guarda outro texto desta nota, que fica como está")
                  .arg(QDir::toNativeSeparators(aceita)));
    EXPECT_EQ(QDir(recusados).entryList(QDir::Files | QDir::Hidden).size(), 2);
    ASSERT_TRUE(QFile::remove(aceita));
    for (int vez = 0; vez < 2; ++vez) {
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({NotaCompleta()})));
        ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()));
        EXPECT_TRUE(LerArquivo(aceita) == ws.retDistDFeInt().docZip.GetItem(0)->XML);
        EXPECT_TRUE(ws.retDistDFeInt().docZip.GetItem(0)->MotivoRecusa.isEmpty());
        EXPECT_TRUE(ws.retDistDFeInt().docZip.GetItem(0)->FalhaArquivo.isEmpty());
        EXPECT_EQ(QDir(recusados).entryList(QDir::Files | QDir::Hidden).size(), 2);
        EXPECT_EQ(QDir(QFileInfo(aceita).path()).entryList(QDir::Files | QDir::Hidden), QStringList{nome});
    }

    // A refused one that cannot be kept (a file stands where the folder should be) is kept
    // nowhere: it is left with the folder and the cause, and the accepted file stays.
    const QByteArray filed = LerArquivo(aceita);
    ASSERT_TRUE(QDir(recusados).removeRecursively());
    {
        QFile f(recusados);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ws.ConferirNotaCompleta = [](const TdocZipCollectionItem&) { return QStringLiteral("assinatura inválida"); };
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({NotaCompleta()})));
    log.clear();
    ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()));
    EXPECT_EQ(ws.retDistDFeInt().docZip.GetItem(0)->MotivoRecusa, QStringLiteral("assinatura inválida"));
    EXPECT_TRUE(ws.retDistDFeInt().docZip.GetItem(0)->ArquivoRecusado.isEmpty());
    EXPECT_TRUE(ws.retDistDFeInt().docZip.GetItem(0)->FalhaArquivo.startsWith(
        QStringLiteral("recusado (assinatura inválida) e não guardado em %1: ").arg(QDir::toNativeSeparators(recusados))))
        << ws.retDistDFeInt().docZip.GetItem(0)->FalhaArquivo.toStdString();
    EXPECT_TRUE(ws.retDistDFeInt().docZip.GetItem(0)->FalhaArquivo.endsWith(
        QStringLiteral("há um arquivo com esse nome no lugar da pasta")))
        << ws.retDistDFeInt().docZip.GetItem(0)->FalhaArquivo.toStdString();
    EXPECT_TRUE(LerArquivo(aceita) == filed);
    EXPECT_EQ(log.filter(QStringLiteral("recusado (assinatura inválida) e não guardado em ") + recusados).size(), 1)
        << log.join(u'\n').toStdString();
}

// A FIFO or a link to an endless device under the name a delivered full invoice is filed by
// neither holds the call nor fills its memory: it stays as it is, never read, and the document
// is left unfiled with the file and the cause (not refused for what stands there).
TEST_P(DistribuicaoDFe, ArquivoEspecialNoNomeDaNotaNaoPrendeADistribuicao)
{
    const QString nome = QStringLiteral("43180906929383000163550010000000261000010301-nfe.xml");
    const QString destino = Download() + QStringLiteral("/201809/Down/") + nome;
    TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();
    QStringList arquivadas;
    ws.ConferirNotaCompleta = [](const TdocZipCollectionItem&) { return QString(); };
    ws.AoArquivarNota = [&](const TdocZipCollectionItem&, const QString& arquivo) { arquivadas << arquivo; };
    ASSERT_TRUE(QDir().mkpath(QFileInfo(destino).path()));
    for (const auto& [tipo, fazer] :
         {std::pair<QString, std::function<bool()>>{
              QStringLiteral("um FIFO"), [&] { return mkfifo(QFile::encodeName(destino).constData(), 0600) == 0; }},
          std::pair<QString, std::function<bool()>>{QStringLiteral("um dispositivo"),
                                                     [&] { return QFile::link(QStringLiteral("/dev/zero"), destino); }}}) {
        SCOPED_TRACE(tipo.toStdString());
        ASSERT_TRUE(QDir(ws.PastaRecusados()).removeRecursively());
        QFile::remove(destino);
        ASSERT_TRUE(fazer());
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({NotaCompleta()})));
        log.clear();
        arquivadas.clear();
        {
            const Vigia vigia("a distribuição com " + tipo.toStdString() + " no nome da nota", std::chrono::seconds(20),
                              512LL * 1024 * 1024);
            ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()));
        }
        const TdocZipCollectionItem& doc = *ws.retDistDFeInt().docZip.GetItem(0);
        EXPECT_EQ(doc.FalhaArquivo,
                  QStringLiteral("não arquivado: o arquivo %1 já existe e fica como está (não é um arquivo comum, é %2)")
                      .arg(QDir::toNativeSeparators(destino), tipo));
        EXPECT_TRUE(doc.MotivoRecusa.isEmpty());
        EXPECT_TRUE(doc.ArquivoRecusado.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(ws.PastaRecusados()));
        EXPECT_TRUE(arquivadas.isEmpty());
        // What stands there was left as it was.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(destino).constData(), &st), 0);
        EXPECT_TRUE(tipo == QStringLiteral("um FIFO") ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        EXPECT_EQ(log.filter(QStringLiteral("não arquivado: o arquivo %1 já existe").arg(QDir::toNativeSeparators(destino))).size(), 1)
            << log.join(u'\n').toStdString();
    }
    // With the name free the document is filed, and whoever asked is told where.
    ASSERT_TRUE(QFile::remove(destino));
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({NotaCompleta()})));
    ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()));
    EXPECT_TRUE(LerArquivo(destino) == ws.retDistDFeInt().docZip.GetItem(0)->XML);
    EXPECT_EQ(arquivadas, QStringList{destino});
}

// A document of any kind that cannot be kept for what stands at its path stops the filing there:
// what came before it is filed, nothing after it, and the document carries the file and the
// cause (the call itself goes through: the documents before it are the caller's to record); it
// is never refused for it.
TEST_P(DistribuicaoDFe, DocumentoQueNaoSePodeGuardarParaOArquivamento)
{
    TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();
    ws.ConferirNotaCompleta = [](const TdocZipCollectionItem&) { return QString(); };
    const QList<DocDistribuido> docs = {
        Fixture("000000000006762_resNFe_v1.01.xml"),        Fixture("000000000006763_resNFe_v1.01.xml"),
        Fixture("000000000006765_resEvento_v1.01.xml"),     Fixture("000000000006776_procEventoNFe_v1.00.xml"),
        NotaCompleta(),                                     Fixture("000000000006764_resNFe_v1.01.xml"),
    };
    // Where each one goes, from a download with nothing in the way.
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));
    ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()));
    const QStringList nomes = ws.ListaArqs();
    QStringList caminhos;
    for (const QString& a : ArquivosEm(Download()))
        for (const QString& nome : nomes)
            if (a.endsWith(u'/' + nome))
                caminhos << Download() + u'/' + a;
    ASSERT_EQ(nomes.size(), docs.size());
    ASSERT_EQ(caminhos.size(), docs.size()) << caminhos.join(u' ').toStdString();
    const auto caminhoDe = [&](int k) {
        for (const QString& c : caminhos)
            if (c.endsWith(u'/' + nomes[k]))
                return c;
        return QString();
    };
    for (int k = 1; k < docs.size() - 1; ++k) {
        SCOPED_TRACE(nomes[k].toStdString());
        ASSERT_TRUE(QDir(Download()).removeRecursively());
        // A folder where the document goes: not even root may put a file in its place.
        ASSERT_TRUE(QDir().mkpath(caminhoDe(k)));
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));
        log.clear();
        bool lida = false;
        const QString falha = Mensagem([&] { lida = nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()); });
        ASSERT_TRUE(lida) << falha.toStdString();
        const TdocZipCollectionItem& doc = *ws.retDistDFeInt().docZip.GetItem(k);
        const QString& causa = doc.FalhaArquivo;
        EXPECT_TRUE(causa.contains(nomes[k]) && causa.contains(QStringLiteral("pasta"))) << causa.toStdString();
        EXPECT_TRUE(doc.MotivoRecusa.isEmpty());
        EXPECT_TRUE(QFileInfo(caminhoDe(k)).isDir());
        EXPECT_TRUE(QFileInfo(caminhoDe(0)).isFile());
        for (int depois = k + 1; depois < docs.size(); ++depois)
            EXPECT_FALSE(QFileInfo::exists(caminhoDe(depois))) << nomes[depois].toStdString();
        EXPECT_FALSE(QFileInfo::exists(ws.PastaRecusados()));
    }
}

// On a full disk the invoice is not filed: nothing, empty or partial, is left in Down/, nobody is
// told it was filed, and the document's failure names the file and the cause.
TEST_P(DistribuicaoDFe, DiscoCheioNaoDeixaArquivoNemArquivaANota)
{
    const QString down = Download() + QStringLiteral("/201809/Down");
    TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();
    QStringList arquivadas;
    ws.ConferirNotaCompleta = [](const TdocZipCollectionItem&) { return QString(); };
    ws.AoArquivarNota = [&](const TdocZipCollectionItem&, const QString& arquivo) { arquivadas << arquivo; };
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({NotaCompleta()})));
    {
        const FalhaDeGravacao cheio(QStringLiteral("/Down/"));
        EXPECT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()));
    }
    const QString msg = ws.retDistDFeInt().docZip.GetItem(0)->FalhaArquivo;
    EXPECT_TRUE(msg.startsWith(QStringLiteral("não arquivado: Não foi possível gravar o arquivo ") + down + u'/'))
        << msg.toStdString();
    EXPECT_TRUE(msg.endsWith(QStringLiteral(": disco cheio"))) << msg.toStdString();
    EXPECT_TRUE(arquivadas.isEmpty());
    EXPECT_EQ(QDir(down).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

TEST_P(DistribuicaoDFe, RespostaSemElementoRaizDaMensagemClara)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(QStringLiteral("<outraCoisa><cStat>138</cStat></outraCoisa>")));
    const QString msg = Mensagem([&] { nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()); });
    EXPECT_TRUE(msg.contains(QStringLiteral("retDistDFeInt"))) << msg.toStdString();
    EXPECT_TRUE(msg.startsWith(QStringLiteral("WebService Distribuição de DFe:"))) << msg.toStdString();
    EXPECT_EQ(nfe->Status(), stIdle);
}

// The service's "inactive" text is for the service's own failures: a folder that cannot be
// written (the document's failure) and a certificate the server refuses (the call's) reach the
// caller in their own words.
TEST_P(DistribuicaoDFe, CadaFalhaDizASuaCausa)
{
    const QString inativo = QStringLiteral("Inativo ou Inoperante");
    TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();
    const QString lote = RetDistDFeInt138({Fixture("000000000006762_resNFe_v1.01.xml")});
    // A client certificate of an authority the simulator does not trust.
    const auto deOutraAC = [] { return icp::Pfx(icp::EmpresaDeOutraAC(), kSenhaPFX); };
    const struct {
        const char* caso;
        bool soPFX;
        std::function<void()> preparar;
        QString comeco;
    } casos[] = {
        {"pasta de download que não aceita gravação", false,
         [&] {
             sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(lote));
             // A file where the folder should be: not even root may write under it.
             QFile arquivo(Download());
             ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
         },
         // The folder that refused, not the subfolder that could not be made under it.
         QStringLiteral("não arquivado: Não foi possível gravar na pasta ") + Download() +
             QStringLiteral(": há um arquivo com esse nome no lugar da pasta")},
        {"HTTP 403", false,
         [&] { sim->Roteirizar(Servico::Distribuicao, Resposta::Http(403, "Forbidden", "text/plain")); },
         QStringLiteral("O servidor recusou o certificado digital: HTTP 403")},
        // The service's own failure keeps the service's text.
        {"conexão derrubada", false, [&] { sim->Roteirizar(Servico::Distribuicao, Resposta::Derrubar()); },
         QStringLiteral("WebService Distribuição de DFe:\r\n- ") + inativo},
        // Last: the component keeps this certificate from here on.
        {"certificado de outra AC", true,
         [&] {
             sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(lote));
             nfe->Configuracoes()->Certificados()->SetDadosPFX(deOutraAC());
         },
         QStringLiteral("O servidor recusou o certificado digital: alerta TLS \"unknown ca\"")},
    };
    for (const auto& c : casos) {
        if (c.soPFX && GetParam() != ModoCertificado::PFX)
            continue;
        SCOPED_TRACE(c.caso);
        sim->LimparRoteiros();
        QFile::remove(Download());
        c.preparar();
        ASSERT_FALSE(HasFatalFailure());
        bool lida = false;
        const QString falha = Mensagem([&] { lida = nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()); });
        const QString msg = lida ? ws.retDistDFeInt().docZip.GetItem(0)->FalhaArquivo : falha;
        EXPECT_TRUE(msg.startsWith(c.comeco)) << msg.toStdString();
        if (!c.comeco.contains(inativo)) {
            EXPECT_FALSE(msg.contains(inativo)) << msg.toStdString();
        }
        EXPECT_EQ(nfe->Status(), stIdle);
    }
}

// The text of a document's first xNome as libxml2 itself reads its bytes, without recovery:
// the parser of any standard verifier; none when it reads no document.
std::optional<QString> XNomePeloLibxml2(const QByteArray& bytes)
{
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    std::optional<QString> r;
    for (xmlNodePtr n = doc ? xmlDocGetRootElement(doc)->children : nullptr; n && !r; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "xNome")) {
            xmlChar* c = xmlNodeGetContent(n);
            r = QString::fromUtf8(reinterpret_cast<const char*>(c));
            xmlFree(c);
        }
    xmlFreeDoc(doc);
    return r;
}

// A delivered document is read as the other paths read a text, as libxml2 reads its bytes: by
// the encoding its mark or declaration names (libxml2's "latin-1" too), so that the summary
// filed says what a standard verifier reads, "preÃ§o" for the UTF-8 bytes of "preço" declared
// ISO-8859-1; and with neither, as UTF-8, else windows-1252. What the authority sends, UTF-8
// without declaration, is filed byte for byte. One whose encoding that reading refuses is set
// aside in Recusados/ as it came, with its line, and not filed.
TEST_P(DistribuicaoDFe, CadaDocumentoLidoPelaCodificacaoQueDeclara)
{
    const auto declaracao = [](const char* nome) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"") + nome + "\"?>";
    };
    const struct {
        const char* caso;
        const char* fixture;
        const char* nsu;
        QByteArray antes;
        QByteArray xNome;
        const char* lido;    // the name filed
        const char* motivo;  // or why it is set aside
    } casos[] = {
        {"UTF-8 sem declaração, como a SEFAZ envia", "000000000006762_resNFe_v1.01.xml", "000000000006762", {},
         "PRE\xC3\x87O", "PREÇO", nullptr},
        {"ISO-8859-1 declarado sobre os bytes UTF-8 de preço", "000000000006763_resNFe_v1.01.xml", "000000000006763",
         declaracao("ISO-8859-1"), "pre\xC3\xA7o", "preÃ§o", nullptr},
        {"latin-1 declarado, que o libxml2 lê pelo ICU", "000000000006764_resNFe_v1.01.xml", "000000000006764",
         declaracao("latin-1"), "pre\xE7o", "preço", nullptr},
        {"sem declaração e bytes que não são UTF-8", "000000000006791_resNFe_v1.01.xml", "000000000006791", {},
         "pre\xE7o", "preço", nullptr},
        {"x-foo declarado", "000000000006809_resNFe_v1.01.xml", "000000000006809", declaracao("x-foo"), "pre\xE7o",
         nullptr, "a codificação \"x-foo\" declarada no XML não é conhecida"},
        {"UTF-8 declarado sobre bytes de Latin-1", "000000000006811_resNFe_v1.01.xml", "000000000006811",
         declaracao("UTF-8"), "pre\xE7o", nullptr,
         "o texto não está em UTF-8, a codificação que a declaração XML diz (byte 0xe7 na posição"},
        {"marca de UTF-8 e declaração ISO-8859-15", "000000000006762_resNFe_v1.01.xml", "000000000006900",
         "\xEF\xBB\xBF" + declaracao("ISO-8859-15"), "pre\xC3\xA7o", nullptr,
         "o texto tem a marca de ordem dos bytes (BOM) de UTF-8, mas a sua declaração XML diz \"iso-8859-15\""},
    };
    QList<DocDistribuido> docs;
    for (const auto& c : casos) {
        DocDistribuido d = Fixture(c.fixture);
        d.nsu = QString::fromLatin1(c.nsu);
        const qsizetype inicio = d.xml.indexOf("<xNome>") + 7;
        d.xml = c.antes + d.xml.replace(inicio, d.xml.indexOf("</xNome>") - inicio, c.xNome);
        docs << d;
    }
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));
    ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QString()));

    TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();
    ASSERT_EQ(ws.retDistDFeInt().docZip.Count(), int(std::size(casos)));
    for (int i = 0; i < int(std::size(casos)); ++i) {
        const auto& c = casos[i];
        SCOPED_TRACE(c.caso);
        const TdocZipCollectionItem& d = *ws.retDistDFeInt().docZip.GetItem(i);
        const QString chave = QString::fromUtf8(docs[i].xml.mid(docs[i].xml.indexOf("<chNFe>") + 7, 44));
        const QString arquivo = Download() + QStringLiteral("/201703/Down/") + chave + QStringLiteral("-resNFe.xml");
        EXPECT_TRUE(d.Erro.isEmpty()) << d.Erro.toStdString();
        if (c.lido) {
            EXPECT_TRUE(d.ConteudoDivergente.isEmpty()) << d.ConteudoDivergente.toStdString();
            EXPECT_EQ(d.resDFe.xNome, QString::fromUtf8(c.lido));
            const QByteArray arquivado = LerArquivo(arquivo);
            EXPECT_EQ(XNomePeloLibxml2(arquivado), QString::fromUtf8(c.lido));
            // What a standard verifier reads of the bytes delivered, where they say their encoding.
            if (!c.antes.isEmpty()) {
                EXPECT_EQ(XNomePeloLibxml2(docs[i].xml), QString::fromUtf8(c.lido));
            }
            continue;
        }
        EXPECT_TRUE(d.ConteudoDivergente.contains(QString::fromUtf8(c.motivo))) << d.ConteudoDivergente.toStdString();
        EXPECT_EQ(d.MotivoRecusa, d.ConteudoDivergente);
        const QString recusado = ws.PastaRecusados() + QStringLiteral("/NSU") + d.NSU + QStringLiteral(".xml");
        EXPECT_EQ(d.ArquivoRecusado, recusado);
        EXPECT_TRUE(LerArquivo(recusado) == docs[i].xml) << "kept as it came";
        EXPECT_EQ(log.filter(QStringLiteral("Documento NSU %1 recusado (%2), guardado em %3")
                                 .arg(d.NSU, d.ConteudoDivergente, recusado))
                      .size(),
                  1)
            << log.join(u'\n').toStdString();
        // The last one borrows the first one's key, which is filed.
        if (d.NSU != QStringLiteral("000000000006900")) {
            EXPECT_FALSE(QFileInfo::exists(arquivo));
        }
    }
    EXPECT_EQ(ws.ListaArqs().size(), 4) << ws.ListaArqs().join(u' ').toStdString();
    // The authority's own bytes, untouched behind the standard declaration.
    EXPECT_TRUE(LerArquivo(Download() + QStringLiteral("/201703/Down/35170307705364000116550010000158771254375877-resNFe.xml")) ==
                Documento(docs[0].xml));
    EXPECT_EQ(ArquivosEm(Download()).filter(QStringLiteral("/Down/")).size(), 4) << ArquivosEm(Download()).join(u' ').toStdString();
}

TEST_P(DistribuicaoDFe, PorChaveEnviaConsChNFe)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137()));
    const QString chave = QStringLiteral("35260111222333000181550010000000011000000011");
    EXPECT_TRUE(nfe->DistribuicaoDFePorChaveNFe(35, icp::kCNPJ, QStringLiteral(" ") + chave));
    const auto pedidos = sim->Pedidos(Servico::Distribuicao);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Elementos(QStringLiteral("consChNFe")).size(), 1);
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("chNFe")), chave);
    EXPECT_TRUE(pedidos[0].Elementos(QStringLiteral("distNSU")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modos, DistribuicaoDFe, ::testing::Values(ModoCertificado::PFX, ModoCertificado::Repositorio),
                         NomeModo);
