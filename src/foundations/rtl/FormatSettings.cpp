/*
 * Builds the pt-BR and invariant settings and keeps the process-wide value in a function-local
 * static that starts as pt-BR on first use. SetFormatSettings assigns it under a mutex, while
 * FormatSettings() hands out a reference to that same object without locking.
 */
#include "FormatSettings.h"

#include <mutex>

TFormatSettings TFormatSettings::PtBR()
{
    TFormatSettings fs;
    fs.CurrencyString = QStringLiteral("R$");
    fs.CurrencyFormat = 2;  // "R$ 1"
    fs.NegCurrFormat = 14;  // "(R$ 1)"
    fs.ThousandSeparator = QLatin1Char('.');
    fs.DecimalSeparator = QLatin1Char(',');
    fs.CurrencyDecimals = 2;
    fs.DateSeparator = QLatin1Char('/');
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    fs.LongDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    fs.TimeSeparator = QLatin1Char(':');
    fs.TimeAMString = QString();
    fs.TimePMString = QString();
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.TwoDigitYearCenturyWindow = 50;
    fs.ListSeparator = QLatin1Char(';');
    fs.ShortMonthNames = {QStringLiteral("jan"), QStringLiteral("fev"), QStringLiteral("mar"), QStringLiteral("abr"), QStringLiteral("mai"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("ago"), QStringLiteral("set"), QStringLiteral("out"), QStringLiteral("nov"), QStringLiteral("dez")};
    fs.LongMonthNames = {QStringLiteral("janeiro"), QStringLiteral("fevereiro"), QStringLiteral("março"), QStringLiteral("abril"), QStringLiteral("maio"), QStringLiteral("junho"),
                         QStringLiteral("julho"), QStringLiteral("agosto"), QStringLiteral("setembro"), QStringLiteral("outubro"), QStringLiteral("novembro"), QStringLiteral("dezembro")};
    fs.ShortDayNames = {QStringLiteral("dom"), QStringLiteral("seg"), QStringLiteral("ter"), QStringLiteral("qua"), QStringLiteral("qui"), QStringLiteral("sex"), QStringLiteral("sáb")};
    fs.LongDayNames = {QStringLiteral("domingo"), QStringLiteral("segunda-feira"), QStringLiteral("terça-feira"), QStringLiteral("quarta-feira"),
                       QStringLiteral("quinta-feira"), QStringLiteral("sexta-feira"), QStringLiteral("sábado")};
    return fs;
}

TFormatSettings TFormatSettings::Invariant()
{
    // Starting from PtBR keeps the dates, month and day names and currency; only the three
    // separators change, so 1234.5 is written with '.' for decimals and ',' for thousands.
    TFormatSettings fs = PtBR();
    fs.ThousandSeparator = QLatin1Char(',');
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ListSeparator = QLatin1Char(',');
    return fs;
}

namespace {
std::mutex& Guard()
{
    // Function-local statics are built on the first call, so a use during static initialisation of
    // other objects still finds them ready.
    static std::mutex m;
    return m;
}
TFormatSettings& Current()
{
    static TFormatSettings fs = TFormatSettings::PtBR();
    return fs;
}
}  // namespace

const TFormatSettings& FormatSettings()
{
    // The reference is to the object SetFormatSettings overwrites, so a caller that needs a fixed
    // value copies it, as ScopedFormatSettings does.
    return Current();
}

void SetFormatSettings(const TFormatSettings& fs)
{
    std::lock_guard<std::mutex> lock(Guard());
    Current() = fs;
}
