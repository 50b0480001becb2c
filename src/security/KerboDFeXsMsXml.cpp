/*
 * Signs and verifies enveloped XML signatures the way the MSXML signer did, on libxml2 trees and
 * the shared KerboDFeXs helpers. Assinar passes its fixed messages to AssinarDocumento, which
 * inserts a signature template when needed, parses the text, strips line breaks, selects the
 * signature by XPath, fills it through AssinarElemento and tidies the serialised text.
 * VerificarAssinatura parses the document, finds the signature and the certificates in its
 * KeyInfo, turns each into a public key through the cache FChavesLidas kept by ChaveDe, and lets
 * VerificarElemento check the references and the signature value. On success the matching
 * certificate and the first reference digest are handed to the facade. Validar parses the text and
 * checks it against an XSD file through the shared schema cache.
 */
#include "KerboDFeXsMsXml.h"

#include "Ansi.h"
#include "KerboDFeException.h"
#include "KerboDFeOpenSSL.h"
#include "KerboDFeUtil.h"
#include "KerboDFeXsShared.h"
#include "KerboUtil.h"

#include <QBuffer>

#include <libxml/tree.h>

#include <openssl/x509.h>

using namespace KerboDFeXs;

namespace {

// Every failure in this file leaves as EKerboDFeException; VerificarElemento and
// VerificarAssinatura catch it by that type and turn it into a message.
[[noreturn]] void Raise(const QString& msg)
{
    throw EKerboDFeException(msg);
}

// First direct child element with this local name in the XML-signature namespace, or null; unlike
// FilhoDSigObrigatorio it does not raise when the child is missing.
xmlNodePtr FilhoDSig(xmlNodePtr pai, const QString& nome)
{
    return FilhoElemento(pai, nome, kNamespaceDSig);
}

// Fills the signature element as the platform's signer did with its "write the
// certificates" flag: each reference digest, the signature value over SignedInfo and
// the certificate in KeyInfo/X509Data.
void AssinarElemento(xmlDocPtr doc, xmlNodePtr assinatura, TDFeSSL* ssl, const QString& certificado)
{
    // A signature without SignedInfo raises "Node SignedInfo não encontrado" before anything is
    // digested.
    xmlNodePtr signedInfo = FilhoDSigObrigatorio(assinatura, QStringLiteral("SignedInfo"));
    const QList<xmlNodePtr> referencias = FilhosDSig(signedInfo, QStringLiteral("Reference"));
    if (referencias.isEmpty())
        Raise(QStringLiteral("Node Reference não encontrado"));
    // Each Reference is digested over its transformed target: ProcessarReferencia finds the
    // element by its Id and applies the enveloped and canonical transforms, then the base64 hash
    // replaces the DigestValue text. The last CalcHash flag is false here and true for
    // SignatureValue, where the key signs.
    for (xmlNodePtr referencia : referencias) {
        xmlNodePtr alvo;
        const QByteArray octetos = ProcessarReferencia(doc, assinatura, referencia, alvo);
        const TSSLDgst digest = DigestDaReferencia(referencia);
        DefinirConteudo(doc, FilhoDSigObrigatorio(referencia, QStringLiteral("DigestValue")),
                        QString::fromLatin1(ssl->CalcHash(octetos, digest, outBase64, false)));
    }

    // The references are finished before SignedInfo is canonicalised, because their DigestValue
    // texts lie inside SignedInfo and so inside what the RSA value covers; reversing the order
    // would sign the template's old digests.
    const TSSLDgst digest = DigestDaAssinaturaRSA(signedInfo);
    const QByteArray canonico = CanonizarSignedInfo(doc, signedInfo);
    xmlNodePtr signatureValue = FilhoDSigObrigatorio(assinatura, QStringLiteral("SignatureValue"));
    const QByteArray valor = ssl->CalcHash(canonico, digest, outBase64, true);
    // An empty result from the crypt back-end means no signature was produced; it raises rather
    // than leaving an empty SignatureValue.
    if (valor.isEmpty())
        Raise(QStringLiteral("Assinatura Falhou."));
    DefinirConteudo(doc, signatureValue, QString::fromLatin1(valor));

    // New KeyInfo and X509Data elements reuse the signature element's namespace, so they serialise
    // with the same prefix or default namespace as the rest of the signature.
    xmlNsPtr ns = assinatura->ns;
    xmlNodePtr keyInfo = FilhoDSig(assinatura, QStringLiteral("KeyInfo"));
    // A missing KeyInfo is created right after SignatureValue, its place in the signature element.
    if (!keyInfo)
        keyInfo = xmlAddNextSibling(signatureValue, xmlNewDocNode(doc, ns, BAD_CAST "KeyInfo", nullptr));
    xmlNodePtr x509Data = FilhoDSig(keyInfo, QStringLiteral("X509Data"));
    if (!x509Data)
        x509Data = xmlNewChild(keyInfo, ns, BAD_CAST "X509Data", nullptr);
    // Whatever X509Data held before (other certificates or issuer data) is freed, so only the one
    // X509Certificate added below remains.
    while (x509Data->children) {
        xmlNodePtr filho = x509Data->children;
        xmlUnlinkNode(filho);
        xmlFreeNode(filho);
    }
    const QByteArray cert = certificado.toLatin1();
    xmlNewTextChild(x509Data, ns, BAD_CAST "X509Certificate", reinterpret_cast<const xmlChar*>(cert.constData()));
}

// Empty when the signature holds; otherwise the reason. The value is checked with each key
// in turn; assinante becomes the index of the one it matched, and verificado the digest of the
// first Reference, the one that covers the element checked.
QString VerificarElemento(xmlDocPtr doc, xmlNodePtr assinatura, const QList<TDFeOpenSSL*>& chaves,
                          const QString& infElement, qsizetype& assinante, QByteArray& verificado)
{
    // The outputs are reset first, so any failure leaves assinante at -1 and verificado empty.
    assinante = -1;
    verificado.clear();
    try {
        xmlNodePtr signedInfo = FilhoDSigObrigatorio(assinatura, QStringLiteral("SignedInfo"));
        // All references are checked first; a changed digest, an unknown transform or a reference
        // to the wrong element raises before any key is tried.
        verificado = ConferirReferencias(doc, assinatura, signedInfo, infElement);

        const TSSLDgst digest = DigestDaAssinaturaRSA(signedInfo);
        // ValidarHash reads the canonical SignedInfo from a device, so the bytes are wrapped in a
        // QBuffer opened read-only.
        QBuffer dados;
        dados.setData(CanonizarSignedInfo(doc, signedInfo));
        dados.open(QIODevice::ReadOnly);
        // A SignatureValue that is missing or not base64 decodes to empty; then no key is tried
        // and the result is "SignatureValue não confere".
        const QByteArray valor =
            DecodificarBase64Tolerante(Conteudo(FilhoDSig(assinatura, QStringLiteral("SignatureValue"))));
        // Keys are tried in KeyInfo order and the loop stops at the first that verifies; with keys
        // [authority, signer] assinante becomes 1.
        for (qsizetype i = 0; !valor.isEmpty() && i < chaves.size() && assinante < 0; ++i)
            if (chaves[i]->ValidarHash(&dados, digest, valor, true))
                assinante = i;
        if (assinante < 0)
            return QStringLiteral("SignatureValue não confere");
    } catch (const EKerboDFeException& e) {
        // A partial digest from an earlier reference is dropped, so a failed check reports no
        // digest.
        verificado.clear();
        return e.Message();
    }
    return QString();
}

}  // namespace

TDFeSSLXmlSignMsXml::TDFeSSLXmlSignMsXml(TDFeSSL* ADFeSSL) : TDFeSSLXmlSignClass(ADFeSSL)
{
}

TDFeSSLXmlSignMsXml::~TDFeSSLXmlSignMsXml() = default;

// Base64 of the DER form of the certificate the facade has loaded; the CAPICOM subclass overrides
// it with the store's own certificate.
QString TDFeSSLXmlSignMsXml::CertificadoParaKeyInfo()
{
    return FpDFeSSL->DadosCertificado()->DERBase64();
}

QString TDFeSSLXmlSignMsXml::AssinarDocumento(const QString& ConteudoXML, const QString& docElement,
                                              const QString& SignatureNode, const QString& SelectionNamespaces,
                                              const QString& IdSignature, const QString& IdAttr,
                                              const TVarianteAssinatura& variante)
{
    // The certificate is loaded when needed before any text work, so CertificadoLido can be tested
    // below once the signature node is known.
    IniciarLibXml2();
    FpDFeSSL->CarregarCertificadoSeNecessario();

    // The text goes to bytes through Ansi::Encode and back through DecodificarUTF8, so a text held
    // one byte per character becomes characters before the text steps run.
    QString xml = DecodificarUTF8(Ansi::Encode(ConteudoXML));
    const QString noAssinatura = NoAssinaturaOuPadrao(SignatureNode);
    // The selection always begins with the XML-signature prefix binding, so ds: steps in the
    // signature path resolve even when the caller gave none.
    const QString selecao = SelecaoNamespacesOuPadrao(SelectionNamespaces);

    // An existing signature reached by the default path is signed again in place.
    if (!TemElementoAssinatura(xml) || noAssinatura != kNoAssinaturaPadrao)
        xml = InserirModeloAssinatura(xml, false, IdAttr, IdSignature, docElement, FpDFeSSL->SSLDgst());

    // The text is parsed from UTF-8; when that fails the whole text goes into the message.
    TDocXml doc = LerXml(CodificarUTF8(xml));
    if (!doc)
        Raise(QStringLiteral("Não foi possível carregar XML\r\n") + xml);
    // Line breaks go before anything is digested, so the tidied text (which carries none)
    // is exactly what was signed.
    RemoverQuebrasDeLinha(Raiz(doc.get()));

    // The first element the XPath selects from the document, with the selection's prefixes
    // registered; a path that selects nothing or no element raises the variant's message.
    xmlNodePtr assinatura = SelecionarNo(doc.get(), nullptr, noAssinatura, LerSelecaoNamespaces(selecao));
    if (!assinatura)
        Raise(variante.SemNoAssinatura);
    // The key check comes after the node check, so a missing signature node is reported before a
    // missing certificate.
    if (!FpDFeSSL->CertificadoLido())
        Raise(variante.SemChave);

    // Taken once before signing, so the same certificate text goes into KeyInfo and, for the MSXML
    // variant, into the tidy step.
    const QString certificado = CertificadoParaKeyInfo();
    try {
        AssinarElemento(doc.get(), assinatura, FpDFeSSL, certificado);
    } catch (const EKerboDFeExceptionNoPrivateKey&) {
        Raise(variante.SemChave);
    }

    // Serialised without an XML declaration, then turned back into the one-byte-per-character text
    // form by Ansi::Decode.
    const QString assinado = UTF8ParaXml(SerializarXml(doc.get(), false));
    // With AcertarComCertificado the tidy step writes this certificate into X509Data; an empty
    // string instead makes AcertarXmlAssinado keep only the last X509Certificate element.
    return AcertarXmlAssinado(assinado, variante.AcertarComCertificado ? certificado : QString());
}

QString TDFeSSLXmlSignMsXml::Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                                     const QString& SignatureNode, const QString& SelectionNamespaces,
                                     const QString& IdSignature, const QString& IdAttr)
{
    // The target element comes from the template's URI and the signature XPath, so infElement
    // plays no part in signing.
    Q_UNUSED(infElement)
    static const TVarianteAssinatura variante{
        // The messages for a missing signature node and a missing key, and true: tidy with the
        // loaded certificate.
        QStringLiteral("Erro ao encontrar nó para Assinatura"),
        QStringLiteral("Falha ao obter a Chave Privada do Certificado para Assinatura."), true};
    return AssinarDocumento(ConteudoXML, docElement, SignatureNode, SelectionNamespaces, IdSignature, IdAttr, variante);
}

bool TDFeSSLXmlSignMsXml::Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro)
{
    IniciarLibXml2();
    MsgErro.clear();

    TErroXml erro;
    // Parse failures fill erro with code, line, column and text, all used in the message below.
    TDocXml doc = LerXml(XmlParaUTF8(ConteudoXML), &erro);
    if (!doc) {
        MsgErro = QStringLiteral("Não foi possível carregar o arquivo.") + QStringLiteral("\r\n") +
                  QStringLiteral("Err: ") + QString::number(erro.Codigo) + QStringLiteral(", ") +
                  QStringLiteral("Lin: ") + QString::number(erro.Linha) + QStringLiteral(", ") +
                  QStringLiteral("Pos: ") + QString::number(erro.Coluna) + QStringLiteral(" - ") + erro.Mensagem;
        return false;
    }

    const TValidacaoSchema v = ValidarComSchema(doc.get(), ArqSchema);
    // A schema that cannot be added to the cache is a failure of the call, not of the document.
    switch (v.Etapa) {
        case TValidacaoSchema::vsSemContextoSchema:
        case TValidacaoSchema::vsSchemaInvalido:
        case TValidacaoSchema::vsSemContextoValidacao:
            Raise(QStringLiteral("Erro ao carregar o Schema: ") + ArqSchema +
                  (v.HouveErro ? QStringLiteral("\r\n") + v.UltimoErro.Mensagem : QString()));
        case TValidacaoSchema::vsValido:
        case TValidacaoSchema::vsDocumentoInvalido:
            break;
    }
    // The namespace check runs even for a document that failed validation, so a schema for the
    // wrong namespace raises instead of returning false.
    const QString ns = FpDFeSSL->NameSpaceURI();
    if (!ns.isEmpty() && ns != v.TargetNamespace)
        Raise(QStringLiteral("O namespace \"") + ns + QStringLiteral("\" difere do targetNamespace do Schema: ") +
              ArqSchema);

    if (v.Etapa == TValidacaoSchema::vsValido)
        return true;
    // Only the first schema error is reported, though ValidarComSchema collects them all.
    MsgErro =
        v.HouveErro ? v.PrimeiroErro.Mensagem : QStringLiteral("Erro indefinido, ao validar o Documento com o Schema");
    return false;
}

bool TDFeSSLXmlSignMsXml::VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement,
                                              const QString& SignatureNode, const QString& SelectionNamespaces,
                                              const QString& IdSignature, const QString& IdAttr)
{
    // References name their targets by URI, so IdSignature and IdAttr are not needed to verify.
    Q_UNUSED(IdSignature)
    Q_UNUSED(IdAttr)
    IniciarLibXml2();
    MsgErro.clear();
    const QString noAssinatura = NoAssinaturaOuPadrao(SignatureNode);
    const QList<QPair<QString, QString>> namespaces =
        LerSelecaoNamespaces(SelecaoNamespacesOuPadrao(SelectionNamespaces));

    // Parse failures here give one fixed message, without the code and position Validar reports.
    TDocXml doc = LerXml(XmlParaUTF8(ConteudoXML));
    if (!doc) {
        MsgErro = QStringLiteral("Não foi possível carregar o arquivo.");
        return false;
    }
    xmlNodePtr assinatura = SelecionarNo(doc.get(), nullptr, noAssinatura, namespaces);
    if (!assinatura) {
        MsgErro = QStringLiteral("Não foi possível ler o nó de Assinatura (") + noAssinatura + u')';
        return false;
    }
    // The ".//" path searches below the signature only, so a certificate elsewhere in the document
    // does not count; this element only proves one is there, and the full list comes from
    // CertificadosDoKeyInfo.
    xmlNodePtr noCertificado =
        SelecionarNo(doc.get(), assinatura, QStringLiteral(".//ds:KeyInfo/ds:X509Data/ds:X509Certificate"), namespaces);
    if (!noCertificado) {
        MsgErro = QStringLiteral("Erro ao ler <X509Data> da Assinatura");
        return false;
    }

    // Keys of their own, so the facade's loaded certificate is not disturbed. KeyInfo may list
    // the signer's authorities as well, in any order: the signer is the one whose key matches.
    // Files of many certificates (made up, most likely) must not grow the keys read without end.
    if (FChavesLidas.size() > 8)
        FChavesLidas.clear();
    // Any certificate in KeyInfo that is not strict base64 or not a readable X.509 fails the whole
    // check, wherever it stands.
    QList<QByteArray> doKeyInfo;
    try {
        doKeyInfo = CertificadosDoKeyInfo(assinatura);
    } catch (const EKerboDFeException& e) {
        MsgErro = QStringLiteral("Erro ao verificar assinatura do arquivo: ") + e.Message();
        return false;
    }
    // certificados and chaves grow together, so the index VerificarElemento returns in assinante
    // picks the DER of the key that matched.
    QList<QByteArray> certificados;
    QList<TDFeOpenSSL*> chaves;
    QString foraDoMetodo;
    // A certificate the crypt back-end cannot load as a public key is skipped without a message.
    for (const QByteArray& der : doKeyInfo)
        if (TDFeOpenSSL* chave = ChaveDe(der)) {
            // A key the method does not fit signs nothing here, whatever its value verifies as.
            if (const QString fora = ChaveForaDoMetodoRSA(X509_get0_pubkey(chave->Certificado())); !fora.isEmpty()) {
                // Only the last out-of-method reason is kept; it becomes the message when no
                // usable key is left.
                foraDoMetodo = fora;
                continue;
            }
            certificados << der;
            chaves << chave;
        }
    if (chaves.isEmpty()) {
        MsgErro = foraDoMetodo.isEmpty() ? QStringLiteral("Erro obter a Chave Publica de <X509Certificate>")
                                         : QStringLiteral("Erro ao verificar assinatura do arquivo: ") + foraDoMetodo;
        return false;
    }

    qsizetype assinante = -1;
    QByteArray digest;
    // digest receives the first reference's computed digest, the one covering infElement.
    const QString erro = VerificarElemento(doc.get(), assinatura, chaves, infElement, assinante, digest);
    if (!erro.isEmpty()) {
        MsgErro = QStringLiteral("Erro ao verificar assinatura do arquivo: ") + erro;
        return false;
    }
    // VerificarElemento returns an empty message only after setting assinante to a valid index, so
    // this access stays in range.
    FpDFeSSL->SetCertificadoVerificado(certificados[assinante]);
    FpDFeSSL->SetDigestVerificado(digest);
    return true;
}

// The cache is searched by exact DER bytes, one entry at a time. The TDFeOpenSSL objects are owned
// by FChavesLidas and live until VerificarAssinatura clears it, which happens before it collects
// keys, so the pointers it holds stay valid for the whole call; moving a unique_ptr when the
// vector grows does not move the object it points to.
TDFeOpenSSL* TDFeSSLXmlSignMsXml::ChaveDe(const QByteArray& ADER)
{
    for (const auto& [der, chave] : FChavesLidas)
        if (der == ADER)
            return chave.get();
    auto chave = std::make_unique<TDFeOpenSSL>(FpDFeSSL);
    // A certificate that fails to load is not cached, so the same DER is read again on a later
    // call.
    if (!chave->CarregarCertificadoPublico(ADER.toBase64()))
        return nullptr;
    FChavesLidas.emplace_back(ADER, std::move(chave));
    return FChavesLidas.back().second.get();
}
