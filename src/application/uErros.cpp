/*
 * Fills a borderless, maximised dialog with a list of the given lines, and a double click on any
 * line accepts the dialog and closes it.
 */
#include "uErros.h"

#include <QListWidget>
#include <QVBoxLayout>

TfrmErros::TfrmErros(const QStringList& ALinhas, QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmErros"));
    auto* v = new QVBoxLayout(this);
    // Zero margins let the list cover the whole maximised window.
    v->setContentsMargins(0, 0, 0, 0);
    Lista = new QListWidget(this);
    Lista->addItems(ALinhas);
    v->addWidget(Lista);
    connect(Lista, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    setWindowState(Qt::WindowMaximized);
}
