#pragma once
// The answer of the situation query, retConsSitNFe: the authorisation protocol, the
// cancellation of the older layout and the events registered for the invoice.

#include "DateTime.h"
#include "tessalConversao.h"
#include "tessalEventoNFe.h"
#include "tessalLeitor.h"
#include "tessalMensagens.h"
#include "tessalProcNFe.h"

#include <QString>

class TRetCancNFe {
public:
    QString versao;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    QString chNFE;
    TDateTime dhRecbto;
    QString nProt;
};

class TRetEventoNFeCollectionItem {
public:
    TRetEventoNFe RetEventoNFe;
};
using TRetEventoNFeCollection = TColecaoMensagem<TRetEventoNFeCollectionItem>;

class TRetConsSitNFe {
public:
    TLeitor Leitor;  // Leitor.Arquivo holds the answer text
    QString versao;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    TDateTime dhRecbto;
    QString chNfe;
    TProcNFe protNFe;  // the authorisation protocol
    TRetCancNFe retCancNFe;
    TRetEventoNFeCollection procEventoNFe;  // replaced on every read
    QString nRec;
    QString XMLprotNFe;  // the protNFe element

    // False when the root element is missing or the text cannot be read.
    bool LerXml();
};
