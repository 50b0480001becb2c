#pragma once
// The answer of the voiding service, retInutNFe, also read from a stored request with its answer.

#include "DateTime.h"
#include "tessalConversao.h"
#include "tessalLeitor.h"

#include <QString>

class TRetInutNFe {
public:
    TLeitor Leitor;  // Leitor.Arquivo holds the answer text
    QString versao;
    QString Id;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    QString xJust;
    int cUF = 0;
    int ano = 0;
    QString CNPJ;
    int Modelo = 0;
    int Serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    TDateTime dhRecbto;
    QString nProt;

    // False when neither retInutNFe nor infInut is found, or the text cannot be read.
    bool LerXml();
};
