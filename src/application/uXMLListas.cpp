// The main window's two list cards: the invoices downloaded from the tax authority and the
// company's own invoices found in the monitored folders. Each card searches by period and
// by emitter, key or number, shows the total of what it found, previews, prints or writes
// the DANFE PDFs of its rows, opens a file's folder and copies its path.

#include "uXML.h"

#include "Encerramento.h"
#include "EnvioServidor.h"
#include "ImportacaoMonitorada.h"
#include "Manifestacao.h"
#include "ModeloJBQuery.h"
#include "NotaConferida.h"
#include "PesquisasXML.h"
#include "ProcessosXML.h"
#include "dXML.h"

#include "KerboNFeNotasFiscais.h"
#include "KerboUtilTexto.h"

#include <QAction>

#include <algorithm>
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
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Enter in a search editor runs the card's search.
class TFiltroEnter : public QObject {
public:
    // The filter is parented to the editor it watches, so Qt deletes it along with that editor;
    // AoTeclarEnter relies on this and keeps no pointer to it.
    TFiltroEnter(QObject* AParent, std::function<void()> AAcao) : QObject(AParent), FAcao(std::move(AAcao)) {}

protected:
    // Return and the keypad's Enter run the action and are consumed (true), so the editor itself
    // never receives them; every other event goes on to QObject's handling, which lets it through.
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

// One call per editor: each call adds another filter, and two filters on one editor would run the
// search twice for one Enter.
void AoTeclarEnter(QWidget* AEditor, std::function<void()> AAcao)
{
    AEditor->installEventFilter(new TFiltroEnter(AEditor, std::move(AAcao)));
}

// A row of controls that wraps onto more lines when the card is narrow (a small screen), so
// the window's minimum width is that of the widest control, not of the whole row. Items
// added with AEstica share the free width of their line.
class TLinhaFluida : public QLayout {
public:
    // Zero margins, so a wrapped row lines up with the card's other rows and adds no border of its
    // own.
    explicit TLinhaFluida(QWidget* AParent = nullptr) : QLayout(AParent) { setContentsMargins(0, 0, 0, 0); }
    // takeAt(0) removes the first item each time until the list is empty; each item is a group
    // layout added by AdicionarGrupo, and deleting it deletes the layout.
    ~TLinhaFluida() override
    {
        while (QLayoutItem* i = takeAt(0))
            delete i;
    }

    // addChildLayout makes the group a child of this layout, so its widgets are reparented when
    // the row is installed; the group is then stored through addItem, and marked as stretching
    // when AEstica is set.
    void AdicionarGrupo(QLayout* AGrupo, bool AEstica = false)
    {
        addChildLayout(AGrupo);
        addItem(AGrupo);
        if (AEstica)
            FEsticam.insert(AGrupo);
    }

    void addItem(QLayoutItem* AItem) override { FItens.append(AItem); }
    int count() const override { return int(FItens.size()); }
    QLayoutItem* itemAt(int AIndice) const override { return FItens.value(AIndice); }
    // An out-of-range index gives null, which is what the destructor's loop ends on. A taken item
    // is also removed from FEsticam, so it no longer claims free width.
    QLayoutItem* takeAt(int AIndice) override
    {
        if (AIndice < 0 || AIndice >= FItens.size())
            return nullptr;
        QLayoutItem* i = FItens.takeAt(AIndice);
        FEsticam.remove(i);
        return i;
    }
    // Horizontal only when at least one stretching group exists, so the card gives the row its
    // spare width only when something can use it.
    Qt::Orientations expandingDirections() const override
    {
        return FEsticam.isEmpty() ? Qt::Orientations() : Qt::Horizontal;
    }
    bool hasHeightForWidth() const override { return true; }
    // The parent layout asks for the height a width needs; Arrumar measures it without moving
    // anything, so wrapped lines get their room before setGeometry places them.
    int heightForWidth(int ALargura) const override { return Arrumar(QRect(0, 0, ALargura, 0), false); }
    // One line holding everything.
    QSize sizeHint() const override
    {
        // Widths are summed with one spacing between visible items, and the height is the tallest
        // item. Example: items 200 and 300 wide with spacing 6 give a hint 506 wide.
        QSize s;
        for (QLayoutItem* i : FItens)
            if (!i->isEmpty())
                s = QSize(s.width() + (s.width() ? Espaco() : 0) + i->sizeHint().width(),
                          std::max(s.height(), i->sizeHint().height()));
        return s.grownBy(contentsMargins());
    }
    // The widest control; the height of more lines comes from heightForWidth.
    QSize minimumSize() const override
    {
        // Only the largest minimum of any single item, so the window can shrink to the widest
        // control and the rest of the row wraps.
        QSize s;
        for (QLayoutItem* i : FItens)
            if (!i->isEmpty())
                s = s.expandedTo(i->minimumSize());
        return s.grownBy(contentsMargins());
    }
    void setGeometry(const QRect& ARetangulo) override
    {
        // The base call records the rectangle; Arrumar then places the items inside it.
        QLayout::setGeometry(ARetangulo);
        Arrumar(ARetangulo, true);
    }

private:
    // The layout's own spacing when it is set; otherwise the parent layout's spacing (a negative
    // value counts as 0); otherwise the style's horizontal layout spacing; 0 when there is no
    // widget.
    int Espaco() const
    {
        if (spacing() >= 0)
            return spacing();
        if (auto* pai = qobject_cast<QLayout*>(parent()))
            return std::max(pai->spacing(), 0);
        const QWidget* w = parentWidget();
        return w ? w->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, w) : 0;
    }

    // Places the items line by line in ARetangulo (when APosicionar) and gives the height used.
    int Arrumar(const QRect& ARetangulo, bool APosicionar) const
    {
        // Margins are removed here and added back to the returned height, so callers get the full
        // height including margins.
        const QRect area = ARetangulo.marginsRemoved(contentsMargins());
        const int espaco = Espaco();
        QList<QLayoutItem*> visiveis;
        for (QLayoutItem* i : FItens)
            if (!i->isEmpty())
                visiveis.append(i);
        // The hint is capped at the line width but never falls below the item's minimum. Example:
        // area 400, hint 500, minimum 150 gives 400; with a minimum of 450 it gives 450, wider
        // than the line.
        auto largura = [&](QLayoutItem* i) {
            return std::max(i->minimumSize().width(), std::min(i->sizeHint().width(), area.width()));
        };
        int y = area.y();
        for (qsizetype inicio = 0; inicio < visiveis.size();) {
            // As many items as fit (at least one).
            qsizetype fim = inicio + 1;
            int usada = largura(visiveis[inicio]);
            // Items are added while the running width plus one spacing and the next item's width
            // still fit within the area width.
            while (fim < visiveis.size() && usada + espaco + largura(visiveis[fim]) <= area.width())
                usada += espaco + largura(visiveis[fim++]);
            int altura = 0;
            int esticam = 0;
            for (qsizetype k = inicio; k < fim; ++k) {
                // A line is as tall as its tallest item's hint; shorter items are centred in it
                // below.
                altura = std::max(altura, visiveis[k]->sizeHint().height());
                esticam += FEsticam.contains(visiveis[k]) ? 1 : 0;
            }
            if (APosicionar) {
                int sobra = std::max(area.width() - usada, 0);
                int x = area.x();
                for (qsizetype k = inicio; k < fim; ++k) {
                    QLayoutItem* i = visiveis[k];
                    int l = largura(i);
                    if (FEsticam.contains(i)) {
                        // The free width is split evenly among the line's stretching items, and
                        // the rounding goes to the last one. Example: 100 spare with 3 stretchers
                        // gives 33, then 67/2 = 33, then 34/1 = 34, which adds up to 100.
                        const int parte = sobra / esticam--;
                        l += parte;
                        sobra -= parte;
                    }
                    // An item with a small maximum height keeps that height and is centred
                    // vertically in the line.
                    const int a = std::min(altura, i->maximumSize().height());
                    i->setGeometry(QRect(x, y + (altura - a) / 2, l, a));
                    x += l + espaco;
                }
            }
            // Spacing is added only between lines, never after the last one.
            y += altura + (fim < visiveis.size() ? espaco : 0);
            inicio = fim;
        }
        return y - area.y() + contentsMargins().top() + contentsMargins().bottom();
    }

    QList<QLayoutItem*> FItens;
    QSet<QLayoutItem*> FEsticam;
};

// The combo's items in order: "Emitente", "Número NFe", "Chave".
FCampodePesquisa CampoDoItem(int AItem)
{
    // The combo's index is mapped to a field. Any index other than 1 or 2, including -1 when
    // nothing is chosen, gives Emitente.
    switch (AItem) {
    case 1:
        return NumeroNFe;
    case 2:
        return ChaveNFe;
    default:
        return Emitente;
    }
}

// The inverse of CampoDoItem: any field other than the number or the key is shown as item 0.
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

// A date editor that takes a date typed as its eight digits ("01092018") as well as one typed
// with its slashes, wherever the cursor stood when the typing began: the editor's own
// section by section typing depends on where that was.
class TEditorData : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    void keyPressEvent(QKeyEvent* AEvento) override
    {
        // A key counts as part of a date only when it is one digit or slash with no modifier other
        // than Shift or keypad; anything else, such as Backspace or arrows, clears the run and is
        // handled as usual.
        const QString tecla = AEvento->text();
        const bool parteData = tecla.size() == 1 && (tecla[0].isDigit() || tecla[0] == QLatin1Char('/')) &&
                               !(AEvento->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
        if (!parteData) {
            FDigitado.clear();
            QDateEdit::keyPressEvent(AEvento);
            return;
        }
        FDigitado += tecla;
        // "dd/MM/yyyy" is 10 characters, the longest form; an 11th character starts a new run with
        // the key just typed.
        if (FDigitado.size() > 10)
            FDigitado = tecla;
        // The editor handles the key first; a run that parses then replaces whatever its
        // section-by-section typing produced. Example: after "01092018" the run matches the
        // eight-digit form and the date becomes 1 September 2018.
        QDateEdit::keyPressEvent(AEvento);
        const QDate data = Interpretar(FDigitado);
        // A run that does not parse, such as a half-typed date or "31022018", is kept, so later
        // keys can complete it.
        if (data.isValid()) {
            FDigitado.clear();
            setDate(data);
        }
    }
    void focusInEvent(QFocusEvent* AEvento) override
    {
        // Focus or a click moves the cursor, so a run typed before it no longer describes what is
        // in the editor.
        FDigitado.clear();
        QDateEdit::focusInEvent(AEvento);
    }
    void mousePressEvent(QMouseEvent* AEvento) override
    {
        FDigitado.clear();
        QDateEdit::mousePressEvent(AEvento);
    }

private:
    // "ddMMyyyy" or "d/M/yyyy"; invalid for anything else.
    static QDate Interpretar(const QString& ATexto)
    {
        // Both patterns are static, so they are compiled once for all editors. The eight-digit
        // form needs exactly two digits for the day and two for the month.
        static const QRegularExpression digitos(QStringLiteral("^(\\d{2})(\\d{2})(\\d{4})$"));
        static const QRegularExpression barras(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
        QRegularExpressionMatch m = digitos.match(ATexto);
        if (!m.hasMatch())
            m = barras.match(ATexto);
        if (!m.hasMatch())
            return QDate();
        // Captures 3, 2 and 1 are the year, month and day; an impossible combination such as month
        // 13 gives an invalid QDate, which the caller ignores.
        return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    }

    QString FDigitado;  // the digits and slashes typed in a row
};

QDateEdit* CriarData(QWidget* APai)
{
    auto* d = new TEditorData(APai);
    // The popup calendar is what the card's date filter checks for, alongside focus, to tell a
    // date the user picked from one set by the program.
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return d;
}

QComboBox* CriarComboPesquisa(QWidget* APai)
{
    auto* c = new QComboBox(APai);
    // This order must match CampoDoItem and ItemDoCampo: 0 Emitente, 1 number, 2 key.
    c->addItems({QStringLiteral("Emitente"), QStringLiteral("Número NFe"), QStringLiteral("Chave")});
    return c;
}

QSpinBox* CriarNumero(QWidget* APai)
{
    auto* s = new QSpinBox(APai);
    // Nine digits at most, from 0 upward.
    s->setRange(0, 999999999);
    return s;
}

// A text editor that keeps what is typed in upper case.
QLineEdit* CriarTextoMaiusculo(QWidget* APai)
{
    auto* e = new QLineEdit(APai);
    // textEdited fires only for the user's edits, not for setText, so the upper-casing below does
    // not trigger itself again.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        const QString maiusculo = t.toUpper();
        // Text that is already upper case is left alone, so the cursor and the undo history are
        // not disturbed by a needless setText.
        if (maiusculo == t)
            return;
        const int cursor = e->cursorPosition();
        e->setText(maiusculo);
        // setText would move the cursor to the end; putting it back lets the user keep typing in
        // the middle of the text.
        e->setCursorPosition(cursor);
    });
    return e;
}

QPushButton* CriarBotao(QWidget* APai, QLayout* ALinha, const QString& ATexto, const QString& ANome)
{
    auto* b = new QPushButton(ATexto, APai);
    // The object name is how each button can be found later; the card builder gives each one a
    // name with the card's suffix.
    b->setObjectName(ANome);
    ALinha->addWidget(b);
    return b;
}

// What a card's editors ask for.
TFiltroPesquisa FiltroDoCard(FCampodePesquisa ACampo, const QLineEdit* ATexto, const QSpinBox* ANumero,
                             const QDateEdit* AInicio, const QDateEdit* AFim)
{
    // Every editor's current value is copied along with the field, whichever field is chosen.
    TFiltroPesquisa f;
    f.Campo = ACampo;
    f.Texto = ATexto->text();
    f.Numero = ANumero->value();
    f.DataInicial = AInicio->date();
    f.DataFinal = AFim->date();
    return f;
}

QLabel* CriarCabecalho(QWidget* APai, const QString& ATexto)
{
    auto* l = new QLabel(ATexto, APai);
    l->setStyleSheet(QStringLiteral("background: #1f3b57; color: white; font-weight: bold; padding: 6px;"));
    return l;
}

}  // namespace

// What tells the two list cards apart; everything else they hold alike.
struct Tfrmxml::TCardLista {
    template <class T>
    struct TControle {
        // A pointer to the window member where the created widget is stored, and the object name
        // that widget gets.
        T* Tfrmxml::*Membro;
        const char* Nome;
    };
    const char* Nome;
    const char* Cabecalho;
    TControle<QDateEdit> DataInicial, DataFinal;
    TControle<QComboBox> Combo;
    TControle<QStackedWidget> Painel;
    TControle<QWidget> CardNumero, CardTexto;
    TControle<QSpinBox> Numero;
    TControle<QLabel> Descricao;
    TControle<QLineEdit> Texto;
    // Example: the suffix "XML" names the buttons "btnPesquisarXML", "btnVisualizarXML" and so on.
    const char* SufixoBotoes;  // the buttons are "btnPesquisar" + suffix and so on
    // The fifth button, the one that differs: caption, name, action.
    const char* BotaoExtra;
    const char* NomeBotaoExtra;
    std::function<void()> AcaoBotaoExtra;
    TControle<QTableView> Grade;
    // The data module's query that the card's grid shows and its buttons act on.
    TJBQuery TDM::*Dados;
    QList<TColunaGrade> Colunas;
    TControle<QProgressBar> Progresso;
    TControle<QLabel> Total;
    std::function<void()> Pesquisar;
    bool DatasPesquisam;  // a date the user changes runs the search
    // The card's own widgets between the grid and the total.
    std::function<void(QWidget* ACard, QVBoxLayout* ALayout)> AntesDoRodape;
};

QWidget* Tfrmxml::CriarCardLista(const TCardLista& d)
{
    // Created by whichever card is built first, so both cards share one TPesquisasXML.
    if (!Pesquisas)
        Pesquisas = std::make_unique<TPesquisasXML>(FDM);
    // Gives the control its object name, stores it through the member pointer, and returns it, so
    // one call creates, names and publishes each control.
    auto criar = [this](auto* controle, const auto& c) {
        controle->setObjectName(QString::fromLatin1(c.Nome));
        this->*c.Membro = controle;
        return controle;
    };

    auto* card = new QWidget(this);
    card->setObjectName(QString::fromLatin1(d.Nome));
    auto* v = new QVBoxLayout(card);
    v->addWidget(CriarCabecalho(card, QString::fromUtf8(d.Cabecalho)));

    // The period and the search field, each kept together; the field takes the rest of its line.
    auto* filtros = new TLinhaFluida;
    auto* periodo = new QHBoxLayout;
    periodo->addWidget(new QLabel(QStringLiteral("Início"), card));
    QDateEdit* dataInicial = criar(CriarData(card), d.DataInicial);
    periodo->addWidget(dataInicial);
    periodo->addWidget(new QLabel(QStringLiteral("Fim"), card));
    QDateEdit* dataFinal = criar(CriarData(card), d.DataFinal);
    periodo->addWidget(dataFinal);
    filtros->AdicionarGrupo(periodo);
    auto* campo = new QHBoxLayout;
    campo->addWidget(new QLabel(QStringLiteral("Campo de pesquisa"), card));
    QComboBox* combo = criar(CriarComboPesquisa(card), d.Combo);
    campo->addWidget(combo);

    // Page 0 holds the number editor and page 1 the text editor; AjustaCampoPesquisa picks the
    // page and relabels the text page.
    QStackedWidget* painel = criar(new QStackedWidget(card), d.Painel);
    QWidget* cardNumero = criar(new QWidget(painel), d.CardNumero);
    auto* hn = new QHBoxLayout(cardNumero);
    hn->setContentsMargins(0, 0, 0, 0);
    hn->addWidget(new QLabel(QStringLiteral("Número NFe "), cardNumero));
    QSpinBox* numero = criar(CriarNumero(cardNumero), d.Numero);
    hn->addWidget(numero, 1);
    QWidget* cardTexto = criar(new QWidget(painel), d.CardTexto);
    auto* ho = new QHBoxLayout(cardTexto);
    ho->setContentsMargins(0, 0, 0, 0);
    // The label starts as "Emitente"; AjustaCampoPesquisa changes it to "Chave da NFe" when the
    // key is the search field.
    ho->addWidget(criar(new QLabel(QStringLiteral("Emitente"), cardTexto), d.Descricao));
    QLineEdit* texto = criar(CriarTextoMaiusculo(cardTexto), d.Texto);
    ho->addWidget(texto, 1);
    painel->addWidget(cardNumero);
    painel->addWidget(cardTexto);
    campo->addWidget(painel, 1);
    // Only the field group stretches, so on a wide card it takes the free width and the period
    // group keeps its natural size.
    filtros->AdicionarGrupo(campo, true);
    v->addLayout(filtros);

    auto* botoes = new TLinhaFluida;
    const QString sufixo = QString::fromLatin1(d.SufixoBotoes);
    auto botao = [&](const QString& ATexto, const QString& ANome) { return CriarBotao(card, botoes, ATexto, ANome); };
    QPushButton* pesquisar = botao(QStringLiteral("Pesquisar"), QStringLiteral("btnPesquisar") + sufixo);
    QPushButton* visualizar = botao(QStringLiteral("Visualizar"), QStringLiteral("btnVisualizar") + sufixo);
    QPushButton* imprimir = botao(QStringLiteral("Imprimir"), QStringLiteral("btnImprimir") + sufixo);
    QPushButton* pdfs = botao(QStringLiteral("Gerar PDFs"), QStringLiteral("btnGerarPDFs") + sufixo);
    // The fifth button has its own caption and name, with no suffix added, and its action comes
    // from the description.
    QPushButton* extra = botao(QString::fromUtf8(d.BotaoExtra), QString::fromLatin1(d.NomeBotaoExtra));
    QPushButton* pasta = botao(QStringLiteral("Abrir pasta do XML"), QStringLiteral("btnAbrirPasta") + sufixo);
    QPushButton* caminho = botao(QStringLiteral("Copiar caminho do XML"), QStringLiteral("btnCopiarCaminho") + sufixo);
    v->addLayout(botoes);

    TJBQuery* dados = &(FDM.*d.Dados);
    QTableView* grade = criar(new QTableView(card), d.Grade);
    // The model reads the query selected by d.Dados with the card's columns, and is parented to
    // the grid.
    LigarGrade(grade, new TModeloJBQuery(*dados, d.Colunas, grade));
    v->addWidget(grade, 1);
    if (d.AntesDoRodape)
        d.AntesDoRodape(card, v);

    auto* rodape = new QHBoxLayout;
    QProgressBar* progresso = criar(new QProgressBar(card), d.Progresso);
    // Hidden until GerarPDFs reports progress, and hidden again when it ends.
    progresso->hide();
    rodape->addWidget(progresso, 1);
    rodape->addStretch(1);
    rodape->addWidget(new QLabel(QStringLiteral("Total"), card));
    // Starts with the formatted default Currency value, until a search sets the real total.
    QLabel* total = criar(new QLabel(Pesquisas->FormatarTotal(Currency()), card), d.Total);
    total->setStyleSheet(QStringLiteral("font-weight: bold;"));
    rodape->addWidget(total);
    v->addLayout(rodape);

    // Triggers. A search the user runs that finds nothing says what it looked for.
    auto pesquisa = [this, p = d.Pesquisar] { Proteger(p); };
    auto pesquisaDita = [this, p = d.Pesquisar, dados, dataInicial, dataFinal, numero, texto] {
        Proteger([&] {
            p();
            // The filter is described only for an open, empty list. It uses CampodePesquisa as it
            // stands at click time, the field both cards share.
            if (dados->Active() && dados->IsEmpty())
                AdicionaMensagem(TPesquisasXML::LinhaNadaEncontrado(
                    FiltroDoCard(CampodePesquisa, texto, numero, dataInicial, dataFinal)));
        });
    };
    connect(pesquisar, &QPushButton::clicked, this, pesquisaDita);
    AoTeclarEnter(numero, pesquisaDita);
    AoTeclarEnter(texto, pesquisaDita);
    // A date typed or picked by the user searches again; dates set by the program do not.
    if (d.DatasPesquisam)
        for (QDateEdit* data : {dataInicial, dataFinal})
            connect(data, &QDateEdit::dateChanged, this, [data, pesquisa] {
                // dateChanged also fires for setDate calls by the program, such as the month set
                // at startup; a search runs only when the editor has focus or its calendar is
                // open.
                if (data->hasFocus() || (data->calendarWidget() && data->calendarWidget()->isVisible()))
                    pesquisa();
            });
    // activated fires only when the user chooses an item, not for setCurrentIndex, so the
    // setCurrentIndex calls in AjustaCampoPesquisa do not loop back here.
    connect(combo, &QComboBox::activated, this, [this](int i) {
        CampodePesquisa = CampoDoItem(i);
        AjustaCampoPesquisa();
    });
    auto visualizarDANFE = [this, dados] {
        // MostraPreview is set before the action is queued, because it decides whether
        // Pesquisas->ImprimirDANFE shows a preview or prints.
        Pesquisas->MostraPreview = true;
        ExecutarComNotas([this, dados] { ImprimirDANFE(*dados); });
    };
    connect(visualizar, &QPushButton::clicked, this, visualizarDANFE);
    // A double-click on a row previews it, as "Visualizar" does.
    connect(grade, &QTableView::doubleClicked, this, [grade, visualizarDANFE] {
        // A grid that TGradeParada has disabled during a walk over its rows ignores double-clicks.
        if (grade->isEnabled())
            visualizarDANFE();
    });
    connect(imprimir, &QPushButton::clicked, this, [this, dados] {
        // A row without its XML says so before any question about the printer.
        if (!LinhaComXML(*dados, true))
            return;
        // The hook answers in tests; otherwise the machine counts as having a printer when Qt
        // lists at least one printer name.
        const bool impressora = ImpressoraDisponivel ? ImpressoraDisponivel()
                                                     : !QPrinterInfo::availablePrinterNames().isEmpty();
        if (impressora) {
            // Cleared here because the preview path leaves it set to true.
            Pesquisas->MostraPreview = false;
            ExecutarComNotas([this, dados] { ImprimirDANFE(*dados); });
            return;
        }
        // Printing would do nothing: the PDF is what can be had.
        const QString pergunta = QStringLiteral("Nenhuma impressora instalada. Gerar o PDF?");
        const bool sim = Confirmar ? Confirmar(pergunta)
                                   : QMessageBox::question(this, windowTitle(), pergunta) == QMessageBox::Yes;
        if (!sim)
            return;
        // The chosen invoice's PDF only.
        ExecutarComNotas([this, dados] {
            QString pdf;
            // The default case covers any other result; LinhaComXML is run again so that the box
            // says why the row has no printable invoice.
            switch (Pesquisas->GerarPDF(*dados, &pdf)) {
            case TPesquisasXML::TResultadoPDF::Gerado:
                AdicionaMensagem(QStringLiteral("PDF gravado em ") + QDir::toNativeSeparators(pdf));
                break;
            case TPesquisasXML::TResultadoPDF::JaExistia:
                AdicionaMensagem(QStringLiteral("PDF já gravado em ") + QDir::toNativeSeparators(pdf));
                break;
            default:
                LinhaComXML(*dados, true);
                break;
            }
        });
    });
    // The PDFs, the folder and the path actions run under Proteger, so a failure becomes an error
    // box; the PDFs also run under the busy guard, because they load invoices.
    connect(pdfs, &QPushButton::clicked, this, [this, dados] { ExecutarComNotas([this, dados] { GerarPDFs(*dados); }); });
    connect(extra, &QPushButton::clicked, this, d.AcaoBotaoExtra);
    connect(pasta, &QPushButton::clicked, this, [this, dados] { Proteger([this, dados] { AbrirPastaXML(*dados); }); });
    connect(caminho, &QPushButton::clicked, this,
            [this, dados] { Proteger([this, dados] { CopiarCaminhoXML(*dados); }); });
    return card;
}

QWidget* Tfrmxml::CriarCardXMLBaixados()
{
    // Designated initializers, so each field is named; they must appear in the order the members
    // are declared in TCardLista.
    QWidget* card = CriarCardLista({
        .Nome = "cardXMLBaixados",
        .Cabecalho = " XML Baixados de terceiros depois de consultados no SEFAZ",
        .DataInicial = {&Tfrmxml::edtDataInicial, "edtDataInicial"},
        .DataFinal = {&Tfrmxml::edtDataFinal, "edtDataFinal"},
        .Combo = {&Tfrmxml::cbPesquisa, "cbPesquisa"},
        .Painel = {&Tfrmxml::cardPesquisaXML, "cardPesquisaXML"},
        .CardNumero = {&Tfrmxml::cardNumeroNota, "cardNumeroNota"},
        .CardTexto = {&Tfrmxml::cardOutros, "cardOutros"},
        .Numero = {&Tfrmxml::edtNumeroNFe, "edtNumeroNFe"},
        .Descricao = {&Tfrmxml::lbDescricaoPesquisa, "lbDescricaoPesquisa"},
        .Texto = {&Tfrmxml::edtPesquisaStr, "edtPesquisaStr"},
        .SufixoBotoes = "XML",
        .BotaoExtra = "Subir para nuvem",
        .NomeBotaoExtra = "btnSubirNuvem",
        .AcaoBotaoExtra = [this] { PopupXMLBaixados->popup(QCursor::pos()); },
        .Grade = {&Tfrmxml::GridXMLBaixados, "GridXMLBaixados"},
        .Dados = &TDM::TBXMLNFe,
        .Colunas = {{QStringLiteral("XNUMERONFE"), 10, QStringLiteral("Número NFe")},
                    {QStringLiteral("DHEMI"), 10, QStringLiteral("Emissão")},
                    {QStringLiteral("XNOME"), 43, QStringLiteral("Emitente")},
                    {QStringLiteral("CHNFE"), 45, QStringLiteral("Chave")},
                    {QStringLiteral("NUVENS"), 4, QStringLiteral("Nuvem"), true},
                    {QStringLiteral("BAIXADO"), 4, QStringLiteral("Baixado"), true},
                    {QStringLiteral("VNF"), 12, QStringLiteral("Valor")},
                    {QStringLiteral("MANIFESTA"), 8, QStringLiteral("Manifesta"), true}},
        .Progresso = {&Tfrmxml::ProgressXMLBaixados, "ProgressXMLBaixados"},
        .Total = {&Tfrmxml::lbTotalXMLDFe, "lbTotalXMLDFe"},
        .Pesquisar = [this] { PesquisarXML(CampodePesquisa); },
        .DatasPesquisam = true,
        .AntesDoRodape = {},
    });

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
    // With a custom policy, the signal gives the click point in the viewport's coordinates, hence
    // mapToGlobal on the viewport.
    GridXMLBaixados->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GridXMLBaixados, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupXMLBaixados->popup(GridXMLBaixados->viewport()->mapToGlobal(p)); });
    // Only "Copia Chave" is wrapped here; the upload and manifestation actions go through
    // ExecutarProcesso in their own bodies.
    connect(copiaChave, &QAction::triggered, this, [this] { Proteger([this] { CopiaChave(); }); });
    connect(sobeAtual, &QAction::triggered, this, [this] { SubirArquivoAtual(); });
    connect(sobeTodos, &QAction::triggered, this, [this] { SubirTodos(); });
    connect(manifesta, &QAction::triggered, this, [this] { ManifestaAtual(); });
    connect(manifestaTodos, &QAction::triggered, this, [this] { ManifestaTodos(); });

    // The side bar's "XML DFe" and the end of a download show this card through the hook.
    MostrarXMLBaixados = [this] { ExibirXMLBaixados(); };
    return card;
}

QWidget* Tfrmxml::CriarCardMonitoracao()
{
    QWidget* card = CriarCardLista({
        .Nome = "cardMonitoracao",
        .Cabecalho = " Seus arquivos XML emitidos por sua empresa da pasta de monitoração",
        .DataInicial = {&Tfrmxml::DIMon, "DIMon"},
        .DataFinal = {&Tfrmxml::DFMon, "DFMon"},
        .Combo = {&Tfrmxml::ComboBox1, "ComboBox1"},
        .Painel = {&Tfrmxml::cardPesquisaMon, "cardPesquisaMon"},
        .CardNumero = {&Tfrmxml::cardNumeroMon, "cardNumeroMon"},
        .CardTexto = {&Tfrmxml::cardOutrosMon, "cardOutrosMon"},
        .Numero = {&Tfrmxml::SpinEdit1, "SpinEdit1"},
        .Descricao = {&Tfrmxml::Label18, "Label18"},
        .Texto = {&Tfrmxml::edtValorPesquisa, "edtValorPesquisa"},
        .SufixoBotoes = "Mon",
        .BotaoExtra = "Subir todos arquivos",
        .NomeBotaoExtra = "btnSubirTodosArquivos",
        .AcaoBotaoExtra =
            [this] {
                // Without the hook the button does nothing, and the import's flag stays unchanged.
                if (!SubirPastasMonitoradas)
                    return;
                // Asked for: the uploads try the server even while the automatic ones wait.
                if (Importacao)
                    Importacao->EnvioPedido = true;
                // The scope guard clears the flag on every exit, including an exception thrown by
                // the hook, so later automatic uploads are not treated as asked for.
                const auto fim = qScopeGuard([this] {
                    if (Importacao)
                        Importacao->EnvioPedido = false;
                });
                SubirPastasMonitoradas();
            },
        .Grade = {&Tfrmxml::GridMonitorados, "GridMonitorados"},
        .Dados = &TDM::TBMonitoradosXML,
        .Colunas = {{QStringLiteral("XNUMERONFE"), 10, QStringLiteral("Número NFe")},
                    {QStringLiteral("DHEMI"), 15, QStringLiteral("Emissão")},
                    {QStringLiteral("CHNFE"), 45, QStringLiteral("Chave")},
                    {QStringLiteral("NUVENS"), 6, QStringLiteral("Nuvem"), true},
                    {QStringLiteral("VNF"), 12, QStringLiteral("Valor")},
                    {QStringLiteral("XNOME"), 48, QStringLiteral("Emitente")}},
        .Progresso = {&Tfrmxml::Progress1, "Progress1"},
        .Total = {&Tfrmxml::lbTotalEmitidos, "lbTotalEmitidos"},
        .Pesquisar = [this] { AtualizaMonitorados(); },
        // Changing DIMon or DFMon searches nothing.
        .DatasPesquisam = false,
        // The folder scan's hidden file list and its progress line.
        .AntesDoRodape =
            [this](QWidget* c, QVBoxLayout* v) {
                // The list is a child of the card but is never added to its layout; only the
                // progress label takes a place between the grid and the footer.
                ListBox1 = new QListWidget(c);
                ListBox1->setObjectName(QStringLiteral("ListBox1"));
                ListBox1->hide();
                LabelProgress1 = new QLabel(c);
                LabelProgress1->setObjectName(QStringLiteral("LabelProgress1"));
                LabelProgress1->hide();
                v->addWidget(LabelProgress1);
            },
    });

    // Both cards start on the current month, with the editor of the current search field.
    const QDate hoje = QDate::currentDate();
    const QDate inicio(hoje.year(), hoje.month(), 1);
    const QDate fim = inicio.addMonths(1).addDays(-1);
    // Either card may not be built yet, so each editor is checked for null before use.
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
    const TFiltroPesquisa f = FiltroDoCard(ACampo, edtPesquisaStr, edtNumeroNFe, edtDataInicial, edtDataFinal);
    // Pesquisas does the search and returns the total, which is written into the card's footer.
    lbTotalXMLDFe->setText(TPesquisasXML::FormatarTotal(Pesquisas->PesquisarXML(f)));
}

void Tfrmxml::PesquisarMonitorados(FCampodePesquisa ACampo)
{
    const TFiltroPesquisa f = FiltroDoCard(ACampo, edtValorPesquisa, SpinEdit1, DIMon, DFMon);
    lbTotalEmitidos->setText(TPesquisasXML::FormatarTotal(Pesquisas->PesquisarMonitorados(f)));
}

void Tfrmxml::AtualizaMonitorados()
{
    // Uses the field both cards share, the one last chosen in either combo.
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
    // Focus moves only when the window is shown and the editor is visible, enabled and focusable,
    // so nothing takes focus during construction, and the editor on the card that is not on screen
    // is skipped.
    auto focar = [this](QWidget* w) {
        if (isVisible() && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
            w->setFocus();
    };
    if (cardPesquisaXML) {
        cardPesquisaXML->setCurrentWidget(numero ? cardNumeroNota : cardOutros);
        // The number page has no label to change; only the text page's label says Emitente or
        // Chave da NFe.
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
    // Opening the card always goes back to the emitter field, in both combos, before searching.
    CampodePesquisa = Emitente;
    AjustaCampoPesquisa();
    Proteger([this] {
        // Searches with whatever the emitter editor holds and the current period.
        PesquisarXML(Emitente);
        // The period stays; an empty one says where the stored invoices are.
        if (FDM.TBXMLNFe.Active() && FDM.TBXMLNFe.IsEmpty())
            if (const QDate ultima = Pesquisas->UltimaEmissaoXML(); ultima.isValid())
                AdicionaMensagem(QStringLiteral("Nenhuma nota no período; a última é de ") +
                                 ultima.toString(QStringLiteral("dd/MM/yyyy")));
    });
}

bool Tfrmxml::LinhaComXML(TJBQuery& ADataSet, bool ATextoGuardado)
{
    // A closed or empty list gives false with no message.
    if (!ADataSet.Active() || ADataSet.IsEmpty())
        return false;
    // A summary row is reported with an information box, not an error, because its full XML may
    // still arrive.
    if (Pesquisas->Resumo(ADataSet)) {
        Avisar(TPesquisasXML::TextoResumo(ADataSet));
        return false;
    }
    // With ATextoGuardado, the row must have its stored invoice text, which is what prints;
    // without it, a file path must be found. Either way a missing one gives an error box.
    if (ATextoGuardado ? !Pesquisas->TemXML(ADataSet) : Pesquisas->CaminhoXML(ADataSet).isEmpty()) {
        Avisar(TPesquisasXML::TextoSemXML(ADataSet), true);
        return false;
    }
    return true;
}

void Tfrmxml::ImprimirDANFE(TJBQuery& ADataSet)
{
    // Checked again here because the preview and double-click paths come straight to this method
    // without the print button's own check.
    if (!LinhaComXML(ADataSet, true))
        return;
    if (const QString recusa = Pesquisas->ImprimirDANFE(ADataSet); !recusa.isEmpty())
        Avisar(recusa, true);
}

void Tfrmxml::GerarPDFs(TJBQuery& ADataSet)
{
    // The monitoring query gets its card's Progress1; any other query uses the downloaded-invoices
    // bar.
    QProgressBar* barra = &ADataSet == &FDM.TBMonitoradosXML ? Progress1 : ProgressXMLBaixados;
    Pesquisas->Progresso = [barra](int APosicao, int ATotal) {
        // A total of zero or less hides the bar instead of showing an empty one.
        if (ATotal <= 0) {
            barra->hide();
            return;
        }
        barra->setMaximum(ATotal);
        barra->setValue(APosicao);
        barra->show();
    };
    // Events are processed between invoices so the bar repaints and the window stays responsive;
    // the caller's busy guard keeps another workflow from starting meanwhile.
    Pesquisas->ProcessarMensagens = [] { QCoreApplication::processEvents(); };
    TPesquisasXML::TContagemPDFs contagem;
    try {
        contagem = Pesquisas->GerarPDFs(ADataSet);
    } catch (...) {
        barra->hide();
        throw;
    }
    barra->hide();
    AdicionaMensagem(TPesquisasXML::LinhaPDFs(contagem));
}

void Tfrmxml::AbrirPastaXML(TJBQuery& ADataSet)
{
    if (!ADataSet.Active() || ADataSet.IsEmpty())
        return;
    // The row's own path is used when the file is there; otherwise the path Pesquisas derives for
    // the row is used.
    QString arquivo = ADataSet.AsString(QStringLiteral("CAMINHOLOCAL")).trimmed();
    if (arquivo.isEmpty() || !QFileInfo::exists(arquivo))
        arquivo = Pesquisas->CaminhoXML(ADataSet);
    if (arquivo.isEmpty()) {
        // No path at all: LinhaComXML shows the box saying why (a summary, or a file that is
        // gone).
        LinhaComXML(ADataSet);
        return;
    }
    // The folder goes to the desktop as a URL: no command line is built from the stored path.
    const QString pasta = QFileInfo(arquivo).absolutePath();
    // A folder that is not there gives no message.
    if (!QFileInfo(pasta).isDir())
        return;
    if (AbrirPasta) {
        // The hook replaces the desktop call and reports nothing back, so no failure box can
        // follow.
        AbrirPasta(pasta);
        return;
    }
    if (!AbrirNoDesktop(QUrl::fromLocalFile(pasta)))
        Avisar(QStringLiteral("Não foi possível abrir a pasta (nenhum gerenciador de arquivos respondeu): ") +
                   QDir::toNativeSeparators(pasta),
               true);
}

bool Tfrmxml::AbrirNoDesktop(const QUrl& AEndereco)
{
    // False when the hook, or Qt's desktop services, found nothing to take the address.
    return AbrirUrl ? AbrirUrl(AEndereco) : QDesktopServices::openUrl(AEndereco);
}

void Tfrmxml::AbrirEndereco(const QString& AEndereco)
{
    // The text is turned into a QUrl as given; a failure names the address in an error box.
    if (!AbrirNoDesktop(QUrl(AEndereco)))
        Avisar(QStringLiteral("Não foi possível abrir o endereço (nenhum navegador respondeu): ") + AEndereco, true);
}

void Tfrmxml::CopiarCaminhoXML(TJBQuery& ADataSet)
{
    if (!ADataSet.Active() || ADataSet.IsEmpty())
        return;
    // Only a file that is there: a summary's row names the file its full invoice will get.
    QString arquivo = ADataSet.AsString(QStringLiteral("CAMINHOLOCAL"));
    // The trimmed path must name an existing regular file. Otherwise LinhaComXML decides whether
    // the row has a file, and saying why when it does not, and the derived path is copied.
    if (!QFileInfo(arquivo.trimmed()).isFile()) {
        if (!LinhaComXML(ADataSet))
            return;
        arquivo = Pesquisas->CaminhoXML(ADataSet);
    }
    QGuiApplication::clipboard()->setText(arquivo);
    // Confirmed with a box that does not block, so the user can paste at once.
    Avisar(QStringLiteral("Copiado com sucesso"));
}

void Tfrmxml::CopiaChave()
{
    // Always the downloaded-invoices query: only that card's menu offers this action.
    TJBQuery& q = FDM.TBXMLNFe;
    if (!q.Active() || q.IsEmpty())
        return;
    QGuiApplication::clipboard()->setText(q.AsString(QStringLiteral("CHNFE")));
    Avisar(QStringLiteral("Chave copiada para a área de transferência"));
}

bool Tfrmxml::SubirLinhaXML(TJBQuery& ADataSet, bool AEnviar, TRodadaEnvio& ARodada, bool* AGuardado)
{
    if (AGuardado)
        *AGuardado = false;
    // The row is already recorded: its file's text goes into it and the file is uploaded.
    QString arquivo = ADataSet.AsString(QStringLiteral("CAMINHOLOCAL")).trimmed();
    if (arquivo.isEmpty() || !QFileInfo::exists(arquivo)) {
        const QString baixado = Pesquisas->CaminhoXML(ADataSet);
        // The derived path replaces the stored one only when it is not empty; otherwise the stored
        // path is kept for the message below.
        if (!baixado.isEmpty())
            arquivo = baixado;
    }
    if (arquivo.isEmpty() || !QFileInfo::exists(arquivo)) {
        // The message names the path that was tried, which may be empty.
        AdicionaMensagem(QStringLiteral("Não encontrado ") + arquivo);
        return false;
    }
    // Read once and checked for the row: what is stored and sent is the text the check
    // returned, and it must be the invoice the row was made with (its signed key, and the
    // digest of its DIGVAL or of the text it stored), not whatever was put at that path since.
    const TConferenciaNota c = ConferirArquivo(
        FDM.KerboNFe1, arquivo,
        TProcessosXML::EsperadaDaLinha(ADataSet.AsString(QStringLiteral("CHNFE")).trimmed(),
                                       ADataSet.AsString(QStringLiteral("DIGVAL")),
                                       ADataSet.AsString(QStringLiteral("XML"))));
    if (!c.Aceita()) {
        // A refused file is neither stored nor sent; the reason goes on its own line, and
        // AGuardado stays false.
        AdicionaMensagem(QStringLiteral("Arquivo %1 não guardado nem enviado: %2").arg(arquivo, c.Motivo));
        return false;
    }
    // The checked invoice is written into the row with this ID before any upload, so the row keeps
    // it even if the upload fails.
    Processos->GravaXMLNoBanco(*c.Nota, ADataSet.AsInteger(QStringLiteral("ID")));
    if (AGuardado)
        *AGuardado = true;
    // Without AEnviar the method stops after storing and gives false; otherwise the result is what
    // the round's Enviar returns for the SalvaServidor call.
    return AEnviar && ARodada.Enviar([&] { return SalvaServidor(*c.Nota, Processos->RotuloServidor()); });
}

namespace {

// Closes and opens again a list that is open (its statement stays).
void Reabrir(TJBQuery& AQuery)
{
    // A closed list stays closed; only an open one is refreshed.
    if (AQuery.Active())
        AQuery.Refresh();
}

const QString kSemServidorUpload =
    QStringLiteral("Servidor de upload não configurado: o XML foi guardado no banco e não foi enviado.");

// A grid greyed out for the length of a walk over its rows.
class TGradeParada {
public:
    // The constructor disables the grid and the destructor enables it again, so an early return or
    // an exception inside the walk still gives the grid back.
    explicit TGradeParada(QWidget* AGrade) : FGrade(AGrade) { FGrade->setEnabled(false); }
    ~TGradeParada() { FGrade->setEnabled(true); }
    TGradeParada(const TGradeParada&) = delete;
    TGradeParada& operator=(const TGradeParada&) = delete;

private:
    QWidget* FGrade;
};

}  // namespace

bool Tfrmxml::ServidorUploadConfigurado() const
{
    // False when no upload workflow has been created.
    return Envio && Envio->Configurado();
}

void Tfrmxml::SubirArquivoAtual()
{
    ExecutarProcesso([this] {
        TJBQuery& q = FDM.TBXMLNFe;
        const bool servidor = ServidorUploadConfigurado();
        // No open row still goes on to refresh the lists, but says nothing.
        const bool linha = q.Active() && !q.IsEmpty();
        // A summary has no file to send yet: said once, nothing looked for.
        if (linha && Pesquisas->Resumo(q)) {
            AdicionaMensagem(TPesquisasXML::TextoResumo(q));
            return;
        }
        bool guardado = false;
        // While this guard lives, SalvaServidor does not report its failure; the line below
        // reports it with FFalhaEnvio as the cause.
        const TFalhaEnvioNaLinha falhaNaLinha(*this);
        TRodadaEnvio rodada(FDM.EsperaEnvio, false);
        const bool enviado = linha && SubirLinhaXML(q, servidor, rodada, &guardado);
        // Both lists are refreshed, so their grids show what SubirLinhaXML stored.
        Reabrir(q);
        Reabrir(FDM.TBMonitoradosXML);
        // A file refused has said why already.
        if (!linha || !guardado)
            return;
        // Only what happened: no server, or the upload's own result.
        if (!servidor)
            AdicionaMensagem(kSemServidorUpload);
        else if (enviado)
            AdicionaMensagem(QStringLiteral("Upload concluído..."));
        else
            AdicionaMensagem(QStringLiteral("Upload não concluído (%1): o arquivo fica para a próxima tentativa%2.")
                                 .arg(FFalhaEnvio.isEmpty() ? QStringLiteral("o servidor não confirmou o envio")
                                                            : FFalhaEnvio,
                                      rodada.ProximaTentativa()));
    });
}

void Tfrmxml::SubirTodos()
{
    // The whole walk runs under the busy guard, so no other workflow or invoice action starts
    // while rows are being stored.
    ExecutarProcesso([this] {
        TJBQuery& q = FDM.TBXMLNFe;
        if (!q.Active())
            return;
        const bool servidor = ServidorUploadConfigurado();
        int total = 0;
        int guardados = 0;
        int enviados = 0;
        int resumos = 0;
        // The first failure of the server ends the uploads: the rest are stored, not sent.
        TRodadaEnvio rodada(FDM.EsperaEnvio, false);
        {
            const TPosicaoGuardada posicao(q);
            {
                const TGradeParada parada(GridXMLBaixados);
                // The grid is disabled for the walk and enabled again when the inner block ends,
                // before the lists are refreshed.
                for (q.First(); !q.Eof(); q.Next()) {
                    // Closing: said where it stopped, and nothing more to show.
                    if (EncerramentoPedido())
                        return AdicionaMensagem(LinhaInterrompida(
                            QStringLiteral("Sobe todos"), QStringLiteral("chave ") + q.AsString(QStringLiteral("CHNFE")).trimmed(),
                            QStringLiteral("%1 arquivo(s) enviado(s); os demais ficam para a próxima tentativa.").arg(enviados)));
                    // Summaries have nothing to send yet: left out of the count.
                    if (Pesquisas->Resumo(q)) {
                        ++resumos;
                        continue;
                    }
                    ++total;
                    bool guardado = false;
                    // Every row that is not a summary is checked and stored. The row is sent only
                    // when a server is configured and the round still accepts uploads.
                    if (SubirLinhaXML(q, servidor, rodada, &guardado))
                        ++enviados;
                    guardados += guardado ? 1 : 0;
                    // Processed after each row so the window repaints and can take the close
                    // request checked at the top of the loop.
                    QCoreApplication::processEvents();
                }
            }
            Reabrir(FDM.TBMonitoradosXML);
            Reabrir(q);
        }
        const QString foraResumos =
            resumos == 0 ? QString()
                         : QStringLiteral(" %1 resumo(s) sem o XML completo ficaram de fora.").arg(resumos);
        // Only summaries in the list: one line explaining why nothing was sent. Example: 4 rows,
        // all summaries, gives total 0 and resumos 4.
        if (total == 0 && resumos > 0) {
            AdicionaMensagem(QStringLiteral("Sobe todos: nada a enviar; as %1 linha(s) da lista são resumos cujo XML "
                                            "completo ainda não foi recebido da SEFAZ.")
                                 .arg(resumos));
            return;
        }
        // An empty list, or every file refused or missing, which was already said row by row, adds
        // no summary line.
        if (total == 0 || guardados == 0)
            return;
        if (!servidor)
            AdicionaMensagem(kSemServidorUpload + foraResumos);
        else if (enviados == total)
            AdicionaMensagem(QStringLiteral("Upload concluído... %1 arquivo(s) enviado(s).").arg(enviados) + foraResumos);
        else if (rodada.Pendentes() > 0)
            AdicionaMensagem(rodada.Resumo(QStringLiteral("Upload"), QStringLiteral("a próxima tentativa")) +
                             foraResumos);
        else
            // Only files refused by their check, each said on its line.
            AdicionaMensagem(QStringLiteral("Upload: %1 de %2 arquivo(s) enviado(s); os demais não foram guardados nem "
                                            "enviados.")
                                 .arg(enviados)
                                 .arg(total) +
                             foraResumos);
    });
}

void Tfrmxml::ManifestaAtual()
{
    ExecutarProcesso([this] {
        // Manifestacao acts on the current row of the data it was bound to; the refresh follows in
        // the same guarded call.
        Manifestacao->ManifestaAtual();
        // The grid's confirmation icon follows the row.
        Reabrir(FDM.TBXMLNFe);
    });
}

void Tfrmxml::ManifestaTodos()
{
    ExecutarProcesso([this] {
        // A closed list gives no confirmation and no refresh.
        if (!FDM.TBXMLNFe.Active())
            return;
        const TPosicaoGuardada posicao(FDM.TBXMLNFe);
        {
            const TGradeParada parada(GridXMLBaixados);
            // The grid stays disabled while every row is confirmed, and is enabled again before
            // the refresh below.
            Manifestacao->ManifestaTodos();
        }
        Reabrir(FDM.TBXMLNFe);
    });
}

void Tfrmxml::ConsultarStatusServidor()
{
    try {
        TJBQuery& cfg = FDM.TBConfXML;
        // An unsaved edit of the settings row is posted first, so the status call uses what the
        // card shows; a refusal leaves the row in edit and asks nothing.
        if (cfg.State() == dsEdit || cfg.State() == dsInsert) {
            // The card's settings are checked as "Salvar Alterações" checks them.
            if (!UFInformada() || !AceitarCertificado())
                return;
            cfg.Post();
            // After the post, the certificate and the store panel are set again from the saved
            // row, as saving does.
            SetCertificadoAtivo();
            AjustaLojaCorreta();
        }
        MostrarRetorno(Pesquisas->StatusServidor());
    } catch (const std::exception& e) {
        // Unlike Proteger, the text goes through TextoParaUsuario with logging on, so a long
        // failure report is summed up in the box and kept whole in the log.
        Avisar(TextoParaUsuario(MensagemDe(e), true), true);
    }
}

void Tfrmxml::MostrarRetorno(const QStringList& ALinhas)
{
    MemoDados->clear();
    // The lines are joined with newlines into the card's status memo, and each call replaces what
    // was there before.
    MemoDados->setPlainText(ALinhas.join(QLatin1Char('\n')));
}

void Tfrmxml::Avisar(const QString& ATexto, bool AErro)
{
    auto* caixa = new QMessageBox(AErro ? QMessageBox::Critical : QMessageBox::Information, windowTitle(), ATexto,
                                  QMessageBox::Ok, this);
    // The box deletes itself when closed; open() shows it window-modal and returns at once, so the
    // caller goes on while the box is up.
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
