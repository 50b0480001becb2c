#pragma once
// XML-signature back-end that builds the enveloped signature itself: libxml2 parses and
// canonicalises, the facade's crypt back-end computes digest and RSA signature. Also
// validates documents against XSD files and checks signatures.

#include "KerboDFeSSL.h"

#include <QByteArray>
#include <QString>

struct _xmlDoc;
struct _xmlNode;

class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignLibXml2(TDFeSSL* ADFeSSL);

    QString ClassName() const override { return QStringLiteral("TDFeSSLXmlSignLibXml2"); }

    QString Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                    const QString& SignatureNode, const QString& SelectionNamespaces, const QString& IdSignature,
                    const QString& IdAttr) override;
    bool Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro) override;
    bool VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement,
                             const QString& SignatureNode, const QString& SelectionNamespaces,
                             const QString& IdSignature, const QString& IdAttr) override;

    // Name and namespace of the signature element: always "Signature" in the
    // XML-signature namespace.
    virtual void DefinirNodeAssinatura(QString& nome, QString& ns);

    void InicializarLibXml2();
    // The start element when the name is blank; otherwise the start or its first
    // descendant (document order) with that name and, when given, that namespace.
    _xmlNode* LocalizarNo(_xmlNode* inicio, const QString& nome, const QString& ns = QString());
    // The signature next to the element named infElement, else the root's last child.
    _xmlNode* LocalizarAssinatura(_xmlDoc* doc, const QString& SignatureNode, const QString& infElement,
                                  const QString& SelectionNamespaces);
    // Canonical XML 1.0 of a node in its document context (the whole document for none
    // or the root); the subtree of excluir is left out.
    QByteArray CanonizarNo(_xmlDoc* doc, _xmlNode* no, _xmlNode* excluir = nullptr);
    QByteArray CanonizarElemento(_xmlDoc* doc, const QString& nome);
    // Appends the signature text under docElement (the root when empty); returns the
    // signature element.
    _xmlNode* InserirAssinatura(_xmlDoc* doc, const QString& signatureText, const QString& docElement);

    bool LibXml2Inicializada() const { return FLibXml2Inicializada; }

private:
    bool FLibXml2Inicializada = false;
};
