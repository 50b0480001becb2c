#pragma once
// The answer of the receipt query, retConsReci + suffix (retConsReciNFe): one protocol per
// invoice of a processed batch.

#include "DateTime.h"
#include "tessalConversao.h"
#include "tessalLeitor.h"
#include "tessalMensagens.h"

#include <QString>

class TProtDFeCollectionItem {
public:
    QString Id;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    QString chDFe;
    TDateTime dhRecbto;
    QString nProt;
    QString digVal;
    int cStat = 0;
    QString xMotivo;
    QString XMLprotDFe;  // the protocol element
    int cMSg = 0;
    QString xMsg;
};

class TProtDFeCollection : public TColecaoMensagem<TProtDFeCollectionItem> {};

class TRetConsReciDFe {
public:
    explicit TRetConsReciDFe(const QString& AtagGrupoMsg = QStringLiteral("NFe"));

    TLeitor Leitor;  // Leitor.Arquivo holds the answer text
    QString versao;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    QString nRec;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    int cMsg = 0;
    QString xMsg;
    TProtDFeCollection ProtDFe;  // appended to, never cleared

    // False when the root element is missing or the text cannot be read.
    bool LerXML();

private:
    QString FtagGrupoMsg;
};
