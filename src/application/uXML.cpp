#include "uXML.h"


#include "CadeiaAC.h"
#include "Encerramento.h"
#include "EnvioServidor.h"
#include "ImportacaoMonitorada.h"
#include "Manifestacao.h"
#include "ModeloJBQuery.h"
#include "NotaConferida.h"
#include "ProcessosXML.h"
#include "dXML.h"
#include "unMarvato_Semempresa.h"
#include "uErros.h"

#include "KerboDFeSSL.h"
#include "KerboDFeWinCrypt.h"
#include "KerboFalhaTransporte.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "rtl/DateTime.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace {

const QString kEmAndamento = QStringLiteral("Processo já em andamento: aguarde o término.");
const QString kEnviandoArquivo = QStringLiteral("Enviando arquivo ao servidor...");

// The status bar tells what runs for the length of a scope.
class TAtividade {
public:
    TAtividade(Tfrmxml& AJanela, const QString& ATexto) : FJanela(AJanela) { FJanela.MostrarAtividade(ATexto); }
    ~TAtividade() { FJanela.MostrarAtividade(QString()); }
    TAtividade(const TAtividade&) = delete;
    TAtividade& operator=(const TAtividade&) = delete;

private:
    Tfrmxml& FJanela;
};

const QString kEnderecoContato = QStringLiteral("https://www.marvato.com.br/contato");

const char* const kUFs[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                            "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

// Clickable side-bar panels: the panel and each of its labels run the same action.
std::map<QObject*, std::function<void()>>& AcoesPainel()
{
    static std::map<QObject*, std::function<void()>> m;
    return m;
}

QString DataHora()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// "99.999.999/9999-99" over the digits of a CNPJ.
QString MascaraCNPJ(const QString& cnpj)
{
    QString d;
    for (QChar c : cnpj)
        if (c.isDigit())
            d += c;
    if (d.size() != 14)
        return cnpj;
    return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
}

// A scroll area as large as its content whenever the window has the room: it scrolls only
// on a window smaller than its content, and then only up and down.
class TRolagemNatural : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        const int moldura = 2 * frameWidth();
        return widget()->sizeHint() + QSize(moldura + verticalScrollBar()->sizeHint().width(), moldura);
    }
    QSize minimumSizeHint() const override
    {
        if (!widget())
            return QScrollArea::minimumSizeHint();
        const int moldura = 2 * frameWidth();
        return QSize(widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() + moldura,
                     QScrollArea::minimumSizeHint().height());
    }
};

}  // namespace

Tfrmxml::Tfrmxml(TDM& ADM, const QString& APastaTrabalho, const QStringList& AParametros, QWidget* AParent)
    : QMainWindow(AParent), FDM(ADM), FPastaTrabalho(APastaTrabalho)
{
    setObjectName(QStringLiteral("frmxml"));
    setWindowTitle(QStringLiteral("Marvato - Tratamento de XML"));
    // The ". . ." of "Número de Série" lists the store's certificates in this window's dialog.
    FEscolhaAnterior = DefinirEscolhaCertificado(
        [this](const QString& ATitulo, const QString& ATexto, const TListaCertificados& ACertificados) {
            return EscolherDaLista(ATitulo, ATexto, ACertificados);
        });
    // Never larger than a small screen when it opens in normal state (first run).
    const QScreen* tela = QGuiApplication::primaryScreen();
    resize(tela ? QSize(1100, 720).boundedTo(tela->availableGeometry().size()) : QSize(1100, 720));

    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CriarBarraLateral());
    auto* direita = new QVBoxLayout;
    CardPanel1 = new QStackedWidget(central);
    CardPanel1->setObjectName(QStringLiteral("CardPanel1"));
    CardConfiguracao = CriarCardConfiguracao();
    CardPrincipal = CriarCardGrade(QStringLiteral("DFe"), GridDFe);
    CardPrincipal->setObjectName(QStringLiteral("CardPrincipal"));
    Memo1 = new QPlainTextEdit(CardPrincipal);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setMaximumHeight(140);
    CardPrincipal->layout()->addWidget(Memo1);
    cardXMLBaixados = CriarCardXMLBaixados();
    cardMonitoracao = CriarCardMonitoracao();
    for (QWidget* card : {CardConfiguracao, CardPrincipal, cardXMLBaixados, cardMonitoracao})
        CardPanel1->addWidget(card);
    direita->addWidget(CardPanel1, 1);
    direita->addWidget(CriarAreaMensagens());
    layout->addLayout(direita, 1);
    setCentralWidget(central);

    // Status bar: eight panels in order.
    StatusShow = new QStatusBar(this);
    StatusShow->setObjectName(QStringLiteral("StatusShow"));
    const struct { const char* texto; int largura; } paineis[8] = {
        {"Certificado :", 75}, {"", 30}, {"Empresa :", 60}, {"", 350},
        {"CNPJ :", 50},        {"", 150}, {"Validade :", 60}, {"", 100}};
    for (int i = 0; i < 8; ++i) {
        Paineis[i] = new QLabel(QString::fromUtf8(paineis[i].texto), StatusShow);
        Paineis[i]->setObjectName(QStringLiteral("StatusShowPanel%1").arg(i));
        Paineis[i]->setFixedWidth(paineis[i].largura);
        Paineis[i]->setFrameShape(QFrame::StyledPanel);
        if (i == 0)
            Paineis[i]->setAlignment(Qt::AlignCenter);
        StatusShow->addWidget(Paineis[i]);
    }
    setStatusBar(StatusShow);
    CriarBandeja();

    // The store dialog of the data module is this window's.
    FDM.MostrarDialogoLoja = [this](TJBQuery& lojas) {
        tfrmmarvato_selecionar_empresa dlg(lojas, this);
        dlg.exec();
    };
    FDM.OnMensagem = [this](const QString& m) { AdicionaMensagem(m); };

    // Creation, in order. What the ini holds that could not be read is said after the day's log.
    const QStringList avisosIni = LerConfiguracoesIni();
    FDM.EscolheEmpresa(false);
    AjustaLojaCorreta();
    bool minimiza = false;
    for (const QString& p : AParametros)
        if (p.toUpper().contains(QStringLiteral("MINIMIZA")))
            minimiza = true;
    setWindowState(minimiza ? Qt::WindowMinimized : Qt::WindowMaximized);
    if (!FDM.TBConfXML.Active())
        FDM.TBConfXML.Open();
    CarregarConfiguracao();
    const bool temCertificado =
        FDM.TBConfXML.RecNo() > 0 && (!FDM.TBConfXML.AsString(QStringLiteral("ARQUIVOPFX")).isEmpty() ||
                                      !FDM.TBConfXML.AsString(QStringLiteral("NUMEROSERIE")).isEmpty());
    if (temCertificado) {
        MostrarCard(CardPrincipal);
    } else {
        MostrarCard(CardConfiguracao);
        setWindowState(Qt::WindowNoState);
    }

    FDiaLog = QDate::currentDate();
    QDir(FPastaTrabalho).mkpath(QStringLiteral("Log"));
    FFileLog = QDir(FPastaTrabalho).filePath(QStringLiteral("Log/log-") + FDiaLog.toString(QStringLiteral("ddMMyyyy")) +
                                             QStringLiteral(".txt"));
    // The day's own file only, read whole as its lines are written back at the close: a link at
    // its name is not read, and the close puts the file in its place.
    const TArquivoLido log = LerArquivoComum(FFileLog, qint64(1) << 40, false);
    if (log.Lido()) {
        const QStringList linhas =
            QString::fromUtf8(log.Dados).remove(QLatin1Char('\r')).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ListBoxError->addItems(linhas);
    }
    // The day log follows the date: past midnight the next lines go to the new day's file.
    FTimerDia = new QTimer(this);
    FTimerDia->setInterval(60 * 1000);
    connect(FTimerDia, &QTimer::timeout, this, [this] { VerificarDia(); });
    FTimerDia->start();

    for (const QString& aviso : avisosIni)
        AdicionaMensagem(aviso);
    SetCertificadoAtivo();
    LigarProcessos();
    // The DF-e list shows its rows from the start, not only after a refresh.
    try {
        if (!FDM.TBXmlDfe.Active())
            FDM.TBXmlDfe.Open();
    } catch (const std::exception& e) {
        AdicionaMensagem(QString::fromUtf8(e.what()));
    }
    // Said once, after the day's log: a data folder that went missing starts over empty.
    if (!FDM.SobraRemovida().isEmpty())
        AdicionaMensagem(QStringLiteral("Removida a sobra de uma criação interrompida do banco de dados: ") +
                         QDir::toNativeSeparators(FDM.SobraRemovida()));
    if (!FDM.BancoCriado().isEmpty())
        AdicionaMensagem(QStringLiteral("Banco de dados novo criado em ") + FDM.BancoCriado());
    // A shared settings file whose share is not mounted: the defaults run meanwhile.
    if (const QString link = MotivoLinkSemDestino(FDM.ArquivoIni()); !link.isEmpty())
        AdicionaMensagem(QStringLiteral("O arquivo de configurações %1 %2: valem os valores padrão até que o destino "
                                        "volte, e nada é gravado no lugar do link.")
                             .arg(QDir::toNativeSeparators(FDM.ArquivoIni()), link));
    // The day log's folder on a share that is not mounted: said now, while the share can still be
    // mounted before the close writes the day's messages there.
    const QString pastaLog = QDir(FPastaTrabalho).filePath(QStringLiteral("Log"));
    if (const QString link = MotivoLinkSemDestino(pastaLog); !link.isEmpty())
        AdicionaMensagem(QStringLiteral("A pasta de log %1 %2: as mensagens do dia só serão gravadas se o destino "
                                        "voltar antes de o programa fechar.")
                             .arg(QDir::toNativeSeparators(pastaLog), link));
}

Tfrmxml::~Tfrmxml()
{
    // The closing this window asked for ends with it.
    PedirEncerramento(false);
    FPosicoesProcesso.reset();
    DefinirEscolhaCertificado(FEscolhaAnterior);
    // The workflows go first: no tick of the timer reaches a window being torn down.
    Processos.reset();
    Manifestacao.reset();
    Importacao.reset();
    Envio.reset();
    if (TDFeSSL* ssl = FDM.KerboNFe1.SSL()) {
        ssl->SetAoAguardarEnvio(nullptr);
        ssl->SetAoMudarEnvio(nullptr);
    }
    FDM.MostrarDialogoLoja = nullptr;
    FDM.OnMensagem = nullptr;
    for (auto it = AcoesPainel().begin(); it != AcoesPainel().end();) {
        QObject* o = it->first;
        bool nosso = false;
        for (QObject* p = o; p; p = p->parent())
            if (p == this)
                nosso = true;
        it = nosso ? AcoesPainel().erase(it) : std::next(it);
    }
}

QWidget* Tfrmxml::CriarBarraLateral()
{
    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("BarraLateral"));
    barra->setFixedWidth(210);
    barra->setStyleSheet(QStringLiteral("#BarraLateral { background: #1f3b57; } QLabel { color: white; }"
                                        " QCheckBox { color: white; }"));
    auto* v = new QVBoxLayout(barra);
    auto* logo = new QLabel(QStringLiteral("<b style='font-size:18pt'>Marvato</b>"), barra);
    logo->setObjectName(QStringLiteral("imgLogo"));
    v->addWidget(logo);
    auto* link = new QLabel(QStringLiteral("<a style='color:#9cd' href='https://www.marvato.com.br'>www.marvato.com.br</a>"), barra);
    link->setObjectName(QStringLiteral("lblLink"));
    // Opened here, so that a desktop with no browser is said.
    connect(link, &QLabel::linkActivated, this, [this](const QString& e) { AbrirEndereco(e); });
    v->addWidget(link);
    // The maker's messaging contact: a small speech-bubble picture beside its link.
    auto* contato = new QWidget(barra);
    auto* hc = new QHBoxLayout(contato);
    hc->setContentsMargins(0, 0, 0, 0);
    QPixmap balao(18, 18);
    balao.fill(Qt::transparent);
    {
        QPainter pintor(&balao);
        pintor.setRenderHint(QPainter::Antialiasing);
        pintor.setBrush(QColor(0x9c, 0xdd, 0x9c));
        pintor.setPen(Qt::NoPen);
        pintor.drawEllipse(QRectF(1, 1, 16, 13));
        pintor.drawPolygon(QPolygonF({QPointF(4, 11), QPointF(3, 17), QPointF(9, 13)}));
    }
    auto* imgContato = new QLabel(contato);
    imgContato->setObjectName(QStringLiteral("imgContato"));
    imgContato->setPixmap(balao);
    auto* lblContato = new QLabel(QStringLiteral("<a style='color:#9cd' href='%1'>Fale conosco</a>").arg(kEnderecoContato),
                                  contato);
    lblContato->setObjectName(QStringLiteral("lblContato"));
    connect(lblContato, &QLabel::linkActivated, this, [this](const QString& e) { AbrirEndereco(e); });
    hc->addWidget(imgContato);
    hc->addWidget(lblContato, 1);
    v->addWidget(contato);

    auto painel = [&](const QString& nome, const QString& titulo, const QString& linha, std::function<void()> acao) {
        auto* p = new QFrame(barra);
        p->setObjectName(nome);
        p->setFrameShape(QFrame::StyledPanel);
        p->setCursor(Qt::PointingHandCursor);
        auto* pv = new QVBoxLayout(p);
        auto* t = new QLabel(QStringLiteral("<b>%1</b>").arg(titulo.toHtmlEscaped()), p);
        t->setObjectName(nome + QStringLiteral("Titulo"));
        // The bar is narrow: captions wrap instead of being cut.
        t->setWordWrap(true);
        pv->addWidget(t);
        QLabel* l = nullptr;
        if (!linha.isEmpty()) {
            l = new QLabel(linha, p);
            l->setWordWrap(true);
            pv->addWidget(l);
        }
        for (QObject* o : {static_cast<QObject*>(p), static_cast<QObject*>(t), static_cast<QObject*>(l)})
            if (o) {
                o->installEventFilter(this);
                AcoesPainel()[o] = acao;
            }
        v->addWidget(p);
        return p;
    };
    auto chama = [](std::function<void()>& f) { if (f) f(); };
    // Each of them leaves the settings card: its unsaved edits are settled first.
    painel(QStringLiteral("pnlConsultarSEFAZ"), QStringLiteral("Consultar SEFAZ"), QStringLiteral("Clique aqui para Baixar DFe"),
           [this, chama]() mutable {
               if (SairDaConfiguracao())
                   chama(ConsultarSEFAZ);
           });
    painel(QStringLiteral("pnlXMLDFe"), QStringLiteral("XML DFe"), QStringLiteral("De terceiros ou referênciados"),
           [this, chama]() mutable {
               if (!SairDaConfiguracao())
                   return;
               MostrarCard(cardXMLBaixados);
               chama(MostrarXMLBaixados);
           });
    painel(QStringLiteral("pnlDFe"), QStringLiteral("DFe"), QStringLiteral("Baixados depois de consultar"),
           [this, chama]() mutable {
               if (!SairDaConfiguracao())
                   return;
               MostrarCard(CardPrincipal);
               chama(AtualizarLista);
           });
    painel(QStringLiteral("pnlConsultar90"), QStringLiteral("Consultar 90 Dias"), QStringLiteral("Clique aqui para Baixar DFe"),
           [this, chama]() mutable {
               if (SairDaConfiguracao())
                   chama(ConsultarSEFAZ);
           });
    chkConsultaContinua = new QCheckBox(QStringLiteral("Consulta Contínua"), barra);
    chkConsultaContinua->setObjectName(QStringLiteral("chkConsultaContinua"));
    connect(chkConsultaContinua, &QCheckBox::clicked, this, [this] {
        if (AjustaConsultaContinua)
            AjustaConsultaContinua();
    });
    v->addWidget(chkConsultaContinua);
    v->addStretch(1);
    painel(QStringLiteral("pnlConfiguracoes"), QStringLiteral("Configurações"), QString(), [this] {
        MostrarCard(CardConfiguracao);
        FDM.TBXMLNFe.Close();
    });
    return barra;
}

bool Tfrmxml::eventFilter(QObject* AObjeto, QEvent* AEvento)
{
    if (AEvento->type() == QEvent::MouseButtonRelease) {
        auto it = AcoesPainel().find(AObjeto);
        if (it != AcoesPainel().end() && it->second) {
            auto acao = it->second;  // the action may rebuild the map
            acao();
            return true;
        }
    }
    return QMainWindow::eventFilter(AObjeto, AEvento);
}

QWidget* Tfrmxml::CriarCardGrade(const QString& ATitulo, QTableView*& AGrade)
{
    auto* card = new QWidget(this);
    auto* v = new QVBoxLayout(card);
    v->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(ATitulo.toHtmlEscaped()), card));
    AGrade = new QTableView(card);
    AGrade->setSelectionBehavior(QAbstractItemView::SelectRows);
    AGrade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AGrade->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(AGrade, 1);
    return card;
}

QWidget* Tfrmxml::CriarCardConfiguracao()
{
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("CardConfiguracao"));
    auto* v = new QVBoxLayout(card);
    // The fields at their full height, the store and the status answer beside them; only a
    // window smaller than the fields makes them scroll. The buttons stay in view below.
    auto* rolagem = new TRolagemNatural(card);
    rolagem->setObjectName(QStringLiteral("rolagemConfiguracao"));
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setWidgetResizable(true);
    auto* campos = new QWidget(rolagem);
    auto* form = new QFormLayout(campos);
    form->setContentsMargins(0, 0, 0, 0);
    auto* digitos = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,18}")), card);

    edtUltNSU = new QLineEdit(card);
    edtUltNSU->setObjectName(QStringLiteral("edtUltNSU"));
    edtUltNSU->setValidator(digitos);
    form->addRow(QStringLiteral("Último NSU :"), edtUltNSU);
    connect(edtUltNSU, &QLineEdit::textEdited, this,
            [this](const QString& t) { DefinirCampo(QStringLiteral("ULTNSU"), t.isEmpty() ? QVariant() : QVariant(t.toLongLong())); });

    cbUF = new QComboBox(card);
    cbUF->setObjectName(QStringLiteral("cbUF"));
    for (const char* uf : kUFs)
        cbUF->addItem(QString::fromLatin1(uf));
    cbUF->setCurrentIndex(-1);
    form->addRow(QStringLiteral("UF do Certificado :"), cbUF);
    connect(cbUF, &QComboBox::activated, this, [this] { DefinirCampo(QStringLiteral("UF"), cbUF->currentText()); });

    auto* linhaSerie = new QHBoxLayout;
    edtNumeroSerie = new QLineEdit(card);
    edtNumeroSerie->setObjectName(QStringLiteral("edtNumeroSerie"));
    btnNumeroSerie = new QToolButton(card);
    btnNumeroSerie->setText(QStringLiteral(". . ."));
    linhaSerie->addWidget(edtNumeroSerie);
    linhaSerie->addWidget(btnNumeroSerie);
    form->addRow(QStringLiteral("Número de Série :"), linhaSerie);
    connect(edtNumeroSerie, &QLineEdit::textEdited, this, [this](const QString& t) { DefinirCampo(QStringLiteral("NUMEROSERIE"), t); });
    connect(btnNumeroSerie, &QToolButton::clicked, this, [this] { EscolherCertificado(); });

    edtSenha = new QLineEdit(card);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Senha :"), edtSenha);
    connect(edtSenha, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (FCarregando)
            return;
        EditarLinha();
        QString recusa;
        bool chaveLida = true;
        try {
            recusa = FDM.DefinirSenhaCertificado(t);
        } catch (const std::exception& e) {
            // A key file that holds no key: its line says what to do; nothing here replaces it.
            recusa = QStringLiteral("A senha digitada não foi guardada: ") + MensagemDe(e);
            chaveLida = false;
        }
        if (!recusa.isEmpty()) {
            // The program cannot tell another station's key from one lost here: the user says
            // which before any key is made. After a No the box is empty, and the next typing asks
            // again, as the refusal says.
            if (chaveLida) {
                const bool perdida = Perguntar(FDM.PerguntaChavePerdida());
                // The question's box took the focus: the typing goes on in the password box.
                edtSenha->setFocus();
                if (perdida) {
                    try {
                        FDM.DefinirSenhaCertificado(t, true);
                        FChavePerdidaDita = true;
                        return;
                    } catch (const std::exception& e) {
                        recusa = QStringLiteral("A senha digitada não foi guardada: ") + MensagemDe(e);
                    }
                }
            }
            FCarregando = true;
            edtSenha->clear();
            FCarregando = false;
            // Said once, not at every key.
            if (ListBoxError->count() == 0 ||
                !ListBoxError->item(ListBoxError->count() - 1)->text().endsWith(QStringLiteral(" - ") + recusa))
                AdicionaMensagem(recusa);
        }
    });

    edtIdAutoInc = new QLineEdit(card);
    edtIdAutoInc->setObjectName(QStringLiteral("edtIdAutoInc"));
    edtIdAutoInc->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), card));
    form->addRow(QStringLiteral("Último AutoInc ID :"), edtIdAutoInc);
    connect(edtIdAutoInc, &QLineEdit::textEdited, this, [this](const QString& t) { DefinirCampo(QStringLiteral("IDDFEAUTOINC"), t.toInt()); });

    chkAutomatizar = new QCheckBox(QStringLiteral("Automatizar o processo de Consulta no SEFAZ"), card);
    chkAutomatizar->setObjectName(QStringLiteral("chkAutomatizar"));
    form->addRow(chkAutomatizar);
    connect(chkAutomatizar, &QCheckBox::clicked, this, [this](bool b) { DefinirCampo(QStringLiteral("AUTOEXECUTE"), b ? 1 : 0); });

    edtMinutos = new QLineEdit(card);
    edtMinutos->setObjectName(QStringLiteral("edtMinutos"));
    edtMinutos->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), card));
    form->addRow(QStringLiteral("Minutos para CONSULTA automática:"), edtMinutos);
    connect(edtMinutos, &QLineEdit::textEdited, this, [this](const QString& t) { DefinirCampo(QStringLiteral("AUTOTIMER"), t.toInt()); });
    auto* aviso = new QLabel(QStringLiteral("Não defina intervalo de minutos curtos, isso poderão ocasionar lentidão no computador, "
                                            "use o bom senso, aconselho o tempo ser maior que 30 minutos."),
                             card);
    aviso->setWordWrap(true);
    form->addRow(aviso);

    auto* grupo = new QGroupBox(QStringLiteral("Modo de uso do Certificado"), card);
    grupo->setObjectName(QStringLiteral("rgModoCertificado"));
    auto* gl = new QHBoxLayout(grupo);
    rbNativo = new QRadioButton(QStringLiteral("Nativo Windows"), grupo);
    rbOpenSSL = new QRadioButton(QStringLiteral("OpenSSL"), grupo);
    gl->addWidget(rbNativo);
    gl->addWidget(rbOpenSSL);
    auto* bg = new QButtonGroup(grupo);
    bg->addButton(rbNativo);
    bg->addButton(rbOpenSSL);
    form->addRow(grupo);
    connect(rbNativo, &QRadioButton::clicked, this, [this] {
        DefinirCampo(QStringLiteral("SSLLIB"), QStringLiteral("01"));
        AjustarModoCertificado();
    });
    connect(rbOpenSSL, &QRadioButton::clicked, this, [this] {
        DefinirCampo(QStringLiteral("SSLLIB"), QStringLiteral("02"));
        AjustarModoCertificado();
    });

    auto* linhaPFX = new QHBoxLayout;
    edtArquivoPFX = new QLineEdit(card);
    edtArquivoPFX->setObjectName(QStringLiteral("edtArquivoPFX"));
    btnArquivoPFX = new QToolButton(card);
    btnArquivoPFX->setText(QStringLiteral(". . ."));
    linhaPFX->addWidget(edtArquivoPFX);
    linhaPFX->addWidget(btnArquivoPFX);
    form->addRow(QStringLiteral("Arquivo PFX :"), linhaPFX);
    connect(edtArquivoPFX, &QLineEdit::textEdited, this, [this](const QString& t) { DefinirCampo(QStringLiteral("ARQUIVOPFX"), t); });
    connect(btnArquivoPFX, &QToolButton::clicked, this, [this] { EscolherArquivoPFX(); });

    chkNaobaixaDFe = new QCheckBox(QStringLiteral("Não baixar DFe nesta máquina (Apenas subir arquivos)"), card);
    chkNaobaixaDFe->setObjectName(QStringLiteral("chkNaobaixaDFe"));
    form->addRow(chkNaobaixaDFe);
    chkManifestarAutomatico = new QCheckBox(QStringLiteral("Manifestar Automaticamente"), card);
    chkManifestarAutomatico->setObjectName(QStringLiteral("chkManifestarAutomatico"));
    form->addRow(chkManifestarAutomatico);

    // Store panel: clicking it chooses the store.
    auto* loja = new QFrame(card);
    loja->setObjectName(QStringLiteral("pnlLoja"));
    loja->setFrameShape(QFrame::StyledPanel);
    loja->setCursor(Qt::PointingHandCursor);
    auto* lv = new QVBoxLayout(loja);
    lblLojaRazao = new QLabel(loja);
    lblLojaFantasia = new QLabel(loja);
    lblLojaCNPJ = new QLabel(loja);
    for (QLabel* l : {lblLojaRazao, lblLojaFantasia, lblLojaCNPJ})
        lv->addWidget(l);
    for (QObject* o : {static_cast<QObject*>(loja), static_cast<QObject*>(lblLojaRazao),
                       static_cast<QObject*>(lblLojaFantasia), static_cast<QObject*>(lblLojaCNPJ)}) {
        o->installEventFilter(this);
        AcoesPainel()[o] = [this] { EscolherLoja(); };
    }
    rolagem->setWidget(campos);
    auto* corpo = new QHBoxLayout;
    corpo->addWidget(rolagem);
    auto* lado = new QVBoxLayout;
    lado->addWidget(loja);

    MemoDados = new QPlainTextEdit(card);
    MemoDados->setObjectName(QStringLiteral("MemoDados"));
    MemoDados->setReadOnly(true);
    lado->addWidget(MemoDados, 1);
    auto* porta = new QLabel(QStringLiteral("Por favor, libere a porta 8778 do seu Firewall para poder enviar arquivos ao nossos servidores."), card);
    porta->setWordWrap(true);
    lado->addWidget(porta);
    corpo->addLayout(lado, 1);
    v->addLayout(corpo, 1);
    auto* botoes = new QHBoxLayout;
    auto* salvar = new QPushButton(QStringLiteral("Salvar Alterações"), card);
    salvar->setObjectName(QStringLiteral("btnSalvar"));
    auto* status = new QPushButton(QStringLiteral("Status Server"), card);
    status->setObjectName(QStringLiteral("btnStatusServer"));
    botoes->addWidget(salvar);
    botoes->addWidget(status);
    botoes->addStretch(1);
    v->addLayout(botoes);
    connect(salvar, &QPushButton::clicked, this, [this] {
        try {
            SalvarAlteracoes();
        } catch (const std::exception& e) {
            QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
        }
    });
    connect(status, &QPushButton::clicked, this, [this] {
        if (!GravarConfiguracoesIni())
            return;
        if (StatusServidor)
            StatusServidor();
    });
    return card;
}

QWidget* Tfrmxml::CriarAreaMensagens()
{
    auto* area = new QWidget(this);
    auto* v = new QVBoxLayout(area);
    auto* topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QStringLiteral("<b>Mensagem do sistema</b>"), area));
    topo->addStretch(1);
    auto* limpar = new QPushButton(QStringLiteral("Limpar LOG"), area);
    limpar->setObjectName(QStringLiteral("btnLimparLog"));
    topo->addWidget(limpar);
    v->addLayout(topo);
    ListBoxError = new QListWidget(area);
    ListBoxError->setObjectName(QStringLiteral("ListBoxError"));
    ListBoxError->setMaximumHeight(150);
    // A long line wraps inside the list instead of running off to the right.
    ListBoxError->setWordWrap(true);
    ListBoxError->setTextElideMode(Qt::ElideNone);
    ListBoxError->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBoxError->setResizeMode(QListView::Adjust);
    v->addWidget(ListBoxError);
    connect(limpar, &QPushButton::clicked, this, [this] {
        try {
            LimparLog();
        } catch (const std::exception& e) {
            QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
        }
    });
    connect(ListBoxError, &QListWidget::itemDoubleClicked, this, [this] { AbrirErros(); });
    return area;
}

void Tfrmxml::CriarBandeja()
{
    PopupTray = new QMenu(this);
    PopupTray->setObjectName(QStringLiteral("PopupTray"));
    QAction* abrir = PopupTray->addAction(QStringLiteral("Abrir"));
    PopupTray->addSeparator();
    QAction* fechar = PopupTray->addAction(QStringLiteral("&Fechar"));
    connect(abrir, &QAction::triggered, this, [this] { Abrir(); });
    connect(fechar, &QAction::triggered, this, [this] { Fechar(); });
    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setToolTip(QStringLiteral("Monitor"));
    TrayIcon->setContextMenu(PopupTray);
    QPixmap icone(32, 32);
    icone.fill(QColor(0x1f, 0x3b, 0x57));
    {
        QPainter p(&icone);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Liberation Sans"), 12, QFont::Bold));
        p.drawText(icone.rect(), Qt::AlignCenter, QStringLiteral("XML"));
    }
    TrayIcon->setIcon(QIcon(icone));
    setWindowIcon(QIcon(icone));
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            Abrir();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->show();
}

QStringList Tfrmxml::LerConfiguracoesIni()
{
    const TOpcoesBaixaXML o = LerOpcoesBaixaXML(FDM.ArquivoIni());
    chkAutomatizar->setChecked(o.LeituraAutomatica);
    MostrarOpcoesDaMaquina(o);
    return o.Avisos;
}

void Tfrmxml::MostrarOpcoesDaMaquina(const TOpcoesBaixaXML& AOpcoes)
{
    chkNaobaixaDFe->setChecked(AOpcoes.NaoBaixarDFe);
    chkManifestarAutomatico->setChecked(AOpcoes.ManifestarAutomatico);
    EspelharOpcoes();
}

bool Tfrmxml::GravarConfiguracoesIni()
{
    TOpcoesBaixaXML o;
    o.LeituraAutomatica = chkAutomatizar->isChecked();
    o.NaoBaixarDFe = chkNaobaixaDFe->isChecked();
    o.ManifestarAutomatico = chkManifestarAutomatico->isChecked();
    try {
        GravarOpcoesBaixaXML(FDM.ArquivoIni(), o);
    } catch (const Exception& e) {
        AdicionaMensagem(QStringLiteral("Configurações não salvas: ") + e.Message());
        // What was not saved is not in force: the boxes act at once, so they show the ini again.
        // The automation box edits the settings row, which waits on the card unposted.
        TOpcoesBaixaXML gravadas;  // none, from an ini that cannot be read either
        try {
            gravadas = LerOpcoesBaixaXML(FDM.ArquivoIni());
        } catch (const Exception&) {
        }
        MostrarOpcoesDaMaquina(gravadas);
        return false;
    }
    return true;
}

void Tfrmxml::SetCertificadoAtivo()
{
    // The panels tell the certificate in force: blank when there is none or it cannot be read.
    QString razao, cnpj, validade, problema;
    TDateTime vencimento;
    // A password this workstation cannot read is not a wrong password: say what to copy.
    const QString aviso = FDM.AvisoSenhaCertificado();
    try {
        auto* cert = FDM.KerboNFe1.Configuracoes()->Certificados();
        if (!aviso.isEmpty()) {
            FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 2"));
            AdicionaMensagem(aviso);
            problema = aviso;
        } else if (!cert->NumeroSerie().isEmpty() || !cert->ArquivoPFX().isEmpty()) {
            TDFeSSL* ssl = FDM.KerboNFe1.SSL();
            razao = ssl->CertRazaoSocial();
            cnpj = MascaraCNPJ(ssl->CertCNPJ());
            vencimento = ssl->CertDataVenc();
            validade = FormatDateTime(QStringLiteral("dd/mm/yyyy"), vencimento);
        }
    } catch (const std::exception& e) {
        razao.clear();
        cnpj.clear();
        validade.clear();
        vencimento = TDateTime();
        problema = TextoParaUsuario(MensagemDe(e), false);
        FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 2"));
        AdicionaMensagem(QString::fromUtf8(e.what()));
    }
    Paineis[3]->setText(razao);
    Paineis[5]->setText(cnpj);
    Paineis[7]->setText(validade);
    MostrarEstadoCertificado(razao, validade, vencimento, problema);
}

void Tfrmxml::MostrarEstadoCertificado(const QString& ATitular, const QString& AValidade, TDateTime AVencimento,
                                       const QString& AProblema)
{
    // The certificate box: a mark of its state, the holder and the validity on hovering.
    QLabel* caixa = Paineis[1];
    if (ATitular.isEmpty() && AValidade.isEmpty() && AProblema.isEmpty()) {
        caixa->clear();
        caixa->setToolTip(QStringLiteral("Nenhum certificado em uso"));
        caixa->setAccessibleName(caixa->toolTip());
        return;
    }
    const double agora = Now().Value;
    const bool vencido = !AProblema.isEmpty() || (!AVencimento.IsEmpty() && AVencimento.Value < agora);
    const bool vencendo = !vencido && !AVencimento.IsEmpty() && AVencimento.Value - agora < 30;
    QPixmap marca(14, 14);
    marca.fill(Qt::transparent);
    {
        QPainter p(&marca);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(vencido ? QColor(0xc0, 0x39, 0x2b) : vencendo ? QColor(0xe6, 0x7e, 0x22) : QColor(0x27, 0xae, 0x60));
        p.drawEllipse(1, 1, 12, 12);
    }
    caixa->setPixmap(marca);
    const QString validade = AValidade.isEmpty() ? QString()
                             : vencido           ? QStringLiteral(" - vencido em ") + AValidade
                                                 : QStringLiteral(" - válido até ") + AValidade;
    caixa->setToolTip(AProblema.isEmpty() ? ATitular + validade
                                          : QStringLiteral("Certificado não pode ser usado: ") + AProblema);
    caixa->setAccessibleName(caixa->toolTip());
}

void Tfrmxml::AdicionaMensagem(const QString& ATexto)
{
    AdicionaLinha(DataHora() + QStringLiteral(" - ") + TextoParaUsuario(ATexto, true));
}

QString Tfrmxml::TextoParaUsuario(const QString& ATexto, bool ARegistrar)
{
    // One line: a failure report (transport codes, address, raw answer) goes whole to the log.
    const QString texto = ATexto.trimmed();
    const QString linha = ResumirFalha(texto);
    if (ARegistrar && linha != texto)
        FDM.Log(FDM.ArquivoLogDoriant(), texto);
    // A refused server chain also says where the authority's CA certificates go; the upload
    // server's line names its own setting (ArquivoCA) already.
    if (linha.contains(QLatin1String("servidor de upload"), Qt::CaseInsensitive))
        return linha;
    return ExplicarFalhaCadeiaAC(linha, PastaCertificadosAC(FDM.PastaPrograma()));
}

void Tfrmxml::MostrarAtividade(const QString& ATexto)
{
    if (ATexto.isEmpty())
        StatusShow->clearMessage();
    else
        StatusShow->showMessage(ATexto);
}

QString Tfrmxml::TextoAtividade(const QString& AAcao)
{
    if (AAcao.contains(QLatin1String("DistribuicaoDFe"), Qt::CaseInsensitive))
        return QStringLiteral("Consultando SEFAZ...");
    if (AAcao.contains(QLatin1String("RecepcaoEvento"), Qt::CaseInsensitive))
        return QStringLiteral("Enviando manifestação...");
    if (AAcao.contains(QLatin1String("StatusServico"), Qt::CaseInsensitive))
        return QStringLiteral("Consultando status do servidor da SEFAZ...");
    return QStringLiteral("Aguardando resposta da SEFAZ...");
}

void Tfrmxml::LimparLog()
{
    if (QFile::exists(FFileLog) && !QFile::remove(FFileLog))
        throw Exception(QStringLiteral("Erro ao apagar: ") + FFileLog);
    ListBoxError->clear();
    FInicioDia = 0;
}

QString Tfrmxml::SalvarLog()
{
    VerificarDia();
    return GravarLogDoDia();
}

QString Tfrmxml::GravarLogDoDia()
{
    QByteArray texto;
    for (int i = FInicioDia; i < ListBoxError->count(); ++i)
        texto += ListBoxError->item(i)->text().toUtf8() + '\n';
    try {
        GravarArquivoInteiro(FFileLog, texto, true);
    } catch (const Exception& e) {
        // Said in the list only: a line added through AdicionaLinha would save the log again.
        const QString linha = DataHora() + QStringLiteral(" - ") + e.Message();
        if (ListBoxError->count() == 0 || !ListBoxError->item(ListBoxError->count() - 1)->text().endsWith(e.Message()))
            ListBoxError->addItem(linha);
        return e.Message();
    }
    return QString();
}

void Tfrmxml::VerificarDia()
{
    const QDate hoje = QDate::currentDate();
    if (hoje == FDiaLog)
        return;
    // Close the old day's file with its lines, then start the new one.
    FDiaLog = hoje;
    GravarLogDoDia();
    FInicioDia = ListBoxError->count();
    FFileLog = QDir(FPastaTrabalho).filePath(QStringLiteral("Log/log-") + hoje.toString(QStringLiteral("ddMMyyyy")) +
                                             QStringLiteral(".txt"));
}

void Tfrmxml::MostrarCard(QWidget* ACard)
{
    // A workflow of the timer does not take the user away from settings being edited: they
    // would stay behind on the card, not saved and not in use.
    if (ACard != CardConfiguracao && CardPanel1->currentWidget() == CardConfiguracao && Ocupado() && EdicaoPendente())
        return;
    CardPanel1->setCurrentWidget(ACard);
}

bool Tfrmxml::EdicaoPendente() const
{
    if (FEdicaoGuardada.Ativa)
        return true;
    const TJBQuery& q = FDM.TBConfXML;
    if (q.State() == dsInsert)
        return true;
    if (q.State() != dsEdit)
        return false;
    for (const QString& campo : q.FieldNames())
        if (q.FieldByName(campo) != q.Valor(q.RecNo() - 1, campo))
            return true;
    return false;
}

bool Tfrmxml::SairDaConfiguracao()
{
    if (CardPanel1->currentWidget() != CardConfiguracao)
        return true;
    if (!EdicaoPendente()) {
        // Edited and put back by hand: nothing differs from what is saved.
        if (FDM.TBConfXML.State() == dsEdit)
            FDM.TBConfXML.Cancel();
        return true;
    }
    // Their fate is settled once the workflow that holds them ends.
    if (Ocupado()) {
        AdicionaMensagem(kEmAndamento);
        return false;
    }
    const QString pergunta = QStringLiteral("As alterações das Configurações não foram salvas. Salvar agora?\n"
                                            "Sim: salva e as põe em uso. Não: descarta e volta aos valores salvos.");
    TEdicaoPendente escolha = TEdicaoPendente::Ficar;
    if (PerguntarEdicaoPendente) {
        escolha = PerguntarEdicaoPendente(pergunta);
    } else {
        const auto r = QMessageBox::question(this, windowTitle(), pergunta,
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        escolha = r == QMessageBox::Yes  ? TEdicaoPendente::Salvar
                  : r == QMessageBox::No ? TEdicaoPendente::Descartar
                                         : TEdicaoPendente::Ficar;
    }
    switch (escolha) {
    case TEdicaoPendente::Salvar:
        try {
            SalvarAlteracoes();
        } catch (const std::exception& e) {
            AdicionaMensagem(MensagemDe(e));
        }
        // A save that was refused has said why; the user stays with the edits.
        return !EdicaoPendente();
    case TEdicaoPendente::Descartar:
        DescartarEdicao();
        return true;
    case TEdicaoPendente::Ficar:
        break;
    }
    return false;
}

void Tfrmxml::DescartarEdicao()
{
    FEdicaoGuardada = {};
    TJBQuery& q = FDM.TBConfXML;
    if (q.State() == dsEdit || q.State() == dsInsert)
        q.Cancel();
    // What is saved now: a consultation may have stored its NSU since the row was read.
    if (q.Active())
        q.Refresh();
    CarregarConfiguracao();
}

bool Tfrmxml::UFInformada()
{
    const TJBQuery& q = FDM.TBConfXML;
    if (!q.AsString(QStringLiteral("UF")).trimmed().isEmpty())
        return true;
    AdicionaMensagem(QStringLiteral("Configurações não salvas: escolha a \"UF do Certificado\"."));
    return false;
}

void Tfrmxml::AjustaLojaCorreta()
{
    TDadosLoja d = FDM.AjustaLojaCorreta(FDM.varcodigolojaatual);
    auto* cert = FDM.KerboNFe1.Configuracoes()->Certificados();
    if (!d.Cadastrada && (!cert->NumeroSerie().isEmpty() || !cert->ArquivoPFX().isEmpty()) &&
        FDM.AvisoSenhaCertificado().isEmpty()) {
        // No store row yet (the first consultation makes it from the certificate): the
        // certificate in force names the company meanwhile. SetCertificadoAtivo tells its failures.
        try {
            TDFeSSL* ssl = FDM.KerboNFe1.SSL();
            d.RazaoSocial = StrZero(FDM.varcodigolojaatual, 3) + QStringLiteral(" - ") + ssl->CertRazaoSocial();
            d.CNPJ = QStringLiteral("CNPJ: ") + RetiraMascara(ssl->CertCNPJ());
        } catch (const std::exception&) {
        }
    }
    lblLojaRazao->setText(d.RazaoSocial);
    lblLojaFantasia->setText(d.NomeFantasia);
    lblLojaCNPJ->setText(d.CNPJ);
}

void Tfrmxml::CarregarConfiguracao()
{
    FCarregando = true;
    TJBQuery& q = FDM.TBConfXML;
    const bool tem = q.Active() && q.RecNo() > 0;
    auto texto = [&](const char* campo) { return tem ? q.AsString(QString::fromLatin1(campo)) : QString(); };
    edtUltNSU->setText(texto("ULTNSU"));
    cbUF->setCurrentIndex(cbUF->findText(texto("UF")));
    edtNumeroSerie->setText(texto("NUMEROSERIE"));
    edtSenha->setText(tem ? FDM.SenhaCertificado() : QString());
    edtIdAutoInc->setText(texto("IDDFEAUTOINC"));
    chkAutomatizar->setChecked(tem && q.AsInteger(QStringLiteral("AUTOEXECUTE")) != 0);
    edtMinutos->setText(texto("AUTOTIMER"));
    const bool nativo = !tem || texto("SSLLIB") == QLatin1String("01");
    rbNativo->setChecked(nativo);
    rbOpenSSL->setChecked(!nativo);
    edtArquivoPFX->setText(texto("ARQUIVOPFX"));
    AjustarModoCertificado();
    FCarregando = false;
}

void Tfrmxml::AjustarModoCertificado()
{
    const bool nativo = rbNativo->isChecked();
    edtNumeroSerie->setEnabled(nativo);
    btnNumeroSerie->setEnabled(nativo);
    edtArquivoPFX->setEnabled(!nativo);
    btnArquivoPFX->setEnabled(!nativo);
}

void Tfrmxml::EditarLinha()
{
    TJBQuery& q = FDM.TBConfXML;
    if (!q.Active())
        q.Open();
    if (q.State() == dsEdit || q.State() == dsInsert)
        return;
    FChavePerdidaDita = false;
    if (q.RecNo() > 0) {
        q.Edit();
        return;
    }
    // No row for this store yet: a new one with the defaults, keeping what the card shows.
    q.Insert();
    if (rbOpenSSL->isChecked())
        q.SetField(QStringLiteral("SSLLIB"), QStringLiteral("02"));
    if (!cbUF->currentText().isEmpty())
        q.SetField(QStringLiteral("UF"), cbUF->currentText());
}

void Tfrmxml::DefinirCampo(const QString& ACampo, const QVariant& AValor)
{
    if (FCarregando)
        return;
    EditarLinha();
    FDM.TBConfXML.SetField(ACampo, AValor);
}

void Tfrmxml::SalvarAlteracoes()
{
    // Saving reapplies the settings and refreshes the list: never in the middle of a run.
    if (Ocupado()) {
        AdicionaMensagem(kEmAndamento);
        return;
    }
    TJBQuery& q = FDM.TBConfXML;
    const bool editando = q.State() == dsEdit || q.State() == dsInsert;
    // Settings the program cannot work with, or a refused certificate, save nothing: the user
    // stays on the card.
    if (editando && (!UFInformada() || !AceitarCertificado()))
        return;
    // Nothing is put in use or posted that the ini does not hold.
    if (!GravarConfiguracoesIni())
        return;
    EspelharOpcoes();
    if (editando)
        q.Post();
    MostrarCard(CardPrincipal);
    if (editando) {
        SetCertificadoAtivo();
        AjustaLojaCorreta();
    }
    if (AtualizarLista)
        AtualizarLista();
    const QString pasta = q.RecNo() > 0 ? q.AsString(QStringLiteral("PASTAMONITORACAO")) : QString();
    if (pasta != FDM.varPastaMonitoramento && SubirPastasMonitoradas) {
        // Without an upload server there is nothing to send: the folder is imported unasked.
        bool subir = true;
        if (ServidorUploadConfigurado()) {
            // The import sends what it records: answering No leaves the folder as it is.
            const QString pergunta = QStringLiteral(
                "Deseja subir toda pasta para as nuvens?\nSim importa as notas das pastas monitoradas e as envia ao "
                "servidor. Não deixa as pastas sem importar (\"Subir todos arquivos\" no card de monitoração "
                "importa depois).");
            subir = Confirmar ? Confirmar(pergunta)
                              : QMessageBox::warning(this, windowTitle(), pergunta, QMessageBox::Yes | QMessageBox::No) !=
                                    QMessageBox::No;
        }
        if (subir)
            SubirPastasMonitoradas();
        else
            AdicionaMensagem(QStringLiteral("Pastas monitoradas não importadas: \"Subir todos arquivos\" no card de "
                                            "monitoração as importa e envia."));
    }
}

namespace {

// What a settings row (or the NF-e component) names as certificate: a serial number of the
// certificate store or a PFX file, with its password.
struct TFonteCertificado {
    bool Nativo = false;
    QString Serie;
    QString ArquivoPFX;
    QString Senha;

    bool Vazia() const { return Serie.isEmpty() && ArquivoPFX.isEmpty(); }
    bool operator==(const TFonteCertificado&) const = default;
};

QString SerieNormalizada(const QString& serie) { return QString(serie).remove(QLatin1Char(' ')).trimmed().toUpper(); }

struct TCertificadoLido {
    QString CNPJ;  // digits
    TDateTime Vencimento;
};

// The certificate's CNPJ and expiry, read apart from the NF-e component so the one in force
// stays loaded; raises when the certificate cannot be read.
TCertificadoLido LerCertificado(const TFonteCertificado& AFonte, TDFeSSL* AEmUso)
{
    TDFeSSL leitor;
    leitor.SetSSLCryptLib(AFonte.Nativo ? cryWinCrypt : cryOpenSSL);
    if (AEmUso) {
        leitor.SetStoreLocation(AEmUso->StoreLocation());
        leitor.SetStoreName(AEmUso->StoreName());
    }
    if (AFonte.Nativo)
        leitor.SetNumeroSerie(AFonte.Serie);
    else
        leitor.SetArquivoPFX(AFonte.ArquivoPFX);
    leitor.SetSenha(AFonte.Senha);
    return {ApenasDigitos(leitor.CertCNPJ()), leitor.CertDataVenc()};
}

}  // namespace

bool Tfrmxml::AceitarCertificado()
{
    return AceitarNovoCertificado() && AceitarSubstituirSenha();
}

bool Tfrmxml::Perguntar(const QString& APergunta)
{
    return ConfirmarCertificado ? ConfirmarCertificado(APergunta)
                                : QMessageBox::question(this, windowTitle(), APergunta, QMessageBox::Yes | QMessageBox::No,
                                                        QMessageBox::No) == QMessageBox::Yes;
}

bool Tfrmxml::AceitarSubstituirSenha()
{
    TJBQuery& q = FDM.TBConfXML;
    // The user said the key that encrypted it is lost: no station reads it any more.
    if (FChavePerdidaDita || FDM.SenhaGravada().Estado != TSegredo::OutraChave)
        return true;
    const QVariant gravada = q.Valor(q.RecNo() - 1, QStringLiteral("SENHA"));
    if (q.AsString(QStringLiteral("SENHA")) == gravada.toString())
        return true;
    // Another workstation's password (or one this station wrote with a key replaced since):
    // replacing it locks that one out unless both use one key file.
    const QString arquivo = QFileInfo(FDM.ArquivoChave()).fileName();
    const QString pergunta =
        QStringLiteral("A senha do certificado gravada no banco de dados foi cifrada com outra chave de instalação: a "
                       "de outra estação, ou uma chave desta estação que foi substituída. Gravar a senha digitada faz "
                       "a estação que tem aquela chave deixar de lê-la, a não ser que use o mesmo arquivo %1. "
                       "Substituir a senha gravada?")
            .arg(arquivo);
    if (Perguntar(pergunta))
        return true;
    q.SetField(QStringLiteral("SENHA"), gravada);
    FCarregando = true;
    edtSenha->clear();
    FCarregando = false;
    AdicionaMensagem(FDM.AvisoSenhaCertificado());
    return false;
}

bool Tfrmxml::AceitarNovoCertificado()
{
    TJBQuery& q = FDM.TBConfXML;
    TFonteCertificado nova;
    nova.Nativo = q.AsString(QStringLiteral("SSLLIB")) == QLatin1String("01");
    if (nova.Nativo)
        nova.Serie = SerieNormalizada(q.AsString(QStringLiteral("NUMEROSERIE")));
    else
        nova.ArquivoPFX = q.AsString(QStringLiteral("ARQUIVOPFX"));
    nova.Senha = FDM.SenhaCertificado();

    auto* cfg = FDM.KerboNFe1.Configuracoes();
    TFonteCertificado emVigor;
    emVigor.Nativo = cfg->Geral()->SSLLib() == libWinCrypt;
    emVigor.Serie = SerieNormalizada(cfg->Certificados()->NumeroSerie());
    emVigor.ArquivoPFX = cfg->Certificados()->ArquivoPFX();
    emVigor.Senha = cfg->Certificados()->Senha();
    if (nova.Vazia() || nova == emVigor)
        return true;

    TDFeSSL* ssl = FDM.KerboNFe1.SSL();
    TCertificadoLido lido;
    try {
        lido = LerCertificado(nova, ssl);
    } catch (const std::exception& e) {
        // Unreadable: it never takes the place of a certificate that works, nor is a wrong
        // password saved. Otherwise, with none that works, it is saved and the usual error follows.
        bool emVigorLido = false;
        try {
            emVigorLido = !emVigor.Vazia() && ssl && !ssl->CertCNPJ().isEmpty();
        } catch (const std::exception&) {
        }
        const bool senhaErrada = dynamic_cast<const EKerboDFeSenhaCertificado*>(&e) != nullptr;
        if (!emVigorLido && !senhaErrada)
            return true;
        FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 2"));
        AdicionaMensagem(MensagemDe(e) + (emVigorLido
                                              ? QStringLiteral(" - certificado não gravado, continua em uso o anterior.")
                                              : QStringLiteral(" - certificado não gravado.")));
        // The card shows the certificate in use, not the refused one.
        DesfazerCertificado();
        return false;
    }
    const bool vencido = !lido.Vencimento.IsEmpty() && lido.Vencimento.Value < Now().Value;
    if (vencido && !Perguntar(QStringLiteral("O certificado venceu em %1. Usar mesmo assim?")
                                  .arg(FormatDateTime(QStringLiteral("dd/mm/yyyy"), lido.Vencimento)))) {
        DesfazerCertificado();
        return false;
    }
    // A branch may use its head office's certificate: the CNPJ root (8 digits) tells the company.
    const QString loja = ApenasDigitos(lblLojaCNPJ->text());
    if (loja.size() < 8 || lido.CNPJ.size() < 8 || lido.CNPJ.left(8) == loja.left(8))
        return true;
    const QString pergunta =
        QStringLiteral("O certificado é de outra empresa (CNPJ %1). Usar mesmo assim?").arg(MascaraCNPJ(lido.CNPJ));
    const bool usar = Perguntar(pergunta);
    if (!usar)
        DesfazerCertificado();
    return usar;
}

void Tfrmxml::DesfazerCertificado()
{
    TJBQuery& q = FDM.TBConfXML;
    if (q.State() != dsEdit && q.State() != dsInsert)
        return;
    // A row being inserted has no certificate of its own yet.
    const bool nova = q.State() == dsInsert;
    for (const char* campo : {"NUMEROSERIE", "ARQUIVOPFX", "SENHA", "SSLLIB"}) {
        const QString nome = QString::fromLatin1(campo);
        if (!nova)
            q.SetField(nome, q.Valor(q.RecNo() - 1, nome));
        else if (nome != QLatin1String("SSLLIB"))
            q.SetField(nome, QVariant());
    }
    FCarregando = true;
    edtNumeroSerie->setText(q.AsString(QStringLiteral("NUMEROSERIE")));
    edtArquivoPFX->setText(q.AsString(QStringLiteral("ARQUIVOPFX")));
    edtSenha->setText(FDM.SenhaCertificado());
    const bool nativo = q.AsString(QStringLiteral("SSLLIB")) == QLatin1String("01");
    rbNativo->setChecked(nativo);
    rbOpenSSL->setChecked(!nativo);
    AjustarModoCertificado();
    FCarregando = false;
}

void Tfrmxml::EscolherLoja()
{
    if (Ocupado()) {
        AdicionaMensagem(kEmAndamento);
        return;
    }
    FDM.EscolheEmpresa(true);
    AjustaLojaCorreta();
    CarregarConfiguracao();
    SetCertificadoAtivo();
}

void Tfrmxml::EscolherCertificado()
{
    try {
        // Chosen apart from the NF-e component: the certificate comes into force when saved.
        TDFeSSL escolha;
        escolha.SetSSLCryptLib(cryWinCrypt);
        if (TDFeSSL* ssl = FDM.KerboNFe1.SSL()) {
            escolha.SetStoreLocation(ssl->StoreLocation());
            escolha.SetStoreName(ssl->StoreName());
        }
        const QString serie = escolha.SelecionarCertificado();
        if (!serie.isEmpty()) {
            DefinirCampo(QStringLiteral("NUMEROSERIE"), serie);
            edtNumeroSerie->setText(serie);
        }
    } catch (const std::exception& e) {
        FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 1"));
        AdicionaMensagem(QString::fromUtf8(e.what()));
    }
}

// One line per certificate of the store: holder, CNPJ, expiry and serial number.
QStringList Tfrmxml::ItensCertificados(const TListaCertificados& ACertificados)
{
    QStringList itens;
    for (int i = 0; i < ACertificados.Count(); ++i) {
        const TDadosCertificado& c = *ACertificados.Objects(i);
        const QString nome = c.RazaoSocial().isEmpty() ? c.SubjectName() : c.RazaoSocial();
        itens << QStringLiteral("%1 - CNPJ %2 - validade %3 - série %4")
                     .arg(nome, MascaraCNPJ(c.CNPJ()), DataOuVazio(c.DataVenc()), c.NumeroSerie());
    }
    return itens;
}

QString Tfrmxml::EscolherDaLista(const QString& ATitulo, const QString& ATexto, const TListaCertificados& ACertificados)
{
    const QStringList itens = ItensCertificados(ACertificados);
    if (itens.isEmpty()) {
        AdicionaMensagem(QStringLiteral("Nenhum certificado encontrado no repositório de certificados."));
        return QString();
    }
    bool ok = false;
    const QString escolhido = QInputDialog::getItem(this, ATitulo, ATexto, itens, 0, false, &ok);
    const qsizetype i = ok ? itens.indexOf(escolhido) : -1;
    return i >= 0 ? ACertificados.Objects(int(i))->NumeroSerie() : QString();
}

void Tfrmxml::EscolherArquivoPFX()
{
    QFileDialog dlg(this, QString(), QString(), QStringLiteral("Arquivo Certificado A1 (*.pfx)"));
    dlg.setDefaultSuffix(QStringLiteral("pfx"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty() || dlg.selectedFiles().first().isEmpty())
        return;
    const QString arquivo = dlg.selectedFiles().first();
    DefinirCampo(QStringLiteral("ARQUIVOPFX"), arquivo);
    edtArquivoPFX->setText(arquivo);
}

void Tfrmxml::AbrirErros()
{
    QStringList linhas;
    for (int i = 0; i < ListBoxError->count(); ++i)
        linhas << ListBoxError->item(i)->text();
    TfrmErros dlg(linhas, this);
    dlg.exec();
}

void Tfrmxml::Fechar(bool APorSinal)
{
    ClicounoMenu = true;
    FFechandoPorSinal = APorSinal;
    close();
}

void Tfrmxml::Abrir()
{
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void Tfrmxml::closeEvent(QCloseEvent* AEvent)
{
    const QString falhaLog = SalvarLog();
    // Without a tray nothing would be left to bring the window back or to quit with: closing
    // ends the program as "&Fechar" does.
    if (!ClicounoMenu && !(BandejaDisponivel ? BandejaDisponivel() : QSystemTrayIcon::isSystemTrayAvailable()))
        ClicounoMenu = true;
    if (ClicounoMenu) {
        AEvent->accept();
        // A running job stops at its next file or row and its wait on a server is given up,
        // so the program ends now rather than after the whole job; no new tick starts one.
        PedirEncerramento();
        FDM.AutoExec.stop();
        // The message list ends with the program: a day log that could not keep it is said now.
        if (!falhaLog.isEmpty())
            AvisarLogNaoGravado(falhaLog);
        hide();
        if (TrayIcon)
            TrayIcon->hide();
        QCoreApplication::quit();
        return;
    }
    AEvent->ignore();
    // Only minimise: the window goes to the tray (or the task bar while the icon is not shown).
    if (TrayIcon && TrayIcon->isVisible())
        hide();
    else
        setWindowState(windowState() | Qt::WindowMinimized);
}

void Tfrmxml::AvisarLogNaoGravado(const QString& AFalha)
{
    const QString texto = QStringLiteral("As mensagens do dia se perdem ao fechar: ") + AFalha;
    std::fprintf(stderr, "%s\n", qUtf8Printable(texto));
    std::fflush(stderr);
    // A stop signal may come with nobody at the screen, and the program must end at once.
    if (FFechandoPorSinal)
        return;
    if (AvisarAoEncerrar)
        AvisarAoEncerrar(texto);
    else if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(this, windowTitle(), texto);
}

void Tfrmxml::changeEvent(QEvent* AEvent)
{
    QMainWindow::changeEvent(AEvent);
    if (AEvent->type() == QEvent::WindowStateChange && isMinimized() && QSystemTrayIcon::isSystemTrayAvailable() &&
        TrayIcon && TrayIcon->isVisible())
        QTimer::singleShot(0, this, [this] { hide(); });
}

// --- The workflows ---------------------------------------------------------------------------

void Tfrmxml::LigarProcessos()
{
    // Without an upload server the files stay pending (sent once one is set), said once
    // here rather than for every file of every refresh.
    const TParametrosServidor parametrosEnvio = LerParametrosServidor(FDM.ArquivoIni(), FDM.SenhaDeOutraEstacao());
    Envio = std::make_unique<TEnvioServidor>(FDM, parametrosEnvio);
    const bool envioConfigurado = Envio->Configurado();
    // What reading the ini's secrets could not do is said once at start, the database's and the
    // upload's alike: a value this installation cannot read (which key file to copy), and any left
    // in clear. The upload's unreadable ones also stop each upload, with their line.
    for (const QString& aviso : FDM.AvisosBanco())
        AdicionaMensagem(aviso);
    for (const QString& aviso : QStringList{parametrosEnvio.ErroCredenciais, parametrosEnvio.AvisoIni} +
                                    parametrosEnvio.AvisosValores)
        if (!aviso.isEmpty())
            AdicionaMensagem(aviso);
    Processos = std::make_unique<TProcessosXML>(FDM);
    Manifestacao = std::make_unique<TManifestacao>(FDM);
    Importacao = std::make_unique<TImportacaoMonitorada>(FDM);
    const auto bombear = [] { QCoreApplication::processEvents(); };
    // While a web service is asked, the window repaints and answers clicks (the busy guard
    // refuses a second workflow at once); closing the program gives the wait up.
    const auto aguardar = [] {
        QCoreApplication::processEvents();
        return !EncerramentoPedido();
    };
    if (TDFeSSL* ssl = FDM.KerboNFe1.SSL()) {
        ssl->SetAoAguardarEnvio(aguardar);
        // The status bar says what is awaited, and is back to the certificate afterwards.
        ssl->SetAoMudarEnvio(
            [this](const QString& acao) { MostrarAtividade(acao.isEmpty() ? QString() : TextoAtividade(acao)); });
    }
    Envio->Cliente().AoAguardar = aguardar;

    TProcessosXML& p = *Processos;
    p.ProcessarMensagens = bombear;
    // The workflow logs its messages whole itself.
    p.AdicionaMensagem = [this](const QString& m) {
        AdicionaLinha(DataHora() + QStringLiteral(" - ") + TextoParaUsuario(m, false));
    };
    p.AoAlterarMemo = [this] { MostrarMemo(); };
    p.Progresso = [this](int pos, int total) { MostrarProgressoDFe(pos, total); };
    // The refresh reports a failed upload itself, with the reason the client raised or the
    // server's answer.
    if (envioConfigurado) {
        p.SalvaServidor = [this](const TNotaConferida& nota, const QString& rotulo) {
            const TAtividade atividade(*this, kEnviandoArquivo);
            return Envio->SalvaServidor(nota, rotulo);
        };
        p.UltimaFalhaEnvio = [this] { return Envio->UltimaFalha(); };
    }
    p.MostrarXMLBaixados = [this] {
        // The period covers what the consultation recorded, so it never opens empty on them.
        if (Processos->PrimeiraEmissao.isValid() && Processos->PrimeiraEmissao < edtDataInicial->date())
            edtDataInicial->setDate(Processos->PrimeiraEmissao);
        if (Processos->UltimaEmissao.isValid() && Processos->UltimaEmissao > edtDataFinal->date())
            edtDataFinal->setDate(Processos->UltimaEmissao);
        MostrarCard(cardXMLBaixados);
        if (MostrarXMLBaixados)
            MostrarXMLBaixados();
    };
    p.MostrarCardDFe = [this] { MostrarCard(CardPrincipal); };
    p.SetCertificadoAtivo = [this] { SetCertificadoAtivo(); };
    p.OutroProcessoAtivo = [this] { return FOcupado; };
    p.AoMudarOcupacao = [this](bool ocupado) {
        HabilitarAcoes(!Ocupado());
        if (ocupado) {
            GuardarEdicao();
            FPosicoesProcesso = std::make_unique<TPosicoesListas>(FDM);
            return;
        }
        // The refresh walked the rows it opened with; the grid shows what they are now, on
        // the rows the user had chosen.
        RecarregarDFe();
        FPosicoesProcesso.reset();
        RetomarEdicao();
        MostrarUltNSU();
    };

    TManifestacao& m = *Manifestacao;
    m.AdicionaMensagem = [this](const QString& t) { AdicionaMensagem(t); };
    m.ProcessarMensagens = bombear;
    // Inside a consultation or a tick the list was refreshed just before.
    m.AtualizarLista = [this] {
        MostrarCard(CardPrincipal);
        if (!Processos->Ocupado())
            Processos->AtualizarLista();
    };

    TImportacaoMonitorada& i = *Importacao;
    // The import's lines carry their own time stamp.
    i.AdicionaMensagem = [this](const QString& t) { AdicionaLinha(t); };
    i.ProcessarMensagens = bombear;
    i.ProgressoLegenda = [this](const QString& t) {
        LabelProgress1->setText(t);
        LabelProgress1->show();
    };
    i.ProgressoMaximo = [this](int n) { Progress1->setRange(0, std::max(n, 0)); };
    i.ProgressoPosicao = [this](int n) { Progress1->setValue(n); };
    i.ProgressoVisivel = [this](bool v) {
        Progress1->setVisible(v);
        LabelProgress1->setVisible(v);
    };
    if (envioConfigurado)
        i.SalvaServidor = [this](const TNotaConferida& nota, const QString& rotulo) { return SalvaServidor(nota, rotulo); };
    else
        AdicionaMensagem(QStringLiteral("Servidor de upload não configurado: os arquivos XML ficam guardados e são "
                                        "enviados depois que Endereco for preenchido na seção [Servidor Nuvem] do "
                                        "arquivo ini %1 e o programa aberto de novo (as notas baixadas na primeira "
                                        "atualização da lista, as das pastas monitoradas na próxima varredura delas).")
                             .arg(QDir::toNativeSeparators(FDM.ArquivoIni())));

    // The window's own hooks: side bar, "Salvar Alterações", "Consulta Contínua".
    ConsultarSEFAZ = [this] { ExecutarProcesso([this] { Processos->ConsultarSEFAZ(); }); };
    AtualizarLista = [this] { ExecutarProcesso([this] { Processos->AtualizarLista(); }); };
    SubirPastasMonitoradas = [this] {
        ExecutarProcesso([this] {
            MostrarCard(cardMonitoracao);
            Importacao->SubirPastasMonitoradas();
            // Closing: the list is not read back (every recorded row, for a window that is gone).
            if (EncerramentoPedido())
                return;
            // The card's period covers what the scan recorded, and its total with it.
            if (Importacao->PrimeiraEmissao.isValid() && Importacao->PrimeiraEmissao < DIMon->date())
                DIMon->setDate(Importacao->PrimeiraEmissao);
            if (Importacao->UltimaEmissao.isValid() && Importacao->UltimaEmissao > DFMon->date())
                DFMon->setDate(Importacao->UltimaEmissao);
            AtualizaMonitorados();
        });
    };
    AjustaConsultaContinua = [this] {
        EspelharOpcoes();
        Processos->AjustaConsultaContinua();
        if (chkConsultaContinua->isChecked())
            AdicionaMensagem(Processos->SituacaoConsultaContinua());
    };
    for (QCheckBox* c : {chkNaobaixaDFe, chkManifestarAutomatico, chkConsultaContinua})
        connect(c, &QCheckBox::toggled, this, [this] { EspelharOpcoes(); });

    CriarControlesDFe();
    EspelharOpcoes();
}

void Tfrmxml::CriarControlesDFe()
{
    auto* v = qobject_cast<QVBoxLayout*>(CardPrincipal->layout());
    auto* botoes = new QHBoxLayout;
    btnAtualizarLista = new QPushButton(QStringLiteral("Atualizar Lista"), CardPrincipal);
    btnAtualizarLista->setObjectName(QStringLiteral("btnAtualizarLista"));
    btnManifestarNota = new QPushButton(QStringLiteral("Manifestar Nota"), CardPrincipal);
    btnManifestarNota->setObjectName(QStringLiteral("btnManifestarNota"));
    btnManifestarTodas = new QPushButton(QStringLiteral("Manifestar Todas"), CardPrincipal);
    btnManifestarTodas->setObjectName(QStringLiteral("btnManifestarTodas"));
    for (QPushButton* b : {btnAtualizarLista, btnManifestarNota, btnManifestarTodas})
        botoes->addWidget(b);
    botoes->addStretch(1);
    // The rows waiting for their full invoice; the current row is the one "Manifestar Nota"
    // confirms.
    ModeloDFe = new TModeloJBQuery(FDM.TBXmlDfe,
                                   {{QStringLiteral("XNUMERONFE"), 10, QStringLiteral("Número NFe")},
                                    {QStringLiteral("DHEMI"), 10, QStringLiteral("Emissão")},
                                    {QStringLiteral("XNOME"), 40, QStringLiteral("Emitente")},
                                    {QStringLiteral("CNPJCPF"), 16, QStringLiteral("CNPJ/CPF")},
                                    {QStringLiteral("CHNFE"), 45, QStringLiteral("Chave")},
                                    {QStringLiteral("TIPO"), 8, QStringLiteral("Tipo")},
                                    {QStringLiteral("VNF"), 12, QStringLiteral("Valor")},
                                    {QStringLiteral("INTDEF"), 4, QStringLiteral("DFe"), true},
                                    {QStringLiteral("INTNFE"), 4, QStringLiteral("NFe"), true},
                                    {QStringLiteral("MANIFESTA"), 8, QStringLiteral("Manifesta"), true}},
                                   this);
    LigarGrade(GridDFe, ModeloDFe);
    ProgressDFe = new QProgressBar(CardPrincipal);
    ProgressDFe->setObjectName(QStringLiteral("ProgressDFe"));
    ProgressDFe->hide();
    // Title, buttons, grid, progress, then the memo.
    v->insertLayout(1, botoes);
    v->insertWidget(v->indexOf(GridDFe) + 1, ProgressDFe);

    connect(btnAtualizarLista, &QPushButton::clicked, this, [this] {
        if (AtualizarLista)
            AtualizarLista();
    });
    connect(btnManifestarNota, &QPushButton::clicked, this,
            [this] { ExecutarProcesso([this] { Manifestacao->ManifestarNota(); }); });
    connect(btnManifestarTodas, &QPushButton::clicked, this, [this] {
        ExecutarProcesso([this] {
            MostrarCard(CardPrincipal);
            Manifestacao->ManifestarNotas();
        });
    });
}

void Tfrmxml::EspelharOpcoes()
{
    if (!Processos)
        return;
    Processos->NaoBaixarDFe = chkNaobaixaDFe->isChecked();
    Processos->ManifestarAutomatico = chkManifestarAutomatico->isChecked();
    Processos->ConsultaContinua = chkConsultaContinua->isChecked();
}

bool Tfrmxml::Ocupado() const { return FOcupado || (Processos && Processos->Ocupado()); }

// The three grids' current rows, kept across a workflow that walks or reopens their lists.
struct TPosicoesListas {
    explicit TPosicoesListas(TDM& ADM) : DFe(ADM.TBXmlDfe), NFe(ADM.TBXMLNFe), Monitorados(ADM.TBMonitoradosXML) {}
    TPosicaoGuardada DFe, NFe, Monitorados;
};

bool Tfrmxml::ExecutarProcesso(const std::function<void()>& AProcesso)
{
    if (Ocupado()) {
        AdicionaMensagem(kEmAndamento);
        return false;
    }
    FOcupado = true;
    HabilitarAcoes(false);
    {
        const TPosicoesListas posicoes(FDM);
        try {
            AProcesso();
        } catch (const std::exception& e) {
            AdicionaMensagem(MensagemDe(e));
        }
    }
    FOcupado = false;
    HabilitarAcoes(!Ocupado());
    return true;
}

void Tfrmxml::HabilitarAcoes(bool AHabilitar)
{
    for (QPushButton* b : {btnAtualizarLista, btnManifestarNota, btnManifestarTodas})
        if (b)
            b->setEnabled(AHabilitar);
    if (GridDFe)
        GridDFe->setEnabled(AHabilitar);
    // A settings row saved or a store chosen mid-run would change what the run works on.
    if (CardConfiguracao)
        CardConfiguracao->setEnabled(AHabilitar);
}

void Tfrmxml::GuardarEdicao()
{
    FEdicaoGuardada = {};
    TJBQuery& q = FDM.TBConfXML;
    if (q.State() != dsEdit && q.State() != dsInsert)
        return;
    TEdicaoGuardada& g = FEdicaoGuardada;
    g.Ativa = true;
    g.Nova = q.State() == dsInsert;
    g.Loja = FDM.varcodigolojaatual;
    g.ID = q.AsInteger(QStringLiteral("ID"));
    // What the user changed; the key is the row's, and the last NSU is the consultation's.
    for (const QString& campo : q.FieldNames()) {
        if (campo == QLatin1String("ID") || campo == QLatin1String("ULTNSU"))
            continue;
        const QVariant valor = q.FieldByName(campo);
        if (g.Nova || valor != q.Valor(q.RecNo() - 1, campo))
            g.Campos.append({campo, valor});
    }
}

void Tfrmxml::RetomarEdicao()
{
    const TEdicaoGuardada g = std::exchange(FEdicaoGuardada, {});
    TJBQuery& q = FDM.TBConfXML;
    // Still being edited (nothing reopened it), or no longer the same store's row.
    if (!g.Ativa || !q.Active() || q.State() != dsBrowse || FDM.varcodigolojaatual != g.Loja)
        return;
    if (g.Nova ? q.RecNo() > 0 : (q.RecNo() == 0 || q.AsInteger(QStringLiteral("ID")) != g.ID))
        return;
    try {
        EditarLinha();
        for (const auto& [campo, valor] : g.Campos)
            q.SetField(campo, valor);
    } catch (const std::exception& e) {
        AdicionaMensagem(MensagemDe(e));
    }
}

void Tfrmxml::MostrarUltNSU()
{
    TJBQuery& cfg = FDM.TBConfXML;
    if (!cfg.Active() || cfg.State() == dsInsert || cfg.RecNo() == 0)
        return;
    try {
        TJBQuery q(FDM.NomeConexao());
        q.SetSQL(QStringLiteral("select ULTNSU from xmlcfg where ID = :id"));
        q.ParamByName(QStringLiteral("id"), cfg.AsInteger(QStringLiteral("ID")));
        q.Open();
        if (q.IsEmpty())
            return;
        const QVariant nsu = q.FieldByName(QStringLiteral("ULTNSU"));
        // A row being edited agrees with the card.
        if (cfg.State() == dsEdit)
            cfg.SetField(QStringLiteral("ULTNSU"), nsu);
        edtUltNSU->setText(nsu.isNull() ? QString() : nsu.toString());
    } catch (const std::exception& e) {
        AdicionaMensagem(MensagemDe(e));
    }
}

void Tfrmxml::RecarregarDFe()
{
    TJBQuery& dfe = FDM.TBXmlDfe;
    if (!dfe.Active() || dfe.State() != dsBrowse)
        return;
    try {
        dfe.Refresh();
    } catch (const std::exception& e) {
        AdicionaMensagem(MensagemDe(e));
    }
}

void Tfrmxml::MostrarMemo()
{
    const QStringList& linhas = Processos->Memo1;
    if (linhas.size() < FLinhasMemo) {
        Memo1->clear();
        FLinhasMemo = 0;
    }
    for (; FLinhasMemo < linhas.size(); ++FLinhasMemo)
        Memo1->appendPlainText(linhas[FLinhasMemo]);
}

void Tfrmxml::MostrarProgressoDFe(int APosicao, int ATotal)
{
    if (ATotal <= 0) {
        ProgressDFe->hide();
        return;
    }
    ProgressDFe->setRange(0, ATotal);
    ProgressDFe->setValue(APosicao + 1);
    ProgressDFe->show();
}

void Tfrmxml::AdicionaLinha(const QString& ALinha)
{
    ListBoxError->addItem(ALinha.trimmed());
    ListBoxError->scrollToBottom();
    // After the close saved the list, a stopped job still says where it stopped.
    if (EncerramentoPedido())
        SalvarLog();
}

bool Tfrmxml::SalvaServidor(const TNotaConferida& ANota, const QString& ARotuloPasta)
{
    FFalhaEnvio.clear();
    if (!Envio)
        return false;
    const TAtividade atividade(*this, kEnviandoArquivo);
    // This file's failure: the user reads its cause, on its line unless the action says it.
    const auto naoConcluido = [&](const QString& ACausa) {
        FFalhaEnvio = ACausa;
        if (!FFalhaEnvioNaLinha)
            AdicionaMensagem(QStringLiteral("Envio ao servidor não concluído (%1): %2")
                                 .arg(QDir::toNativeSeparators(ANota.Origem()), ACausa));
        return false;
    };
    try {
        if (Envio->SalvaServidor(ANota, ARotuloPasta))
            return true;
        // Refused by the server: its answer was logged.
        return naoConcluido(Envio->UltimaFalha());
    } catch (const EFalhaServidor& e) {
        // Not about the file: the action's round ends and says it once.
        FFalhaEnvio = MensagemDe(e);
        throw;
    } catch (const std::exception& e) {
        // The row stays pending for a later attempt.
        FDM.Log(FDM.ArquivoLogXML(),
                QStringLiteral("Envio ao servidor: ") + MensagemDe(e) + QStringLiteral(" (") + ANota.Origem() + u')');
        return naoConcluido(MensagemDe(e));
    }
}
