#pragma once
// What the XML-signature back-ends share: the text steps around a signature (the empty
// signature put before the last closing tag, the tidy-up of a signed text, the digest
// read back from a signature) and a thin layer over libxml2 (parsing outside XML
// safely, canonical XML of a node subset, XPath selection, serialisation).
//
// libxml2 types stay out of this header, so code that only needs the text steps can
// include it without libxml2's headers.

#include "KerboDFeSSL.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

struct _xmlDoc;
struct _xmlNode;

// Namespaces and identifiers of XML signatures.
inline const QString kNamespaceDSig = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");
inline const QString kNamespaceDSigMore = QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#");
// The selection namespaces that bind the prefix ds (45 characters).
inline const QString kSelecaoNamespaceDSig = QStringLiteral("xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"");
inline const QString kNoAssinaturaPadrao = QStringLiteral(".//ds:Signature");

// --- Text steps ---

// Puts the empty signature (MontarSignatureTemplate) right before the last closing tag of
// docElement, its reference pointing at the first IdAttr attribute ("Id" when empty) after
// "<" + docElement. Raises "Não encontrei final do elemento: </docElement>".
QString InserirModeloAssinatura(const QString& xml, bool comX509Data, const QString& IdAttr, const QString& IdSignature,
                                const QString& docElement, TSSLDgst digest);
// The signed text tidied: a declaration that is not UTF-8 dropped, CR and LF removed, one
// certificate left in KeyInfo (the given one, or the last one present when empty) and no
// blanks from the last SignatureValue to the next </KeyInfo>.
QString AcertarXmlAssinado(const QString& xml, const QString& certificado);
// The digest of the signature method of a signed text. Raises when it cannot be read or is
// not RSA with SHA-1, SHA-256 or SHA-512.
TSSLDgst DigestDaAssinatura(const QString& xml);

// The MSXML-style defaults: ".//ds:Signature" and the ds binding (put in front of other
// selection namespaces when missing).
QString NoAssinaturaOuPadrao(const QString& SignatureNode);
QString SelecaoNamespacesOuPadrao(const QString& SelectionNamespaces);

// --- Texts and bytes ---

// The UTF-8 bytes of an XML text. A text may carry UTF-8 bytes one character per byte (the
// form of documents that declare UTF-8) or plain characters; both give the same bytes.
QByteArray XmlParaUTF8(const QString& xml);
// UTF-8 bytes as a text that carries them one character per byte.
QString UTF8ParaXml(const QByteArray& bytes);
// The base64 text without the blanks and line breaks a sender may have wrapped it with;
// an empty result when anything else is wrong with it.
QByteArray DecodificarBase64Tolerante(const QString& texto);

namespace KerboDFeXs {

using xmlDocPtr = _xmlDoc*;
using xmlNodePtr = _xmlNode*;

// libxml2 set up once per process. False when it cannot be.
bool IniciarLibXml2();

struct TErroXml {
    int Codigo = 0;
    int Linha = 0;
    int Coluna = 0;
    QString Mensagem;
    // What the parser names beside its code (an entity, a prefix, an attribute) and the value
    // it gives (a character's), when it does.
    QString Nome1, Nome2, Nome3;
    int Valor = 0;
};

// An owned libxml2 document.
struct TLiberaDoc {
    void operator()(_xmlDoc* doc) const;
};
using TDocXml = std::unique_ptr<_xmlDoc, TLiberaDoc>;

// Parses outside XML: no network, no entity substitution, no DTD. A document that carries
// a DOCTYPE is refused outright, so nothing is ever fetched or expanded. The bytes are
// UTF-8 whatever the declaration says. Null on failure, with the reason in erro.
TDocXml LerXml(const QByteArray& utf8, TErroXml* erro = nullptr);
// Why the parse failed, in Portuguese on one line, from the error's code (libxml2's own
// message is English); the position is the caller's to add.
QString MotivoErroXml(const TErroXml& AErro);
// The document as UTF-8; without the declaration on request; empty elements as a start
// and an end tag on request.
QByteArray SerializarXml(xmlDocPtr doc, bool comDeclaracao, bool semElementosVazios = false);
// One node as markup (no declaration).
QByteArray SerializarNo(xmlDocPtr doc, xmlNodePtr no);

enum class TModoC14N { Inclusivo10, Exclusivo10, Inclusivo11 };

// Namespace declarations in scope of any one element of what is canonicalised, at most.
// libxml2 writes the canonical form of an element by looking each declaration in scope up
// again through the ancestors, so many of them over a deep chain cost hours. A fiscal
// document declares two or three (the layout's and the signature's, a generator's xsi and
// xsd at most beside them); the bound is far above that and keeps the canonical form of any
// text in time of its size.
inline constexpr int NamespacesMaximosEmEscopo = 16;
// Depth of any element of what is canonicalised, at most, for the same reason: each look-up
// goes up to the root, so an element costs its declarations in scope times its depth. Fiscal
// documents nest about ten levels, envelopes included; at 32, 100 KB of elements each under
// 16 declarations is canonicalised in a few tens of milliseconds (at 64 it took about 100).
inline constexpr int ProfundidadeMaximaCanonica = 32;

// References of one signature that are checked, at most. A fiscal document's signature has
// one (its schema allows no more). Each canonicalises what it names, and a forger gives each
// the right digest without any key, so thousands of them over a large text cost minutes.
inline constexpr int ReferenciasMaximas = 4;

// Canonical XML of the subtree of apice in its document context (namespaces in scope come
// along), or of the whole document when apice is null; the subtree of excluir is left out
// (the enveloped-signature transform). Raises "Erro ao aplicar transformação C14N"; raises,
// before any canonical form is made, when an element of it has more namespace declarations
// in scope than NamespacesMaximosEmEscopo or stands deeper than ProfundidadeMaximaCanonica, or
// when the exclusive form is told to keep more distinct prefixes than NamespacesMaximosEmEscopo
// (libxml2 looks each one up again for every element).
QByteArray Canonizar(xmlDocPtr doc, xmlNodePtr apice, xmlNodePtr excluir = nullptr,
                     TModoC14N modo = TModoC14N::Inclusivo10, bool comComentarios = false,
                     const QStringList& prefixosInclusivos = {});

// Element helpers (names are local names; an empty namespace matches any namespace).
QString NomeLocal(xmlNodePtr no);
QString NamespaceDe(xmlNodePtr no);
QString Conteudo(xmlNodePtr no);
QString Atributo(xmlNodePtr no, const QString& nome);
bool TemAtributo(xmlNodePtr no, const QString& nome);
void DefinirConteudo(xmlDocPtr doc, xmlNodePtr no, const QString& texto);
xmlNodePtr Raiz(xmlDocPtr doc);
// First element child with that name.
xmlNodePtr FilhoElemento(xmlNodePtr pai, const QString& nome, const QString& ns = QString());
// The start itself or its first descendant (document order) with that name.
xmlNodePtr LocalizarElemento(xmlNodePtr inicio, const QString& nome, const QString& ns = QString());
// Certificates of one KeyInfo that are read, at most. A fiscal document carries its signer's,
// at times with its chain (four at most in ICP-Brasil); the value is checked with each key in
// turn, so thousands of them cost seconds.
inline constexpr int CertificadosMaximosNoKeyInfo = 8;

// Why OpenSSL does not read those bytes as one whole certificate (empty when it does): bytes
// beyond the certificate, or validity dates that are no dates. A standard verifier takes no
// key from such a certificate, and the signer reported is these very bytes.
QString CertificadoIlegivel(const QByteArray& der);
// Why a base64 text of a signature is not read whole (empty when it is, the bytes in bytes).
// Read whole is strict: the RFC 4648 alphabet, its padding only at the end and no bits left
// over, in lines that XML blanks may surround but never split.
QString Base64Ilegivel(const QString& texto, QByteArray& bytes);
// The certificates (DER) of the signature's KeyInfo/X509Data/X509Certificate elements, in
// document order, each once. A KeyInfo may list the signer's authorities too, before or after
// the signer. Raises, naming the element's place among them, when one is empty, is refused by
// Base64Ilegivel or CertificadoIlegivel, or there are more than CertificadosMaximosNoKeyInfo
// different ones.
QList<QByteArray> CertificadosDoKeyInfo(xmlNodePtr assinatura);
// Every element that carries an attribute "Id", "ID" or "id" with that value.
QList<xmlNodePtr> ElementosPorId(xmlDocPtr doc, const QString& id);
// Removes CR and LF from every text and attribute value of the tree.
void RemoverQuebrasDeLinha(xmlNodePtr no);

// --- Algorithm identifiers of XML signatures ---

// DigestMethod: SHA-1, SHA-256, SHA-512. False for any other.
bool DigestDoMetodo(const QString& algoritmo, TSSLDgst& digest);
// SignatureMethod: RSA with SHA-1, SHA-256, SHA-512. False for any other.
bool DigestDoMetodoAssinatura(const QString& algoritmo, TSSLDgst& digest);
// CanonicalizationMethod or canonicalisation Transform: XML 1.0, exclusive 1.0 or 1.1,
// with or without comments. False for any other.
bool ModoDoAlgoritmoC14N(const QString& algoritmo, TModoC14N& modo, bool& comComentarios);

// --- Elements of a signature ---

// Element children of that name in the XML-signature namespace, in order.
QList<xmlNodePtr> FilhosDSig(xmlNodePtr pai, const QString& nome);
// The first such child; raises "Node <nome> não encontrado" when there is none.
xmlNodePtr FilhoDSigObrigatorio(xmlNodePtr pai, const QString& nome);
// The octets a Reference digests: the element its URI names ("#" + an Id no other element
// carries; the whole document when empty) after its transforms (enveloped signature, a
// canonical form). alvo becomes that element, null for the document. Raises with the reason.
QByteArray ProcessarReferencia(xmlDocPtr doc, xmlNodePtr assinatura, xmlNodePtr referencia, xmlNodePtr& alvo);
// The digest its DigestMethod names. Raises when missing or not SHA-1, SHA-256 or SHA-512.
TSSLDgst DigestDaReferencia(xmlNodePtr referencia);
// SignedInfo canonicalised as its CanonicalizationMethod says. Raises with the reason.
QByteArray CanonizarSignedInfo(xmlDocPtr doc, xmlNodePtr signedInfo);
// The digest of SignedInfo's SignatureMethod (RSA only). Raises with the reason.
TSSLDgst DigestDaAssinaturaRSA(xmlNodePtr signedInfo);
// Checks every Reference of signedInfo, the element child of assinatura: one at least and
// ReferenciasMaximas at most (counted before any is canonicalised), the first naming the
// element infElement (its local name; any element when empty), each DigestValue the digest of
// what it names. Returns the first one's digest, the one that covers the element checked;
// raises with the reason when any fails.
QByteArray ConferirReferencias(xmlDocPtr doc, xmlNodePtr assinatura, xmlNodePtr signedInfo,
                               const QString& infElement);

// --- XSD validation ---

struct TValidacaoSchema {
    enum TEtapa { vsValido, vsSemContextoSchema, vsSchemaInvalido, vsSemContextoValidacao, vsDocumentoInvalido };
    TEtapa Etapa = vsValido;
    QString TargetNamespace;
    bool HouveErro = false;
    TErroXml PrimeiroErro;
    TErroXml UltimoErro;
    // Every message libxml2 gave, in order (none of them reaches standard error).
    QStringList Erros;
};
// Validates the document against an XSD file. A parsed schema is kept for the process
// (keyed by file, time and size), so a schema is read once however many documents use it.
TValidacaoSchema ValidarComSchema(xmlDocPtr doc, const QString& arquivoSchema);

// The prefix bindings of an MSXML "SelectionNamespaces" text (xmlns:p='uri' ...).
QList<QPair<QString, QString>> LerSelecaoNamespaces(const QString& selecao);
// The first element the XPath selects from the context node (the document when null).
xmlNodePtr SelecionarNo(xmlDocPtr doc, xmlNodePtr contexto, const QString& xpath,
                        const QList<QPair<QString, QString>>& namespaces);

}  // namespace KerboDFeXs
