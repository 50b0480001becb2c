#pragma once
// The answer of the CSC administration, retAdmCscNFCe.

#include "tessalConversao.h"
#include "tessalLeitor.h"
#include "tessalMensagens.h"

#include <QString>

class TRetdadosCscCollectionItem {
public:
    int idCsc = 0;
    QString codigoCsc;
};
using TRetdadosCscCollection = TColecaoMensagem<TRetdadosCscCollectionItem>;

class TRetAdmCSCNFCe {
public:
    TLeitor Leitor;  // Leitor.Arquivo holds the answer text
    QString versao;
    TtessalTipoAmbiente tpAmb = taProducao;
    TtessalIndOperacao indOP = ioConsultaCSC;
    int cStat = 0;
    QString xMotivo;
    TRetdadosCscCollection dadosCsc;  // one item with idCsc 0 when the answer carries none

    // False when the root element is missing or the text cannot be read.
    bool LerXml();
};
