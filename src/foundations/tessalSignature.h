#pragma once
// The XML-signature element of one signed document: its four values, read from a
// signed document or set by the signer, written back as the fixed enveloped-signature
// form so that a document read and written again keeps its signature.

#include "tessalGerador.h"

#include <QString>

class TSignature {
public:
    TGerador Gerador;  // own writer, used only by GerarXML

    QString URI;             // "#" + the signed element's Id
    QString DigestValue;     // Base64
    QString SignatureValue;  // Base64
    QString X509Certificate; // Base64

    void Clear();
    // Copies the four values, not the writer.
    void Assign(const TSignature& Source);
    // Writes the element into Gerador.ArquivoFormatoXML; true when the writer has no alert.
    bool GerarXML();
};
