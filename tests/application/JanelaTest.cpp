#include "AmbienteAplicativo.h"

#include "ErroPadrao.h"
#include "FalhaGravacao.h"
#include "InstanciaUnica.h"
#include "dXML.h"
#include "ModeloJBQuery.h"
#include "uXML.h"

#include <gtest/gtest.h>

#include <memory>

#include <QUrl>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>

namespace {

QStringList Textos(QWidget& w)
{
    QStringList t;
    for (QLabel* l : w.findChildren<QLabel*>())
        t << l->text();
    for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
        t << b->text();
    return t;
}

bool Contem(const QStringList& textos, const QString& s)
{
    for (const QString& t : textos)
        if (t.contains(s))
            return true;
    return false;
}

QString HojeLog(const TPastaPrograma& p)
{
    return p.Arquivo("Log/log-" + QDate::currentDate().toString("ddMMyyyy") + ".txt");
}

// A later start of the program, on a thread of its own (the first instance answers from this
// thread's loop); the socket server it may open lives and ends with it there.
class TPartidaAParte {
public:
    explicit TPartidaAParte(const QString& AChave, int AEsperaEncerramentoMs = 15000)
        : FThread(QThread::create([this, AChave, AEsperaEncerramentoMs] {
              TInstanciaUnica s(AChave);
              s.EsperaEncerramentoMs = AEsperaEncerramentoMs;
              s.EsperaRespostaMs = 200;
              FResultado = s.Iniciar();
          }))
    {
        FThread->start();
    }
    ~TPartidaAParte() { FThread->wait(); }
    bool Terminou() const { return FThread->isFinished(); }
    TInstanciaUnica::TPartida Resultado()
    {
        FThread->wait();
        return FResultado;
    }

private:
    TInstanciaUnica::TPartida FResultado{};
    std::unique_ptr<QThread> FThread;
};

void GravarLinhaComCertificado(TDM& dm)
{
    dm.ExecutaComando("insert into xmlcfg (ID, TIMEINTERVAL, IDDFEAUTOINC, SSLLIB, AUTOEXECUTE, AUTOTIMER, UF, "
                      "ARQUIVOPFX, CODLOJA) values (1, 1000, 0, '02', 0, 30, 'SP', '/nao/existe.pfx', 0)");
}

}  // namespace

TEST(Janela, PrimeiraExecucaoMostraLegendasPaineisECardDeConfiguracao)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    w.show();
    EXPECT_EQ(w.windowTitle(), "Marvato - Tratamento de XML");
    const QStringList textos = Textos(w);
    for (const char* s : {"Consultar SEFAZ", "Clique aqui para Baixar DFe", "XML DFe", "De terceiros ou referênciados",
                          "Baixados depois de consultar", "Consultar 90 Dias", "Consulta Contínua", "Configurações",
                          "Mensagem do sistema", "Limpar LOG", "Último NSU :", "UF do Certificado :", "Número de Série :",
                          "Senha :", "Último AutoInc ID :", "Automatizar o processo de Consulta no SEFAZ",
                          "Minutos para CONSULTA automática:", "Nativo Windows", "OpenSSL",
                          "Não baixar DFe nesta máquina (Apenas subir arquivos)", "Manifestar Automaticamente",
                          "Salvar Alterações", "Status Server", "libere a porta 8778"})
        EXPECT_TRUE(Contem(textos, QString::fromUtf8(s))) << s;
    const struct { const char* texto; int largura; } paineis[8] = {
        {"Certificado :", 75}, {"", 30}, {"Empresa :", 60}, {"", 350}, {"CNPJ :", 50}, {"", 150}, {"Validade :", 60}, {"", 100}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(w.Paineis[i]->text(), QString::fromUtf8(paineis[i].texto)) << i;
        EXPECT_EQ(w.Paineis[i]->width(), paineis[i].largura) << i;
    }
    // No settings row yet: the settings card in a normal window.
    EXPECT_EQ(w.CardPanel1->currentWidget(), w.CardConfiguracao);
    EXPECT_FALSE(w.isMaximized());
    EXPECT_FALSE(w.isMinimized());
    EXPECT_EQ(w.cbUF->count(), 27);
    EXPECT_EQ(w.edtSenha->echoMode(), QLineEdit::Password);
}

TEST(Janela, ComCertificadoAbreNoCardDFeEMinimizaPorParametro)
{
    TPastaPrograma p;
    {
        TDM dm(p.Caminho());
        GravarLinhaComCertificado(dm);
    }
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {"/minimiza"});
    EXPECT_EQ(w.CardPanel1->currentWidget(), w.CardPrincipal);
    EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
    // The missing PFX file becomes a message, not a failure of the start.
    ASSERT_GE(w.ListBoxError->count(), 1);
    EXPECT_TRUE(QFile::exists(p.Arquivo("LogDoriant.Txt")));
}

TEST(Janela, CardDeConfiguracaoGravaALinhaDaLojaEOIni)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    w.cbUF->setCurrentText("RS");
    emit w.cbUF->activated(w.cbUF->currentIndex());
    emit w.edtUltNSU->textEdited("98765432109");
    w.edtSenha->setText("senha-do-pfx");
    emit w.edtSenha->textEdited("senha-do-pfx");
    w.rbOpenSSL->setChecked(true);
    emit w.rbOpenSSL->clicked();
    emit w.edtArquivoPFX->textEdited("/certificados/empresa.pfx");
    w.chkManifestarAutomatico->setChecked(true);
    w.SalvarAlteracoes();

    EXPECT_EQ(w.CardPanel1->currentWidget(), w.CardPrincipal);
    TDM outro(p.Caminho());
    ASSERT_EQ(outro.TBConfXML.RecordCount(), 1);
    EXPECT_EQ(outro.TBConfXML.AsString("UF"), "RS");
    EXPECT_EQ(outro.TBConfXML.AsInteger("ULTNSU"), Q_INT64_C(98765432109));
    EXPECT_EQ(outro.TBConfXML.AsString("SSLLIB"), "02");
    EXPECT_EQ(outro.TBConfXML.AsString("ARQUIVOPFX"), "/certificados/empresa.pfx");
    EXPECT_NE(outro.TBConfXML.AsString("SENHA"), "senha-do-pfx");
    EXPECT_EQ(outro.SenhaCertificado(), "senha-do-pfx");
    EXPECT_TRUE(LerOpcoesBaixaXML(dm.ArquivoIni()).ManifestarAutomatico);
    // The edit boxes of the other certificate mode are disabled.
    EXPECT_FALSE(w.edtNumeroSerie->isEnabled());
    EXPECT_TRUE(w.edtArquivoPFX->isEnabled());
}

TEST(Janela, LogDoDiaFecharSoMinimizaEFecharDaBandejaEncerra)
{
    TPastaPrograma p;
    QDir().mkpath(p.Arquivo("Log"));
    {
        QFile f(HojeLog(p));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("01/01/2024 10:00:00 - mensagem de antes\n");
    }
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    w.show();
    ASSERT_GE(w.ListBoxError->count(), 1);
    EXPECT_EQ(w.ListBoxError->item(0)->text(), "01/01/2024 10:00:00 - mensagem de antes");
    w.AdicionaMensagem("  nova mensagem  ");
    EXPECT_TRUE(w.ListBoxError->item(w.ListBoxError->count() - 1)->text().endsWith(" - nova mensagem"));

    // With a tray the close box only minimises, and the list is saved.
    w.BandejaDisponivel = [] { return true; };
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isMinimized() || w.isHidden());
    QFile f(HojeLog(p));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray salvo = f.readAll();
    EXPECT_TRUE(salvo.contains("nova mensagem"));
    f.close();

    // On a full disk the day log keeps what it had, and the list says which file and why.
    w.AdicionaMensagem("mais uma");
    {
        const testsupport::FalhaDeGravacao cheio(HojeLog(p));
        EXPECT_FALSE(w.close());
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), salvo);
    f.close();
    EXPECT_TRUE(w.ListBoxError->item(w.ListBoxError->count() - 1)->text().endsWith(
        " - Não foi possível gravar o arquivo " + HojeLog(p) + ": disco cheio"));

    w.LimparLog();
    EXPECT_EQ(w.ListBoxError->count(), 0);
    EXPECT_FALSE(QFile::exists(HojeLog(p)));

    w.ClicounoMenu = true;
    EXPECT_TRUE(w.close());
}

// Closing on a full disk: a close that only minimises keeps the list, which says why the day
// log was not written; a close for good says it before the program ends, naming the file and
// the cause, on stderr and in a box (with nobody perhaps at the screen, a stop signal only on
// stderr, so that nothing holds the end).
TEST(Janela, LogDoDiaNaoGravadoAoEncerrarEDitoAntesDoFim)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    const QString dito = "As mensagens do dia se perdem ao fechar: Não foi possível gravar o arquivo " + HojeLog(p) +
                         ": disco cheio";
    enum TComo { CaixaDeFechar, FecharDaBandeja, Sinal };
    const struct {
        const char* nome;
        bool bandeja;
        TComo como;
        bool encerra, caixa;
    } casos[] = {
        {"caixa de fechar com bandeja", true, CaixaDeFechar, false, false},
        {"caixa de fechar sem bandeja", false, CaixaDeFechar, true, true},
        {"\"&Fechar\" da bandeja", true, FecharDaBandeja, true, true},
        {"SIGTERM", true, Sinal, true, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Tfrmxml w(dm, p.Caminho(), {});
        w.BandejaDisponivel = [&c] { return c.bandeja; };
        QStringList caixas;
        w.AvisarAoEncerrar = [&caixas](const QString& t) { caixas << t; };
        w.show();
        w.AdicionaMensagem("mensagem do dia");
        QByteArray terminal;
        {
            const testsupport::FalhaDeGravacao cheio(HojeLog(p));
            terminal = testsupport::CapturarErroPadrao([&] {
                if (c.como == CaixaDeFechar)
                    w.close();
                else
                    w.Fechar(c.como == Sinal);
            });
        }
        EXPECT_EQ(w.ClicounoMenu, c.encerra);
        EXPECT_TRUE(w.ListBoxError->item(w.ListBoxError->count() - 1)->text().endsWith(
            " - Não foi possível gravar o arquivo " + HojeLog(p) + ": disco cheio"));
        // Qt's own warnings of the offscreen screen may come along.
        EXPECT_EQ(QString::fromUtf8(terminal).count(dito + '\n'), c.encerra ? 1 : 0) << terminal.toStdString();
        EXPECT_EQ(caixas, c.caixa ? QStringList{dito} : QStringList());
    }
}

TEST(Janela, SemBandejaFecharEncerraEBancoNovoEAvisado)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    // A start that had to create the database says so once.
    QStringList linhas;
    for (int i = 0; i < w.ListBoxError->count(); ++i)
        linhas << w.ListBoxError->item(i)->text();
    EXPECT_EQ(linhas.filter(QStringLiteral(" - Banco de dados novo criado em ") + dm.ArquivoBanco()).size(), 1)
        << linhas.join('\n').toStdString();

    // Without a tray nothing could bring the window back: closing ends the program.
    w.BandejaDisponivel = [] { return false; };
    w.show();
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(w.ClicounoMenu);

    // Opened again on the same folder: no such line.
    TDM outro(p.Caminho());
    EXPECT_TRUE(outro.BancoCriado().isEmpty());
}

TEST(Janela, LojaUnicaNaoMostraDialogo)
{
    TPastaPrograma p;
    {
        TDM dm(p.Caminho());
        dm.ExecutaComando("insert into confsistema (CODLOJA, RAZAOSOCIAL, NOMEFANTASIA, CNPJ) values (4, 'Única', 'U', '9')");
    }
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    w.EscolherLoja();  // a dialog here would block the test
    EXPECT_EQ(dm.varcodigolojaatual, 0);
    EXPECT_EQ(w.lblLojaRazao->text(), "000 - ");
}

TEST(InstanciaUnica, SegundaPartidaEntregaAPrimeiraETermina)
{
    GarantirAplicacao();
    const QString chave = QCoreApplication::applicationFilePath() + "-teste-instancia";
    TInstanciaUnica primeira(chave);
    ASSERT_EQ(primeira.Iniciar(), TInstanciaUnica::TPartida::Primeira);
    int chamadas = 0;
    primeira.AoSerChamada = [&] { ++chamadas; };
    // The answer comes from the first one's loop, so the later start runs aside.
    TPartidaAParte segunda(chave);
    while (!segunda.Terminou())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(segunda.Resultado(), TInstanciaUnica::TPartida::OutraVeioParaFrente);
    QElapsedTimer t;
    t.start();
    while (chamadas == 0 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(chamadas, 1);
}

TEST(InstanciaUnica, OProgramaPassaAVezAInstanciaQueJaRoda)
{
    GarantirAplicacao();
    const QString programa = QDir(QCoreApplication::applicationDirPath()).filePath("TrataXml");
    if (!QFile::exists(programa))
        GTEST_SKIP() << "programa não compilado: " << programa.toStdString();
    // This process plays the running instance of that program.
    TInstanciaUnica primeira(programa);
    ASSERT_EQ(primeira.Iniciar(), TInstanciaUnica::TPartida::Primeira);
    int chamadas = 0;
    primeira.AoSerChamada = [&] { ++chamadas; };
    QProcess segunda;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    segunda.setProcessEnvironment(env);
    segunda.start(programa, {});
    QElapsedTimer t;
    t.start();
    while ((chamadas == 0 || segunda.state() != QProcess::NotRunning) && t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        segunda.waitForFinished(50);
    }
    EXPECT_EQ(segunda.state(), QProcess::NotRunning);
    EXPECT_EQ(segunda.exitCode(), 0);
    EXPECT_EQ(chamadas, 1);
}

// A start while the running instance is closing never just ends: it waits for that one's end
// and runs, or, when the end does not come within its bound, says so. The closing one is not
// brought forward, whether its loop still answers or has already stopped.
TEST(InstanciaUnica, PartidaDuranteOEncerramentoEsperaOuDizQueAOutraAindaEncerra)
{
    GarantirAplicacao();
    const QString chave = QCoreApplication::applicationFilePath() + "-teste-encerrando";
    for (const bool lacoAtivo : {true, false}) {
        SCOPED_TRACE(lacoAtivo ? "responde que encerra" : "laço já parado");
        auto primeira = std::make_unique<TInstanciaUnica>(chave);
        ASSERT_EQ(primeira->Iniciar(), TInstanciaUnica::TPartida::Primeira);
        int chamadas = 0;
        int perguntas = 0;
        primeira->AoSerChamada = [&] { ++chamadas; };
        primeira->EmEncerramento = [&] {
            ++perguntas;
            return true;
        };
        // The end does not come: said once the bound is over.
        TPartidaAParte semFim(chave, 300);
        while (!semFim.Terminou())
            if (lacoAtivo)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(semFim.Resultado(), TInstanciaUnica::TPartida::OutraAindaEncerrando);
        EXPECT_EQ(chamadas, 0);

        // The end comes while the later start waits for it: that one runs.
        QCoreApplication::processEvents();
        const int antes = perguntas;
        TPartidaAParte comFim(chave, 10 * 60 * 1000);
        if (lacoAtivo) {
            while (perguntas == antes && chamadas == 0 && !comFim.Terminou())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        primeira.reset();
        EXPECT_EQ(comFim.Resultado(), TInstanciaUnica::TPartida::Primeira);
        EXPECT_EQ(chamadas, 0);
    }
    const QString aviso = TInstanciaUnica::MensagemAindaEncerrando();
    EXPECT_FALSE(aviso.contains('\n'));
    EXPECT_TRUE(aviso.contains("Trata XML") && aviso.contains("encerrando")) << aviso.toStdString();
}

TEST(Janela, BarraLateralTemOSiteEOContatoDoFabricante)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    auto* site = w.findChild<QLabel*>(QStringLiteral("lblLink"));
    auto* contato = w.findChild<QLabel*>(QStringLiteral("lblContato"));
    auto* imagem = w.findChild<QLabel*>(QStringLiteral("imgContato"));
    ASSERT_TRUE(site && contato && imagem);
    // The window opens the link itself, so that a desktop with no browser is said.
    EXPECT_FALSE(contato->openExternalLinks());
    QList<QUrl> pedidos;
    w.AbrirUrl = [&](const QUrl& u) {
        pedidos << u;
        return true;
    };
    emit contato->linkActivated(QStringLiteral("https://www.marvato.com.br/contato"));
    EXPECT_EQ(pedidos, QList<QUrl>{QUrl(QStringLiteral("https://www.marvato.com.br/contato"))});
    EXPECT_TRUE(contato->text().contains(QStringLiteral("href='https://")));
    EXPECT_NE(contato->text(), site->text());
    EXPECT_FALSE(imagem->pixmap().isNull());
}

TEST(Janela, ListaDFeAbertaNoInicioComDicasNasColunasDeCor)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    dm.ExecutaComando(QStringLiteral("insert into XMLNFE (ID, CHNFE, VNF, NFE, DFE, CODLOJA) values "
                                     "(1, '35170307705364000116550010000158771254375877', 1, 'F', 'F', 0)"));
    Tfrmxml w(dm, p.Caminho(), {});
    ASSERT_NE(w.ModeloDFe, nullptr);
    ASSERT_EQ(w.ModeloDFe->rowCount(), 1);
    for (int c = 0; c < w.ModeloDFe->columnCount(); ++c) {
        EXPECT_FALSE(w.ModeloDFe->headerData(c, Qt::Horizontal).toString().isEmpty()) << c;
        if (w.ModeloDFe->Colunas()[c].Icone) {
            EXPECT_FALSE(w.ModeloDFe->index(0, c).data(Qt::ToolTipRole).toString().isEmpty()) << c;
        }
    }
}

TEST(Janela, LegendasDaBarraLateralNaoSaoCortadas)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    w.resize(1024, 768);
    w.show();
    QCoreApplication::processEvents();
    auto* barra = w.findChild<QWidget*>(QStringLiteral("BarraLateral"));
    ASSERT_NE(barra, nullptr);
    int vistos = 0;
    for (QLabel* l : barra->findChildren<QLabel*>()) {
        if (l->text().isEmpty() || !l->isVisible() || l->text().startsWith(QLatin1Char('<')))
            continue;
        ++vistos;
        // The whole caption is shown: on one line it fits the width, wrapped it has the height.
        if (l->wordWrap())
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
        else
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width())
                << l->text().toStdString();
    }
    EXPECT_GE(vistos, 4);
}

// A long message wraps inside the list (it is neither cut nor pushed past the right edge), and
// a multi-line failure report is one line whose raw part only the log keeps.
TEST(Janela, MensagemLongaQuebraEmLinhasERelatorioDeFalhaViraUmaLinha)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    w.resize(900, 700);
    w.show();
    QString longa = QStringLiteral("Consulta SEFAZ:");
    for (int i = 0; i < 60; ++i)
        longa += QStringLiteral(" palavra%1").arg(i);
    w.AdicionaMensagem(longa);
    QCoreApplication::processEvents();
    QListWidgetItem* item = w.ListBoxError->item(w.ListBoxError->count() - 1);
    const QRect r = w.ListBoxError->visualItemRect(item);
    EXPECT_LE(r.right(), w.ListBoxError->viewport()->width());
    EXPECT_GE(r.height(), 2 * w.ListBoxError->fontMetrics().height()) << "one line cut at the edge";
    EXPECT_TRUE(item->text().endsWith(QStringLiteral("palavra59")));

    w.AdicionaMensagem(QStringLiteral("Consulta SEFAZ: WebService Distribuição de DFe:\r\n- Inativo ou Inoperante "
                                      "tente novamente.\r\nErro Interno: 0\r\nErro HTTP: 500\r\nURL: "
                                      "https://sefaz/ws\r\n\r\n<?xml version=\"1.0\"?><soap:Envelope/>"));
    const QString linha = w.ListBoxError->item(w.ListBoxError->count() - 1)->text();
    EXPECT_TRUE(linha.endsWith(QStringLiteral(" - Consulta SEFAZ: WebService Distribuição de DFe: - Inativo ou "
                                              "Inoperante tente novamente. Causa: HTTP 500 (erro interno do "
                                              "servidor)")))
        << linha.toStdString();
    QFile log(dm.ArquivoLogDoriant());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("<soap:Envelope/>"));
    w.ClicounoMenu = true;
}
