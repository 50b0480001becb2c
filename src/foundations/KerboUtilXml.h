#pragma once
// XML treated as text, without a parser: entity translation, element and marker extraction,
// tag stripping and the XML declaration. Linear searches, no state; none of them raises.
// Positions count from 1 and 0 means "not found".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// The declaration the system writes: <?xml version="1.0" encoding="UTF-8"?>
QString DeclaracaoXmlUTF8();

// Decoding: the bytes read as UTF-8 or ANSI by the flag, then the named entities of the table
// ("&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&apos;" and the accented letters) become their
// characters in one pass, so "&amp;lt;" gives "&lt;"; other references stay as written.
// Encoding: the bytes read as ANSI, then & < > " ' escaped (the apostrophe as "&#39;").
QString TraduzirEntidadesXml(const QByteArray& texto, bool decodificar, bool ehUTF8);
// Only the accented letters of that table ("&aacute;", "&ccedil;", ...) become characters, in
// one pass: the markup escapes stay, so an escaped tag in a value is still text to a parser.
QString DecodificarLetrasNomeadas(const QString& texto);

// The first element whose name starts with the tag (letter case ignored), cut from the text
// itself; with incluirTags the opening tag (attributes included) and the closing tag come too.
// The closing tag is the first one of that name in the whole text. With buscarPrefixo, a tag not
// found bare is searched again with the namespace prefix written before ":" + tag.
QString ExtrairTagXml(const QString& xml, const QString& tag, bool incluirTags = false, bool buscarPrefixo = false);
// The first non-empty trimmed ExtrairTagXml result, trying the tags in the list's order.
QString ExtrairTagXmlDaLista(const QStringList& tags, const QString& xml, bool incluirTags = false,
                             bool buscarPrefixo = false);
// Text between "<tag>" (exactly, no attributes) and the next "</tag>"; ignorarCaixa compares in
// ASCII upper case. Without a closing tag, the rest of the text.
QString ConteudoEntreTags(const QString& texto, const QString& tag, bool ignorarCaixa = false);
// Text after the first start marker up to the next end marker; with incluirMarcadores, from the
// start marker through the end marker. Empty when a marker is missing.
QString TextoEntreMarcadores(const QString& texto, const QString& marcadorInicio, const QString& marcadorFim,
                             bool incluirMarcadores = false);
// Every "<...>" removed, through the ANSI code page (characters it lacks become "?"); a "<"
// without a ">" after it ends the stripping and the rest stays.
QString RemoverTags(const QString& texto);
// The next tag at or after the start: the last "<" before the first ">" after the first "<",
// through that ">", lower-cased. Position 0 and the empty tag when there is none.
QByteArray LocalizarProximaTag(const QByteArray& texto, qsizetype inicio, qsizetype& posicao);

// What opens an XML text, the one rule of every reader and decoder: an optional byte order
// mark, then optional XML blanks (what trimming readers have always taken as the text's
// start), then the declaration: "<?xml" and a blank or "?" through the next "?>". Anywhere
// else, or written otherwise ("<?xml-stylesheet", "<?xmlfoo", "<?XML"), "<?" opens an
// instruction, which is part of the document, is never cut out and names no encoding.
struct TInicioXml {
    enum TMarca { SemMarca, MarcaUTF8, MarcaUTF16LE, MarcaUTF16BE, MarcaUTF32LE, MarcaUTF32BE };
    TMarca Marca = SemMarca;
    // Bytes without a mark whose first two hold a NUL: UTF-16 (or wider) unmarked, which the
    // XML recommendation does not allow and no reader here guesses.
    bool UTF16SemMarca = false;
    // Where the declaration starts and ends, in units of what was examined (bytes, or the
    // characters of a text); Fim 0: there is none. For UTF-16 bytes, in their characters.
    qsizetype Inicio = 0;
    qsizetype Fim = 0;
    // The encoding the declaration names, in lower case; empty when it names none.
    QString Codificacao;
    bool TemDeclaracao() const { return Fim > 0; }
};
TInicioXml InicioXml(QStringView texto);
TInicioXml InicioXml(QByteArrayView bytes);

// The characters of an XML text's bytes, or why they have none.
struct TXmlDecodificado {
    QString Texto;
    QString Motivo;  // one line; empty when the bytes were read
    bool Lido() const { return Motivo.isEmpty(); }
};
// As libxml2, the parser of the check and of any standard verifier here, reads them: by the
// byte order mark (UTF-8, UTF-16), else by the encoding the declaration names, through the
// converter libxml2 itself reads that name with (its own, iconv's or ICU's: "latin-1",
// ISO-8859-15 and the rest); a declaration naming none means UTF-8. Without mark or
// declaration, UTF-8, and bytes that are not UTF-8 are windows-1252. A mark and a declaration
// naming another encoding, a name libxml2 reads with no converter, bytes that are not what was
// named, UTF-16 without its mark and UTF-32 (which libxml2 does not read) give the reason
// instead. The mark is not in the text.
TXmlDecodificado DecodificarXml(QByteArrayView bytes);

// The blanks of XML (space, tab, CR, LF); no other character is one to a parser.
bool BrancoXml(QChar c);
// The text without the XML blanks at its ends; a no-break space or any other stays.
QString SemBrancosXmlNasPontas(QStringView texto);

// The text's declaration names UTF-8.
bool DeclaraUTF8(const QString& xml);
// A text that does not declare UTF-8 becomes the UTF-8 declaration followed by its UTF-8 bytes
// one character per byte (the ANSI form sent on the wire); otherwise it comes back unchanged.
QString RecodificarXmlUTF8(const QString& xml);
// The reverse for a text that declares UTF-8, its declaration removed; otherwise unchanged.
QString XmlUTF8ParaTexto(const QString& xml);
// The declaration of InicioXml. FimCabecalhoXml gives where it ends (0: none) and where it
// starts; ExtrairCabecalhoXml the declaration (empty: none); RemoverCabecalhoXml the text
// without it, the blanks before it left in place.
qsizetype FimCabecalhoXml(QStringView texto, qsizetype* inicio = nullptr);
QString ExtrairCabecalhoXml(const QString& texto);
QString RemoverCabecalhoXml(QString texto);
// The declaration (which must begin with "<?" and end with "?>") put in front of a text that
// holds none; otherwise the text unchanged.
QString IncluirCabecalhoXml(const QString& texto, const QString& declaracao = DeclaracaoXmlUTF8());
