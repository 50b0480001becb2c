#pragma once
// The answer of the taxpayer-register query, retConsCad: one record per registration found.

#include "DateTime.h"
#include "tessalLeitor.h"
#include "tessalMensagens.h"

#include <QString>

class TInfCadCollectionItem {
public:
    QString IE;
    QString CNPJ;
    QString CPF;
    QString UF;
    int cSit = 0;
    int indCredNFe = 0;
    int indCredCTe = 0;
    QString xNome;
    QString xFant;
    QString xRegApur;
    int CNAE = 0;
    TDateTime dIniAtiv;
    TDateTime dUltSit;
    TDateTime dBaixa;
    QString IEUnica;
    QString IEAtual;
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    int cMun = 0;
    QString xMun;
    int CEP = 0;
};

class TInfCadCollection : public TColecaoMensagem<TInfCadCollectionItem> {};

class TRetConsCad {
public:
    TLeitor Leitor;  // Leitor.Arquivo holds the answer text
    QString versao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    QString UF;
    QString IE;
    QString CNPJ;
    QString CPF;
    TDateTime dhCons;
    int cUF = 0;
    TInfCadCollection InfCad;  // appended to, never cleared; empty when nothing was found

    // False when infCons is missing or the text cannot be read.
    bool LerXML();
};
