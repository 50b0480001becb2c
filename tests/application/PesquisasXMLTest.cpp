// The list cards' searches and totals on a seeded embedded database, the file of a row, the
// DANFE's preview/printer request and the PDFs of a list, and the service status against the
// tax-authority simulator.

#include "AmbienteSefaz.h"

#include "PesquisasXML.h"
#include "dXML.h"
#include "FalhaGravacao.h"

#include "IcpPki.h"
#include "KerboDFeSSL.h"
#include "KerboNFeNotasFiscais.h"
#include "KerboRLPintura.h"
#include "SefazSimulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>
#include <set>

using namespace aplicativo_teste;

namespace {

// The fixture path is the build-time fixtures folder joined to a relative name by literal
// concatenation; tests that need this file skip when it is absent.
const QString kNotaFixture = QStringLiteral(TRATAXML_FIXTURES_DIR "/sped-nfe/nfe_layout4_com_prot.xml");
const QString kChaveA = QStringLiteral("43180906929383000163550010000000261000010301");  // the fixture's own key
// Used for a row whose file does not exist, and for the invoice known only by its local path in
// the PDF test.
const QString kChaveB = QStringLiteral("43180906929383000163550010000000271000010308");

// Creates the parent folders first, and replaces any file already at the path. It returns true
// only when the open succeeds and every byte is written, so a short write counts as a failure.
bool Gravar(const QString& caminho, const QByteArray& conteudo)
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(conteudo) == conteudo.size();
}

// The fixture invoice under another key, signed again (printouts show only a checked invoice).
QByteArray NotaComChave(const QString& chave)
{
    QByteArray xml = Ler(kNotaFixture);
    // Every occurrence of the fixture's key is replaced, so the Id attribute and the protocol both
    // carry the new key. The signature no longer matches after this, which is why the text is
    // signed again.
    xml.replace(kChaveA.toLatin1(), chave.toLatin1());
    return AssinarNota(xml);
}

// Hour and minute default to midnight, which is how the downloaded rows are dated; own rows pass a
// time of day.
QDateTime Em(int a, int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(a, m, d), QTime(h, min)); }

class Pesquisas : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh TDM on the folder of its own TPastaPrograma.
        dm = std::make_unique<TDM>(pasta.Caminho());
        // Store 0 is the current store, so the downloaded card leaves out row 5, which belongs to
        // store 1.
        dm->varcodigolojaatual = 0;
        pesquisas = std::make_unique<TPesquisasXML>(*dm);
    }
    // The print destination is cleared because a test installs a lambda that captures its local
    // vector. pesquisas is reset before dm because it was built on a reference to *dm.
    void TearDown() override
    {
        rl::DefinirDestinoImpressao({});
        pesquisas.reset();
        dm.reset();
    }

    // A seed row. NFE defaults to 'T' and the store to 0, and an empty key is built from the
    // number.
    struct Linha {
        int id;
        QString numero;
        QString nome;
        QDateTime emissao;
        double valor;
        QString nfe = QStringLiteral("T");
        int loja = 0;
        QString chave = QString();
        QString caminhoLocal = QString();
        QString digVal = QString();  // what the row's file is checked against
    };
    // A failing ASSERT here returns only from this helper; the test itself continues.
    void Inserir(const Linha& l)
    {
        QSqlQuery q(QSqlDatabase::database(dm->NomeConexao()));
        q.prepare(QStringLiteral("insert into xmlnfe (ID, XNUMERONFE, CHNFE, XNOME, DHEMI, VNF, NFE, DFE, CODLOJA, "
                                 "CAMINHOLOCAL, DIGVAL) values (:id, :num, :ch, :nome, :dh, :vnf, :nfe, 'T', :loja, "
                                 ":local, :digval)"));
        q.bindValue(":id", l.id);
        q.bindValue(":num", l.numero);
        // With an empty key, the key is built from the number. For example, "000000123" gives a
        // 25-digit prefix, then the 9 digits, then 10 more digits: 44 in all.
        q.bindValue(":ch", l.chave.isEmpty() ? QStringLiteral("3526031122233300018155001") + l.numero +
                                                   QStringLiteral("1000000019")
                                             : l.chave);
        q.bindValue(":nome", l.nome);
        q.bindValue(":dh", l.emissao);
        q.bindValue(":vnf", l.valor);
        q.bindValue(":nfe", l.nfe);
        q.bindValue(":loja", l.loja);
        q.bindValue(":local", l.caminhoLocal);
        q.bindValue(":digval", l.digVal);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    // Rows of two stores: downloaded invoices (NFE 'T' and 'F') and own ones (NFE 'L'), the
    // latter with a time of day.
    void Semear()
    {
        // With the default March 2026 filter, the downloaded rows of store 0 are 1 and 2. Row 3
        // falls on 1 April, row 4 in December 2025, and row 5 belongs to store 1. Among own rows,
        // row 9 at 23:59 on 28 Feb and row 8 on 1 April fall outside the period.
        for (const Linha& l : {
                 Linha{1, "000000123", "Distribuidora Alfa Ltda", Em(2026, 3, 5), 100.50},
                 Linha{2, "000000124", "Comércio Beta", Em(2026, 3, 31), 200.25, "F"},
                 Linha{3, "000000125", "ALFA Transportes", Em(2026, 4, 1), 50},
                 Linha{4, "000000123", "Gama Atacado", Em(2025, 12, 10), 10},
                 Linha{5, "000000126", "Alfa Outra Loja", Em(2026, 3, 10), 999, "T", 1},
                 Linha{6, "000000201", "Empresa Propria", Em(2026, 3, 31, 18, 30), 300, "L"},
                 Linha{7, "000000202", "Empresa Propria Filial", Em(2026, 3, 15, 10), 400.10, "L", 1},
                 Linha{8, "000000203", "Empresa Propria", Em(2026, 4, 1), 7, "L"},
                 Linha{9, "000000204", "Empresa Propria", Em(2026, 2, 28, 23, 59), 8, "L"},
             })
            Inserir(l);
    }

    // Walks the query from First to Eof, so it leaves the cursor at Eof. The IDs come back in the
    // query's own order.
    static std::vector<int> Ids(TJBQuery& q)
    {
        std::vector<int> ids;
        for (q.First(); !q.Eof(); q.Next())
            ids.push_back(int(q.AsInteger("ID")));
        return ids;
    }

    TPastaPrograma pasta;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TPesquisasXML> pesquisas;
};

// Every filter starts with the window 1 to 31 March 2026; tests that need another period overwrite
// the dates.
TFiltroPesquisa Filtro(FCampodePesquisa campo, const QString& texto = QString(), int numero = 0)
{
    TFiltroPesquisa f;
    f.Campo = campo;
    f.Texto = texto;
    f.Numero = numero;
    f.DataInicial = QDate(2026, 3, 1);
    f.DataFinal = QDate(2026, 3, 31);
    return f;
}

}  // namespace

TEST_F(Pesquisas, CartaoDosBaixadosListaALojaAtualEmOrdem)
{
    Semear();
    struct Caso {
        const char* nome;
        TFiltroPesquisa filtro;
        std::vector<int> ids;  // in the list's order; sorted for the number search, which has none
        const char* total;
    };
    const QString chave2 = QStringLiteral("3526031122233300018155001000000124");
    // Number 0 lists the period of the current store: 100.50 + 200.25 = 300.75. Number 123 ignores
    // the dates and finds rows 1 and 4: 100.50 + 10 = 110.50. "alfa" matches only row 1, because
    // row 3 is outside the period and row 5 is in store 1.
    const std::vector<Caso> casos = {
        {"número 0: o período da loja", Filtro(NumeroNFe), {1, 2}, "R$ 300,75"},
        {"número 123: qualquer data", Filtro(NumeroNFe, {}, 123), {1, 4}, "R$ 110,50"},
        {"número sem notas", Filtro(NumeroNFe, {}, 999), {}, "R$ 0,00"},
        {"emitente sem texto: o período", Filtro(Emitente), {1, 2}, "R$ 300,75"},
        {"emitente ignora caixa", Filtro(Emitente, "alfa"), {1}, "R$ 100,50"},
        {"emitente ignora caixa com acento", Filtro(Emitente, "COMÉRCIO"), {2}, "R$ 200,25"},
        {"parte da chave", Filtro(ChaveNFe, chave2.mid(20)), {2}, "R$ 200,25"},
        {"texto nunca vira SQL", Filtro(Emitente, "x' or '1'='1"), {}, "R$ 0,00"},
        {"texto maior que a coluna", Filtro(Emitente, QString(250, 'A')), {}, "R$ 0,00"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const Currency total = pesquisas->PesquisarXML(c.filtro);
        std::vector<int> ids = Ids(dm->TBXMLNFe);
        // The number search has no ordering, so its IDs are sorted before comparing; the other
        // searches are checked in the list's order.
        if (c.filtro.Campo == NumeroNFe && c.filtro.Numero > 0)
            std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(TPesquisasXML::FormatarTotal(total), QString::fromUtf8(c.total));
        // The values travel as parameters, never inside the statement.
        EXPECT_FALSE(dm->TBXMLNFe.SQL().contains("alfa", Qt::CaseInsensitive));
        EXPECT_FALSE(dm->TBXMLNFe.SQL().contains("123"));
    }
    // The list keeps its statement: a reopen lists the same rows.
    pesquisas->PesquisarXML(Filtro(Emitente, "beta"));
    // Refresh runs the stored statement again with its bound parameters, so it still finds only
    // row 2.
    dm->TBXMLNFe.Refresh();
    EXPECT_EQ(Ids(dm->TBXMLNFe), std::vector<int>{2});
    // The calculated fields of the grid still answer on the searched rows.
    EXPECT_EQ(dm->TBXMLNFe.FieldByName("NUVENS").toInt(), 0);
}

// Own invoices carry a time of day: the end date counts whole, the day after does not, and the
// card covers every store.
TEST_F(Pesquisas, CartaoDeMonitoracaoIncluiODiaFinalInteiroDeTodasAsLojas)
{
    Semear();
    struct Caso {
        const char* nome;
        TFiltroPesquisa filtro;
        std::vector<int> ids;
        const char* total;
    };
    // Start and end are both 31 March. Row 6 at 18:30 must be found, so the end date covers the
    // whole day.
    TFiltroPesquisa diaUnico = Filtro(NumeroNFe);
    diaUnico.DataInicial = diaUnico.DataFinal = QDate(2026, 3, 31);
    // The period holds row 6 (31 March) and row 7 (15 March, store 1): 300 + 400.10 = 700.10,
    // newest first. Number 203 finds row 8 even though it lies outside the period.
    const std::vector<Caso> casos = {
        {"número 0: período, mais recentes primeiro", Filtro(NumeroNFe), {6, 7}, "R$ 700,10"},
        {"um só dia com hora", diaUnico, {6}, "R$ 300,00"},
        {"emitente", Filtro(Emitente, "filial"), {7}, "R$ 400,10"},
        {"número fora do período", Filtro(NumeroNFe, {}, 203), {8}, "R$ 7,00"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const Currency total = pesquisas->PesquisarMonitorados(c.filtro);
        EXPECT_EQ(Ids(dm->TBMonitoradosXML), c.ids);
        EXPECT_EQ(TPesquisasXML::FormatarTotal(total), QString::fromUtf8(c.total));
    }
}

TEST(PesquisasTexto, MontaSQLTotalEFormatarTotal)
{
    // The leading space is dropped, the select list becomes sum(VNF) as total, and the order by
    // clause is cut, leaving the spaces before it.
    EXPECT_EQ(TPesquisasXML::MontaSQLTotal(" select * from xmlnfe where a = :A  order by dhEmi, xNome", "VNF"),
              "select sum(VNF) as total from xmlnfe where a = :A  ");
    EXPECT_EQ(TPesquisasXML::MontaSQLTotal(" select * from xmlnfe where xNumeroNFe =  :NUMERO ", "VNF"),
              "select sum(VNF) as total from xmlnfe where xNumeroNFe =  :NUMERO ");

    struct Caso {
        Currency valor;
        const char* texto;
    };
    // 0.005 rounds up to 0,01. A negative value puts its sign before "R$", and thousands are
    // grouped with dots.
    for (const Caso& c : {Caso{Currency(), "R$ 0,00"}, Caso{Currency(1234.5), "R$ 1.234,50"},
                          Caso{Currency(1234567.891), "R$ 1.234.567,89"}, Caso{Currency(0.005), "R$ 0,01"},
                          Caso{Currency(-12.3), "-R$ 12,30"}})
        EXPECT_EQ(TPesquisasXML::FormatarTotal(c.valor), QString::fromUtf8(c.texto));
}

TEST_F(Pesquisas, CaminhoXMLPrefereODownloadDepoisOCaminhoLocal)
{
    const QString local = pasta.Arquivo("Monitorada/nota-nfe.xml");
    // The row names a local path, and no file exists at that path yet.
    Inserir({1, "000000026", "Emitente", Em(2018, 9, 25), 1, "T", 0, kChaveA, local});
    pesquisas->PesquisarXML(Filtro(NumeroNFe, {}, 26));
    ASSERT_EQ(dm->TBXMLNFe.RecordCount(), 1);
    // The downloaded path is derived from the key and the issue date, filed under the year-month
    // folder.
    const QString baixado = dm->GetPathXMLNFe(kChaveA, TDateTime::FromQDateTime(Em(2018, 9, 25)));
    EXPECT_TRUE(baixado.endsWith("Documentos/Download/201809/Down/" + kChaveA + "-nfe.xml")) << baixado;

    // Neither file exists, so no path is returned.
    EXPECT_EQ(pesquisas->CaminhoXML(dm->TBXMLNFe), QString());
    ASSERT_TRUE(Gravar(local, "x"));
    EXPECT_EQ(pesquisas->CaminhoXML(dm->TBXMLNFe), local);
    ASSERT_TRUE(Gravar(baixado, "x"));
    // Once both files exist, the downloaded one wins over the local path.
    EXPECT_EQ(pesquisas->CaminhoXML(dm->TBXMLNFe), baixado);

    // An empty list has no file.
    pesquisas->PesquisarXML(Filtro(NumeroNFe, {}, 999));
    EXPECT_EQ(pesquisas->CaminhoXML(dm->TBXMLNFe), QString());
}

TEST_F(Pesquisas, VisualizarEImprimirPedemOPreviewOuAImpressora)
{
    if (!QFileInfo::exists(kNotaFixture))
        GTEST_SKIP() << "fixtures folder absent: " << kNotaFixture.toStdString();
    const QString local = pasta.Arquivo("Monitorada/" + kChaveA + "-nfe.xml");
    const QByteArray nota = NotaComChave(kChaveA);
    ASSERT_TRUE(Gravar(local, nota));
    // DIGVAL holds the digest of the signed text, so the file checks against its row.
    Inserir({1, "000000026", "Emitente", Em(2018, 9, 25, 10), 1, "L", 0, kChaveA, local, DigestDaNota(nota)});
    // An hour later than row 1, so it is listed first; its path names no file.
    Inserir({2, "000000027", "Sem arquivo", Em(2018, 9, 25, 11), 1, "L", 0, kChaveB, pasta.Arquivo("sumiu.xml")});
    TFiltroPesquisa f = Filtro(NumeroNFe);
    f.DataInicial = f.DataFinal = QDate(2018, 9, 25);
    pesquisas->PesquisarMonitorados(f);
    ASSERT_EQ(dm->TBMonitoradosXML.RecordCount(), 2);

    struct Pedido {
        bool preview;
        int paginas;
        QString titulo;
    };
    std::vector<Pedido> pedidos;
    // Records one entry per request, with the page count summed over all the documents it carries.
    rl::DefinirDestinoImpressao([&](const std::vector<const rl::TDocumentoRL*>& docs, const rl::TOpcoesImpressao& o) {
        int paginas = 0;
        for (const rl::TDocumentoRL* d : docs)
            paginas += int(d->Paginas.size());
        pedidos.push_back({o.MostraPreview, paginas, docs.front()->Titulo});
    });

    // Most recent first: the row without a file, then the invoice.
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview);
        pedidos.clear();
        pesquisas->MostraPreview = preview;
        dm->TBMonitoradosXML.First();
        pesquisas->ImprimirDANFE(dm->TBMonitoradosXML);  // no file: nothing asked
        EXPECT_TRUE(pedidos.empty());
        dm->TBMonitoradosXML.Next();
        pesquisas->ImprimirDANFE(dm->TBMonitoradosXML);
        ASSERT_EQ(pedidos.size(), 1u);
        EXPECT_EQ(pedidos[0].preview, preview);
        EXPECT_GE(pedidos[0].paginas, 1);
        // The invoice collection is left empty after each print.
        EXPECT_EQ(dm->KerboNFe1.NotasFiscais().Count(), 0);
    }
    EXPECT_TRUE(dm->KerboNFeDANFeRL1.MostraPreview);  // the last choice stays

    // The row's file replaced by one that is not an invoice: its line, nothing asked, the list
    // left empty.
    ASSERT_TRUE(Gravar(local, "<nfeProc><NFe><infNFe Id=\"NFe1\"><ide><cUF>x"));
    pedidos.clear();
    const QString recusa = pesquisas->ImprimirDANFE(dm->TBMonitoradosXML);
    EXPECT_TRUE(recusa.startsWith(QStringLiteral("DANFE da nota 000000026 (chave %1) não gerado: o arquivo ").arg(kChaveA)))
        << recusa;
    EXPECT_TRUE(pedidos.empty());
    EXPECT_EQ(dm->KerboNFe1.NotasFiscais().Count(), 0);
}

// A PDF that could not be written (full disk) is not counted as made, and nothing of it is left.
TEST_F(Pesquisas, PDFNaoGravadoNaoContaComoGerado)
{
    if (!QFileInfo::exists(kNotaFixture))
        GTEST_SKIP() << "fixtures folder absent: " << kNotaFixture.toStdString();
    const QDateTime emissao = Em(2018, 9, 25);
    const TDateTime dEmissao = TDateTime::FromQDateTime(emissao);
    ASSERT_TRUE(Gravar(dm->GetPathXMLNFe(kChaveA, dEmissao), NotaComChave(kChaveA)));
    Inserir({1, "000000026", "A", emissao, 1, "T", 0, kChaveA, {}, DigestDaNota(NotaComChave(kChaveA))});
    TFiltroPesquisa f = Filtro(NumeroNFe);
    f.DataInicial = f.DataFinal = QDate(2018, 9, 25);
    pesquisas->PesquisarXML(f);
    ASSERT_EQ(dm->TBXMLNFe.RecordCount(), 1);
    const QString pdf = dm->GetPathPDFNFe(kChaveA, dEmissao);
    TPesquisasXML::TContagemPDFs c;
    {
        // While this object lives, writes to paths matching ".pdf" fail with the full-disk message
        // checked below; its scope ends before the assertions.
        const FalhaDeGravacao cheio(QStringLiteral(".pdf"));
        c = pesquisas->GerarPDFs(dm->TBXMLNFe);
    }
    EXPECT_EQ(c.Gerados, 0);
    EXPECT_EQ(c.Falhas, 1);
    EXPECT_TRUE(c.PrimeiraFalha.contains(pdf + QStringLiteral(": disco cheio"))) << c.PrimeiraFalha.toStdString();
    EXPECT_FALSE(QFileInfo::exists(pdf));
    // No hidden or temporary file is left in the PDF folder.
    EXPECT_EQ(QDir(QFileInfo(pdf).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(Pesquisas, GerarPDFsEscreveOsQueFaltamEMantemOsExistentes)
{
    if (!QFileInfo::exists(kNotaFixture))
        GTEST_SKIP() << "fixtures folder absent: " << kNotaFixture.toStdString();
    const QDateTime emissao = Em(2018, 9, 25);
    const TDateTime dEmissao = TDateTime::FromQDateTime(emissao);
    // A downloaded file, a file known only by its local path, a row with no file, and one whose
    // PDF is already there.
    const QString chaveC = QStringLiteral("43180906929383000163550010000000281000010303");
    const QString chaveD = QStringLiteral("43180906929383000163550010000000291000010309");
    ASSERT_TRUE(Gravar(dm->GetPathXMLNFe(kChaveA, dEmissao), NotaComChave(kChaveA)));
    // A file known only by its row's local path, under a name with "-nfe-transp".
    const QString local = pasta.Arquivo("Outra/" + kChaveB + "-nfe-transp.xml");
    ASSERT_TRUE(Gravar(local, NotaComChave(kChaveB)));
    ASSERT_TRUE(Gravar(dm->GetPathXMLNFe(chaveD, dEmissao), NotaComChave(chaveD)));
    const QString pdfExistente = dm->GetPathPDFNFe(chaveD, dEmissao);
    ASSERT_TRUE(Gravar(pdfExistente, "já existia"));
    Inserir({1, "000000026", "A", emissao, 1, "T", 0, kChaveA, {}, DigestDaNota(NotaComChave(kChaveA))});
    Inserir({2, "000000027", "B", emissao, 1, "T", 0, kChaveB, local, DigestDaNota(NotaComChave(kChaveB))});
    // Row C has no file, so no PDF is made for it.
    Inserir({3, "000000028", "C", emissao, 1, "T", 0, chaveC});
    Inserir({4, "000000029", "D", emissao, 1, "T", 0, chaveD, {}, DigestDaNota(NotaComChave(chaveD))});
    TFiltroPesquisa f = Filtro(NumeroNFe);
    f.DataInicial = f.DataFinal = QDate(2018, 9, 25);
    pesquisas->PesquisarXML(f);
    ASSERT_EQ(dm->TBXMLNFe.RecordCount(), 4);

    std::vector<std::pair<int, int>> progresso;
    pesquisas->Progresso = [&](int p, int t) { progresso.emplace_back(p, t); };
    const QString pastaPDF = dm->KerboNFeDANFeRL1.PathPDF();
    // The user's row stays the current one.
    ASSERT_TRUE(dm->TBXMLNFe.MoveTo(1));
    pesquisas->GerarPDFs(dm->TBXMLNFe);

    for (const QString& chave : {kChaveA, kChaveB}) {
        const QByteArray pdf = Ler(dm->GetPathPDFNFe(chave, dEmissao));
        EXPECT_TRUE(pdf.startsWith("%PDF")) << chave;
    }
    EXPECT_FALSE(QFileInfo::exists(dm->GetPathPDFNFe(chaveC, dEmissao)));
    EXPECT_EQ(Ler(pdfExistente), QByteArray("já existia"));
    EXPECT_FALSE(dm->TBXMLNFe.Eof());
    EXPECT_EQ(dm->TBXMLNFe.RecNo(), 2);
    EXPECT_EQ(dm->TBXMLNFe.AsString("CHNFE"), kChaveB);
    EXPECT_EQ(dm->KerboNFeDANFeRL1.PathPDF(), pastaPDF);
    EXPECT_EQ(dm->KerboNFe1.NotasFiscais().Count(), 0);
    // One call per row, positions 0 to 3 of 4, then (0, 0) to close.
    const std::vector<std::pair<int, int>> esperado = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {0, 0}};
    EXPECT_EQ(progresso, esperado);
}

// --- Service status against the simulator ---------------------------------------------------

namespace {

class StatusServidor : public AmbienteSefaz {
protected:
    void SetUp() override
    {
        IniciarSefaz();
        // If the simulator is not available this fails fatally, and the rest of SetUp is skipped.
        REQUIRE_SEFAZ(sim);
        if (HasFatalFailure())
            return;
        dm = std::make_unique<TDM>(pasta.Caminho());
        GravarConfiguracao(QStringLiteral("00"));
        pesquisas = std::make_unique<TPesquisasXML>(*dm);
    }
    void TearDown() override
    {
        // pesquisas holds a reference to *dm, so it is destroyed before the base teardown runs.
        pesquisas.reset();
        AmbienteSefaz::TearDown();
    }

    std::unique_ptr<TPesquisasXML> pesquisas;
};

}  // namespace

TEST_F(StatusServidor, MostraOsCamposDoServicoDeStatus)
{
    // The simulator answers status 107 with cUF 43.
    sim->Roteirizar(Servico::StatusServico,
                    Resposta::Mensagem(RetConsStatServ(107, QStringLiteral("Serviço em Operação"), 43, 1)));
    // A settings row being edited is saved (and applied) before the call.
    dm->TBConfXML.Edit();
    // The request below carries cUF 43, which shows the UF being edited was saved and applied
    // before the call.
    dm->TBConfXML.SetField("UF", "RS");

    const QStringList linhas = pesquisas->StatusServidor();

    EXPECT_EQ(dm->TBConfXML.State(), dsBrowse);
    const auto pedidos = sim->Pedidos(Servico::StatusServico);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Campo("cUF"), "43");
    EXPECT_TRUE(pedidos[0].http.clientCertSubject.contains(icp::kRazaoSocial));

    // The first line is the raw answer; after it come a blank line, a heading, and one "field:
    // value" line per field.
    ASSERT_EQ(linhas.size(), 12) << linhas.join('\n');
    EXPECT_TRUE(linhas[0].contains("<retConsStatServ")) << linhas[0];
    EXPECT_TRUE(linhas[0].contains("Serviço em Operação")) << linhas[0];
    const QStringList resto = linhas.mid(1);
    const QStringList esperado = {"",           "Envio NFe", "tpAmb: 1", "verAplic: SIMULADOR",
                                  "cStat: 107", "cUF: 43",   "xMotivo: Serviço em Operação",
                                  "cMsg: ",     "xMsg: ",    "Recibo: ", "Protocolo: "};
    EXPECT_EQ(resto, esperado);
}

// A paused service is an answer to show, not a failure.
TEST_F(StatusServidor, ServicoParalisadoTambemEMostrado)
{
    sim->Roteirizar(Servico::StatusServico,
                    Resposta::Mensagem(RetConsStatServ(108, QStringLiteral("Serviço Paralisado Momentaneamente"))));
    const QStringList linhas = pesquisas->StatusServidor();
    EXPECT_TRUE(linhas.contains("cStat: 108")) << linhas.join('\n');
    EXPECT_TRUE(linhas.contains("xMotivo: Serviço Paralisado Momentaneamente")) << linhas.join('\n');
}

TEST_F(StatusServidor, FalhaDeTransporteLevantaExcecao)
{
    sim->Roteirizar(Servico::StatusServico, Resposta::Derrubar());
    // A dropped connection raises an exception instead of returning lines.
    EXPECT_THROW(pesquisas->StatusServidor(), std::exception);
}
