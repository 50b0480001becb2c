// The main window driving the workflows: the side bar's consultation against the
// tax-authority simulator on a fresh embedded database (rows, files, PDFs, the grids), the
// DF-e card's buttons, the timer and "Consulta Contínua", an upload that cannot reach its
// server, and the guard that keeps a second workflow from starting while one runs.

#include "AmbienteSefaz.h"

#include "EnvioServidor.h"
#include "EsperaSefaz.h"
#include "Manifestacao.h"
#include "ModeloJBQuery.h"
#include "ProcessosXML.h"
#include "dXML.h"
#include "uXML.h"

#include "IcpPki.h"
#include "LoteDistribuido.h"
#include "SefazSimulator.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <memory>

using namespace aplicativo_teste;

namespace {

const QString kResumo = QStringLiteral("35170307705364000116550010000158771254375877");

// A click on a side-bar panel (a frame that reacts to the mouse release).
void Clicar(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    QMouseEvent ev(QEvent::MouseButtonRelease, QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

class JanelaProcessos : public AmbienteSefaz {
protected:
    void SetUp() override
    {
        IniciarComLote();
        if (IsSkipped() || HasFatalFailure())
            return;
        GravarConfiguracao(QStringLiteral("02"), {{"ULTNSU", 0}, {"AUTOTIMER", 30}, {"AUTOEXECUTE", 0}});
        // The upload server of this installation does not answer.
        QFile ini(dm->ArquivoIni());
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("\n[Servidor Nuvem]\nEndereco=https://127.0.0.1:%1\n").arg(PortaFechada()).toUtf8());
        ini.close();

        w = std::make_unique<Tfrmxml>(*dm, pasta.Caminho(), QStringList());
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    }

    void TearDown() override
    {
        w.reset();
        AmbienteSefaz::TearDown();
    }

    int Contar(const QString& onde) { return Valor("select count(*) from xmlnfe where " + onde).toInt(); }
    QString Mensagens() const
    {
        QStringList l;
        for (int i = 0; i < w->ListBoxError->count(); ++i)
            l << w->ListBoxError->item(i)->text();
        return l.join('\n');
    }
    QWidget* Painel(const char* nome) { return w->findChild<QWidget*>(QString::fromLatin1(nome)); }
    // Runs AAcao once, from the window's message loop, as soon as the simulator holds a
    // distribution request.
    void QuandoSegurar(QTimer& ARelogio, std::function<void()> AAcao)
    {
        ARelogio.setInterval(20);
        QObject::connect(&ARelogio, &QTimer::timeout, w.get(), [this, &ARelogio, AAcao] {
            if (sim->Pedidos(Servico::Distribuicao).isEmpty())
                return;
            ARelogio.stop();
            AAcao();
        });
        ARelogio.start();
    }
    std::unique_ptr<Tfrmxml> w;
};

}  // namespace

TEST_F(JanelaProcessos, ConsultarSEFAZPelaBarraLateralGravaArquivosEPDFsMesmoSemServidorDeEnvio)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
    // The downloaded-invoices card searches the period of the batch's invoices.
    w->edtDataInicial->setDate(QDate(2017, 1, 1));
    w->edtDataFinal->setDate(QDate(2018, 12, 31));
    Clicar(Painel("pnlConsultarSEFAZ"));
    ASSERT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1) << Mensagens();

    // One row per invoice, files and PDFs in place, the stored NSU at the batch's end.
    EXPECT_EQ(Contar("1=1"), 5) << Mensagens();
    EXPECT_EQ(Valor("select ULTNSU from xmlcfg").toLongLong(), 6902);
    EXPECT_TRUE(QFileInfo::exists(Download("201703/Down/" + kResumo + "-resNFe.xml")));
    EXPECT_TRUE(QFileInfo::exists(Download("201809/Down/" + kChaveTransp + "-nfe-transp.xml")));
    for (const QString& chave : {kChaveTransp, kChavePropria}) {
        SCOPED_TRACE(chave.toStdString());
        EXPECT_EQ(Campo(chave, "NFE"), "T");
        EXPECT_TRUE(QFileInfo::exists(PDF("201809/" + chave + "-nfe.pdf")));
        // The upload could not reach its server: the row waits for the next refresh.
        EXPECT_EQ(Campo(chave, "ENVIADO"), "0");
    }
    // The first attempt ends the uploads: one line with the client's reason and what stays pending.
    EXPECT_EQ(Mensagens().count("Envio ao servidor"), 1) << Mensagens();
    const QString linha = QStringLiteral("Envio ao servidor: 0 de 2 arquivo(s) enviado(s); 2 pendente(s) para a "
                                         "próxima atualização (envio interrompido: Servidor de upload %1 inacessível: ")
                              .arg(LerParametrosServidor(dm->ArquivoIni()).Endereco);
    EXPECT_TRUE(Mensagens().contains(linha)) << Mensagens();
    EXPECT_FALSE(Mensagens().contains("não aceitou")) << Mensagens();
    EXPECT_TRUE(QString::fromUtf8(Ler(dm->ArquivoLogXML())).contains(linha));
    // No automatic confirmation unless the box says so.
    EXPECT_TRUE(sim->Pedidos(Servico::RecepcaoEvento).isEmpty());

    // The DF-e grid lists the summaries still waiting for their full invoice.
    ASSERT_EQ(w->ModeloDFe->rowCount(), 3);
    QStringList chaves;
    for (int i = 0; i < 3; ++i)
        chaves << w->ModeloDFe->index(i, 4).data().toString();
    EXPECT_TRUE(chaves.contains(kResumo)) << chaves.join(' ').toStdString();
    EXPECT_EQ(w->ModeloDFe->headerData(4, Qt::Horizontal).toString(), "Chave");

    // The downloaded-invoices grid, searched over the batch's period, shows every invoice.
    ASSERT_NE(w->GridXMLBaixados->model(), nullptr);
    EXPECT_EQ(w->GridXMLBaixados->model()->rowCount(), 5);

    // The memo tells what came, as labelled fields; the window ends on the downloaded invoices.
    const QString memo = w->Memo1->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("Autorizado · chave ") + kResumo + QStringLiteral(" · emitente ")))
        << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral(" · emissão ")));
    EXPECT_FALSE(memo.contains(u'*')) << memo.toStdString();
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->cardXMLBaixados);
    EXPECT_FALSE(w->Ocupado());
    EXPECT_TRUE(w->btnManifestarTodas->isEnabled());

    // The answer said nothing more waits: ticking "Consulta Contínua" says it will ask nothing.
    w->chkConsultaContinua->click();
    EXPECT_TRUE(Mensagens().endsWith("Consulta Contínua ligada, mas a última resposta da SEFAZ não indicou documentos "
                                     "pendentes: nada é pedido até uma consulta indicar mais (\"Consultar SEFAZ\" "
                                     "pergunta de novo)."))
        << Mensagens();
}

TEST_F(JanelaProcessos, CaixasDeOpcaoValemParaOsProcessosETimerRodaOCiclo)
{
    // "Não baixar DFe nesta máquina": the side bar asks nothing.
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137(QStringLiteral("000000000000077"))));
    w->chkNaobaixaDFe->click();
    Clicar(Painel("pnlConsultar90"));
    EXPECT_TRUE(sim->Pedidos(Servico::Distribuicao).isEmpty());
    w->chkNaobaixaDFe->click();

    // "Consulta Contínua": ten seconds between ticks, each tick one cycle.
    w->chkConsultaContinua->click();
    EXPECT_TRUE(Mensagens().endsWith("Consulta Contínua ligada: a SEFAZ é consultada a cada 10 segundos enquanto houver "
                                     "documentos pendentes."))
        << Mensagens();
    EXPECT_TRUE(dm->AutoExec.isActive());
    EXPECT_EQ(dm->AutoExec.interval(), 10000);
    EXPECT_EQ(dm->Continuo, 1);
    ASSERT_TRUE(QMetaObject::invokeMethod(&dm->AutoExec, "timeout"));
    EXPECT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1) << Mensagens();
    EXPECT_EQ(Valor("select ULTNSU from xmlcfg").toLongLong(), 77);
    EXPECT_TRUE(Mensagens().contains("Nenhuma XML de NFe consultada!")) << Mensagens();
    EXPECT_EQ(dm->Continuo, 2);
    EXPECT_TRUE(dm->AutoExec.isActive());
    EXPECT_EQ(dm->AutoExec.interval(), 10000);

    // Cleared: back to AUTOTIMER minutes; saved settings set the interval again.
    w->chkConsultaContinua->click();
    EXPECT_EQ(dm->Continuo, -1);
    EXPECT_EQ(dm->AutoExec.interval(), 30 * 60000);
    emit w->edtMinutos->textEdited("5");
    w->SalvarAlteracoes();
    EXPECT_EQ(dm->AutoExec.interval(), 5 * 60000);
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardPrincipal);
}

TEST_F(JanelaProcessos, UmProcessoPorVezEnquantoAJanelaBombeiaMensagens)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
    // While the consultation lets messages run, the user clicks everything and a tick comes.
    bool clicou = false;
    QTimer::singleShot(0, w.get(), [&] {
        clicou = true;
        EXPECT_TRUE(w->Ocupado());
        EXPECT_FALSE(w->btnManifestarTodas->isEnabled());
        EXPECT_FALSE(w->GridDFe->isEnabled());
        EXPECT_FALSE(w->CardConfiguracao->isEnabled());
        emit w->edtMinutos->textEdited("9");
        w->SalvarAlteracoes();
        Clicar(Painel("pnlConsultarSEFAZ"));
        Clicar(Painel("pnlDFe"));
        w->btnAtualizarLista->click();
        emit w->btnManifestarTodas->clicked();
        emit w->btnManifestarNota->clicked();
        QMetaObject::invokeMethod(&dm->AutoExec, "timeout");
    });
    Clicar(Painel("pnlConsultarSEFAZ"));
    EXPECT_TRUE(clicou);
    EXPECT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1);
    EXPECT_TRUE(sim->Pedidos(Servico::RecepcaoEvento).isEmpty());
    EXPECT_EQ(Contar("1=1"), 5);
    EXPECT_TRUE(Mensagens().contains("Processo já em andamento")) << Mensagens();
    EXPECT_EQ(Valor("select AUTOTIMER from xmlcfg").toInt(), 30);
    EXPECT_FALSE(w->Ocupado());
    EXPECT_TRUE(w->btnManifestarTodas->isEnabled());
    EXPECT_TRUE(w->CardConfiguracao->isEnabled());
    dm->TBConfXML.Cancel();

    // Afterwards "Manifestar Nota" confirms the grid's current row, and "Manifestar Todas"
    // every row still pending: the other summaries and the full invoice addressed to the company
    // (not the one it carries for another).
    ASSERT_EQ(w->ModeloDFe->rowCount(), 3);
    w->GridDFe->setCurrentIndex(w->ModeloDFe->index(1, 0));
    const QString escolhida = w->ModeloDFe->index(1, 4).data().toString();
    w->btnManifestarNota->click();
    ASSERT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 1) << Mensagens();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento)[0].Campo("chNFe"), escolhida);
    EXPECT_EQ(Campo(escolhida, "MANIFESTADA"), "1");
    w->btnManifestarTodas->click();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4) << Mensagens();
    EXPECT_EQ(Contar("MANIFESTADA = 1"), 4);
    EXPECT_EQ(Campo(kChavePropria, "MANIFESTADA"), "1");
    EXPECT_NE(Campo(kChaveTransp, "MANIFESTADA"), "1");
    EXPECT_EQ(Contar("NFE = 'F' and coalesce(MANIFESTADA,0) = 0"), 0);
}

TEST_F(JanelaProcessos, SubirTodosArquivosImportaAsNotasPropriasDaPastaMonitorada)
{
    // A folder tree with an invoice the company issued and one of another emitter.
    const QString monitorada = pasta.Arquivo(QStringLiteral("Monitorada"));
    QDir().mkpath(monitorada + "/2026/01");
    const QString propria = monitorada + "/2026/01/" + ChaveNotaNumero(27) + "-nfe.xml";
    QByteArray xml = NotaCompleta(QStringLiteral("1"), 27).xml;
    xml.replace("<CNPJ>06929383000163</CNPJ>", "<CNPJ>" + icp::kCNPJ.toLatin1() + "</CNPJ>");
    xml = AssinarNota(xml);
    for (const auto& [arquivo, conteudo] : {std::pair{propria, xml},
                                            std::pair{monitorada + "/" + kChaveTransp + "-nfe.xml",
                                                      NotaCompleta(QStringLiteral("2")).xml}}) {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }
    dm->ExecutaComando("update xmlcfg set PASTAMONITORACAO = '" + monitorada + "'");
    dm->TBConfXML.Close();
    dm->TBConfXML.Open();

    auto* subir = w->findChild<QPushButton*>(QStringLiteral("btnSubirTodosArquivos"));
    ASSERT_NE(subir, nullptr);
    subir->click();

    EXPECT_EQ(w->CardPanel1->currentWidget(), w->cardMonitoracao);
    EXPECT_EQ(Contar("1=1"), 1) << Mensagens();
    EXPECT_EQ(Campo(ChaveNotaNumero(27), "NFE"), "L");
    EXPECT_EQ(Campo(ChaveNotaNumero(27), "CAMINHOLOCAL"), propria);
    EXPECT_EQ(Campo(ChaveNotaNumero(27), "XML"), QString::fromUtf8(xml));
    EXPECT_TRUE(Mensagens().contains("-nfe.xml: nota de outro emitente (")) << Mensagens();
    // The scan ends counting what it recorded and what it left out.
    EXPECT_TRUE(Mensagens().contains(QStringLiteral(" Pasta monitorada ") + monitorada +
                                     QStringLiteral(": 1 nota(s) registrada(s), 1 arquivo(s) ignorado(s).")))
        << Mensagens();
    // The card's period takes in the invoice of 2018 it recorded.
    EXPECT_LT(w->DIMon->date(), QDate(2018, 10, 1));
    ASSERT_NE(w->GridMonitorados->model(), nullptr);
    EXPECT_EQ(w->GridMonitorados->model()->rowCount(), 1);
    // The upload server does not answer: said in the list, the import goes on to the end.
    EXPECT_TRUE(Mensagens().contains(QStringLiteral("Envio ao servidor da pasta monitorada ") + monitorada +
                                     QStringLiteral(": 0 de 1 arquivo(s) enviado(s); 1 pendente(s) para a próxima "
                                                    "varredura (envio interrompido: Servidor de upload %1 inacessível: ")
                                         .arg(LerParametrosServidor(dm->ArquivoIni()).Endereco)))
        << Mensagens();
    EXPECT_TRUE(w->Progress1->isHidden());
    EXPECT_FALSE(w->Ocupado());
}

TEST_F(JanelaProcessos, Depois137NemCliqueNemConsultaContinuaPerguntam)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137(QStringLiteral("000000000000077"))));
    Clicar(Painel("pnlConsultarSEFAZ"));
    ASSERT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1) << Mensagens();

    Clicar(Painel("pnlConsultar90"));
    Clicar(Painel("pnlConsultarSEFAZ"));
    w->chkConsultaContinua->click();
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(QMetaObject::invokeMethod(&dm->AutoExec, "timeout"));
    EXPECT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1);
    EXPECT_EQ(Mensagens().count("Consulta SEFAZ: aguarde até "), 2) << Mensagens();
    EXPECT_TRUE(Mensagens().contains("regra da SEFAZ após 'nenhum documento localizado'")) << Mensagens();
    // Ticking "Consulta Contínua" said, in one line, that nothing is asked meanwhile.
    EXPECT_EQ(Mensagens().count("Consulta Contínua ligada, mas nada é pedido à SEFAZ antes de "), 1) << Mensagens();
}

TEST_F(JanelaProcessos, DuranteUmaRespostaParadaAJanelaRecusaCliquesNaHoraENaoOsExecutaDepois)
{
    // The answer stalls until the clicks are done, then the connection drops; a later query
    // would get a 137.
    sim->Roteirizar(Servico::Distribuicao, Resposta::Travar(std::chrono::seconds(30)));
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137()));
    bool esperando = false;
    int recusas = -1;
    // Once the simulator holds the request, the user clicks.
    QTimer relogio;
    QuandoSegurar(relogio, [&] {
        // Its failure not yet reported: the request is still waiting.
        esperando = w->Ocupado() && !Mensagens().contains("Consulta SEFAZ: ");
        Clicar(Painel("pnlConsultarSEFAZ"));
        Clicar(Painel("pnlConsultar90"));
        recusas = int(Mensagens().count("Processo já em andamento: aguarde o término."));
        sim->Soltar();
    });
    Clicar(Painel("pnlConsultarSEFAZ"));
    // The clicks were handled while the request waited, and refused then.
    EXPECT_TRUE(esperando);
    EXPECT_EQ(recusas, 2) << Mensagens();
    QCoreApplication::processEvents();
    EXPECT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1);
    EXPECT_FALSE(w->Ocupado());
}

// The consultation the closing stops says so, and where the next one starts: the service's
// "inactive" words are for its own failures, not for the user's close.
TEST_F(JanelaProcessos, FecharPelaBandejaDesisteDeUmaRespostaParada)
{
    dm->ExecutaComando("update xmlcfg set ULTNSU = 77");
    sim->Roteirizar(Servico::Distribuicao, Resposta::Travar(std::chrono::seconds(30)));
    QTimer relogio;
    QuandoSegurar(relogio, [&] { w->Fechar(); });
    Clicar(Painel("pnlConsultarSEFAZ"));
    EXPECT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1);
    EXPECT_TRUE(Mensagens().contains(
        "Consulta SEFAZ: parou no fechamento do programa; próximo: os documentos após o NSU 77, o último guardado; "
        "a próxima consulta pede de novo a partir dele."))
        << Mensagens();
    EXPECT_FALSE(Mensagens().contains("Inativo ou Inoperante")) << Mensagens();
    EXPECT_FALSE(w->Ocupado());
}

TEST_F(JanelaProcessos, ConsultaDizOQueRecebeuEAbreOsBaixadosNoPeriodoDeles)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
    // The card's period is the current month, long after the batch's invoices.
    Clicar(Painel("pnlConsultarSEFAZ"));
    EXPECT_TRUE(Mensagens().contains("Consulta SEFAZ: 8 documento(s) recebido(s), 5 nota(s) nova(s)")) << Mensagens();
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->cardXMLBaixados);
    EXPECT_LE(w->edtDataInicial->date(), QDate(2017, 3, 31));
    EXPECT_GE(w->edtDataFinal->date(), QDate(2018, 9, 1));
    ASSERT_NE(w->GridXMLBaixados->model(), nullptr);
    EXPECT_EQ(w->GridXMLBaixados->model()->rowCount(), 5);

    // "Manifestar Todas" ends with one line on what it did: the three summaries and the full
    // invoice addressed to the company. Clicked again, it has nothing left to send.
    w->btnManifestarTodas->click();
    EXPECT_TRUE(Mensagens().contains("Manifestação: 4 confirmação(ões) registrada(s)")) << Mensagens();
    w->btnManifestarTodas->click();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4);
    EXPECT_TRUE(Mensagens().endsWith(QStringLiteral(" - ") + TManifestacao::kNenhumaPendente)) << Mensagens();
}

// What went wrong reaches the message list in its own words: a download folder that cannot be
// written, a certificate the server refuses, no certificate at all. The service's "inactive"
// text stays for the service's own failures.
TEST_F(JanelaProcessos, MensagensDizemACausaReal)
{
    const QString inativo = QStringLiteral("Inativo ou Inoperante");
    const QString download = pasta.Arquivo(QStringLiteral("Documentos/Download"));
    const auto usarPFX = [&](const QString& arquivo) {
        dm->ExecutaComando("update xmlcfg set ARQUIVOPFX = '" + arquivo + "', NUMEROSERIE = ''");
    };
    // The company's certificate issued by an authority the simulator does not trust.
    const auto pfxDeOutraAC = [&] {
        return TestPki::WriteFile(pasta.Caminho(), QStringLiteral("outra-ac.pfx"),
                                  icp::Pfx(icp::EmpresaDeOutraAC(), kSenha));
    };
    const struct {
        const char* caso;
        std::function<void()> preparar;
        QString esperado;
        int pedidos;  // distribution requests the simulator answers
    } casos[] = {
        {"conexão derrubada", [&] { sim->Roteirizar(Servico::Distribuicao, Resposta::Derrubar()); },
         QStringLiteral("Consulta SEFAZ: WebService Distribuição de DFe:"), 1},
        {"pasta de download que não aceita gravação",
         [&] {
             sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
             // A file where the folder should be: not even root may write under it.
             QDir(download).removeRecursively();
             QFile arquivo(download);
             ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
         },
         // The first document that cannot be filed stops the filing, with the folder's cause.
         QStringLiteral("não arquivado: Não foi possível gravar na pasta ") + QDir::cleanPath(download) +
             QStringLiteral(": há um arquivo com esse nome no lugar da pasta; a próxima consulta recomeça deste ponto"),
         1},
        {"HTTP 403",
         [&] { sim->Roteirizar(Servico::Distribuicao, Resposta::Http(403, "Forbidden", "text/plain")); },
         QStringLiteral("Consulta SEFAZ: O servidor recusou o certificado digital: HTTP 403"), 1},
        {"certificado de outra AC", [&] { usarPFX(pfxDeOutraAC()); },
         QStringLiteral("Consulta SEFAZ: O servidor recusou o certificado digital: alerta TLS \"unknown ca\""), 0},
        {"nenhum certificado", [&] { usarPFX(QString()); }, TProcessosXML::kNenhumCertificado, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        sim->LimparRoteiros();
        sim->LimparPedidos();
        QFile::remove(download);
        w->ListBoxError->clear();
        c.preparar();
        ASSERT_FALSE(HasFatalFailure());
        dm->TBConfXML.Close();
        dm->TBConfXML.Open();

        Clicar(Painel("pnlConsultarSEFAZ"));
        EXPECT_EQ(sim->Pedidos(Servico::Distribuicao).size(), c.pedidos) << Mensagens();
        EXPECT_TRUE(Mensagens().contains(c.esperado)) << Mensagens();
        EXPECT_EQ(Mensagens().contains(inativo), c.esperado.contains(QStringLiteral("WebService"))) << Mensagens();
        EXPECT_FALSE(Mensagens().contains(QStringLiteral("não especificados"))) << Mensagens();
        EXPECT_FALSE(w->Ocupado());
    }
    EXPECT_EQ(Contar("1=1"), 0);
}

// "Manifestar Automaticamente" on a batch of 20 summaries, with the program folder's services
// table naming no SOAP action: each key is sent once per consultation or tick (the download's
// immediate confirmation, not again by the pending rows' round after it), a refused key is one
// line, and one line sums up what the service registered, naming at most ten refused keys. The
// event service failing (HTTP 500) while the state's status service works costs one request:
// the round ends on one line and every key stays pending.
TEST_F(JanelaProcessos, ConfirmacoesDaConsultaUmaVezPorChaveEUmResumo)
{
    constexpr int kResumos = 20;
    const auto eventos596 = [](const Pedido& p) { return RetEnvEvento(p, [](const EventoPedido&) { return 596; }); };
    const struct {
        const char* caso;
        bool pelaTimer;
        QList<Resposta> respostas;
        int registradas;
        QString resumo;       // %1: the batch's first keys, as many as below, joined by ", "
        int chavesNoResumo;   // -1: the round ended at the first key
    } casos[] = {
        {"todas registradas", false, {EventosComStatus({135})}, 20,
         QStringLiteral("Manifestação: 20 confirmação(ões) registrada(s)"), 0},
        {"a primeira falha uma vez", false, {Resposta::Erro500(), EventosComStatus({135})}, 0,
         QStringLiteral("Manifestação interrompida: falha do serviço de eventos, sem resposta sobre a chave %1 (HTTP "
                        "500 (erro interno do servidor): Erro interno do servidor); as notas seguem pendentes - "
                        "próxima tentativa automática a partir de "), -1},
        {"todas recusadas", false, {Resposta::Gerada(eventos596)}, 0,
         QStringLiteral("Manifestação: 0 confirmação(ões) registrada(s); não registrada(s): %1 e mais 10"), 10},
        {"HTTP 500 no ciclo do timer", true, {Resposta::Erro500()}, 0,
         QStringLiteral("Manifestação interrompida: falha do serviço de eventos, sem resposta sobre a chave %1 (HTTP "
                        "500 (erro interno do servidor): Erro interno do servidor); as notas seguem pendentes - "
                        "próxima tentativa automática a partir de "), -1},
    };
    w->chkManifestarAutomatico->setChecked(true);
    int lote = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Keys and NSUs of their own for every case.
        QList<DocDistribuido> docs;
        QStringList chaves;
        for (int i = 0; i < kResumos; ++i) {
            docs << ResumoNota(1000 + 100 * lote + i, 7000 + 100 * lote + i);
            chaves << ChaveNotaNumero(1000 + 100 * lote + i);
        }
        ++lote;
        sim->LimparRoteiros();
        sim->LimparPedidos();
        // Another server, working: it says nothing of the event service.
        sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
        // Each case starts with the event service not held by an earlier one's failure.
        dm->EsperaEventos.Enviou();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));
        for (const Resposta& r : c.respostas)
            sim->Roteirizar(Servico::RecepcaoEvento, r);
        w->ListBoxError->clear();

        if (c.pelaTimer)
            ASSERT_TRUE(QMetaObject::invokeMethod(&dm->AutoExec, "timeout"));
        else
            Clicar(Painel("pnlConsultarSEFAZ"));

        ASSERT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1) << Mensagens();
        EXPECT_TRUE(sim->Pedidos(Servico::StatusServico).isEmpty());
        const auto pedidos = sim->Pedidos(Servico::RecepcaoEvento);
        if (c.chavesNoResumo < 0) {
            ASSERT_EQ(pedidos.size(), 1) << Mensagens();
            EXPECT_EQ(pedidos[0].Campo(QStringLiteral("chNFe")), chaves[0]);
            EXPECT_EQ(Contar("chnfe in ('" + chaves.join("','") + "') and MANIFESTADA = 1"), 0);
            EXPECT_EQ(Mensagens().count("Manifestação"), 1) << Mensagens();
            EXPECT_TRUE(Mensagens().contains(" - " + c.resumo.arg(chaves[0]) +
                                             TEsperaSefaz::Quando(dm->EsperaEventos.Ate())))
                << Mensagens().toStdString();
            dm->ExecutaComando(QStringLiteral("update xmlnfe set MANIFESTADA = 1"));
            continue;
        }
        EXPECT_EQ(pedidos.size(), kResumos) << Mensagens();
        QStringList enviadas;
        for (const Pedido& p : pedidos) {
            enviadas << p.Campo(QStringLiteral("chNFe"));
            EXPECT_EQ(p.soapAction,
                      QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4/nfeRecepcaoEventoNF"));
        }
        EXPECT_EQ(enviadas, chaves);
        const QString emChaves = "chnfe in ('" + chaves.join("','") + "')";
        EXPECT_EQ(Contar(emChaves + " and MANIFESTADA = 1"), c.registradas);
        EXPECT_EQ(Mensagens().count("Manifestação não registrada para a chave "), kResumos - c.registradas)
            << Mensagens();

        const QString resumo =
            c.chavesNoResumo > 0 ? c.resumo.arg(chaves.mid(0, c.chavesNoResumo).join(", ")) : c.resumo;
        EXPECT_EQ(Mensagens().count("Manifestação: "), 1) << Mensagens();
        EXPECT_TRUE(Mensagens().contains(" - " + resumo + '\n') || Mensagens().endsWith(" - " + resumo))
            << resumo.toStdString() << "\n" << Mensagens().toStdString();
        // What is still pending is the next run's.
        dm->ExecutaComando(QStringLiteral("update xmlnfe set MANIFESTADA = 1"));
    }
}

// "Consulta Contínua" keeps its 10-second timer whatever reopens the settings row (a
// consultation, saved settings with "Automatizar" off), in whichever order the clicks come;
// its ticks ask only while documents wait.
TEST_F(JanelaProcessos, ConsultaContinuaSegueAtivaEmQualquerOrdemDosCliques)
{
    // More documents wait after every answer: maxNSU beyond the batch.
    sim->Roteirizar(Servico::Distribuicao,
                    Resposta::Mensagem(RetDistDFeInt138({ResumoNota(900, 7900)}, QStringLiteral("9999"))));
    const struct {
        const char* caso;
        std::function<void()> cliques;
    } casos[] = {
        {"marcada antes de Consultar SEFAZ",
         [&] {
             w->chkConsultaContinua->click();
             Clicar(Painel("pnlConsultarSEFAZ"));
         }},
        {"marcada depois de Consultar SEFAZ",
         [&] {
             Clicar(Painel("pnlConsultarSEFAZ"));
             w->chkConsultaContinua->click();
         }},
        {"configuração salva sem Automatizar",
         [&] {
             w->chkConsultaContinua->click();
             emit w->edtMinutos->textEdited("30");
             w->SalvarAlteracoes();
         }},
    };
    ASSERT_EQ(Valor("select AUTOEXECUTE from xmlcfg").toInt(), 0);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        if (w->chkConsultaContinua->isChecked())
            w->chkConsultaContinua->click();
        dm->AutoExec.stop();
        c.cliques();
        ASSERT_TRUE(w->chkConsultaContinua->isChecked());
        EXPECT_TRUE(dm->AutoExec.isActive()) << Mensagens();
        EXPECT_EQ(dm->AutoExec.interval(), 10000);

        // Documents wait: every tick asks again, and the timer goes on.
        for (int tique = 0; tique < 2; ++tique) {
            const qsizetype antes = sim->Pedidos(Servico::Distribuicao).size();
            ASSERT_TRUE(QMetaObject::invokeMethod(&dm->AutoExec, "timeout"));
            EXPECT_EQ(sim->Pedidos(Servico::Distribuicao).size(), antes + 1) << Mensagens();
            EXPECT_TRUE(dm->AutoExec.isActive());
            EXPECT_EQ(dm->AutoExec.interval(), 10000);
        }
    }

    // Once an answer says nothing more waits, the ticks go on without asking.
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({ResumoNota(901, 7901)})));
    ASSERT_TRUE(QMetaObject::invokeMethod(&dm->AutoExec, "timeout"));
    const qsizetype pedidos = sim->Pedidos(Servico::Distribuicao).size();
    for (int tique = 0; tique < 3; ++tique)
        ASSERT_TRUE(QMetaObject::invokeMethod(&dm->AutoExec, "timeout"));
    EXPECT_EQ(sim->Pedidos(Servico::Distribuicao).size(), pedidos);
    EXPECT_TRUE(dm->AutoExec.isActive());
    EXPECT_EQ(dm->AutoExec.interval(), 10000);
}

// While the service is awaited the status bar says so, and gives the certificate back after.
// A failed download is one line with its cause in Portuguese; the raw report goes to the log.
TEST_F(JanelaProcessos, BarraDeStatusDuranteAConsultaEFalhaEmUmaLinha)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Travar(std::chrono::seconds(30)));
    QTimer relogio;
    QString durante;
    QuandoSegurar(relogio, [&] {
        durante = w->StatusShow->currentMessage();
        sim->Soltar();
    });
    Clicar(Painel("pnlConsultarSEFAZ"));
    EXPECT_EQ(durante, QStringLiteral("Consultando SEFAZ..."));
    EXPECT_TRUE(w->StatusShow->currentMessage().isEmpty());

    const struct {
        const char* caso;
        Resposta resposta;
        QString causa;
        QByteArray noLog;
    } casos[] = {
        {"HTTP 500", Resposta::Erro500(), QStringLiteral("HTTP 500 (erro interno do servidor)"), "<soap:"},
        {"conexão derrubada", Resposta::Derrubar(),
         QStringLiteral("Resposta vazia: o servidor encerrou a conexão sem responder"), "Empty reply from server"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, c.resposta);
        w->ListBoxError->clear();
        QFile::remove(dm->ArquivoLogDoriant());
        Clicar(Painel("pnlConsultarSEFAZ"));
        ASSERT_EQ(w->ListBoxError->count(), 1) << Mensagens();
        const QString linha = w->ListBoxError->item(0)->text();
        EXPECT_TRUE(linha.endsWith(QStringLiteral("Consulta SEFAZ: WebService Distribuição de DFe: - Inativo ou "
                                                  "Inoperante tente novamente. Causa: ") +
                                   c.causa))
            << linha.toStdString();
        for (const char* bruto : {"Erro Interno", "Erro HTTP", "URL", "<", "\n"})
            EXPECT_FALSE(linha.contains(QLatin1String(bruto))) << linha.toStdString();
        const QByteArray log = Ler(dm->ArquivoLogDoriant());
        EXPECT_TRUE(log.contains("Erro Interno")) << log.toStdString();
        EXPECT_TRUE(log.contains(c.noLog)) << log.toStdString();
    }
}

// The DF-e grid: "Manifestar Nota" confirms the row the user chose, and the list's walks (the
// refresh, "Manifestar Todas", a tick of the timer) end on that row, highlighted.
TEST_F(JanelaProcessos, ALinhaEscolhidaDoDFeContinuaAAtualDepoisDosPercursos)
{
    QStringList chaves;
    for (int i = 0; i < 3; ++i) {
        chaves << ChaveNotaNumero(41 + i);
        dm->ExecutaComando(QStringLiteral("insert into xmlnfe (ID, XNUMERONFE, CHNFE, XNOME, DHEMI, VNF, NFE, DFE, "
                                          "CODLOJA, MANIFESTADA) values (%1, '0000000%2', '%3', 'Emitente', "
                                          "current_timestamp, 1, 'F', 'T', 0, 0)")
                               .arg(500 + i)
                               .arg(41 + i)
                               .arg(chaves.last()));
    }
    const QString escolhida = chaves[1];
    auto linhaDaChave = [&] {
        for (int i = 0; i < dm->TBXmlDfe.RecordCount(); ++i)
            if (dm->TBXmlDfe.Valor(i, "CHNFE").toString() == escolhida)
                return i;
        return -1;
    };
    auto escolher = [&] {
        const int linha = linhaDaChave();
        ASSERT_GE(linha, 0);
        w->GridDFe->setCurrentIndex(w->GridDFe->model()->index(linha, 0));
        ASSERT_EQ(dm->TBXmlDfe.AsString("CHNFE"), escolhida);
    };
    auto conferir = [&] {
        EXPECT_EQ(dm->TBXmlDfe.AsString("CHNFE"), escolhida);
        EXPECT_EQ(w->GridDFe->currentIndex().row(), linhaDaChave());
        EXPECT_TRUE(w->GridDFe->selectionModel()->isRowSelected(linhaDaChave(), QModelIndex()));
    };
    w->MostrarCard(w->CardPrincipal);
    dm->TBXmlDfe.Close();
    dm->TBXmlDfe.Open();
    ASSERT_EQ(dm->TBXmlDfe.RecordCount(), 3);

    escolher();
    w->btnManifestarNota->click();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Campo(chaves[i], "MANIFESTADA").toInt(), i == 1 ? 1 : 0) << chaves[i].toStdString();
    conferir();

    const struct {
        const char* nome;
        std::function<void()> executar;
    } percursos[] = {
        {"Atualizar Lista", [&] { w->btnAtualizarLista->click(); }},
        {"Manifestar Todas", [&] { w->btnManifestarTodas->click(); }},
        {"tick do timer", [&] { ASSERT_TRUE(QMetaObject::invokeMethod(&dm->AutoExec, "timeout")); }},
    };
    for (const auto& p : percursos) {
        SCOPED_TRACE(p.nome);
        escolher();
        p.executar();
        EXPECT_FALSE(w->Ocupado());
        conferir();
    }
    EXPECT_GE(sim->Pedidos(Servico::Distribuicao).size(), 1) << Mensagens();
}
