// The main window's two list cards: the invoices downloaded from the tax authority and the
// company's own invoices found in the monitored folders. Each card searches by period and
// by emitter, key or number, shows the total of what it found, previews, prints or writes
// the DANFE PDFs of its rows, opens a file's folder and copies its path.

#include "uXML.h"

#include "Manifestacao.h"
#include "ModeloJBQuery.h"
#include "PesquisasXML.h"
#include "ProcessosXML.h"
#include "dXML.h"

#include <QAction>
#include <QClipboard>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Enter in a search editor runs the card's search.
class TFiltroEnter : public QObject {
public:
    TFiltroEnter(QObject* AParent, std::function<void()> AAcao) : QObject(AParent), FAcao(std::move(AAcao)) {}

protected:
    bool eventFilter(QObject* AObjeto, QEvent* AEvento) override
    {
        if (AEvento->type() == QEvent::KeyPress) {
            const int tecla = static_cast<QKeyEvent*>(AEvento)->key();
            if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
                FAcao();
                return true;
            }
        }
        return QObject::eventFilter(AObjeto, AEvento);
    }

private:
    std::function<void()> FAcao;
};

void AoTeclarEnter(QWidget* AEditor, std::function<void()> AAcao)
{
    AEditor->installEventFilter(new TFiltroEnter(AEditor, std::move(AAcao)));
}

// The combo's items in order: "Emitente", "Número NFe", "Chave".
FCampodePesquisa CampoDoItem(int AItem)
{
    switch (AItem) {
    case 1:
        return NumeroNFe;
    case 2:
        return ChaveNFe;
    default:
        return Emitente;
    }
}

int ItemDoCampo(FCampodePesquisa ACampo)
{
    switch (ACampo) {
    case NumeroNFe:
        return 1;
    case ChaveNFe:
        return 2;
    default:
        return 0;
    }
}

QDateEdit* CriarData(QWidget* APai, const QString& ANome)
{
    auto* d = new QDateEdit(APai);
    d->setObjectName(ANome);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return d;
}

QComboBox* CriarComboPesquisa(QWidget* APai, const QString& ANome)
{
    auto* c = new QComboBox(APai);
    c->setObjectName(ANome);
    c->addItems({QStringLiteral("Emitente"), QStringLiteral("Número NFe"), QStringLiteral("Chave")});
    return c;
}

QSpinBox* CriarNumero(QWidget* APai, const QString& ANome)
{
    auto* s = new QSpinBox(APai);
    s->setObjectName(ANome);
    s->setRange(0, 999999999);
    return s;
}

// A text editor that keeps what is typed in upper case.
QLineEdit* CriarTextoMaiusculo(QWidget* APai, const QString& ANome)
{
    auto* e = new QLineEdit(APai);
    e->setObjectName(ANome);
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        const QString maiusculo = t.toUpper();
        if (maiusculo == t)
            return;
        const int cursor = e->cursorPosition();
        e->setText(maiusculo);
        e->setCursorPosition(cursor);
    });
    return e;
}

QPushButton* CriarBotao(QWidget* APai, QBoxLayout* ALinha, const QString& ATexto, const QString& ANome)
{
    auto* b = new QPushButton(ATexto, APai);
    b->setObjectName(ANome);
    ALinha->addWidget(b);
    return b;
}

QLabel* CriarCabecalho(QWidget* APai, const QString& ATexto)
{
    auto* l = new QLabel(ATexto, APai);
    l->setStyleSheet(QStringLiteral("background: #1f3b57; color: white; font-weight: bold; padding: 6px;"));
    return l;
}

QTableView* CriarGrade(QWidget* APai, const QString& ANome)
{
    auto* g = new QTableView(APai);
    g->setObjectName(ANome);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    return g;
}

}  // namespace

QWidget* Tfrmxml::CriarCardXMLBaixados()
{
    if (!Pesquisas)
        Pesquisas = std::make_unique<TPesquisasXML>(FDM);

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("cardXMLBaixados"));
    auto* v = new QVBoxLayout(card);
    v->addWidget(CriarCabecalho(card, QStringLiteral(" XML Baixados de terceiros depois de consultados no SEFAZ")));

    auto* filtros = new QHBoxLayout;
    filtros->addWidget(new QLabel(QStringLiteral("Início"), card));
    edtDataInicial = CriarData(card, QStringLiteral("edtDataInicial"));
    filtros->addWidget(edtDataInicial);
    filtros->addWidget(new QLabel(QStringLiteral("Fim"), card));
    edtDataFinal = CriarData(card, QStringLiteral("edtDataFinal"));
    filtros->addWidget(edtDataFinal);
    filtros->addWidget(new QLabel(QStringLiteral("Campo de pesquisa"), card));
    cbPesquisa = CriarComboPesquisa(card, QStringLiteral("cbPesquisa"));
    filtros->addWidget(cbPesquisa);

    cardPesquisaXML = new QStackedWidget(card);
    cardPesquisaXML->setObjectName(QStringLiteral("cardPesquisaXML"));
    cardNumeroNota = new QWidget(cardPesquisaXML);
    cardNumeroNota->setObjectName(QStringLiteral("cardNumeroNota"));
    auto* hn = new QHBoxLayout(cardNumeroNota);
    hn->setContentsMargins(0, 0, 0, 0);
    hn->addWidget(new QLabel(QStringLiteral("Número NFe "), cardNumeroNota));
    edtNumeroNFe = CriarNumero(cardNumeroNota, QStringLiteral("edtNumeroNFe"));
    hn->addWidget(edtNumeroNFe, 1);
    cardOutros = new QWidget(cardPesquisaXML);
    cardOutros->setObjectName(QStringLiteral("cardOutros"));
    auto* ho = new QHBoxLayout(cardOutros);
    ho->setContentsMargins(0, 0, 0, 0);
    lbDescricaoPesquisa = new QLabel(QStringLiteral("Emitente"), cardOutros);
    lbDescricaoPesquisa->setObjectName(QStringLiteral("lbDescricaoPesquisa"));
    ho->addWidget(lbDescricaoPesquisa);
    edtPesquisaStr = CriarTextoMaiusculo(cardOutros, QStringLiteral("edtPesquisaStr"));
    ho->addWidget(edtPesquisaStr, 1);
    cardPesquisaXML->addWidget(cardNumeroNota);
    cardPesquisaXML->addWidget(cardOutros);
    filtros->addWidget(cardPesquisaXML, 1);
    v->addLayout(filtros);

    auto* botoes = new QHBoxLayout;
    QPushButton* pesquisar = CriarBotao(card, botoes, QStringLiteral("Pesquisar"), QStringLiteral("btnPesquisarXML"));
    QPushButton* visualizar = CriarBotao(card, botoes, QStringLiteral("Visualizar"), QStringLiteral("btnVisualizarXML"));
    QPushButton* imprimir = CriarBotao(card, botoes, QStringLiteral("Imprimir"), QStringLiteral("btnImprimirXML"));
    QPushButton* pdfs = CriarBotao(card, botoes, QStringLiteral("Gerar PDFs"), QStringLiteral("btnGerarPDFsXML"));
    QPushButton* nuvem = CriarBotao(card, botoes, QStringLiteral("Subir para nuvem"), QStringLiteral("btnSubirNuvem"));
    QPushButton* pasta = CriarBotao(card, botoes, QStringLiteral("Abrir pasta do XML"), QStringLiteral("btnAbrirPastaXML"));
    QPushButton* caminho =
        CriarBotao(card, botoes, QStringLiteral("Copiar caminho do XML"), QStringLiteral("btnCopiarCaminhoXML"));
    botoes->addStretch(1);
    v->addLayout(botoes);

    GridXMLBaixados = CriarGrade(card, QStringLiteral("GridXMLBaixados"));
    LigarGrade(GridXMLBaixados, new TModeloJBQuery(FDM.TBXMLNFe,
                                                   {{QStringLiteral("XNUMERONFE"), 10, QStringLiteral("Número NFe")},
                                                    {QStringLiteral("DHEMI"), 10, QStringLiteral("Emissão")},
                                                    {QStringLiteral("XNOME"), 43, QStringLiteral("Emitente")},
                                                    {QStringLiteral("CHNFE"), 45, QStringLiteral("Chave")},
                                                    {QStringLiteral("NUVENS"), 4, QString(), true},
                                                    {QStringLiteral("BAIXADO"), 4, QStringLiteral("Baixado"), true},
                                                    {QStringLiteral("VNF"), 12, QStringLiteral("Valor")},
                                                    {QStringLiteral("MANIFESTA"), 8, QStringLiteral("Manifesta"), true}},
                                                   GridXMLBaixados));
    v->addWidget(GridXMLBaixados, 1);
    auto* rodape = new QHBoxLayout;
    ProgressXMLBaixados = new QProgressBar(card);
    ProgressXMLBaixados->setObjectName(QStringLiteral("ProgressXMLBaixados"));
    ProgressXMLBaixados->hide();
    rodape->addWidget(ProgressXMLBaixados, 1);
    rodape->addStretch(1);
    rodape->addWidget(new QLabel(QStringLiteral("Total"), card));
    lbTotalXMLDFe = new QLabel(Pesquisas->FormatarTotal(Currency()), card);
    lbTotalXMLDFe->setObjectName(QStringLiteral("lbTotalXMLDFe"));
    lbTotalXMLDFe->setStyleSheet(QStringLiteral("font-weight: bold;"));
    rodape->addWidget(lbTotalXMLDFe);
    v->addLayout(rodape);

    // The grid's popup menu (also opened by "Subir para nuvem").
    PopupXMLBaixados = new QMenu(card);
    PopupXMLBaixados->setObjectName(QStringLiteral("PopupXMLBaixados"));
    QAction* copiaChave = PopupXMLBaixados->addAction(QStringLiteral("Copia Chave"));
    copiaChave->setObjectName(QStringLiteral("mnuCopiaChave"));
    QAction* sobeAtual = PopupXMLBaixados->addAction(QStringLiteral("Sobe arquivo atual"));
    sobeAtual->setObjectName(QStringLiteral("mnuSobeArquivoAtual"));
    QAction* sobeTodos = PopupXMLBaixados->addAction(QStringLiteral("Sobe todos"));
    sobeTodos->setObjectName(QStringLiteral("mnuSobeTodos"));
    PopupXMLBaixados->addSeparator();
    QAction* manifesta = PopupXMLBaixados->addAction(QStringLiteral("Manifesta"));
    manifesta->setObjectName(QStringLiteral("mnuManifesta"));
    QAction* manifestaTodos = PopupXMLBaixados->addAction(QStringLiteral("Manifesta todos"));
    manifestaTodos->setObjectName(QStringLiteral("mnuManifestaTodos"));
    GridXMLBaixados->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GridXMLBaixados, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupXMLBaixados->popup(GridXMLBaixados->viewport()->mapToGlobal(p)); });
    connect(copiaChave, &QAction::triggered, this, [this] { Proteger([this] { CopiaChave(); }); });
    connect(sobeAtual, &QAction::triggered, this, [this] { SubirArquivoAtual(); });
    connect(sobeTodos, &QAction::triggered, this, [this] { SubirTodos(); });
    connect(manifesta, &QAction::triggered, this, [this] { ManifestaAtual(); });
    connect(manifestaTodos, &QAction::triggered, this, [this] { ManifestaTodos(); });

    // Triggers.
    auto pesquisa = [this] { Proteger([this] { PesquisarXML(CampodePesquisa); }); };
    connect(pesquisar, &QPushButton::clicked, this, pesquisa);
    AoTeclarEnter(edtNumeroNFe, pesquisa);
    AoTeclarEnter(edtPesquisaStr, pesquisa);
    // A date typed or picked by the user searches again; dates set by the program do not.
    for (QDateEdit* d : {edtDataInicial, edtDataFinal})
        connect(d, &QDateEdit::dateChanged, this, [this, d, pesquisa] {
            if (d->hasFocus() || (d->calendarWidget() && d->calendarWidget()->isVisible()))
                pesquisa();
        });
    connect(cbPesquisa, &QComboBox::activated, this, [this](int i) {
        CampodePesquisa = CampoDoItem(i);
        AjustaCampoPesquisa();
    });
    connect(visualizar, &QPushButton::clicked, this, [this] {
        Pesquisas->MostraPreview = true;
        ExecutarComNotas([this] { ImprimirDANFE(FDM.TBXMLNFe); });
    });
    connect(imprimir, &QPushButton::clicked, this, [this] {
        Pesquisas->MostraPreview = false;
        ExecutarComNotas([this] { ImprimirDANFE(FDM.TBXMLNFe); });
    });
    connect(pdfs, &QPushButton::clicked, this, [this] { ExecutarComNotas([this] { GerarPDFs(FDM.TBXMLNFe); }); });
    connect(nuvem, &QPushButton::clicked, this, [this] { PopupXMLBaixados->popup(QCursor::pos()); });
    connect(pasta, &QPushButton::clicked, this, [this] { Proteger([this] { AbrirPastaXML(FDM.TBXMLNFe); }); });
    connect(caminho, &QPushButton::clicked, this, [this] { Proteger([this] { CopiarCaminhoXML(FDM.TBXMLNFe); }); });

    // The side bar's "XML DFe" and the end of a download show this card through the hook.
    MostrarXMLBaixados = [this] { ExibirXMLBaixados(); };
    return card;
}

QWidget* Tfrmxml::CriarCardMonitoracao()
{
    if (!Pesquisas)
        Pesquisas = std::make_unique<TPesquisasXML>(FDM);

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("cardMonitoracao"));
    auto* v = new QVBoxLayout(card);
    v->addWidget(CriarCabecalho(card, QStringLiteral(" Seus arquivos XML emitidos por sua empresa da pasta de monitoração")));

    auto* filtros = new QHBoxLayout;
    filtros->addWidget(new QLabel(QStringLiteral("Início"), card));
    DIMon = CriarData(card, QStringLiteral("DIMon"));
    filtros->addWidget(DIMon);
    filtros->addWidget(new QLabel(QStringLiteral("Fim"), card));
    DFMon = CriarData(card, QStringLiteral("DFMon"));
    filtros->addWidget(DFMon);
    filtros->addWidget(new QLabel(QStringLiteral("Campo de pesquisa"), card));
    ComboBox1 = CriarComboPesquisa(card, QStringLiteral("ComboBox1"));
    filtros->addWidget(ComboBox1);

    cardPesquisaMon = new QStackedWidget(card);
    cardPesquisaMon->setObjectName(QStringLiteral("cardPesquisaMon"));
    cardNumeroMon = new QWidget(cardPesquisaMon);
    cardNumeroMon->setObjectName(QStringLiteral("cardNumeroMon"));
    auto* hn = new QHBoxLayout(cardNumeroMon);
    hn->setContentsMargins(0, 0, 0, 0);
    hn->addWidget(new QLabel(QStringLiteral("Número NFe "), cardNumeroMon));
    SpinEdit1 = CriarNumero(cardNumeroMon, QStringLiteral("SpinEdit1"));
    hn->addWidget(SpinEdit1, 1);
    cardOutrosMon = new QWidget(cardPesquisaMon);
    cardOutrosMon->setObjectName(QStringLiteral("cardOutrosMon"));
    auto* ho = new QHBoxLayout(cardOutrosMon);
    ho->setContentsMargins(0, 0, 0, 0);
    Label18 = new QLabel(QStringLiteral("Emitente"), cardOutrosMon);
    Label18->setObjectName(QStringLiteral("Label18"));
    ho->addWidget(Label18);
    edtValorPesquisa = CriarTextoMaiusculo(cardOutrosMon, QStringLiteral("edtValorPesquisa"));
    ho->addWidget(edtValorPesquisa, 1);
    cardPesquisaMon->addWidget(cardNumeroMon);
    cardPesquisaMon->addWidget(cardOutrosMon);
    filtros->addWidget(cardPesquisaMon, 1);
    v->addLayout(filtros);

    auto* botoes = new QHBoxLayout;
    QPushButton* pesquisar = CriarBotao(card, botoes, QStringLiteral("Pesquisar"), QStringLiteral("btnPesquisarMon"));
    QPushButton* visualizar = CriarBotao(card, botoes, QStringLiteral("Visualizar"), QStringLiteral("btnVisualizarMon"));
    QPushButton* imprimir = CriarBotao(card, botoes, QStringLiteral("Imprimir"), QStringLiteral("btnImprimirMon"));
    QPushButton* pdfs = CriarBotao(card, botoes, QStringLiteral("Gerar PDFs"), QStringLiteral("btnGerarPDFsMon"));
    QPushButton* subir = CriarBotao(card, botoes, QStringLiteral("Subir todos arquivos"), QStringLiteral("btnSubirTodosArquivos"));
    QPushButton* pasta = CriarBotao(card, botoes, QStringLiteral("Abrir pasta do XML"), QStringLiteral("btnAbrirPastaMon"));
    QPushButton* caminho =
        CriarBotao(card, botoes, QStringLiteral("Copiar caminho do XML"), QStringLiteral("btnCopiarCaminhoMon"));
    botoes->addStretch(1);
    v->addLayout(botoes);
    connect(subir, &QPushButton::clicked, this, [this] {
        if (SubirPastasMonitoradas)
            SubirPastasMonitoradas();
    });

    GridMonitorados = CriarGrade(card, QStringLiteral("GridMonitorados"));
    LigarGrade(GridMonitorados, new TModeloJBQuery(FDM.TBMonitoradosXML,
                                                   {{QStringLiteral("XNUMERONFE"), 10, QStringLiteral("Número NFe")},
                                                    {QStringLiteral("DHEMI"), 15, QStringLiteral("Emissão")},
                                                    {QStringLiteral("CHNFE"), 45, QStringLiteral("Chave")},
                                                    {QStringLiteral("NUVENS"), 6, QStringLiteral("Nuvem"), true},
                                                    {QStringLiteral("VNF"), 12, QStringLiteral("Valor")},
                                                    {QStringLiteral("XNOME"), 48, QStringLiteral("Emitente")}},
                                                   GridMonitorados));
    v->addWidget(GridMonitorados, 1);

    // The folder scan's hidden file list and progress bar.
    ListBox1 = new QListWidget(card);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->hide();
    LabelProgress1 = new QLabel(card);
    LabelProgress1->setObjectName(QStringLiteral("LabelProgress1"));
    LabelProgress1->hide();
    Progress1 = new QProgressBar(card);
    Progress1->setObjectName(QStringLiteral("Progress1"));
    Progress1->hide();
    v->addWidget(LabelProgress1);

    auto* rodape = new QHBoxLayout;
    rodape->addWidget(Progress1, 1);
    rodape->addStretch(1);
    rodape->addWidget(new QLabel(QStringLiteral("Total"), card));
    lbTotalEmitidos = new QLabel(Pesquisas->FormatarTotal(Currency()), card);
    lbTotalEmitidos->setObjectName(QStringLiteral("lbTotalEmitidos"));
    lbTotalEmitidos->setStyleSheet(QStringLiteral("font-weight: bold;"));
    rodape->addWidget(lbTotalEmitidos);
    v->addLayout(rodape);

    // Triggers. Changing DIMon or DFMon searches nothing.
    auto pesquisa = [this] { Proteger([this] { AtualizaMonitorados(); }); };
    connect(pesquisar, &QPushButton::clicked, this, pesquisa);
    AoTeclarEnter(SpinEdit1, pesquisa);
    AoTeclarEnter(edtValorPesquisa, pesquisa);
    connect(ComboBox1, &QComboBox::activated, this, [this](int i) {
        CampodePesquisa = CampoDoItem(i);
        AjustaCampoPesquisa();
    });
    connect(visualizar, &QPushButton::clicked, this, [this] {
        Pesquisas->MostraPreview = true;
        ExecutarComNotas([this] { ImprimirDANFE(FDM.TBMonitoradosXML); });
    });
    connect(imprimir, &QPushButton::clicked, this, [this] {
        Pesquisas->MostraPreview = false;
        ExecutarComNotas([this] { ImprimirDANFE(FDM.TBMonitoradosXML); });
    });
    connect(pdfs, &QPushButton::clicked, this,
            [this] { ExecutarComNotas([this] { GerarPDFs(FDM.TBMonitoradosXML); }); });
    connect(pasta, &QPushButton::clicked, this, [this] { Proteger([this] { AbrirPastaXML(FDM.TBMonitoradosXML); }); });
    connect(caminho, &QPushButton::clicked, this,
            [this] { Proteger([this] { CopiarCaminhoXML(FDM.TBMonitoradosXML); }); });

    // Both cards start on the current month, with the editor of the current search field.
    const QDate hoje = QDate::currentDate();
    const QDate inicio(hoje.year(), hoje.month(), 1);
    const QDate fim = inicio.addMonths(1).addDays(-1);
    for (QDateEdit* d : {edtDataInicial, DIMon})
        if (d)
            d->setDate(inicio);
    for (QDateEdit* d : {edtDataFinal, DFMon})
        if (d)
            d->setDate(fim);
    AjustaCampoPesquisa();

    // The status call uses the NF-e component too: not in the middle of a workflow.
    StatusServidor = [this] { ExecutarProcesso([this] { ConsultarStatusServidor(); }); };
    return card;
}

void Tfrmxml::PesquisarXML(FCampodePesquisa ACampo)
{
    TFiltroPesquisa f;
    f.Campo = ACampo;
    f.Texto = edtPesquisaStr->text();
    f.Numero = edtNumeroNFe->value();
    f.DataInicial = edtDataInicial->date();
    f.DataFinal = edtDataFinal->date();
    lbTotalXMLDFe->setText(TPesquisasXML::FormatarTotal(Pesquisas->PesquisarXML(f)));
}

void Tfrmxml::PesquisarMonitorados(FCampodePesquisa ACampo)
{
    TFiltroPesquisa f;
    f.Campo = ACampo;
    f.Texto = edtValorPesquisa->text();
    f.Numero = SpinEdit1->value();
    f.DataInicial = DIMon->date();
    f.DataFinal = DFMon->date();
    lbTotalEmitidos->setText(TPesquisasXML::FormatarTotal(Pesquisas->PesquisarMonitorados(f)));
}

void Tfrmxml::AtualizaMonitorados()
{
    PesquisarMonitorados(CampodePesquisa);
}

void Tfrmxml::AjustaCampoPesquisa()
{
    const bool numero = CampodePesquisa == NumeroNFe;
    const QString descricao = CampodePesquisa == ChaveNFe ? QStringLiteral("Chave da NFe") : QStringLiteral("Emitente");
    // The field is one value for both cards: both combos show it.
    for (QComboBox* c : {cbPesquisa, ComboBox1})
        if (c)
            c->setCurrentIndex(ItemDoCampo(CampodePesquisa));
    auto focar = [this](QWidget* w) {
        if (isVisible() && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
            w->setFocus();
    };
    if (cardPesquisaXML) {
        cardPesquisaXML->setCurrentWidget(numero ? cardNumeroNota : cardOutros);
        if (!numero)
            lbDescricaoPesquisa->setText(descricao);
        focar(numero ? static_cast<QWidget*>(edtNumeroNFe) : edtPesquisaStr);
    }
    if (cardPesquisaMon) {
        cardPesquisaMon->setCurrentWidget(numero ? cardNumeroMon : cardOutrosMon);
        if (!numero)
            Label18->setText(descricao);
        focar(numero ? static_cast<QWidget*>(SpinEdit1) : edtValorPesquisa);
    }
}

void Tfrmxml::ExibirXMLBaixados()
{
    MostrarCard(cardXMLBaixados);
    CampodePesquisa = Emitente;
    AjustaCampoPesquisa();
    Proteger([this] { PesquisarXML(Emitente); });
}

void Tfrmxml::ImprimirDANFE(TJBQuery& ADataSet)
{
    Pesquisas->ImprimirDANFE(ADataSet);
}

void Tfrmxml::GerarPDFs(TJBQuery& ADataSet)
{
    QProgressBar* barra = &ADataSet == &FDM.TBMonitoradosXML ? Progress1 : ProgressXMLBaixados;
    Pesquisas->Progresso = [barra](int APosicao, int ATotal) {
        if (ATotal <= 0) {
            barra->hide();
            return;
        }
        barra->setMaximum(ATotal);
        barra->setValue(APosicao);
        barra->show();
    };
    Pesquisas->ProcessarMensagens = [] { QCoreApplication::processEvents(); };
    try {
        Pesquisas->GerarPDFs(ADataSet);
    } catch (...) {
        barra->hide();
        throw;
    }
    barra->hide();
}

void Tfrmxml::AbrirPastaXML(TJBQuery& ADataSet)
{
    if (!ADataSet.Active() || ADataSet.IsEmpty())
        return;
    QString arquivo = ADataSet.AsString(QStringLiteral("CAMINHOLOCAL")).trimmed();
    if (arquivo.isEmpty() || !QFileInfo::exists(arquivo))
        arquivo = Pesquisas->CaminhoXML(ADataSet);
    if (arquivo.isEmpty())
        return;
    // The folder goes to the desktop as a URL: no command line is built from the stored path.
    const QString pasta = QFileInfo(arquivo).absolutePath();
    if (!QFileInfo(pasta).isDir())
        return;
    if (AbrirPasta)
        AbrirPasta(pasta);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(pasta));
}

void Tfrmxml::CopiarCaminhoXML(TJBQuery& ADataSet)
{
    if (!ADataSet.Active() || ADataSet.IsEmpty())
        return;
    QGuiApplication::clipboard()->setText(ADataSet.AsString(QStringLiteral("CAMINHOLOCAL")));
    Avisar(QStringLiteral("Copiado com sucesso"));
}

void Tfrmxml::CopiaChave()
{
    TJBQuery& q = FDM.TBXMLNFe;
    if (!q.Active() || q.IsEmpty())
        return;
    QGuiApplication::clipboard()->setText(q.AsString(QStringLiteral("CHNFE")));
    Avisar(QStringLiteral("Chave copiada para a área de transferência"));
}

void Tfrmxml::SubirLinhaXML(TJBQuery& ADataSet)
{
    // The row is already recorded: its file's text goes into it and the file is uploaded.
    QString arquivo = ADataSet.AsString(QStringLiteral("CAMINHOLOCAL")).trimmed();
    if (arquivo.isEmpty() || !QFileInfo::exists(arquivo)) {
        const QString baixado = Pesquisas->CaminhoXML(ADataSet);
        if (!baixado.isEmpty())
            arquivo = baixado;
    }
    if (arquivo.isEmpty() || !QFileInfo::exists(arquivo)) {
        AdicionaMensagem(QStringLiteral("Não encontrado ") + arquivo);
        return;
    }
    Processos->GravaXMLNoBanco(arquivo, ADataSet.AsInteger(QStringLiteral("ID")));
    SalvaServidor(arquivo, Processos->RotuloServidor());
}

namespace {

// Closes and opens again a list that is open (its statement stays).
void Reabrir(TJBQuery& AQuery)
{
    if (AQuery.Active())
        AQuery.Refresh();
}

}  // namespace

void Tfrmxml::SubirArquivoAtual()
{
    ExecutarProcesso([this] {
        TJBQuery& q = FDM.TBXMLNFe;
        if (q.Active() && !q.IsEmpty())
            SubirLinhaXML(q);
        Reabrir(q);
        AdicionaMensagem(QStringLiteral("Upload concluído..."));
        Reabrir(FDM.TBMonitoradosXML);
    });
}

void Tfrmxml::SubirTodos()
{
    ExecutarProcesso([this] {
        TJBQuery& q = FDM.TBXMLNFe;
        if (!q.Active())
            return;
        GridXMLBaixados->setEnabled(false);
        try {
            for (q.First(); !q.Eof(); q.Next()) {
                SubirLinhaXML(q);
                QCoreApplication::processEvents();
            }
        } catch (...) {
            GridXMLBaixados->setEnabled(true);
            throw;
        }
        GridXMLBaixados->setEnabled(true);
        Reabrir(FDM.TBMonitoradosXML);
        q.First();
        Reabrir(q);
        AdicionaMensagem(QStringLiteral("Upload concluído..."));
    });
}

void Tfrmxml::ManifestaAtual()
{
    ExecutarProcesso([this] {
        Manifestacao->ManifestaAtual();
        // The grid's confirmation icon follows the row.
        Reabrir(FDM.TBXMLNFe);
    });
}

void Tfrmxml::ManifestaTodos()
{
    ExecutarProcesso([this] {
        if (!FDM.TBXMLNFe.Active())
            return;
        GridXMLBaixados->setEnabled(false);
        try {
            Manifestacao->ManifestaTodos();
        } catch (...) {
            GridXMLBaixados->setEnabled(true);
            throw;
        }
        GridXMLBaixados->setEnabled(true);
        FDM.TBXMLNFe.First();
        Reabrir(FDM.TBXMLNFe);
    });
}

void Tfrmxml::ConsultarStatusServidor()
{
    try {
        TJBQuery& cfg = FDM.TBConfXML;
        if (cfg.State() == dsEdit || cfg.State() == dsInsert)
            cfg.Post();
        MostrarRetorno(Pesquisas->StatusServidor());
    } catch (const std::exception& e) {
        Avisar(QString::fromUtf8(e.what()), true);
    }
}

void Tfrmxml::MostrarRetorno(const QStringList& ALinhas)
{
    MemoDados->clear();
    MemoDados->setPlainText(ALinhas.join(QLatin1Char('\n')));
}

void Tfrmxml::Avisar(const QString& ATexto, bool AErro)
{
    auto* caixa = new QMessageBox(AErro ? QMessageBox::Critical : QMessageBox::Information, windowTitle(), ATexto,
                                  QMessageBox::Ok, this);
    caixa->setAttribute(Qt::WA_DeleteOnClose);
    caixa->open();
}

void Tfrmxml::ExecutarComNotas(const std::function<void()>& AAcao)
{
    // The workflows and these actions share the NF-e component's invoice list: one at a time.
    ExecutarProcesso([&] { Proteger(AAcao); });
}

void Tfrmxml::Proteger(const std::function<void()>& AAcao)
{
    try {
        AAcao();
    } catch (const std::exception& e) {
        Avisar(QString::fromUtf8(e.what()), true);
    }
}
