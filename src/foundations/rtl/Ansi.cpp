#include "Ansi.h"

#include <array>

namespace {

// 0x80..0x9F of Windows-1252; the five holes keep their C1 code points,
// as the platform's conversion does.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

namespace Ansi {

QChar ByteToChar(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F)
        return QChar(kHigh[b - 0x80]);
    return QChar(static_cast<char16_t>(b));
}

char CharToByte(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<char>(u);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u)
            return static_cast<char>(0x80 + i);
    return '?';
}

QByteArray Encode(const QString& text)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    // Text that is all ASCII or Latin-1 outside the C1 range is Latin-1 in the code page
    // too: one bulk conversion.
    qsizetype i = 0;
    while (i < n && (p[i] < 0x80 || (p[i] >= 0xA0 && p[i] <= 0xFF)))
        ++i;
    if (i == n)
        return text.toLatin1();

    QByteArray out(n, Qt::Uninitialized);
    char* o = out.data();
    for (qsizetype k = 0; k < i; ++k)
        *o++ = static_cast<char>(p[k]);
    for (; i < n; ++i) {
        const QChar c(p[i]);
        // A surrogate pair is one missing character, not two.
        if (c.isHighSurrogate() && i + 1 < n && QChar(p[i + 1]).isLowSurrogate())
            ++i;
        *o++ = CharToByte(c);
    }
    out.truncate(o - out.data());
    return out;
}

QString Decode(const QByteArray& bytes)
{
    // The code page is Latin-1 but for 0x80..0x9F: one bulk conversion (whole documents go
    // through here), then those few put right.
    QString out = QString::fromLatin1(bytes);
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0, n = out.size(); i < n; ++i)
        if (char16_t(p[i] - 0x80) < 0x20)
            p[i] = kHigh[p[i] - 0x80];
    return out;
}

}  // namespace Ansi
