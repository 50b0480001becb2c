/*
 * Variant of the MSXML-style signer for the CAPICOM-style store back-end. Assinar refuses any
 * other crypt back-end, then runs the shared AssinarDocumento with its own messages and a tidy
 * step that keeps only the last certificate element; CertificadoParaKeyInfo writes the store's
 * certificate object into KeyInfo.
 */
#include "KerboDFeXsMsXmlCapicom.h"

#include "KerboDFeCapicom.h"
#include "KerboDFeException.h"

#include <openssl/x509.h>

TDFeSSLXmlSignMsXmlCapicom::TDFeSSLXmlSignMsXmlCapicom(TDFeSSL* ADFeSSL) : TDFeSSLXmlSignMsXml(ADFeSSL)
{
}

QString TDFeSSLXmlSignMsXmlCapicom::Assinar(const QString& ConteudoXML, const QString& docElement,
                                            const QString& infElement, const QString& SignatureNode,
                                            const QString& SelectionNamespaces, const QString& IdSignature,
                                            const QString& IdAttr)
{
    Q_UNUSED(infElement)
    if (!dynamic_cast<TDFeCapicom*>(FpDFeSSL->SSLCryptClass()))
        throw EKerboDFeException(QStringLiteral("Erro de configuração. SSLCryptClass não é TDFeCapicom"));

    // The store's signer writes its whole chain; only the last certificate element stays.
    static const TVarianteAssinatura variante{QStringLiteral("É preciso carregar o template antes de assinar."),
                                              QStringLiteral("Erro ao criar a chave do CSP."), false};
    return AssinarDocumento(ConteudoXML, docElement, SignatureNode, SelectionNamespaces, IdSignature, IdAttr, variante);
}

QString TDFeSSLXmlSignMsXmlCapicom::CertificadoParaKeyInfo()
{
    // The base implementation is used when the back-end is not CAPICOM, has no certificate, or the
    // DER encoding fails.
    const auto* capicom = dynamic_cast<TDFeCapicom*>(FpDFeSSL->SSLCryptClass());
    X509* cert = capicom ? capicom->CertificadoCapicom() : nullptr;
    // i2d_X509 with a null output only measures the DER length; the second call writes into der
    // and advances p past it.
    const int tamanho = cert ? i2d_X509(cert, nullptr) : 0;
    if (tamanho <= 0)
        return TDFeSSLXmlSignMsXml::CertificadoParaKeyInfo();
    QByteArray der(tamanho, '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert, &p);
    return QString::fromLatin1(der.toBase64());
}
