#pragma once
// The authorisation protocol of one NF-e and the builder of its nfeProc document: the
// signed NFe element and the authority's protNFe inside one nfeProc root. The parts come
// from the two texts, or are gathered from the NF-e file and an answer file, or the
// protocol is written from this object's own fields.

#include "DateTime.h"
#include "tessalConversao.h"
#include "tessalGerador.h"

#include <QString>

class TProcNFe {
public:
    TProcNFe() = default;
    // A copy takes every field but keeps a writer of its own.
    TProcNFe(const TProcNFe& Source) { Assign(Source); }
    TProcNFe& operator=(const TProcNFe& Source)
    {
        Assign(Source);
        return *this;
    }

    TGerador Gerador;  // the nfeProc text is built in Gerador.ArquivoFormatoXML

    QString PathNFe;             // NF-e file, for the file mode
    QString PathRetConsReciNFe;  // receipt-query answer file
    QString PathRetConsSitNFe;   // situation-query answer file
    TtessalTipoAmbiente tpAmb{};
    QString verAplic;
    QString chNFe;
    TDateTime dhRecbto;
    QString nProt;
    QString digVal;
    int cStat = 0;
    QString xMotivo;
    QString Versao;  // written in the versao attributes, such as "4.00"
    int cMsg = 0;
    QString xMsg;
    QString XML_NFe;   // the NF-e text
    QString XML_prot;  // the protNFe text

    // Every field except the writer, the two XML texts included.
    void Assign(const TProcNFe& Source);
    // Builds the nfeProc text; true when the writer's alert list is empty at the end.
    bool GerarXML();

private:
    QString ProtocoloDaSituacao(const QString& S) const;
    QString ProtocoloDosCampos() const;
};
