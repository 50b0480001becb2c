/*
 * Implements the Currency operations that need rounding or text. Products and quotients use a
 * 128-bit intermediate and round half to even in DivRoundEven. The double constructor rejects
 * values outside the 64-bit range, and ToString prints the scaled integer.
 */
#include "Currency.h"

#include "Exception.h"

#include <cmath>

namespace {

// Half to even, on an exact 128-bit quotient.
int64_t DivRoundEven(__int128 num, __int128 den)
{
    if (den == 0)
        throw Exception(QStringLiteral("Divisão por zero"));
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 q = num / den;
    __int128 r = num % den;
    // Truncating division leaves r with num's sign, so a negative remainder rounds q down.
    // Examples: 25000/10000 stays 2, 35000/10000 becomes 4, and −25000/10000 stays −2.
    if (r < 0) {
        r = -r;
        const __int128 twice = r * 2;
        if (twice > den || (twice == den && (q & 1)))
            --q;
    } else {
        const __int128 twice = r * 2;
        if (twice > den || (twice == den && (q & 1)))
            ++q;
    }
    return int64_t(q);
}

}  // namespace

Currency::Currency(double v)
{
    const double scaled = v * double(Scale);
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
        throw EConvertError(QStringLiteral("Valor fora da faixa de Currency"));
    FRaw = int64_t(std::nearbyint(scaled));  // default rounding mode: half to even
}

Currency Currency::operator*(Currency o) const
{
    return FromRaw(DivRoundEven(__int128(FRaw) * o.FRaw, Scale));
}

Currency Currency::operator/(Currency o) const
{
    return FromRaw(DivRoundEven(__int128(FRaw) * Scale, o.FRaw));
}

QString Currency::ToString() const
{
    const bool neg = FRaw < 0;
    // The negation is done unsigned, so the most negative raw value prints too.
    const uint64_t a = neg ? uint64_t(0) - uint64_t(FRaw) : uint64_t(FRaw);
    QString s = QString::number(a / Scale);
    uint64_t frac = a % Scale;
    if (frac != 0) {
        QString f = QString::number(frac).rightJustified(4, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return neg ? QLatin1Char('-') + s : s;
}
