#pragma once
// The administration request of the NFC-e security code (CSC), admCscNFCe.

#include "tessalConversao.h"
#include "tessalGerador.h"

#include <QString>

class TAdmCSCNFCe {
public:
    TGerador Gerador;
    QString Versao;
    TtessalTipoAmbiente tpAmb = taProducao;
    TtessalIndOperacao indOP = ioConsultaCSC;
    QString raizCNPJ;  // the first eight digits of the CNPJ
    int idCsc = 0;
    QString codigoCsc;

    // Appends the message to Gerador.ArquivoFormatoXML; true when no alert was raised.
    bool GerarXML();
    // "yyyymmddhhnnss-ped-csc.xml" of the current local time.
    QString ObterNomeArquivo() const;
};
