// The settings card's certificate and last NSU: a certificate of another company than the
// store's (another CNPJ root) or an expired one is saved only when the user says so, one
// that cannot be read never replaces the one in force (nor do the status bar's panels show
// it), a wrong password is never saved, what is saved shows at once; two workstations on
// one database share the certificate password only through one key file, and one without
// it never replaces the other's password unasked; after a consultation "Último NSU" shows
// what it stored while the card's unsaved edits survive it.

#include "AmbienteSefaz.h"
#include "ComoOutroUsuario.h"
#include "FalhaGravacao.h"

#include "ConfiguracoesAplicativo.h"
#include "IcpPki.h"
#include "KerboDFeConfiguracoes.h"
#include "KerboDFeWinCrypt.h"
#include "LoteDistribuido.h"
#include "ProcessosXML.h"
#include "SefazSimulator.h"
#include "TestPki.h"
#include "Traducao.h"
#include "dXML.h"
#include "uXML.h"

#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QCalendarWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringEncoder>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace aplicativo_teste;

namespace {

const QString kSenhaPfx = QStringLiteral("1234");
const QString kCNPJOutra = QStringLiteral("99888777000109");
const QString kRazaoOutra = QStringLiteral("OUTRA EMPRESA SA");

// What the user types into an edit box.
void Editar(QLineEdit* AEditor, const QString& ATexto)
{
    AEditor->setText(ATexto);
    emit AEditor->textEdited(ATexto);
}

// The company of the test PKI's usual certificate under another CNPJ.
const TestCert& OutraEmpresa()
{
    static const TestCert cert = [] {
        CertRequest req;
        req.subject = {{"C", "BR"}, {"O", "ICP-Brasil"}, {"CN", kRazaoOutra + QLatin1Char(':') + kCNPJOutra}};
        req.altNames = {QStringLiteral("otherName:2.16.76.1.3.3;UTF8:") + kCNPJOutra};
        req.clientAuth = true;
        return TestPki::Shared().Issue(req);
    }();
    return cert;
}

class JanelaCertificado : public ::testing::Test {
protected:
    // The store of the settings row (store 0, the only one) with the given CNPJ; none when
    // null.
    void Abrir(const char* ACNPJLoja)
    {
        pasta = std::make_unique<TPastaPrograma>();
        pfxEmpresa = TestPki::WriteFile(pasta->Caminho(), "empresa.pfx", icp::Pfx(icp::Empresa(), kSenhaPfx));
        pfxOutra = TestPki::WriteFile(pasta->Caminho(), "outra.pfx", icp::Pfx(OutraEmpresa(), kSenhaPfx));
        dm = std::make_unique<TDM>(pasta->Caminho());
        if (ACNPJLoja)
            dm->ExecutaComando(QStringLiteral("insert into confsistema (CODLOJA, RAZAOSOCIAL, NOMEFANTASIA, CNPJ) "
                                              "values (0, 'Loja', 'L', '%1')")
                                   .arg(QString::fromLatin1(ACNPJLoja)));
        AbrirJanela();
    }
    // The program started again on the same folder.
    void Reabrir()
    {
        w.reset();
        dm.reset();
        dm = std::make_unique<TDM>(pasta->Caminho());
        AbrirJanela();
    }
    void AbrirJanela()
    {
        w = std::make_unique<Tfrmxml>(*dm, pasta->Caminho(), QStringList());
        w->ConfirmarCertificado = [this](const QString& APergunta) {
            perguntas << APergunta;
            return resposta;
        };
    }

    void TearDown() override
    {
        w.reset();
        dm.reset();
        pasta.reset();
    }

    // The user types the certificate into the card (OpenSSL mode, UF SP) and saves.
    void Digitar(const QString& APFX, const QString& ASenha, bool AComUF = true)
    {
        w->rbOpenSSL->setChecked(true);
        emit w->rbOpenSSL->clicked();
        if (AComUF) {
            w->cbUF->setCurrentIndex(w->cbUF->findText(QStringLiteral("SP")));
            emit w->cbUF->activated(w->cbUF->currentIndex());
        }
        Editar(w->edtArquivoPFX, APFX);
        Editar(w->edtSenha, ASenha);
    }
    void Salvar(const QString& APFX, const QString& ASenha)
    {
        Digitar(APFX, ASenha);
        w->SalvarAlteracoes();
    }

    QString Gravado(const char* ACampo) const
    {
        return Valor(*dm, QStringLiteral("select %1 from xmlcfg").arg(QString::fromLatin1(ACampo))).toString();
    }
    QString EmVigor() const { return dm->KerboNFe1.Configuracoes()->Certificados()->ArquivoPFX(); }
    // The lines of a window's message list.
    static QString Mensagens(const Tfrmxml& AJanela)
    {
        QStringList l;
        for (int i = 0; i < AJanela.ListBoxError->count(); ++i)
            l << AJanela.ListBoxError->item(i)->text();
        return l.join('\n');
    }
    QString Mensagens() const { return Mensagens(*w); }
    void EsperarPaineis(const QString& ARazao, const QString& ACNPJ)
    {
        EXPECT_EQ(w->Paineis[3]->text(), ARazao);
        EXPECT_EQ(w->Paineis[5]->text(), ACNPJ);
        EXPECT_FALSE(w->Paineis[7]->text().isEmpty());
    }

    std::unique_ptr<TPastaPrograma> pasta;
    QString pfxEmpresa, pfxOutra;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Tfrmxml> w;
    QStringList perguntas;
    bool resposta = false;
};

}  // namespace

TEST_F(JanelaCertificado, OutraEmpresaSoComConfirmacaoENaoNadaGrava)
{
    Abrir("11.222.333/0001-81");
    // The store's own certificate: nothing asked.
    Salvar(pfxEmpresa, kSenhaPfx);
    EXPECT_TRUE(perguntas.isEmpty());
    ASSERT_EQ(Gravado("ARQUIVOPFX"), pfxEmpresa);
    EsperarPaineis(icp::kRazaoSocial, QStringLiteral("11.222.333/0001-81"));

    // Another company's, refused: not the row, not the ini, not the certificate in force.
    resposta = false;
    w->MostrarCard(w->CardConfiguracao);
    w->chkManifestarAutomatico->setChecked(true);
    Editar(w->edtMinutos, QStringLiteral("45"));
    Salvar(pfxOutra, kSenhaPfx);
    EXPECT_EQ(perguntas,
              QStringList{QStringLiteral("O certificado é de outra empresa (CNPJ 99.888.777/0001-09). Usar mesmo assim?")});
    EXPECT_EQ(Gravado("ARQUIVOPFX"), pfxEmpresa);
    EXPECT_EQ(Gravado("AUTOTIMER"), QStringLiteral("30"));
    EXPECT_FALSE(LerOpcoesBaixaXML(dm->ArquivoIni()).ManifestarAutomatico);
    EXPECT_EQ(EmVigor(), pfxEmpresa);
    EsperarPaineis(icp::kRazaoSocial, QStringLiteral("11.222.333/0001-81"));
    // The card stays, back on the certificate in force; the other edits wait there.
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardConfiguracao);
    EXPECT_EQ(w->edtArquivoPFX->text(), pfxEmpresa);
    EXPECT_EQ(w->edtSenha->text(), kSenhaPfx);
    EXPECT_EQ(w->edtMinutos->text(), QStringLiteral("45"));

    // "Status Server" writes the card's edits too: it asks the same and stops on a No.
    Digitar(pfxOutra, kSenhaPfx);
    w->MemoDados->setPlainText(QStringLiteral("resposta anterior"));
    w->ConsultarStatusServidor();
    EXPECT_EQ(perguntas.size(), 2);
    EXPECT_EQ(Gravado("ARQUIVOPFX"), pfxEmpresa);
    EXPECT_EQ(w->MemoDados->toPlainText(), QStringLiteral("resposta anterior"));

    // Yes: saved with the card's other edits, and in force.
    resposta = true;
    Salvar(pfxOutra, kSenhaPfx);
    EXPECT_EQ(perguntas.size(), 3);
    EXPECT_EQ(Gravado("ARQUIVOPFX"), pfxOutra);
    EXPECT_EQ(Gravado("AUTOTIMER"), QStringLiteral("45"));
    EXPECT_EQ(EmVigor(), pfxOutra);
    EsperarPaineis(kRazaoOutra, QStringLiteral("99.888.777/0001-09"));
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardPrincipal);
    // Saving again what is in force asks nothing.
    Editar(w->edtMinutos, QStringLiteral("50"));
    w->SalvarAlteracoes();
    EXPECT_EQ(perguntas.size(), 3);
    EXPECT_EQ(Gravado("AUTOTIMER"), QStringLiteral("50"));
}

TEST_F(JanelaCertificado, PerguntaSoComCNPJDaLojaDiferenteDoCertificado)
{
    const struct {
        const char* loja;  // null: no store row
        bool outra;
        bool pergunta;
    } casos[] = {
        {"11222333000181", false, false},
        {"11222333000181", true, true},
        // A branch with its head office's certificate: same root, the service accepts it.
        {"11.222.333/0002-62", false, false},
        {"99888777000290", true, false},
        {"99888777000290", false, true},
        {"99.888.777/0001-09", true, false},
        {"", true, false},
        {nullptr, true, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << (c.loja ? c.loja : "sem loja") << (c.outra ? " outra" : " empresa"));
        TearDown();
        perguntas.clear();
        Abrir(c.loja);
        resposta = true;
        Salvar(c.outra ? pfxOutra : pfxEmpresa, kSenhaPfx);
        EXPECT_EQ(perguntas.size(), c.pergunta ? 1 : 0) << perguntas.join('\n');
        EXPECT_EQ(Gravado("ARQUIVOPFX"), c.outra ? pfxOutra : pfxEmpresa);
    }
}

TEST_F(JanelaCertificado, CertificadoIlegivelNaoTomaOLugarDoQueEstaEmVigor)
{
    Abrir("11222333000181");
    Salvar(pfxEmpresa, kSenhaPfx);
    ASSERT_EQ(Gravado("ARQUIVOPFX"), pfxEmpresa);
    const QString lixo = TestPki::WriteFile(pasta->Caminho(), "lixo.pfx", QByteArray("nao e um pfx"));
    const struct {
        const char* nome;
        QString pfx;
        QString senha;
    } casos[] = {
        {"senha errada de outro", pfxOutra, QStringLiteral("errada")},
        {"senha errada do mesmo", pfxEmpresa, QStringLiteral("errada")},
        {"arquivo ausente", pasta->Arquivo(QStringLiteral("nao-existe.pfx")), kSenhaPfx},
        {"arquivo que não é PFX", lixo, kSenhaPfx},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        w->ListBoxError->clear();
        w->MostrarCard(w->CardConfiguracao);
        Salvar(c.pfx, c.senha);
        // Nothing to ask about; the failure is said, and the certificate in force stays, on
        // the card too.
        EXPECT_TRUE(perguntas.isEmpty());
        EXPECT_TRUE(Mensagens().contains(QStringLiteral("continua em uso o anterior"))) << Mensagens();
        EXPECT_EQ(Gravado("ARQUIVOPFX"), pfxEmpresa);
        EXPECT_EQ(w->edtArquivoPFX->text(), pfxEmpresa);
        EXPECT_EQ(w->edtSenha->text(), kSenhaPfx);
        EXPECT_EQ(dm->SenhaCertificado(), kSenhaPfx);
        EXPECT_EQ(EmVigor(), pfxEmpresa);
        EXPECT_EQ(dm->KerboNFe1.SSL()->CertCNPJ(), icp::kCNPJ);
        EsperarPaineis(icp::kRazaoSocial, QStringLiteral("11.222.333/0001-81"));
        EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardConfiguracao);
        dm->TBConfXML.Cancel();
    }
}

TEST_F(JanelaCertificado, CertificadoVencidoSoComConfirmacao)
{
    const QString venceu = QStringLiteral("O certificado venceu em %1. Usar mesmo assim?")
                               .arg(QDate::currentDate().addDays(-10).toString(QStringLiteral("dd/MM/yyyy")));
    // On a fresh database, and later over a certificate in force.
    for (const bool depois : {false, true}) {
        SCOPED_TRACE(depois ? "depois" : "banco novo");
        TearDown();
        perguntas.clear();
        Abrir("11222333000181");
        const QString pfxVencido =
            TestPki::WriteFile(pasta->Caminho(), "vencido.pfx", icp::Pfx(icp::Expirado(), kSenhaPfx));
        const QString anterior = depois ? pfxEmpresa : QString();
        if (depois)
            Salvar(pfxEmpresa, kSenhaPfx);
        ASSERT_TRUE(perguntas.isEmpty());

        // No: nothing saved, the card stays.
        resposta = false;
        w->MostrarCard(w->CardConfiguracao);
        Salvar(pfxVencido, kSenhaPfx);
        EXPECT_EQ(perguntas, QStringList{venceu});
        EXPECT_EQ(Gravado("ARQUIVOPFX"), anterior);
        EXPECT_EQ(EmVigor(), anterior);
        EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardConfiguracao);

        // Yes: saved and in force.
        resposta = true;
        Salvar(pfxVencido, kSenhaPfx);
        EXPECT_EQ(perguntas.size(), 2);
        EXPECT_EQ(Gravado("ARQUIVOPFX"), pfxVencido);
        EXPECT_EQ(EmVigor(), pfxVencido);
        EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardPrincipal);
    }
}

TEST_F(JanelaCertificado, PrimeiraSenhaErradaMantemOCardSemGravar)
{
    Abrir("11222333000181");
    Salvar(pfxEmpresa, QStringLiteral("errada"));
    EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from xmlcfg")).toInt(), 0);
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardConfiguracao);
    EXPECT_TRUE(Mensagens().contains(QStringLiteral("Provavelmente a senha está errada - certificado não gravado.")))
        << Mensagens();
    // No certificate is in use: the card shows none.
    EXPECT_TRUE(w->edtArquivoPFX->text().isEmpty());
    EXPECT_TRUE(w->edtSenha->text().isEmpty());
    // The right one then saves.
    Salvar(pfxEmpresa, kSenhaPfx);
    EXPECT_EQ(Gravado("ARQUIVOPFX"), pfxEmpresa);
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardPrincipal);
}

TEST_F(JanelaCertificado, EmpresaEBarraDeStatusMostramOCertificadoAoGravar)
{
    // A fresh database: no store yet, no certificate.
    Abrir(nullptr);
    EXPECT_EQ(w->lblLojaRazao->text(), QStringLiteral("000 - "));
    EXPECT_EQ(w->Paineis[1]->toolTip(), QStringLiteral("Nenhum certificado em uso"));
    Salvar(pfxEmpresa, kSenhaPfx);
    EXPECT_EQ(w->lblLojaRazao->text(), QStringLiteral("000 - ") + icp::kRazaoSocial);
    EXPECT_EQ(w->lblLojaCNPJ->text(), QStringLiteral("CNPJ: ") + icp::kCNPJ);
    EsperarPaineis(icp::kRazaoSocial, QStringLiteral("11.222.333/0001-81"));
    // The certificate box: its state's mark, its holder and validity.
    EXPECT_FALSE(w->Paineis[1]->pixmap().isNull());
    EXPECT_FALSE(w->Paineis[7]->text().isEmpty());
    EXPECT_EQ(w->Paineis[1]->toolTip(), icp::kRazaoSocial + QStringLiteral(" - válido até ") + w->Paineis[7]->text());

    // Another certificate saved later shows at once too.
    resposta = true;
    w->MostrarCard(w->CardConfiguracao);
    Salvar(pfxOutra, kSenhaPfx);
    EXPECT_EQ(w->lblLojaRazao->text(), QStringLiteral("000 - ") + kRazaoOutra);
    EXPECT_EQ(w->lblLojaCNPJ->text(), QStringLiteral("CNPJ: ") + kCNPJOutra);
    EsperarPaineis(kRazaoOutra, QStringLiteral("99.888.777/0001-09"));
}

// A new monitored folder is imported at once when no upload server is configured (there is
// nothing to ask); with one, "Deseja subir toda pasta para as nuvens?" decides.
TEST_F(JanelaCertificado, PastaMonitoradaNovaSoPerguntaPelaNuvemComServidor)
{
    Abrir("11222333000181");
    Salvar(pfxEmpresa, kSenhaPfx);
    const struct {
        const char* nome;
        bool servidor;
        bool resposta;
        bool pergunta;
        bool importa;
    } casos[] = {
        {"sem servidor", false, false, false, true},
        {"com servidor, Não", true, false, true, false},
        {"com servidor, Sim", true, true, true, true},
    };
    int n = 0;
    bool comServidor = false;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.servidor && !comServidor) {
            // The window reads the upload server at its start.
            QFile ini(dm->ArquivoIni());
            ASSERT_TRUE(ini.open(QIODevice::Append));
            ini.write("\n[Servidor Nuvem]\nEndereco=https://127.0.0.1:9\n");
            ini.close();
            comServidor = true;
            w.reset();
            w = std::make_unique<Tfrmxml>(*dm, pasta->Caminho(), QStringList());
        }
        QStringList feitas;
        int importacoes = 0;
        w->Confirmar = [&](const QString& p) {
            feitas << p;
            return c.resposta;
        };
        w->SubirPastasMonitoradas = [&] { ++importacoes; };
        w->MostrarCard(w->CardConfiguracao);
        Editar(w->edtMinutos, QString::number(40 + n));
        dm->TBConfXML.SetField("PASTAMONITORACAO", pasta->Arquivo(QStringLiteral("notas%1").arg(++n)));
        w->ListBoxError->clear();
        w->SalvarAlteracoes();
        // The question says what each answer does; No imports nothing and says so.
        ASSERT_EQ(feitas.size(), c.pergunta ? 1 : 0);
        if (c.pergunta) {
            EXPECT_TRUE(feitas[0].startsWith(QStringLiteral("Deseja subir toda pasta para as nuvens?\n")));
            EXPECT_TRUE(feitas[0].contains(QStringLiteral("Não deixa as pastas sem importar"))) << feitas[0];
        }
        EXPECT_EQ(importacoes, c.importa ? 1 : 0);
        EXPECT_EQ(Mensagens().contains(QStringLiteral("Pastas monitoradas não importadas")), !c.importa) << Mensagens();
    }
}

// "Salvar Alterações" writes the card's keys into the program's ini file and nothing else of
// it: the user's comments, commented-out keys, blank lines and keys the program does not know
// stay byte for byte, in their order (the upload server's clear password, encrypted when the
// window first reads it, changes its own line only).
TEST_F(JanelaCertificado, SalvarAlteracoesMantemOQueOUsuarioEscreveuNoIni)
{
    Abrir("11222333000181");
    const QByteArray antes = "; comentario\r\n"
                             "[Servidor Nuvem]\r\n"
                             ";TimeOut=3000\r\n"
                             ";Endereco=\r\n"
                             "Endereco=https://127.0.0.1:9\r\n"
                             "Senha=clara\r\n"
                             "\r\n"
                             "# anotação do usuário\r\n"
                             "Desconhecida=valor\r\n"
                             "[Baixa XML]\r\n"
                             "Leitura Automatica=0\r\n";
    {
        QFile ini(dm->ArquivoIni());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(antes);
    }
    // The window reads the upload server at its start.
    w.reset();
    w = std::make_unique<Tfrmxml>(*dm, pasta->Caminho(), QStringList());
    w->chkManifestarAutomatico->setChecked(true);
    Salvar(pfxEmpresa, kSenhaPfx);
    ASSERT_FALSE(Mensagens().contains(QStringLiteral("Erro"))) << Mensagens().toStdString();

    QFile ini(dm->ArquivoIni());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QList<QByteArray> linhas = ini.readAll().split('\n');
    ASSERT_GE(linhas.size(), 6);
    EXPECT_TRUE(linhas[5].startsWith("Senha=ENC1:")) << linhas[5].toStdString();
    EXPECT_TRUE(linhas[5].endsWith('\r'));
    QList<QByteArray> esperadas = antes.split('\n');
    esperadas[5] = linhas[5];
    esperadas.insert(11, "Nao Baixar DFe=0\r");
    esperadas.insert(12, "Manifestar Automatico=1\r");
    EXPECT_EQ(linhas, esperadas);
}

// An ini file in UTF-16 is not written back in 8 bits, by "Salvar Alterações" nor by "Status
// Server": each says on one line the file and why, the file stays byte for byte, and the status is
// not asked for on settings that were not kept.
TEST_F(JanelaCertificado, IniEmUTF16NaoSeGravaEALinhaDizPorque)
{
    Abrir("11222333000181");
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray antes = utf16(QStringLiteral("[Baixa XML]\r\nLeitura Automatica=0\r\n"));
    {
        QFile ini(dm->ArquivoIni());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(ini.write(antes), antes.size());
    }
    int consultas = 0;
    w->StatusServidor = [&] { ++consultas; };
    const QString linha = QStringLiteral(" - Configurações não salvas: Erro ao gravar o arquivo %1: ele está em UTF-16LE, e "
                                         "as configurações só se gravam em UTF-8 ou windows-1252; o arquivo ficou como estava")
                              .arg(dm->ArquivoIni());
    int vezes = 0;
    for (const char* botao : {"btnSalvar", "btnStatusServer"}) {
        SCOPED_TRACE(botao);
        Digitar(pfxEmpresa, kSenhaPfx);
        w->findChild<QPushButton*>(QString::fromLatin1(botao))->click();
        EXPECT_EQ(Mensagens().count(linha), ++vezes) << Mensagens();
        QFile ini(dm->ArquivoIni());
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_EQ(ini.readAll(), antes);
    }
    EXPECT_EQ(consultas, 0);
}

// "Salvar Alterações" on a full disk: the ini stays byte for byte, nothing is posted nor put in
// use (the machine's boxes, which act at once, show the ini again), one line names the file and
// the cause, and the user stays on the card with the edits.
TEST_F(JanelaCertificado, SalvarAlteracoesNoDiscoCheioNaoGravaNadaEDizOArquivo)
{
    Abrir("11222333000181");
    const QString arquivo = dm->ArquivoIni();
    const QByteArray antes = "; do usuário\r\n[Baixa XML]\r\nLeitura Automatica=0\r\nNao Baixar DFe=1\r\n";
    {
        QFile ini(arquivo);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(antes);
    }
    w->LerConfiguracoesIni();
    const auto marcar = [this] {
        w->chkManifestarAutomatico->setChecked(true);
        w->chkNaobaixaDFe->setChecked(false);
    };
    marcar();
    ASSERT_TRUE(w->Processos->ManifestarAutomatico);
    {
        const FalhaDeGravacao cheio(arquivo);
        Salvar(pfxEmpresa, kSenhaPfx);
    }
    QFile ini(arquivo);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), antes);
    ini.close();
    EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from xmlcfg")).toInt(), 0);
    EXPECT_TRUE(Mensagens().endsWith(
        QStringLiteral(" - Configurações não salvas: Não foi possível gravar o arquivo %1: disco cheio").arg(arquivo)))
        << Mensagens();
    EXPECT_EQ(Mensagens().count(QStringLiteral("Configurações não salvas")), 1) << Mensagens();
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardConfiguracao);
    EXPECT_TRUE(EmVigor().isEmpty());
    EXPECT_EQ(QDir(QFileInfo(arquivo).path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_FALSE(w->chkManifestarAutomatico->isChecked());
    EXPECT_TRUE(w->chkNaobaixaDFe->isChecked());
    EXPECT_FALSE(w->Processos->ManifestarAutomatico);
    EXPECT_TRUE(w->Processos->NaoBaixarDFe);

    // With room again the same edits are saved.
    marcar();
    w->SalvarAlteracoes();
    EXPECT_TRUE(LerOpcoesBaixaXML(arquivo).ManifestarAutomatico);
    EXPECT_FALSE(LerOpcoesBaixaXML(arquivo).NaoBaixarDFe);
    EXPECT_TRUE(w->Processos->ManifestarAutomatico);
    EXPECT_EQ(Gravado("UF"), QStringLiteral("SP"));
    EXPECT_EQ(EmVigor(), pfxEmpresa);
}

// A settings file that is a link to a shared folder not mounted: the start says so, naming the
// link and its target; neither "Salvar Alterações" nor "Status Server" puts a plain file in its
// place, each saying why, and once the share is back the save goes through the link into it.
TEST_F(JanelaCertificado, IniLinkParaDestinoAusenteEDitoENaoViraArquivo)
{
    Abrir("11222333000181");
    const QString arquivo = dm->ArquivoIni();
    const QString destino = pasta->Arquivo(QStringLiteral("compartilhada/TrataXml.ini"));
    QFile::remove(arquivo);
    ASSERT_TRUE(QFile::link(destino, arquivo));
    // The start of the program on it.
    w.reset();
    w = std::make_unique<Tfrmxml>(*dm, pasta->Caminho(), QStringList());
    const QString link = QStringLiteral("é um link simbólico para %1, que não existe").arg(destino);
    EXPECT_EQ(Mensagens().count(QStringLiteral(" - O arquivo de configurações %1 %2: valem os valores padrão até que o "
                                               "destino volte, e nada é gravado no lugar do link.")
                                    .arg(arquivo, link)),
              1)
        << Mensagens();

    int consultas = 0;
    w->StatusServidor = [&] { ++consultas; };
    for (const char* botao : {"btnSalvar", "btnStatusServer"}) {
        SCOPED_TRACE(botao);
        w->ListBoxError->clear();
        Digitar(pfxEmpresa, kSenhaPfx);
        w->chkManifestarAutomatico->setChecked(true);
        w->findChild<QPushButton*>(QString::fromLatin1(botao))->click();
        EXPECT_TRUE(Mensagens().endsWith(
            QStringLiteral(" - Configurações não salvas: Erro ao gravar o arquivo %1: ele %2; o arquivo ficou como estava")
                .arg(arquivo, link)))
            << Mensagens();
        EXPECT_TRUE(QFileInfo(arquivo).isSymLink());
        EXPECT_EQ(QFileInfo(arquivo).symLinkTarget(), destino);
        EXPECT_FALSE(QFileInfo::exists(destino));
        EXPECT_FALSE(w->chkManifestarAutomatico->isChecked());
    }
    EXPECT_EQ(consultas, 0);
    EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from xmlcfg")).toInt(), 0);

    // The share back.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(destino).path()));
    {
        QFile compartilhado(destino);
        ASSERT_TRUE(compartilhado.open(QIODevice::WriteOnly));
        compartilhado.write("[Baixa XML]\n");
    }
    w->chkManifestarAutomatico->setChecked(true);
    w->SalvarAlteracoes();
    EXPECT_EQ(QFileInfo(arquivo).symLinkTarget(), destino);
    EXPECT_TRUE(LerOpcoesBaixaXML(destino).ManifestarAutomatico);
    EXPECT_EQ(Gravado("UF"), QStringLiteral("SP"));
}

// An empty "UF do Certificado" is never saved, by "Salvar Alterações" nor by "Status Server":
// one line names the field and the user stays on the card.
TEST_F(JanelaCertificado, UFVaziaNaoSeGravaEALinhaNomeiaOCampo)
{
    Abrir("11222333000181");
    int consultas = 0;
    w->StatusServidor = [&] {
        ++consultas;
        w->ConsultarStatusServidor();
    };
    for (const char* botao : {"btnSalvar", "btnStatusServer"}) {
        SCOPED_TRACE(botao);
        w->ListBoxError->clear();
        Digitar(pfxEmpresa, kSenhaPfx, false);
        w->findChild<QPushButton*>(QString::fromLatin1(botao))->click();
        EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from xmlcfg")).toInt(), 0);
        EXPECT_EQ(w->ListBoxError->count(), 1) << Mensagens();
        EXPECT_TRUE(Mensagens().endsWith(QStringLiteral(" - Configurações não salvas: escolha a \"UF do Certificado\".")))
            << Mensagens();
        EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardConfiguracao);
        EXPECT_TRUE(EmVigor().isEmpty());
        EXPECT_TRUE(perguntas.isEmpty());
    }
    EXPECT_EQ(consultas, 1);
    Salvar(pfxEmpresa, kSenhaPfx);
    EXPECT_EQ(Gravado("UF"), QStringLiteral("SP"));
    EXPECT_EQ(EmVigor(), pfxEmpresa);
}

// Leaving the settings card with edits not saved asks: Yes saves them and puts them in use, No
// puts the saved values back, Cancel stays. The card never shows what is not in use.
TEST_F(JanelaCertificado, SairDoCardComEdicoesSalvaOuVoltaAoQueEstaEmUso)
{
    Abrir("11222333000181");
    Salvar(pfxEmpresa, kSenhaPfx);
    ASSERT_EQ(Gravado("SSLLIB"), QStringLiteral("02"));
    QStringList feitas;
    Tfrmxml::TEdicaoPendente escolha = Tfrmxml::TEdicaoPendente::Ficar;
    w->PerguntarEdicaoPendente = [&](const QString& p) {
        feitas << p;
        return escolha;
    };
    QWidget* xmlDFe = w->findChild<QWidget*>(QStringLiteral("pnlXMLDFe"));
    const struct {
        const char* nome;
        Tfrmxml::TEdicaoPendente escolha;
        bool sai;
        const char* ssllib;    // saved and shown afterwards
        const char* minutos;
    } casos[] = {
        {"Cancelar", Tfrmxml::TEdicaoPendente::Ficar, false, "02", "30"},
        {"Não", Tfrmxml::TEdicaoPendente::Descartar, true, "02", "30"},
        {"Sim", Tfrmxml::TEdicaoPendente::Salvar, true, "01", "45"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        feitas.clear();
        escolha = c.escolha;
        w->MostrarCard(w->CardConfiguracao);
        // "Nativo Windows" ticked and the minutes changed, not saved.
        w->rbNativo->setChecked(true);
        emit w->rbNativo->clicked();
        Editar(w->edtMinutos, QStringLiteral("45"));
        QMouseEvent ev(QEvent::MouseButtonRelease, QPointF(4, 4), xmlDFe->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(xmlDFe, &ev);
        ASSERT_EQ(feitas.size(), 1);
        EXPECT_TRUE(feitas[0].startsWith(QStringLiteral("As alterações das Configurações não foram salvas.")));
        EXPECT_EQ(w->CardPanel1->currentWidget() != w->CardConfiguracao, c.sai);
        if (!c.sai) {
            // Still being edited, nothing saved.
            EXPECT_TRUE(w->rbNativo->isChecked());
            EXPECT_EQ(Gravado("SSLLIB"), QStringLiteral("02"));
            continue;
        }
        EXPECT_EQ(dm->TBConfXML.State(), dsBrowse);
        EXPECT_EQ(Gravado("SSLLIB"), QString::fromLatin1(c.ssllib));
        EXPECT_EQ(Gravado("AUTOTIMER"), QString::fromLatin1(c.minutos));
        // Back on the card: what is in use.
        w->MostrarCard(w->CardConfiguracao);
        EXPECT_EQ(w->rbNativo->isChecked(), QString::fromLatin1(c.ssllib) == QLatin1String("01"));
        EXPECT_EQ(w->rbOpenSSL->isChecked(), QString::fromLatin1(c.ssllib) == QLatin1String("02"));
        EXPECT_EQ(w->edtMinutos->text(), QString::fromLatin1(c.minutos));
        // In force: the PFX for OpenSSL, none for the store's mode (no serial number typed).
        EXPECT_EQ(EmVigor(), QString::fromLatin1(c.ssllib) == QLatin1String("01") ? QString() : pfxEmpresa);
    }

    // An edit put back by hand leaves nothing to ask about.
    feitas.clear();
    w->MostrarCard(w->CardConfiguracao);
    const QString minutos = w->edtMinutos->text();
    Editar(w->edtMinutos, QStringLiteral("59"));
    Editar(w->edtMinutos, minutos);
    QMouseEvent ev(QEvent::MouseButtonRelease, QPointF(4, 4), xmlDFe->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(xmlDFe, &ev);
    EXPECT_TRUE(feitas.isEmpty());
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->cardXMLBaixados);
    EXPECT_EQ(dm->TBConfXML.State(), dsBrowse);
}

// The ini's secrets that this installation cannot read, or that stay in clear, are said in the
// window's message list at start: the database's with the key file to copy and where, the
// upload's with the ini and why it stays in clear.
TEST(JanelaInicio, SegredosDoIniQueNaoSeUsamComoGravadosSaoDitosAoAbrir)
{
    TPastaPrograma outra;
    TPastaPrograma pasta;
    const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Banco de Dados]\nSenha=" +
                CifrarSegredo(QStringLiteral("s3nh@"), outra.Arquivo(QStringLiteral("chave-instalacao.key"))).toUtf8() +
                "\n[Servidor Nuvem]\nEndereco=https://exemplo.invalid:8778\nSenha=clara\n");
    }
    TDM dm(pasta.Caminho());
    Tfrmxml w(dm, pasta.Caminho(), QStringList());
    QStringList linhas;
    for (int i = 0; i < w.ListBoxError->count(); ++i)
        linhas << w.ListBoxError->item(i)->text();
    const QString todas = linhas.join('\n');
    EXPECT_EQ(linhas.filter(QStringLiteral("Não foi possível decifrar Senha do banco de dados no arquivo %1: foi gravado "
                                           "com outra chave de instalação, a de outra estação ou uma chave desta "
                                           "estação que foi substituída. Copie o arquivo chave-instalacao.key da "
                                           "estação que o gravou (ou o arquivo que foi substituído, se houver cópia "
                                           "dele) para %2")
                                .arg(ini, QDir::toNativeSeparators(QDir(pasta.Caminho()).absolutePath())))
                  .size(),
              1)
        << todas.toStdString();
    // Not encrypted with a key of this station's while the file holds one of another station's.
    EXPECT_EQ(linhas.filter(QStringLiteral("O valor de Senha do servidor de upload continua em texto claro no arquivo %1 "
                                           "até que o arquivo chave-instalacao.key da estação que cifrou [Banco de "
                                           "Dados] Senha seja copiado para %2")
                                .arg(ini, QDir::toNativeSeparators(QDir(pasta.Caminho()).absolutePath())))
                  .size(),
              1)
        << todas.toStdString();
}

// A settings file its own permissions keep from the program (its owner without write permission,
// which stops root too) is never replaced: not by the rewrite of the clear passwords at the start,
// nor by "Salvar Alterações" or "Status Server". It stays byte for byte, its values in force (the
// clear passwords used as they are, the machine's boxes as it has them), no key file is made for
// it, and each writer says on one line that it is read-only and what to do. One the program may
// write is rewritten and keeps its permissions, and its owner when root writes it.
TEST(JanelaInicio, IniSomenteLeituraNaoESubstituidoPorNenhumaGravacao)
{
    const uid_t eu = geteuid();
    const uid_t outro = testsupport::kUsuarioSemPrivilegio;
    const struct {
        const char* caso;
        mode_t modo;
        uid_t dono;
        bool somenteLeitura;
    } casos[] = {
        {"sem gravação para o dono", 0444, eu, true},
        {"de outro usuário, sem gravação para o dono", 0444, outro, true},
        {"gravável", 0640, eu, false},
        {"gravável, de outro usuário", 0644, outro, false},
    };
    const QByteArray antes = "; do administrador\n[Banco de Dados]\nSenha=clara-banco\n[Servidor Nuvem]\n"
                             "Endereco=https://exemplo.invalid:8778\nSenha=clara-upload\n[Baixa XML]\n"
                             "Manifestar Automatico=1\n";
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        if (c.dono != eu && eu != 0)
            continue;  // another user's file needs root to be made
        TPastaPrograma pasta;
        const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
        const QByteArray arquivo = QFile::encodeName(ini);
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(antes);
        }
        ASSERT_EQ(chmod(arquivo.constData(), c.modo), 0);
        if (c.dono != eu) {
            ASSERT_EQ(chown(arquivo.constData(), c.dono, c.dono), 0);
        }
        struct stat antigo {};
        ASSERT_EQ(stat(arquivo.constData(), &antigo), 0);
        const auto conferir = [&](const char* AQuando) {
            SCOPED_TRACE(AQuando);
            struct stat st {};
            ASSERT_EQ(stat(arquivo.constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.modo);
            EXPECT_EQ(st.st_uid, c.dono);
            EXPECT_EQ(st.st_gid, antigo.st_gid);
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray agora = f.readAll();
            if (c.somenteLeitura)
                EXPECT_EQ(agora.toStdString(), antes.toStdString());
            else
                EXPECT_EQ(agora.count("Senha=ENC1:"), 2) << agora.toStdString();
        };
        TDM dm(pasta.Caminho());
        Tfrmxml w(dm, pasta.Caminho(), QStringList());
        int consultas = 0;
        w.StatusServidor = [&] { ++consultas; };
        const auto mensagens = [&] {
            QStringList l;
            for (int i = 0; i < w.ListBoxError->count(); ++i)
                l << w.ListBoxError->item(i)->text();
            return l.join('\n');
        };
        const QString linha = QStringLiteral("O arquivo %1 é somente leitura (nem o dono dele, %2, tem permissão de "
                                             "gravação) e ficou como estava; para que o programa grave nele, dê "
                                             "permissão de gravação ao dono (chmod u+w)")
                                  .arg(ini, testsupport::NomeDoUsuario(c.dono));
        const int vezes = c.somenteLeitura ? 1 : 0;
        for (const char* de : {"do banco de dados", "do servidor de upload"})
            EXPECT_EQ(mensagens().count(QStringLiteral("O valor de Senha %1 continua em texto claro no arquivo %2 e é "
                                                       "usado assim: ")
                                            .arg(QString::fromUtf8(de), ini) +
                                        linha),
                      vezes)
                << mensagens();
        EXPECT_EQ(QFileInfo::exists(pasta.Arquivo(QStringLiteral("chave-instalacao.key"))), !c.somenteLeitura);
        conferir("início");

        int recusas = 0;
        for (const char* botao : {"btnSalvar", "btnStatusServer"}) {
            SCOPED_TRACE(botao);
            w.chkManifestarAutomatico->setChecked(!w.chkManifestarAutomatico->isChecked());
            const bool marcado = w.chkManifestarAutomatico->isChecked();
            w.findChild<QPushButton*>(QString::fromLatin1(botao))->click();
            recusas += vezes;
            EXPECT_EQ(mensagens().count(QStringLiteral(" - Configurações não salvas: ") + linha), recusas) << mensagens();
            // The ini's value stays in force when it is not replaced.
            EXPECT_EQ(w.chkManifestarAutomatico->isChecked(), c.somenteLeitura ? true : marcado);
            EXPECT_EQ(LerOpcoesBaixaXML(ini).ManifestarAutomatico, c.somenteLeitura ? true : marcado);
            conferir(botao);
        }
        EXPECT_EQ(consultas, 1 - vezes);
    }
}

// An ini copied from another station, its upload password or key (or both) encrypted with that
// station's key file, which is not here (none at all, or this station's own): the start says so
// as it does of the database's, naming the key file to copy and where, not only the first upload.
TEST(JanelaInicio, SegredosDoUploadDeOutraEstacaoSaoDitosAoAbrir)
{
    TPastaPrograma outra;
    const QString chaveOutra = outra.Arquivo(QStringLiteral("chave-instalacao.key"));
    const struct {
        const char* nome;
        QByteArray secao;
        const char* ilegiveis;
        bool chavePropria;  // this folder has a key file of its own
    } casos[] = {
        {"Senha, sem arquivo de chave",
         "Senha=" + CifrarSegredo(QStringLiteral("nuvem"), chaveOutra).toUtf8() + "\n", "Senha", false},
        {"Chave, com a chave desta estação",
         "Chave=" + CifrarSegredo(QStringLiteral("k3y"), chaveOutra).toUtf8() + "\n", "Chave", true},
        {"Senha e Chave",
         "Senha=" + CifrarSegredo(QStringLiteral("nuvem"), chaveOutra).toUtf8() +
             "\nChave=" + CifrarSegredo(QStringLiteral("k3y"), chaveOutra).toUtf8() + "\n",
         "Senha e Chave", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TPastaPrograma pasta;
        const QString ini = pasta.Arquivo(QStringLiteral("TrataXml.ini"));
        if (c.chavePropria)
            CifrarSegredo(QStringLiteral("x"), pasta.Arquivo(QStringLiteral("chave-instalacao.key")));
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Servidor Nuvem]\nEndereco=https://exemplo.invalid:8778\nUsuario=ana\n" + c.secao);
        }
        TDM dm(pasta.Caminho());
        Tfrmxml w(dm, pasta.Caminho(), QStringList());
        QStringList linhas;
        for (int i = 0; i < w.ListBoxError->count(); ++i)
            linhas << w.ListBoxError->item(i)->text();
        EXPECT_EQ(linhas.filter(QStringLiteral("Não foi possível decifrar %1 do servidor de upload no arquivo %2: foi "
                                               "gravado com outra chave de instalação, a de outra estação ou uma "
                                               "chave desta estação que foi substituída. Copie o arquivo "
                                               "chave-instalacao.key da estação que o gravou (ou o arquivo que foi "
                                               "substituído, se houver cópia dele) para %3")
                                    .arg(QString::fromUtf8(c.ilegiveis), ini,
                                         QDir::toNativeSeparators(QDir(pasta.Caminho()).absolutePath())))
                      .size(),
                  1)
            << linhas.join('\n').toStdString();
    }
}

TEST(TraducaoQt, BotoesDasPerguntasEmPortugues)
{
    GarantirAplicacao();
    const std::unique_ptr<QTranslator> traducao = InstalarTraducaoQt();
    ASSERT_NE(traducao, nullptr) << "Qt's pt_BR translations (qt6-translations-l10n) are not installed";
    QMessageBox caixa(QMessageBox::Question, QStringLiteral("Pergunta"), QStringLiteral("Usar mesmo assim?"),
                      QMessageBox::Yes | QMessageBox::No);
    auto texto = [&](QMessageBox::StandardButton b) { return caixa.button(b)->text().remove(QLatin1Char('&')); };
    EXPECT_EQ(texto(QMessageBox::Yes), QStringLiteral("Sim"));
    EXPECT_EQ(texto(QMessageBox::No), QStringLiteral("Não"));
}

// The program's locale is pt_BR whatever the machine's: the date picker's month and day
// names and the file chooser's words.
TEST(TraducaoQt, DatasEArquivosEmPortuguesQualquerQueSejaALocalidadeDaMaquina)
{
    GarantirAplicacao();
    const QLocale anterior;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        const auto idioma = InstalarIdiomaDoPrograma();
        EXPECT_EQ(QLocale().name(), QStringLiteral("pt_BR"));
        QCalendarWidget calendario;
        calendario.setSelectedDate(QDate(2017, 3, 14));
        auto* mes = calendario.findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_NE(mes, nullptr);
        EXPECT_EQ(mes->text(), QStringLiteral("março"));
        EXPECT_EQ(calendario.locale().dayName(1, QLocale::ShortFormat), QStringLiteral("seg."));
        QTemporaryDir pasta;
        EXPECT_EQ(QAbstractFileIconProvider().type(QFileInfo(pasta.path())), QStringLiteral("Pasta"));
    }
    QLocale::setDefault(anterior);
}

namespace {

// Two workstations, each with its program folder and key file, on one database (A's file).
class DuasEstacoes : public JanelaCertificado {
protected:
    void SetUp() override
    {
        Abrir("11222333000181");
        Salvar(pfxEmpresa, kSenhaPfx);
        ASSERT_EQ(dm->SenhaCertificado(), kSenhaPfx);
        senhaDeA = Gravado("SENHA");
        QFile ini(pastaB.Arquivo(QStringLiteral("TrataXml.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("[Banco de Dados]\nArquivo=" + dm->ArquivoBanco() + "\n").toUtf8());
    }
    void TearDown() override
    {
        wB.reset();
        dmB.reset();
        JanelaCertificado::TearDown();
    }
    void AbrirB()
    {
        wB.reset();
        dmB.reset();
        dmB = std::make_unique<TDM>(pastaB.Caminho());
        wB = std::make_unique<Tfrmxml>(*dmB, pastaB.Caminho(), QStringList());
        wB->ConfirmarCertificado = [this](const QString& APergunta) {
            perguntas << APergunta;
            return resposta;
        };
    }
    QString MensagensB() const { return Mensagens(*wB); }
    // A reads the row again, as after a restart.
    QString SenhaLidaPorA()
    {
        dm->TBConfXML.Close();
        dm->TBConfXML.Open();
        return dm->SenhaCertificado();
    }

    TPastaPrograma pastaB;
    std::unique_ptr<TDM> dmB;
    std::unique_ptr<Tfrmxml> wB;
    QString senhaDeA;
};

}  // namespace

TEST_F(DuasEstacoes, SemAChaveDizOQueCopiarENaoDestroiASenhaDaOutra)
{
    AbrirB();
    const QString copiar = QStringLiteral("A senha do certificado foi gravada com outra chave de instalação: a de outra "
                                          "estação, ou uma chave desta estação que foi substituída. Copie o arquivo "
                                          "chave-instalacao.key da pasta do programa da estação que a gravou (ou o "
                                          "arquivo que foi substituído, se houver cópia dele) para a pasta do "
                                          "programa desta estação (%1)")
                               .arg(QDir::toNativeSeparators(QDir(pastaB.Caminho()).absolutePath()));
    EXPECT_TRUE(MensagensB().contains(copiar)) << MensagensB();
    EXPECT_FALSE(MensagensB().contains(QStringLiteral("senha está errada"))) << MensagensB();
    EXPECT_TRUE(wB->Paineis[3]->text().isEmpty());
    // The status bar's certificate box says why it cannot be used.
    EXPECT_TRUE(wB->Paineis[1]->toolTip().startsWith(QStringLiteral("Certificado não pode ser usado: ")));
    EXPECT_TRUE(wB->Paineis[1]->toolTip().contains(QStringLiteral("chave-instalacao.key")));
    EXPECT_TRUE(wB->edtSenha->text().isEmpty());

    // B saves its other settings: A's password stays as A stored it.
    wB->MostrarCard(wB->CardConfiguracao);
    Editar(wB->edtMinutos, QStringLiteral("40"));
    wB->SalvarAlteracoes();
    EXPECT_EQ(Gravado("AUTOTIMER"), QStringLiteral("40"));
    EXPECT_EQ(Gravado("SENHA"), senhaDeA);
    EXPECT_TRUE(perguntas.isEmpty());

    // With a key of B's own (made for something else), B's user types the password again:
    // replacing A's is asked; No saves nothing.
    FazerChaveInstalacao(pastaB.Arquivo(QStringLiteral("chave-instalacao.key")));
    resposta = false;
    wB->MostrarCard(wB->CardConfiguracao);
    Editar(wB->edtMinutos, QStringLiteral("41"));
    Editar(wB->edtSenha, kSenhaPfx);
    wB->SalvarAlteracoes();
    ASSERT_EQ(perguntas.size(), 1);
    EXPECT_EQ(perguntas[0],
              QStringLiteral("A senha do certificado gravada no banco de dados foi cifrada com outra chave de "
                             "instalação: a de outra estação, ou uma chave desta estação que foi substituída. Gravar a "
                             "senha digitada faz a estação que tem aquela chave deixar de lê-la, a não ser que use o "
                             "mesmo arquivo chave-instalacao.key. Substituir a senha gravada?"));
    EXPECT_EQ(Gravado("SENHA"), senhaDeA);
    EXPECT_EQ(Gravado("AUTOTIMER"), QStringLiteral("40"));
    EXPECT_EQ(wB->CardPanel1->currentWidget(), wB->CardConfiguracao);
    EXPECT_TRUE(wB->edtSenha->text().isEmpty());
    EXPECT_EQ(SenhaLidaPorA(), kSenhaPfx);

    // Yes is the user's choice: B's password replaces it, and A is told what to copy.
    resposta = true;
    Editar(wB->edtSenha, kSenhaPfx);
    wB->SalvarAlteracoes();
    EXPECT_EQ(perguntas.size(), 2);
    EXPECT_EQ(dmB->SenhaCertificado(), kSenhaPfx);
    EXPECT_EQ(Gravado("AUTOTIMER"), QStringLiteral("41"));
    EXPECT_TRUE(SenhaLidaPorA().isEmpty());
    w->SetCertificadoAtivo();
    EXPECT_TRUE(Mensagens().contains(QStringLiteral("Copie o arquivo chave-instalacao.key"))) << Mensagens();
}

// Without the key file every use of the certificate names the file to copy, instead of
// taking the unreadable password for a wrong one: the consultation with its memo, the
// confirmation of a summary and "Status Server".
TEST_F(DuasEstacoes, SemAChaveCadaUsoDoCertificadoNomeiaOArquivoACopiar)
{
    dm->ExecutaComando(QStringLiteral("insert into xmlnfe (ID, CHNFE, XNOME, DHEMI, VNF, NFE, DFE, CODLOJA, MANIFESTADA) "
                                      "values (900, '35000000000000000000550010000009001000009001', 'Emitente', "
                                      "current_timestamp, 1, 'F', 'T', 0, 0)"));
    AbrirB();
    const QString arquivo = QStringLiteral("Copie o arquivo chave-instalacao.key");
    auto semSenhaErrada = [](const QString& texto) {
        for (const char* errado : {"senha está errada", "Falha ao assinar", "Erro ao ler informações do Certificado"})
            EXPECT_FALSE(texto.contains(QString::fromUtf8(errado))) << texto.toStdString();
    };
    const struct {
        const char* nome;
        std::function<void()> executar;
    } usos[] = {
        {"Consultar SEFAZ", [&] { wB->ConsultarSEFAZ(); }},
        {"Manifestar Nota",
         [&] {
             if (!dmB->TBXmlDfe.Active())
                 dmB->TBXmlDfe.Open();
             ASSERT_EQ(dmB->TBXmlDfe.RecordCount(), 1);
             wB->btnManifestarNota->click();
         }},
    };
    for (const auto& u : usos) {
        SCOPED_TRACE(u.nome);
        wB->ListBoxError->clear();
        u.executar();
        EXPECT_TRUE(MensagensB().contains(arquivo)) << MensagensB();
        semSenhaErrada(MensagensB());
        semSenhaErrada(wB->Memo1->toPlainText());
    }
    EXPECT_EQ(Valor(*dm, QStringLiteral("select MANIFESTADA from xmlnfe where ID = 900")).toInt(), 0);

    // "Status Server": the error box says it too.
    wB->MostrarCard(wB->CardConfiguracao);
    wB->findChild<QPushButton*>(QStringLiteral("btnStatusServer"))->click();
    QStringList caixas;
    for (QMessageBox* m : wB->findChildren<QMessageBox*>()) {
        caixas << m->text();
        m->close();
    }
    ASSERT_EQ(caixas.size(), 1);
    EXPECT_TRUE(caixas[0].contains(arquivo)) << caixas[0].toStdString();
    semSenhaErrada(caixas[0]);
}

// B set up with A's database and an ini whose passwords are written in clear, before A's key
// file is copied (none at all, or an empty file): no key is made here, the ini stays as
// written, and the lines name the file to copy; once it is here, the next start encrypts the
// clear passwords with A's key, and nothing is said to be undecipherable.
TEST_F(DuasEstacoes, SemAChaveNenhumaChaveEFeitaEOIniFicaComoEsta)
{
    const QString chaveA = pasta->Arquivo(QStringLiteral("chave-instalacao.key"));
    const QString chaveB = pastaB.Arquivo(QStringLiteral("chave-instalacao.key"));
    const QString iniB = pastaB.Arquivo(QStringLiteral("TrataXml.ini"));
    const QByteArray claro = ("[Banco de Dados]\nArquivo=" + dm->ArquivoBanco() +
                              "\nSenha=banco123\n[Servidor Nuvem]\nEndereco=https://exemplo.invalid:8778\n"
                              "Senha=nuvem123\n")
                                 .toUtf8();
    const QString pastaDeB = QDir::toNativeSeparators(QDir(pastaB.Caminho()).absolutePath());
    const auto lerArquivo = [](const QString& AArquivo) {
        QFile f(AArquivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(ausente)");
    };
    for (const bool vazia : {false, true}) {
        SCOPED_TRACE(vazia ? "arquivo de chave vazio" : "sem arquivo de chave");
        QFile::remove(chaveB);
        {
            QFile f(iniB);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(claro);
        }
        if (vazia) {
            QFile f(chaveB);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        AbrirB();
        EXPECT_EQ(QFile::exists(chaveB), vazia);
        EXPECT_EQ(QFileInfo(chaveB).size(), 0);
        EXPECT_EQ(lerArquivo(iniB), claro);
        for (const char* de : {"do banco de dados", "do servidor de upload"})
            EXPECT_TRUE(MensagensB().contains(
                QStringLiteral("O valor de Senha %1 continua em texto claro no arquivo %2 até que o arquivo "
                               "chave-instalacao.key da estação que cifrou a senha do certificado da loja 000 no banco "
                               "de dados seja copiado para %3")
                    .arg(QString::fromUtf8(de), iniB, pastaDeB)))
                << MensagensB();
        EXPECT_EQ(Gravado("SENHA"), senhaDeA);
    }

    ASSERT_TRUE(QFile::remove(chaveB));
    ASSERT_TRUE(QFile::copy(chaveA, chaveB));
    AbrirB();
    const QByteArray cifrado = lerArquivo(iniB);
    EXPECT_FALSE(cifrado.contains("banco123")) << cifrado.toStdString();
    EXPECT_FALSE(cifrado.contains("nuvem123")) << cifrado.toStdString();
    TMemIniFile ini;
    ini.LoadFromFile(iniB);
    for (const auto& [secao, valor] : {std::pair{"Banco de Dados", "banco123"}, std::pair{"Servidor Nuvem", "nuvem123"}}) {
        const TSegredo lido = LerSegredo(ini.ReadString(QString::fromUtf8(secao), QStringLiteral("Senha"), QString()), chaveA);
        EXPECT_EQ(lido.Estado, TSegredo::Lido) << secao;
        EXPECT_EQ(lido.Valor, QString::fromUtf8(valor)) << secao;
    }
    EXPECT_FALSE(MensagensB().contains(QStringLiteral("decifrar"))) << MensagensB();
    EXPECT_FALSE(MensagensB().contains(QStringLiteral("texto claro"))) << MensagensB();
    EXPECT_EQ(dmB->SenhaCertificado(), kSenhaPfx);
}

// A password typed on B's card while a stored value needs A's key file (the ini's upload key,
// another store's certificate password, or the edited store's own, encrypted by A) makes no key
// unasked: the card asks whether that key is lost; No says to copy that file first (and that the
// card asks) and keeps what is stored; typing again, as that line says, asks again.
TEST_F(DuasEstacoes, SenhaDigitadaNaoFazChaveEnquantoOutroValorPedeADeOutraEstacao)
{
    const QString chaveA = pasta->Arquivo(QStringLiteral("chave-instalacao.key"));
    const QString chaveB = pastaB.Arquivo(QStringLiteral("chave-instalacao.key"));
    const QString iniB = pastaB.Arquivo(QStringLiteral("TrataXml.ini"));
    const QString iniSemSegredo = ("[Banco de Dados]\nArquivo=" + dm->ArquivoBanco() + "\n");
    const struct {
        const char* nome;
        QString ini;
        bool outraLoja;  // store 001's row, encrypted by A
        const char* outro;
    } casos[] = {
        {"a chave do upload no ini",
         iniSemSegredo + "[Servidor Nuvem]\nChave=" + CifrarSegredo(QStringLiteral("k3y"), chaveA) + "\n", false,
         "[Servidor Nuvem] Chave"},
        {"a senha de outra loja", iniSemSegredo, true, "a senha do certificado da loja 001 no banco de dados"},
        {"a senha desta loja", iniSemSegredo, false, "a senha do certificado da loja 000 no banco de dados"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        {
            QFile f(iniB);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.ini.toUtf8());
        }
        dm->ExecutaComando(QStringLiteral("delete from xmlcfg where CODLOJA = 1"));
        if (c.outraLoja)
            dm->ExecutaComando(QStringLiteral("insert into xmlcfg (ID, CODLOJA, SENHA, SSLLIB, TIMEINTERVAL, "
                                              "IDDFEAUTOINC, AUTOEXECUTE, AUTOTIMER) values (900, 1, '%1', '02', "
                                              "1000, 0, 0, 30)")
                                   .arg(CifrarSegredo(QStringLiteral("outra"), chaveA)));
        AbrirB();
        perguntas.clear();
        resposta = false;
        wB->MostrarCard(wB->CardConfiguracao);
        Editar(wB->edtSenha, kSenhaPfx);
        ASSERT_EQ(perguntas.size(), 1);
        EXPECT_TRUE(perguntas[0].startsWith(QStringLiteral("A chave de instalação que cifrou %1 não está nesta "
                                                           "estação")
                                                .arg(QString::fromUtf8(c.outro))))
            << perguntas[0];
        EXPECT_TRUE(perguntas[0].contains(QStringLiteral("Essa chave se perdeu?"))) << perguntas[0];
        EXPECT_TRUE(wB->edtSenha->text().isEmpty());
        // Typed again in the same box, as the line says: asked again, the line said once.
        Editar(wB->edtSenha, QStringLiteral("1"));
        EXPECT_EQ(perguntas.size(), 2);
        EXPECT_TRUE(wB->edtSenha->text().isEmpty());
        wB->SalvarAlteracoes();
        EXPECT_FALSE(QFile::exists(chaveB));
        EXPECT_EQ(Valor(*dm, QStringLiteral("select SENHA from xmlcfg where CODLOJA = 0")).toString(), senhaDeA);
        EXPECT_EQ(MensagensB().count(QStringLiteral("A senha digitada não foi guardada")), 1) << MensagensB();
        EXPECT_TRUE(MensagensB().contains(
            QStringLiteral("A senha digitada não foi guardada: copie antes o arquivo chave-instalacao.key da estação "
                           "que cifrou %1 para a pasta do programa desta estação (%2) e abra o programa de novo; a "
                           "senha gravada fica como está. Se essa chave se perdeu, digite a senha de novo e responda "
                           "Sim quando esta tela perguntar se ela se perdeu.")
                .arg(QString::fromUtf8(c.outro), QDir::toNativeSeparators(QDir(pastaB.Caminho()).absolutePath()))))
            << MensagensB();
        EXPECT_EQ(SenhaLidaPorA(), kSenhaPfx);
    }
}

TEST_F(DuasEstacoes, ComAChaveCopiadaLeASenhaEAsDuasSeguemLendo)
{
    ASSERT_TRUE(QFile::copy(pasta->Arquivo(QStringLiteral("chave-instalacao.key")),
                            pastaB.Arquivo(QStringLiteral("chave-instalacao.key"))));
    AbrirB();
    EXPECT_EQ(dmB->SenhaCertificado(), kSenhaPfx);
    EXPECT_EQ(wB->edtSenha->text(), kSenhaPfx);
    EXPECT_EQ(wB->Paineis[3]->text(), icp::kRazaoSocial);
    EXPECT_EQ(dmB->KerboNFe1.SSL()->CertCNPJ(), icp::kCNPJ);

    // B saves the password again, asking nothing; A keeps reading it.
    wB->MostrarCard(wB->CardConfiguracao);
    Editar(wB->edtSenha, kSenhaPfx);
    wB->SalvarAlteracoes();
    EXPECT_TRUE(perguntas.isEmpty());
    EXPECT_NE(Gravado("SENHA"), senhaDeA);
    EXPECT_EQ(SenhaLidaPorA(), kSenhaPfx);
    w->SetCertificadoAtivo();
    EsperarPaineis(icp::kRazaoSocial, QStringLiteral("11.222.333/0001-81"));
}

// This station's key file is lost, with the passwords of two stores and the ini's upload key
// encrypted with it. The start's lines give the way out beside the file to copy; the card asks
// whether the key is lost: No changes nothing; Yes makes a key and keeps the typed password
// with it, while the other store's password and the ini's key stay as they are and are said
// as before. The ini's key typed again in clear stays in clear while store 001 (not the first
// settings row) still needs the lost key.
TEST_F(JanelaCertificado, ChavePerdidaSoComRespostaDoUsuarioFazUmaNova)
{
    Abrir("11222333000181");
    Salvar(pfxEmpresa, kSenhaPfx);
    const QString chave = pasta->Arquivo(QStringLiteral("chave-instalacao.key"));
    const QString ini = pasta->Arquivo(QStringLiteral("TrataXml.ini"));
    const QString pastaDoPrograma = QDir::toNativeSeparators(QDir(pasta->Caminho()).absolutePath());
    const QString senhaLoja001 = CifrarSegredo(QStringLiteral("outra"), chave);
    dm->ExecutaComando(QStringLiteral("insert into xmlcfg (ID, CODLOJA, SENHA, SSLLIB, TIMEINTERVAL, IDDFEAUTOINC, "
                                      "AUTOEXECUTE, AUTOTIMER) values (900, 1, '%1', '02', 1000, 0, 0, 30)")
                           .arg(senhaLoja001));
    const QString senhaLoja000 = Valor(*dm, QStringLiteral("select SENHA from xmlcfg where CODLOJA = 0")).toString();
    const QString chaveCifrada = CifrarSegredo(QStringLiteral("k3y"), chave);
    const auto escreverIni = [&](const QString& AChave) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(("[Servidor Nuvem]\nEndereco=https://exemplo.invalid:8778\nUsuario=ana\nChave=" + AChave + "\n")
                    .toUtf8());
    };
    // Saving the card writes the ini's own keys; the upload's key is what must stay.
    const auto chaveDoIni = [&] {
        TMemIniFile lido;
        lido.LoadFromFile(ini);
        return lido.ReadString(QStringLiteral("Servidor Nuvem"), QStringLiteral("Chave"), QString());
    };
    const auto senhaDaLoja = [&](int ALoja) {
        return Valor(*dm, QStringLiteral("select SENHA from xmlcfg where CODLOJA = %1").arg(ALoja)).toString();
    };
    escreverIni(chaveCifrada);
    ASSERT_TRUE(QFile::remove(chave));
    Reabrir();

    EXPECT_TRUE(Mensagens().contains(QStringLiteral(
        "A senha do certificado foi gravada com outra chave de instalação: a de outra estação, ou uma chave desta "
        "estação que foi substituída. Copie o arquivo chave-instalacao.key da pasta do programa da estação que a "
        "gravou (ou o arquivo que foi substituído, se houver cópia dele) para a pasta do programa desta estação "
        "(%1) e abra o programa de novo. Se essa chave se perdeu, digite-a de novo na tela de configuração, que "
        "pergunta antes de fazer uma chave nova.")
                                                .arg(pastaDoPrograma)))
        << Mensagens();
    EXPECT_TRUE(Mensagens().contains(QStringLiteral("Não foi possível decifrar Chave do servidor de upload no arquivo "
                                                    "%1: foi gravado com outra chave de instalação, a de outra "
                                                    "estação ou uma chave desta estação que foi substituída. Copie o "
                                                    "arquivo chave-instalacao.key da estação que o gravou (ou o "
                                                    "arquivo que foi substituído, se houver cópia dele) para %2; se essa chave se perdeu, grave o valor de novo em "
                                                    "texto claro na seção [Servidor Nuvem]")
                                         .arg(ini, pastaDoPrograma)))
        << Mensagens();

    // No: nothing changes.
    resposta = false;
    w->MostrarCard(w->CardConfiguracao);
    Editar(w->edtSenha, kSenhaPfx);
    ASSERT_EQ(perguntas.size(), 1);
    EXPECT_EQ(perguntas[0],
              QStringLiteral("A chave de instalação que cifrou a senha do certificado da loja 001 no banco de dados "
                             "não está nesta estação (falta o arquivo chave-instalacao.key em %1). Essa chave se "
                             "perdeu?\nSim faz uma chave nova nesta estação e guarda com ela a senha digitada; os "
                             "valores cifrados com a chave perdida ficam como estão até que cada um seja digitado de "
                             "novo. Se depois um arquivo chave-instalacao.key for copiado para cá, ele substitui a "
                             "chave feita agora, e o que foi digitado com ela terá de ser digitado de novo.\nNão deixa "
                             "tudo como está.")
                  .arg(pastaDoPrograma));
    EXPECT_TRUE(w->edtSenha->text().isEmpty());
    w->SalvarAlteracoes();
    EXPECT_FALSE(QFileInfo::exists(chave));
    EXPECT_EQ(senhaDaLoja(0), senhaLoja000);
    EXPECT_EQ(senhaDaLoja(1), senhaLoja001);
    EXPECT_EQ(chaveDoIni(), chaveCifrada);

    // Yes: a key is made here and the typed password kept with it; replacing the stored one is not
    // asked again.
    resposta = true;
    w->MostrarCard(w->CardConfiguracao);
    Editar(w->edtSenha, kSenhaPfx);
    ASSERT_EQ(perguntas.size(), 2);
    EXPECT_EQ(perguntas[1], perguntas[0]);
    EXPECT_EQ(w->edtSenha->text(), kSenhaPfx);
    EXPECT_EQ(QFileInfo(chave).size(), 32);
    w->SalvarAlteracoes();
    EXPECT_EQ(perguntas.size(), 2);
    const TSegredo nova = LerSegredo(senhaDaLoja(0), chave);
    EXPECT_EQ(nova.Estado, TSegredo::Lido);
    EXPECT_EQ(nova.Valor, kSenhaPfx);
    EXPECT_EQ(senhaDaLoja(1), senhaLoja001);
    EXPECT_EQ(LerSegredo(senhaLoja001, chave).Estado, TSegredo::OutraChave);
    EXPECT_EQ(chaveDoIni(), chaveCifrada);

    // The next start reads it; the ini's key is said as before.
    Reabrir();
    EXPECT_EQ(dm->SenhaCertificado(), kSenhaPfx);
    EXPECT_EQ(w->edtSenha->text(), kSenhaPfx);
    EXPECT_FALSE(Mensagens().contains(QStringLiteral("A senha do certificado foi gravada"))) << Mensagens();
    EXPECT_TRUE(Mensagens().contains(QStringLiteral("Não foi possível decifrar Chave do servidor de upload"))) << Mensagens();
    // Store 001's password, on its card, as before.
    dm->varcodigolojaatual = 1;
    dm->TBConfXML.Close();
    dm->TBConfXML.Open();
    EXPECT_TRUE(dm->AvisoSenhaCertificado().startsWith(QStringLiteral("A senha do certificado foi gravada com outra "
                                                                       "chave de instalação")))
        << dm->AvisoSenhaCertificado();
    EXPECT_TRUE(dm->AvisoSenhaCertificado().contains(QStringLiteral("Se essa chave se perdeu, digite-a de novo")))
        << dm->AvisoSenhaCertificado();

    // The ini's key typed again in clear: kept in clear while store 001 needs the lost key.
    escreverIni(QStringLiteral("k3y"));
    Reabrir();
    EXPECT_EQ(chaveDoIni(), QStringLiteral("k3y"));
    EXPECT_TRUE(Mensagens().contains(QStringLiteral(
        "O valor de Chave do servidor de upload continua em texto claro no arquivo %1 até que o arquivo "
        "chave-instalacao.key da estação que cifrou a senha do certificado da loja 001 no banco de dados seja "
        "copiado para %2; se essa chave se perdeu, digite de novo a senha do certificado da loja 001 no banco de "
        "dados (na tela de configuração, que pergunta antes de fazer uma chave nova)")
                                                .arg(ini, pastaDoPrograma)))
        << Mensagens();
    EXPECT_EQ(senhaDaLoja(1), senhaLoja001);
}

// One store, its password encrypted with this station's key, and the key file then lost (removed,
// or left empty): typing the password asks whether the key is lost before any key is made, and
// says what stands at the key file's name. No makes nothing and keeps the stored value; typing
// again, as the refusal says, asks again; Yes makes a key and keeps the password, read at the next
// start. After each answer the typing goes on in the password box. The old key file copied back
// over the new one: the password typed with the new key is said to be another key's, this
// station's replaced one included.
TEST_F(JanelaCertificado, UmaLojaSemAChavePerguntaAntesDeFazerUma)
{
    Abrir("11222333000181");
    Salvar(pfxEmpresa, kSenhaPfx);
    const QString chave = pasta->Arquivo(QStringLiteral("chave-instalacao.key"));
    const QString pastaDoPrograma = QDir::toNativeSeparators(QDir(pasta->Caminho()).absolutePath());
    const auto ler = [](const QString& AArquivo) {
        QFile f(AArquivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto senhaGravada = [&] {
        return Valor(*dm, QStringLiteral("select SENHA from xmlcfg where CODLOJA = 0")).toByteArray();
    };
    const QByteArray chaveAntiga = ler(chave);
    ASSERT_EQ(chaveAntiga.size(), 32);
    const QByteArray senhaAntiga = senhaGravada();
    const auto abrirComPergunta = [&] {
        Reabrir();
        // The question's box takes the focus, as a real one does.
        w->ConfirmarCertificado = [this](const QString& APergunta) {
            perguntas << APergunta;
            w->edtMinutos->setFocus();
            return resposta;
        };
        w->MostrarCard(w->CardConfiguracao);
        w->edtSenha->setFocus();
    };
    const struct {
        const char* nome;
        bool vazia;
        const char* oQueHa;
    } casos[] = {
        {"sem arquivo de chave", false, "falta o arquivo chave-instalacao.key em %1"},
        {"arquivo de chave vazio", true, "o arquivo chave-instalacao.key em %1 está vazio, sem chave"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        dm->ExecutaComando(QStringLiteral("update xmlcfg set SENHA = '%1' where CODLOJA = 0")
                               .arg(QString::fromLatin1(senhaAntiga)));
        ASSERT_TRUE(QFile::remove(chave));
        if (c.vazia) {
            QFile f(chave);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        abrirComPergunta();
        perguntas.clear();

        // No: no key, the stored value as it was.
        resposta = false;
        Editar(w->edtSenha, kSenhaPfx.left(1));
        ASSERT_EQ(perguntas.size(), 1);
        EXPECT_EQ(perguntas[0],
                  QStringLiteral("A chave de instalação que cifrou a senha do certificado da loja 000 no banco de dados "
                                 "não está nesta estação (%1). Essa chave se perdeu?\nSim faz uma chave nova nesta "
                                 "estação e guarda com ela a senha digitada; os valores cifrados com a chave perdida "
                                 "ficam como estão até que cada um seja digitado de novo. Se depois um arquivo "
                                 "chave-instalacao.key for copiado para cá, ele substitui a chave feita agora, e o que "
                                 "foi digitado com ela terá de ser digitado de novo.\nNão deixa tudo como está.")
                      .arg(QString::fromUtf8(c.oQueHa).arg(pastaDoPrograma)));
        EXPECT_TRUE(w->edtSenha->text().isEmpty());
        EXPECT_EQ(w->focusWidget(), w->edtSenha);
        EXPECT_TRUE(Mensagens().contains(
            QStringLiteral("A senha digitada não foi guardada: copie antes o arquivo chave-instalacao.key da estação "
                           "que cifrou a senha do certificado da loja 000 no banco de dados para a pasta do programa "
                           "desta estação (%1) e abra o programa de novo; a senha gravada fica como está. Se essa "
                           "chave se perdeu, digite a senha de novo e responda Sim quando esta tela perguntar se ela "
                           "se perdeu.")
                .arg(pastaDoPrograma)))
            << Mensagens();
        // Typed again in the box, as the line says: asked again.
        Editar(w->edtSenha, kSenhaPfx.left(1));
        ASSERT_EQ(perguntas.size(), 2);
        EXPECT_EQ(perguntas[1], perguntas[0]);
        EXPECT_TRUE(w->edtSenha->text().isEmpty());
        w->SalvarAlteracoes();
        EXPECT_EQ(QFileInfo::exists(chave), c.vazia);
        EXPECT_EQ(QFileInfo(chave).size(), 0);
        EXPECT_EQ(senhaGravada(), senhaAntiga);

        // Yes: a key, and the typing goes on.
        resposta = true;
        w->MostrarCard(w->CardConfiguracao);
        Editar(w->edtSenha, kSenhaPfx.left(1));
        ASSERT_EQ(perguntas.size(), 3);
        EXPECT_EQ(perguntas[2], perguntas[0]);
        EXPECT_EQ(QFileInfo(chave).size(), 32);
        EXPECT_EQ(w->edtSenha->text(), kSenhaPfx.left(1));
        EXPECT_EQ(w->focusWidget(), w->edtSenha);
        Editar(w->edtSenha, kSenhaPfx);
        w->SalvarAlteracoes();
        EXPECT_EQ(perguntas.size(), 3);
        const TSegredo nova = LerSegredo(QString::fromLatin1(senhaGravada()), chave);
        EXPECT_EQ(nova.Estado, TSegredo::Lido);
        EXPECT_EQ(nova.Valor, kSenhaPfx);

        // The next start reads it.
        Reabrir();
        EXPECT_EQ(dm->SenhaCertificado(), kSenhaPfx);
        EXPECT_EQ(w->edtSenha->text(), kSenhaPfx);
        EXPECT_FALSE(Mensagens().contains(QStringLiteral("A senha do certificado foi gravada"))) << Mensagens();
    }

    // The upload's key, written in clear, is kept encrypted with the key made since.
    const QString ini = pasta->Arquivo(QStringLiteral("TrataXml.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("[Servidor Nuvem]\nEndereco=https://exemplo.invalid:8778\nUsuario=ana\nChave=k3y\n");
    }
    Reabrir();
    EXPECT_FALSE(ler(ini).contains("k3y"));

    // The old key file found and copied back over the one made since.
    {
        QFile f(chave);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(chaveAntiga), 32);
    }
    abrirComPergunta();
    EXPECT_TRUE(dm->SenhaCertificado().isEmpty());
    EXPECT_TRUE(Mensagens().contains(QStringLiteral(
        "A senha do certificado foi gravada com outra chave de instalação: a de outra estação, ou uma chave desta "
        "estação que foi substituída. Copie o arquivo chave-instalacao.key da pasta do programa da estação que a "
        "gravou (ou o arquivo que foi substituído, se houver cópia dele) para a pasta do programa desta estação (%1) "
        "e abra o programa de novo.")
                                                .arg(pastaDoPrograma)))
        << Mensagens();
    EXPECT_TRUE(Mensagens().contains(QStringLiteral("Não foi possível decifrar Chave do servidor de upload no arquivo "
                                                    "%1: foi gravado com outra chave de instalação, a de outra "
                                                    "estação ou uma chave desta estação que foi substituída.")
                                         .arg(ini)))
        << Mensagens();
    EXPECT_FALSE(Mensagens().contains(QStringLiteral("por outra estação"))) << Mensagens();
    EXPECT_FALSE(Mensagens().contains(QStringLiteral("chave de instalação de outra estação"))) << Mensagens();
    // Typed again with the old key: replacing the stored one is asked as that too, and Yes keeps it.
    perguntas.clear();
    resposta = true;
    Editar(w->edtSenha, kSenhaPfx);
    w->SalvarAlteracoes();
    ASSERT_EQ(perguntas.size(), 1);
    EXPECT_TRUE(perguntas[0].startsWith(QStringLiteral("A senha do certificado gravada no banco de dados foi cifrada "
                                                       "com outra chave de instalação: a de outra estação, ou uma "
                                                       "chave desta estação que foi substituída.")))
        << perguntas[0];
    EXPECT_EQ(LerSegredo(QString::fromLatin1(senhaGravada()), chave).Valor, kSenhaPfx);
}

// A key file that holds no key (a copy grown by a line end): a password typed on the card is
// refused with the file's fault and what to do, the window goes on, and nothing stored changes.
TEST_F(JanelaCertificado, SenhaDigitadaSobreChaveQueNaoEUmaChaveEDitaSemQueda)
{
    Abrir("11222333000181");
    Salvar(pfxEmpresa, kSenhaPfx);
    const QString chave = pasta->Arquivo(QStringLiteral("chave-instalacao.key"));
    {
        QFile f(chave);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n");
    }
    const auto bytes = [&] {
        QFile f(chave);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray antes = bytes();
    ASSERT_EQ(antes.size(), 33);
    const QString gravada = Gravado("SENHA");

    w->MostrarCard(w->CardConfiguracao);
    EXPECT_NO_THROW(Editar(w->edtSenha, QStringLiteral("nova")));
    EXPECT_TRUE(w->edtSenha->text().isEmpty());
    const QString linha = w->ListBoxError->item(w->ListBoxError->count() - 1)->text();
    EXPECT_TRUE(linha.contains(QStringLiteral("A senha digitada não foi guardada: ")) &&
                linha.contains(QStringLiteral("tem 33 bytes, e uma chave tem 32")) &&
                linha.contains(QStringLiteral("Se essa chave se perdeu, apague-o")))
        << linha;
    EXPECT_TRUE(perguntas.isEmpty()) << perguntas.join('\n');
    EXPECT_NO_THROW(w->SalvarAlteracoes());
    EXPECT_EQ(Gravado("SENHA"), gravada);
    EXPECT_EQ(bytes(), antes);
}

namespace {

// A click on a side-bar panel (a frame that reacts to the mouse release).
void Clicar(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    QMouseEvent ev(QEvent::MouseButtonRelease, QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

class JanelaUltimoNSU : public AmbienteSefaz {
protected:
    void TearDown() override
    {
        w.reset();
        AmbienteSefaz::TearDown();
    }
    std::unique_ptr<Tfrmxml> w;
};

}  // namespace

TEST_F(JanelaUltimoNSU, ConsultaDoTimerMostraONSUGravadoEMantemOCardComAsEdicoes)
{
    IniciarComLote();
    if (IsSkipped() || HasFatalFailure())
        return;
    GravarConfiguracao(QStringLiteral("02"), {{"ULTNSU", 0}, {"AUTOTIMER", 30}, {"AUTOEXECUTE", 0}});
    w = std::make_unique<Tfrmxml>(*dm, pasta.Caminho(), QStringList());
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
    EXPECT_EQ(w->edtUltNSU->text(), QStringLiteral("0"));

    // An edit not saved yet when the timer's consultation runs: the user stays on the card,
    // with the edit and the NSU the consultation stored.
    w->MostrarCard(w->CardConfiguracao);
    Editar(w->edtMinutos, QStringLiteral("45"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&dm->AutoExec, "timeout"));
    ASSERT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1);
    ASSERT_EQ(Valor(QStringLiteral("select ULTNSU from xmlcfg")).toLongLong(), 6902);
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->CardConfiguracao);
    EXPECT_EQ(w->edtUltNSU->text(), QStringLiteral("6902"));
    EXPECT_EQ(w->edtMinutos->text(), QStringLiteral("45"));
    EXPECT_TRUE(w->EdicaoPendente());

    // Leaving it by the side bar asks first; No puts the saved values back.
    QStringList perguntas;
    w->PerguntarEdicaoPendente = [&](const QString& p) {
        perguntas << p;
        return Tfrmxml::TEdicaoPendente::Descartar;
    };
    Clicar(w->findChild<QWidget*>(QStringLiteral("pnlXMLDFe")));
    EXPECT_EQ(perguntas.size(), 1);
    EXPECT_EQ(w->CardPanel1->currentWidget(), w->cardXMLBaixados);
    EXPECT_EQ(Valor(QStringLiteral("select AUTOTIMER from xmlcfg")).toInt(), 30);
    EXPECT_EQ(w->edtMinutos->text(), QStringLiteral("30"));
    EXPECT_EQ(w->edtUltNSU->text(), QStringLiteral("6902"));
    EXPECT_EQ(dm->TBConfXML.State(), dsBrowse);
    EXPECT_NE(w->CardPanel1->currentWidget(), w->CardConfiguracao);
}

namespace {

// The ". . ." of "Número de Série": the window lists the store's certificates and answers
// with the serial number of the chosen line; an empty store says so and chooses nothing.
TEST_F(JanelaCertificado, EscolhaDoCertificadoListaOsDoRepositorio)
{
    Abrir(nullptr);
    TListaCertificados lista;
    const struct {
        const char* razao;
        const char* cnpj;
        const char* serie;
    } certificados[] = {{"EMPRESA A LTDA", "11222333000181", "0A1B"}, {"EMPRESA B SA", "99888777000109", "0C2D"}};
    for (const auto& c : certificados) {
        TDadosCertificado* d = lista.New();
        d->SetRazaoSocial(QString::fromLatin1(c.razao));
        d->SetCNPJ(QString::fromLatin1(c.cnpj));
        d->SetNumeroSerie(QString::fromLatin1(c.serie));
        d->SetDataVenc(EncodeDate(2030, 1, 31));
    }
    const QStringList itens = Tfrmxml::ItensCertificados(lista);
    ASSERT_EQ(itens.size(), 2);
    EXPECT_EQ(itens[1], QStringLiteral("EMPRESA B SA - CNPJ 99.888.777/0001-09 - validade 31/01/2030 - série 0C2D"));

    // The window's choice is the process's while it lives: the second line is picked.
    const TEscolhaCertificado escolha = DefinirEscolhaCertificado(nullptr);
    DefinirEscolhaCertificado(escolha);
    ASSERT_TRUE(escolha);
    QTimer::singleShot(0, [] {
        auto* dialogo = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialogo)
            return;
        dialogo->setTextValue(dialogo->comboBoxItems().value(1));
        dialogo->accept();
    });
    EXPECT_EQ(escolha(QStringLiteral("Selecione um Certificado"), QStringLiteral("Selecione:"), lista),
              QStringLiteral("0C2D"));
    EXPECT_TRUE(escolha(QStringLiteral("Selecione um Certificado"), QStringLiteral("Selecione:"), TListaCertificados())
                    .isEmpty());
    EXPECT_TRUE(Mensagens().contains(QStringLiteral("Nenhum certificado encontrado")));
    w.reset();
    EXPECT_FALSE(DefinirEscolhaCertificado(nullptr));
}

}  // namespace
