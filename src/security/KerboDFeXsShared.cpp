/*
 * Helpers shared by the signers: text steps on the raw XML (template insertion, tidying, algorithm
 * lookup), conversions between the one-byte-per-character text form and UTF-8, and a libxml2
 * layer. LerXml parses with DOCTYPEs refused and any error or warning counted as failure.
 * Canonizar runs C14N over one subtree with one element left out, after bounding depth and
 * namespaces in scope. ProcessarReferencia, CanonizarSignedInfo and ConferirReferencias apply the
 * XML-signature rules for same-document references on top of it. ValidarComSchema validates
 * against XSD files parsed once and kept in a mutex-guarded cache for the whole process. Failures
 * raise EKerboDFeException, except where a function returns a reason or a status instead.
 */
#include "KerboDFeXsShared.h"

#include "Ansi.h"
#include "KerboDFeException.h"
#include "KerboDFeOpenSSL.h"
#include "KerboDFeUtil.h"
#include "KerboUtil.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <libxml/schemasInternals.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace {

[[noreturn]] void Raise(const QString& msg)
{
    throw EKerboDFeException(msg);
}

// The pointer borrows b's bytes and is valid only while b lives unchanged.
const xmlChar* X(const QByteArray& b)
{
    return reinterpret_cast<const xmlChar*>(b.constData());
}

// A null libxml2 string becomes a null QString, so callers can test isEmpty either way.
QString DeXml(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

bool NomeIgual(const xmlChar* nome, const QString& esperado)
{
    return nome && DeXml(nome) == esperado;
}

// The value of an attribute, searched in the tag that starts at inicio.
QString ValorAtributoNaTag(const QString& xml, qsizetype inicio, const QString& atributo)
{
    // The tag ends at the first '>' after inicio; a match past it belongs to a later tag and is
    // refused. With no '>' at all any match counts.
    const qsizetype fimTag = xml.indexOf(u'>', inicio);
    // The name must follow whitespace, so "xAlgorithm" does not match; the closing quote must be
    // the opening one, and the lazy match stops at its first repeat. For Algorithm='a"b' the value
    // is a"b.
    const QRegularExpression re(
        QStringLiteral("\\s%1\\s*=\\s*([\"'])(.*?)\\1").arg(QRegularExpression::escape(atributo)),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(xml, inicio);
    if (!m.hasMatch() || (fimTag >= 0 && m.capturedStart() > fimTag))
        return QString();
    return m.captured(2);
}

}  // namespace

// =================================================================================
// Text steps

QString InserirModeloAssinatura(const QString& xml, bool comX509Data, const QString& IdAttr, const QString& IdSignature,
                                const QString& docElement, TSSLDgst digest)
{
    // The Id attribute name defaults to "Id" when the caller gives none.
    const QString uri = ExtrairURIDoId(xml, docElement, IdAttr.isEmpty() ? QStringLiteral("Id") : IdAttr);
    const QString fechamento = QStringLiteral("</") + docElement + u'>';
    const qsizetype posicao = UltimaPosicao(fechamento, xml);
    // A result of 0 is taken as the closing tag not being in the text; the template is inserted at
    // index posicao - 1.
    if (posicao == 0)
        Raise(QStringLiteral("Não encontrei final do elemento: ") + fechamento);
    QString resultado = xml;
    resultado.insert(posicao - 1, MontarSignatureTemplate(uri, comX509Data, IdSignature, digest));
    return resultado;
}

QString AcertarXmlAssinado(const QString& xml, const QString& certificado)
{
    QString r = xml;

    // A declaration naming another encoding is cut out, since the text is UTF-8 after signing; a
    // UTF-8 declaration stays.
    const QString declaracao = ExtrairCabecalhoXml(r);
    if (!declaracao.isEmpty() && !DeclaraUTF8(declaracao))
        r.remove(r.indexOf(declaracao), declaracao.size());

    // Every line break in the text goes; the tree had them removed from its text before digesting,
    // so no signed content changes.
    r.remove(u'\n');
    r.remove(u'\r');

    const QString abreValor = QStringLiteral("<SignatureValue>");
    // The last SignatureValue is the one tidied; a text without one is returned after only the
    // declaration and line-break steps.
    const qsizetype p = r.lastIndexOf(abreValor);
    if (p < 0)
        return r;

    const QString abreCert = QStringLiteral("<X509Certificate>");
    const QString fechaCert = QStringLiteral("</X509Certificate>");
    if (!certificado.isEmpty()) {
        // Replaces what lies between the first opening tag after SignatureValue and the last
        // closing tag in the text; it refuses when either is missing or the closing tag comes
        // before the opening one ends.
        const auto trocarEntre = [&r, p](const QString& abre, const QString& fecha, const QString& novo) {
            const qsizetype i = r.indexOf(abre, p);
            const qsizetype j = r.lastIndexOf(fecha);
            if (i < 0 || j < 0 || j < i + abre.size())
                return false;
            r.replace(i + abre.size(), j - i - abre.size(), novo);
            return true;
        };
        // The X509Data content is replaced by one certificate element; without X509Data the whole
        // KeyInfo content becomes one X509Data. The tags are matched without prefix, so only
        // unprefixed signature elements are tidied.
        if (!trocarEntre(QStringLiteral("<X509Data>"), QStringLiteral("</X509Data>"),
                         abreCert + certificado + fechaCert))
            trocarEntre(
                QStringLiteral("<KeyInfo>"), QStringLiteral("</KeyInfo>"),
                QStringLiteral("<X509Data>") + abreCert + certificado + fechaCert + QStringLiteral("</X509Data>"));
    } else {
        // Keeps only the last certificate: everything from the first X509Certificate after
        // SignatureValue up to the last one is removed.
        // <X509Certificate>A</X509Certificate><X509Certificate>B</X509Certificate> becomes
        // <X509Certificate>B</X509Certificate>.
        const qsizetype i = r.indexOf(abreCert, p);
        const qsizetype j = r.lastIndexOf(abreCert);
        if (i >= 0 && j > i)
            r.remove(i, j - i);
    }

    // Positions are looked up again because the replacements shifted the text; spaces and tabs go
    // from SignatureValue up to </KeyInfo>, base64 and markup alike.
    const qsizetype inicio = r.lastIndexOf(abreValor);
    const qsizetype fim = r.indexOf(QStringLiteral("</KeyInfo>"), inicio);
    if (fim > inicio) {
        QString trecho = r.mid(inicio, fim - inicio);
        trecho.remove(u' ');
        trecho.remove(u'\t');
        r.replace(inicio, fim - inicio, trecho);
    }
    return r;
}

TSSLDgst DigestDaAssinatura(const QString& xml)
{
    // The first "SignatureMethod" anywhere in the text starts the search; no such text gives an
    // empty algorithm and the raise below.
    const qsizetype metodo = xml.indexOf(QStringLiteral("SignatureMethod"));
    const QString algoritmo = metodo < 0 ? QString() : ValorAtributoNaTag(xml, metodo, QStringLiteral("Algorithm"));
    QString nome;
    // The first of the two signature namespace prefixes the algorithm starts with is cut off and
    // the rest lowercased, leaving a name such as "rsa-sha256".
    for (const QString& prefixo : {kNamespaceDSig, kNamespaceDSigMore}) {
        if (algoritmo.startsWith(prefixo)) {
            nome = algoritmo.mid(prefixo.size()).toLower();
            break;
        }
    }
    if (nome.isEmpty())
        Raise(QStringLiteral("Não foi possivel recuperar o \"Digest Algorithm\" do XML"));

    struct Par {
        const char* nome;
        TSSLDgst digest;
    };
    // Only the three RSA names are known; any other name raises with the name in the message.
    static const Par tabela[] = {{"rsa-sha1", dgstSHA1}, {"rsa-sha256", dgstSHA256}, {"rsa-sha512", dgstSHA512}};
    for (const Par& par : tabela)
        if (nome == QLatin1String(par.nome))
            return par.digest;
    Raise(QStringLiteral("Digest Algorithm, \"") + nome + QStringLiteral("\" não suportado"));
}

QString NoAssinaturaOuPadrao(const QString& SignatureNode)
{
    return SignatureNode.isEmpty() ? kNoAssinaturaPadrao : SignatureNode;
}

QString SelecaoNamespacesOuPadrao(const QString& SelectionNamespaces)
{
    // An empty selection becomes the default binding; one that does not start with it gets it in
    // front, so "xmlns:nfe='u'" becomes kSelecaoNamespaceDSig + " xmlns:nfe='u'".
    if (SelectionNamespaces.isEmpty())
        return kSelecaoNamespaceDSig;
    if (!SelectionNamespaces.startsWith(kSelecaoNamespaceDSig))
        return kSelecaoNamespaceDSig + u' ' + SelectionNamespaces;
    return SelectionNamespaces;
}

// =================================================================================
// Texts and bytes

namespace {

// Ansi::Encode of a text, with the common characters (ASCII and Latin-1 outside the C1
// range) copied straight: a signed text in the one-byte-per-character form carries
// UTF-8 continuation bytes as code-page characters all along, which the bulk path of
// Ansi::Encode gives up on at the first one.
QByteArray CodificarAnsi(const QString& texto)
{
    // The UTF-16 pointer stays valid only while texto is unchanged.
    const char16_t* p = reinterpret_cast<const char16_t*>(texto.utf16());
    const qsizetype n = texto.size();
    // At most one byte per UTF-16 unit, so n bytes suffice; the array is cut to what was written
    // once surrogate pairs have shrunk it.
    QByteArray out(n, Qt::Uninitialized);
    char* o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i];
        // ASCII and U+00A0 to U+00FF are written as the same byte value, so U+00E9 becomes 0xE9;
        // U+0080 to U+009F and everything above U+00FF go through Ansi::CharToByte.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            *o++ = char(u);
            continue;
        }
        // A surrogate pair is one missing character, not two.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            ++i;
        *o++ = Ansi::CharToByte(QChar(u));
    }
    // Drops the unused tail left by surrogate pairs, each written as one byte.
    out.truncate(o - out.data());
    return out;
}

}  // namespace

QByteArray XmlParaUTF8(const QString& xml)
{
    // A text in the one-byte-per-character form decodes as UTF-8; a text of characters
    // does not (unless it is plain ASCII, where both forms are the same bytes).
    QByteArray bytes = CodificarAnsi(xml);
    // Bytes that decode as UTF-8 come back unchanged from the decode and re-encode, but
    // for a leading byte-order mark, which the decoder drops.
    if (!bytes.startsWith("\xEF\xBB\xBF") && bytes.isValidUtf8())
        return bytes;
    // Text with a byte-order mark or bytes that are not valid UTF-8 go through DecodificarUTF8 and
    // CodificarUTF8; for a leading mark this drops it.
    return CodificarUTF8(DecodificarUTF8(bytes));
}

QString UTF8ParaXml(const QByteArray& bytes)
{
    // The inverse of XmlParaUTF8's direction, used on serialised documents to give back the text
    // form callers pass in.
    return Ansi::Decode(bytes);
}

// Blanks and line breaks are removed, then decoding is strict: any other character outside base64
// gives an empty array. "QUJD\r\nRA==" decodes to "ABCD".
QByteArray DecodificarBase64Tolerante(const QString& texto)
{
    QByteArray b = texto.toLatin1();
    b.replace(' ', QByteArray()).replace('\t', QByteArray()).replace('\r', QByteArray()).replace('\n', QByteArray());
    const auto r = QByteArray::fromBase64Encoding(b, QByteArray::AbortOnBase64DecodingErrors);
    // Callers treat the empty result as a mismatch, so a malformed value can never equal a digest
    // or signature.
    return r ? r.decoded : QByteArray();
}

// =================================================================================
// libxml2 layer

namespace KerboDFeXs {

// std::call_once makes the initialisation run once even when threads race; the result is always
// true.
bool IniciarLibXml2()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    return true;
}

// Deleter of TDocXml, so a parsed document is freed when its owner goes out of scope.
void TLiberaDoc::operator()(_xmlDoc* doc) const
{
    xmlFreeDoc(doc);
}

namespace {

// Per-parse state reached through the parser context's _private field, set by LerXml for the
// length of one parse.
struct TEstadoLeitura {
    // Set by RecusarDtd when the text has a DOCTYPE.
    bool dtdRecusado = false;
    // The first error: the cause, where what follows it is often only its consequence
    // ("Extra content" after a malformed comment, a missing blank after a missing version).
    TErroXml primeiro;
    // The first warning: a namespace name that is no absolute URI, an xml:space of no known
    // value. The document is then not what a standard reader takes without a word.
    TErroXml aviso;
};

// Copies a libxml2 report into a TErroXml: int2 carries the column, and int1 the value some
// character errors report, which MotivoErroXml reads.
TErroXml ErroDe(const xmlError& e)
{
    const auto texto = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
    TErroXml r;
    r.Codigo = e.code;
    r.Linha = e.line;
    r.Coluna = e.int2;
    r.Mensagem = Trim(texto(e.message));
    r.Nome1 = texto(e.str1);
    r.Nome2 = texto(e.str2);
    r.Nome3 = texto(e.str3);
    r.Valor = e.int1;
    return r;
}

// Every report is kept, at whatever level: libxml2 tells a namespace error (an undeclared
// prefix, one attribute twice through two prefixes, an empty namespace name) at error level
// and still calls the document well-formed.
void GuardarPrimeiroErro(void* ctx, xmlErrorPtr e)
{
    // With no state attached the report is ignored, as are reports of no error.
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* estado = ctxt ? static_cast<TEstadoLeitura*>(ctxt->_private) : nullptr;
    if (!estado || !e || e->code == XML_ERR_OK)
        return;
    // Errors and fatal errors go to primeiro, warnings to aviso; only the first of each is kept.
    TErroXml& destino = e->level >= XML_ERR_ERROR ? estado->primeiro : estado->aviso;
    if (destino.Codigo != XML_ERR_OK)
        return;
    destino = ErroDe(*e);
    // An instruction whose target only begins with "xml": libxml2 names it nowhere but in the
    // text, where its reading stands right after the target.
    if (e->code == XML_ERR_RESERVED_XML_NAME && destino.Nome1.isEmpty() && ctxt->input && ctxt->input->base &&
        ctxt->input->cur) {
        const xmlChar* base = ctxt->input->base;
        const xmlChar* fim = ctxt->input->cur;
        // p - 1 > base keeps p[-2] inside the buffer.
        for (const xmlChar* p = fim; p - 1 > base && fim - p <= XML_MAX_NAME_LENGTH; --p)
            if (p[-2] == '<' && p[-1] == '?') {
                destino.Nome1 = QString::fromUtf8(reinterpret_cast<const char*>(p), int(fim - p));
                break;
            }
    }
}

// A name longer than libxml2 takes without XML_PARSE_HUGE, as a standard reader refuses it:
// of an element, an attribute, a prefix or an instruction.
TErroXml NomeLongoDemais(xmlDocPtr doc)
{
    // The stack holds the document and each element whose children are still to be checked, so
    // deep trees do not grow the call stack; the first long name found is returned with its line,
    // in stack order rather than document order.
    const auto longo = [](const xmlChar* nome) { return nome && xmlStrlen(nome) > XML_MAX_NAME_LENGTH; };
    std::vector<xmlNodePtr> pendentes{reinterpret_cast<xmlNodePtr>(doc)};
    while (!pendentes.empty()) {
        xmlNodePtr pai = pendentes.back();
        pendentes.pop_back();
        for (xmlNodePtr no = pai->children; no; no = no->next) {
            bool excede = false;
            if (no->type == XML_ELEMENT_NODE) {
                // An element fails on its own name, its prefix, any attribute's name or prefix, or
                // the prefix of any namespace it declares.
                excede = longo(no->name) || (no->ns && longo(no->ns->prefix));
                for (xmlAttrPtr a = no->properties; a && !excede; a = a->next)
                    excede = longo(a->name) || (a->ns && longo(a->ns->prefix));
                for (xmlNsPtr ns = no->nsDef; ns && !excede; ns = ns->next)
                    excede = longo(ns->prefix);
                pendentes.push_back(no);
            } else if (no->type == XML_PI_NODE) {
                excede = longo(no->name);
            }
            if (excede) {
                TErroXml r;
                r.Codigo = XML_ERR_NAME_TOO_LONG;
                r.Linha = int(xmlGetLineNo(no));
                // Only the code and the line are set; MotivoErroXml supplies the text for
                // XML_ERR_NAME_TOO_LONG.
                return r;
            }
        }
    }
    return TErroXml();
}

// A DOCTYPE ends the parse: outside documents of this system never need one, and
// refusing it keeps external subsets and entity bombs out altogether.
void RecusarDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    // Installed as the internal-subset handler, so it fires when a DOCTYPE is read; stopping the
    // parser leaves the document not well-formed and LerXml rejects it.
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (auto* estado = static_cast<TEstadoLeitura*>(ctxt->_private))
        estado->dtdRecusado = true;
    xmlStopParser(ctxt);
}

}  // namespace

// Turns a parse report into a Portuguese reason for the user; names taken from the report are cut
// to a fixed length so a huge name cannot flood the message.
QString MotivoErroXml(const TErroXml& AErro)
{
    switch (AErro.Codigo) {
    case XML_ERR_DOCUMENT_EMPTY: return QStringLiteral("o texto não começa por um elemento XML");
    case XML_ERR_DOCUMENT_END: return QStringLiteral("há conteúdo depois do fim do elemento raiz");
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF: {
        // A first name starting with "Bytes:" is treated as an encoding fault, and at most 40 of
        // its characters are shown.
        if (AErro.Nome1.startsWith(QLatin1StringView("Bytes:")))
            return QStringLiteral("o texto não é UTF-8 válido (%1)").arg(AErro.Nome1.trimmed().left(40));
        // The value, where the parser's own words carry it: not every one of these reports does.
        const QString hexa = QString::number(AErro.Valor, 16).toUpper();
        if (AErro.Mensagem.contains(QString::number(AErro.Valor)) ||
            AErro.Mensagem.contains(QLatin1StringView("0x") + hexa, Qt::CaseInsensitive))
            return QStringLiteral("há um caractere que o XML não admite (U+%1)").arg(hexa.rightJustified(4, u'0'));
        return QStringLiteral("há um caractere que o XML não admite");
    }
    case XML_ERR_HYPHEN_IN_COMMENT:
        return QStringLiteral("um comentário contém \"--\" (só pode terminar em \"-->\")");
    case XML_ERR_COMMENT_NOT_FINISHED: return QStringLiteral("um comentário não termina");
    case XML_ERR_PI_NOT_STARTED:
        return QStringLiteral("uma instrução de processamento não começa por um nome válido");
    case XML_ERR_PI_NOT_FINISHED: return QStringLiteral("uma instrução de processamento não termina em \"?>\"");
    case XML_ERR_RESERVED_XML_NAME:
        // Only "xml" itself is the declaration's; a longer target is an instruction all the same.
        if (AErro.Mensagem.contains(QLatin1StringView("prefix")))
            return QStringLiteral("a instrução de processamento <?%1?> tem um nome começado por \"xml\", que o XML "
                                  "reserva (só xml-stylesheet e xml-model, em minúsculas, o usam)")
                .arg(AErro.Nome1.isEmpty() ? QStringLiteral("xml...") : AErro.Nome1.left(64));
        return QStringLiteral("o nome \"xml\" é reservado à declaração XML, que só pode estar no início do texto");
    case XML_ERR_XMLDECL_NOT_STARTED:
    case XML_ERR_XMLDECL_NOT_FINISHED:
        return QStringLiteral("a declaração XML deve trazer só version, encoding e standalone, nesta ordem, e terminar "
                              "em \"?>\"");
    case XML_ERR_VERSION_MISSING: return QStringLiteral("a declaração XML não traz a versão (version)");
    case XML_ERR_UNKNOWN_VERSION:
    case XML_WAR_UNKNOWN_VERSION:
        return AErro.Nome1.isEmpty()
                   ? QStringLiteral("a declaração XML traz uma versão de XML desconhecida")
                   : QStringLiteral("a declaração XML traz uma versão de XML desconhecida (%1)").arg(AErro.Nome1.left(20));
    case XML_ERR_ENCODING_NAME:
    case XML_ERR_UNSUPPORTED_ENCODING:
        return QStringLiteral("a declaração XML traz um nome de codificação inválido");
    case XML_ERR_STANDALONE_VALUE:
        return QStringLiteral("o standalone da declaração XML deve ser \"yes\" ou \"no\"");
    case XML_ERR_TAG_NAME_MISMATCH: return QStringLiteral("a marca de fim de um elemento não é a do seu início");
    case XML_ERR_TAG_NOT_FINISHED: return QStringLiteral("um elemento não é fechado");
    case XML_ERR_LTSLASH_REQUIRED:
    case XML_ERR_GT_REQUIRED: return QStringLiteral("uma marca não termina em \">\"");
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
        return AErro.Nome1.isEmpty()
                   ? QStringLiteral("o texto usa uma entidade que não está definida")
                   : QStringLiteral("o texto usa a entidade &%1;, que não está definida (o XML só conhece &amp;, "
                                    "&lt;, &gt;, &quot; e &apos;)")
                         .arg(AErro.Nome1.left(64));
    case XML_ERR_NAME_TOO_LONG:
        return QStringLiteral("há um nome de elemento, atributo ou entidade com mais de %1 caracteres, o máximo que o "
                              "analisador XML admite")
            .arg(XML_MAX_NAME_LENGTH);
    case XML_ERR_NO_MEMORY:
        return QStringLiteral("o texto passa de um limite do analisador XML (%1)").arg(AErro.Mensagem.left(80));
    // Namespace errors: the document is well-formed, but no reader of namespaces takes it.
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
        // With no third name the undeclared prefix is an element's; with one it is an attribute's,
        // and Nome3 names the element.
        return AErro.Nome3.isEmpty()
                   ? QStringLiteral("o prefixo \"%1\" do elemento <%1:%2> não foi declarado (falta xmlns:%1)")
                         .arg(AErro.Nome1.left(64), AErro.Nome2.left(64))
                   : QStringLiteral("o prefixo \"%1\" do atributo %1:%2 de <%3> não foi declarado (falta xmlns:%1)")
                         .arg(AErro.Nome1.left(64), AErro.Nome2.left(64), AErro.Nome3.left(64));
    case XML_NS_ERR_ATTRIBUTE_REDEFINED:
        return QStringLiteral("um elemento traz duas vezes o atributo \"%1\" do espaço de nomes %2, por dois prefixos")
            .arg(AErro.Nome1.left(64), AErro.Nome2.left(120));
    case XML_NS_ERR_XML_NAMESPACE:
    case XML_NS_ERR_EMPTY:
        // Three cases share these codes and are told apart by the parser's text: an empty
        // namespace for a prefix, a declaration of xmlns, or misuse of the xml prefix.
        if (AErro.Mensagem.contains(QLatin1StringView("Empty XML namespace")))
            return QStringLiteral("a declaração xmlns:%1 traz um espaço de nomes vazio, que só a declaração sem prefixo "
                                  "admite")
                .arg(AErro.Nome1.left(64));
        if (AErro.Mensagem.contains(QLatin1StringView("xmlns")))
            return QStringLiteral("o prefixo xmlns e o seu espaço de nomes são reservados e não se declaram");
        return QStringLiteral("o prefixo xml é só do espaço de nomes http://www.w3.org/XML/1998/namespace, e esse "
                              "espaço de nomes é só dele");
    case XML_NS_ERR_QNAME:
    case XML_NS_ERR_COLON:
    case XML_WAR_NS_COLUMN:
        return QStringLiteral("um nome tem mais de um \":\" (%1:%2)").arg(AErro.Nome1.left(64), AErro.Nome2.left(64));
    case XML_WAR_NS_URI:
        return QStringLiteral("a declaração xmlns:%1 traz \"%2\", que não é um URI").arg(AErro.Nome1.left(64),
                                                                                        AErro.Nome2.left(120));
    case XML_WAR_NS_URI_RELATIVE:
        return QStringLiteral("o espaço de nomes \"%1\" não é um URI absoluto").arg(AErro.Nome1.left(120));
    case XML_WAR_SPACE_VALUE:
        return QStringLiteral("o atributo xml:space deve ser \"default\" ou \"preserve\" (é \"%1\")").arg(AErro.Nome1.left(40));
    case XML_WAR_LANG_VALUE:
        return QStringLiteral("o atributo xml:lang traz um código de língua inválido (\"%1\")").arg(AErro.Nome1.left(40));
    case XML_ERR_ENTITYREF_SEMICOL_MISSING: return QStringLiteral("uma referência de entidade não termina em \";\"");
    case XML_ERR_NAME_REQUIRED: return QStringLiteral("falta um nome depois de \"<\" ou de \"&\"");
    case XML_ERR_LT_IN_ATTRIBUTE: return QStringLiteral("o valor de um atributo contém \"<\"");
    case XML_ERR_ATTRIBUTE_REDEFINED: return QStringLiteral("um elemento traz o mesmo atributo duas vezes");
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_STRING_NOT_STARTED:
    case XML_ERR_STRING_NOT_CLOSED:
        return QStringLiteral("um atributo não tem o valor entre aspas");
    case XML_ERR_SPACE_REQUIRED: return QStringLiteral("falta um espaço entre dois atributos ou pseudo-atributos");
    case XML_ERR_CDATA_NOT_FINISHED: return QStringLiteral("uma seção CDATA não termina");
    case XML_ERR_MISPLACED_CDATA_END: return QStringLiteral("há \"]]>\" fora de uma seção CDATA");
    // The code left by RecusarDtd's stop.
    case XML_ERR_USER_STOP: return QStringLiteral("documento com DOCTYPE não é aceito");
    default:
        // A code not named above: the parser's own words go with it.
        return AErro.Mensagem.isEmpty()
                   ? QStringLiteral("o analisador XML recusou o texto (erro %1 do libxml2)").arg(AErro.Codigo)
                   : QStringLiteral("o analisador XML recusou o texto (erro %1 do libxml2: %2)")
                         .arg(AErro.Codigo)
                         .arg(EmUmaLinha(AErro.Mensagem).left(120));
    }
}

TDocXml LerXml(const QByteArray& utf8, TErroXml* erro)
{
    IniciarLibXml2();
    // erro is reset first, so fields from an earlier call never mix into this one.
    if (erro)
        *erro = TErroXml();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        if (erro)
            erro->Mensagem = QStringLiteral("Memória insuficiente");
        return TDocXml();
    }
    TEstadoLeitura estado;
    // estado lives on this stack frame; _private is cleared before the context is freed, so no
    // callback reaches it later.
    ctxt->_private = &estado;
    // A DOCTYPE stops the parse; with the external-subset, entity-declaration and
    // entity-resolution handlers removed, nothing from a DTD is taken in.
    ctxt->sax->internalSubset = RecusarDtd;
    ctxt->sax->externalSubset = nullptr;
    ctxt->sax->entityDecl = nullptr;
    ctxt->sax->resolveEntity = nullptr;
    // Every structured report goes to GuardarPrimeiroErro; XML_PARSE_NOERROR and NOWARNING keep
    // libxml2 from printing them.
    ctxt->sax->serror = GuardarPrimeiroErro;

    // Without XML_PARSE_HUGE libxml2 stops past 10,000,000 bytes at some places of a text
    // ("Huge input lookup" in a run of blanks after the root): no malformation, only its
    // internal reach. Every caller bounds what it parses (16 MiB, 1 MiB a node for an
    // invoice); the one limit HUGE would lift that a standard reader keeps, the length of a
    // name, is checked below.
    const int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
    // Told "UTF-8", libxml2 reads through a converter that refuses a document past 10,000,000
    // bytes ("Huge input lookup"); told nothing, it takes UTF-8 as it stands, unless the first
    // bytes look like another encoding (a NUL, a UTF-16 mark, EBCDIC's "<?xm"): only then is it
    // told, so nothing is ever read in another encoding than the one the text was checked in.
    const bool ascii = utf8.size() >= 4 && std::all_of(utf8.cbegin(), utf8.cbegin() + 4, [](char c) {
        return c > 0 && c < 0x7F;
    });
    // A BOM or ASCII start lets libxml2 read the bytes as they are; anything else (a NUL, a UTF-16
    // mark, a non-ASCII first character) is read as UTF-8 by name.
    const char* codificacao = ascii || utf8.startsWith("\xEF\xBB\xBF") ? nullptr : "UTF-8";
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, utf8.constData(), int(utf8.size()), nullptr, codificacao, opcoes);
    // Name lengths are checked only when the parser kept no error, so the parser's own first error
    // keeps precedence.
    if (doc && estado.primeiro.Codigo == XML_ERR_OK)
        estado.primeiro = NomeLongoDemais(doc);
    // A parsed document is still rejected when it is not well-formed, has namespace errors, drew
    // any kept error or warning, had a DOCTYPE or has no root element.
    if (doc && (!ctxt->wellFormed || !ctxt->nsWellFormed || estado.primeiro.Codigo != XML_ERR_OK ||
                estado.aviso.Codigo != XML_ERR_OK || estado.dtdRecusado || !xmlDocGetRootElement(doc))) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    // The reported cause, in order: DOCTYPE, first error, first warning, the context's last error,
    // and otherwise "Documento vazio".
    if (!doc && erro) {
        if (estado.dtdRecusado) {
            erro->Codigo = XML_ERR_USER_STOP;
            erro->Mensagem = QStringLiteral("Documento com DOCTYPE não é aceito");
        } else if (estado.primeiro.Codigo != XML_ERR_OK) {
            *erro = estado.primeiro;
        } else if (estado.aviso.Codigo != XML_ERR_OK) {
            *erro = estado.aviso;
        } else if (const xmlError* e = xmlCtxtGetLastError(ctxt); e && e->code != XML_ERR_OK) {
            *erro = ErroDe(*e);
        } else {
            erro->Codigo = XML_ERR_DOCUMENT_EMPTY;
            erro->Mensagem = QStringLiteral("Documento vazio");
        }
        // Line and column from the reader's position fill in only what the report left at zero.
        if (ctxt->input) {
            erro->Linha = erro->Linha ? erro->Linha : ctxt->input->line;
            erro->Coluna = erro->Coluna ? erro->Coluna : ctxt->input->col;
        }
    }
    ctxt->_private = nullptr;
    xmlFreeParserCtxt(ctxt);
    // A null document gives an empty TDocXml, which callers test before use.
    return TDocXml(doc);
}

QByteArray SerializarXml(xmlDocPtr doc, bool comDeclaracao, bool semElementosVazios)
{
    // Output is UTF-8; XML_SAVE_NO_DECL leaves out the declaration and XML_SAVE_NO_EMPTY writes
    // <a></a> instead of <a/>. If no save context can be made the result is empty.
    xmlBufferPtr buf = xmlBufferCreate();
    int opcoes = 0;
    if (!comDeclaracao)
        opcoes |= XML_SAVE_NO_DECL;
    if (semElementosVazios)
        opcoes |= XML_SAVE_NO_EMPTY;
    xmlSaveCtxtPtr s = xmlSaveToBuffer(buf, "UTF-8", opcoes);
    QByteArray r;
    if (s) {
        xmlSaveDoc(s, doc);
        xmlSaveClose(s);
        r = QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    }
    xmlBufferFree(buf);
    return r;
}

QByteArray SerializarNo(xmlDocPtr doc, xmlNodePtr no)
{
    xmlBufferPtr buf = xmlBufferCreate();
    QByteArray r;
    // Level 0 and format 0 add no indentation, so the dump keeps the node's text as it is; a
    // failed dump gives an empty array.
    if (xmlNodeDump(buf, doc, no, 0, 0) >= 0)
        r = QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return r;
}

namespace {

// Visibility rule for one canonicalisation: apice null means the whole document, excluir null
// means nothing is left out.
struct TSubconjunto {
    xmlNodePtr apice;
    xmlNodePtr excluir;
    // Memo for the element last answered, since C14N asks about each attribute and namespace of an
    // element right after the element itself.
    xmlNodePtr ultimo = nullptr;  // the element last asked about, and its answer
    int ultimoVisivel = 0;
};

int NoVisivel(void* dados, xmlNodePtr no, xmlNodePtr pai)
{
    auto* s = static_cast<TSubconjunto*>(dados);
    // A namespace node is no tree node: its element is the parent given.
    xmlNodePtr atual = (no && no->type != XML_NAMESPACE_DECL) ? no : pai;
    // The namespaces and attributes of an element are asked about right after it.
    if (atual && atual == s->ultimo)
        return s->ultimoVisivel;
    s->ultimo = atual;
    s->ultimoVisivel = 0;
    // Walking up from the node, reaching excluir first hides it and reaching apice shows it. With
    // apice an infNFe that contains the signature as excluir, a node inside the signature gives 0,
    // any other node inside infNFe 1, and a node outside infNFe 0.
    bool dentro = s->apice == nullptr;
    for (; atual; atual = atual->parent) {
        if (atual == s->excluir)
            return 0;
        if (atual == s->apice) {
            dentro = true;
            break;
        }
    }
    s->ultimoVisivel = dentro ? 1 : 0;
    return s->ultimoVisivel;
}

int DeclaracoesEm(xmlNodePtr no)
{
    // Counts the namespace declarations written on this element alone, not those it inherits.
    int n = 0;
    for (xmlNsPtr ns = no->nsDef; ns; ns = ns->next)
        ++n;
    return n;
}

// Refuses a subtree (the whole document when apice is null) in which an element has more
// namespace declarations in scope, or more ancestors, than the bounds; one walk of the subtree
// and its ancestors.
void RecusarAlemDosLimitesCanonicos(xmlDocPtr doc, xmlNodePtr apice)
{
    xmlNodePtr raiz = apice ? apice : xmlDocGetRootElement(doc);
    if (!raiz)
        return;
    int acima = 0;
    int ancestrais = 0;
    // Ancestors above the subtree count towards both bounds; the walk stops at the document node,
    // which is no element.
    for (xmlNodePtr p = raiz->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent) {
        acima += DeclaracoesEm(p);
        ++ancestrais;
    }
    // In scope at each depth of the walk, the root of the subtree at 0.
    std::vector<int> emEscopo{acima + DeclaracoesEm(raiz)};
    const auto conferir = [&](xmlNodePtr no, size_t profundidade) {
        if (emEscopo[profundidade] > NamespacesMaximosEmEscopo)
            Raise(QStringLiteral("o elemento <%1> tem mais de %2 declarações de namespace em escopo, mais do que "
                                 "qualquer documento fiscal")
                      .arg(DeXml(no->name).left(64))
                      .arg(NamespacesMaximosEmEscopo));
        // With three ancestors above the subtree, an element at depth ProfundidadeMaximaCanonica -
        // 3 already raises.
        if (ancestrais + int(profundidade) >= ProfundidadeMaximaCanonica)
            Raise(QStringLiteral("o XML aninha mais de %1 elementos, mais do que qualquer documento fiscal")
                      .arg(ProfundidadeMaximaCanonica));
    };
    conferir(raiz, 0);
    xmlNodePtr n = raiz->children;
    size_t profundidade = 1;
    // Iterative walk in document order; profundidade follows each descent and climb, and reaching
    // raiz again ends the walk.
    while (n && n != raiz) {
        if (n->type == XML_ELEMENT_NODE) {
            // Resizing also drops the counts of deeper levels left behind on the way up.
            emEscopo.resize(profundidade + 1);
            emEscopo[profundidade] = emEscopo[profundidade - 1] + DeclaracoesEm(n);
            conferir(n, profundidade);
            if (n->children) {
                n = n->children;
                ++profundidade;
                continue;
            }
        }
        while (n && n != raiz && !n->next) {
            n = n->parent;
            --profundidade;
        }
        if (n && n != raiz)
            n = n->next;
    }
}

// Output callback of the C14N buffer: appends the chunk and reports it fully written, so libxml2
// sees no short write.
int EscreverEmQByteArray(void* contexto, const char* buffer, int tamanho)
{
    static_cast<QByteArray*>(contexto)->append(buffer, tamanho);
    return tamanho;
}

}  // namespace

QByteArray Canonizar(xmlDocPtr doc, xmlNodePtr apice, xmlNodePtr excluir, TModoC14N modo, bool comComentarios,
                     const QStringList& prefixosInclusivos)
{
    // The bounds are checked before any prefix list or output buffer exists, so a refused document
    // allocates nothing.
    RecusarAlemDosLimitesCanonicos(doc, apice);
    std::vector<QByteArray> prefixos;
    std::vector<xmlChar*> lista;
    // Only the exclusive form reads the list. A prefix named twice is kept once; no element has
    // more declarations in scope than the bound, so no fiscal document names more prefixes.
    if (modo == TModoC14N::Exclusivo10) {
        for (const QString& p : prefixosInclusivos) {
            const QByteArray prefixo = p.toUtf8();
            if (std::find(prefixos.begin(), prefixos.end(), prefixo) != prefixos.end())
                continue;
            // Raises when one more distinct prefix would pass NamespacesMaximosEmEscopo.
            if (int(prefixos.size()) == NamespacesMaximosEmEscopo)
                Raise(QStringLiteral("a forma canônica exclusiva pede mais de %1 prefixos de namespace, mais do que "
                                     "qualquer documento fiscal")
                          .arg(NamespacesMaximosEmEscopo));
            prefixos.push_back(prefixo);
        }
    }
    // lista points into prefixos' buffers, so prefixos must not change until the canonicalisation
    // is done; libxml2 needs the null entry that ends the list.
    for (QByteArray& p : prefixos)
        lista.push_back(reinterpret_cast<xmlChar*>(p.data()));
    lista.push_back(nullptr);

    QByteArray resultado;
    xmlOutputBufferPtr saida = xmlOutputBufferCreateIO(EscreverEmQByteArray, nullptr, &resultado, nullptr);
    if (!saida)
        Raise(QStringLiteral("Erro ao aplicar transformação C14N"));

    int modoC14N = XML_C14N_1_0;
    if (modo == TModoC14N::Exclusivo10)
        modoC14N = XML_C14N_EXCLUSIVE_1_0;
    else if (modo == TModoC14N::Inclusivo11)
        modoC14N = XML_C14N_1_1;

    TSubconjunto subconjunto{apice, excluir};
    // For the whole document no visibility callback is given, and every node is visible.
    const bool todo = apice == nullptr && excluir == nullptr;
    const int r =
        xmlC14NExecute(doc, todo ? nullptr : NoVisivel, todo ? nullptr : &subconjunto, modoC14N,
                       prefixos.empty() ? nullptr : lista.data(), comComentarios ? 1 : 0, saida);
    // Closing flushes the buffer into resultado, so resultado is read only afterwards; an empty
    // result also counts as failure.
    const int fechado = xmlOutputBufferClose(saida);
    if (r < 0 || fechado < 0 || resultado.isEmpty())
        Raise(QStringLiteral("Erro ao aplicar transformação C14N"));
    return resultado;
}

QString NomeLocal(xmlNodePtr no)
{
    // libxml2 keeps the prefix in the namespace, so this is the local name alone.
    return no ? DeXml(no->name) : QString();
}

QString NamespaceDe(xmlNodePtr no)
{
    return (no && no->ns) ? DeXml(no->ns->href) : QString();
}

QString Conteudo(xmlNodePtr no)
{
    if (!no)
        return QString();
    // The text of all descendants joined; the copy libxml2 returns is freed here.
    xmlChar* c = xmlNodeGetContent(no);
    const QString r = DeXml(c);
    xmlFree(c);
    return r;
}

QString Atributo(xmlNodePtr no, const QString& nome)
{
    if (!no || no->type != XML_ELEMENT_NODE)
        return QString();
    const QByteArray n = nome.toUtf8();
    // Only an attribute with no namespace is read; a missing one gives a null QString.
    xmlChar* v = xmlGetNoNsProp(no, X(n));
    const QString r = DeXml(v);
    xmlFree(v);
    return r;
}

bool TemAtributo(xmlNodePtr no, const QString& nome)
{
    if (!no || no->type != XML_ELEMENT_NODE)
        return false;
    const QByteArray n = nome.toUtf8();
    // Tests for an attribute of this name with no namespace.
    return xmlHasNsProp(no, X(n), nullptr) != nullptr;
}

void DefinirConteudo(xmlDocPtr doc, xmlNodePtr no, const QString& texto)
{
    // no must be non-null; every child is freed and one text node holds the new value, which
    // libxml2 escapes when it serialises.
    while (no->children) {
        xmlNodePtr filho = no->children;
        xmlUnlinkNode(filho);
        xmlFreeNode(filho);
    }
    const QByteArray t = texto.toUtf8();
    xmlAddChild(no, xmlNewDocText(doc, X(t)));
}

xmlNodePtr Raiz(xmlDocPtr doc)
{
    return doc ? xmlDocGetRootElement(doc) : nullptr;
}

namespace {

bool Combina(xmlNodePtr no, const QString& nome, const QString& ns)
{
    // An empty ns matches an element in any namespace or in none; otherwise the element's
    // namespace name must equal ns.
    if (!no || no->type != XML_ELEMENT_NODE || !NomeIgual(no->name, nome))
        return false;
    if (ns.isEmpty())
        return true;
    return no->ns && NomeIgual(no->ns->href, ns);
}

}  // namespace

xmlNodePtr FilhoElemento(xmlNodePtr pai, const QString& nome, const QString& ns)
{
    // Direct children only, first match in document order.
    for (xmlNodePtr n = pai ? pai->children : nullptr; n; n = n->next)
        if (Combina(n, nome, ns))
            return n;
    return nullptr;
}

xmlNodePtr LocalizarElemento(xmlNodePtr inicio, const QString& nome, const QString& ns)
{
    if (!inicio)
        return nullptr;
    if (Combina(inicio, nome, ns))
        return inicio;
    // Iterative depth-first walk in document order: deep documents do not grow the stack.
    xmlNodePtr n = inicio->children;
    while (n && n != inicio) {
        if (Combina(n, nome, ns))
            return n;
        // Only elements are descended into; the first match in document order wins, inicio itself
        // included.
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        // At the last sibling the walk climbs until a parent has a next sibling or inicio is
        // reached.
        while (n && n != inicio && !n->next)
            n = n->parent;
        if (n && n != inicio)
            n = n->next;
    }
    return nullptr;
}

QString CertificadoIlegivel(const QByteArray& der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    // An empty string means the DER is one readable certificate with nothing after it and readable
    // validity dates; the dates are parsed, not compared with the clock.
    X509* cert = d2i_X509(nullptr, &p, long(der.size()));
    QString motivo;
    struct tm tm {};
    if (!cert)
        motivo = QStringLiteral("não é um certificado X.509 que se possa ler");
    else if (p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        motivo = QStringLiteral("traz %1 bytes além do certificado")
                     .arg(der.size() - (p - reinterpret_cast<const unsigned char*>(der.constData())));
    else if (ASN1_TIME_to_tm(X509_get0_notBefore(cert), &tm) != 1 || ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) != 1)
        motivo = QStringLiteral("tem um prazo de validade que não se pode ler");
    // X509_free accepts null, so the unreadable case needs no branch.
    X509_free(cert);
    // Clears the OpenSSL error queue, so errors from a refused certificate do not show up in later
    // OpenSSL calls.
    ERR_clear_error();
    return motivo;
}

QString Base64Ilegivel(const QString& texto, QByteArray& bytes)
{
    bytes.clear();
    static const QRegularExpression fimDeLinha(QStringLiteral("\r\n|\r|\n"));
    const auto branco = [](QChar c) { return c == u' ' || c == u'\t'; };
    QByteArray limpo;
    limpo.reserve(texto.size());
    // Lines may end in CRLF, CR or LF; blanks are allowed only at the start and end of a line, and
    // the reported line numbers start at 1.
    const QStringList linhas = texto.split(fimDeLinha);
    for (qsizetype n = 0; n < linhas.size(); ++n) {
        const QString& l = linhas.at(n);
        qsizetype a = 0, b = l.size();
        while (a < b && branco(l.at(a)))
            ++a;
        while (b > a && branco(l.at(b - 1)))
            --b;
        for (qsizetype k = a; k < b; ++k) {
            const char16_t c = l.at(k).unicode();
            if (branco(l.at(k)))
                return QStringLiteral("tem um branco no meio da linha %1 do base64").arg(n + 1);
            if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
                  c == u'/' || c == u'='))
                return QStringLiteral("não está em base64 (U+%1 na linha %2)")
                    .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'))
                    .arg(n + 1);
            limpo += char(c);
        }
    }
    if (limpo.isEmpty())
        return QStringLiteral("está vazio");
    // Only the one canonical text of the bytes: padding where it belongs, no bits left over.
    const auto r = QByteArray::fromBase64Encoding(limpo, QByteArray::AbortOnBase64DecodingErrors);
    // Only the canonical text is taken: "QQ" fails because its canonical form is "QQ==", and
    // "QR==" fails because it decodes to "A" with bits left over.
    if (!r || r.decoded.toBase64() != limpo)
        return QStringLiteral("não está em base64 (tamanho, \"=\" ou bits finais fora da regra)");
    bytes = r.decoded;
    return QString();
}

QList<QByteArray> CertificadosDoKeyInfo(xmlNodePtr assinatura)
{
    QList<QByteArray> r;
    int posicao = 0;
    // The first KeyInfo in document order under the signature; its direct X509Data children and
    // their direct X509Certificate children are read. An absent KeyInfo gives an empty list.
    xmlNodePtr keyInfo = LocalizarElemento(assinatura, QStringLiteral("KeyInfo"), kNamespaceDSig);
    for (xmlNodePtr dados = keyInfo ? keyInfo->children : nullptr; dados; dados = dados->next) {
        if (!Combina(dados, QStringLiteral("X509Data"), kNamespaceDSig))
            continue;
        for (xmlNodePtr c = dados->children; c; c = c->next) {
            if (!Combina(c, QStringLiteral("X509Certificate"), kNamespaceDSig))
                continue;
            // Each one is read: a standard verifier fails on the one it cannot read, wherever it stands.
            ++posicao;
            QByteArray der;
            if (const QString motivo = Base64Ilegivel(Conteudo(c), der); !motivo.isEmpty())
                Raise(QStringLiteral("o certificado %1 da assinatura (KeyInfo) %2").arg(posicao).arg(motivo));
            // A repeated certificate is skipped after its base64 is checked and before its DER is
            // read, and does not count towards the bound.
            if (r.contains(der))
                continue;
            if (const QString motivo = CertificadoIlegivel(der); !motivo.isEmpty())
                Raise(QStringLiteral("o certificado %1 da assinatura (KeyInfo) %2").arg(posicao).arg(motivo));
            // Raises when one more distinct certificate would pass CertificadosMaximosNoKeyInfo;
            // the list keeps KeyInfo order.
            if (r.size() == CertificadosMaximosNoKeyInfo)
                Raise(QStringLiteral("a assinatura traz mais de %1 certificados, mais do que qualquer documento fiscal")
                          .arg(CertificadosMaximosNoKeyInfo));
            r.append(der);
        }
    }
    return r;
}

QList<xmlNodePtr> ElementosPorId(xmlDocPtr doc, const QString& id)
{
    // Elements carrying an attribute Id, ID or id without namespace equal to id; an element is
    // listed once even when two of its attributes match. For "NFe123" this finds <infNFe
    // Id="NFe123">.
    QList<xmlNodePtr> achados;
    xmlNodePtr raiz = Raiz(doc);
    const QByteArray alvo = id.toUtf8();
    xmlNodePtr n = raiz;
    while (n) {
        if (n->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                if (a->ns)
                    continue;
                const QByteArray nome(reinterpret_cast<const char*>(a->name));
                if (nome != "Id" && nome != "ID" && nome != "id")
                    continue;
                // The attribute's value as one string from its child nodes, freed right after the
                // comparison.
                xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
                const bool igual = v && alvo == reinterpret_cast<const char*>(v);
                xmlFree(v);
                if (igual) {
                    achados.append(n);
                    break;
                }
            }
        }
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != raiz && !n->next)
            n = n->parent;
        // Returning to the root ends the walk, so only the root and its descendants are searched.
        n = (n && n != raiz) ? n->next : nullptr;
    }
    return achados;
}

void RemoverQuebrasDeLinha(xmlNodePtr no)
{
    const auto limpar = [](xmlNodePtr texto) {
        if (!texto->content)
            return;
        QByteArray c(reinterpret_cast<const char*>(texto->content));
        if (!c.contains('\n') && !c.contains('\r'))
            return;
        c.replace('\n', QByteArray()).replace('\r', QByteArray());
        // Only values holding a CR or LF are rewritten: "a\r\nb" becomes "ab".
        xmlNodeSetContentLen(texto, X(c), int(c.size()));
    };
    xmlNodePtr n = no;
    while (n) {
        // Text, CDATA and the text inside attribute values are cleaned, from no down through every
        // descendant element.
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            limpar(n);
        } else if (n->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = n->properties; a; a = a->next)
                for (xmlNodePtr t = a->children; t; t = t->next)
                    if (t->type == XML_TEXT_NODE)
                        limpar(t);
        }
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != no && !n->next)
            n = n->parent;
        n = (n && n != no) ? n->next : nullptr;
    }
}

// Exact match of a DigestMethod URI to SHA-1, SHA-256 or SHA-512; false for any other text, digest
// then unchanged.
bool DigestDoMetodo(const QString& algoritmo, TSSLDgst& digest)
{
    struct Par {
        const char* uri;
        TSSLDgst digest;
    };
    static const Par tabela[] = {{"http://www.w3.org/2000/09/xmldsig#sha1", dgstSHA1},
                                 {"http://www.w3.org/2001/04/xmlenc#sha256", dgstSHA256},
                                 {"http://www.w3.org/2001/04/xmlenc#sha512", dgstSHA512}};
    for (const Par& par : tabela) {
        if (algoritmo == QLatin1String(par.uri)) {
            digest = par.digest;
            return true;
        }
    }
    return false;
}

// Exact match of a SignatureMethod URI to its RSA digest; false for any other, including non-RSA
// methods.
bool DigestDoMetodoAssinatura(const QString& algoritmo, TSSLDgst& digest)
{
    struct Par {
        const char* uri;
        TSSLDgst digest;
    };
    static const Par tabela[] = {{"http://www.w3.org/2000/09/xmldsig#rsa-sha1", dgstSHA1},
                                 {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", dgstSHA256},
                                 {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", dgstSHA512}};
    for (const Par& par : tabela) {
        if (algoritmo == QLatin1String(par.uri)) {
            digest = par.digest;
            return true;
        }
    }
    return false;
}

// Six canonicalisation URIs: inclusive 1.0, exclusive 1.0 and inclusive 1.1, each with and without
// comments.
bool ModoDoAlgoritmoC14N(const QString& algoritmo, TModoC14N& modo, bool& comComentarios)
{
    struct Linha {
        const char* uri;
        TModoC14N modo;
        bool comentarios;
    };
    static const Linha tabela[] = {
        {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315", TModoC14N::Inclusivo10, false},
        {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", TModoC14N::Inclusivo10, true},
        {"http://www.w3.org/2001/10/xml-exc-c14n#", TModoC14N::Exclusivo10, false},
        {"http://www.w3.org/2001/10/xml-exc-c14n#WithComments", TModoC14N::Exclusivo10, true},
        {"http://www.w3.org/2006/12/xml-c14n11", TModoC14N::Inclusivo11, false},
        {"http://www.w3.org/2006/12/xml-c14n11#WithComments", TModoC14N::Inclusivo11, true},
    };
    for (const Linha& l : tabela) {
        if (algoritmo == QLatin1String(l.uri)) {
            modo = l.modo;
            comComentarios = l.comentarios;
            return true;
        }
    }
    return false;
}

namespace {

const QString kNamespaceExcC14N = QStringLiteral("http://www.w3.org/2001/10/xml-exc-c14n#");
const QString kTransformEnvelopado = QStringLiteral("http://www.w3.org/2000/09/xmldsig#enveloped-signature");

// A missing Algorithm attribute gives an empty string, which matches no table and so raises
// "Algoritmo não suportado: ".
QString AlgoritmoDe(xmlNodePtr no)
{
    return Atributo(no, QStringLiteral("Algorithm"));
}

[[noreturn]] void RaiseAlgoritmo(const QString& algoritmo)
{
    Raise(QStringLiteral("Algoritmo não suportado: ") + algoritmo);
}

// A digest needs no key: it does not wait for the facade's certificate or crypt back-end.
QByteArray Resumo(const QByteArray& dados, TSSLDgst digest)
{
    // A one-shot digest through OpenSSL; a digest OpenSSL lacks or a failed call clears the error
    // queue and raises with the digest's name.
    const EVP_MD* md = DigestOpenSSL(digest);
    unsigned char saida[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!md || EVP_Digest(dados.constData(), size_t(dados.size()), saida, &n, md, nullptr) != 1) {
        ERR_clear_error();
        Raise(QStringLiteral("Erro ao carregar Digest: ") + TDFeOpenSSL::NomeDigest(digest));
    }
    return QByteArray(reinterpret_cast<const char*>(saida), int(n));
}

QStringList PrefixosInclusivos(xmlNodePtr pai)
{
    // Prefixes of the InclusiveNamespaces child in the exclusive-C14N namespace: PrefixList "ds
    // nfe" gives ["ds", "nfe"]; none when the child is absent.
    xmlNodePtr inclusivos = FilhoElemento(pai, QStringLiteral("InclusiveNamespaces"), kNamespaceExcC14N);
    return inclusivos ? Atributo(inclusivos, QStringLiteral("PrefixList")).split(u' ', Qt::SkipEmptyParts)
                      : QStringList();
}

}  // namespace

QList<xmlNodePtr> FilhosDSig(xmlNodePtr pai, const QString& nome)
{
    QList<xmlNodePtr> r;
    for (xmlNodePtr n = pai ? pai->children : nullptr; n; n = n->next)
        if (Combina(n, nome, kNamespaceDSig))
            r.append(n);
    return r;
}

xmlNodePtr FilhoDSigObrigatorio(xmlNodePtr pai, const QString& nome)
{
    // A missing child raises with its name, "Node DigestValue não encontrado" for a missing
    // DigestValue.
    xmlNodePtr n = FilhoElemento(pai, nome, kNamespaceDSig);
    if (!n)
        Raise(QStringLiteral("Node ") + nome + QStringLiteral(" não encontrado"));
    return n;
}

QByteArray ProcessarReferencia(xmlDocPtr doc, xmlNodePtr assinatura, xmlNodePtr referencia, xmlNodePtr& alvo)
{
    // alvo stays null for an empty URI, which canonicalises the whole document.
    alvo = nullptr;
    const QString uri = Atributo(referencia, QStringLiteral("URI"));
    if (!uri.isEmpty()) {
        // Only "#id" is taken: "#NFe1" gives id "NFe1", while "#", "#xpointer(/)" and any URI
        // without "#" in front raise.
        if (!uri.startsWith(u'#') || uri.size() < 2 || uri.startsWith(QLatin1String("#xpointer(")))
            Raise(QStringLiteral("Referência não suportada: \"") + uri + u'"');
        const QString id = uri.mid(1);
        const QList<xmlNodePtr> achados = ElementosPorId(doc, id);
        if (achados.isEmpty())
            Raise(QStringLiteral("Elemento referenciado por \"") + uri + QStringLiteral("\" não encontrado"));
        // Two elements with one Id would let a signature cover one and a reader see the other.
        if (achados.size() > 1)
            Raise(QStringLiteral("Mais de um elemento com o Id \"") + id + u'"');
        alvo = achados.first();
    }

    bool envelopado = false;
    TModoC14N modo = TModoC14N::Inclusivo10;
    QStringList prefixos;
    // No Transforms means inclusive 1.0 over the target. Each C14N transform overwrites the mode
    // and prefixes, so the last one listed counts; the enveloped transform leaves out the whole
    // signature element; any other transform raises.
    for (xmlNodePtr t : FilhosDSig(FilhoElemento(referencia, QStringLiteral("Transforms"), kNamespaceDSig),
                                   QStringLiteral("Transform"))) {
        const QString algoritmo = AlgoritmoDe(t);
        bool comentarios = false;
        if (algoritmo == kTransformEnvelopado) {
            envelopado = true;
        } else if (ModoDoAlgoritmoC14N(algoritmo, modo, comentarios)) {
            prefixos = PrefixosInclusivos(t);
        } else {
            RaiseAlgoritmo(algoritmo);
        }
    }
    // Same-document references never carry comments into the digest.
    return Canonizar(doc, alvo, envelopado ? assinatura : nullptr, modo, false, prefixos);
}

namespace {

// The digest of the algorithm the child metodo names, read as ler reads it.
TSSLDgst DigestDoFilho(xmlNodePtr pai, const QString& metodo, bool (*ler)(const QString&, TSSLDgst&))
{
    // A missing method element raises its "Node ... não encontrado"; an unknown algorithm raises
    // with its URI.
    const QString algoritmo = AlgoritmoDe(FilhoDSigObrigatorio(pai, metodo));
    TSSLDgst digest;
    if (!ler(algoritmo, digest))
        RaiseAlgoritmo(algoritmo);
    return digest;
}

}  // namespace

TSSLDgst DigestDaReferencia(xmlNodePtr referencia)
{
    return DigestDoFilho(referencia, QStringLiteral("DigestMethod"), DigestDoMetodo);
}

QByteArray CanonizarSignedInfo(xmlDocPtr doc, xmlNodePtr signedInfo)
{
    // SignedInfo is canonicalised alone in the mode its CanonicalizationMethod names, and only
    // that method's comments setting is honoured here.
    xmlNodePtr metodo = FilhoDSigObrigatorio(signedInfo, QStringLiteral("CanonicalizationMethod"));
    const QString algoritmo = AlgoritmoDe(metodo);
    TModoC14N modo;
    bool comentarios;
    if (!ModoDoAlgoritmoC14N(algoritmo, modo, comentarios))
        RaiseAlgoritmo(algoritmo);
    return Canonizar(doc, signedInfo, nullptr, modo, comentarios, PrefixosInclusivos(metodo));
}

TSSLDgst DigestDaAssinaturaRSA(xmlNodePtr signedInfo)
{
    return DigestDoFilho(signedInfo, QStringLiteral("SignatureMethod"), DigestDoMetodoAssinatura);
}

QByteArray ConferirReferencias(xmlDocPtr doc, xmlNodePtr assinatura, xmlNodePtr signedInfo,
                               const QString& infElement)
{
    const QList<xmlNodePtr> referencias = FilhosDSig(signedInfo, QStringLiteral("Reference"));
    if (referencias.isEmpty())
        Raise(QStringLiteral("Node Reference não encontrado"));
    // More references than ReferenciasMaximas raise before any is processed.
    if (referencias.size() > ReferenciasMaximas)
        Raise(QStringLiteral("a assinatura tem %1 referências (Reference), mais do que as %2 que se conferem")
                  .arg(referencias.size())
                  .arg(ReferenciasMaximas));
    // The caller's element name loses its prefix: "nfe:infNFe" is compared as "infNFe".
    const qsizetype doisPontos = infElement.indexOf(u':');
    const QString esperado = doisPontos < 0 ? infElement : infElement.mid(doisPontos + 1);
    QByteArray primeiro;
    for (xmlNodePtr referencia : referencias) {
        xmlNodePtr alvo;
        const QByteArray octetos = ProcessarReferencia(doc, assinatura, referencia, alvo);
        // The signature must cover the element the caller checks, not some other one.
        if (referencia == referencias.first() && alvo && !esperado.isEmpty() && NomeLocal(alvo) != esperado)
            Raise(QStringLiteral("A referência da assinatura \"") + Atributo(referencia, QStringLiteral("URI")) +
                  QStringLiteral("\" não corresponde ao elemento \"") + esperado + u'"');
        const QByteArray calculado = Resumo(octetos, DigestDaReferencia(referencia));
        const QByteArray informado = DecodificarBase64Tolerante(
            Conteudo(FilhoElemento(referencia, QStringLiteral("DigestValue"), kNamespaceDSig)));
        // An empty or unreadable DigestValue fails like a different one; the message names the
        // target, or the root when the reference covers the whole document.
        if (informado.isEmpty() || calculado != informado)
            Raise(QStringLiteral("DigestValue não confere. Conteúdo de \"") + NomeLocal(alvo ? alvo : Raiz(doc)) +
                  QStringLiteral("\" foi alterado"));
        if (referencia == referencias.first())
            primeiro = calculado;
    }
    // The first reference's digest as computed, which the caller passes to the facade.
    return primeiro;
}

namespace {

// Gathers schema messages into one TValidacaoSchema: the first and last error kept apart, every
// full text appended to Erros.
struct TColetorErros {
    TValidacaoSchema* destino;

    void Anotar(const TErroXml& e, const QString& textoCompleto)
    {
        TValidacaoSchema& v = *destino;
        // Empty messages are dropped, which also makes the final flush of an empty remainder
        // harmless.
        if (e.Mensagem.isEmpty())
            return;
        if (!v.HouveErro)
            v.PrimeiroErro = e;
        v.UltimoErro = e;
        v.HouveErro = true;
        v.Erros << textoCompleto;
    }

    static void Receber(void* dados, xmlErrorPtr erro)
    {
        if (!erro)
            return;
        TErroXml e;
        e.Codigo = erro->code;
        e.Linha = erro->line;
        e.Coluna = erro->int2;
        e.Mensagem = Trim(DeXml(reinterpret_cast<const xmlChar*>(erro->message)));
        QString completo = e.Mensagem;
        // Reports from schema files carry file and line in front; validation reports of the
        // document do not.
        if (erro->file && *erro->file && erro->domain != XML_FROM_SCHEMASV)
            completo = DeXml(reinterpret_cast<const xmlChar*>(erro->file)) + QStringLiteral(":") +
                       QString::number(erro->line) + QStringLiteral(": ") + completo;
        static_cast<TColetorErros*>(dados)->Anotar(e, completo);
    }

    // Messages without structure arrive in pieces; each line becomes one error.
    static void ReceberGenerico(void* dados, const char* formato, ...)
    {
        // vsnprintf cuts a piece at 1,023 bytes; pieces are joined until a newline ends a message.
        char texto[1024];
        va_list args;
        va_start(args, formato);
        std::vsnprintf(texto, sizeof texto, formato, args);
        va_end(args);
        auto* coletor = static_cast<TColetorErros*>(dados);
        coletor->pendente += QString::fromUtf8(texto);
        qsizetype fim;
        while ((fim = coletor->pendente.indexOf(u'\n')) >= 0) {
            TErroXml e;
            e.Mensagem = Trim(coletor->pendente.left(fim));
            coletor->pendente.remove(0, fim + 1);
            coletor->Anotar(e, e.Mensagem);
        }
    }

    // Flushes a last message that never got its newline.
    void Concluir()
    {
        TErroXml e;
        e.Mensagem = Trim(pendente);
        pendente.clear();
        Anotar(e, e.Mensagem);
    }

    QString pendente;
};

// libxml2 sends what a context does not catch itself (the parser under a schema file, its
// includes) to the thread's handlers, which print on standard error. While a schema is read
// or a document validated, both handlers point at the collector instead.
class TDesvioErrosLibXml2 {
public:
    // Saves the thread's current handlers and points both at the collector; the destructor
    // restores them, then flushes the collector, even when an exception leaves the scope.
    explicit TDesvioErrosLibXml2(TColetorErros* coletor)
        : FColetor(coletor),
          FEstruturada(xmlStructuredError),
          FCtxEstruturada(xmlStructuredErrorContext),
          FGenerica(xmlGenericError),
          FCtxGenerica(xmlGenericErrorContext)
    {
        xmlSetStructuredErrorFunc(coletor, TColetorErros::Receber);
        xmlSetGenericErrorFunc(coletor, TColetorErros::ReceberGenerico);
    }
    ~TDesvioErrosLibXml2()
    {
        xmlSetStructuredErrorFunc(FCtxEstruturada, FEstruturada);
        xmlSetGenericErrorFunc(FCtxGenerica, FGenerica);
        FColetor->Concluir();
    }
    TDesvioErrosLibXml2(const TDesvioErrosLibXml2&) = delete;
    TDesvioErrosLibXml2& operator=(const TDesvioErrosLibXml2&) = delete;

private:
    TColetorErros* FColetor;
    xmlStructuredErrorFunc FEstruturada;
    void* FCtxEstruturada;
    xmlGenericErrorFunc FGenerica;
    void* FCtxGenerica;
};

// tamanho -1 marks an entry with no schema read yet; date and size tell whether the file changed.
struct TSchemaGuardado {
    QDateTime alterado;
    qint64 tamanho = -1;
    xmlSchemaPtr schema = nullptr;
};

// Parsed schemas live as long as the process: they are read-only once built and
// shared by every validation.
struct TCacheSchemas {
    // Guards guardados and aposentados; it is held for the whole parse of a schema.
    std::mutex lock;
    std::map<QString, TSchemaGuardado> guardados;
    // Schemas replaced on disk; another validation may still be using one.
    std::vector<xmlSchemaPtr> aposentados;

    // Runs at process exit; the retired schemas are freed only then.
    ~TCacheSchemas()
    {
        for (auto& [arquivo, guardado] : guardados)
            xmlSchemaFree(guardado.schema);
        for (xmlSchemaPtr schema : aposentados)
            xmlSchemaFree(schema);
    }
};

TCacheSchemas& CacheSchemas()
{
    // A function-local static, built on first use and initialised once even across threads.
    static TCacheSchemas cache;
    return cache;
}

}  // namespace

TValidacaoSchema ValidarComSchema(xmlDocPtr doc, const QString& arquivoSchema)
{
    IniciarLibXml2();
    TValidacaoSchema v;
    // The collector writes straight into v, with no pending text.
    TColetorErros coletor{&v, {}};

    const QFileInfo info(arquivoSchema);
    // The absolute path is the key, so two relative spellings of one file share an entry.
    const QString chave = info.absoluteFilePath();
    xmlSchemaPtr schema = nullptr;
    {
        TCacheSchemas& cache = CacheSchemas();
        std::lock_guard<std::mutex> g(cache.lock);
        // operator[] makes an empty entry for a new path; if the parse fails the entry keeps no
        // schema and the next call parses again.
        TSchemaGuardado& guardado = cache.guardados[chave];
        // Reused only while the file's modification time and size match; a file rewritten with the
        // same size and time is not read again.
        if (guardado.schema && guardado.alterado == info.lastModified() && guardado.tamanho == info.size()) {
            schema = guardado.schema;
        } else {
            const QByteArray arquivo = QFile::encodeName(arquivoSchema);
            xmlSchemaParserCtxtPtr contexto = xmlSchemaNewParserCtxt(arquivo.constData());
            if (!contexto) {
                v.Etapa = TValidacaoSchema::vsSemContextoSchema;
                return v;
            }
            {
                // The parse runs under the cache lock, so other validations wait meanwhile; the
                // schema's parse errors go to the collector.
                TDesvioErrosLibXml2 desvio(&coletor);
                xmlSchemaSetParserStructuredErrors(contexto, TColetorErros::Receber, &coletor);
                schema = xmlSchemaParse(contexto);
                xmlSchemaFreeParserCtxt(contexto);
            }
            if (!schema) {
                v.Etapa = TValidacaoSchema::vsSchemaInvalido;
                return v;
            }
            // A schema replaced on disk is read again; the old one may still be in use by
            // another validation, so it is kept aside rather than freed.
            if (guardado.schema)
                cache.aposentados.push_back(guardado.schema);
            // The schema stays owned by the cache, so the pointer used below remains valid after
            // the lock is released.
            guardado.schema = schema;
            guardado.alterado = info.lastModified();
            guardado.tamanho = info.size();
        }
    }
    // Messages left from reading the schema are cleared, so only the document's own errors count
    // below.
    v.TargetNamespace = DeXml(schema->targetNamespace);
    v.HouveErro = false;
    v.PrimeiroErro = v.UltimoErro = TErroXml();
    v.Erros.clear();

    // A validation context per call, so the shared schema is only read.
    xmlSchemaValidCtxtPtr validacao = xmlSchemaNewValidCtxt(schema);
    if (!validacao) {
        v.Etapa = TValidacaoSchema::vsSemContextoValidacao;
        return v;
    }
    int r = 0;
    {
        TDesvioErrosLibXml2 desvio(&coletor);
        xmlSchemaSetValidStructuredErrors(validacao, TColetorErros::Receber, &coletor);
        r = xmlSchemaValidateDoc(validacao, doc);
        xmlSchemaFreeValidCtxt(validacao);
    }
    // Any nonzero result, invalid document or internal failure alike, is reported as an invalid
    // document.
    v.Etapa = r == 0 ? TValidacaoSchema::vsValido : TValidacaoSchema::vsDocumentoInvalido;
    return v;
}

QList<QPair<QString, QString>> LerSelecaoNamespaces(const QString& selecao)
{
    QList<QPair<QString, QString>> r;
    // Each xmlns:prefix='uri' or "uri" pair in order: "xmlns:ds='a' xmlns:nfe=\"b\"" gives (ds, a)
    // and (nfe, b); a declaration without prefix is skipped.
    static const QRegularExpression re(QStringLiteral("xmlns:([A-Za-z_][\\w.\\-]*)\\s*=\\s*([\"'])(.*?)\\2"));
    for (auto it = re.globalMatch(selecao); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        r.append({m.captured(1), m.captured(3)});
    }
    return r;
}

xmlNodePtr SelecionarNo(xmlDocPtr doc, xmlNodePtr contexto, const QString& xpath,
                        const QList<QPair<QString, QString>>& namespaces)
{
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    if (!ctx)
        return nullptr;
    // With no context node the path is evaluated from the document node.
    ctx->node = contexto ? contexto : reinterpret_cast<xmlNodePtr>(doc);
    for (const auto& [prefixo, uri] : namespaces) {
        const QByteArray p = prefixo.toUtf8();
        const QByteArray u = uri.toUtf8();
        xmlXPathRegisterNs(ctx, X(p), X(u));
    }
    // An XPath error is only "nothing selected": keep libxml2 from printing it.
    ctx->error = [](void*, xmlErrorPtr) {};
    const QByteArray expr = xpath.toUtf8();
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(X(expr), ctx);
    xmlNodePtr achado = nullptr;
    // The first node of a node-set is returned, only when it is an element; any other result type
    // or an empty set gives null.
    if (obj && obj->type == XPATH_NODESET && obj->nodesetval && obj->nodesetval->nodeNr > 0) {
        xmlNodePtr n = obj->nodesetval->nodeTab[0];
        if (n && n->type == XML_ELEMENT_NODE)
            achado = n;
    }
    xmlXPathFreeObject(obj);
    xmlXPathFreeContext(ctx);
    return achado;
}

}  // namespace KerboDFeXs
