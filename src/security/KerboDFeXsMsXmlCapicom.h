#pragma once
// The MSXML-style signer with the key of the CAPICOM-style certificate store back-end.

#include "KerboDFeXsMsXml.h"

class TDFeSSLXmlSignMsXmlCapicom : public TDFeSSLXmlSignMsXml {
public:
    explicit TDFeSSLXmlSignMsXmlCapicom(TDFeSSL* ADFeSSL);

    QString ClassName() const override { return QStringLiteral("TDFeSSLXmlSignMsXmlCapicom"); }

    // Raises "Erro de configuração. SSLCryptClass não é TDFeCapicom" unless the facade's
    // crypt back-end is the CAPICOM one.
    QString Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                    const QString& SignatureNode, const QString& SelectionNamespaces, const QString& IdSignature,
                    const QString& IdAttr) override;

protected:
    // The store back-end's own certificate object (its data carries no DER text).
    QString CertificadoParaKeyInfo() override;
};
