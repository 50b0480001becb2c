#pragma once
// XML treated as text, without a parser: entity translation, element and marker extraction,
// tag stripping and the XML declaration. Linear searches, no state; none of them raises.
// Positions count from 1 and 0 means "not found".

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// "encoding" and then "utf-8" within the first 50 characters, letter case ignored.
bool DeclaraUTF8(const QString& xml);
// A text that does not declare UTF-8 becomes the UTF-8 declaration followed by its UTF-8 bytes
// one character per byte (the ANSI form sent on the wire); otherwise it comes back unchanged.
QString RecodificarXmlUTF8(const QString& xml);
// The reverse for a text that declares UTF-8, its declaration removed; otherwise unchanged.
QString XmlUTF8ParaTexto(const QString& xml);
// The XML declaration that opens a text: "<?xml" and a blank or "?" through the next "?>", with
// only an optional byte order mark and XML blanks before it (what trimming readers have always
// taken as the text's start). Anywhere else "<?" opens an instruction, which is part of the
// document and is never cut out. FimCabecalhoXml gives where it ends (0: none) and where it
// starts; ExtrairCabecalhoXml the declaration (empty: none); RemoverCabecalhoXml the text
// without it, the blanks before it left in place.
qsizetype FimCabecalhoXml(QStringView texto, qsizetype* inicio = nullptr);
QString ExtrairCabecalhoXml(const QString& texto);
QString RemoverCabecalhoXml(QString texto);
// The declaration (which must begin with "<?" and end with "?>") put in front of a text that
// holds none; otherwise the text unchanged.
QString IncluirCabecalhoXml(const QString& texto, const QString& declaracao = DeclaracaoXmlUTF8());
