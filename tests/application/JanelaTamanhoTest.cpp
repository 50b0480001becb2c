// The main window on a 1024x768 screen, with a desktop's usual font size: its minimum size
// fits, and at that size every control of every card is whole, inside the window (or inside
// the part of a card that scrolls) and clear of the others.

#include "AmbienteAplicativo.h"

#include "dXML.h"
#include "uXML.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace {

// The offscreen platform's font is smaller than a desktop's: the test runs with a larger one.
class TFonteDaMesa {
public:
    explicit TFonteDaMesa(int APontos) : FAnterior(QApplication::font())
    {
        QFont f = FAnterior;
        f.setPointSize(APontos);
        QApplication::setFont(f);
    }
    ~TFonteDaMesa() { QApplication::setFont(FAnterior); }

private:
    QFont FAnterior;
};

bool EhControle(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

// The visible controls of a card, without the parts of a control (a spin box's editor).
QList<QWidget*> Controles(QWidget* ACard)
{
    QList<QWidget*> l;
    for (QWidget* c : ACard->findChildren<QWidget*>()) {
        if (!c->isVisible() || !EhControle(c))
            continue;
        bool parte = false;
        for (QWidget* p = c->parentWidget(); p && p != ACard; p = p->parentWidget())
            parte = parte || EhControle(p);
        if (!parte)
            l.append(c);
    }
    return l;
}

// Where a control must lie: the content of the scroll area holding it, or else the window.
QWidget* Area(QWidget* AControle)
{
    for (QWidget* p = AControle->parentWidget(); p; p = p->parentWidget())
        if (auto* rolagem = qobject_cast<QScrollArea*>(p))
            return rolagem->widget();
    return AControle->window();
}

}  // namespace

TEST(JanelaTamanho, CabeNumaTelaPequenaSemEsconderControles)
{
    TPastaPrograma p;
    TFonteDaMesa fonte(11);
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    // What a 1024x768 screen leaves to a window under its title bar and a desktop panel.
    const QSize tela(1024, 768 - 60);
    EXPECT_LE(w.minimumSizeHint().width(), tela.width());
    EXPECT_LE(w.minimumSizeHint().height(), tela.height());

    w.setWindowState(Qt::WindowNoState);
    w.resize(tela);
    w.show();
    for (QWidget* card : {w.CardConfiguracao, w.CardPrincipal, w.cardXMLBaixados, w.cardMonitoracao}) {
        w.MostrarCard(card);
        QCoreApplication::processEvents();
        SCOPED_TRACE(card->objectName().toStdString());
        ASSERT_TRUE(w.size() == tela) << w.width() << "x" << w.height();
        const QList<QWidget*> controles = Controles(card);
        ASSERT_FALSE(controles.isEmpty());
        for (QWidget* c : controles) {
            SCOPED_TRACE(c->objectName().toStdString() + " " + c->metaObject()->className());
            QWidget* area = Area(c);
            const QRect r(c->mapTo(area, QPoint()), c->size());
            EXPECT_TRUE(area->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            EXPECT_GE(c->width(), c->minimumSizeHint().width());
            EXPECT_GE(c->height(), c->minimumSizeHint().height());
            for (QWidget* o : controles)
                if (o != c && Area(o) == area) {
                    EXPECT_FALSE(r.intersects(QRect(o->mapTo(area, QPoint()), o->size())))
                        << "sobre " << o->objectName().toStdString();
                }
        }
    }
}

// The first run opens in normal state on the settings card: never larger than the screen (or
// than the window's own minimum, should that be the larger).
TEST(JanelaTamanho, PrimeiraExecucaoNaoPassaDaTela)
{
    TPastaPrograma p;
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    ASSERT_FALSE(w.windowState() & Qt::WindowMaximized);
    const QSize tela = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QSize minimo = w.minimumSizeHint();
    EXPECT_LE(w.width(), std::max(tela.width(), minimo.width())) << tela.width() << " " << minimo.width();
    EXPECT_LE(w.height(), std::max(tela.height(), minimo.height())) << tela.height() << " " << minimo.height();
}

// On a 1024x768 or a 1920x1080 window the whole settings card is in view at once: every field,
// the store panel and both buttons, whole, without scrolling.
TEST(JanelaTamanho, CardDeConfiguracaoInteiroSemRolagem)
{
    TPastaPrograma p;
    TFonteDaMesa fonte(11);
    TDM dm(p.Caminho());
    Tfrmxml w(dm, p.Caminho(), {});
    w.setWindowState(Qt::WindowNoState);
    w.show();
    w.MostrarCard(w.CardConfiguracao);
    QWidget* card = w.CardConfiguracao;
    auto* rolagem = card->findChild<QScrollArea*>(QStringLiteral("rolagemConfiguracao"));
    ASSERT_NE(rolagem, nullptr);

    QList<QWidget*> campos;
    for (QWidget* c : card->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QCheckBox*>(c) ||
            qobject_cast<QRadioButton*>(c) || qobject_cast<QToolButton*>(c))
            campos << c;
    for (const char* nome : {"pnlLoja", "btnSalvar", "btnStatusServer"})
        campos << card->findChild<QWidget*>(QString::fromLatin1(nome));
    ASSERT_FALSE(campos.contains(nullptr));
    for (QWidget* c : {static_cast<QWidget*>(w.edtUltNSU), static_cast<QWidget*>(w.cbUF),
                       static_cast<QWidget*>(w.btnNumeroSerie), static_cast<QWidget*>(w.edtMinutos),
                       static_cast<QWidget*>(w.rbOpenSSL), static_cast<QWidget*>(w.btnArquivoPFX),
                       static_cast<QWidget*>(w.chkNaobaixaDFe), static_cast<QWidget*>(w.chkManifestarAutomatico)})
        ASSERT_TRUE(campos.contains(c)) << c->objectName().toStdString();

    for (const QSize tamanho : {QSize(1024, 768), QSize(1920, 1080)}) {
        SCOPED_TRACE(testing::Message() << tamanho.width() << "x" << tamanho.height());
        w.resize(tamanho);
        QCoreApplication::processEvents();
        ASSERT_EQ(w.size(), tamanho);
        EXPECT_EQ(rolagem->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(rolagem->horizontalScrollBar()->maximum(), 0);
        // In the window's coordinates: what the scroll area shows of the form, and the card.
        const QRect vista(rolagem->viewport()->mapTo(&w, QPoint()), rolagem->viewport()->size());
        const QRect doCard(card->mapTo(&w, QPoint()), card->size());
        for (QWidget* c : campos) {
            SCOPED_TRACE(c->objectName().toStdString() + " " + c->metaObject()->className());
            EXPECT_TRUE(c->isVisible());
            const QRect r(c->mapTo(&w, QPoint()), c->size());
            const QRect area = rolagem->isAncestorOf(c) ? vista : doCard;
            EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " em "
                                          << area.x() << "," << area.y() << " " << area.width() << "x"
                                          << area.height();
            // Whole: a caption at its full width, an editor at least at its minimum.
            const QSize inteiro = qobject_cast<QAbstractButton*>(c) ? c->sizeHint() : c->minimumSizeHint();
            EXPECT_GE(c->width(), inteiro.width());
            EXPECT_GE(c->height(), inteiro.height());
        }
    }
}
