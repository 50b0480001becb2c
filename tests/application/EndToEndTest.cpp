// The program as a user meets it: a fresh program folder prepared for the local tax-authority
// simulator (services table, its CA among the authority's CAs, the company's test PFX) as the
// standalone simulator prepares it, the data module and main window built as the program
// builds them; the user types the certificate into the settings card, saves and asks the
// service from the side bar. Rows, filed documents, the downloaded-invoices grid and the DANFE
// PDFs follow, asking again brings nothing new, and "Status Server" shows the service's answer.

#include "AmbienteSefaz.h"

#include "CadeiaAC.h"
#include "ConfiguracoesAplicativo.h"
#include "dXML.h"
#include "uXML.h"

#include "IcpPki.h"
#include "KerboDFeSSL.h"
#include "LoteDistribuido.h"
#include "SefazSimulator.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace testsupport;
using namespace testsupport::sefaz;

namespace {

// A modal box would stop the test for good: each one is noted and dismissed.
class VigiaModal {
public:
    VigiaModal()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                auto* caixa = qobject_cast<QMessageBox*>(m);
                FTextos << (caixa ? caixa->text() : m->windowTitle());
                if (auto* d = qobject_cast<QDialog*>(m))
                    d->reject();
                else
                    m->close();
            }
        });
        FTimer.start(100);
    }
    QStringList Textos() const { return FTextos; }

private:
    QTimer FTimer;
    QStringList FTextos;
};

QStringList TextosDaGrade(const QAbstractItemModel* m)
{
    QStringList t;
    for (int r = 0; m && r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            t << m->index(r, c).data().toString();
    return t;
}

}  // namespace

TEST(ProgramaCompleto, CertificadoDigitadoNoCardConsultaPelaBarraLateralLinhasArquivosGradeEPDFs)
{
    if (!DistribuidosPresentes())
        GTEST_SKIP() << "fixtures folder absent: " << PastaDistribuidos().toStdString();
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) << "pdftotext ausente";

    TPastaPrograma pasta;
    const QString raiz = pasta.Caminho() + QLatin1Char('/');
    auto sim = SefazSimulador::Iniciar();
    REQUIRE_SEFAZ(sim);
    const QList<DocDistribuido> lote = LoteDemonstracao();
    RoteirizarDownload(*sim, lote);
    const PastaComSimulador prep = PrepararPastaPrograma(*sim, pasta.Caminho());
    aplicativo_teste::LigarSchemas(pasta.Caminho());

    // As the program starts: the authority's CAs of its folder, the data module, the window.
    ASSERT_EQ(InstalarCadeiaAC(PastaCertificadosAC(raiz), raiz + "Dados/cadeia-ac.pem"), 1);
    struct LimparCA {
        ~LimparCA() { DefinirArquivosCA({}); }
    } limparCA;
    VigiaModal modais;
    TDM dm(raiz, ArquivoIniDoPrograma(raiz, QCoreApplication::applicationFilePath()));
    Tfrmxml w(dm, raiz, {});
    w.show();
    ASSERT_EQ(w.CardPanel1->currentWidget(), w.CardConfiguracao);

    // The user's only step: the certificate in the settings card (the radio button clicked on
    // its circle, the widget being wider than its caption).
    QTest::mouseClick(w.rbOpenSSL, Qt::LeftButton, {}, QPoint(6, w.rbOpenSSL->height() / 2));
    QTest::keyClicks(w.edtArquivoPFX, prep.pfx);
    QTest::keyClicks(w.edtSenha, kSenhaPfxTeste);
    w.cbUF->setCurrentIndex(w.cbUF->findText(QStringLiteral("SP")));
    emit w.cbUF->activated(w.cbUF->currentIndex());
    auto* salvar = w.findChild<QPushButton*>(QStringLiteral("btnSalvar"));
    ASSERT_NE(salvar, nullptr);
    QTest::mouseClick(salvar, Qt::LeftButton);
    EXPECT_EQ(w.Paineis[3]->text(), icp::kRazaoSocial);
    EXPECT_EQ(w.Paineis[5]->text(), QStringLiteral("11.222.333/0001-81"));

    QWidget* consultar = w.findChild<QWidget*>(QStringLiteral("pnlConsultarSEFAZ"));
    ASSERT_NE(consultar, nullptr);
    QTest::mouseClick(consultar, Qt::LeftButton, {}, QPoint(4, 4));

    auto mensagens = [&] {
        QStringList l;
        for (int i = 0; i < w.ListBoxError->count(); ++i)
            l << w.ListBoxError->item(i)->text();
        return (l + modais.Textos()).join('\n').toStdString();
    };
    const auto pedidos = sim->Pedidos(Servico::Distribuicao);
    ASSERT_FALSE(pedidos.isEmpty()) << mensagens();
    EXPECT_EQ(pedidos[0].Campo("ultNSU").toLongLong(), 0);
    EXPECT_EQ(pedidos[0].Campo("CNPJ"), icp::kCNPJ);
    EXPECT_TRUE(pedidos[0].http.clientCertSubject.contains(icp::kRazaoSocial));

    // Rows: every invoice document of the batch once; the stored NSU at its end.
    QSqlQuery q(QSqlDatabase::database(dm.NomeConexao()));
    ASSERT_TRUE(q.exec("select CHNFE, NFE, CAMINHOLOCAL from xmlnfe order by CHNFE"));
    QMap<QString, QPair<QString, QString>> linhas;
    while (q.next())
        linhas[q.value(0).toString()] = {q.value(1).toString(), q.value(2).toString()};
    EXPECT_EQ(linhas.size(), 6) << mensagens();
    ASSERT_TRUE(q.exec("select ULTNSU from xmlcfg") && q.next());
    EXPECT_EQ(q.value(0).toLongLong(), lote.last().nsu.toLongLong());
    // No upload server in this installation: said once at start, no line per file, and the
    // filed rows wait for one.
    EXPECT_EQ(QString::fromStdString(mensagens()).count(QStringLiteral("Servidor de upload não configurado")), 1);
    EXPECT_EQ(mensagens().find("Envio ao servidor"), std::string::npos) << mensagens();
    ASSERT_TRUE(q.exec("select count(*) from xmlnfe where NFE = 'T' and ENVIADO = 0") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);

    // The full invoices: filed, marked, listed and printed.
    const QStringList completas = {kChaveNotaPublicada, ChaveNotaNumero(27), ChaveNotaNumero(28)};
    // The window ends on the downloaded invoices, listed from the current month; these were
    // issued in September 2018, so the user moves the start of the period and searches.
    ASSERT_EQ(w.CardPanel1->currentWidget(), w.cardXMLBaixados);
    w.edtDataInicial->setDate(QDate(2018, 9, 1));
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnPesquisarXML")), Qt::LeftButton);
    const QStringList grade = TextosDaGrade(w.GridXMLBaixados->model());
    EXPECT_EQ(w.GridXMLBaixados->model()->rowCount(), 3);
    for (const QString& chave : completas) {
        SCOPED_TRACE(chave.toStdString());
        ASSERT_TRUE(linhas.contains(chave)) << mensagens();
        EXPECT_EQ(linhas[chave].first, "T");
        const QString arquivo = linhas[chave].second;
        EXPECT_TRUE(arquivo.startsWith(raiz + "Documentos/Download/201809/"));
        EXPECT_TRUE(QFileInfo::exists(arquivo));
        EXPECT_TRUE(grade.contains(chave)) << grade.join(' ').toStdString();
        const QString pdf = raiz + "Documentos/PDF/201809/" + chave + "-nfe.pdf";
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << pdf.toStdString();
        EXPECT_TRUE(f.read(5) == "%PDF-");
        EXPECT_TRUE(TextoPDF(pdf).contains(chave));
    }
    // The published invoice is addressed to another company.
    EXPECT_TRUE(linhas[kChaveNotaPublicada].second.endsWith("-nfe-transp.xml"));
    // Summaries wait for their full invoice, filed under their month.
    EXPECT_EQ(linhas.value("35170307705364000116550010000158771254375877").first, "F");
    EXPECT_TRUE(QFileInfo::exists(
        raiz + "Documentos/Download/201703/Down/35170307705364000116550010000158771254375877-resNFe.xml"));

    // Asking again: nothing new past the stored NSU.
    const auto pdfAntes = QFileInfo(raiz + "Documentos/PDF/201809/" + completas[2] + "-nfe.pdf").lastModified();
    w.ListBoxError->clear();
    QTest::mouseClick(consultar, Qt::LeftButton, {}, QPoint(4, 4));
    const auto depois = sim->Pedidos(Servico::Distribuicao);
    ASSERT_GT(depois.size(), pedidos.size());
    EXPECT_EQ(depois.last().Campo("ultNSU").toLongLong(), lote.last().nsu.toLongLong());
    EXPECT_NE(mensagens().find("Nenhuma XML de NFe consultada!"), std::string::npos) << mensagens();
    ASSERT_TRUE(q.exec("select count(*) from xmlnfe") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 6);
    EXPECT_EQ(QFileInfo(raiz + "Documentos/PDF/201809/" + completas[2] + "-nfe.pdf").lastModified(), pdfAntes);

    // Back in the settings card, "Status Server" asks the status service of the state chosen.
    QTest::mouseClick(w.findChild<QWidget*>(QStringLiteral("pnlConfiguracoes")), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_EQ(w.CardPanel1->currentWidget(), w.CardConfiguracao);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnStatusServer")), Qt::LeftButton);
    ASSERT_EQ(sim->Pedidos(Servico::StatusServico).size(), 1) << mensagens();
    EXPECT_EQ(sim->Pedidos(Servico::StatusServico)[0].Campo("cUF"), "35");
    const QString status = w.MemoDados->toPlainText();
    EXPECT_TRUE(status.contains("cStat: 107")) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("xMotivo: Serviço em Operação"))) << status.toStdString();
    EXPECT_TRUE(modais.Textos().isEmpty()) << modais.Textos().join('\n').toStdString();
    sim->Parar();
}

// Without the shared test documents the simulator says which folder it needs and how to point
// at another one.
TEST(SimuladorSefaz, SemDocumentosDizAPastaEComoApontarOutra)
{
    const QByteArray antes = qgetenv("TRATAXML_FIXTURES");
    QTemporaryDir vazia;
    qputenv("TRATAXML_FIXTURES", QFile::encodeName(vazia.path()));
    EXPECT_FALSE(DistribuidosPresentes());
    const QString aviso = AvisoDistribuidosAusentes();
    if (antes.isNull())
        qunsetenv("TRATAXML_FIXTURES");
    else
        qputenv("TRATAXML_FIXTURES", antes);
    EXPECT_TRUE(aviso.contains(QDir::toNativeSeparators(QDir(vazia.path()).filePath("sped-nfe/distdfe_decoded/"))))
        << aviso.toStdString();
    EXPECT_TRUE(aviso.contains("../shared/fixtures")) << aviso.toStdString();
    EXPECT_TRUE(aviso.contains("TRATAXML_FIXTURES=")) << aviso.toStdString();
    EXPECT_FALSE(aviso.contains('\n'));
}
