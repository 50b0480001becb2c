/*
 * Converts numbers, versions and date-times to and from text. Floats become a 15-significant-digit
 * decimal expansion (TDecimal), are rounded on those decimal digits, and are then laid out either
 * by one section of a mask or in general form. Number text is read by treating the last of ".",
 * "," or the current separator as the decimal mark. Date-time text is scanned by TLeitorDataHora
 * using settings from PreencherFormatSettings, which starts from PtBR() and overlays fields from
 * LocaleSnapshot(). Version strings are compared segment by segment, with numeric segments padded
 * to nine digits.
 */
#include "KerboUtilNumero.h"

#include "Exception.h"
#include "KerboBase.h"
#include "KerboUtilTexto.h"

#include <QDate>
#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Decimal expansion of a finite value >= 0 with 15 significant digits:
// value = 0.d1d2d3... x 10^Expoente. Digitos has no trailing zeros and is empty for zero.
struct TDecimal {
    // ASCII digits, most significant first.
    QByteArray Digitos;
    // Decimal point position relative to the first digit: 123.45 gives "12345" with 3, and 0.005
    // gives "5" with -2.
    int Expoente = 0;
};

// Passed to to_chars as a precision of 14: one digit before the point plus 14 after makes 15
// significant digits.
constexpr int kDigitosSignificativos = 15;

// When every digit was a zero, Expoente is reset to 0, so zero has the same form as a default
// TDecimal.
void TirarZerosFinais(TDecimal& d)
{
    qsizetype n = d.Digitos.size();
    while (n > 0 && d.Digitos.at(n - 1) == '0')
        --n;
    d.Digitos.truncate(n);
    if (n == 0)
        d.Expoente = 0;
}

TDecimal DecimalDe(double v)
{
    TDecimal d;
    if (v == 0.0)
        return d;
    // "d.dddddddddddddde+XX", independent of any C locale.
    std::array<char, 48> buf{};
    // For example, 2.68 gives "2.68000000000000e+00". The 48-char buffer holds a sign, 15 digits,
    // the point and an exponent up to three digits.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific,
                                 kDigitosSignificativos - 1);
    const char* p = buf.data();
    d.Digitos.reserve(kDigitosSignificativos);
    // Copies digits up to the 'e' and skips the '.' and any sign, so only the magnitude is kept.
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.Digitos.append(*p);
    int expoente = 0;
    if (p < r.ptr) {
        ++p;
        if (*p == '+')
            ++p;
        // from_chars for int accepts '-' but not '+', which is why the '+' is skipped above.
        std::from_chars(p, r.ptr, expoente);
    }
    // Converts d.ddd x 10^e into 0.dddd x 10^(e+1). For 2.68, e is 0, so Expoente becomes 1.
    d.Expoente = expoente + 1;
    TirarZerosFinais(d);
    return d;
}

// Keeps `casas` decimal places, half away from zero on the decimal digits.
void ArredondarDecimal(TDecimal& d, int casas)
{
    // manter is the count of digits kept. For 2.675 ("2675", Expoente 1) with 2 places, manter is
    // 3. Digit '5' rounds up to "268", i.e. 2.68, because rounding works on the decimal digits and
    // not on the binary value.
    const qsizetype manter = qsizetype(d.Expoente) + casas;
    // Fewer digits than the requested places: nothing to cut.
    if (manter >= d.Digitos.size())
        return;
    // The first digit lies beyond the next place, so the result is zero. For 0.0009 with 2 places,
    // Expoente is -3 and manter is -1.
    if (manter < 0) {
        d = TDecimal();
        return;
    }
    const bool sobe = d.Digitos.at(manter) >= '5';
    d.Digitos.truncate(manter);
    if (sobe) {
        qsizetype i = manter - 1;
        // The carry turns trailing 9s into 0s. For 9.96 with 1 place, "99" becomes "00" and a '1'
        // is prepended with Expoente 2, giving 10.
        while (i >= 0 && d.Digitos.at(i) == '9') {
            d.Digitos[i] = '0';
            --i;
        }
        if (i < 0) {
            d.Digitos.prepend('1');
            ++d.Expoente;
        } else {
            d.Digitos[i] = char(d.Digitos.at(i) + 1);
        }
    }
    TirarZerosFinais(d);
}

// Integer digits of the value, padded with zeros when Expoente exceeds the digit count ("12" with
// Expoente 4 gives "1200"). Empty when the value is below 1.
QByteArray ParteInteira(const TDecimal& d)
{
    if (d.Expoente <= 0)
        return QByteArray();
    QByteArray r = d.Digitos.left(d.Expoente);
    r.append(d.Expoente - r.size(), '0');
    return r;
}

// Exactly casas fraction digits, with '0' wherever the expansion has none. For 0.05 ("5", Expoente
// -1) and 3 places, indexes -1, 0 and 1 give "050".
QByteArray ParteFracionaria(const TDecimal& d, int casas)
{
    QByteArray r(casas, '0');
    for (int i = 0; i < casas; ++i) {
        const qsizetype idx = qsizetype(d.Expoente) + i;
        if (idx >= 0 && idx < d.Digitos.size())
            r[i] = d.Digitos.at(idx);
    }
    return r;
}

// True with texto set for NaN or infinity. False for finite values, leaving texto untouched.
bool NaoFinito(double valor, QString& texto)
{
    if (std::isnan(valor))
        texto = QStringLiteral("NAN");
    else if (std::isinf(valor))
        texto = valor > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    else
        return false;
    return true;
}

// A single or double quote opens a literal that ends at the next occurrence of the same character.
bool EhAspas(QChar c)
{
    return c == u'\'' || c == u'"';
}

// One section of a float mask applied to the absolute value; `negativo` writes the minus sign.
QString FormatarSecao(QStringView secao, double absoluto, bool negativo, const TFormatSettings& fs)
{
    // The first pass only measures the section. It counts '0'/'#' places before and after the
    // first '.', the index of the first integer '0', and the index of the last decimal '0'.
    int lugaresInteiros = 0, lugaresDecimais = 0, primeiroZeroInteiro = -1, ultimoZeroDecimal = -1;
    bool agrupar = false, temPonto = false;
    for (qsizetype i = 0; i < secao.size(); ++i) {
        const QChar c = secao.at(i);
        if (EhAspas(c)) {
            const qsizetype fim = secao.indexOf(c, i + 1);
            // An unterminated quote swallows the rest of the section.
            i = fim < 0 ? secao.size() : fim;
        } else if (c == u'0' || c == u'#') {
            if (!temPonto) {
                if (c == u'0' && primeiroZeroInteiro < 0)
                    primeiroZeroInteiro = lugaresInteiros;
                ++lugaresInteiros;
            } else {
                if (c == u'0')
                    ultimoZeroDecimal = lugaresDecimais;
                ++lugaresDecimais;
            }
        } else if (c == u'.') {
            temPonto = true;
        } else if (c == u',' && !temPonto) {
            agrupar = true;
        }
    }
    // Digits are forced from the first '0' to the end of the integer places. "#00" has 3 places
    // with the first zero at 1, so at least 2 digits are written.
    const int minimoInteiros = primeiroZeroInteiro < 0 ? 0 : lugaresInteiros - primeiroZeroInteiro;
    // Decimals are kept up to the last '0'. With ".0#", 1.50 prints ".5"-style as "1.5" and 1.00
    // prints "1.0".
    const int minimoDecimais = ultimoZeroDecimal + 1;

    TDecimal d = DecimalDe(absoluto);
    // Rounding happens before the split, so a carry such as 9.996 to 10.00 reaches the integer
    // digits.
    ArredondarDecimal(d, lugaresDecimais);
    QByteArray inteiros = ParteInteira(d);
    if (inteiros.size() < minimoInteiros)
        inteiros.prepend(QByteArray(minimoInteiros - inteiros.size(), '0'));
    const QByteArray decimais = ParteFracionaria(d, lugaresDecimais);
    // Trailing zeros in '#' decimal places are dropped, down to the minimum.
    int mostrar = lugaresDecimais;
    while (mostrar > minimoDecimais && decimais.at(mostrar - 1) == '0')
        --mostrar;

    QString out;
    out.reserve(secao.size() + inteiros.size() + inteiros.size() / 3 + 2);
    // The minus sign is written only when the rounded value is nonzero, so -0.001 with "0.00"
    // prints "0.00".
    if (negativo && !d.Digitos.isEmpty())
        out += u'-';
    const qsizetype n = inteiros.size();
    // Writes integer digit i and then the thousand separator when a nonzero multiple of 3 digits
    // remains to its right. For "1234567" this gives 1.234.567 with '.'.
    auto digitoInteiro = [&](qsizetype i) {
        out += QLatin1Char(inteiros.at(i));
        const qsizetype resto = n - 1 - i;
        if (agrupar && resto > 0 && resto % 3 == 0 && !fs.ThousandSeparator.isNull())
            out += fs.ThousandSeparator;
    };
    auto todosInteiros = [&]() {
        for (qsizetype i = 0; i < n; ++i)
            digitoInteiro(i);
    };

    // Integer digits are right-aligned on their places; the surplus goes into the first place.
    const qsizetype excesso = n - lugaresInteiros;
    // excesso is the number of digits beyond the integer places. With "0.00" and 1234.5, excesso
    // is 3, so the single place writes all four digits. With "#00" and 5 ("05"), excesso is -1 and
    // the first place writes nothing.
    int k = 0, m = 0;
    bool pontoVisto = false;
    for (qsizetype i = 0; i < secao.size(); ++i) {
        const QChar c = secao.at(i);
        if (EhAspas(c)) {
            qsizetype j = i + 1;
            // The quoted text is copied without its quotes.
            while (j < secao.size() && secao.at(j) != c)
                out += secao.at(j++);
            i = j;
        } else if (c == u'0' || c == u'#') {
            if (!pontoVisto) {
                if (k == 0 && excesso > 0) {
                    for (qsizetype j = 0; j <= excesso; ++j)
                        digitoInteiro(j);
                } else if (k + excesso >= 0) {
                    digitoInteiro(k + excesso);
                }
                ++k;
            } else {
                // Decimal places beyond mostrar write nothing.
                if (m < mostrar)
                    out += QLatin1Char(decimais.at(m));
                ++m;
            }
        } else if (c == u'.') {
            // Only the first '.' is the decimal point; any later '.' is dropped.
            if (!pontoVisto) {
                pontoVisto = true;
                // A mask with no integer places still shows the integer digits, just before the
                // point. ".00" with 12.5 gives "12.50"; with 0.5 it gives ".50".
                if (lugaresInteiros == 0)
                    todosInteiros();
                // The separator is written only when at least one decimal digit is shown.
                if (mostrar > 0)
                    out += fs.DecimalSeparator;
            }
        } else if (c != u',') {
            out += c;
        }
    }
    // With no placeholders before a point and no point at all, the integer digits go at the end.
    // For example, "x" with 3.6 gives "x4".
    if (lugaresInteiros == 0 && !pontoVisto)
        todosInteiros();
    return out;
}

const TFormatSettings& ConfiguracaoAtual()
{
    return FormatSettings();
}

QChar SeparadorDecimalAtual()
{
    const QChar d = ConfiguracaoAtual().DecimalSeparator;
    // Falls back to '.' when the settings have no decimal separator.
    return d.isNull() ? QChar(u'.') : d;
}

// The reading of TextoParaNumero without the exception: "." "," and the current decimal separator
// are all marks; the last one is the decimal mark and the earlier ones are dropped.
bool TentarTextoParaNumero(const QString& texto, double& valor)
{
    const QChar separador = SeparadorDecimalAtual();
    const QString aparado = Trim(texto);
    const QStringView s(aparado);
    auto ehMarca = [&](QChar c) { return c == u'.' || c == u',' || c == separador; };
    // Finds the last mark by scanning from the end.
    qsizetype ultimaMarca = -1;
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (ehMarca(s.at(i))) {
            ultimaMarca = i;
            break;
        }

    // Builds an ASCII copy in which only the last mark becomes '.' and earlier marks vanish.
    // "1.234,56" gives "1234.56", but "1,234" gives "1.234", read as 1.234.
    QVarLengthArray<char, 64> buf;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (ehMarca(c)) {
            if (i == ultimaMarca)
                buf.append('.');
        } else if (c.unicode() < 0x80) {
            buf.append(char(c.unicode()));
        } else {
            // Any non-ASCII character rejects the text.
            return false;
        }
    }

    // [sign] digits [. digits] [e [sign] digits], at least one digit before the exponent.
    qsizetype i = 0;
    const qsizetype n = buf.size();
    auto digitos = [&]() {
        const qsizetype inicio = i;
        while (i < n && buf[i] >= '0' && buf[i] <= '9')
            ++i;
        return i - inicio;
    };
    // The sign is consumed here and applied after from_chars, which does not take a leading '+'.
    bool negativo = false;
    if (i < n && (buf[i] == '+' || buf[i] == '-')) {
        negativo = buf[i] == '-';
        ++i;
    }
    const qsizetype inicioNumero = i;
    qsizetype qtd = digitos();
    if (i < n && buf[i] == '.') {
        ++i;
        qtd += digitos();
    }
    // Rejects texts with no mantissa digit, such as "", "-" or ".".
    if (qtd == 0)
        return false;
    if (i < n && (buf[i] == 'e' || buf[i] == 'E')) {
        ++i;
        if (i < n && (buf[i] == '+' || buf[i] == '-'))
            ++i;
        if (digitos() == 0)
            return false;
    }
    // Anything left over rejects the whole text, such as inner spaces, letters or a second sign.
    if (i != n)
        return false;

    double v = 0;
    const char* fim = buf.data() + n;
    const auto r = std::from_chars(buf.data() + inicioNumero, fim, v, std::chars_format::general);
    // Overflowing or non-finite results fail. valor is written only on success.
    if (r.ec != std::errc() || r.ptr != fim || !std::isfinite(v))
        return false;
    valor = negativo ? -v : v;
    return true;
}

// Date order of a short date format: the first of d, m, y in it.
enum class TOrdemData { DMA, MDA, AMD };

// The first of d, m or y (case-insensitive) decides the order: "yyyy-mm-dd" gives AMD and
// "MM/dd/yy" gives MDA. A format with none of them gives DMA.
TOrdemData OrdemDaData(const QString& formato)
{
    for (QChar c : formato) {
        switch (c.toLower().unicode()) {
        case u'd':
            return TOrdemData::DMA;
        case u'm':
            return TOrdemData::MDA;
        case u'y':
            return TOrdemData::AMD;
        default:
            break;
        }
    }
    return TOrdemData::DMA;
}

// Scanner of date-time texts in the form the platform reads them.
struct TLeitorDataHora {
    // s and fs are referenced, not owned, and must outlive the reader. pos is the cursor that each
    // method advances and that callers rewind after a failed try.
    QStringView s;
    const TFormatSettings& fs;
    qsizetype pos = 0;

    void Brancos()
    {
        // Only plain spaces are skipped.
        while (pos < s.size() && s.at(pos) == u' ')
            ++pos;
    }

    bool Caractere(QChar c)
    {
        if (pos < s.size() && s.at(pos) == c) {
            ++pos;
            return true;
        }
        return false;
    }

    // Skips spaces, then reads digits. Accumulation stops growing past 10^8, so long digit runs
    // cannot overflow int, yet every digit is still consumed and counted. The count lets Data tell
    // a two-digit year from a longer one.
    bool Numero(int& valor, int& qtdDigitos)
    {
        Brancos();
        const qsizetype inicio = pos;
        qint64 v = 0;
        while (pos < s.size() && s.at(pos) >= u'0' && s.at(pos) <= u'9') {
            if (v < 100000000)
                v = v * 10 + (s.at(pos).unicode() - u'0');
            ++pos;
        }
        qtdDigitos = int(pos - inicio);
        valor = int(v);
        return qtdDigitos > 0;
    }

    // At least two numbers joined by DateSeparator are needed; the third is optional.
    bool Data(TDateTime& data)
    {
        int n1, n2, n3 = 0, l1, l2, l3 = 0;
        if (!Numero(n1, l1))
            return false;
        Brancos();
        if (!Caractere(fs.DateSeparator) || !Numero(n2, l2))
            return false;
        // If the third number is missing, pos is restored so the spaces before a time are not
        // eaten.
        const qsizetype antes = pos;
        Brancos();
        const bool tres = Caractere(fs.DateSeparator) && Numero(n3, l3);
        if (!tres)
            pos = antes;

        int ano, mes, dia, digitosAno;
        const int anoAtual = QDate::currentDate().year();
        TOrdemData ordem = OrdemDaData(fs.ShortDateFormat);
        // A first number with more than two digits forces year-month-day, whatever the format
        // says.
        if (tres && l1 > 2)
            ordem = TOrdemData::AMD;
        if (!tres) {
            ano = anoAtual;
            digitosAno = 4;
            // Day and month alone: day first only in a day-first format.
            dia = ordem == TOrdemData::DMA ? n1 : n2;
            mes = ordem == TOrdemData::DMA ? n2 : n1;
        } else if (ordem == TOrdemData::AMD) {
            ano = n1;
            digitosAno = l1;
            mes = n2;
            dia = n3;
        } else {
            dia = ordem == TOrdemData::DMA ? n1 : n2;
            mes = ordem == TOrdemData::DMA ? n2 : n1;
            ano = n3;
            digitosAno = l3;
        }
        // Two-digit years fall in the window of the settings around the current year.
        if (digitosAno <= 2 && ano <= 99) {
            // limite is the current year minus the window. Its century is added, and a result
            // below limite moves up 100 years. With a window of 50 and a limite ending in 90, "95"
            // stays in limite's century and "10" moves to the next. A window of 0 keeps the
            // current century.
            const int limite = anoAtual - fs.TwoDigitYearCenturyWindow;
            ano += limite / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && ano < limite)
                ano += 100;
        }
        return TryEncodeDate(ano, mes, dia, data);
    }

    // Reads h[:n[:s[.fraction]]], then an optional AM/PM suffix. l receives digit counts that are
    // not used here.
    bool Hora(TDateTime& hora)
    {
        int h, n = 0, seg = 0, ms = 0, l;
        if (!Numero(h, l))
            return false;
        if (Caractere(fs.TimeSeparator)) {
            if (!Numero(n, l))
                return false;
            if (Caractere(fs.TimeSeparator)) {
                if (!Numero(seg, l))
                    return false;
                // '.' is always accepted as the fraction mark, as well as the decimal separator.
                if (Caractere(u'.') || Caractere(fs.DecimalSeparator)) {
                    // Fraction of a second: ".5" is half a second.
                    const qsizetype inicio = pos;
                    while (pos < s.size() && s.at(pos) >= u'0' && s.at(pos) <= u'9')
                        ++pos;
                    const QStringView fracao = s.mid(inicio, pos - inicio);
                    if (fracao.isEmpty())
                        return false;
                    // Uses the first three fraction digits, padded on the right: ".5" gives 500
                    // ms, ".25" gives 250, and ".1234" gives 123.
                    ms = fracao.left(3).toString().leftJustified(3, u'0').toInt();
                }
            }
        }
        Brancos();
        int base = -1;
        const QStringView resto = s.mid(pos);
        // Empty AM/PM strings fall back to "AM"/"PM". They are matched as a case-insensitive
        // prefix of the remaining text.
        const QString am = fs.TimeAMString.isEmpty() ? QStringLiteral("AM") : fs.TimeAMString;
        const QString pm = fs.TimePMString.isEmpty() ? QStringLiteral("PM") : fs.TimePMString;
        if (resto.startsWith(am, Qt::CaseInsensitive)) {
            base = 0;
            pos += am.size();
        } else if (resto.startsWith(pm, Qt::CaseInsensitive)) {
            base = 12;
            pos += pm.size();
        }
        // With a suffix the hour must be 1..12: 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15.
        if (base >= 0) {
            if (h == 0 || h > 12)
                return false;
            h = h % 12 + base;
        }
        return TryEncodeTime(h, n, seg, ms, hora);
    }

    // True when only spaces remain.
    bool Fim()
    {
        Brancos();
        return pos == s.size();
    }
};

// Keeps the time on the same side as the date part: date -2 with 0.25 gives -2.25, and date 5
// gives 5.25.
double Compor(double data, double hora)
{
    return data < 0 ? data - hora : data + hora;
}

// Tries the date first. If a date is read but no valid time follows it, the text fails without
// being retried as a time alone. Only when no date starts the text is it read from the start as a
// bare time.
bool TentarTextoParaDataHoraFS(QStringView texto, const TFormatSettings& fs, TDateTime& resultado)
{
    TLeitorDataHora leitor{texto, fs};
    TDateTime data, hora;
    if (leitor.Data(data)) {
        if (leitor.Fim()) {
            resultado = data;
            return true;
        }
        const qsizetype antes = leitor.pos;
        // An optional 'T' may join date and time.
        if (!leitor.Caractere(u'T'))
            leitor.pos = antes;
        if (leitor.Hora(hora) && leitor.Fim()) {
            resultado = TDateTime(Compor(data.Value, hora.Value));
            return true;
        }
        return false;
    }
    // Data may have moved the cursor before failing.
    leitor.pos = 0;
    if (leitor.Hora(hora) && leitor.Fim()) {
        resultado = hora;
        return true;
    }
    return false;
}

// Preset masks of FormatarNumeroPorMascara, by index.
const std::array<const char*, 9> kMascarasPredefinidas = {
    "#,##0.00",
    "#,###,##0.00",
    "###,###,##0.00",
    "#,###,###,##0.00",
    "#,###,###,###,##0.00",
    "###,###,###,###,##0.00",
    ",0.000",
    ",0.0000",
    "#00%",
};

}  // namespace

// --- Amounts and integers ---

double ArredondarNoDigito(double valor, int digito)
{
    // Dividing by an exact power of ten keeps results equal to their literals (2.68, not 2.6800000000000002).
    auto inteiro = [valor](double escalado) { return std::trunc(valor >= 0 ? escalado + 0.5 : escalado - 0.5); };
    // A negative digito rounds to decimal places: -2 rounds 2.684 to 2.68. A positive digito
    // rounds to tens, hundreds and so on: 2 rounds 1250 to 1300. Halves go away from zero, so -2.5
    // at digit 0 gives -3.
    if (digito < 0) {
        const double p = std::pow(10.0, -digito);
        return inteiro(valor * p) / p;
    }
    const double p = std::pow(10.0, digito);
    return inteiro(valor / p) * p;
}

qint64 TruncarSemResiduo(double valor)
{
    // Rounding to 9 places first removes float residue, so 2.99999999999 truncates to 3, not 2.
    const double v = std::trunc(ArredondarNoDigito(valor, -9));
    // Out of range saturates instead of being undefined.
    if (std::isnan(v))
        return 0;
    // Compares against 2^63 as a double. Values at or beyond either bound saturate, and NaN gives
    // 0.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(v);
}

int CompararComTolerancia(double a, double b, double tolerancia)
{
    // The difference is rounded to 9 places before the test, so with a tolerance of 0, differences
    // below 5e-10 count as equal.
    const double diferenca = ArredondarNoDigito(std::fabs(a - b), -9);
    if (diferenca <= tolerancia)
        return 0;
    return a < b ? -1 : 1;
}

bool NumeroZerado(double valor)
{
    return valor == 0.0;
}

bool NumeroNaoZerado(double valor)
{
    return valor != 0.0;
}

bool InteiroZerado(qint64 valor)
{
    return valor == 0;
}

QString InteiroComZeros(qint64 valor, qsizetype largura)
{
    return CompletarZerosEsquerda(QString::number(valor), largura);
}

QString InteiroComZerosAlt(qint64 valor, qsizetype largura)
{
    // Gives the same result as InteiroComZeros.
    return InteiroComZeros(valor, largura);
}

// --- Reading and writing numbers ---

double TextoParaNumero(const QString& texto)
{
    double valor = 0;
    // Unparseable text raises EConvertError with a message naming the text.
    if (!TentarTextoParaNumero(texto, valor))
        throw EConvertError(TextoParaNativo(QStringLiteral("'%1' não é um valor de ponto flutuante válido").arg(texto)));
    return valor;
}

double TextoParaNumeroDef(const QString& texto, double padrao)
{
    double valor = 0;
    // Both empty and unparseable text give padrao.
    if (texto.isEmpty() || !TentarTextoParaNumero(texto, valor))
        return padrao;
    return valor;
}

// For example, (2, true) gives ",0.00", where the leading ',' turns on grouping in FormatarSecao.
// Fewer than 1 decimal gives "0", which never groups.
QString MascaraDecimais(int decimais, bool agrupar)
{
    if (decimais < 1)
        return QStringLiteral("0");
    return (agrupar ? QStringLiteral(",0.") : QStringLiteral("0.")) + QString(decimais, u'0');
}

QString FormatarFloatPorMascara(const QString& mascara, double valor, const TFormatSettings& fs)
{
    QString especial;
    // NaN and infinities give fixed text whatever the mask is.
    if (NaoFinito(valor, especial))
        return especial;
    if (mascara.isEmpty())
        return FloatParaTexto(valor, fs);

    // Sections "positive;negative;zero", split outside quoted literals.
    std::array<QStringView, 3> secoes;
    int qtdSecoes = 0;
    qsizetype inicio = 0;
    // The loop runs one past the end to close the last section. At most three sections are taken,
    // and text after a third ';' is ignored. "0.00;(0.00);-" gives three views.
    for (qsizetype i = 0; i <= mascara.size() && qtdSecoes < 3; ++i) {
        if (i < mascara.size() && EhAspas(mascara.at(i))) {
            const qsizetype fim = mascara.indexOf(mascara.at(i), i + 1);
            // An unterminated quote jumps to the last character, so the next step closes the
            // section at the end.
            i = fim < 0 ? mascara.size() - 1 : fim;
            continue;
        }
        if (i == mascara.size() || mascara.at(i) == u';') {
            secoes[qtdSecoes++] = QStringView(mascara).mid(inicio, i - inicio);
            inicio = i + 1;
        }
    }
    QStringView secao = secoes[0];
    // A nonempty negative section is written without a minus sign, since its own literals show it;
    // an empty one falls back to the first section with the sign. The zero section applies only to
    // an exact 0 before rounding, so 0.001 still uses the first section.
    bool sinal = valor < 0;
    if (valor < 0 && qtdSecoes >= 2 && !secoes[1].isEmpty()) {
        secao = secoes[1];
        sinal = false;
    } else if (valor == 0 && qtdSecoes >= 3 && !secoes[2].isEmpty()) {
        secao = secoes[2];
    }
    return FormatarSecao(secao, std::fabs(valor), sinal, fs);
}

QString FloatParaTexto(double valor, const TFormatSettings& fs)
{
    QString especial;
    if (NaoFinito(valor, especial))
        return especial;
    // General form with up to 15 significant digits and no trailing zeros.
    const TDecimal d = DecimalDe(std::fabs(valor));
    if (d.Digitos.isEmpty())
        return QStringLiteral("0");
    const QChar separador = fs.DecimalSeparator.isNull() ? QChar(u'.') : fs.DecimalSeparator;
    QString out;
    if (valor < 0)
        out += u'-';
    // Scientific form is used when the exponent is out of range: 1e20 gives "1E20" and 0.0000015
    // gives "1.5E-6", while 0.00001 (Expoente -4) stays plain.
    if (d.Expoente > kDigitosSignificativos || d.Expoente < -4) {
        out += QLatin1Char(d.Digitos.at(0));
        if (d.Digitos.size() > 1) {
            out += separador;
            out += QLatin1StringView(d.Digitos.mid(1));
        }
        out += u'E';
        out += QString::number(d.Expoente - 1);
    } else if (d.Expoente <= 0) {
        out += u'0';
        out += separador;
        out += QString(-d.Expoente, u'0');
        out += QLatin1StringView(d.Digitos);
    } else {
        out += QLatin1StringView(ParteInteira(d));
        if (d.Digitos.size() > d.Expoente) {
            out += separador;
            out += QLatin1StringView(d.Digitos.mid(d.Expoente));
        }
    }
    return out;
}

QString FormatarNumeroBR(double valor, const QString& mascara)
{
    TFormatSettings fs;
    PreencherFormatSettings(fs);
    // Forces pt-BR separators over the settings. With the default ",0.00", 1234.5 gives
    // "1.234,50".
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    return FormatarFloatPorMascara(mascara.isEmpty() ? MascaraDecimais(2, true) : mascara, valor, fs);
}

QString NumeroParaTextoComSeparador(double valor, QChar separadorDecimal, const QString& mascara)
{
    const TFormatSettings& fs = ConfiguracaoAtual();
    QString texto = mascara.isEmpty() ? FloatParaTexto(valor, fs) : FormatarFloatPorMascara(mascara, valor, fs);
    // The thousand separator is removed before the decimal one is swapped, so with ',' decimal and
    // '.' thousands, "1.234,50" becomes "1234,50" and then "1234.50". When both separators are
    // equal, nothing is removed.
    if (fs.DecimalSeparator != fs.ThousandSeparator && !fs.ThousandSeparator.isNull())
        texto.remove(fs.ThousandSeparator);
    const QChar atual = fs.DecimalSeparator.isNull() ? QChar(u'.') : fs.DecimalSeparator;
    if (atual != separadorDecimal)
        texto.replace(atual, separadorDecimal);
    return texto;
}

QString FormatarNumeroPorMascara(int indice, double valor)
{
    // An out-of-range index falls back to the empty mask, which FormatarNumeroBR replaces with
    // ",0.00".
    const bool valido = indice >= 0 && indice < int(kMascarasPredefinidas.size());
    return FormatarNumeroBR(valor, valido ? QString::fromLatin1(kMascarasPredefinidas[size_t(indice)]) : QString());
}

// --- Versions ---

QString NormalizarSegmentoVersao(const QString& segmento)
{
    // Empty segments become nine zeros, the same as "0". Numeric segments are left-padded to 9
    // digits so that text order matches numeric order ("000000010" > "000000009"); other segments
    // are compared as trimmed text.
    if (segmento.isEmpty())
        return QStringLiteral("000000000");
    const QString t = Trim(segmento);
    return EhNumerico(t) ? CompletarZerosEsquerda(t, 9) : t;
}

double OrdemEntreVersoes(const QString& a, const QString& b, QChar separador)
{
    // Texts equal after trimming are equal versions, even though splitting below uses the
    // untrimmed texts.
    if (Trim(a) == Trim(b))
        return 0;
    const QStringList segA = a.split(separador);
    const QStringList segB = b.split(separador);
    // k is the highest segment index over both texts, and missing segments count as zero, so "1.0"
    // against "1" gives 0.
    const qsizetype k = std::max(a.count(separador), b.count(separador));
    double resultado = 0;
    for (qsizetype s = 0; s <= k; ++s) {
        const QString na = NormalizarSegmentoVersao(s < segA.size() ? segA.at(s) : QString());
        const QString nb = NormalizarSegmentoVersao(s < segB.size() ? segB.at(s) : QString());
        if (na != nb) {
            // Segment s weighs 10^(k-s), and every lower weight together sums to less than it, so
            // the first differing segment sets the sign. "2.0" against "1.9" gives 10 - 1 = 9.
            const double peso = std::pow(10.0, double(k - s));
            resultado += na > nb ? peso : -peso;
        }
    }
    return resultado;
}

// --- Dates and times ---

QString DataParaTextoBR(TDateTime data, const QString& mascara)
{
    // The time part is dropped by truncation toward zero, and the default mask is "DD/MM/YYYY".
    return DataHoraParaTextoBR(TDateTime(std::trunc(data.Value)),
                               mascara.isEmpty() ? QStringLiteral("DD/MM/YYYY") : mascara);
}

QString DataHoraParaTextoBR(TDateTime dataHora, const QString& mascara)
{
    TFormatSettings fs;
    PreencherFormatSettings(fs);
    // Forces '/' and ':' over the locale separators.
    fs.DateSeparator = u'/';
    fs.TimeSeparator = u':';
    return FormatDateTime(mascara.isEmpty() ? QStringLiteral("DD/MM/YYYY hh:nn:ss") : mascara, dataHora, fs);
}

// The date part counts as empty whenever the whole-day part is zero, i.e. for any value strictly
// between -1 and 1.
bool DataVazia(TDateTime data)
{
    // A time alone (a fraction of a day) still falls on 30/12/1899.
    return std::trunc(data.Value) == 0.0;
}

bool DataVazia(const QDate& data)
{
    // An invalid QDate or the zero day of TDateTime counts as empty, matching the TDateTime
    // overload.
    return !data.isValid() || data == QDate(1899, 12, 30);
}

QString DataOuVazio(TDateTime data, const QString& mascara)
{
    return DataVazia(data) ? QString() : DataParaTextoBR(data, mascara);
}

QString DataHoraOuVazio(TDateTime dataHora, const QString& mascara)
{
    return DataVazia(dataHora) ? QString() : DataHoraParaTextoBR(dataHora, mascara);
}

QString DataOuVazio(const QDate& data)
{
    return DataVazia(data) ? QString() : data.toString(QStringLiteral("dd/MM/yyyy"));
}

QString DataOuVazio(const QDateTime& dataHora)
{
    // An invalid QDateTime gives empty text; otherwise only its date is shown.
    return dataHora.isValid() ? DataOuVazio(dataHora.date()) : QString();
}

TDateTime TextoParaDataHora(const QString& texto, const QString& formatoData)
{
    // Empty text and "0" give a default TDateTime instead of failing.
    if (texto.isEmpty() || texto == u"0")
        return TDateTime();
    TFormatSettings fs;
    PreencherFormatSettings(fs);
    // formatoData only changes how the date order is chosen.
    if (!formatoData.isEmpty())
        fs.ShortDateFormat = formatoData;
    QString t = texto;
    // '-' and '/' both become the date separator, and ':' becomes the time separator, so any of
    // these marks is accepted. Failure raises EConvertError.
    t.replace(u'-', fs.DateSeparator).replace(u'/', fs.DateSeparator);
    t = Trim(t);
    t.replace(u':', fs.TimeSeparator);
    TDateTime resultado;
    if (!TentarTextoParaDataHoraFS(t, fs, resultado))
        throw EConvertError(TextoParaNativo(QStringLiteral("'%1' não é uma data e hora válida").arg(texto)));
    return resultado;
}

TDateTime TextoCompactoParaDataHora(const QString& texto)
{
    const QString t = Trim(texto);
    // Takes fixed 1-based positions in a yyyymmddhhnnss layout. Missing or unreadable pieces
    // become 0, so an 8-character text asks for the date with a 00:00:00 time.
    auto parte = [&t](qsizetype inicio, qsizetype tamanho) {
        bool ok = false;
        const int v = t.mid(inicio - 1, tamanho).toInt(&ok);
        return ok ? v : 0;
    };
    TDateTime data, hora;
    // An invalid combination gives a default TDateTime instead of raising.
    if (!TryEncodeDate(parte(1, 4), parte(5, 2), parte(7, 2), data) ||
        !TryEncodeTime(parte(9, 2), parte(11, 2), parte(13, 2), 0, hora))
        return TDateTime();
    return TDateTime(Compor(data.Value, hora.Value));
}

QString DataHoraParaTextoCompacto(TDateTime dataHora)
{
    // Writes the same field order that TextoCompactoParaDataHora reads.
    return FormatDateTime(QStringLiteral("yyyymmddhhnnss"), dataHora);
}

void PreencherFormatSettings(TFormatSettings& fs)
{
    // Starts from PtBR() and copies the listed fields from the locale snapshot; any other fields
    // keep their PtBR values.
    fs = TFormatSettings::PtBR();
    const TFormatSettings& instantaneo = LocaleSnapshot();
    fs.CurrencyString = instantaneo.CurrencyString;
    fs.CurrencyFormat = instantaneo.CurrencyFormat;
    fs.NegCurrFormat = instantaneo.NegCurrFormat;
    fs.ThousandSeparator = instantaneo.ThousandSeparator;
    fs.DecimalSeparator = instantaneo.DecimalSeparator;
    fs.CurrencyDecimals = instantaneo.CurrencyDecimals;
    fs.DateSeparator = instantaneo.DateSeparator;
    fs.ShortDateFormat = instantaneo.ShortDateFormat;
    fs.LongDateFormat = instantaneo.LongDateFormat;
    fs.TimeSeparator = instantaneo.TimeSeparator;
    fs.TimeAMString = instantaneo.TimeAMString;
    fs.TimePMString = instantaneo.TimePMString;
    fs.ShortTimeFormat = instantaneo.ShortTimeFormat;
    fs.LongTimeFormat = instantaneo.LongTimeFormat;
    fs.TwoDigitYearCenturyWindow = instantaneo.TwoDigitYearCenturyWindow;
    fs.ListSeparator = instantaneo.ListSeparator;
}
