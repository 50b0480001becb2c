// Closing the program while a job runs: the job stops at its next file, keeps what it had
// recorded and says where it stopped, in the message list and in the day log; a wait on a
// silent upload server is given up; then the window's message loop ends and the program with
// it, without reading back the list of what the scan recorded.

#include "AmbienteSefaz.h"

#include "dXML.h"
#include "uXML.h"

#include "IcpPki.h"
#include "LoteDistribuido.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <memory>

using namespace aplicativo_teste;

namespace {

class Fechamento : public AmbienteSefaz {
protected:
    void SetUp() override
    {
        IniciarComLote();
        if (IsSkipped() || HasFatalFailure())
            return;
        GravarConfiguracao(QStringLiteral("02"), {{"ULTNSU", 0}, {"AUTOTIMER", 30}, {"AUTOEXECUTE", 0}});
    }

    void TearDown() override
    {
        w.reset();
        AmbienteSefaz::TearDown();
    }

    // The window of an installation whose upload server is at APorta (none: 0).
    void AbrirJanela(quint16 APorta)
    {
        if (APorta != 0) {
            QFile ini(dm->ArquivoIni());
            ASSERT_TRUE(ini.open(QIODevice::Append));
            ini.write(QStringLiteral("\n[Servidor Nuvem]\nEndereco=https://127.0.0.1:%1\n").arg(APorta).toUtf8());
            ini.close();
        }
        w = std::make_unique<Tfrmxml>(*dm, pasta.Caminho(), QStringList());
        // Shown, as the program shows it: its grids lay their rows out.
        w->show();
    }

    // Rows of earlier scans, each keeping its text, issued this month: what the card's list
    // shows once a scan ends.
    void NotasAnteriores(int AQuantas)
    {
        dm->ExecutaComando(QStringLiteral(
            "execute block as declare i integer = 0; begin while (i < %1) do begin "
            "insert into XMLNFE (ID, VNF, NFE, DFE, DHEMI, XML) values (gen_id(GEN_XMLNFE, 1), 1, 'L', 'F', "
            "current_timestamp, lpad('', 2000, 'x')); i = i + 1; end end")
                               .arg(AQuantas));
    }

    // The user's click on "&Fechar"; the close path is timed from here.
    void Fechar()
    {
        FClique.start();
        w->Fechar();
    }

    // Invoices of the company, numbers ANumeros, in the monitored folder; their paths.
    QStringList PastaMonitorada(const QList<int>& ANumeros)
    {
        const QString monitorada = pasta.Arquivo(QStringLiteral("Monitorada"));
        QDir().mkpath(monitorada);
        QStringList arquivos;
        for (int n : ANumeros) {
            QByteArray xml = NotaCompleta(QString::number(n), n).xml;
            xml.replace("<CNPJ>06929383000163</CNPJ>", "<CNPJ>" + icp::kCNPJ.toLatin1() + "</CNPJ>");
            arquivos << monitorada + "/" + ChaveNotaNumero(n) + "-nfe.xml";
            QFile f(arquivos.last());
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(AssinarNota(xml));
        }
        dm->ExecutaComando("update xmlcfg set PASTAMONITORACAO = '" + monitorada + "'");
        dm->TBConfXML.Close();
        dm->TBConfXML.Open();
        return arquivos;
    }

    // Runs AAcao from the program's message loop, as a click does, until the loop ends; the
    // loop's exit code.
    int ExecutarNoLaco(const std::function<void()>& AAcao)
    {
        QTimer::singleShot(0, w.get(), AAcao);
        // Should the loop never end, the test fails instead of hanging.
        QTimer saida;
        saida.setSingleShot(true);
        QObject::connect(&saida, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        saida.start(5 * 60 * 1000);
        const int r = QCoreApplication::exec();
        FMsAteOFim = FClique.isValid() ? FClique.elapsed() : -1;
        return r;
    }

    QString Mensagens() const
    {
        QStringList l;
        for (int i = 0; i < w->ListBoxError->count(); ++i)
            l << w->ListBoxError->item(i)->text();
        return l.join('\n');
    }

    // Rows a scan records, not those of NotasAnteriores.
    int Registradas() const { return Valor("select count(*) from xmlnfe where NFE = 'L' and CHNFE is not null").toInt(); }

    std::unique_ptr<Tfrmxml> w;
    QElapsedTimer FClique;
    // From the click until the program's message loop ended.
    qint64 FMsAteOFim = -1;
    // Generous: the program ends within about 2 s of the click; this runs on busy machines
    // under the address checker.
    static constexpr qint64 kLimiteMs = 5000;
};

}  // namespace

TEST_F(Fechamento, DuranteAImportacaoParaNoProximoArquivoDizOndeEOLacoTermina)
{
    // An upload server that takes the connection and never answers.
    QTcpServer silencioso;
    ASSERT_TRUE(silencioso.listen(QHostAddress::LocalHost, 0));
    AbrirJanela(silencioso.serverPort());
    const QStringList arquivos = PastaMonitorada({41, 42, 43, 44});
    NotasAnteriores(20000);
    ASSERT_FALSE(HasFailure());
    // The user closes the program while the first file's upload waits for that server.
    QObject::connect(&silencioso, &QTcpServer::newConnection, w.get(), [this] { Fechar(); }, Qt::SingleShotConnection);

    auto* subir = w->findChild<QPushButton*>(QStringLiteral("btnSubirTodosArquivos"));
    ASSERT_NE(subir, nullptr);
    EXPECT_EQ(ExecutarNoLaco([subir] { subir->click(); }), 0) << Mensagens();

    EXPECT_TRUE(w->isHidden());
    // The wait is given up and the list is not read back for a window that is gone.
    EXPECT_LT(FMsAteOFim, kLimiteMs);
    EXPECT_TRUE(Mensagens().contains("Envio cancelado antes da resposta do servidor de upload")) << Mensagens();
    // The first file stays recorded, its upload pending; the next one was not started.
    ASSERT_EQ(Registradas(), 1) << Mensagens();
    const QString gravada = Valor("select CAMINHOLOCAL from xmlnfe where NFE = 'L' and CHNFE is not null").toString();
    EXPECT_TRUE(arquivos.contains(gravada)) << gravada.toStdString();
    const QRegularExpression linha(
        QStringLiteral(" Pasta monitorada %1: importação: parou no fechamento do programa; próximo: (.+); 1 nota\\(s\\) "
                       "registrada\\(s\\), 0 arquivo\\(s\\) ignorado\\(s\\), 3 arquivo\\(s\\) ficam para a próxima "
                       "varredura\\.")
            .arg(QRegularExpression::escape(pasta.Arquivo(QStringLiteral("Monitorada")))));
    const QRegularExpressionMatch m = linha.match(Mensagens());
    ASSERT_TRUE(m.hasMatch()) << Mensagens();
    EXPECT_TRUE(arquivos.contains(m.captured(1)) && m.captured(1) != gravada) << m.captured(1).toStdString();
    // The day log, saved when the window closed, holds that line too.
    EXPECT_TRUE(linha.match(QString::fromUtf8(Ler(w->FFileLog))).hasMatch()) << Ler(w->FFileLog).toStdString();
}

TEST_F(Fechamento, DuranteUmaVarreduraLongaOLacoTerminaLogoEGuardaOQueRegistrou)
{
    AbrirJanela(0);
    QList<int> numeros;
    for (int n = 101; n <= 130; ++n)
        numeros << n;
    const QStringList arquivos = PastaMonitorada(numeros);
    NotasAnteriores(20000);
    ASSERT_FALSE(HasFailure());
    // Closed a few files into the scan.
    QObject::connect(w->Progress1, &QProgressBar::valueChanged, w.get(), [this](int v) {
        if (v >= 3 && !FClique.isValid())
            Fechar();
    });
    // What the monitored card shows before the scan: a scan that ends reads its list back.
    const QString total = w->lbTotalEmitidos->text();
    const QDate inicio = w->DIMon->date();

    auto* subir = w->findChild<QPushButton*>(QStringLiteral("btnSubirTodosArquivos"));
    ASSERT_NE(subir, nullptr);
    EXPECT_EQ(ExecutarNoLaco([subir] { subir->click(); }), 0) << Mensagens();

    EXPECT_LT(FMsAteOFim, kLimiteMs);
    // Closing, the list of every recorded row is not read back for a window that is gone.
    EXPECT_EQ(w->lbTotalEmitidos->text(), total);
    EXPECT_EQ(w->DIMon->date(), inicio);
    // What the line counts as recorded is in the database; the rest waits for the next scan.
    const QRegularExpression linha(
        QStringLiteral("importação: parou no fechamento do programa; próximo: .+; (\\d+) nota\\(s\\) registrada\\(s\\), 0 "
                       "arquivo\\(s\\) ignorado\\(s\\), (\\d+) arquivo\\(s\\) ficam para a próxima varredura\\."));
    const QRegularExpressionMatch m = linha.match(Mensagens());
    ASSERT_TRUE(m.hasMatch()) << Mensagens();
    EXPECT_EQ(m.captured(1).toInt(), Registradas());
    EXPECT_GE(Registradas(), 3);
    EXPECT_EQ(m.captured(1).toInt() + m.captured(2).toInt(), arquivos.size());

    // Up to the process's end: after its loop the program lets the window and the data module
    // go, and then it is over.
    QElapsedTimer fim;
    fim.start();
    w.reset();
    dm.reset();
    EXPECT_LT(FMsAteOFim + fim.elapsed(), kLimiteMs);
}
