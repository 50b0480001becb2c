/*
 * Builds the store-selection dialog and keeps the list and the store query in step. The
 * constructor walks every record of FLojas to add one three-line item per store, then rewinds the
 * query with First. From then on, each change of the current row moves the query to the record
 * with the same index, so rows and records must keep the same order. Activating an item, F8,
 * Return and Enter all accept through btnOK, and Esc rejects. A one-second timer keeps the dialog
 * raised.
 */
#include "unMarvato_Semempresa.h"

#include "JBQuery.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

tfrmmarvato_selecionar_empresa::tfrmmarvato_selecionar_empresa(TJBQuery& ALojas, QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::FramelessWindowHint), FLojas(ALojas)
{
    setObjectName(QStringLiteral("frmmarvato_selecionar_empresa"));
    setWindowTitle(QStringLiteral("Selecionar Empresa"));
    resize(520, 420);
    auto* v = new QVBoxLayout(this);
    auto* titulo = new QLabel(QStringLiteral("<b>Selecionar Empresa</b>"), this);
    titulo->setStyleSheet(QStringLiteral("background:#1f3b57;color:white;padding:6px"));
    v->addWidget(titulo);
    Grade = new QListWidget(this);
    Grade->setObjectName(QStringLiteral("Grade"));
    for (int i = 0; i < FLojas.RecordCount(); ++i) {
        FLojas.MoveTo(i);
        Grade->addItem(FLojas.AsString(QStringLiteral("LOJANOMERAZAO")) + QLatin1Char('\n') +
                       FLojas.AsString(QStringLiteral("NOMEFANTASIA")) + QLatin1Char('\n') +
                       FLojas.AsString(QStringLiteral("CNPJ")));
    }
    FLojas.First();
    v->addWidget(Grade, 1);
    // Row i was filled from record i, so the row number is the record position. Row -1 (no current
    // row) leaves the cursor where it was.
    connect(Grade, &QListWidget::currentRowChanged, this, [this](int linha) {
        if (linha >= 0)
            FLojas.MoveTo(linha);
    });
    connect(Grade, &QListWidget::itemActivated, this, [this] { btnOK->click(); });
    // This runs after the connection above, so the lambda also moves the query to record 0. With
    // no stores the list has no current row.
    if (Grade->count() > 0)
        Grade->setCurrentRow(0);

    // The button panel stays hidden; the keys reach it.
    auto* botoes = new QWidget(this);
    auto* h = new QHBoxLayout(botoes);
    btnOK = new QPushButton(QStringLiteral("&OK - [F8]"), botoes);
    auto* nova = new QPushButton(QStringLiteral("Nova Empresa"), botoes);
    h->addWidget(btnOK);
    h->addWidget(nova);
    botoes->hide();
    v->addWidget(botoes);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    // Keeps itself in front of the program's other windows.
    FTimer = new QTimer(this);
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, [this] {
        // With no parent only raise runs. A minimized parent makes the dialog show itself again
        // every second.
        if (parentWidget() && parentWidget()->isMinimized())
            show();
        raise();
    });
    FTimer->start();
}

void tfrmmarvato_selecionar_empresa::keyPressEvent(QKeyEvent* AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_F8:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        btnOK->click();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(AEvent);
    }
}
