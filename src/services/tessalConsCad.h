#pragma once
// The taxpayer-register query, ConsCad: by state registration, CNPJ or CPF.

#include "tessalGerador.h"

#include <QString>

class TConsCad {
public:
    TGerador Gerador;
    QString UF;
    QString IE;
    QString CNPJ;
    QString CPF;
    QString Versao;

    // Appends the message to Gerador.ArquivoFormatoXML; the first filled of IE, CNPJ and CPF
    // identifies the taxpayer. True when no alert was raised.
    bool GerarXML();
};
