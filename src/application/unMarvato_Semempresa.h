#pragma once
// The store choice: a borderless dialog listing the stores (code and company name, trade
// name, CNPJ). Enter, F8 or the OK button accept; Esc closes. Whatever closes it, the
// store under the cursor is the one taken: the store query's cursor follows the list.

#include <QDialog>

class TJBQuery;
class QListWidget;
class QPushButton;
class QTimer;

class tfrmmarvato_selecionar_empresa : public QDialog {
public:
    // ALojas: open, in CODLOJA order, with the calculated field LOJANOMERAZAO.
    explicit tfrmmarvato_selecionar_empresa(TJBQuery& ALojas, QWidget* AParent = nullptr);

    QListWidget* Grade = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    TJBQuery& FLojas;
    QTimer* FTimer = nullptr;
};
