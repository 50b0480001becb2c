#pragma once
// The signer the application runs. It behaves as the MSXML 5.0 DOM, schema cache and
// digital-signature objects did: the signature element is reached by an XPath with
// selection namespaces, an existing signature is signed again in place, the key is the
// certificate's private key held by the facade's crypt back-end, and the signed text is
// tidied the same way. libxml2 stands in for the DOM; the crypt back-end computes
// digests and RSA signatures.

#include "KerboDFeSSL.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class TDFeOpenSSL;

class TDFeSSLXmlSignMsXml : public TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignMsXml(TDFeSSL* ADFeSSL);
    ~TDFeSSLXmlSignMsXml() override;

    QString ClassName() const override { return QStringLiteral("TDFeSSLXmlSignMsXml"); }

    QString Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                    const QString& SignatureNode, const QString& SelectionNamespaces, const QString& IdSignature,
                    const QString& IdAttr) override;
    // The schema's target namespace must be the facade's NameSpaceURI, when that is set.
    bool Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro) override;
    // Checks every reference (the element named by "#" + its Id, after the transforms the
    // signature lists) and the signature value with the public key of the certificate the
    // signature carries. The facade's own certificate is left as it was.
    bool VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement,
                             const QString& SignatureNode, const QString& SelectionNamespaces,
                             const QString& IdSignature, const QString& IdAttr) override;

protected:
    // What differs between this signer and its CAPICOM variant.
    struct TVarianteAssinatura {
        QString SemNoAssinatura;     // the signature node was not selected
        QString SemChave;            // no private key to sign with
        bool AcertarComCertificado;  // tidy with the loaded certificate, or keep the last one
    };
    // The certificate written into KeyInfo (base64 of its DER form), once it is loaded.
    virtual QString CertificadoParaKeyInfo();

    QString AssinarDocumento(const QString& ConteudoXML, const QString& docElement, const QString& SignatureNode,
                             const QString& SelectionNamespaces, const QString& IdSignature, const QString& IdAttr,
                             const TVarianteAssinatura& variante);

private:
    // The certificates checked signatures carried, read: a company's documents carry the same
    // ones, and reading a certificate costs as much as the rest of the check. A few only.
    std::vector<std::pair<QByteArray, std::unique_ptr<TDFeOpenSSL>>> FChavesLidas;
    // The back-end of the certificate, read once.
    TDFeOpenSSL* ChaveDe(const QByteArray& ADER);
};
