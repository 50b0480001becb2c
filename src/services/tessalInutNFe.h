#pragma once
// The voiding of a range of invoice numbers, inutNFe: written with its 43-character ID,
// signed by the caller, and read back from a stored request with its answer.

#include "tessalConversao.h"
#include "tessalGerador.h"
#include "tessalLeitor.h"
#include "tessalRetInutNFe.h"
#include "tessalSignature.h"

#include <QString>

class TinutNFe {
public:
    TGerador Gerador;
    TLeitor Leitor;
    TRetInutNFe RetInutNFe;  // the answer read back with the request
    TSignature signature;

    TtessalTipoAmbiente tpAmb = taProducao;
    int cUF = 0;
    int ano = 0;  // four digits are accepted and reduced to two by the writer
    QString CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    QString xJust;
    QString ID;  // built by the writer or read back
    QString Versao;
    QString XML;  // the document text when read back

    // Appends the message to Gerador.ArquivoFormatoXML, leaves ID set and ano in two digits;
    // true when no alert was raised.
    bool GerarXML();
    // The ID's digits followed by "-ped-inu.xml".
    QString ObterNomeArquivo() const;
    bool LerXML(const QString& CaminhoArquivo);
    bool LerXMLFromString(const QString& AXML);
};
