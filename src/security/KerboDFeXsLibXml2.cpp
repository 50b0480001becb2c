/*
 * Signs, verifies and schema-validates XML with libxml2 for the tree and canonical text, and
 * OpenSSL or the facade for digests and keys. Every public method first calls InicializarLibXml2,
 * then parses the text as UTF-8 into a TDocXml. Assinar removes line breaks and any old signature,
 * digests the referenced element, appends the signature template under docElement and fills
 * DigestValue, SignatureValue and X509Certificate in that order. VerificarAssinatura checks the
 * references, then tries each KeyInfo certificate against SignatureValue and, on a match, records
 * the signer and expected digest on the facade. Validar turns the stage where schema validation
 * stopped into a message.
 */
#include "KerboDFeXsLibXml2.h"

#include "KerboDFeException.h"
#include "KerboDFeUtil.h"
#include "KerboDFeXsShared.h"
#include "KerboUtil.h"

#include "KerboDFeOpenSSL.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <utility>
#include <vector>

using namespace KerboDFeXs;

namespace {

// Every failure in this file raises EKerboDFeException; the public methods that report through
// MsgErro catch it and keep its message.
[[noreturn]] void Raise(const QString& msg)
{
    throw EKerboDFeException(msg);
}

// Shared failure texts: Assinar raises them, while Validar and VerificarAssinatura place them in
// MsgErro and return false.
const QString kFalhaParse = QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
const QString kFalhaRaiz = QStringLiteral("Erro: Falha ao localizar o nó Raiz");
const QString kFalhaAssinatura = QStringLiteral("Erro: Falha ao localizar o nó de Assinatura");

// Drops everything up to the first colon, e.g. "ns:infNFe" gives "infNFe" and "a:b:c" gives "b:c";
// a name without a colon comes back unchanged.
QString SemPrefixo(const QString& nome)
{
    const qsizetype p = nome.indexOf(u':');
    return p < 0 ? nome : nome.mid(p + 1);
}

// An empty attribute name falls back to "Id", so the reference is read from Id="..." by default.
QString AtributoIdOuPadrao(const QString& IdAttr)
{
    return IdAttr.isEmpty() ? QStringLiteral("Id") : IdAttr;
}

// Deleter for certificates decoded in VerificarAssinatura, so each is freed on every return path.
struct TLiberaX509 {
    void operator()(X509* c) const { X509_free(c); }
};
using TX509 = std::unique_ptr<X509, TLiberaX509>;

// The signature value checked with the public key of the certificate the signature
// carries, straight through OpenSSL: the facade's own certificate (the one its caller
// loaded to sign) is neither replaced nor unloaded. Answers whether the certificate's
// key could be read at all and fits the (RSA) method, and in confere whether the value
// matches; foraDoMetodo says why a key that was read does not fit.
bool ConferirComCertificado(X509* cert, const QByteArray& dados, TSSLDgst digest, const QByteArray& valor,
                            bool& confere, QString& foraDoMetodo)
{
    confere = false;
    // A missing certificate and an unreadable key both give false with nothing in foraDoMetodo;
    // the OpenSSL error queue is cleared so later calls do not see stale errors.
    EVP_PKEY* chave = cert ? X509_get_pubkey(cert) : nullptr;
    if (!chave) {
        ERR_clear_error();
        return false;
    }
    // A key that was read but does not fit the RSA method frees the key and returns false with the
    // reason, so the caller can try the next certificate and still report why.
    if (const QString fora = ChaveForaDoMetodoRSA(chave); !fora.isEmpty()) {
        foraDoMetodo = fora;
        EVP_PKEY_free(chave);
        return false;
    }
    // An unsupported digest leaves md and ctx null, so confere stays false while the function
    // still returns true, because the key itself was usable.
    const EVP_MD* md = DigestOpenSSL(digest);
    EVP_MD_CTX* ctx = md ? EVP_MD_CTX_new() : nullptr;
    // One-shot verify: the data is hashed with md and checked against valor; only a result of 1
    // counts, so a mismatch (0) and an error (negative) both give false.
    confere = ctx && EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, chave) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(valor.constData()), size_t(valor.size()),
                               reinterpret_cast<const unsigned char*>(dados.constData()), size_t(dados.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(chave);
    ERR_clear_error();
    return true;
}

}  // namespace

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL* ADFeSSL) : TDFeSSLXmlSignClass(ADFeSSL)
{
}

// The signature is always the dsig "Signature" element; callers' SignatureNode and
// SelectionNamespaces do not change it.
void TDFeSSLXmlSignLibXml2::DefinirNodeAssinatura(QString& nome, QString& ns)
{
    nome = QStringLiteral("Signature");
    ns = kNamespaceDSig;
}

// The flag is set only after a successful start, so a failed start raises again on the next call
// instead of being skipped.
void TDFeSSLXmlSignLibXml2::InicializarLibXml2()
{
    if (FLibXml2Inicializada)
        return;
    if (!IniciarLibXml2())
        Raise(QStringLiteral("Erro ao inicializar a Biblioteca LibXML2"));
    // No process-wide parser or writer option is changed here: every parse names its own
    // safe options, and the writer is told per call how to write empty elements.
    FLibXml2Inicializada = true;
}

// A blank or whitespace-only name returns the start node itself, so an empty element name means
// the root.
_xmlNode* TDFeSSLXmlSignLibXml2::LocalizarNo(_xmlNode* inicio, const QString& nome, const QString& ns)
{
    if (Trim(nome).isEmpty())
        return inicio;
    return LocalizarElemento(inicio, nome, ns);
}

// Checks only direct children: first those after infElement in its parent, then the root's last
// child, then nodes after the root. E.g. <NFe><infNFe/><Signature/></NFe> with "infNFe" finds the
// Signature as NFe's last child.
_xmlNode* TDFeSSLXmlSignLibXml2::LocalizarAssinatura(_xmlDoc* doc, const QString& SignatureNode,
                                                     const QString& infElement, const QString& SelectionNamespaces)
{
    Q_UNUSED(SignatureNode)
    Q_UNUSED(SelectionNamespaces)
    QString nome;
    QString ns;
    DefinirNodeAssinatura(nome, ns);
    const auto ehAssinatura = [&](xmlNodePtr n) {
        return n && n->type == XML_ELEMENT_NODE && NomeLocal(n) == nome && NamespaceDe(n) == ns;
    };

    xmlNodePtr raiz = Raiz(doc);
    if (!raiz)
        return nullptr;
    xmlNodePtr elemento = LocalizarNo(raiz, SemPrefixo(infElement));
    if (elemento && elemento->parent && elemento->parent->type == XML_ELEMENT_NODE) {
        for (xmlNodePtr n = elemento->parent->last; n && n != elemento; n = n->prev)
            if (ehAssinatura(n))
                return n;
        for (xmlNodePtr n = elemento->next; n; n = n->next)
            if (ehAssinatura(n))
                return n;
    }
    // Reached when infElement is absent, is the root, or no signature follows it; the signature is
    // then expected as the root's last child.
    if (ehAssinatura(raiz->last))
        return raiz->last;
    for (xmlNodePtr n = raiz->next; n; n = n->next)
        if (ehAssinatura(n))
            return n;
    return nullptr;
}

// A null node or the root canonicalises the whole document; excluir names a subtree left out of
// the text.
QByteArray TDFeSSLXmlSignLibXml2::CanonizarNo(_xmlDoc* doc, _xmlNode* no, _xmlNode* excluir)
{
    xmlNodePtr raiz = Raiz(doc);
    if (!no || no == raiz)
        return Canonizar(doc, nullptr, excluir);
    if (!raiz)
        Raise(kFalhaRaiz);
    // In the node's own context, as every verifier reads it: the namespaces in scope of
    // its ancestors are part of the canonical text.
    return Canonizar(doc, no, excluir);
}

// An empty name canonicalises the whole document; a name not found raises the missing-signature
// text.
QByteArray TDFeSSLXmlSignLibXml2::CanonizarElemento(_xmlDoc* doc, const QString& nome)
{
    const QString local = SemPrefixo(nome);
    if (local.isEmpty())
        return CanonizarNo(doc, nullptr);
    xmlNodePtr raiz = Raiz(doc);
    if (!raiz)
        Raise(kFalhaRaiz);
    xmlNodePtr no = LocalizarNo(raiz, local);
    if (!no)
        Raise(kFalhaAssinatura);
    return CanonizarNo(doc, no);
}

// The template may hold several top-level elements, so it is wrapped in <a> to parse as one
// document. Its children are appended at the end of docElement (the root when that is empty), and
// the last one appended is returned as the signature.
_xmlNode* TDFeSSLXmlSignLibXml2::InserirAssinatura(_xmlDoc* doc, const QString& signatureText,
                                                   const QString& docElement)
{
    TDocXml modelo = LerXml(QByteArray("<a>") + signatureText.toUtf8() + QByteArray("</a>"));
    xmlNodePtr raizModelo = Raiz(modelo.get());
    if (!raizModelo)
        Raise(QStringLiteral("Erro ao selecionar os elementos do XML."));

    xmlNodePtr raiz = Raiz(doc);
    const QString local = SemPrefixo(docElement);
    xmlNodePtr alvo = local.isEmpty() ? raiz : LocalizarNo(raiz, local);
    if (!alvo)
        Raise(QStringLiteral("Nenhum elemento encontrado"));

    // A recursive copy into doc makes the nodes belong to the target document before they are
    // moved; the emptied wrapper is then freed.
    xmlNodePtr copia = xmlDocCopyNode(raizModelo, doc, 1);
    if (!copia)
        Raise(QStringLiteral("Erro ao selecionar os elementos do XML."));
    xmlNodePtr ultimo = nullptr;
    while (copia->children) {
        xmlNodePtr filho = copia->children;
        xmlUnlinkNode(filho);
        ultimo = xmlAddChild(alvo, filho);
    }
    xmlFreeNode(copia);
    return ultimo;
}

// ---------------------------------------------------------------------------------

QString TDFeSSLXmlSignLibXml2::Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                                       const QString& SignatureNode, const QString& SelectionNamespaces,
                                       const QString& IdSignature, const QString& IdAttr)
{
    // The certificate is loaded before any parsing, so a missing certificate fails before work is
    // done.
    InicializarLibXml2();
    FpDFeSSL->CarregarCertificadoSeNecessario();

    // Text without a UTF-8 declaration gets one so the parse is UTF-8; the declaration is removed
    // again from the result so the output keeps the input's form.
    const bool declaraUTF8 = DeclaraUTF8(ConteudoXML);
    const QString texto = declaraUTF8 ? ConteudoXML : DeclaracaoXmlUTF8() + RemoverCabecalhoXml(ConteudoXML);
    const QString atributoId = AtributoIdOuPadrao(IdAttr);
    // An empty uri means the reference covers the whole document, which is then digested as a
    // whole.
    const QString uri = ExtrairURIDoId(texto, docElement, atributoId);

    TDocXml doc = LerXml(XmlParaUTF8(texto));
    if (!doc)
        Raise(kFalhaParse);
    xmlNodePtr raiz = Raiz(doc.get());
    // Line breaks go before anything is digested, so the text handed back (which carries
    // none) is exactly what was signed.
    RemoverQuebrasDeLinha(raiz);

    // An old signature is removed first, so re-signing never digests the previous signature.
    if (xmlNodePtr antiga = LocalizarAssinatura(doc.get(), SignatureNode, infElement, SelectionNamespaces)) {
        xmlUnlinkNode(antiga);
        xmlFreeNode(antiga);
    }

    QByteArray canonico;
    if (uri.isEmpty()) {
        canonico = CanonizarNo(doc.get(), nullptr);
    } else {
        // The digested element is the one the reference names.
        xmlNodePtr assinado = nullptr;
        // With infElement named, its Id must equal the uri, e.g. uri "NFe1" against Id="NFe2"
        // raises. Without it, exactly one element may carry the Id: none or duplicates raise.
        if (!SemPrefixo(infElement).isEmpty()) {
            assinado = LocalizarNo(raiz, SemPrefixo(infElement));
            if (!assinado)
                Raise(kFalhaAssinatura);
            if (Atributo(assinado, atributoId) != uri)
                Raise(QStringLiteral("A referência \"#") + uri + QStringLiteral("\" não corresponde ao elemento \"") +
                      SemPrefixo(infElement) + u'"');
        } else {
            const QList<xmlNodePtr> achados = ElementosPorId(doc.get(), uri);
            if (achados.size() != 1)
                Raise(kFalhaAssinatura);
            assinado = achados.first();
        }
        canonico = CanonizarNo(doc.get(), assinado);
    }

    const TSSLDgst digest = FpDFeSSL->SSLDgst();
    // The template is inserted only after the digest was taken, so the signature itself is not
    // part of the digested content.
    xmlNodePtr assinatura =
        InserirAssinatura(doc.get(), MontarSignatureTemplate(uri, true, IdSignature, digest), docElement);

    xmlNodePtr digestValue = LocalizarNo(assinatura, QStringLiteral("DigestValue"), kNamespaceDSig);
    if (!digestValue)
        Raise(QStringLiteral("Node DigestValue não encontrado"));
    // CalcHash with false gives the plain digest and with true signs with the key. DigestValue
    // must be filled before SignedInfo is canonicalised, since SignedInfo contains it and
    // SignatureValue covers it.
    DefinirConteudo(doc.get(), digestValue,
                    QString::fromLatin1(FpDFeSSL->CalcHash(canonico, digest, outBase64, false)));

    xmlNodePtr signedInfo = LocalizarNo(assinatura, QStringLiteral("SignedInfo"), kNamespaceDSig);
    if (!signedInfo)
        Raise(QStringLiteral("Node SignedInfo não encontrado"));
    const QByteArray signedInfoCanonico = CanonizarNo(doc.get(), signedInfo);

    xmlNodePtr signatureValue = LocalizarNo(assinatura, QStringLiteral("SignatureValue"), kNamespaceDSig);
    if (!signatureValue)
        Raise(QStringLiteral("Node SignatureValue não encontrado"));
    DefinirConteudo(doc.get(), signatureValue,
                    QString::fromLatin1(FpDFeSSL->CalcHash(signedInfoCanonico, digest, outBase64, true)));

    xmlNodePtr certificado = LocalizarNo(assinatura, QStringLiteral("X509Certificate"), kNamespaceDSig);
    if (!certificado)
        Raise(QStringLiteral("Node X509Certificate não encontrado"));
    // The certificate written into KeyInfo is the facade's loaded certificate, in DER base64.
    DefinirConteudo(doc.get(), certificado, FpDFeSSL->DadosCertificado()->DERBase64());

    QString resultado = UTF8ParaXml(SerializarXml(doc.get(), true, true));
    if (!declaraUTF8)
        resultado = RemoverCabecalhoXml(resultado);
    return UniformizarQuebras(resultado, QString());
}

// Returns true only for a valid document; only an invalid schema appends the collected errors,
// joined by CRLF, and an invalid document reports "code - message" of the last recorded error.
bool TDFeSSLXmlSignLibXml2::Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro)
{
    InicializarLibXml2();
    MsgErro.clear();

    TDocXml doc = LerXml(XmlParaUTF8(ConteudoXML));
    if (!doc) {
        MsgErro = kFalhaParse;
        return false;
    }

    const TValidacaoSchema v = ValidarComSchema(doc.get(), ArqSchema);
    switch (v.Etapa) {
        case TValidacaoSchema::vsValido:
            return true;
        case TValidacaoSchema::vsSemContextoSchema:
            MsgErro = QStringLiteral("Error: não foi possivel criar um contexto de validação para o Schema");
            break;
        case TValidacaoSchema::vsSchemaInvalido:
            MsgErro = QStringLiteral("Erro: Schema inválido");
            if (!v.Erros.isEmpty())
                MsgErro += QStringLiteral("\r\n") + v.Erros.join(QStringLiteral("\r\n"));
            break;
        case TValidacaoSchema::vsSemContextoValidacao:
            MsgErro = QStringLiteral("Erro: Não foi possivel criar um contexto para o Schema");
            break;
        case TValidacaoSchema::vsDocumentoInvalido:
            MsgErro = v.HouveErro ? QString::number(v.UltimoErro.Codigo) + QStringLiteral(" - ") + v.UltimoErro.Mensagem
                                  : QStringLiteral("Erro indefinido, ao validar o Documento com o Schema");
            break;
    }
    return false;
}

// Every failure returns false with MsgErro set, helper exceptions included; only a full match
// stores the signer certificate and expected digest on the facade.
bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement,
                                                const QString& SignatureNode, const QString& SelectionNamespaces,
                                                const QString& IdSignature, const QString& IdAttr)
{
    Q_UNUSED(IdSignature)
    Q_UNUSED(IdAttr)
    InicializarLibXml2();
    MsgErro.clear();

    TDocXml doc = LerXml(XmlParaUTF8(ConteudoXML));
    if (!doc) {
        MsgErro = kFalhaParse;
        return false;
    }
    xmlNodePtr raiz = Raiz(doc.get());
    if (!raiz) {
        MsgErro = kFalhaRaiz;
        return false;
    }
    xmlNodePtr assinatura = LocalizarAssinatura(doc.get(), SignatureNode, infElement, SelectionNamespaces);
    if (!assinatura) {
        MsgErro = kFalhaAssinatura;
        return false;
    }

    // SignedInfo of this very signature, the one its value covers, and every Reference in it:
    // a Reference or SignedInfo elsewhere in the signature signs nothing.
    xmlNodePtr signedInfo = nullptr;
    TSSLDgst digestAssinatura;
    QByteArray digestEsperado;
    try {
        // The digest algorithm comes from the signature's own text; ConferirReferencias checks
        // every Reference in SignedInfo and returns the digest it expects.
        digestAssinatura = DigestDaAssinatura(UTF8ParaXml(SerializarNo(doc.get(), assinatura)));
        signedInfo = FilhoDSigObrigatorio(assinatura, QStringLiteral("SignedInfo"));
        digestEsperado = ConferirReferencias(doc.get(), assinatura, signedInfo, infElement);
    } catch (const EKerboDFeException& e) {
        MsgErro = e.Message();
        return false;
    }

    QList<QByteArray> doKeyInfo;
    try {
        doKeyInfo = CertificadosDoKeyInfo(assinatura);
    } catch (const EKerboDFeException& e) {
        MsgErro = e.Message();
        return false;
    }
    // The certificates that parse are worth the canonicalisation below; each is decoded once,
    // here, and its key taken from it for the check.
    std::vector<std::pair<QByteArray, TX509>> certificados;
    // Certificates that fail DER decoding are dropped without a message; the error queue is
    // cleared after the loop.
    for (const QByteArray& der : doKeyInfo) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        TX509 cert(d2i_X509(nullptr, &p, long(der.size())));
        if (cert)
            certificados.emplace_back(der, std::move(cert));
    }
    ERR_clear_error();
    if (certificados.empty()) {
        MsgErro = QStringLiteral("Erro obter a Chave Publica de <X509Certificate>");
        return false;
    }

    // A missing or undecodable SignatureValue gives an empty value, which can never count as a
    // match.
    const QByteArray valorAssinatura = DecodificarBase64Tolerante(
        Conteudo(FilhoElemento(assinatura, QStringLiteral("SignatureValue"), kNamespaceDSig)));
    QByteArray signedInfoCanonico;
    try {
        signedInfoCanonico = CanonizarNo(doc.get(), signedInfo);
    } catch (const EKerboDFeException& e) {
        MsgErro = e.Message();
        return false;
    }
    // The signer is the certificate whose key the value matches, wherever KeyInfo lists it
    // among its authorities.
    const QByteArray* certificado = nullptr;
    bool algumaChave = false;
    QString foraDoMetodo;
    // A certificate whose key is unreadable or outside the method is skipped, with the last such
    // reason kept. E.g. an EC certificate followed by a matching RSA one verifies with the RSA
    // one; if every key is skipped, the last reason or the generic key text is reported.
    for (const auto& [der, cert] : certificados) {
        bool confere = false;
        if (!ConferirComCertificado(cert.get(), signedInfoCanonico, digestAssinatura, valorAssinatura, confere,
                                    foraDoMetodo))
            continue;
        algumaChave = true;
        if (confere && !valorAssinatura.isEmpty()) {
            certificado = &der;
            break;
        }
    }
    if (!algumaChave) {
        MsgErro = foraDoMetodo.isEmpty() ? QStringLiteral("Erro obter a Chave Publica de <X509Certificate>")
                                         : foraDoMetodo;
        return false;
    }
    if (!certificado) {
        MsgErro = QStringLiteral("SignatureValue não confere");
        return false;
    }
    // Reached only after a match: the matching certificate's DER and the expected digest are
    // recorded on the facade.
    FpDFeSSL->SetCertificadoVerificado(*certificado);
    FpDFeSSL->SetDigestVerificado(digestEsperado);
    return true;
}
