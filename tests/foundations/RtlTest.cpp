#include "Ansi.h"
#include "Currency.h"
#include "DateTime.h"
#include "Exception.h"
#include "FormatSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(DateTimeTest, EpochAndConversions)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30).Value, 0.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1).Value, 36526.0);
    EXPECT_EQ(EncodeDateTime(2024, 2, 29, 18, 0, 0, 0).Value, 45351.75);
    // Before the epoch the fraction still counts forward from midnight.
    const TDateTime before(-1.25);
    EXPECT_EQ(before.ToQDate(), QDate(1899, 12, 29));
    EXPECT_EQ(before.ToQTime(), QTime(6, 0));
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0).Value, -1.25);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(DateTimeTest, RoundsToTheMillisecondWithCarry)
{
    const TDateTime almost(1.0 - 1e-10);
    int y, m, d, h, n, s, z;
    DecodeDateTime(almost, y, m, d, h, n, s, z);
    EXPECT_EQ(QDate(y, m, d), QDate(1899, 12, 31));
    EXPECT_EQ(h + n + s + z, 0);
}

TEST(DateTimeTest, IncrementsAcrossTheEpoch)
{
    EXPECT_EQ(IncHour(TDateTime(0.25), -12).ToQDateTime(), QDateTime(QDate(1899, 12, 29), QTime(18, 0)));
    EXPECT_EQ(IncDay(EncodeDate(2024, 2, 28), 1).ToQDate(), QDate(2024, 2, 29));
    EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1).ToQDate(), QDate(2024, 2, 29));
}

TEST(DateTimeTest, FormatPatterns)
{
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    const TFormatSettings br = TFormatSettings::PtBR();
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"yyyy-mm-dd\"T\"hh:nn:ss", "2024-03-05T14:07:09"},
        {"DD/MM/YYYY", "05/03/2024"},
        {"dd/mm/yyyy hh:mm", "05/03/2024 14:07"},  // mm after hh means minutes
        {"yyyymmddhhnnss", "20240305140709"},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"d/m/yy", "5/3/24"},
        {"ddd, mmm", "ter, mar"},
        {"dddd, d 'de' mmmm", "terça-feira, 5 de março"},
        {"h:nn am/pm", "2:07 pm"},
        {"ddddd", "05/03/2024"},
        {"c", "05/03/2024 14:07:09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), dt, br), QString::fromUtf8(c.expected)) << c.pattern;
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), EncodeDate(2024, 3, 5), br), QStringLiteral("05/03/2024"));
}

TEST(DateTimeTest, ValuesOutsideTheCalendarFormatAsTheEmptyDate)
{
    // Formatting never fails: what no calendar day can hold reads as 0 (30/12/1899).
    const TFormatSettings br = TFormatSettings::PtBR();
    for (double v : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e15, -2e11}) {
        EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mmm/yyyy ddd hh:nn"), TDateTime(v), br),
                  QStringLiteral("30/dez/1899 sáb 00:00"))
            << v;
        EXPECT_EQ(DateOf(TDateTime(v)).Value, 0.0) << v;
    }
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy"), TDateTime(1e9), br), QStringLiteral("2739807"));
}

TEST(CurrencyTest, FixedPointArithmetic)
{
    EXPECT_EQ(Currency(0.1).Raw(), 1000);
    EXPECT_EQ(Currency(1.23456).Raw(), 12346);
    EXPECT_EQ(Currency(0.00005).Raw(), 0);   // half to even
    Currency sum;
    for (int i = 0; i < 10; ++i)
        sum += Currency(0.1);
    EXPECT_EQ(sum, Currency(1));
    EXPECT_EQ((Currency(2.5) * Currency(0.3333)).Raw(), 8332);  // 0.83325 to even
    EXPECT_EQ((Currency(1) / Currency(3)).Raw(), 3333);
    EXPECT_EQ(Currency(-12.5).ToString(), QStringLiteral("-12.5"));
    EXPECT_EQ(Currency::FromRaw(1).ToString(), QStringLiteral("0.0001"));
    EXPECT_THROW(Currency(1) / Currency(0), Exception);
}

TEST(AnsiTest, Windows1252RoundTrip)
{
    const QString text = QStringLiteral("Ação € „x“ ÿ");
    const QByteArray bytes = Ansi::Encode(text);
    EXPECT_EQ(bytes, QByteArray("A\xe7\xe3o \x80 \x84x\x93 \xff"));
    EXPECT_EQ(Ansi::Decode(bytes), text);
    EXPECT_EQ(Ansi::Encode(QStringLiteral("日本")), QByteArray("??"));
    EXPECT_EQ(Ansi::Encode(QString::fromUtf8("\xF0\x9F\x98\x80")), QByteArray("?"));
}

TEST(FormatSettingsTest, ScopedSwap)
{
    EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
    {
        ScopedFormatSettings point(TFormatSettings::Invariant());
        EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char('.'));
    }
    EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
}
