/*
 * Checks the text helpers from KerboUtilTexto.h: trimming, conversion between QString and byte
 * strings in UTF-8 or the ANSI code page, replacing and counting substrings, padding and cutting
 * to widths, ASCII-only character classes, accent folding, hexadecimal and escape decoding, key
 * scrambling, delimited splitting and searching. Most tests are tables of input and expected
 * output run in a loop, and each failure prints the input. Two tests compare against Qt instead of
 * literals: SubstituirOcorrencias against QString::replace on a large random text, and the search
 * helpers against QStringView::indexOf at every start position. The tests share no state.
 */
#include "KerboUtilTexto.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

// A u"" literal is UTF-16 by the language rules, so control units, accents and surrogate pairs
// reach the routines exactly as written.
QString U(const char16_t* s)
{
    return QString::fromUtf16(s);
}

}  // namespace

// --- Trimming ---

TEST(KerboUtilTextoTest, TrimRemovesControlsAndBlanksButNotOtherSpaces)
{
    // Units at or below the space are trimmed from both ends. DEL and the non-breaking space are
    // not, so once the trailing DEL is reached, the 0x1F and the space before it stay.
    const QString s = U(u"\x01\t \r\nA B\x1F \x7F");
    EXPECT_EQ(Trim(U(u"\x01\t \r\nA B\x1F ")), QStringLiteral("A B"));
    EXPECT_EQ(Trim(s), U(u"A B\x1F \x7F"));  // DEL is above the space
    EXPECT_EQ(Trim(U(u"\u00A0x\u00A0")), U(u"\u00A0x\u00A0"));
    EXPECT_EQ(TrimLeft(QStringLiteral("  a  ")), QStringLiteral("a  "));
    EXPECT_EQ(TrimRight(QStringLiteral("  a  ")), QStringLiteral("  a"));
    // Text that is entirely blank, and the null string, both give an empty result.
    EXPECT_EQ(Trim(QStringLiteral(" \t ")), QString());
    EXPECT_EQ(Trim(QString()), QString());
}

// --- Text and byte strings ---

TEST(KerboUtilTextoTest, AnsiRoundTripSubstitutesMissingCharacters)
{
    // Windows-1252 holds the euro sign, the curly quotes and the accented letters; not the
    // snowman, the Greek letter, nor the emoji (a surrogate pair is one missing character).
    EXPECT_EQ(TextoViaAnsi(U(u"€ “ação” Œ")), U(u"€ “ação” Œ"));
    EXPECT_EQ(TextoViaAnsi(U(u"a☃bΩc\U0001F600d")), QStringLiteral("a?b?c?d"));
    // A null string converts to an empty one, with no substitution.
    EXPECT_EQ(TextoViaAnsi(QString()), QString());
}

TEST(KerboUtilTextoTest, Utf8DecodingFallsBackToAnsi)
{
    // The round trip covers accents, typographic punctuation and a surrogate pair.
    const QString texto = U(u"Nota fiscal eletrônica – “São Paulo” \U0001F600");
    EXPECT_EQ(DecodificarUTF8(CodificarUTF8(texto)), texto);
    EXPECT_EQ(CodificarUTF8(U(u"ç")), QByteArray("\xC3\xA7"));

    // When the bytes are not valid UTF-8 anywhere, the whole buffer is read as ANSI, including any
    // valid parts.
    struct Caso {
        QByteArray bytes;
        QString esperado;
    } casos[] = {
        {QByteArray("S\xE3o Jos\xE9"), U(u"São José")},      // ANSI bytes are not UTF-8
        {QByteArray("\x80 \x93x\x94"), U(u"€ “x”")},          // the 0x80..0x9F block of the code page
        {QByteArray("ok\xC3"), U(u"okÃ")},                   // truncated sequence
        {QByteArray("\xC0\xAF"), U(u"À¯")},                  // overlong form is invalid
        {QByteArray(), QString()},
        {QByteArray("\xC3\xA7"), U(u"ç")},
        {QByteArray("\xEF\xBB\xBF<a/>"), "<a/>"},            // an initial byte order mark is dropped
        {QByteArray("\xED\xA0\x80"), U(u"í\u00A0€")},        // an encoded surrogate is invalid
    };
    for (const auto& c : casos)
        EXPECT_EQ(DecodificarUTF8(c.bytes), c.esperado) << c.bytes.toHex().constData();

    // DecodificarAnsi reads each byte as one character, so the two UTF-8 bytes become two
    // characters. The flag of DecodificarAnsiOuUTF8 selects UTF-8 when true.
    EXPECT_EQ(DecodificarAnsi(QByteArray("\xC3\xA7")), U(u"Ã§"));
    EXPECT_EQ(DecodificarAnsiOuUTF8(QByteArray("\xC3\xA7"), true), U(u"ç"));
    EXPECT_EQ(DecodificarAnsiOuUTF8(QByteArray("\xC3\xA7"), false), U(u"Ã§"));
    EXPECT_EQ(ByteParaCaractere(0x41), 'A');
    // Only the low byte counts: 0x1E9 keeps 0xE9.
    EXPECT_EQ(ByteParaCaractere(0x1E9), '\xE9');
}

// --- Replacing ---

TEST(KerboUtilTextoTest, SubstituirOcorrenciasCases)
{
    // An empty option set replaces only the first match.
    const TOpcoesSubstituicao todas = soSubstituirTodas;
    const TOpcoesSubstituicao primeira = {};
    const TOpcoesSubstituicao todasSemCaixa = soSubstituirTodas | soIgnorarCaixa;
    struct Caso {
        QString origem, antigo, novo;
        TOpcoesSubstituicao opcoes;
        QString esperado;
    } casos[] = {
        {"aaaa", "aa", "b", todas, "bb"},                 // matches never overlap
        {"aaaa", "aa", "b", primeira, "baa"},
        {"aaa", "aa", "b", todas, "ba"},
        {"ABC abc", "b", "x", todasSemCaixa, "AxC axc"},  // the rest keeps its case
        {"ABC abc", "b", "x", todas, "ABC axc"},
        {"ABC abc", "B", "x", soIgnorarCaixa, "AxC abc"},
        {U(u"ÉCOLE école"), U(u"é"), "e", todasSemCaixa, "eCOLE ecole"},
        {"1-2-3", "-", "+", todasSemCaixa, "1+2+3"},      // no letters in the old text
        {"abcabc", "bc", "XY", todas, "aXYaXY"},          // same length: written over a copy
        {"abcabc", "b", "<long>", todas, "a<long>ca<long>c"},
        {"abcabc", "abc", "", todas, ""},
        {"xabcx", "abc", "", todas, "xx"},
        {"abc", "", "x", todas, "abc"},                   // an empty old text finds nothing
        {"abc", "z", "x", todas, "abc"},
        {"", "a", "x", todas, ""},
        {"ab", "abc", "x", todas, "ab"},
    };
    // Each failure prints the source and the old text.
    for (const auto& c : casos)
        EXPECT_EQ(SubstituirOcorrencias(c.origem, c.antigo, c.novo, c.opcoes), c.esperado)
            << c.origem.toStdString() << " / " << c.antigo.toStdString();
}

// The fixed seed gives the same 60000-character text from eight symbols on every run. The cases
// lengthen, shorten, keep the same length, delete and insert a non-ASCII character, and each runs
// both case-sensitive and case-insensitive.
TEST(KerboUtilTextoTest, SubstituirOcorrenciasMatchesQtReplaceOnLargeText)
{
    // Beyond the 32 first positions the position list must grow; compare with Qt's own replace.
    QRandomGenerator rng(20240229);
    QString texto;
    for (int i = 0; i < 60000; ++i)
        texto.append(QChar(u"abAB<>/ç"[rng.bounded(8)]));
    struct Caso {
        QString antigo, novo;
    } casos[] = {{"ab", "X"}, {"ab", "XYZ"}, {"ab", "YZ"}, {"<", "&lt;"}, {"a", ""}, {"bA", "ç"}};
    for (const auto& c : casos) {
        EXPECT_EQ(SubstituirOcorrencias(texto, c.antigo, c.novo, soSubstituirTodas),
                  QString(texto).replace(c.antigo, c.novo, Qt::CaseSensitive));
        EXPECT_EQ(SubstituirOcorrencias(texto, c.antigo, c.novo, soSubstituirTodas | soIgnorarCaixa),
                  QString(texto).replace(c.antigo, c.novo, Qt::CaseInsensitive));
    }
}

TEST(KerboUtilTextoTest, ReplaceVariants)
{
    // Replaces every match, and only with case taken as written.
    EXPECT_EQ(SubstituirSeExistir("a.b.c", ".", ","), QStringLiteral("a,b,c"));
    EXPECT_EQ(SubstituirSeExistir("A.B", "a", "x"), QStringLiteral("A.B"));  // case-sensitive
    // The substring comes first.
    EXPECT_EQ(ApagarOcorrencias("-", "12-34-5"), QStringLiteral("12345"));
    // An empty substring returns the text unchanged.
    EXPECT_EQ(ApagarOcorrencias("", "abc"), QStringLiteral("abc"));

    // CR LF, a lone CR and a lone LF each become one copy of the given break, and an empty break
    // deletes them. For "a\r\r\nb\n", the CR and the CR LF make two breaks and the final LF makes
    // one.
    struct Caso {
        QString texto, quebra, esperado;
    } casos[] = {
        {"a\r\nb\rc\nd", "\n", "a\nb\nc\nd"},
        {"a\r\nb\rc\nd", "\r\n", "a\r\nb\r\nc\r\nd"},
        {"a\r\nb\rc\nd", "", "abcd"},
        {"a\r\nb", ";", "a;b"},
        {"\r\n \t\r", "", "\r\n \t\r"},  // blank after trimming: unchanged
        {"", "|", ""},
        {"a\r\r\nb\n", "|", "a||b|"},    // a lone CR, then a CR LF
    };
    for (const auto& c : casos)
        EXPECT_EQ(UniformizarQuebras(c.texto, c.quebra), c.esperado) << c.texto.toStdString();
}

// A reason of several lines becomes one line of a message list, whatever break it uses.
TEST(KerboUtilTextoTest, EmUmaLinhaJuntaAsLinhasSemAsVazias)
{
    // Breaks include CR, LF, the Unicode line and paragraph separators, NEL, VT and FF. Each line
    // is trimmed, empty lines are dropped, and the rest are joined with " - "; text made only of
    // breaks gives empty text.
    const struct {
        QString texto, esperado;
    } casos[] = {
        {QStringLiteral("Falha na validação da assinatura da nota: 42\r\nSignatureValue não confere"),
         QStringLiteral("Falha na validação da assinatura da nota: 42 - SignatureValue não confere")},
        {QStringLiteral(" a \n\n\r b\r"), QStringLiteral("a - b")},
        {QStringLiteral("a\u2028b\u2029c\u0085d\ve\ff"), QStringLiteral("a - b - c - d - e - f")},
        {QStringLiteral("uma linha só"), QStringLiteral("uma linha só")},
        {QStringLiteral("\r\n"), QString()},
    };
    for (const auto& c : casos)
        EXPECT_EQ(EmUmaLinha(c.texto), c.esperado) << c.texto.toStdString();
}

// --- Searching and counting: 1-based, 0 = not found ---

TEST(KerboUtilTextoTest, CountsAndPositionsOverlap)
{
    // Counting lets matches overlap: "aa" starts at 1, 2 and 3 in "aaaa", so the count is 3.
    // UltimaPosicao takes the substring first and returns the last 1-based start. An empty
    // substring is never found.
    struct Caso {
        QString texto, sub;
        qsizetype contagem, ultima;
    } casos[] = {
        {"aaaa", "aa", 3, 3},
        {"aaaa", "a", 4, 4},
        {"abcabc", "bc", 2, 5},
        {"abc", "abc", 1, 1},
        {"abc", "x", 0, 0},
        {"abc", "", 0, 0},
        {"", "a", 0, 0},
        {"ab", "abc", 0, 0},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ContarOcorrencias(c.texto, c.sub), c.contagem) << c.texto.toStdString() << "/" << c.sub.toStdString();
        EXPECT_EQ(UltimaPosicao(c.sub, c.texto), c.ultima) << c.texto.toStdString() << "/" << c.sub.toStdString();
    }

    // The start is 1-based and the position at the start itself is included. Starts of zero or
    // below behave like 1, and a start past the end gives 0.
    struct CasoAnsi {
        QByteArray sub, texto;
        qsizetype inicio, esperado;
    } ansi[] = {
        {"b", "abcb", 1, 2}, {"b", "abcb", 2, 2}, {"b", "abcb", 3, 4}, {"b", "abcb", 5, 0},
        {"b", "abcb", 0, 2}, {"b", "abcb", -4, 2}, {"", "abcb", 1, 0}, {"z", "abcb", 1, 0},
        {"\xE7", "a\xE7", 1, 2}, {"b", "", 1, 0},
    };
    for (const auto& c : ansi)
        EXPECT_EQ(PosicaoEmTextoAnsi(c.sub, c.texto, c.inicio), c.esperado) << c.texto.constData() << " @" << c.inicio;
}

TEST(KerboUtilTextoTest, TextoOuPadrao)
{
    // When the text is kept, it comes back untrimmed.
    EXPECT_EQ(TextoOuPadrao("  a  ", "x", true), QStringLiteral("  a  "));  // untrimmed when kept
    EXPECT_EQ(TextoOuPadrao(" \t ", "x", true), QStringLiteral("x"));
    // With the flag false a blank text counts as filled, so only an empty one takes the default.
    EXPECT_EQ(TextoOuPadrao(" \t ", "x", false), QStringLiteral(" \t "));
    EXPECT_EQ(TextoOuPadrao("", "x", false), QStringLiteral("x"));
    EXPECT_EQ(TextoOuPadrao("", "", true), QString());
}

// --- Widths ---

TEST(KerboUtilTextoTest, PaddingAndCutting)
{
    // Longer text is cut to the width, keeping its start; the default fill is a space, and a
    // negative width gives empty text.
    EXPECT_EQ(CompletarEsquerda("12345", 3, u'0'), QStringLiteral("123"));  // the start is kept
    EXPECT_EQ(CompletarEsquerda("12", 5, u'0'), QStringLiteral("00012"));
    EXPECT_EQ(CompletarEsquerda("abc", 3), QStringLiteral("abc"));
    EXPECT_EQ(CompletarDireita("ab", 4, u'.'), QStringLiteral("ab.."));
    EXPECT_EQ(CompletarDireita("abcdef", 4), QStringLiteral("abcd"));
    EXPECT_EQ(CompletarDireita("", 3), QStringLiteral("   "));
    EXPECT_EQ(CompletarDireita("abc", 0), QString());
    EXPECT_EQ(CompletarEsquerda("abc", -1), QString());
    // CompletarZerosEsquerda trims first, then pads or cuts.
    EXPECT_EQ(CompletarZerosEsquerda(" 12 ", 5), QStringLiteral("00012"));
    EXPECT_EQ(CompletarZerosEsquerda("123456", 4), QStringLiteral("1234"));
    EXPECT_EQ(InicioDoTexto("abcdef", 3), QStringLiteral("abc"));
    EXPECT_EQ(InicioDoTexto("ab", 3), QStringLiteral("ab"));
    EXPECT_EQ(InicioDoTexto("ab", -1), QString());
    EXPECT_EQ(ComprimentoTexto(QString()), 0);
    // Counts UTF-16 units, so the emoji counts as two.
    EXPECT_EQ(ComprimentoTexto(U(u"a\U0001F600")), 3);  // UTF-16 units
    EXPECT_EQ(Espacos(3), QStringLiteral("   "));
    EXPECT_EQ(Espacos(0), QString());
    EXPECT_EQ(Espacos(-2), QString());

    // All zeros collapse to one "0". Only leading zeros go, and a leading space stops the
    // stripping.
    struct Caso {
        QString texto, esperado;
    } zeros[] = {{"000", "0"}, {"0012", "12"}, {"", ""}, {"0", "0"}, {"00a0", "a0"}, {"100", "100"}, {" 01", " 01"}};
    for (const auto& c : zeros)
        EXPECT_EQ(SemZerosIniciais(c.texto), c.esperado) << c.texto.toStdString();
}

TEST(KerboUtilTextoTest, JustificarTextoSpreadsGaps)
{
    // The text is trimmed and cut to the width. Width minus the remaining characters is then
    // spread over the gaps, and each separator is replaced by fill. For "A|B|C" at 11, 8 fills
    // over 2 gaps gives 4 and 4. At 12, 9 over 2 gives 4 and 5. For "A|B|C|D" at 12, 8 over 3
    // gives 2, 3 and 3, so the remainder goes one each to the rightmost gaps.
    struct Caso {
        QString texto;
        qsizetype largura;
        QChar sep, fill;
        bool aparar;
        QString esperado;
    } casos[] = {
        {"A|B|C", 11, u'|', u' ', true, "A    B    C"},
        {"A|B|C", 12, u'|', u' ', true, "A    B     C"},   // the rightmost gap gets the remainder
        {"A|B|C|D", 12, u'|', u'.', true, "A..B...C...D"},
        {"A B C", 11, u' ', u' ', true, "A    B    C"},    // separator equals the fill
        {"AB", 5, u' ', u' ', true, "AB   "},             // no separator: right padding
        {"  A|B  ", 9, u'|', u'.', true, "A.......B"},     // trimmed before spreading
        {"A|B", 3, u'|', u' ', true, "A B"},
        {"ABCDEF|G", 4, u'|', u' ', true, "ABCD"},         // cut to the width first
        {"", 4, u' ', u' ', true, "    "},
    };
    for (const auto& c : casos) {
        const QString r = JustificarTexto(c.texto, c.largura, c.sep, c.fill, c.aparar);
        EXPECT_EQ(r, c.esperado) << c.texto.toStdString() << " @" << c.largura;
    }
}

TEST(KerboUtilTextoTest, QuebrarEmLinhasCutsHard)
{
    // Works on bytes. Every line, the last included, ends in LF; CR LF becomes LF, and an existing
    // LF starts a new line. A "<b>" or "</b>" tag that reaches the width stays whole on its line,
    // which may make that line longer than the width. maxLinhas 0 means no limit, completar pads
    // short lines with spaces, and empty input still gives one line.
    struct Caso {
        QByteArray texto;
        qsizetype largura, maxLinhas;
        bool completar;
        QByteArray esperado;
    } casos[] = {
        {"ABCDEF", 4, 0, false, "ABCD\nEF\n"},
        {"ABCDEF", 4, 0, true, "ABCD\nEF  \n"},
        {"ABCDEF", 4, 1, false, "ABCD\n"},
        {"", 4, 0, false, "\n"},
        {"", 4, 0, true, "    \n"},
        {"ABCD\nEF", 4, 0, false, "ABCD\nEF\n"},          // a break right at the width adds no empty line
        {"AB\r\nCD", 4, 0, false, "AB\nCD\n"},
        {"A\n\nB", 4, 0, false, "A\n\nB\n"},
        {"ABC<b>XY", 4, 0, false, "ABC<b>\nXY\n"},        // "<b>" is not split
        {"AB</b>x", 4, 0, false, "AB</b>\nx\n"},
        {"ABC<b>XY", 4, 0, true, "ABC<b>\nXY  \n"},        // padding never shortens the longer line
        {"AB\xE7\xE3Z", 2, 0, false, "AB\n\xE7\xE3\nZ\n"}, // bytes are ANSI characters
        {"AB", 0, 0, false, "A\nB\n"},                     // a width below 1 still moves on
    };
    for (const auto& c : casos)
        EXPECT_EQ(QuebrarEmLinhas(c.texto, c.largura, c.maxLinhas, c.completar), c.esperado)
            << c.texto.constData() << " @" << c.largura;

    // As the HTTP error text uses it: at most 20 lines of 80.
    const QByteArray longo(5000, 'x');
    const QByteArray r = QuebrarEmLinhas(longo, 80, 20, false);
    EXPECT_EQ(r.count('\n'), 20);
    EXPECT_EQ(r.size(), 20 * 81);
}

// --- Tests and filters ---

TEST(KerboUtilTextoTest, CharacterClassesAreAsciiOnly)
{
    // Every class checks the whole text. Empty text is not numeric, but it passes as alphanumeric
    // and as hexadecimal.
    struct Caso {
        QString texto;
        bool numerico, alfanumerico, hexadecimal;
    } casos[] = {
        {"", false, true, true},
        {"0123456789", true, true, true},
        {"12a", false, true, true},
        {"AbCdEf09", false, true, true},
        {"g1", false, true, false},
        {U(u"é1"), false, false, false},
        {U(u"١٢"), false, false, false},  // Arabic-Indic digits are not digits here
        {"1 2", false, false, false},
        {"-1", false, false, false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(EhNumerico(c.texto), c.numerico) << c.texto.toStdString();
        EXPECT_EQ(EhAlfanumerico(c.texto), c.alfanumerico) << c.texto.toStdString();
        EXPECT_EQ(EhHexadecimal(c.texto), c.hexadecimal) << c.texto.toStdString();
    }
    EXPECT_TRUE(TextoVazio(QString()));
    EXPECT_FALSE(TextoVazio(" "));
    EXPECT_TRUE(TextoPreenchido(" "));

    // Every code unit below 256 against the class definitions.
    for (char16_t u = 0; u < 256; ++u) {
        const QChar c(u);
        const bool letra = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        const bool digito = u >= '0' && u <= '9';
        const bool hex = digito || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
        EXPECT_EQ(EhLetra(c), letra) << int(u);
        EXPECT_EQ(EhDigito(c), digito) << int(u);
        EXPECT_EQ(EhLetraOuDigito(c), letra || digito) << int(u);
        EXPECT_EQ(EhDigitoHexadecimal(c), hex) << int(u);
        EXPECT_EQ(EhCaractereBase64(c), letra || digito || u == '+' || u == '/') << int(u);
    }
    // ApenasDigitos drops the Arabic-Indic digit. ApenasAlfanumericos drops the accented letters
    // along with the punctuation and spaces.
    EXPECT_EQ(ApenasDigitos(U(u"CNPJ 12.345.678/0001-95 ٣")), QStringLiteral("12345678000195"));
    EXPECT_EQ(ApenasAlfanumericos(U(u"Ação-1 B")), QStringLiteral("Ao1B"));
}

TEST(KerboUtilTextoTest, EhTextoBase64)
{
    // Padding '=' may appear only at the end, at most twice, and the length must be a non-zero
    // multiple of four. The URL-safe '-' and '_' are rejected.
    struct Caso {
        QString texto;
        bool esperado;
    } casos[] = {
        {"QUJD", true}, {"QQ==", true}, {"QUI=", true}, {"a+/9", true},
        {"Q===", false}, {"QQ=A", false}, {"=QQA", false}, {"", false},
        {"QUJ", false}, {"QUJDR", false}, {"QU D", false}, {"QU-_", false}, {"====", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(EhTextoBase64(c.texto), c.esperado) << c.texto.toStdString();
}

TEST(KerboUtilTextoTest, AccentFolding)
{
    // Tab becomes a space and BS, CR and LF stay. Text goes to the code page first, so characters
    // it lacks become its substitute before any folding.
    struct Caso {
        QString texto, esperado;
    } casos[] = {
        {U(u"Ação Único\tfim"), "Acao Unico fim"},
        {U(u"ÀÁÂÃÄÅÆ àáâãäåæ ÇçÑñÝýÿ"), "AAAAAAA aaaaaaa CcNnYyy"},
        {U(u"ß×÷ØøÞþÐð"), "Bx/00bbDo"},
        {U(u"a\r\nb\bc"), "a\r\nb\bc"},            // BS, LF and CR stay
        {U(u"\x01\x7F€–ª"), "     "},              // other controls and 127..191 become spaces
        {U(u"☃\U0001F600x"), "??x"},               // missing from the code page: its substitute
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TextoSemAcentos(c.texto), c.esperado) << c.texto.toStdString();

    // The byte table: nothing below 192 changes, and the 64 upper positions as listed.
    for (int b = 0; b < 192; ++b)
        EXPECT_EQ(LetraSemAcento(static_cast<char>(b)), static_cast<char>(b)) << b;
    // One expected character per byte from 192 to 255, indexed by b - 192.
    const char* esperado = "AAAAAAACEEEEIIIIDNOOOOOx0UUUUYbBaaaaaaaceeeeiiiionooooo/0uuuuyby";
    for (int b = 192; b < 256; ++b)
        EXPECT_EQ(LetraSemAcento(static_cast<char>(b)), esperado[b - 192]) << b;
}

// --- Hexadecimal, escapes and scrambling ---

TEST(KerboUtilTextoTest, Hexadecimal)
{
    // The explicit length keeps the leading zero byte, which the const char* constructor would
    // stop at. Output is upper case, two digits per byte.
    EXPECT_EQ(BinarioParaHex(QByteArray("\x00\xAB\x7F", 3)), QStringLiteral("00AB7F"));
    EXPECT_EQ(BinarioParaHex(QByteArray()), QString());

    // Input is trimmed and either case is accepted, and a final odd digit is dropped. On failure
    // the output is cleared too, which is why it starts as "lixo".
    struct Caso {
        QString texto;
        bool ok;
        QByteArray bytes;
    } casos[] = {
        {"414", true, "A"},           // a final odd digit is ignored
        {" 4a4B\r\n", true, "JK"},    // trimmed, either case
        {"", true, ""},
        {"7", true, ""},
        {"00ff", true, QByteArray("\x00\xFF", 2)},
        {"4G", false, ""},
        {"41 42", false, ""},
        {"-1", false, ""},
        {U(u"４１"), false, ""},        // full-width digits are not hexadecimal
    };
    for (const auto& c : casos) {
        QByteArray saida("lixo");
        EXPECT_EQ(TentarHexParaBinario(c.texto, saida), c.ok) << c.texto.toStdString();
        EXPECT_EQ(saida, c.bytes) << c.texto.toStdString();
        // The defaulted form returns its default only on failure; HexParaBinario throws instead.
        EXPECT_EQ(HexParaBinarioDef(c.texto, "def"), c.ok ? c.bytes : QByteArray("def"));
        if (c.ok)
            EXPECT_EQ(HexParaBinario(c.texto), c.bytes);
        else
            EXPECT_THROW(HexParaBinario(c.texto), EConvertError) << c.texto.toStdString();
    }
    // The message must quote the failing pair, here the second pair of "414G".
    try {
        HexParaBinario("414G");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("'4G'"))) << e.what();
    }
}

TEST(KerboUtilTextoTest, DecodificarEscapesHex)
{
    // Only \x followed by two hex digits is decoded. Any other backslash sequence is copied as
    // written. Decoded bytes are not scanned again.
    struct Caso {
        QString texto;
        QByteArray esperado;
    } casos[] = {
        {"a\\x41b\\x41", "aAbA"},
        {"\\x4a\\x4A", "JJ"},
        {"\\xZZ\\x41", "\\xZZA"},         // not hexadecimal: stays as written
        {"\\x4", "\\x4"},
        {"\\x", "\\x"},
        {"\\n\\t\\\\", "\\n\\t\\\\"},     // other backslash sequences stay
        {"\\x5Cx41", "\\x41"},            // a decoded backslash does not start a new escape
        {"x=\\x00;", QByteArray("x=\x00;", 4)},
        {U(u"ç\\xE7"), "\xE7\xE7"},       // the text goes to ANSI first
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(DecodificarEscapesHex(c.texto), c.esperado) << c.texto.toStdString();
}

TEST(KerboUtilTextoTest, EmbaralharComChave)
{
    // The expectations fit a cyclic XOR with the key, except that a result of zero keeps the
    // original byte: 0x41 with 0x01 gives '@', and 'k' with 'k' stays 'k'. An empty key returns
    // the input.
    const QByteArray chave("k3y");
    // A byte equal to its key byte stays as it was.
    EXPECT_EQ(EmbaralharComChave("k", chave), QByteArray("k"));
    EXPECT_EQ(EmbaralharComChave("A", "\x01"), QByteArray("@"));
    EXPECT_EQ(EmbaralharComChave("abc", ""), QByteArray("abc"));
    EXPECT_EQ(EmbaralharComChave("", chave), QByteArray());

    // Twice with the same key restores any bytes without zeros.
    QByteArray dados;
    // Zero is left out, because it does not survive two passes.
    for (int b = 1; b < 256; ++b)
        dados.append(static_cast<char>(b));
    const QByteArray embaralhado = EmbaralharComChave(dados, chave);
    EXPECT_NE(embaralhado, dados);
    EXPECT_EQ(EmbaralharComChave(embaralhado, chave), dados);

    // A zero byte becomes the key byte and stays so.
    const QByteArray zero("\x00", 1);
    EXPECT_EQ(EmbaralharComChave(zero, chave), QByteArray("k"));
    // The zero byte becomes 'k' on the first pass. On the second pass 'k' with 'k' would be zero,
    // so 'k' is kept.
    EXPECT_EQ(EmbaralharComChave(EmbaralharComChave(zero, chave), chave), QByteArray("k"));
}

// --- Delimited text ---

TEST(KerboUtilTextoTest, DetectarDelimitador)
{
    // In these cases ';' wins over ',', ',' wins over '|', and with no candidate present the
    // result is a space. The second argument limits the candidates, so "\t," picks ','.
    EXPECT_EQ(DetectarDelimitador("a,b;c"), u';');
    EXPECT_EQ(DetectarDelimitador("a|b,c"), u',');
    EXPECT_EQ(DetectarDelimitador("a|b"), u'|');
    EXPECT_EQ(DetectarDelimitador("a b"), u' ');
    EXPECT_EQ(DetectarDelimitador(""), u' ');
    EXPECT_EQ(DetectarDelimitador("a,b;c", "\t,"), u',');
}

TEST(KerboUtilTextoTest, DividirTextoNaLista)
{
    // Fields are appended after what the list already holds, and the return value counts only the
    // added ones. Empty text adds none.
    QStringList lista{"antes"};
    EXPECT_EQ(DividirTextoNaLista("", u';', u'"', lista), 0);
    EXPECT_EQ(lista, QStringList{"antes"});

    // A quote opens a quoted part only at the start of a field. After the closing quote the rest
    // is appended ("\"ab\"cd" gives "abcd"), and an unclosed quote runs to the end.
    struct Caso {
        QString texto;
        QChar delim, aspas;
        QStringList esperado;
    } casos[] = {
        {"a;b c;\"x;y\"", u';', u'"', {"a", "b c", "x;y"}},  // spaces do not split
        {"a;;b;", u';', u'"', {"a", "", "b", ""}},            // empty fields kept
        {"\"di \"\"x\"\"\";z", u';', u'"', {"di \"x\"", "z"}},  // doubled quote inside quotes
        {"a\"b;c", u';', u'"', {"a\"b", "c"}},                // quote inside an unquoted field
        {"\"x;y\";z", u';', QChar(), {"\"x", "y\"", "z"}},     // no quote character
        {"\"ab\"cd;e", u';', u'"', {"abcd", "e"}},
        {"\"aberto;x", u';', u'"', {"aberto;x"}},
        {"a b", u' ', u'"', {"a", "b"}},
        {";", u';', u'"', {"", ""}},
    };
    // Every case starts from a list holding "antes", to show that the existing entries stay.
    for (const auto& c : casos) {
        QStringList l{"antes"};
        EXPECT_EQ(DividirTextoNaLista(c.texto, c.delim, c.aspas, l), c.esperado.size()) << c.texto.toStdString();
        EXPECT_EQ(l, QStringList{"antes"} + c.esperado) << c.texto.toStdString();
    }
}

// The searches of the readers find what QStringView::indexOf finds.
TEST(KerboUtilTextoTest, ProximoCaractereETextoComoIndexOf)
{
    // The null string, single characters, markup, and long runs of x and y before a target, all
    // checked at every start position.
    const QString textos[] = {QString(), QStringLiteral("<"), QStringLiteral("abc"),
                              QStringLiteral("<a><b>texto</b></a><!-- x --><?y?>"),
                              QStringLiteral("0123456789abcdef<0123456789abcdef<<"),
                              QString(40, u'x') + QStringLiteral("<det nItem=\"1\">") + QString(17, u'y') + u'<'};
    const QString alvos[] = {QStringLiteral("<det nItem="), QStringLiteral("</"), QStringLiteral("<<"),
                             QStringLiteral("y<"), QStringLiteral("\r\n"), QStringLiteral("x")};
    for (const QString& t : textos) {
        // Starts run to one past the end, where indexOf returns -1, so the helpers must return -1
        // there too.
        for (qsizetype de = 0; de <= t.size() + 1; ++de) {
            for (const char16_t c : {u'<', u'x', u'y', u'!', u'>'})
                EXPECT_EQ(ProximoCaractere(t, c, de), QStringView(t).indexOf(QChar(c), de)) << t.toStdString() << de;
            for (const QString& a : alvos)
                EXPECT_EQ(ProximoTexto(t, a, de), QStringView(t).indexOf(a, de)) << t.toStdString() << de;
        }
    }
}
