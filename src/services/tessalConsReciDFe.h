#pragma once
// The receipt query of a batch, consReci + suffix (consReciNFe for the NF-e).

#include "tessalConversao.h"
#include "tessalGerador.h"

#include <QString>

class TConsReciDFe {
public:
    TConsReciDFe(const QString& AVersao, const QString& ANameSpace, const QString& AtagGrupoMsg);

    TGerador Gerador;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString nRec;  // the receipt number

    // Appends the message to Gerador.ArquivoFormatoXML; true when no alert was raised.
    bool GerarXML();
    // The receipt's digits followed by "-ped-rec.xml".
    QString ObterNomeArquivo() const;

private:
    QString FVersao;
    QString FNameSpace;
    QString FtagGrupoMsg;
};
