#pragma once
// The situation request of one NF-e, consSitNFe.

#include "tessalConversao.h"
#include "tessalGerador.h"

#include <QString>

class TConsSitNFe {
public:
    TGerador Gerador;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString chNFe;
    QString Versao;

    // Appends the message to Gerador.ArquivoFormatoXML; true when no alert was raised.
    bool GerarXML();
    // The key's digits followed by "-ped-sit.xml".
    QString ObterNomeArquivo() const;
};
