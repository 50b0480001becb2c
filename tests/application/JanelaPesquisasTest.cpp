// The main window's downloaded-invoices and monitoring cards on a seeded embedded database,
// under the offscreen platform: editors following the search field, searches filling the
// grids and totals, the clipboard, the folder of a row, the PDFs, "Status Server" against
// the tax-authority simulator.

#include "AmbienteEnvio.h"
#include "AmbienteSefaz.h"

#include "CadeiaAC.h"
#include "EsperaSefaz.h"
#include "PesquisasXML.h"
#include "dXML.h"
#include "uXML.h"

#include "IcpPki.h"
#include "KerboRLPintura.h"
#include "LoteDistribuido.h"
#include "SefazSimulator.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

using namespace aplicativo_teste;

namespace {

const QString kNotaComProtocolo = QStringLiteral(TRATAXML_FIXTURES_DIR "/sped-nfe/nfe_layout4_com_prot.xml");
const QString kChaveNotaComProtocolo = QStringLiteral("43180906929383000163550010000000261000010301");

struct TLinha {
    int id;
    const char* numero;
    const char* chave;
    const char* emitente;
    QDateTime emissao;
    double valor;
    const char* nfe;
    int loja;
    QString caminho;
};

class JanelaPesquisas : public AmbienteSefaz {
protected:
    void SetUp() override
    {
        dm = std::make_unique<TDM>(pasta.Caminho());
        inicioMes = QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    }

    void TearDown() override
    {
        rl::DefinirDestinoImpressao({});
        janela.reset();
        AmbienteSefaz::TearDown();
    }

    void Gravar(const TLinha& l)
    {
        dm->ExecutaComando(
            QStringLiteral("insert into xmlnfe (ID, XNUMERONFE, CHNFE, XNOME, DHEMI, VNF, NFE, DFE, CODLOJA, CAMINHOLOCAL) "
                           "values (%1, '%2', '%3', '%4', '%5', %6, '%7', 'T', %8, '%9')")
                .arg(l.id)
                .arg(QString::fromLatin1(l.numero), QString::fromLatin1(l.chave), QString::fromUtf8(l.emitente),
                     l.emissao.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                .arg(l.valor, 0, 'f', 2)
                .arg(QString::fromLatin1(l.nfe))
                .arg(l.loja)
                .arg(l.caminho));
    }

    // The row's DIGVAL: the signature digest of the invoice it stands for.
    void DefinirDigVal(int id, const QByteArray& nota)
    {
        const QRegularExpressionMatch digest =
            QRegularExpression(QStringLiteral("<DigestValue>([^<]+)</DigestValue>")).match(QString::fromUtf8(nota));
        ASSERT_TRUE(digest.hasMatch());
        dm->ExecutaComando(QStringLiteral("update xmlnfe set DIGVAL = '%1' where ID = %2").arg(digest.captured(1)).arg(id));
    }

    // Downloaded invoices of store 0 and of store 1, own invoices of both stores, one
    // invoice of last month.
    void Semear()
    {
        const QDateTime dia(inicioMes.addDays(1), QTime(9, 30));
        Gravar({1, "000000123", "35000000000000000000550010000001231000000011", "Alfa Distribuidora Ltda", dia, 100.5,
                "T", 0, pasta.Arquivo(QStringLiteral("pasta com espaço/nota-alfa.xml"))});
        Gravar({2, "000000124", "35000000000000000000550010000001241000000022", "Beta Comércio", dia.addDays(1), 200,
                "T", 0, pasta.Arquivo(QStringLiteral("nota-beta.xml"))});
        Gravar({3, "000000125", "35000000000000000000550010000001251000000033", "Alfa de Outra Loja", dia, 999, "T",
                1, QString()});
        Gravar({4, "000000200", "35000000000000000000550010000002001000000044", "Nossa Empresa", dia, 50.25, "L", 0,
                QString()});
        Gravar({5, "000000201", "35000000000000000000550010000002011000000055", "Nossa Empresa", dia, 49.75, "L", 1,
                QString()});
        Gravar({6, "000000123", "35000000000000000000550010000001231000000066", "Alfa Antiga", dia.addMonths(-1), 7,
                "T", 0, QString()});
    }

    // The simulator and a settings row with the company's certificate (the data module is
    // made again so that it reads the services file).
    void PrepararSimulador()
    {
        IniciarSefaz();
        if (!sim)
            return;
        dm.reset();
        dm = std::make_unique<TDM>(pasta.Caminho());
        GravarConfiguracao(QStringLiteral("00"));
    }

    QStringList Mensagens()
    {
        QStringList l;
        for (int i = 0; i < Janela().ListBoxError->count(); ++i)
            l << Janela().ListBoxError->item(i)->text();
        return l;
    }

    static bool Contem(const QStringList& l, const QString& s)
    {
        for (const QString& t : l)
            if (t.contains(s))
                return true;
        return false;
    }

    Tfrmxml& Janela()
    {
        if (!janela)
            janela = std::make_unique<Tfrmxml>(*dm, pasta.Caminho(), QStringList{});
        return *janela;
    }

    QPushButton* Botao(const char* nome) { return Janela().findChild<QPushButton*>(QString::fromLatin1(nome)); }

    // The seeded rows listed on the downloaded card, the first one's file in a folder with a
    // blank in its name, the first row chosen.
    bool ListarComArquivoNaPrimeira()
    {
        Semear();
        QDir().mkpath(pasta.Arquivo(QStringLiteral("pasta com espaço")));
        QFile(pasta.Arquivo(QStringLiteral("pasta com espaço/nota-alfa.xml"))).open(QIODevice::WriteOnly);
        Janela().MostrarXMLBaixados();
        if (Linhas(Janela().GridXMLBaixados) != 2)
            return false;
        Selecionar(Janela().GridXMLBaixados, 0);
        return true;
    }

    // An item of the downloaded card's grid menu by its text.
    QAction* AcaoDoMenu(const char* texto)
    {
        for (QAction* a : Janela().PopupXMLBaixados->actions())
            if (a->text() == QString::fromUtf8(texto))
                return a;
        ADD_FAILURE() << texto;
        return nullptr;
    }

    // The message boxes the window opened (they never block), closed after reading.
    QStringList Avisos()
    {
        QStringList textos;
        for (QMessageBox* m : Janela().findChildren<QMessageBox*>()) {
            textos << m->text();
            m->close();
        }
        QCoreApplication::processEvents();
        return textos;
    }

    static void Enter(QWidget* w)
    {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }

    static int Linhas(QTableView* g) { return g->model() ? g->model()->rowCount() : -1; }

    static void Selecionar(QTableView* g, int linha) { g->setCurrentIndex(g->model()->index(linha, 0)); }

    // The fixture invoice as the monitoring card's only row, listed over its own month (the
    // row carries the invoice's emission date); the path its PDF gets, empty on failure.
    QString NotaMonitoradaListada()
    {
        const QString arquivo = pasta.Arquivo(QStringLiteral("monitorada-nfe.xml"));
        // Signed again: the published sample's signature no longer holds, and only a checked
        // invoice is printed.
        const QByteArray nota = AssinarNota(Ler(kNotaComProtocolo));
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly) || f.write(nota) != nota.size())
            return QString();
        f.close();
        const QDateTime emissao(QDate(2018, 9, 25), QTime(0, 0));
        Gravar({10, "000000026", "43180906929383000163550010000000261000010301", "Emitente da Nota", emissao, 10, "L",
                0, arquivo});
        DefinirDigVal(10, nota);
        Tfrmxml& w = Janela();
        w.DIMon->setDate(QDate(2018, 9, 1));
        w.DFMon->setDate(QDate(2018, 9, 30));
        Botao("btnPesquisarMon")->click();
        if (Linhas(w.GridMonitorados) != 1)
            return QString();
        return dm->GetPathPDFNFe(kChaveNotaComProtocolo, TDateTime::FromQDateTime(emissao));
    }

    std::unique_ptr<Tfrmxml> janela;
    QDate inicioMes;
};

}  // namespace

TEST_F(JanelaPesquisas, OsEditoresSeguemOCampoDePesquisaNosDoisCards)
{
    Tfrmxml& w = Janela();
    struct {
        bool monitoracao;
        int item;
        FCampodePesquisa campo;
        bool numero;
        const char* descricao;
    } const casos[] = {
        {false, 1, NumeroNFe, true, nullptr},  {false, 2, ChaveNFe, false, "Chave da NFe"},
        {false, 0, Emitente, false, "Emitente"}, {true, 2, ChaveNFe, false, "Chave da NFe"},
        {true, 1, NumeroNFe, true, nullptr},   {true, 0, Emitente, false, "Emitente"},
    };
    for (const auto& c : casos) {
        QComboBox* combo = c.monitoracao ? w.ComboBox1 : w.cbPesquisa;
        combo->setCurrentIndex(c.item);
        emit combo->activated(c.item);
        SCOPED_TRACE(testing::Message() << (c.monitoracao ? "ComboBox1 " : "cbPesquisa ") << c.item);
        EXPECT_EQ(w.CampodePesquisa, c.campo);
        // One field for both cards: the other card follows.
        EXPECT_EQ(w.cardPesquisaXML->currentWidget(), c.numero ? w.cardNumeroNota : w.cardOutros);
        EXPECT_EQ(w.cardPesquisaMon->currentWidget(), c.numero ? w.cardNumeroMon : w.cardOutrosMon);
        EXPECT_EQ(w.cbPesquisa->currentIndex(), c.item);
        EXPECT_EQ(w.ComboBox1->currentIndex(), c.item);
        if (c.descricao) {
            EXPECT_EQ(w.lbDescricaoPesquisa->text(), QString::fromUtf8(c.descricao));
            EXPECT_EQ(w.Label18->text(), QString::fromUtf8(c.descricao));
        }
    }
    EXPECT_EQ(w.cbPesquisa->itemText(0), "Emitente");
    EXPECT_EQ(w.cbPesquisa->itemText(1), "Número NFe");
    EXPECT_EQ(w.cbPesquisa->itemText(2), "Chave");
    EXPECT_EQ(w.edtNumeroNFe->maximum(), 999999999);
    EXPECT_EQ(w.SpinEdit1->maximum(), 999999999);
    // Both cards start on the current month.
    EXPECT_EQ(w.edtDataInicial->date(), inicioMes);
    EXPECT_EQ(w.edtDataFinal->date(), inicioMes.addMonths(1).addDays(-1));
    EXPECT_EQ(w.DIMon->date(), inicioMes);
    EXPECT_EQ(w.DFMon->date(), inicioMes.addMonths(1).addDays(-1));
}

TEST_F(JanelaPesquisas, PesquisarPreencheAsGradesEOsTotais)
{
    Semear();
    Tfrmxml& w = Janela();

    // The side bar's "XML DFe": the card, the emitter's editor, the whole period of the store.
    w.MostrarXMLBaixados();
    EXPECT_EQ(w.CardPanel1->currentWidget(), w.cardXMLBaixados);
    EXPECT_EQ(w.CampodePesquisa, Emitente);
    EXPECT_EQ(w.cardPesquisaXML->currentWidget(), w.cardOutros);
    EXPECT_EQ(Linhas(w.GridXMLBaixados), 2);
    EXPECT_EQ(w.lbTotalXMLDFe->text(), TPesquisasXML::FormatarTotal(Currency(300.5)));
    EXPECT_TRUE(w.lbTotalXMLDFe->text().contains("300,50")) << w.lbTotalXMLDFe->text();

    // What is typed becomes upper case; Enter searches, ignoring case.
    w.edtPesquisaStr->setFocus();
    emit w.edtPesquisaStr->textEdited("alfa");
    EXPECT_EQ(w.edtPesquisaStr->text(), "ALFA");
    Enter(w.edtPesquisaStr);
    ASSERT_EQ(Linhas(w.GridXMLBaixados), 1);
    EXPECT_EQ(w.GridXMLBaixados->model()->index(0, 2).data().toString(), "Alfa Distribuidora Ltda");
    EXPECT_EQ(w.lbTotalXMLDFe->text(), TPesquisasXML::FormatarTotal(Currency(100.5)));

    // Number 123 finds "000000123" of any date.
    w.cbPesquisa->setCurrentIndex(1);
    emit w.cbPesquisa->activated(1);
    w.edtNumeroNFe->setValue(123);
    Botao("btnPesquisarXML")->click();
    EXPECT_EQ(Linhas(w.GridXMLBaixados), 2);
    EXPECT_EQ(w.lbTotalXMLDFe->text(), TPesquisasXML::FormatarTotal(Currency(107.5)));

    // A period with nothing: empty grid, zero total.
    w.edtNumeroNFe->setValue(0);
    w.edtDataInicial->setDate(inicioMes.addYears(-5));
    w.edtDataFinal->setDate(inicioMes.addYears(-5).addDays(3));
    Enter(w.edtNumeroNFe);
    EXPECT_EQ(Linhas(w.GridXMLBaixados), 0);
    EXPECT_EQ(w.lbTotalXMLDFe->text(), TPesquisasXML::FormatarTotal(Currency()));

    // The monitoring card lists the own invoices of every store.
    w.ComboBox1->setCurrentIndex(0);
    emit w.ComboBox1->activated(0);
    Botao("btnPesquisarMon")->click();
    EXPECT_EQ(Linhas(w.GridMonitorados), 2);
    EXPECT_EQ(w.lbTotalEmitidos->text(), TPesquisasXML::FormatarTotal(Currency(100)));
    EXPECT_EQ(w.GridMonitorados->model()->headerData(3, Qt::Horizontal).toString(), "Nuvem");
    EXPECT_TRUE(Avisos().isEmpty());
}

TEST_F(JanelaPesquisas, CopiaCaminhoEChaveDaLinhaAtualEAbrePastaSemComando)
{
    ASSERT_TRUE(ListarComArquivoNaPrimeira());
    Tfrmxml& w = Janela();

    Botao("btnCopiarCaminhoXML")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), pasta.Arquivo(QStringLiteral("pasta com espaço/nota-alfa.xml")));
    EXPECT_EQ(Avisos(), QStringList{"Copiado com sucesso"});

    Selecionar(w.GridXMLBaixados, 1);
    QAction* copia = nullptr;
    for (QAction* a : w.PopupXMLBaixados->actions())
        if (a->text() == "Copia Chave")
            copia = a;
    ASSERT_TRUE(copia);
    copia->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "35000000000000000000550010000001241000000022");
    EXPECT_EQ(Avisos(), QStringList{"Chave copiada para a área de transferência"});

    // The folder of the row's file goes to the desktop as it is.
    QStringList abertas;
    w.AbrirPasta = [&](const QString& p) { abertas << p; };
    Selecionar(w.GridXMLBaixados, 0);
    Botao("btnAbrirPastaXML")->click();
    EXPECT_EQ(abertas, QStringList{QFileInfo(pasta.Arquivo(QStringLiteral("pasta com espaço"))).absoluteFilePath()});
    // A row whose file is gone opens nothing.
    Selecionar(w.GridXMLBaixados, 1);
    Botao("btnAbrirPastaXML")->click();
    EXPECT_EQ(abertas.size(), 1);
}

TEST_F(JanelaPesquisas, VisualizarImprimirEGerarPDFsDaLinha)
{
    if (!QFileInfo::exists(kNotaComProtocolo))
        GTEST_SKIP() << "fixtures folder absent: " << kNotaComProtocolo.toStdString();
    const QString pdf = NotaMonitoradaListada();
    ASSERT_FALSE(pdf.isEmpty());
    Tfrmxml& w = Janela();
    ASSERT_FALSE(QFile::exists(pdf));

    // "Visualizar" asks for the preview, "Imprimir" for the printer.
    std::vector<bool> previews;
    QStringList propostos;
    rl::DefinirDestinoImpressao([&](const std::vector<const rl::TDocumentoRL*>&, const rl::TOpcoesImpressao& o) {
        previews.push_back(o.MostraPreview);
        propostos << o.ArquivoPDF;
    });
    Botao("btnVisualizarMon")->click();
    w.ImpressoraDisponivel = [] { return true; };
    Botao("btnImprimirMon")->click();
    EXPECT_EQ(previews, (std::vector<bool>{true, false}));
    // Their dialogs propose the invoice's own PDF name in the program's PDF folder.
    const QString proposto = QDir(dm->KerboNFeDANFeRL1.PathPDF()).filePath(kChaveNotaComProtocolo + "-nfe.pdf");
    EXPECT_EQ(propostos, QStringList({proposto, proposto}));

    // Not while a workflow holds the invoice list.
    EXPECT_TRUE(w.ExecutarProcesso([&] { Botao("btnGerarPDFsMon")->click(); }));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(Contem(Mensagens(), "Processo já em andamento"));

    Botao("btnGerarPDFsMon")->click();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << pdf.toStdString();
    EXPECT_TRUE(f.read(5).startsWith("%PDF")) << pdf.toStdString();
    EXPECT_TRUE(w.Progress1->isHidden());
    EXPECT_TRUE(Avisos().isEmpty());
}

TEST_F(JanelaPesquisas, StatusServerMostraARespostaDoServico)
{
    PrepararSimulador();
    REQUIRE_SEFAZ(sim);
    sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ(107, QStringLiteral("Serviço em Operação"))));

    Tfrmxml& w = Janela();
    w.MemoDados->setPlainText("resposta anterior");
    Botao("btnStatusServer")->click();
    ASSERT_EQ(sim->Pedidos(Servico::StatusServico).size(), 1u);
    const QStringList linhas = w.MemoDados->toPlainText().split('\n');
    EXPECT_TRUE(linhas.value(0).contains("retConsStatServ")) << linhas.value(0).toStdString();
    EXPECT_TRUE(linhas.contains("Envio NFe"));
    EXPECT_TRUE(linhas.contains("cStat: 107"));
    EXPECT_TRUE(linhas.contains("xMotivo: Serviço em Operação"));
    EXPECT_FALSE(w.MemoDados->toPlainText().contains("resposta anterior"));
    EXPECT_TRUE(Avisos().isEmpty());

    // An unreachable service: an error message, the memo as it was.
    sim->Parar();
    sim.reset();
    Botao("btnStatusServer")->click();
    EXPECT_EQ(Avisos().size(), 1);
    EXPECT_TRUE(w.MemoDados->toPlainText().contains("cStat: 107"));
}

TEST_F(JanelaPesquisas, MenuDaGradeGuardaOTextoSobeEManifestaALinha)
{
    if (!QFileInfo::exists(kNotaComProtocolo))
        GTEST_SKIP() << "fixtures folder absent: " << kNotaComProtocolo.toStdString();
    PrepararSimulador();
    REQUIRE_SEFAZ(sim);
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    const QString arquivo = pasta.Arquivo(QStringLiteral("baixada-nfe.xml"));
    {
        // Signed again: "Sobe arquivo atual" keeps only a file whose signature verifies.
        QFile original(kNotaComProtocolo), copia(arquivo);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copia.open(QIODevice::WriteOnly));
        copia.write(AssinarNota(original.readAll()));
    }
    Gravar({20, "000000026", "43180906929383000163550010000000261000010301", "Emitente da Nota",
            QDateTime(inicioMes.addDays(3), QTime(14, 0)), 10, "T", 0, arquivo});
    DefinirDigVal(20, Ler(arquivo));
    Tfrmxml& w = Janela();
    w.MostrarXMLBaixados();
    ASSERT_EQ(Linhas(w.GridXMLBaixados), 1);
    Selecionar(w.GridXMLBaixados, 0);
    auto acao = [&](const char* texto) { return AcaoDoMenu(texto); };

    // The file's text goes into the row; the upload server is not configured here, which is
    // the one line said: no failed attempt, no success.
    w.ListBoxError->clear();
    acao("Sobe arquivo atual")->trigger();
    EXPECT_TRUE(Valor("select XML from xmlnfe where ID = 20").toString().contains(kChaveNotaComProtocolo));
    ASSERT_EQ(Mensagens().size(), 1) << Mensagens().join('\n').toStdString();
    EXPECT_TRUE(Mensagens()[0].contains("Servidor de upload não configurado")) << Mensagens()[0].toStdString();
    EXPECT_FALSE(Contem(Mensagens(), "Upload concluído..."));
    w.ListBoxError->clear();
    acao("Sobe todos")->trigger();
    ASSERT_EQ(Mensagens().size(), 1) << Mensagens().join('\n').toStdString();
    EXPECT_TRUE(Mensagens()[0].contains("Servidor de upload não configurado")) << Mensagens()[0].toStdString();

    acao("Manifesta")->trigger();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 1u);
    EXPECT_EQ(Valor("select MANIFESTADA from xmlnfe where ID = 20").toInt(), 1);
    EXPECT_TRUE(Contem(Mensagens(), "Manifesto concluído..."));
    // The grid shows the confirmation at once.
    EXPECT_EQ(dm->TBXMLNFe.FieldByName("MANIFESTA").toInt(), 3);
    EXPECT_TRUE(Avisos().isEmpty());
}

// "Sobe arquivo atual" reads the row's file once and keeps it only when it is still the invoice
// the row was made from: a file put at that path since is neither stored nor sent.
TEST_F(JanelaPesquisas, SobeArquivoAtualSoGuardaANotaConferidaDaLinha)
{
    if (!QFileInfo::exists(kNotaComProtocolo))
        GTEST_SKIP() << "fixtures folder absent: " << kNotaComProtocolo.toStdString();
    QFile original(kNotaComProtocolo);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Signed again by the test company: the fixture's own signature no longer verifies.
    const QByteArray genuina = AssinarNota(original.readAll());
    const QRegularExpressionMatch digest =
        QRegularExpression(QStringLiteral("<DigestValue>([^<]+)</DigestValue>")).match(QString::fromUtf8(genuina));
    ASSERT_TRUE(digest.hasMatch());
    QByteArray adulterada = genuina;
    adulterada.replace("<vNF>", "<vNF>9");
    // The same key, another content, signed by a certificate of its own: it verifies.
    const QByteArray forjada = AssinarNota(adulterada, testsupport::icp::Autoassinado());
    const struct {
        const char* caso;
        QByteArray conteudo;
        const char* digVal;  // the row's; empty: none recorded (and no text)
        const char* motivo;  // empty: kept
    } casos[] = {
        {"a linha sem DIGVAL nem texto não tem com que conferir", genuina, "",
         "a linha não tem DIGVAL nem o texto assinado da nota"},
        {"a nota com o DigestValue da linha", genuina, "*", ""},
        {"outra nota da mesma chave no lugar", forjada, "*", "não é a nota da linha"},
        {"a linha com outro DigestValue", genuina, "b3V0cm8tZGlnZXN0", "não é a nota da linha"},
        {"a nota alterada depois de assinada", adulterada, "*", "assinatura inválida"},
        {"um arquivo que não é NF-e", QByteArray("<html/>"), "*", "não é uma NF-e"},
    };
    Tfrmxml& w = Janela();
    const QString arquivo = pasta.Arquivo(QStringLiteral("linha-nfe.xml"));
    int id = 40;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        ++id;
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.conteudo);
        f.close();
        dm->ExecutaComando(QStringLiteral("delete from xmlnfe"));
        Gravar({id, "000000026", "43180906929383000163550010000000261000010301", "Emitente da Nota",
                QDateTime(inicioMes.addDays(3), QTime(14, 0)), 10, "T", 0, arquivo});
        const QString digVal = QString::fromLatin1(c.digVal) == QLatin1String("*") ? digest.captured(1)
                                                                                    : QString::fromLatin1(c.digVal);
        dm->ExecutaComando(QStringLiteral("update xmlnfe set DIGVAL = '%1' where ID = %2").arg(digVal).arg(id));
        w.MostrarXMLBaixados();
        ASSERT_EQ(Linhas(w.GridXMLBaixados), 1);
        Selecionar(w.GridXMLBaixados, 0);
        w.ListBoxError->clear();
        AcaoDoMenu("Sobe arquivo atual")->trigger();
        const QString guardado = Valor(QStringLiteral("select XML from xmlnfe where ID = %1").arg(id)).toString();
        if (QString::fromUtf8(c.motivo).isEmpty()) {
            EXPECT_EQ(guardado.toUtf8(), c.conteudo);
            EXPECT_FALSE(Contem(Mensagens(), "não guardado nem enviado")) << Mensagens().join('\n').toStdString();
        } else {
            EXPECT_TRUE(guardado.isEmpty());
            EXPECT_TRUE(Contem(Mensagens(), c.motivo)) << Mensagens().join('\n').toStdString();
            EXPECT_FALSE(Contem(Mensagens(), "Upload concluído..."));
        }
    }
    Avisos();
}

// The four date editors take a date typed as its eight digits or with its slashes, wherever
// the cursor stood when the typing began.
TEST_F(JanelaPesquisas, DataDigitadaSoComNumerosOuComBarras)
{
    Tfrmxml& w = Janela();
    w.show();
    const struct {
        const char* nome;
        std::function<void(QDateEdit*)> preparar;
    } inicios[] = {
        {"como ficou", [](QDateEdit*) {}},
        {"com foco", [](QDateEdit* d) { d->setFocus(); }},
        {"tudo selecionado", [](QDateEdit* d) { d->selectAll(); }},
        {"cursor no fim", [](QDateEdit* d) { QTest::keyClick(d, Qt::Key_End); }},
        {"cursor no início", [](QDateEdit* d) { QTest::keyClick(d, Qt::Key_Home); }},
    };
    const struct {
        const char* texto;
        QDate data;
    } datas[] = {
        {"01092018", QDate(2018, 9, 1)},
        {"25122019", QDate(2019, 12, 25)},
        {"01/09/2018", QDate(2018, 9, 1)},
        {"7/3/2021", QDate(2021, 3, 7)},
    };
    for (QDateEdit* d : {w.edtDataInicial, w.edtDataFinal, w.DIMon, w.DFMon}) {
        EXPECT_EQ(d->displayFormat(), QStringLiteral("dd/MM/yyyy"));
        for (const auto& inicio : inicios)
            for (const auto& c : datas) {
                SCOPED_TRACE(testing::Message() << d->objectName().toStdString() << " " << inicio.nome << " " << c.texto);
                d->setDate(QDate(2025, 3, 14));
                inicio.preparar(d);
                QTest::keyClicks(d, QString::fromLatin1(c.texto));
                EXPECT_EQ(d->date(), c.data);
                EXPECT_EQ(d->text(), c.data.toString(QStringLiteral("dd/MM/yyyy")));
            }
    }
    Avisos();
}

// "Imprimir" with no printer installed offers the PDF instead of doing nothing.
TEST_F(JanelaPesquisas, ImprimirSemImpressoraOfereceOPDF)
{
    if (!QFileInfo::exists(kNotaComProtocolo))
        GTEST_SKIP() << "fixtures folder absent: " << kNotaComProtocolo.toStdString();
    const QString pdf = NotaMonitoradaListada();
    ASSERT_FALSE(pdf.isEmpty());
    Tfrmxml& w = Janela();

    int impressoes = 0;
    rl::DefinirDestinoImpressao([&](const std::vector<const rl::TDocumentoRL*>&, const rl::TOpcoesImpressao&) {
        ++impressoes;
    });
    w.ImpressoraDisponivel = [] { return false; };
    QStringList perguntas;
    bool resposta = false;
    w.Confirmar = [&](const QString& p) {
        perguntas << p;
        return resposta;
    };
    Botao("btnImprimirMon")->click();
    EXPECT_EQ(perguntas, QStringList{"Nenhuma impressora instalada. Gerar o PDF?"});
    EXPECT_FALSE(QFile::exists(pdf));

    resposta = true;
    Botao("btnImprimirMon")->click();
    EXPECT_TRUE(QFile::exists(pdf)) << pdf.toStdString();
    EXPECT_TRUE(Contem(Mensagens(), QStringLiteral("PDF gravado em ") + QDir::toNativeSeparators(pdf)));
    EXPECT_EQ(impressoes, 0);
    EXPECT_TRUE(Avisos().isEmpty());

    // With a printer it prints, and asks nothing.
    w.ImpressoraDisponivel = [] { return true; };
    Botao("btnImprimirMon")->click();
    EXPECT_EQ(impressoes, 1);
    EXPECT_EQ(perguntas.size(), 2);
}

// "XML DFe" keeps the current month; with nothing in it, one line says where the latest lies.
TEST_F(JanelaPesquisas, XMLDFeComPeriodoVazioDizOndeEstaAUltimaNota)
{
    Gravar({1, "000000123", "35000000000000000000550010000001231000000011", "Alfa Distribuidora Ltda",
            QDateTime(inicioMes.addMonths(-3).addDays(4), QTime(10, 0)), 100.5, "T", 0, QString()});
    Tfrmxml& w = Janela();
    QWidget* painel = w.findChild<QWidget*>(QStringLiteral("pnlXMLDFe"));
    ASSERT_NE(painel, nullptr);
    QMouseEvent ev(QEvent::MouseButtonRelease, QPointF(4, 4), painel->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(painel, &ev);
    EXPECT_EQ(w.CardPanel1->currentWidget(), w.cardXMLBaixados);
    EXPECT_EQ(w.edtDataInicial->date(), inicioMes);
    EXPECT_EQ(Linhas(w.GridXMLBaixados), 0);
    const QString esperado = QStringLiteral("Nenhuma nota no período; a última é de ") +
                             inicioMes.addMonths(-3).addDays(4).toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_TRUE(Contem(Mensagens(), esperado)) << Mensagens().join('\n').toStdString();

    // A period with invoices says nothing more.
    w.ListBoxError->clear();
    w.edtDataInicial->setDate(inicioMes.addMonths(-3));
    QCoreApplication::sendEvent(painel, &ev);
    EXPECT_EQ(Linhas(w.GridXMLBaixados), 1);
    EXPECT_FALSE(Contem(Mensagens(), QStringLiteral("Nenhuma nota no período")));
}

// A server whose ICP-Brasil chain is missing: the "Status Server" box names the folder first.
TEST_F(JanelaPesquisas, StatusServerSemACadeiaNomeiaAPastaCertificadosAC)
{
    PrepararSimulador();
    REQUIRE_SEFAZ(sim);
    sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ(107, QStringLiteral("Serviço em Operação"))));
    Janela();
    DefinirArquivosCA({});
    Botao("btnStatusServer")->click();
    const QStringList avisos = Avisos();
    ASSERT_EQ(avisos.size(), 1);
    const QString pastaAC = QDir::toNativeSeparators(PastaCertificadosAC(dm->PastaPrograma()));
    EXPECT_TRUE(avisos[0].startsWith(QStringLiteral("Copie o certificado da Autoridade Certificadora do servidor")))
        << avisos[0].toStdString();
    EXPECT_TRUE(avisos[0].contains(QStringLiteral("para a pasta \"") + pastaAC + QStringLiteral("\" e reinicie")))
        << avisos[0].toStdString();
    EXPECT_TRUE(avisos[0].contains(QStringLiteral("Certificado do servidor não é confiável")));
    for (const char* bruto : {"Erro Interno", "\n", "SSL certificate problem"})
        EXPECT_FALSE(avisos[0].contains(QLatin1String(bruto))) << avisos[0].toStdString();
    EXPECT_TRUE(sim->Pedidos(Servico::StatusServico).isEmpty());
}

// The row the user chose stays the program's current row after every action that walks the
// list, and the grid keeps showing it: each single-invoice action then works on its key.
TEST_F(JanelaPesquisas, ALinhaEscolhidaContinuaAAtualDepoisDasAcoesQuePercorremALista)
{
    if (!DistribuidosPresentes())
        GTEST_SKIP() << "fixtures folder absent: " << PastaDistribuidos().toStdString();
    PrepararSimulador();
    REQUIRE_SEFAZ(sim);
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    struct TNota {
        int id;
        QString chave;
        QString arquivo;
        QString pdf;
    };
    QList<TNota> notas;
    for (int i = 0; i < 3; ++i) {
        const int numero = 31 + i;
        TNota n{40 + i, ChaveNotaNumero(numero), pasta.Arquivo(QStringLiteral("nota-%1-nfe.xml").arg(numero)), {}};
        QFile f(n.arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(NotaCompleta(QStringLiteral("%1").arg(7000 + i, 15, 10, QLatin1Char('0')), numero).xml);
        f.close();
        const QDateTime emissao(inicioMes.addDays(2 + i), QTime(10, 0));
        const QByteArray numero9 = QStringLiteral("%1").arg(numero, 9, 10, QLatin1Char('0')).toLatin1();
        const QByteArray chave = n.chave.toLatin1();
        Gravar({n.id, numero9.constData(), chave.constData(), "Emitente", emissao, 10.0 + i, "T", 0, n.arquivo});
        // "Sobe" keeps a file only as the invoice whose digest the row holds.
        DefinirDigVal(n.id, Ler(n.arquivo));
        n.pdf = dm->GetPathPDFNFe(n.chave, TDateTime::FromQDateTime(emissao));
        notas << n;
    }
    Tfrmxml& w = Janela();
    w.MostrarXMLBaixados();
    ASSERT_EQ(Linhas(w.GridXMLBaixados), 3);
    const int escolhida = 1;  // neither the first row nor the last
    const TNota& nota = notas[escolhida];
    const QString numeroEscolhido = QStringLiteral("000.000.032");

    QStringList titulos;
    rl::DefinirDestinoImpressao([&](const std::vector<const rl::TDocumentoRL*>& d, const rl::TOpcoesImpressao&) {
        for (const rl::TDocumentoRL* doc : d)
            titulos << doc->Titulo;
    });
    w.Confirmar = [](const QString&) { return true; };
    auto acao = [&](const char* texto) { return AcaoDoMenu(texto); };

    const struct {
        const char* nome;
        std::function<void()> executar;
    } percursos[] = {
        // First, while no PDF exists: "Imprimir" without a printer makes the chosen one's only.
        {"Imprimir sem impressora",
         [&] {
             w.ImpressoraDisponivel = [] { return false; };
             Botao("btnImprimirXML")->click();
             EXPECT_TRUE(QFile::exists(nota.pdf)) << nota.pdf.toStdString();
             for (const TNota& outra : notas) {
                 if (outra.id != nota.id) {
                     EXPECT_FALSE(QFile::exists(outra.pdf)) << outra.pdf.toStdString();
                 }
             }
         }},
        {"Gerar PDFs", [&] { Botao("btnGerarPDFsXML")->click(); }},
        {"Sobe todos", [&] { acao("Sobe todos")->trigger(); }},
        {"Manifesta todos", [&] { acao("Manifesta todos")->trigger(); }},
    };
    for (const auto& p : percursos) {
        SCOPED_TRACE(p.nome);
        Selecionar(w.GridXMLBaixados, escolhida);
        p.executar();
        Avisos();

        // The grid and the program agree on the chosen row.
        EXPECT_EQ(w.GridXMLBaixados->currentIndex().row(), escolhida);
        EXPECT_TRUE(w.GridXMLBaixados->selectionModel()->isRowSelected(escolhida, QModelIndex()));
        EXPECT_EQ(dm->TBXMLNFe.AsString("CHNFE"), nota.chave);

        // "Visualizar" and "Imprimir" show the chosen invoice.
        titulos.clear();
        Botao("btnVisualizarXML")->click();
        w.ImpressoraDisponivel = [] { return true; };
        Botao("btnImprimirXML")->click();
        ASSERT_EQ(titulos.size(), 2) << titulos.join('\n').toStdString();
        for (const QString& t : titulos)
            EXPECT_TRUE(t.endsWith(numeroEscolhido)) << t.toStdString();

        Botao("btnCopiarCaminhoXML")->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), nota.arquivo);
        acao("Copia Chave")->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), nota.chave);
        Avisos();

        // "Sobe arquivo atual" stores the chosen row's text, no other.
        dm->ExecutaComando(QStringLiteral("update xmlnfe set XML = null"));
        acao("Sobe arquivo atual")->trigger();
        for (const TNota& n : notas)
            EXPECT_EQ(Valor(QStringLiteral("select XML from xmlnfe where ID = %1").arg(n.id)).isNull(), n.id != nota.id)
                << n.chave.toStdString();
        EXPECT_EQ(w.GridXMLBaixados->currentIndex().row(), escolhida);
    }
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 3u);
}

// The desktop may have no file manager or browser: the folder or address that could not be
// opened is said, with its path or address.
TEST_F(JanelaPesquisas, PastaEEnderecosQueODesktopNaoAbreSaoDitos)
{
    ASSERT_TRUE(ListarComArquivoNaPrimeira());
    Tfrmxml& w = Janela();
    QList<QUrl> pedidos;
    bool abre = false;
    w.AbrirUrl = [&](const QUrl& u) {
        pedidos << u;
        return abre;
    };
    const QString caminho = QFileInfo(pasta.Arquivo(QStringLiteral("pasta com espaço"))).absoluteFilePath();

    Botao("btnAbrirPastaXML")->click();
    ASSERT_EQ(pedidos, QList<QUrl>{QUrl::fromLocalFile(caminho)});
    QStringList avisos = Avisos();
    ASSERT_EQ(avisos.size(), 1);
    EXPECT_TRUE(avisos[0].startsWith(QStringLiteral("Não foi possível abrir a pasta"))) << avisos[0].toStdString();
    EXPECT_TRUE(avisos[0].endsWith(QDir::toNativeSeparators(caminho))) << avisos[0].toStdString();

    for (const char* nome : {"lblLink", "lblContato"}) {
        SCOPED_TRACE(nome);
        auto* link = w.findChild<QLabel*>(QString::fromLatin1(nome));
        ASSERT_NE(link, nullptr);
        EXPECT_FALSE(link->openExternalLinks());
        const QString endereco = link->text().section(QStringLiteral("href='"), 1).section(u'\'', 0, 0);
        ASSERT_TRUE(endereco.startsWith(QStringLiteral("https://"))) << link->text().toStdString();
        emit link->linkActivated(endereco);
        EXPECT_EQ(pedidos.last(), QUrl(endereco));
        avisos = Avisos();
        ASSERT_EQ(avisos.size(), 1);
        EXPECT_EQ(avisos[0], QStringLiteral("Não foi possível abrir o endereço (nenhum navegador respondeu): ") + endereco);
    }

    // Opened: nothing to say.
    abre = true;
    Botao("btnAbrirPastaXML")->click();
    emit w.findChild<QLabel*>(QStringLiteral("lblLink"))->linkActivated(QStringLiteral("https://www.marvato.com.br"));
    EXPECT_EQ(pedidos.size(), 5);
    EXPECT_TRUE(Avisos().isEmpty());
}

// After a folder scan the monitoring card lists the rows of its period with their total.
TEST_F(JanelaPesquisas, DepoisDaVarreduraAListaMostraOPeriodoEOTotal)
{
    Semear();
    Gravar({7, "000000202", "35000000000000000000550010000002021000000077", "Nossa Empresa",
            QDateTime(inicioMes.addMonths(-1), QTime(8, 0)), 12, "L", 0, QString()});
    Tfrmxml& w = Janela();
    ASSERT_TRUE(w.SubirPastasMonitoradas);
    w.SubirPastasMonitoradas();
    EXPECT_EQ(w.CardPanel1->currentWidget(), w.cardMonitoracao);
    EXPECT_EQ(Linhas(w.GridMonitorados), 2);
    EXPECT_EQ(w.lbTotalEmitidos->text(), TPesquisasXML::FormatarTotal(Currency(100)));

    // A later scan shows what was recorded meanwhile, without "Pesquisar".
    Gravar({8, "000000203", "35000000000000000000550010000002031000000088", "Nossa Empresa",
            QDateTime(inicioMes.addDays(2), QTime(8, 0)), 1, "L", 0, QString()});
    w.SubirPastasMonitoradas();
    EXPECT_EQ(Linhas(w.GridMonitorados), 3);
    EXPECT_EQ(w.lbTotalEmitidos->text(), TPesquisasXML::FormatarTotal(Currency(101)));
}

namespace {

const QString kChaveResumo = QStringLiteral("35170307705364000116550010000158771254375877");
const QString kChaveResumo2 = QStringLiteral("35170307705364000116550010000158781254375878");

}  // namespace

// A summary row (its full invoice not received yet) as the refresh leaves it: NFE 'F', the
// summary's text, and CAMINHOLOCAL naming the file its full invoice will get.
class JanelaResumo : public JanelaPesquisas {
protected:
    QString GravarResumo(int AId, const QString& AChave)
    {
        const QString semArquivo = pasta.Arquivo(QStringLiteral("Documentos/Download/201703/Down/") + AChave +
                                                 QStringLiteral("-nfe.xml"));
        const QByteArray chave = AChave.toLatin1();
        const QByteArray numero = AChave.mid(25, 9).toLatin1();
        Gravar({AId, numero.constData(), chave.constData(), "Fornecedor do Resumo",
                QDateTime(inicioMes.addDays(2), QTime(8, 0)), 75, "F", 0, semArquivo});
        dm->ExecutaComando(QStringLiteral("update xmlnfe set XML = '<resNFe versao=\"1.01\"><chNFe>%1</chNFe></resNFe>' "
                                          "where ID = %2")
                               .arg(AChave)
                               .arg(AId));
        return semArquivo;
    }
    static QString TextoResumo(const QString& AChave)
    {
        return QStringLiteral("A nota %1 (chave %2) é um resumo: o XML completo dela ainda não foi recebido da SEFAZ.")
            .arg(AChave.mid(25, 9), AChave);
    }
    // The fixture invoice signed again (so it verifies) as a full downloaded row.
    bool GravarNotaCompleta(int AId)
    {
        QFile original(kNotaComProtocolo), copia(pasta.Arquivo(QStringLiteral("completa-nfe.xml")));
        if (!original.open(QIODevice::ReadOnly) || !copia.open(QIODevice::WriteOnly))
            return false;
        const QByteArray assinada = AssinarNota(original.readAll());
        copia.write(assinada);
        Gravar({AId, "000000026", "43180906929383000163550010000000261000010301", "Emitente da Nota",
                QDateTime(inicioMes.addDays(3), QTime(14, 0)), 10, "T", 0, copia.fileName()});
        // Bound to the invoice it stands for, as a downloaded row is.
        DefinirDigVal(AId, assinada);
        return true;
    }
};

// Every action on a summary row says, on one line, that its full XML has not come: nothing
// copied, printed, asked, opened, stored or sent, and no file named that is not there.
TEST_F(JanelaResumo, CadaAcaoDizQueOXMLCompletoNaoChegou)
{
    const QString semArquivo = GravarResumo(30, kChaveResumo);
    Tfrmxml& w = Janela();
    w.MostrarXMLBaixados();
    ASSERT_EQ(Linhas(w.GridXMLBaixados), 1);
    Selecionar(w.GridXMLBaixados, 0);

    int impressoes = 0;
    rl::DefinirDestinoImpressao([&](const std::vector<const rl::TDocumentoRL*>&, const rl::TOpcoesImpressao&) {
        ++impressoes;
    });
    QStringList perguntas;
    w.Confirmar = [&](const QString& p) {
        perguntas << p;
        return true;
    };
    QStringList abertas;
    w.AbrirPasta = [&](const QString& p) { abertas << p; };
    QGuiApplication::clipboard()->setText(QStringLiteral("anterior"));

    const struct {
        const char* acao;
        std::function<void()> executar;
        bool naLista;  // said in the message list (the upload items), else in a box
    } acoes[] = {
        {"Copiar caminho do XML", [&] { Botao("btnCopiarCaminhoXML")->click(); }, false},
        {"Visualizar", [&] { Botao("btnVisualizarXML")->click(); }, false},
        {"duplo clique", [&] { emit w.GridXMLBaixados->doubleClicked(w.GridXMLBaixados->model()->index(0, 1)); }, false},
        {"Imprimir com impressora",
         [&] {
             w.ImpressoraDisponivel = [] { return true; };
             Botao("btnImprimirXML")->click();
         },
         false},
        {"Imprimir sem impressora",
         [&] {
             w.ImpressoraDisponivel = [] { return false; };
             Botao("btnImprimirXML")->click();
         },
         false},
        {"Abrir pasta do XML", [&] { Botao("btnAbrirPastaXML")->click(); }, false},
        {"Sobe arquivo atual", [&] { AcaoDoMenu("Sobe arquivo atual")->trigger(); }, true},
        {"Sobe todos", [&] { AcaoDoMenu("Sobe todos")->trigger(); }, true},
    };
    for (const auto& a : acoes) {
        SCOPED_TRACE(a.acao);
        w.ListBoxError->clear();
        a.executar();
        const QStringList avisos = Avisos();
        const QStringList linhas = Mensagens();
        const QStringList ditas = a.naLista ? linhas : avisos;
        ASSERT_EQ(ditas.size(), 1) << (avisos + linhas).join('\n').toStdString();
        ASSERT_EQ((avisos + linhas).size(), 1) << (avisos + linhas).join('\n').toStdString();
        const QString esperada = QString::fromUtf8(a.acao) == QLatin1String("Sobe todos")
                                     ? QStringLiteral("Sobe todos: nada a enviar; as 1 linha(s) da lista são resumos "
                                                      "cujo XML completo ainda não foi recebido da SEFAZ.")
                                     : TextoResumo(kChaveResumo);
        EXPECT_TRUE(ditas[0].endsWith(esperada)) << ditas[0].toStdString();
        EXPECT_FALSE(ditas[0].contains(semArquivo));
    }
    EXPECT_TRUE(perguntas.isEmpty()) << perguntas.join('\n').toStdString();
    EXPECT_EQ(impressoes, 0);
    EXPECT_TRUE(abertas.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("anterior"));
    EXPECT_TRUE(Valor(QStringLiteral("select XML from xmlnfe where ID = 30")).toString().startsWith("<resNFe"));
}

// "Sobe todos" counts only the rows that have a file to send, and a failed upload says why on
// its line: without a server, and with one that cannot be reached.
TEST_F(JanelaResumo, SobeTodosDeixaOsResumosForaDaContaEAFalhaDizACausa)
{
    if (!QFileInfo::exists(kNotaComProtocolo))
        GTEST_SKIP() << "fixtures folder absent: " << kNotaComProtocolo.toStdString();
    // The company's certificate names the upload's folder.
    PrepararSimulador();
    REQUIRE_SEFAZ(sim);
    ASSERT_TRUE(GravarNotaCompleta(20));
    GravarResumo(30, kChaveResumo);
    GravarResumo(31, kChaveResumo2);
    const QString fora = QStringLiteral(" 2 resumo(s) sem o XML completo ficaram de fora.");
    const struct {
        const char* caso;
        bool servidor;
        QString todos;  // the line of "Sobe todos"
        QString atual;  // the line of "Sobe arquivo atual" on the full invoice
    } casos[] = {
        {"sem servidor", false,
         QStringLiteral("Servidor de upload não configurado: o XML foi guardado no banco e não foi enviado.") + fora,
         QStringLiteral("Servidor de upload não configurado: o XML foi guardado no banco e não foi enviado.")},
        {"servidor inacessível", true,
         QStringLiteral("Upload: 0 de 1 arquivo(s) enviado(s); 1 pendente(s) para a próxima tentativa (envio "
                        "interrompido: Servidor de upload %1 inacessível: "),
         QStringLiteral("Upload não concluído (Servidor de upload %1 inacessível: ")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        janela.reset();
        // The lines name the address tried (%1).
        const QString endereco = QStringLiteral("https://127.0.0.1:%1").arg(PortaFechada());
        const QString todos = QString(c.todos).replace(QStringLiteral("%1"), endereco);
        const QString atual = QString(c.atual).replace(QStringLiteral("%1"), endereco);
        if (c.servidor) {
            QFile ini(dm->ArquivoIni());
            ASSERT_TRUE(ini.open(QIODevice::Append));
            ini.write(QStringLiteral("\n[Servidor Nuvem]\nEndereco=%1\n").arg(endereco).toUtf8());
        }
        Tfrmxml& w = Janela();
        w.MostrarXMLBaixados();
        ASSERT_EQ(Linhas(w.GridXMLBaixados), 3);
        w.ListBoxError->clear();
        AcaoDoMenu("Sobe todos")->trigger();
        ASSERT_EQ(Mensagens().size(), 1) << Mensagens().join('\n').toStdString();
        EXPECT_TRUE(Mensagens()[0].contains(todos)) << Mensagens()[0].toStdString();
        // The server's failure: the automatic rounds wait, and the line says until when.
        const QString proxima = QStringLiteral(" - próxima tentativa automática a partir de ");
        EXPECT_TRUE(Mensagens()[0].endsWith(
            c.servidor ? QStringLiteral(")") + proxima + TEsperaSefaz::Quando(dm->EsperaEnvio.Ate()) + u'.' + fora
                       : todos))
            << Mensagens()[0].toStdString();

        // The full invoice: stored, and the upload's own result with its cause.
        ASSERT_TRUE(dm->TBXMLNFe.Locate(QStringLiteral("ID"), 20));
        w.ListBoxError->clear();
        AcaoDoMenu("Sobe arquivo atual")->trigger();
        ASSERT_EQ(Mensagens().size(), 1) << Mensagens().join('\n').toStdString();
        EXPECT_TRUE(Mensagens()[0].contains(atual)) << Mensagens()[0].toStdString();
        if (c.servidor) {
            EXPECT_TRUE(Mensagens()[0].endsWith(QStringLiteral("): o arquivo fica para a próxima tentativa") + proxima +
                                                TEsperaSefaz::Quando(dm->EsperaEnvio.Ate()) + u'.'))
                << Mensagens()[0].toStdString();
        }
        EXPECT_FALSE(Contem(Mensagens(), QStringLiteral("Upload concluído")));
        EXPECT_TRUE(Valor(QStringLiteral("select XML from xmlnfe where ID = 20")).toString().contains(
            kChaveNotaComProtocolo));
    }
    EXPECT_TRUE(Avisos().isEmpty());
}

class JanelaSobeTodos : public aplicativo_teste::ComServidorUpload<JanelaResumo> {
protected:
    // The simulator, the upload peer, and three full downloaded invoices with their files.
    void TresNotas()
    {
        PrepararSimulador();
        REQUIRE_SEFAZ(sim);
        IniciarPeer();
        for (int n : {51, 52, 53}) {
            const QByteArray xml = NotaCompleta(QStringLiteral("0000000000070%1").arg(n), n).xml;
            const QByteArray chave = ChaveNotaNumero(n).toLatin1();
            const QString arquivo = pasta.Arquivo(QString::fromLatin1(chave) + QStringLiteral("-nfe.xml"));
            QFile f(arquivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(xml);
            f.close();
            Gravar({n, chave.mid(25, 9).constData(), chave.constData(), "Emitente da Nota",
                    QDateTime(inicioMes.addDays(3), QTime(14, 0)), 10, "T", 0, arquivo});
            DefinirDigVal(n, xml);
        }
    }
};

// "Sobe todos" with the upload server silent past its time-out or down: one attempt ends the
// round, the other rows are stored and not sent, and one line counts what stays pending and why.
TEST_F(JanelaSobeTodos, UmaTentativaTerminaARodadaComOServidorMudoOuForaDoAr)
{
    using Modo = testsupport::ServidorUploadTeste::Modo;
    if (!DistribuidosPresentes())
        GTEST_SKIP() << "fixtures folder absent: " << PastaDistribuidos().toStdString();
    TresNotas();
    if (HasFatalFailure())
        return;
    const QString ini = QString::fromUtf8(Ler(dm->ArquivoIni()));
    const struct {
        const char* caso;
        Modo modo;
        QString noLog;  // what the client logs of each failed attempt
        QString causa;
    } casos[] = {
        // With the address tried (%1).
        {"silencioso", Modo::Silencioso, QStringLiteral("Apenas o erro isolado"),
         QStringLiteral("Falha na comunicação com o servidor de upload %1: ")},
        {"fora do ar", Modo::Fora, QStringLiteral("Servidor de upload %1 inacessível"),
         QStringLiteral("Servidor de upload %1 inacessível: ")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        janela.reset();
        QFile::remove(dm->ArquivoLogXML());
        peer->DefinirModo(c.modo);
        QFile f(dm->ArquivoIni());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((ini + QStringLiteral("\n[Servidor Nuvem]\nEndereco=%1\nUsuario=%2\nSenha=%3\nChave=%4\nArquivoCA=%5\n"
                                     "TimeOut=500\n")
                           .arg(peer->Endereco(), kUsuario, kSenhaEnvio, kChaveInst, peer->ArquivoCA()))
                    .toUtf8());
        f.close();
        dm->ExecutaComando(QStringLiteral("update xmlnfe set XML = null"));
        Tfrmxml& w = Janela();
        w.MostrarXMLBaixados();
        ASSERT_EQ(Linhas(w.GridXMLBaixados), 3);
        w.ListBoxError->clear();
        AcaoDoMenu("Sobe todos")->trigger();

        EXPECT_EQ(QString::fromUtf8(Ler(dm->ArquivoLogXML()))
                      .count(QString(c.noLog).replace(QStringLiteral("%1"), peer->Endereco())),
                  1);
        ASSERT_EQ(Mensagens().size(), 1) << Mensagens().join('\n').toStdString();
        EXPECT_TRUE(Mensagens()[0].contains(QStringLiteral("Upload: 0 de 3 arquivo(s) enviado(s); 3 pendente(s) para a "
                                                             "próxima tentativa (envio interrompido: ") +
                                              QString(c.causa).replace(QStringLiteral("%1"), peer->Endereco())))
            << Mensagens()[0].toStdString();
        // Every row's checked text is stored all the same.
        EXPECT_EQ(Valor(QStringLiteral("select count(*) from xmlnfe where XML containing 'infProt'")).toInt(), 3);
    }
    EXPECT_LE(peer->Requisicoes(), 1);
    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("0")});
}

// The list refresh's uploads: a file the server refuses gets its line with the server's words, as
// in "Sobe todos". After a failure of the server the refresh asks nothing of it until the wait is
// over, and says nothing more; "Sobe todos", asked for by the user, tries at once.
TEST_F(JanelaSobeTodos, AtualizacaoDizARecusaDoServidorENaoTentaDuranteAEspera)
{
    if (!DistribuidosPresentes())
        GTEST_SKIP() << "fixtures folder absent: " << PastaDistribuidos().toStdString();
    TresNotas();
    if (HasFatalFailure())
        return;
    QFile ini(dm->ArquivoIni());
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write(QStringLiteral("\n[Servidor Nuvem]\nEndereco=%1\nUsuario=%2\nSenha=%3\nChave=%4\nArquivoCA=%5\n"
                             "TimeOut=500\n")
                  .arg(peer->Endereco(), kUsuario, kSenhaEnvio, kChaveInst, peer->ArquivoCA())
                  .toUtf8());
    ini.close();
    QDateTime agora = QDateTime::currentDateTime();
    dm->EsperaEnvio.Relogio = [&] { return agora; };
    Tfrmxml& w = Janela();
    const auto linhas = [&](const QString& trecho) { return Mensagens().filter(trecho); };

    // Refused by the server: "Sobe todos" stores each text and says what the server answered for
    // each; the refresh, sending the rows again, says the same words.
    const QString recusa = QStringLiteral(": o servidor de upload recusou o arquivo: ERROR: chave recusada");
    peer->ResponderSempre(200, QStringLiteral("ERROR: chave recusada"));
    w.MostrarXMLBaixados();
    ASSERT_EQ(Linhas(w.GridXMLBaixados), 3);
    AcaoDoMenu("Sobe todos")->trigger();
    ASSERT_EQ(linhas(recusa).size(), 3) << Mensagens().join('\n').toStdString();
    dm->ExecutaComando(QStringLiteral("update xmlnfe set ENVIADO = 0"));
    w.ListBoxError->clear();
    w.AtualizarLista();
    EXPECT_EQ(linhas(QStringLiteral("Envio ao servidor falhou (")).size(), 3) << Mensagens().join('\n').toStdString();
    EXPECT_EQ(linhas(recusa + QStringLiteral("; nova tentativa na próxima atualização")).size(), 3)
        << Mensagens().join('\n').toStdString();
    EXPECT_EQ(peer->Requisicoes(), 6);

    // Silent: the refresh's one attempt ends its round, and the line says when the automatic
    // rounds try again.
    peer->DefinirModo(testsupport::ServidorUploadTeste::Modo::Silencioso);
    w.ListBoxError->clear();
    w.AtualizarLista();
    EXPECT_EQ(peer->Requisicoes(), 7);
    ASSERT_EQ(linhas(QStringLiteral("Envio ao servidor")).size(), 1) << Mensagens().join('\n').toStdString();
    EXPECT_TRUE(linhas(QStringLiteral("Envio ao servidor"))[0].endsWith(
        QStringLiteral("Envio ao servidor: 0 de 3 arquivo(s) enviado(s); 3 pendente(s) para a próxima atualização "
                       "(envio interrompido: Falha na comunicação com o servidor de upload %1: nenhum byte enviado ou "
                       "recebido em 0,5 s (TimeOut)) - próxima tentativa automática a partir de ")
                .arg(peer->Endereco()) +
        TEsperaSefaz::Quando(agora.addSecs(120)) + u'.'))
        << Mensagens().join('\n').toStdString();

    // A minute later the refresh leaves the server alone.
    agora = agora.addSecs(60);
    w.ListBoxError->clear();
    w.AtualizarLista();
    EXPECT_EQ(peer->Requisicoes(), 7);
    EXPECT_TRUE(linhas(QStringLiteral("Envio ao servidor")).isEmpty()) << Mensagens().join('\n').toStdString();

    // "Sobe todos" tries at once; failing again, the wait doubles.
    w.MostrarXMLBaixados();
    w.ListBoxError->clear();
    AcaoDoMenu("Sobe todos")->trigger();
    EXPECT_EQ(peer->Requisicoes(), 8);
    ASSERT_EQ(Mensagens().size(), 1) << Mensagens().join('\n').toStdString();
    EXPECT_TRUE(Mensagens()[0].endsWith(QStringLiteral(") - próxima tentativa automática a partir de ") +
                                        TEsperaSefaz::Quando(agora.addSecs(240)) + u'.'))
        << Mensagens()[0].toStdString();
}

// "Gerar PDFs" goes on past a row whose PDF cannot be written and says in one line what it did:
// made, already there, summaries, failures with the first one's cause.
TEST_F(JanelaPesquisas, GerarPDFsSegueDepoisDeUmaFalhaEContaNumaLinha)
{
    if (!DistribuidosPresentes())
        GTEST_SKIP() << "fixtures folder absent: " << PastaDistribuidos().toStdString();
    // Three full invoices of three months, the oldest first in the list.
    struct TNota {
        int id;
        QDate emissao;
    };
    const TNota notas[] = {{41, inicioMes.addMonths(-2).addDays(1)},  // its month's folder is a file
                           {42, inicioMes.addMonths(-1).addDays(1)},  // its PDF is there already
                           {43, inicioMes.addDays(1)}};               // made
    QStringList pdfs;
    for (int i = 0; i < 3; ++i) {
        const int numero = 31 + i;
        const QString arquivo = pasta.Arquivo(QStringLiteral("nota-%1-nfe.xml").arg(numero));
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray nota = NotaCompleta(QStringLiteral("%1").arg(7000 + i, 15, 10, QLatin1Char('0')), numero).xml;
        f.write(nota);
        f.close();
        const QDateTime emissao(notas[i].emissao, QTime(10, 0));
        const QByteArray chave = ChaveNotaNumero(numero).toLatin1();
        const QByteArray numero9 = QStringLiteral("%1").arg(numero, 9, 10, QLatin1Char('0')).toLatin1();
        Gravar({notas[i].id, numero9.constData(), chave.constData(), "Emitente", emissao, 10, "T", 0, arquivo});
        DefinirDigVal(notas[i].id, nota);
        pdfs << dm->GetPathPDFNFe(ChaveNotaNumero(numero), TDateTime::FromQDateTime(emissao));
    }
    // And a summary.
    Gravar({44, "000015877", "35170307705364000116550010000158771254375877", "Fornecedor do Resumo",
            QDateTime(inicioMes.addDays(2), QTime(9, 0)), 1, "F", 0, QString()});
    dm->ExecutaComando(QStringLiteral("update xmlnfe set XML = '<resNFe/>' where ID = 44"));
    const QString bloqueada = QFileInfo(pdfs[0]).absolutePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bloqueada).absolutePath()));
    QFile(bloqueada).open(QIODevice::WriteOnly);  // a file where the month's folder goes
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pdfs[1]).absolutePath()));
    QFile(pdfs[1]).open(QIODevice::WriteOnly);

    Tfrmxml& w = Janela();
    w.edtDataInicial->setDate(inicioMes.addMonths(-3));
    w.MostrarXMLBaixados();
    ASSERT_EQ(Linhas(w.GridXMLBaixados), 4);
    w.ListBoxError->clear();
    Botao("btnGerarPDFsXML")->click();

    EXPECT_TRUE(QFileInfo(pdfs[2]).size() > 0) << pdfs[2].toStdString();
    EXPECT_EQ(QFileInfo(pdfs[1]).size(), 0);  // not rewritten
    ASSERT_EQ(Mensagens().size(), 1) << Mensagens().join('\n').toStdString();
    const QString linha = Mensagens()[0];
    // Named by the folder the PDF went to, its month's.
    EXPECT_TRUE(linha.contains(QStringLiteral("Gerar PDFs: 1 PDF(s) gerado(s) em ") +
                               QDir::toNativeSeparators(QFileInfo(pdfs[2]).absolutePath()) +
                               QStringLiteral(", 1 já existia(m), 1 resumo(s) sem o XML completo, 1 falha(s) (a primeira: "
                                              "Erro ao gerar PDF. Diretório: ")))
        << linha.toStdString();
    // The cause, as the download folder's line names it.
    EXPECT_TRUE(linha.endsWith(QStringLiteral(": há um arquivo com esse nome no lugar da pasta).")))
        << linha.toStdString();
    EXPECT_TRUE(Avisos().isEmpty());
}

// The key is found as the DANFE prints it (groups of four, or with dots); a search that finds
// nothing says in one line what it looked for.
TEST_F(JanelaPesquisas, ChaveComoNoDANFEEPesquisaSemResultadoNumaLinha)
{
    Semear();
    Tfrmxml& w = Janela();
    w.MostrarXMLBaixados();
    w.cbPesquisa->setCurrentIndex(2);
    emit w.cbPesquisa->activated(2);
    const QString periodo = QStringLiteral("entre %1 e %2")
                                .arg(inicioMes.toString(QStringLiteral("dd/MM/yyyy")),
                                     inicioMes.addMonths(1).addDays(-1).toString(QStringLiteral("dd/MM/yyyy")));
    const struct {
        const char* texto;
        int linhas;
        const char* linha;  // the line of a search that found nothing
    } casos[] = {
        {"3500 0000 0000 0000 0000 5500 1000 0001 2410 0000 0022", 1, nullptr},
        {"3500.0000.0000.0000.0000.5500.1000.0001.2410.0000.0022", 1, nullptr},
        {" 0001 2410 ", 1, nullptr},
        {"9999 9999", 0, "Pesquisa: nenhuma nota com chave contendo \"99999999\" emitida "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        w.ListBoxError->clear();
        w.edtPesquisaStr->setText(QString::fromUtf8(c.texto));
        Enter(w.edtPesquisaStr);
        EXPECT_EQ(Linhas(w.GridXMLBaixados), c.linhas);
        if (c.linhas) {
            EXPECT_EQ(dm->TBXMLNFe.AsString("CHNFE"), "35000000000000000000550010000001241000000022");
            EXPECT_TRUE(Mensagens().isEmpty()) << Mensagens().join('\n').toStdString();
        } else {
            ASSERT_EQ(Mensagens().size(), 1);
            EXPECT_TRUE(Mensagens()[0].endsWith(QString::fromUtf8(c.linha) + periodo + u'.'))
                << Mensagens()[0].toStdString();
        }
    }

    // The emitter and the number, on both cards.
    w.ListBoxError->clear();
    w.cbPesquisa->setCurrentIndex(0);
    emit w.cbPesquisa->activated(0);
    w.edtPesquisaStr->setText(QStringLiteral("GAMA"));
    Botao("btnPesquisarXML")->click();
    w.cbPesquisa->setCurrentIndex(1);
    emit w.cbPesquisa->activated(1);
    w.SpinEdit1->setValue(777);
    Botao("btnPesquisarMon")->click();
    EXPECT_EQ(Mensagens().size(), 2);
    EXPECT_TRUE(Contem(Mensagens(), QStringLiteral("Pesquisa: nenhuma nota com emitente contendo \"GAMA\" emitida ") +
                                         periodo + u'.'))
        << Mensagens().join('\n').toStdString();
    EXPECT_TRUE(Contem(Mensagens(), QStringLiteral("Pesquisa: nenhuma nota de número 777.")));
    EXPECT_TRUE(Avisos().isEmpty());
}
