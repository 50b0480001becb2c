#pragma once
// The message list at full size: a borderless maximised window; a double click closes it.

#include <QDialog>
#include <QStringList>

class QListWidget;

class TfrmErros : public QDialog {
public:
    explicit TfrmErros(const QStringList& ALinhas, QWidget* AParent = nullptr);
    QListWidget* Lista = nullptr;
};
