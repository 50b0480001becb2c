#include "tessalSignature.h"

namespace {

const QString kXmlDSig = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");
const QString kC14N = QStringLiteral("http://www.w3.org/TR/2001/REC-xml-c14n-20010315");

QString ComAlgoritmo(const QString& tag, const QString& algoritmo)
{
    return tag + QStringLiteral(" Algorithm=\"") + algoritmo + QStringLiteral("\"/");
}

}  // namespace

void TSignature::Clear()
{
    URI.clear();
    DigestValue.clear();
    SignatureValue.clear();
    X509Certificate.clear();
}

void TSignature::Assign(const TSignature& Source)
{
    if (&Source == this)
        return;
    URI = Source.URI;
    DigestValue = Source.DigestValue;
    SignatureValue = Source.SignatureValue;
    X509Certificate = Source.X509Certificate;
}

bool TSignature::GerarXML()
{
    Gerador.ArquivoFormatoXML.clear();
    // The self-closing tags below open levels that no closing takes back: the element starts
    // from no open level each time, or a writer used over and over would keep them all.
    Gerador.FTagNivel.clear();
    Gerador.Opcoes.TagVaziaNoFormatoResumido = false;
    // Self-closing tags count as openings; each of these beginnings takes back the level a
    // self-closing tag before it added. Only the Canonical XML transform (a W3C "TR"
    // identifier) does so: the enveloped-signature transform before it is the one that added it.
    Gerador.FIgnorarTagIdentacao =
        QStringLiteral("|Reference URI|SignatureMethod|Transform Algorithm=\"http://www.w3.org/TR/|/Transforms|/Reference|");

    Gerador.wGrupo(QStringLiteral("Signature xmlns=\"") + kXmlDSig + u'"', QStringLiteral("XS01"));
    Gerador.wGrupo(QStringLiteral("SignedInfo"), QStringLiteral("XS02"));
    Gerador.wGrupo(ComAlgoritmo(QStringLiteral("CanonicalizationMethod"), kC14N), QStringLiteral("XS03"));
    Gerador.wGrupo(ComAlgoritmo(QStringLiteral("SignatureMethod"), kXmlDSig + QStringLiteral("rsa-sha1")),
                   QStringLiteral("XS05"));
    Gerador.wGrupo(QStringLiteral("Reference URI=\"") + URI + u'"', QStringLiteral("XS07"));
    Gerador.wGrupo(QStringLiteral("Transforms"), QStringLiteral("XS10"));
    Gerador.wGrupo(ComAlgoritmo(QStringLiteral("Transform"), kXmlDSig + QStringLiteral("enveloped-signature")),
                   QStringLiteral("SX12"));
    Gerador.wGrupo(ComAlgoritmo(QStringLiteral("Transform"), kC14N), QStringLiteral("SX12"));
    Gerador.wGrupo(QStringLiteral("/Transforms"));
    Gerador.wGrupo(ComAlgoritmo(QStringLiteral("DigestMethod"), kXmlDSig + QStringLiteral("sha1")),
                   QStringLiteral("XS15"));
    Gerador.wCampo(tcStr, QStringLiteral("XS17"), QStringLiteral("DigestValue"), 0, 999, 1, DigestValue,
                   QStringLiteral("Digest Value"), false);
    Gerador.wGrupo(QStringLiteral("/Reference"));
    Gerador.wGrupo(QStringLiteral("/SignedInfo"));
    Gerador.wCampo(tcStr, QStringLiteral("XS18"), QStringLiteral("SignatureValue"), 0, 999, 1, SignatureValue,
                   QStringLiteral("Signature Value"), false);
    Gerador.wGrupo(QStringLiteral("KeyInfo"), QStringLiteral("XS19"));
    Gerador.wGrupo(QStringLiteral("X509Data"), QStringLiteral("XS20"));
    Gerador.wCampo(tcStr, QStringLiteral("XS21"), QStringLiteral("X509Certificate"), 0, 999, 1, X509Certificate,
                   QStringLiteral("X509 Certificate"), false);
    Gerador.wGrupo(QStringLiteral("/X509Data"));
    Gerador.wGrupo(QStringLiteral("/KeyInfo"));
    Gerador.wGrupo(QStringLiteral("/Signature"));

    return Gerador.ListaDeAlertas.isEmpty();
}
