/*
 * Plain text routines over UTF-16 QStrings and ANSI byte strings: trimming, searching, padding,
 * justification, line cutting, character classes, hex conversion and delimited splitting. Apart
 * from constant tables built at compile time, no function shares state with another. ASCII tests
 * and filters all read one table of bit flags through NaClasse, and accent folding sends each
 * character through Ansi::CharToByte and then through a second table derived from the folding
 * table. Positions count from 1, with 0 for not found, except ProximoCaractere and ProximoTexto,
 * which count from 0 and return -1 when nothing is found.
 */
#include "KerboUtilTexto.h"

#include "Ansi.h"
#include "Exception.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>

namespace {

// ASCII character classes, one bit each.
enum : std::uint8_t { kLetra = 1, kDigito = 2, kHex = 4, kBase64 = 8 };

// Each ASCII code gets the OR of its classes: 'a' gets kLetra | kBase64 | kHex = 13, and '5' gets
// kDigito | kHex | kBase64 = 14. Codes that are never set, such as '=', stay 0.
constexpr std::array<std::uint8_t, 128> kClasses = [] {
    std::array<std::uint8_t, 128> t{};
    for (int c = 'A'; c <= 'Z'; ++c) {
        t[c] |= kLetra | kBase64;
        t[c + ('a' - 'A')] |= kLetra | kBase64;
    }
    for (int c = '0'; c <= '9'; ++c)
        t[c] |= kDigito | kHex | kBase64;
    for (int c = 'A'; c <= 'F'; ++c) {
        t[c] |= kHex;
        t[c + ('a' - 'A')] |= kHex;
    }
    t['+'] |= kBase64;
    t['/'] |= kBase64;
    return t;
}();

bool NaClasse(QChar c, std::uint8_t classe)
{
    const char16_t u = c.unicode();
    // The u < 128 test comes before the table lookup, so the index stays in range and any
    // non-ASCII character, accented letters included, belongs to no class.
    return u < 128 && (kClasses[u] & classe) != 0;
}

bool TodosNaClasse(const QString& s, std::uint8_t classe)
{
    for (QChar c : s)
        if (!NaClasse(c, classe))
            return false;
    // An empty text passes, which is why EhNumerico also checks for emptiness.
    return true;
}

QString FiltrarClasse(const QString& s, std::uint8_t classe)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (NaClasse(c, classe))
            r.append(c);
    return r;
}

// Bytes 192..255 of Latin-1 / Windows-1252 without their accents.
constexpr char kSemAcento[] = "AAAAAAACEEEEIIIIDNOOOOOx0UUUUYbBaaaaaaaceeeeiiiionooooo/0uuuuyby";
// The table must hold exactly 64 entries, one for each byte 192..255, so that Dobrar's index b -
// 192 stays in range.
static_assert(sizeof(kSemAcento) == 64 + 1);

constexpr char Dobrar(unsigned char b)
{
    return b < 192 ? static_cast<char>(b) : kSemAcento[b - 192];
}

// Accent folding plus the filter of TextoSemAcentos, for every byte at once.
constexpr std::array<char16_t, 256> kTextoSemAcentos = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const auto d = static_cast<unsigned char>(Dobrar(static_cast<unsigned char>(b)));
        // The filter runs after folding. Only BS, LF, CR and printable ASCII survive; every other
        // byte becomes a space.
        const bool fica = d == 8 || d == 10 || d == 13 || (d >= 32 && d <= 126);
        t[b] = fica ? char16_t(d) : u' ';
    }
    return t;
}();

// Each character through its ANSI byte, mapped back to text by f, in one pass and one
// allocation; a surrogate pair is one character the code page lacks, as in Ansi::Encode.
template <typename F>
QString MapearViaAnsi(const QString& s, F f)
{
    // The output is never longer than the input, because a surrogate pair yields one character. A
    // single allocation of the input's size is therefore enough, and truncate drops the rest:
    // "a😀b" is 4 units in and 3 out.
    QString r(s.size(), Qt::Uninitialized);
    QChar* d = r.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // The low surrogate is skipped, and only the high one reaches CharToByte.
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        d[n++] = f(static_cast<unsigned char>(Ansi::CharToByte(c)));
    }
    r.truncate(n);
    return r;
}

bool EhBranco(QChar c)
{
    // Control characters count as blanks along with the space, but U+00A0 and other Unicode spaces
    // do not.
    return c.unicode() <= 0x20;
}

int ValorHex(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Pairs of hexadecimal digits into bytes; false at the first bad pair.
bool ConverterHex(const QString& texto, QByteArray& binario, QString* parRuim)
{
    const QString s = Trim(texto);
    binario.clear();
    binario.reserve(s.size() / 2);
    // The test i + 1 < size silently drops a final odd digit: "ABC" gives the single byte 0xAB.
    for (qsizetype i = 0; i + 1 < s.size(); i += 2) {
        const int alto = ValorHex(s.at(i).unicode());
        const int baixo = ValorHex(s.at(i + 1).unicode());
        if (alto < 0 || baixo < 0) {
            if (parRuim)
                *parRuim = s.mid(i, 2);
            binario.clear();
            return false;
        }
        binario.append(static_cast<char>(alto * 16 + baixo));
    }
    return true;
}

}  // namespace

QString TextoParaNativo(const QString& s)
{
    return s;
}

// --- Trimming ---

QString Trim(const QString& s)
{
    qsizetype ini = 0;
    qsizetype fim = s.size();
    while (ini < fim && EhBranco(s.at(ini)))
        ++ini;
    while (fim > ini && EhBranco(s.at(fim - 1)))
        --fim;
    // When nothing is trimmed, the same QString is returned instead of a mid() copy.
    return (ini == 0 && fim == s.size()) ? s : s.mid(ini, fim - ini);
}

QString TrimLeft(const QString& s)
{
    qsizetype ini = 0;
    while (ini < s.size() && EhBranco(s.at(ini)))
        ++ini;
    return ini == 0 ? s : s.mid(ini);
}

QString TrimRight(const QString& s)
{
    qsizetype fim = s.size();
    while (fim > 0 && EhBranco(s.at(fim - 1)))
        --fim;
    return fim == s.size() ? s : s.left(fim);
}

// --- Text and byte strings ---

QString TextoViaAnsi(const QString& s)
{
    return MapearViaAnsi(s, [](unsigned char b) { return Ansi::ByteToChar(b); });
}

QByteArray CodificarUTF8(const QString& s)
{
    return s.toUtf8();
}

QString DecodificarUTF8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString texto = decoder.decode(bytes);
    // Invalid UTF-8 gives nothing rather than replacement characters; then the bytes are ANSI.
    if (decoder.hasError() || texto.isEmpty())
        return DecodificarAnsi(bytes);
    return texto;
}

QString DecodificarAnsi(const QByteArray& bytes)
{
    return Ansi::Decode(bytes);
}

QString DecodificarAnsiOuUTF8(const QByteArray& bytes, bool ehUTF8)
{
    return ehUTF8 ? DecodificarUTF8(bytes) : DecodificarAnsi(bytes);
}

char ByteParaCaractere(int valor)
{
    // Only the low 8 bits are kept: 300 gives 44, and -1 gives byte 255.
    return static_cast<char>(valor & 0xFF);
}

// --- Replacing, searching and counting ---

qsizetype ProximoCaractere(QStringView texto, char16_t c, qsizetype de)
{
    const char16_t* p = texto.utf16();
    const qsizetype n = texto.size();
    qsizetype i = std::max<qsizetype>(de, 0);
#if defined(__SSE2__)
    // This compares eight UTF-16 units per step. movemask yields two bits per matching 16-bit
    // lane, so ctz >> 1 gives the lane: a match in lane 3 sets bits 6 and 7, ctz is 6, and the
    // result is i + 3.
    const __m128i alvo = _mm_set1_epi16(short(c));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int mascara = _mm_movemask_epi8(_mm_cmpeq_epi16(v, alvo));
        if (mascara)
            return i + (__builtin_ctz(unsigned(mascara)) >> 1);
    }
#endif
    // This loop handles the last fewer-than-eight units, or the whole text when SSE2 is absent.
    for (; i < n; ++i)
        if (p[i] == c)
            return i;
    return -1;
}

qsizetype ProximoTexto(QStringView texto, QStringView alvo, qsizetype de)
{
    const qsizetype m = alvo.size();
    // An empty alvo is found at de, clamped to 0, unless de lies past the end.
    if (m == 0)
        return de <= texto.size() ? std::max<qsizetype>(de, 0) : -1;
    const char16_t* p = texto.utf16();
    const char16_t* a = alvo.utf16();
    const qsizetype n = texto.size();
    // Candidates are the positions of alvo's first character. The test i + m <= n makes sure the
    // whole alvo fits, so reading p[i + 1] and comparing m - 2 more units never runs past the
    // text.
    for (qsizetype i = ProximoCaractere(texto, a[0], de); i >= 0 && i + m <= n; i = ProximoCaractere(texto, a[0], i + 1))
        if (m == 1 || (p[i + 1] == a[1] && std::memcmp(p + i + 2, a + 2, size_t(m - 2) * sizeof(char16_t)) == 0))
            return i;
    return -1;
}

QString SubstituirSeExistir(const QString& origem, const QString& antigo, const QString& novo)
{
    if (!origem.contains(antigo))
        return origem;
    return SubstituirOcorrencias(origem, antigo, novo, soSubstituirTodas);
}

QString UniformizarQuebras(const QString& texto, const QString& quebra)
{
    // A blank text comes back untouched even when it holds breaks: "\r\n" stays "\r\n".
    if (Trim(texto).isEmpty())
        return texto;
    QString r = texto;
    // CR LF has to be collapsed before lone CRs become LF. Otherwise "\r\n" would turn into two
    // LFs.
    r.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    r.replace(u'\r', u'\n');
    if (quebra != QStringLiteral("\n"))
        r.replace(u'\n', quebra);
    return r;
}

QString EmUmaLinha(const QString& texto)
{
    const auto quebra = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    QStringList partes;
    qsizetype inicio = 0;
    // Running i up to size, one past the end, flushes the last segment. In "a\r\n\r\nb" the empty
    // pieces between CR and LF are dropped, which gives "a - b".
    for (qsizetype i = 0; i <= texto.size(); ++i) {
        if (i < texto.size() && !quebra(texto.at(i)))
            continue;
        const QString parte = texto.mid(inicio, i - inicio).trimmed();
        if (!parte.isEmpty())
            partes << parte;
        inicio = i + 1;
    }
    return partes.join(QStringLiteral(" - "));
}

QString ApagarOcorrencias(const QString& sub, const QString& texto)
{
    return SubstituirOcorrencias(texto, sub, QString(), soSubstituirTodas);
}

qsizetype ContarOcorrencias(const QString& texto, const QString& sub)
{
    if (sub.isEmpty())
        return 0;
    qsizetype n = 0;
    for (qsizetype p = texto.indexOf(sub); p >= 0; p = texto.indexOf(sub, p + 1))
        ++n;
    return n;
}

qsizetype UltimaPosicao(const QString& sub, const QString& texto)
{
    // The overlapping forward search ends at the last start, which is what lastIndexOf finds.
    if (sub.isEmpty())
        return 0;
    // lastIndexOf returns -1 when there is no match, so adding 1 turns it into 0 for not found and
    // into a 1-based position otherwise.
    return texto.lastIndexOf(sub) + 1;
}

qsizetype PosicaoEmTextoAnsi(const QByteArray& sub, const QByteArray& texto, qsizetype inicio)
{
    if (sub.isEmpty())
        return 0;
    // This converts the 1-based start to an index. A start past the end returns 0 before any
    // search.
    const qsizetype de = inicio < 1 ? 0 : inicio - 1;
    if (de >= texto.size())
        return 0;
    return texto.indexOf(sub, de) + 1;
}

QString TextoOuPadrao(const QString& texto, const QString& padrao, bool aparar)
{
    const bool vazio = aparar ? Trim(texto).isEmpty() : texto.isEmpty();
    return vazio ? padrao : texto;
}

// --- Widths, justification and line cutting ---

qsizetype ComprimentoTexto(const QString& s)
{
    return s.size();
}

QString InicioDoTexto(const QString& s, qsizetype n)
{
    // QString::left gives the whole text for a negative count; a count below 1 gives nothing here.
    return n <= 0 ? QString() : s.left(n);
}

QString CompletarDireita(const QString& s, qsizetype largura, QChar preenchimento)
{
    if (largura <= 0)
        return QString();
    // The text is cut to its start here, just as in CompletarEsquerda, which also keeps the left
    // part: CompletarEsquerda("12345", 3) gives "123".
    if (s.size() >= largura)
        return s.left(largura);
    return s + QString(largura - s.size(), preenchimento);
}

QString CompletarEsquerda(const QString& s, qsizetype largura, QChar preenchimento)
{
    if (largura <= 0)
        return QString();
    if (s.size() >= largura)
        return s.left(largura);
    return QString(largura - s.size(), preenchimento) + s;
}

QString CompletarZerosEsquerda(const QString& s, qsizetype largura)
{
    // Blanks are trimmed before padding, so "  42" at width 5 gives "00042".
    return CompletarEsquerda(Trim(s), largura, u'0');
}

QString SemZerosIniciais(const QString& s)
{
    qsizetype i = 0;
    // The bound size - 1 keeps the last character. For an empty text the bound is -1, the loop
    // never runs, and the result is empty.
    while (i < s.size() - 1 && s.at(i) == u'0')
        ++i;
    return s.mid(i);
}

QString Espacos(qsizetype n)
{
    return n <= 0 ? QString() : QString(n, u' ');
}

QString JustificarTexto(const QString& texto, qsizetype largura, QChar separador, QChar preenchimento,
                        bool aparar)
{
    QString s = InicioDoTexto(texto, largura);
    if (separador == preenchimento) {
        // Inserted fill characters must never be taken for separators.
        s.replace(separador, QChar(0x00FF));
        separador = QChar(0x00FF);
    }
    // n is the number of gaps among the characters kept by the cut to the width.
    const qsizetype n = s.count(separador);
    if (n == 0)
        return CompletarDireita(s, largura, preenchimento);
    if (aparar)
        s = Trim(s);

    // folga is the number of fill characters needed: the width minus the characters that are not
    // separators. For "a b c" at width 8, n = 2 and folga = 8 + 2 - 5 = 5, so q = 2, r = 1 and the
    // result is "a  b   c".
    const qsizetype folga = largura + n - s.size();
    const qsizetype q = folga / n;
    const qsizetype r = folga - n * q;
    QString resultado;
    resultado.reserve(largura);
    qsizetype indice = 0;
    for (QChar c : s) {
        if (c != separador) {
            resultado.append(c);
            continue;
        }
        // The rightmost r gaps take one fill character more.
        const qsizetype k = q + (indice >= n - r ? 1 : 0);
        resultado.append(QString(k, preenchimento));
        ++indice;
    }
    return resultado;
}

QByteArray QuebrarEmLinhas(const QByteArray& texto, qsizetype largura, qsizetype maxLinhas, bool completar)
{
    // A width below 1 would never move forward.
    const qsizetype w = largura < 1 ? 1 : largura;
    QByteArray resto = texto;
    // After this, LF is the only line end that the loop needs to look for.
    resto.replace("\r\n", "\n");

    QByteArray resultado;
    qsizetype linhas = 0;
    qsizetype ini = 0;  // start of the remaining text in resto
    while ((maxLinhas == 0 || linhas < maxLinhas) && ini < resto.size()) {
        const qsizetype tam = resto.size() - ini;
        const qsizetype lf = resto.indexOf('\n', ini);
        // cut: 1-based position, relative to ini, of the first character of the next line
        qsizetype corte = lf < 0 ? qMin(tam, w) + 1 : qMin(lf - ini + 1, w + 1);
        // Keep "<x" and "</x" whole.
        const auto at = [&](qsizetype pos1) { return (pos1 >= 1 && pos1 <= tam) ? resto.at(ini + pos1 - 1) : '\0'; };
        // For "abc<de" at width 4, corte starts at 5, at(4) is '<', corte moves to 7 and the line
        // becomes "abc<de".
        if (at(corte - 1) == '<' || (at(corte - 2) == '<' && at(corte - 1) == '/'))
            corte += 2;

        // The two-character push can carry corte past the remaining text. The min keeps the line
        // inside it.
        const qsizetype nLinha = qMin(corte - 1, tam);
        QByteArray linha = resto.mid(ini, nLinha);
        // An LF right at the cut is consumed with the line, so it never starts the next one. For
        // "ab\ncd" at width 4, corte is 3, the line is "ab", and ini moves past the LF.
        ini += (corte <= tam && at(corte) == '\n') ? corte : corte - 1;

        if (completar && linha.size() < w)
            linha.append(QByteArray(w - linha.size(), ' '));
        resultado.append(linha).append('\n');
        ++linhas;
    }
    // An empty input still yields one line: the padded width or a lone LF.
    if (resultado.isEmpty())
        return completar ? QByteArray(w, ' ') + '\n' : QByteArray("\n");
    return resultado;
}

// --- Tests and filters ---

bool TextoVazio(const QString& s)
{
    return s.isEmpty();
}

bool TextoPreenchido(const QString& s)
{
    return !s.isEmpty();
}

bool EhNumerico(const QString& s)
{
    // Only ASCII digits pass: "-1" and "1,5" both give false.
    return !s.isEmpty() && TodosNaClasse(s, kDigito);
}

bool EhAlfanumerico(const QString& s)
{
    return TodosNaClasse(s, kLetra | kDigito);
}

bool EhHexadecimal(const QString& s)
{
    return TodosNaClasse(s, kHex);
}

bool EhTextoBase64(const QString& s)
{
    const qsizetype n = s.size();
    // The length must be a multiple of 4, with at most two '=' at the end. '=' is in no class, so
    // one in the middle fails: "QQ==" passes, "Q===" does not.
    if (n == 0 || n % 4 != 0)
        return false;
    qsizetype k = n;
    while (k > 0 && s.at(k - 1) == u'=')
        --k;
    if (n - k > 2)
        return false;
    return TodosNaClasse(s.left(k), kBase64);
}

bool EhLetra(QChar c)
{
    return NaClasse(c, kLetra);
}

bool EhDigito(QChar c)
{
    return NaClasse(c, kDigito);
}

bool EhLetraOuDigito(QChar c)
{
    return NaClasse(c, kLetra | kDigito);
}

bool EhDigitoHexadecimal(QChar c)
{
    return NaClasse(c, kHex);
}

bool EhCaractereBase64(QChar c)
{
    return NaClasse(c, kBase64);
}

QString ApenasDigitos(const QString& s)
{
    return FiltrarClasse(s, kDigito);
}

QString ApenasAlfanumericos(const QString& s)
{
    return FiltrarClasse(s, kLetra | kDigito);
}

QString TextoSemAcentos(const QString& s)
{
    return MapearViaAnsi(s, [](unsigned char b) { return QChar(kTextoSemAcentos[b]); });
}

char LetraSemAcento(char b)
{
    // Unlike TextoSemAcentos, no filter is applied, so control bytes and bytes 127..191 come back
    // as they are.
    return Dobrar(static_cast<unsigned char>(b));
}

// --- Hexadecimal, escapes and scrambling ---

QString BinarioParaHex(const QByteArray& bytes)
{
    // toHex writes lowercase, and toUpper turns it into "0A" style.
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QByteArray HexParaBinario(const QString& texto)
{
    QByteArray binario;
    QString par;
    if (!ConverterHex(texto, binario, &par))
        throw EConvertError(TextoParaNativo(QStringLiteral("'%1' não é um valor hexadecimal válido").arg(par)));
    return binario;
}

bool TentarHexParaBinario(const QString& texto, QByteArray& binario)
{
    return ConverterHex(texto, binario, nullptr);
}

QByteArray HexParaBinarioDef(const QString& texto, const QByteArray& padrao)
{
    QByteArray binario;
    return ConverterHex(texto, binario, nullptr) ? binario : padrao;
}

QByteArray DecodificarEscapesHex(const QString& texto)
{
    QByteArray s = Ansi::Encode(texto);
    qsizetype p = s.indexOf("\\x");
    while (p >= 0) {
        const int alto = p + 2 < s.size() ? ValorHex(static_cast<unsigned char>(s.at(p + 2))) : -1;
        const int baixo = p + 3 < s.size() ? ValorHex(static_cast<unsigned char>(s.at(p + 3))) : -1;
        if (alto >= 0 && baixo >= 0) {
            const QByteArray escape = s.mid(p, 4);
            // replace() changes every copy of this same four-byte escape at once, so "\x41\x41" is
            // handled in one step.
            s.replace(escape, QByteArray(1, static_cast<char>(alto * 16 + baixo)));
            // The search goes on from p + 1, so the byte just produced at p is never read again as
            // the start of an escape.
            p = s.indexOf("\\x", p + 1);
        } else {
            p = s.indexOf("\\x", p + 4);
        }
    }
    return s;
}

QByteArray EmbaralharComChave(const QByteArray& dados, const QByteArray& chave)
{
    if (dados.isEmpty() || chave.isEmpty())
        return dados;
    QByteArray r = dados;
    for (qsizetype i = 0; i < r.size(); ++i) {
        // The key repeats: with a 3-byte key, data index 4 uses key index 1.
        const char x = static_cast<char>(r.at(i) ^ chave.at(i % chave.size()));
        if (x != 0)
            r[i] = x;
    }
    return r;
}

// --- Delimited text ---

QChar DetectarDelimitador(const QString& texto, const QString& candidatos)
{
    // The first candidate in candidates' order wins, not the most frequent one: "a;b,c,d" gives
    // ';'.
    for (QChar c : candidatos)
        if (texto.contains(c))
            return c;
    return u' ';
}

qsizetype DividirTextoNaLista(const QString& texto, QChar delimitador, QChar aspas, QStringList& lista)
{
    if (texto.isEmpty())
        return 0;
    const bool comAspas = !aspas.isNull();
    const qsizetype n = texto.size();
    qsizetype i = 0;
    qsizetype partes = 0;
    for (;;) {
        QString campo;
        // A quote is taken as opening only at the very start of a field; a quote anywhere else is
        // kept as an ordinary character. An unclosed quote takes the rest of the text, delimiters
        // included.
        if (comAspas && i < n && texto.at(i) == aspas) {
            ++i;
            while (i < n) {
                if (texto.at(i) == aspas) {
                    if (i + 1 < n && texto.at(i + 1) == aspas) {
                        campo.append(aspas);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                campo.append(texto.at(i++));
            }
        }
        // Unquoted text, or whatever follows a closing quote, runs to the delimiter as written.
        while (i < n && texto.at(i) != delimitador)
            campo.append(texto.at(i++));
        // Fields are appended after whatever the list already holds.
        lista.append(campo);
        ++partes;
        // "a;;b" gives "a", "", "b" and returns 3, and "a;" gives "a", "" and returns 2.
        if (i >= n)
            break;
        ++i;  // the delimiter; a final one leaves one empty field
    }
    return partes;
}
