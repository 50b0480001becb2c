#pragma once
// Regional format of numbers and dates. Formatting never reads the system locale:
// it reads an explicit value, or the one process-wide value (pt-BR by default).

#include <QChar>
#include <QString>

#include <array>

struct TFormatSettings {
    QString CurrencyString;
    quint8 CurrencyFormat = 0;
    quint8 NegCurrFormat = 0;
    QChar ThousandSeparator;
    QChar DecimalSeparator;
    quint8 CurrencyDecimals = 2;
    QChar DateSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QChar TimeSeparator;
    QString TimeAMString;
    QString TimePMString;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    quint16 TwoDigitYearCenturyWindow = 50;
    QChar ListSeparator;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames;  // Sunday first
    std::array<QString, 7> LongDayNames;

    // Brazilian settings: "," for decimals, "." for thousands, DD/MM/YYYY.
    static TFormatSettings PtBR();
    // Point for decimals, comma for thousands, same dates: for the tests of
    // routines whose result depends on the regional format.
    static TFormatSettings Invariant();
};

// The process-wide value; set it once at start-up (tests swap it to try both separators).
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& fs);

// Swaps the process-wide value for a scope (tests).
class ScopedFormatSettings {
public:
    explicit ScopedFormatSettings(const TFormatSettings& fs) : FSaved(FormatSettings()) { SetFormatSettings(fs); }
    ~ScopedFormatSettings() { SetFormatSettings(FSaved); }
    ScopedFormatSettings(const ScopedFormatSettings&) = delete;
    ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

private:
    TFormatSettings FSaved;
};
