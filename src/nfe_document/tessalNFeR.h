#pragma once
// The NF-e reader: fills a TNFe from the text of an NFe or nfeProc document, layouts
// 2.00 to 4.00, field by field through TLeitor (no tree is built). It never validates:
// an absent group leaves its part of the model as it was, an absent field takes its
// type's empty value, an unknown code its converter's fallback.

#include "tessalLeitor.h"
#include "tessalNFe.h"

#include <QChar>
#include <QString>

class TNFeR {
public:
    // The model is not owned; the reader must not outlive it.
    explicit TNFeR(TNFe* AOwner) : NFe(AOwner) {}

    TLeitor Leitor;  // Leitor.Arquivo holds the text to read
    TNFe* NFe;

    // Reads Leitor.Arquivo into NFe; true whenever it returns, every failure raises.
    // Missing Id or versao of infNFe raise Exception; conversion errors (item number,
    // dates, retTransp/cMunFG, forDia/dia and forDia/qtde) raise EConvertError; a
    // document whose det elements did not all become items raises Exception after the
    // rest of it has been read.
    bool LerXml();

private:
    QChar FAspas;      // quote character of the document, for the items' nItem
    double FVersao = 0;

    bool Achou(int nivel, const QString& tag, int item = 1);
    void LerIde();
    void LerEmitente();
    void LerDestinatario();
    void LerItens();
    int NumeroDoItem(QStringView item) const;
    void LerProduto(TProd& prod);
    void LerImpostos(TDetCollectionItem& det);
    void LerTotal();
    void LerTransporte();
    void LerCobranca();
    void LerPagamentos();
    void LerInfAdic();
    void LerCana();
    void LerAssinatura();
    void LerProtocolo();
};
