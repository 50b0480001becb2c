#pragma once
// Plain text routines: free functions without state that never change their arguments
// (except DividirTextoNaLista, which appends to its list).
// Text is UTF-16 and counts code units; a byte string holds ANSI (Windows-1252) bytes
// unless a routine says UTF-8. Positions count from 1 and 0 means "not found".

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "StrUtilsEx.h"

// The one place where messages would be turned into another native form; returns the text unchanged.
QString TextoParaNativo(const QString& s);

// --- Trimming: characters up to and including the space (<= U+0020) at the ends ---

QString Trim(const QString& s);
QString TrimLeft(const QString& s);
QString TrimRight(const QString& s);

// --- Text and byte strings ---

// Through the ANSI code page and back: characters it lacks come back as its substitute "?".
QString TextoViaAnsi(const QString& s);
QByteArray CodificarUTF8(const QString& s);
// Bytes that are not valid UTF-8 (and the empty input) are read as ANSI instead;
// an initial byte order mark is dropped.
QString DecodificarUTF8(const QByteArray& bytes);
QString DecodificarAnsi(const QByteArray& bytes);
QString DecodificarAnsiOuUTF8(const QByteArray& bytes, bool ehUTF8);
// The low byte of a computed value, ready to append to a byte string.
char ByteParaCaractere(int valor);

// --- Replacing, searching and counting ---

// 0-based position of the first c at or after de (0 when negative) in texto; -1 when
// there is none. A scan many characters at a time: for the tight loops of the readers,
// where a call into the library's search per tag costs more than the scan itself.
qsizetype ProximoCaractere(QStringView texto, char16_t c, qsizetype de);
// The same for a text (QStringView::indexOf of a non-empty alvo from de >= 0).
qsizetype ProximoTexto(QStringView texto, QStringView alvo, qsizetype de);

// Replace-all, case-sensitive, only when the old text occurs.
QString SubstituirSeExistir(const QString& origem, const QString& antigo, const QString& novo);
// CR LF and CR become LF, then LF becomes the wanted break (an empty break removes them);
// a text that is blank after trimming comes back unchanged.
QString UniformizarQuebras(const QString& texto, const QString& quebra);
// A text of several lines (one per failed check, say) as one line of a message list: its
// lines trimmed and joined by " - ", blank ones left out. Any line or paragraph break counts.
QString EmUmaLinha(const QString& texto);
// Note the order: the substring comes first.
QString ApagarOcorrencias(const QString& sub, const QString& texto);
// Overlapping count: "aaaa" holds "aa" three times; an empty substring counts 0.
qsizetype ContarOcorrencias(const QString& texto, const QString& sub);
qsizetype UltimaPosicao(const QString& sub, const QString& texto);
// First occurrence at or after the 1-based start (a start below 1 counts as 1).
qsizetype PosicaoEmTextoAnsi(const QByteArray& sub, const QByteArray& texto, qsizetype inicio = 1);
// The default when the text (trimmed first with the flag) is empty; otherwise the text as given.
QString TextoOuPadrao(const QString& texto, const QString& padrao, bool aparar = true);

// --- Widths, justification and line cutting (a longer text always keeps its start) ---

qsizetype ComprimentoTexto(const QString& s);
QString InicioDoTexto(const QString& s, qsizetype n);
QString CompletarDireita(const QString& s, qsizetype largura, QChar preenchimento = u' ');
QString CompletarEsquerda(const QString& s, qsizetype largura, QChar preenchimento = u' ');
QString CompletarZerosEsquerda(const QString& s, qsizetype largura);
// Drops leading zeros but never the last character: "000" gives "0".
QString SemZerosIniciais(const QString& s);
QString Espacos(qsizetype n);
// Widens the gaps at the separator so the text fills the width, the remainder on the rightmost gaps.
QString JustificarTexto(const QString& texto, qsizetype largura, QChar separador = u' ',
                        QChar preenchimento = u' ', bool aparar = true);
// Hard cut of an ANSI text into lines of the width, each ending in LF; maxLinhas 0 means no limit.
// A cut that would split "<x" or "</x" moves two characters on, so such a line is longer;
// padding never shortens it.
QByteArray QuebrarEmLinhas(const QByteArray& texto, qsizetype largura, qsizetype maxLinhas = 0,
                           bool completar = false);

// --- Tests and filters (ASCII classes only: accented letters belong to none) ---

bool TextoVazio(const QString& s);
bool TextoPreenchido(const QString& s);
bool EhNumerico(const QString& s);      // false for the empty text
bool EhAlfanumerico(const QString& s);  // true for the empty text
bool EhHexadecimal(const QString& s);   // true for the empty text
bool EhTextoBase64(const QString& s);
bool EhLetra(QChar c);
bool EhDigito(QChar c);
bool EhLetraOuDigito(QChar c);
bool EhDigitoHexadecimal(QChar c);
bool EhCaractereBase64(QChar c);
QString ApenasDigitos(const QString& s);
QString ApenasAlfanumericos(const QString& s);
// Accents folded through the ANSI code page; anything outside BS, LF, CR and 32..126 becomes a space.
QString TextoSemAcentos(const QString& s);
// Accent folding of one Latin-1 / Windows-1252 byte; bytes below 192 stay.
char LetraSemAcento(char b);

// --- Hexadecimal, escapes and scrambling ---

QString BinarioParaHex(const QByteArray& bytes);
// Trims, reads pairs of digits (a final odd digit is ignored); raises EConvertError on a bad pair.
QByteArray HexParaBinario(const QString& texto);
bool TentarHexParaBinario(const QString& texto, QByteArray& binario);
QByteArray HexParaBinarioDef(const QString& texto, const QByteArray& padrao);
// Every "\xHH" becomes the byte it names; anything else stays as written.
QByteArray DecodificarEscapesHex(const QString& texto);
// NOT protection: a repeating-key XOR that anyone holding the output can undo. Kept for the
// callers that expect this form; nothing may rely on it to keep a secret.
// A byte equal to its key byte stays; applied twice it restores bytes other than zero.
QByteArray EmbaralharComChave(const QByteArray& dados, const QByteArray& chave);

// --- Delimited text ---

// The first candidate, in the candidates' order, present in the text; a space when none is.
QChar DetectarDelimitador(const QString& texto, const QString& candidatos = QStringLiteral(";,|"));
// Appends the fields to the list and returns their number (0 for the empty text).
// A quoted field may hold the delimiter; a doubled quote inside it stands for one quote.
// A null quote character disables quoting. Empty fields are kept.
qsizetype DividirTextoNaLista(const QString& texto, QChar delimitador, QChar aspas, QStringList& lista);
