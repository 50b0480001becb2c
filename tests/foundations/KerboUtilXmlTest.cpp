/*
 * Exercises the XML string helpers with GoogleTest: entity decoding and encoding, extraction of
 * elements and of text between markers, tag removal, reading of the opening declaration and
 * byte-order mark, decoding of bytes into text, and adding or removing the declaration. Most tests
 * are table-driven: a local struct array pairs each input with its expected output, and the loop
 * streams the input into the failure message so a failing row can be told apart. Ansi::Encode and
 * Ansi::Decode carry text between QString and ANSI bytes for the routines that take QByteArray.
 * libxml2 serves as an independent reader, so that decoded texts can be compared with what the
 * parser itself reads.
 */
#include "KerboUtilXml.h"

#include "Ansi.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <optional>

namespace {

// Shorthand that turns a UTF-8 literal, accented ones included, into a QString; every expected
// value in the tests is built through it.
QString Q(const char* s)
{
    return QString::fromUtf8(s);
}

// Gives the ANSI bytes of a UTF-8 literal, for inputs to routines that read bytes rather than
// QString.
QByteArray EmAnsi(const char* utf8)
{
    return Ansi::Encode(QString::fromUtf8(utf8));
}

// A distribution answer as the web service sends it: namespace prefixes, attributes, nesting.
const char* kResposta =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
    "<nfeDistDFeInteresseResponse><nfeDistDFeInteresseResult>"
    "<ns2:retDistDFeInt xmlns:ns2=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
    "<tpAmb>1</tpAmb><cStat>138</cStat><xMotivo>Documento localizado</xMotivo>"
    "</ns2:retDistDFeInt></nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse>"
    "</soap:Body></soap:Envelope>";

// The text of the root element as libxml2 itself reads the bytes, without recovery: the
// parser of the check and of any standard verifier; none when it reads no document.
std::optional<QString> ConteudoPeloLibxml2(const QByteArray& bytes)
{
    // With a null encoding argument libxml2 picks the encoding from the mark and the declaration.
    // NONET forbids network loads, and NOERROR and NOWARNING silence its diagnostics. Without a
    // recovery flag, malformed bytes give no document.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Stays empty when no document or no root is read, so a refusal differs from a root whose text
    // is empty.
    std::optional<QString> r;
    if (xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc) : nullptr) {
        // xmlNodeGetContent joins the text of every descendant into a UTF-8 buffer that the caller
        // owns, hence the xmlFree below.
        xmlChar* c = xmlNodeGetContent(raiz);
        r = QString::fromUtf8(reinterpret_cast<const char*>(c));
        xmlFree(c);
    }
    xmlFreeDoc(doc);
    return r;
}

}  // namespace

// --- Entities ---

TEST(KerboUtilXml, DecodificaCadaEntidadeDaTabela)
{
    // Every entity the decoder must know, paired with the character it yields; "&#39;" and
    // "&apos;" both give the apostrophe.
    const struct {
        const char* entidade;
        const char* caractere;
    } tabela[] = {
        {"&amp;", "&"},      {"&lt;", "<"},       {"&gt;", ">"},       {"&quot;", "\""},    {"&#39;", "'"},
        {"&aacute;", "á"},   {"&Aacute;", "Á"},   {"&acirc;", "â"},    {"&Acirc;", "Â"},    {"&atilde;", "ã"},
        {"&Atilde;", "Ã"},   {"&agrave;", "à"},   {"&Agrave;", "À"},   {"&eacute;", "é"},   {"&Eacute;", "É"},
        {"&ecirc;", "ê"},    {"&Ecirc;", "Ê"},    {"&iacute;", "í"},   {"&Iacute;", "Í"},   {"&oacute;", "ó"},
        {"&Oacute;", "Ó"},   {"&otilde;", "õ"},   {"&Otilde;", "Õ"},   {"&ocirc;", "ô"},    {"&Ocirc;", "Ô"},
        {"&uacute;", "ú"},   {"&Uacute;", "Ú"},   {"&uuml;", "ü"},     {"&Uuml;", "Ü"},     {"&ccedil;", "ç"},
        {"&Ccedil;", "Ç"},   {"&apos;", "'"},
    };
    for (const auto& e : tabela) {
        // Wrapping the entity in "x" and "y" shows it is replaced in place without consuming its
        // neighbours.
        const QByteArray texto = QByteArray("x") + e.entidade + "y";
        // The second argument true selects decoding. The third, the UTF-8 flag, must not change
        // the result, because entity names are ASCII and the character comes from the table, not
        // from the input bytes.
        EXPECT_EQ(TraduzirEntidadesXml(texto, true, false), Q("x") + Q(e.caractere) + Q("y")) << e.entidade;
        EXPECT_EQ(TraduzirEntidadesXml(texto, true, true), Q("x") + Q(e.caractere) + Q("y")) << e.entidade;
    }
}

TEST(KerboUtilXml, DecodificaEmUmaPassada)
{
    const struct {
        const char* entrada;
        const char* esperado;
    } casos[] = {
        // An escaped entity is decoded once: "&amp;lt;" is the text "&lt;", not "<".
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"&amp;atilde;", "&atilde;"},
        {"&lt;cStat&gt;100&lt;/cStat&gt;", "<cStat>100</cStat>"},
        {"&#60; &#x3C; &nbsp; &AMP; &Lt;", "&#60; &#x3C; &nbsp; &AMP; &Lt;"},
        {"a & b &amp &", "a & b &amp &"},
        {"&&amp;;", "&&;"},
        {"S&atilde;o Jos&eacute; &amp; Cia", "São José & Cia"},
        {"", ""},
    };
    // Only names spelled exactly as in the table are decoded. "&#60;", "&#x3C;", "&nbsp;", "&AMP;"
    // and "&Lt;" stay as written, and so do a lone "&" and "&amp" with no semicolon. In "&&amp;;"
    // the first "&" starts no entity, the second starts "&amp;" and becomes "&", and the last ";"
    // is kept, giving "&&;".
    for (const auto& c : casos)
        EXPECT_EQ(TraduzirEntidadesXml(QByteArray(c.entrada), true, false), Q(c.esperado)) << c.entrada;
}

TEST(KerboUtilXml, DecodificaUtf8OuAnsiConformeOIndicador)
{
    // The pairs C3 A3 are the UTF-8 bytes of "ã".
    const QByteArray utf8 = QByteArray("S\xC3\xA3o &amp; Jo\xC3\xA3o");
    EXPECT_EQ(TraduzirEntidadesXml(utf8, true, true), Q("São & João"));
    // With the flag false each byte is one ANSI character, so C3 A3 shows as "Ã£" instead of "ã".
    EXPECT_EQ(TraduzirEntidadesXml(utf8, true, false), Q("SÃ£o & JoÃ£o"));
    // Bytes that are not UTF-8 are read as ANSI even when UTF-8 was announced.
    EXPECT_EQ(TraduzirEntidadesXml(QByteArray("a\xE7\xE3o &lt;"), true, true), Q("ação <"));
}

// With the second argument false the text is encoded, and only the five characters < > & " ' turn
// into entities.
TEST(KerboUtilXml, CodificaOsCincoCaracteres)
{
    // Accented letters such as "ç" are not turned into entities when encoding.
    EXPECT_EQ(TraduzirEntidadesXml(EmAnsi("a<b>&\"'ç"), false, false), Q("a&lt;b&gt;&amp;&quot;&#39;ç"));
    // The ANSI bytes of "ã" are not valid UTF-8, so they are read as ANSI even though the flag
    // says UTF-8, the same rule as in decoding.
    EXPECT_EQ(TraduzirEntidadesXml(EmAnsi("Razão Social"), false, true), Q("Razão Social"));
    // Text already escaped is escaped again ("&lt;" becomes "&amp;lt;"), so a text must be encoded
    // exactly once.
    EXPECT_EQ(TraduzirEntidadesXml(QByteArray("&lt;"), false, false), Q("&amp;lt;"));
}

TEST(KerboUtilXml, CodificarEDecodificarDevolveOTexto)
{
    // Every ANSI character, plus texts that read like entities of the table.
    QByteArray todos;
    // Every byte value from 1 to 255; zero is not part of the sample.
    for (int b = 1; b < 256; ++b)
        todos.append(char(b));
    // The second case reads like entities, so encoding must escape its "&" for decoding to give it
    // back verbatim.
    const QByteArray casos[] = {todos, QByteArray("&amp; &lt;x&gt; &#39; &apos; &atilde;"),
                                EmAnsi("Peças & Serviços <Ltda> \"ME\" 'SP'")};
    for (const QByteArray& original : casos) {
        const QString codificado = TraduzirEntidadesXml(original, false, false);
        // The encoded QString goes back to bytes through Ansi::Encode and is decoded as ANSI. The
        // result must equal the ANSI reading of the original, so decoding undoes encoding for
        // every byte.
        EXPECT_EQ(TraduzirEntidadesXml(Ansi::Encode(codificado), true, false), Ansi::Decode(original));
    }
}

// --- Elements and markers ---

TEST(KerboUtilXml, ExtrairTagXml)
{
    // r is used only to derive the expected content of Body, taken from "<nfeDist" up to
    // "</soap:Body".
    const QString r = Q(kResposta);
    // The inner content of retDistDFeInt, shared by the cases that ask for it with or without its
    // own tags.
    const QString ret = Q("<tpAmb>1</tpAmb><cStat>138</cStat><xMotivo>Documento localizado</xMotivo>");
    // tags asks for the element's own opening and closing tags in the result. prefixo lets the
    // name match after a namespace prefix such as "ns2:". Without it, retDistDFeInt is not found
    // in the answer.
    const struct {
        const char* xml;
        const char* tag;
        bool tags;
        bool prefixo;
        QString esperado;
    } casos[] = {
        {kResposta, "cStat", false, false, Q("138")},
        {kResposta, "CSTAT", false, false, Q("138")},
        {kResposta, "cStat", true, false, Q("<cStat>138</cStat>")},
        {kResposta, "retDistDFeInt", false, false, QString()},
        {kResposta, "retDistDFeInt", false, true, ret},
        {kResposta, "retDistDFeInt", true, true,
         Q("<ns2:retDistDFeInt xmlns:ns2=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">") + ret +
             Q("</ns2:retDistDFeInt>")},
        {kResposta, "Body", false, true, r.mid(r.indexOf(Q("<nfeDist")), r.indexOf(Q("</soap:Body")) - r.indexOf(Q("<nfeDist")))},
        {kResposta, "nada", false, true, QString()},
        {"<infNFe Id=\"NFe1\" versao=\"4.00\"><ide/></infNFe>", "infNFe", false, false, Q("<ide/>")},
        {"<infNFe Id=\"NFe1\" versao=\"4.00\"><ide/></infNFe>", "infNFe", true, false,
         Q("<infNFe Id=\"NFe1\" versao=\"4.00\"><ide/></infNFe>")},
        // The first closing tag of the name ends the element, nested or not.
        {"<a><a>x</a></a>", "a", false, false, Q("<a>x")},
        {"<a><a>x</a></a>", "a", true, false, Q("<a><a>x</a>")},
        // The name matches as a prefix of the opening tag only.
        {"<cStatus>9</cStatus><cStat>1</cStat>", "cStat", false, false, Q("9</cStatus><cStat>1")},
        {"<cStat>sem fim", "cStat", false, false, QString()},
        {"<cStat>sem fim", "cStat", true, false, QString()},
        {"", "cStat", false, true, QString()},
    };
    // The name matches regardless of case ("CSTAT" finds cStat). When the opening tag carries
    // attributes, the result with tags keeps them. An unterminated element gives an empty result
    // in both modes. In the cStatus row, "<cStat" opens at "<cStatus>" but only "</cStat>" closes,
    // so the content runs across both elements.
    for (const auto& c : casos)
        EXPECT_EQ(ExtrairTagXml(Q(c.xml), Q(c.tag), c.tags, c.prefixo), c.esperado)
            << c.tag << " tags=" << c.tags << " prefixo=" << c.prefixo << " em " << c.xml;
}

TEST(KerboUtilXml, ExtrairTagXmlDaListaRespeitaAOrdemDaLista)
{
    // vazio holds only spaces and counts as not found, so the search moves to the next name. The
    // values carry spaces that the result drops, so " 2 " gives "2".
    const QString xml = Q("<a><vazio>  </vazio><segundo> 2 </segundo><primeiro> 1 </primeiro></a>");
    // "primeiro" comes first in the list and wins, even though "segundo" comes first in the text.
    EXPECT_EQ(ExtrairTagXmlDaLista({Q("primeiro"), Q("segundo")}, xml, false, false), Q("1"));
    EXPECT_EQ(ExtrairTagXmlDaLista({Q("nada"), Q("vazio"), Q("segundo")}, xml, false, false), Q("2"));
    EXPECT_EQ(ExtrairTagXmlDaLista({Q("nada")}, xml, false, false), QString());
    EXPECT_EQ(ExtrairTagXmlDaLista({}, xml, false, false), QString());
    // The first name is absent, so the second one, found behind its prefix, supplies the content;
    // only its first 15 characters are compared.
    EXPECT_EQ(ExtrairTagXmlDaLista({Q("nfeResultMsg"), Q("retDistDFeInt")}, Q(kResposta), false, true).left(15),
              Q("<tpAmb>1</tpAmb"));
}

TEST(KerboUtilXml, ConteudoEntreTags)
{
    const struct {
        const char* texto;
        const char* tag;
        bool ignorarCaixa;
        const char* esperado;
    } casos[] = {
        {"<a>x</a>", "a", false, "x"},
        {"<a id=\"1\">x</a>", "a", false, ""},  // attributes are not an opening tag here
        {"<A>x</A>", "a", false, ""},
        {"<A>x</a>", "a", true, "x"},
        {"<Ç>x</Ç>", "ç", true, ""},  // ASCII case only
        {"</a><a>y</a>z</a>", "a", false, "y"},
        {"<a>sem fim", "a", false, "sem fim"},
        {"nada", "a", false, ""},
    };
    // Only an exact "<a>" opens, without attributes. Ignoring case applies to ASCII letters only.
    // A closing tag before the opening one is skipped. With no closing tag the content runs to the
    // end of the text, unlike ExtrairTagXml, which then gives nothing.
    for (const auto& c : casos)
        EXPECT_EQ(ConteudoEntreTags(Q(c.texto), Q(c.tag), c.ignorarCaixa), Q(c.esperado)) << c.texto;
}

TEST(KerboUtilXml, TextoEntreMarcadores)
{
    const struct {
        const char* texto;
        const char* inicio;
        const char* fim;
        bool incluir;
        const char* esperado;
    } casos[] = {
        {"xx<NFe a>b</NFe>yy</NFe>", "<NFe", "</NFe>", false, " a>b"},
        {"xx<NFe a>b</NFe>yy</NFe>", "<NFe", "</NFe>", true, "<NFe a>b</NFe>"},
        {"xx<NFe a>b", "<NFe", "</NFe>", false, ""},
        {"xx<NFe a>b", "<NFe", "</NFe>", true, ""},
        {"</NFe> antes <NFe", "<NFe", "</NFe>", false, ""},
        {"<nfe>b</nfe>", "<NFe", "</NFe>", false, ""},
        {"<head><meta charset=\"utf-8\"></head>", "<head>", "</head>", false, "<meta charset=\"utf-8\">"},
        {"abc", "", "c", false, ""},
    };
    // Markers match literally and with case. The content starts right after the start marker, not
    // after the ">" of its tag, hence " a>b". The first end marker after the start ends it. An end
    // marker found only before the start, a missing end marker or an empty start marker all give
    // an empty result.
    for (const auto& c : casos)
        EXPECT_EQ(TextoEntreMarcadores(Q(c.texto), Q(c.inicio), Q(c.fim), c.incluir), Q(c.esperado)) << c.texto;
}

// --- Tags ---

TEST(KerboUtilXml, RemoverTags)
{
    const struct {
        const char* texto;
        const char* esperado;
    } casos[] = {
        {"<p>Olá <b>mundo</b></p>", "Olá mundo"},
        {"a < b", "a < b"},
        {"1 < 2 <b>3</b>", "1 < 2 3"},  // the tag starts at the last "<" before its ">"
        {"texto <sem fim", "texto <sem fim"},
        {"<a>x</a> e <sem fim", "x e <sem fim"},
        {"a > b", "a > b"},
        {"<br/><br/>€", "€"},
        {"日本<i>x</i>", "??x"},  // through the ANSI code page
        {"", ""},
    };
    // A "<" or ">" that pairs with nothing stays in the text. The text passes through the ANSI
    // code page, so characters it lacks, such as the two ideographs, come back as "?". The euro
    // survives.
    for (const auto& c : casos)
        EXPECT_EQ(RemoverTags(Q(c.texto)), Q(c.esperado)) << c.texto;
}

TEST(KerboUtilXml, LocalizarProximaTag)
{
    // The trailing "<" has no ">", so it starts no tag.
    const QByteArray texto("ab<X a=1>cd<Y>e<");
    qsizetype pos = -1;
    // The tag comes back lowercased, attributes included, and pos is 1-based: "<X" sits at index
    // 2, so pos is 3. A start of 0 or 1 finds the same tag.
    EXPECT_EQ(LocalizarProximaTag(texto, 1, pos), QByteArray("<x a=1>"));
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(LocalizarProximaTag(texto, 0, pos), QByteArray("<x a=1>"));
    EXPECT_EQ(pos, 3);
    // "<Y" is at index 11, so pos is 12.
    EXPECT_EQ(LocalizarProximaTag(texto, 4, pos), QByteArray("<y>"));
    EXPECT_EQ(pos, 12);
    // From 13 only the final "<" remains, and it is never closed, so the result is empty and pos
    // is reset to 0.
    EXPECT_EQ(LocalizarProximaTag(texto, 13, pos), QByteArray());
    EXPECT_EQ(pos, 0);
    // Of "<b" and "<c", the tag is taken from the last "<" before ">", the one at index 3, so pos
    // is 4.
    EXPECT_EQ(LocalizarProximaTag(QByteArray("a<b<c>"), 1, pos), QByteArray("<c>"));
    EXPECT_EQ(pos, 4);
}

// --- Declaration and UTF-8 ---

TEST(KerboUtilXml, DeclaraUTF8)
{
    const struct {
        const char* xml;
        bool esperado;
    } casos[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true},
        {"<?xml version='1.0' ENCODING='utf-8'?>", true},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>utf-8</a>", false},
        {"<?xml utf-8 version=\"1.0\" encoding=\"x\"?>", false},
        {"<!-- comentário de cinquenta caracteres ou mais... --><?xml version=\"1.0\" encoding=\"UTF-8\"?>", false},
        {"", false},
    };
    // True only when the opening declaration names UTF-8 in its encoding pseudo-attribute, with
    // either quote style and any case of "encoding". The word "utf-8" in content or outside that
    // attribute does not count, and neither does a declaration after a comment.
    for (const auto& c : casos)
        EXPECT_EQ(DeclaraUTF8(Q(c.xml)), c.esperado) << c.xml;
}

// The one rule of what opens a text, on bytes and on characters alike: an instruction whose
// target only starts with "xml" is no declaration and names no encoding, wherever an
// "encoding" word stands in it.
TEST(KerboUtilXml, InicioXml)
{
    const struct {
        const char* bytes;
        int inicio;  // -1: no declaration
        const char* codificacao;
        // Inicio counts from the first byte of the text. Leading whitespace and a UTF-8 mark are
        // skipped, so the declaration starts at 5 after "  \r\n\t" and at 3 after the 3-byte mark.
        // Codificacao comes back lowercased.
        TInicioXml::TMarca marca = TInicioXml::SemMarca;
    } casos[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", 0, "utf-8"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", 0, "iso-8859-1"},
        {"<?xml version=\"1.0\" encoding = \"windows-1252\" ?><a/>", 0, "windows-1252"},
        {"<?xml version=\"1.0\"?><a/>", 0, ""},
        {"<?xml?><a/>", 0, ""},
        {"  \r\n\t<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", 5, "iso-8859-1"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", 3, "utf-8", TInicioXml::MarcaUTF8},
        {"\xEF\xBB\xBF<a/>", -1, "", TInicioXml::MarcaUTF8},
        {"<?xml-stylesheet href=\"danfe.xsl\" encoding=\"ISO-8859-1\"?><a>S\xC3\xA3o</a>", -1, ""},
        {"<?xmlfoo encoding=\"ISO-8859-1\"?><a/>", -1, ""},
        {"<?XML version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", -1, ""},
        {"<a/><?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", -1, ""},
        {"<!-- c --><?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", -1, ""},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" sem fim <a/>", -1, ""},
        // The word belongs to no pseudo-attribute: the declaration names no encoding.
        {"<?xml version=\"encoding='ISO-8859-1'\"?><a/>", 0, ""},
        {"<?xml utf-8 encoding=\"ISO-8859-1\"?><a/>", 0, ""},
        {"<a/>", -1, ""},
        {"", -1, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.bytes);
        const QByteArray bytes(c.bytes);
        const TInicioXml b = InicioXml(QByteArrayView(bytes));
        EXPECT_EQ(b.TemDeclaracao(), c.inicio >= 0);
        if (c.inicio >= 0) {
            EXPECT_EQ(b.Inicio, c.inicio);
            // Inicio and Fim must span exactly the declaration, from "<?xml" through "?>".
            EXPECT_EQ(bytes.mid(b.Inicio, b.Fim - b.Inicio).left(5), QByteArray("<?xml"));
            EXPECT_TRUE(bytes.mid(b.Inicio, b.Fim - b.Inicio).endsWith("?>"));
        }
        EXPECT_EQ(b.Codificacao, Q(c.codificacao));
        EXPECT_EQ(b.Marca, c.marca);
        // None of these inputs look like UTF-16 without a mark.
        EXPECT_FALSE(b.UTF16SemMarca);
        // The same text as characters: the same verdict, the mark one character long.
        const QString texto = bytes.startsWith("\xEF\xBB\xBF") ? QChar(0xFEFF) + QString::fromUtf8(bytes.mid(3))
                                                                : QString::fromUtf8(bytes);
        const TInicioXml t = InicioXml(QStringView(texto));
        EXPECT_EQ(t.TemDeclaracao(), b.TemDeclaracao());
        EXPECT_EQ(t.Codificacao, b.Codificacao);
        EXPECT_EQ(t.Marca, b.Marca);
        // DeclaraUTF8 must agree with the byte reading: true exactly when the declared encoding is
        // "utf-8".
        EXPECT_EQ(DeclaraUTF8(texto), b.Codificacao == Q("utf-8"));
        // FimCabecalhoXml is positive exactly when a declaration opens the text.
        EXPECT_EQ(FimCabecalhoXml(texto) > 0, b.TemDeclaracao());
    }

    // UTF-16: by its mark, the declaration read in its characters; without one, said so.
    const QString declarado = Q("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>São</a>");
    // Builds the same text as UTF-16 by hand, little-endian behind FF FE and big-endian behind FE
    // FF. Each QChar contributes its low and high byte in the order of the mark.
    QByteArray le("\xFF\xFE"), be("\xFE\xFF"), semMarca;
    for (QChar ch : declarado) {
        le += char(ch.unicode() & 0xFF), le += char(ch.unicode() >> 8);
        be += char(ch.unicode() >> 8), be += char(ch.unicode() & 0xFF);
    }
    // The little-endian bytes without their two-byte mark.
    semMarca = le.mid(2);
    EXPECT_EQ(InicioXml(QByteArrayView(le)).Marca, TInicioXml::MarcaUTF16LE);
    EXPECT_EQ(InicioXml(QByteArrayView(le)).Codificacao, Q("utf-16"));
    EXPECT_EQ(InicioXml(QByteArrayView(be)).Marca, TInicioXml::MarcaUTF16BE);
    // Without a mark, the zero bytes of UTF-16 are reported through the flag, and no declaration
    // is read.
    EXPECT_TRUE(InicioXml(QByteArrayView(semMarca)).UTF16SemMarca);
    EXPECT_FALSE(InicioXml(QByteArrayView(semMarca)).TemDeclaracao());
    // Both byte orders decode to the same text, and the mark does not appear in it.
    EXPECT_EQ(DecodificarXml(le).Texto, declarado);
    EXPECT_EQ(DecodificarXml(be).Texto, declarado);
    // UTF-32 by its mark: named for what it is, the declaration not read in it.
    const QByteArray utf32("\xFF\xFE\x00\x00<\x00\x00\x00", 8);
    EXPECT_EQ(InicioXml(QByteArrayView(utf32)).Marca, TInicioXml::MarcaUTF32LE);
    EXPECT_EQ(InicioXml(QByteArrayView(QByteArray("\x00\x00\xFE\xFF", 4))).Marca, TInicioXml::MarcaUTF32BE);
}

// Bytes become characters by the one rule: a mark, else the encoding the declaration names,
// else UTF-8; an instruction that is no declaration never changes how they are read.
TEST(KerboUtilXml, DecodificarXml)
{
    const QString sao = Q("São");
    const struct {
        QByteArray bytes;
        QString texto;
    } casos[] = {
        {"<a>S\xC3\xA3o</a>", Q("<a>") + sao + Q("</a>")},
        {"\xEF\xBB\xBF<a>S\xC3\xA3o</a>", Q("<a>") + sao + Q("</a>")},
        {"<?xml-stylesheet href=\"danfe.xsl\" encoding=\"ISO-8859-1\"?><a><!-- S\xC3\xA3o --></a>",
         Q("<?xml-stylesheet href=\"danfe.xsl\" encoding=\"ISO-8859-1\"?><a><!-- ") + sao + Q(" --></a>")},
        {"<?xmlfoo encoding=\"ISO-8859-1\"?><a>S\xC3\xA3o</a>", Q("<?xmlfoo encoding=\"ISO-8859-1\"?><a>") + sao + Q("</a>")},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>S\xE3o</a>",
         Q("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>") + sao + Q("</a>")},
        {"\n <?xml version='1.0' encoding='latin1'?><a>S\xE3o</a>", Q("\n <?xml version='1.0' encoding='latin1'?><a>") + sao + Q("</a>")},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>",
         Q("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>€</a>")},
    };
    // The mark is dropped from Texto, while any declaration or instruction stays in it as written.
    // Only a real declaration changes the reading: "ISO-8859-1" and "latin1" read byte E3 as "ã",
    // and windows-1252 reads 0x80 as the euro. The stylesheet and xmlfoo instructions leave the
    // bytes read as UTF-8.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.bytes.constData());
        const TXmlDecodificado d = DecodificarXml(c.bytes);
        EXPECT_TRUE(d.Lido()) << d.Motivo.toStdString();
        EXPECT_EQ(d.Texto, c.texto);
    }
}

// Every encoding a declaration names is read by the converter libxml2 reads that name with,
// ISO-8859-15's euro (0xA4) among them, and ICU's "latin-1", which iconv does not know; a text
// with a declaration or a mark that is read is read as libxml2 itself reads it. A name libxml2
// reads with no converter, bytes that are not what was named, a mark and a declaration naming
// two encodings, and UTF-32 (which libxml2 does not read) are refused, each naming why.
TEST(KerboUtilXml, DecodificarXmlPeloNomeDeclaradoOuRecusa)
{
    // Wraps a body in a declaration naming the given encoding and a root <a>, so each row's
    // expected text is the tail "<a>...</a>".
    const auto declarada = [](const char* nome, const QByteArray& corpo) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"") + nome + "\"?><a>" + corpo + "</a>";
    };
    const QByteArray marcaUTF8("\xEF\xBB\xBF");
    // Writes the mark and each QChar as two bytes in the order the mark announces.
    const auto utf16 = [](bool le, const QString& texto) {
        QByteArray r(le ? "\xFF\xFE" : "\xFE\xFF");
        for (const QChar c : texto) {
            const char baixo = char(c.unicode() & 0xFF), alto = char(c.unicode() >> 8);
            r += le ? baixo : alto;
            r += le ? alto : baixo;
        }
        return r;
    };
    const auto utf32 = [](bool le, const QString& texto) {
        // The 4-byte mark is built with explicit lengths because it contains zeros. Each code
        // point from toUcs4 becomes four bytes, low byte first when le and high byte first
        // otherwise.
        QByteArray r(le ? QByteArray("\xFF\xFE\x00\x00", 4) : QByteArray("\x00\x00\xFE\xFF", 4));
        for (const char32_t c : texto.toUcs4())
            for (int k = 0; k < 4; ++k)
                r += char((c >> (8 * (le ? k : 3 - k))) & 0xFF);
        return r;
    };
    const struct {
        const char* caso;
        QByteArray bytes;
        QString texto;   // when read
        const char* motivo;  // when refused
    } casos[] = {
        {"ISO-8859-15", declarada("ISO-8859-15", "\xA4 \xE7"), Q("<a>€ ç</a>"), nullptr},
        {"iso-8859-15 em minúsculas", declarada("iso-8859-15", "\xA4"), Q("<a>€</a>"), nullptr},
        {"ISO-8859-2", declarada("ISO-8859-2", "\xA3"), Q("<a>Ł</a>"), nullptr},
        {"Latin-1 pelo nome de iconv", declarada("ISO_8859-1", "\xA4"), Q("<a>¤</a>"), nullptr},
        {"x-foo", declarada("x-foo", "abc"), QString(), "a codificação \"x-foo\" declarada no XML não é conhecida"},
        {"x-foo atrás da marca de UTF-8", "\xEF\xBB\xBF" + declarada("x-foo", "abc"), QString(),
         "a codificação \"x-foo\" declarada no XML não é conhecida"},
        {"nome com barras", declarada("UTF-8//IGNORE", "abc"), QString(),
         "a declaração XML traz um nome de codificação inválido (\"utf-8//ignore\")"},
        {"UTF-8 declarado e bytes de Latin-1", declarada("UTF-8", "S\xE3o"), QString(),
         "o texto não está em UTF-8, a codificação que a declaração XML diz (byte 0xe3 na posição"},
        {"declaração sem encoding e bytes de Latin-1", QByteArray("<?xml version=\"1.0\"?><a>S\xE3o</a>"), QString(),
         "o texto não está em UTF-8, a codificação que a declaração XML sem encoding diz (byte 0xe3"},
        {"declaração sem encoding em UTF-8", QByteArray("<?xml version=\"1.0\"?><a>S\xC3\xA3o</a>"), Q("<a>São</a>"),
         nullptr},
        {"sem declaração, bytes de windows-1252", QByteArray("<a>S\xE3o</a>"), Q("<a>São</a>"), nullptr},
        {"windows-1252 com byte que ela não tem", declarada("windows-1252", "\x81"), QString(),
         "o texto não está em windows-1252, a codificação que a declaração XML diz (byte 0x81 na posição"},
        {"UTF-16 declarado em bytes de 8 bits", declarada("UTF-16", "abc"), QString(),
         "a codificação que a declaração XML diz"},
        {"UTF-16 com a marca e declaração de Latin-1",
         [] {
             // UTF-16LE by hand: the mark, then each ASCII byte followed by a zero byte.
             QByteArray r("\xFF\xFE");
             for (const char c : QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"))
                 r += c, r += '\0';
             return r;
         }(),
         QString(), "o texto tem a marca de ordem dos bytes (BOM) de UTF-16LE, mas a sua declaração XML diz \"iso-8859-1\""},
        {"latin-1, que o libxml2 lê pelo ICU", declarada("latin-1", "pre\xE7o"), Q("<a>preço</a>"), nullptr},
        {"latin-2, que o libxml2 lê pelo ICU", declarada("latin-2", "\xA3"), Q("<a>Ł</a>"), nullptr},
        {"utf_8, que o libxml2 lê pelo ICU", declarada("utf_8", "pre\xC3\xA7o"), Q("<a>preço</a>"), nullptr},
        {"utf_8 do ICU com um byte que não é UTF-8", declarada("utf_8", "pre\xE7o!"), QString(),
         "o texto não está em utf_8, a codificação que a declaração XML diz (byte 0xe7 na posição 45)"},
        {"ISO-8859-1 declarado sobre os bytes UTF-8 de preço", declarada("ISO-8859-1", "pre\xC3\xA7o"),
         Q("<a>preÃ§o</a>"), nullptr},
        {"US-ASCII, conversor do próprio libxml2, com um byte acima de 0x7F", declarada("US-ASCII", "pre\xE7o"),
         QString(), "o texto não está em us-ascii, a codificação que a declaração XML diz (byte 0xe7 na posição 48)"},
        {"HTML, que o libxml2 só escreve", declarada("HTML", "abc"), QString(),
         "a codificação \"html\" declarada no XML não é conhecida"},
        {"marca de UTF-8 e declaração UTF-8", marcaUTF8 + declarada("UTF-8", "pre\xC3\xA7o"), Q("<a>preço</a>"), nullptr},
        {"marca de UTF-8 e declaração utf8", marcaUTF8 + declarada("utf8", "pre\xC3\xA7o"), Q("<a>preço</a>"), nullptr},
        {"marca de UTF-8 e declaração Utf-8", marcaUTF8 + declarada("Utf-8", "pre\xC3\xA7o"), Q("<a>preço</a>"), nullptr},
        {"marca de UTF-8 e declaração utf_8 do ICU", marcaUTF8 + declarada("utf_8", "pre\xC3\xA7o"), Q("<a>preço</a>"),
         nullptr},
        {"marca de UTF-8 e declaração ISO-8859-15", marcaUTF8 + declarada("ISO-8859-15", "\xE2\x82\xAC"), QString(),
         "o texto tem a marca de ordem dos bytes (BOM) de UTF-8, mas a sua declaração XML diz \"iso-8859-15\""},
        {"marca de UTF-8 e declaração ISO-8859-1 sobre texto ASCII", marcaUTF8 + declarada("ISO-8859-1", "abc"), QString(),
         "o texto tem a marca de ordem dos bytes (BOM) de UTF-8, mas a sua declaração XML diz \"iso-8859-1\""},
        {"marca de UTF-8 e declaração windows-1252", marcaUTF8 + declarada("windows-1252", "\xC3\xA7"), QString(),
         "o texto tem a marca de ordem dos bytes (BOM) de UTF-8, mas a sua declaração XML diz \"windows-1252\""},
        {"marca de UTF-8 e declaração UTF-16", marcaUTF8 + declarada("UTF-16", "abc"), QString(),
         "o texto tem a marca de ordem dos bytes (BOM) de UTF-8, mas a sua declaração XML diz \"utf-16\""},
        {"marca de UTF-16LE e declaração UTF-16", utf16(true, Q("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>ç</a>")),
         Q("<a>ç</a>"), nullptr},
        {"marca de UTF-16LE e declaração utf-16le",
         utf16(true, Q("<?xml version=\"1.0\" encoding=\"utf-16le\"?><a>ç</a>")), Q("<a>ç</a>"), nullptr},
        {"marca de UTF-16BE e declaração utf16", utf16(false, Q("<?xml version=\"1.0\" encoding=\"utf16\"?><a>ç</a>")),
         Q("<a>ç</a>"), nullptr},
        {"marca de UTF-16LE e declaração UTF-16BE",
         utf16(true, Q("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><a>ç</a>")), QString(),
         "o texto tem a marca de ordem dos bytes (BOM) de UTF-16LE, mas a sua declaração XML diz \"utf-16be\""},
        {"marca de UTF-16BE e declaração UTF-8", utf16(false, Q("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>ç</a>")),
         QString(), "o texto tem a marca de ordem dos bytes (BOM) de UTF-16BE, mas a sua declaração XML diz \"utf-8\""},
        {"UTF-32LE com a marca", utf32(true, Q("<?xml version=\"1.0\" encoding=\"UTF-32\"?><a>é</a>")), QString(),
         "o texto está em UTF-32, que o analisador XML não lê"},
        {"UTF-32BE com a marca", utf32(false, Q("<a>é</a>")), QString(), "o texto está em UTF-32"},
        {"UTF-32LE sem a marca", utf32(true, Q("<a>é</a>")).mid(4), QString(), "o texto está em UTF-32"},
        {"UTF-16LE sem a marca", QByteArray("<\0a\0/\0>\0", 8), QString(),
         "o texto parece estar em UTF-16 sem a marca de ordem dos bytes (BOM)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const TXmlDecodificado d = DecodificarXml(c.bytes);
        if (!c.motivo) {
            EXPECT_TRUE(d.Lido()) << d.Motivo.toStdString();
            // endsWith, because Texto still begins with the declaration.
            EXPECT_TRUE(d.Texto.endsWith(c.texto)) << d.Texto.toStdString();
            const TInicioXml inicio = InicioXml(QByteArrayView(c.bytes));
            // The cross-check covers only texts with a declaration or a mark, the ones promised to
            // read as libxml2 reads them. The row of windows-1252 bytes without a declaration is
            // left out of it.
            if (inicio.TemDeclaracao() || inicio.Marca != TInicioXml::SemMarca) {
                // mid(3, size - 7) drops "<a>" (3 characters) and "</a>" (4) to leave the root's
                // text. For "<a>€ ç</a>", size 10 gives mid(3, 3), which is "€ ç".
                EXPECT_EQ(ConteudoPeloLibxml2(c.bytes), c.texto.mid(3, c.texto.size() - 7)) << "as libxml2 reads it";
            }
            continue;
        }
        EXPECT_FALSE(d.Lido());
        EXPECT_TRUE(d.Texto.isEmpty());
        // Only a fragment of the reason is required, so rows may leave out the byte position.
        EXPECT_TRUE(d.Motivo.contains(QString::fromUtf8(c.motivo))) << d.Motivo.toStdString();
        // The reason must fit on one line.
        EXPECT_FALSE(d.Motivo.contains(u'\n'));
    }
}

TEST(KerboUtilXml, RecodificarEVoltarDeUTF8)
{
    const QString texto = Q("<a>ção € 日本</a>");
    // The result is the UTF-8 declaration followed by one character per UTF-8 byte of the text, so
    // Ansi::Encode gives back real UTF-8 bytes. The C3 A7 checked below is "ç".
    const QString recodificado = RecodificarXmlUTF8(texto);
    EXPECT_TRUE(recodificado.startsWith(DeclaracaoXmlUTF8()));
    EXPECT_EQ(DeclaracaoXmlUTF8(), Q("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const QByteArray bytes = Ansi::Encode(recodificado);
    EXPECT_TRUE(bytes.contains("\xC3\xA7")) << bytes.toHex().constData();
    EXPECT_EQ(bytes.mid(DeclaracaoXmlUTF8().size()), texto.toUtf8());
    // XmlUTF8ParaTexto reverses the recoding and drops the added declaration.
    EXPECT_EQ(XmlUTF8ParaTexto(recodificado), texto);

    // Already UTF-8: unchanged both ways when nothing declares it.
    EXPECT_EQ(RecodificarXmlUTF8(recodificado), recodificado);
    EXPECT_EQ(XmlUTF8ParaTexto(texto), texto);

    // An older declaration stays behind the new one and comes back.
    const QString latin = Q("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>ç</a>");
    const QString dupla = RecodificarXmlUTF8(latin);
    // The new declaration goes in front of the old one, which stays in place.
    EXPECT_EQ(dupla.left(DeclaracaoXmlUTF8().size() + 5), DeclaracaoXmlUTF8() + Q("<?xml"));
    // Coming back, the old ISO-8859-1 declaration is returned with the text.
    EXPECT_EQ(XmlUTF8ParaTexto(dupla), latin);
}

TEST(KerboUtilXml, CabecalhoXml)
{
    const QString decl = DeclaracaoXmlUTF8();
    EXPECT_EQ(ExtrairCabecalhoXml(decl + Q("<a/>")), decl);
    // A leading mark, CR LF and spaces are skipped before the declaration.
    EXPECT_EQ(ExtrairCabecalhoXml(Q("\xEF\xBB\xBF\r\n ") + decl + Q("<a/>")), decl);
    EXPECT_EQ(ExtrairCabecalhoXml(Q("<?xml sem fim")), QString());
    EXPECT_EQ(ExtrairCabecalhoXml(Q("<a/>")), QString());

    EXPECT_EQ(RemoverCabecalhoXml(decl + Q("<a/>")), Q("<a/>"));
    // Removing the declaration keeps the whitespace that came before it.
    EXPECT_EQ(RemoverCabecalhoXml(Q("\n") + decl + Q("<a/>")), Q("\n<a/>"));
    EXPECT_EQ(RemoverCabecalhoXml(Q("<a/>")), Q("<a/>"));

    // Only the text's opening declaration is one: an instruction anywhere else, or one that
    // opens the text under another target, belongs to the document and stays in it.
    for (const QString& texto :
         {Q("<nfeProc><?nota <vNF>99999.99</vNF>?><NFe/></nfeProc>"), Q("<a/><?pi x?>"), Q("<a/>") + decl,
          Q("<?xml-stylesheet href=\"a.xsl\"?><a/>"), Q("<?XML version=\"1.0\"?><a/>"), Q("<?xml?<a/>"),
          Q("x") + decl + Q("<a/>")}) {
        SCOPED_TRACE(texto.toStdString());
        EXPECT_EQ(ExtrairCabecalhoXml(texto), QString());
        // None of these counts as the opening declaration: an instruction inside the document, a
        // declaration after content or after "x", another target such as "xml-stylesheet", the
        // uppercase "XML", or "<?xml?" without a closing "?>". The text is returned untouched.
        EXPECT_EQ(RemoverCabecalhoXml(texto), texto);
    }
    // Only the opening declaration is removed; a copy at the end stays.
    EXPECT_EQ(RemoverCabecalhoXml(decl + Q("<a/>") + decl), Q("<a/>") + decl);
    // A stylesheet instruction is not a declaration, so the default one is placed in front of it.
    EXPECT_EQ(IncluirCabecalhoXml(Q("<?xml-stylesheet href=\"a.xsl\"?><a/>")),
              decl + Q("<?xml-stylesheet href=\"a.xsl\"?><a/>"));

    EXPECT_EQ(IncluirCabecalhoXml(Q("<a/>")), decl + Q("<a/>"));
    // The second argument replaces the default declaration.
    EXPECT_EQ(IncluirCabecalhoXml(Q("<a/>"), Q("<?xml version=\"1.0\"?>")), Q("<?xml version=\"1.0\"?><a/>"));
    // A text that already opens with the declaration is left as it is.
    EXPECT_EQ(IncluirCabecalhoXml(decl + Q("<a/>"), decl), decl + Q("<a/>"));
    // A header that is not a whole "<?xml ... ?>" instruction is not inserted, and the text comes
    // back unchanged.
    EXPECT_EQ(IncluirCabecalhoXml(Q("<a/>"), Q("<?xml version=\"1.0\"")), Q("<a/>"));
    EXPECT_EQ(IncluirCabecalhoXml(Q("<a/>"), Q("xml?>")), Q("<a/>"));
}
