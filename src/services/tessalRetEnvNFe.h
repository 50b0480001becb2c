#pragma once
// The answer to the sending of a batch of invoices, retEnviNFe, with its receipt.

#include "DateTime.h"
#include "tessalConversao.h"
#include "tessalLeitor.h"

#include <QString>

class TInfREC {
public:
    QString nRec;
    TDateTime dhRecbto;
    int tMed = 0;
};

class TretEnvNFe {
public:
    TLeitor Leitor;  // Leitor.Arquivo holds the answer text
    QString versao;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    TInfREC infRec;

    // False when the root element is missing or the text cannot be read.
    bool LerXml();
};
