/*
 * Implements TDateTime as a double that counts days from the epoch date, with the fraction as the
 * time of day. For negative values the fraction is still time after that day's midnight, so −1.25
 * is the day before the epoch at 06:00. Split turns a value into whole days and milliseconds and
 * underlies every decode; Compose joins the two parts with that sign rule; the increments work on
 * a linear millisecond count. FormatDateTime decodes the fields once and then lets Formatter walk
 * the format string, expanding named formats from TFormatSettings.
 */
#include "DateTime.h"

#include "Exception.h"
#include "FormatSettings.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr qint64 kMSecsPerDay = 86400000;

qint64 EpochJulianDay()
{
    // Computed once and shared by FromDate and ToQDate as the Julian-day offset.
    static const qint64 jd = QDate(1899, 12, 30).toJulianDay();
    return jd;
}

// Beyond this many days the milliseconds no longer fit in 64 bits.
constexpr double kMaxDays = 1e11;

// Rounds to the millisecond first so 23:59:59.9999 carries into the next day. A value no
// calendar can hold (NaN, infinities, absurd magnitudes) reads as 0, so nothing downstream fails.
void Split(double v, qint64& days, qint64& msecs)
{
    // The negated comparison also catches NaN, for which every comparison is false.
    if (!(std::fabs(v) < kMaxDays))
        v = 0.0;
    // Rounds before splitting: 0.99999999 days is 86,399,999.1 ms and stays in day 0, while
    // 0.999999999999 rounds to 86,400,000 and becomes midnight of day 1.
    const qint64 total = std::llround(v * double(kMSecsPerDay));
    // Division truncates toward zero and the remainder is taken on the absolute value, matching
    // Compose. Example: −1.25 gives a total of −108,000,000, days −1 and msecs 21,600,000 (06:00).
    days = total / kMSecsPerDay;
    msecs = std::llabs(total) % kMSecsPerDay;
}

double Compose(double date, double time)
{
    // Negative dates subtract the time so that the fraction still moves away from zero; this is
    // the inverse of Split.
    return date < 0 ? date - time : date + time;
}

}  // namespace

TDateTime TDateTime::FromDate(const QDate& d)
{
    // An invalid input gives a default TDateTime instead of failing.
    if (!d.isValid())
        return TDateTime();
    return TDateTime(double(d.toJulianDay() - EpochJulianDay()));
}

TDateTime TDateTime::FromTime(const QTime& t)
{
    if (!t.isValid())
        return TDateTime();
    return TDateTime(double(t.msecsSinceStartOfDay()) / double(kMSecsPerDay));
}

TDateTime TDateTime::FromQDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return TDateTime();
    return TDateTime(Compose(FromDate(dt.date()).Value, FromTime(dt.time()).Value));
}

QDate TDateTime::ToQDate() const
{
    qint64 days, ms;
    Split(Value, days, ms);
    return QDate::fromJulianDay(EpochJulianDay() + days);
}

QTime TDateTime::ToQTime() const
{
    qint64 days, ms;
    Split(Value, days, ms);
    // ms is always below 86,400,000, so it fits in an int.
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime TDateTime::ToQDateTime() const
{
    return QDateTime(ToQDate(), ToQTime());
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0));
}

int DaysInAMonth(int year, int month)
{
    // Indexed by month − 1. February becomes 29 in leap years, such as 2000 but not 1900.
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    // Every field is checked before a QDate is built, so EncodeDate can report one conversion
    // error.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    out = TDateTime::FromDate(QDate(year, month, day));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // The largest result is 23:59:59.999, which is 86,399,999 / 86,400,000 and always below one
    // day.
    out = TDateTime(double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / double(kMSecsPerDay));
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r))
        throw EConvertError(QStringLiteral("Argumento de data inválido"));
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime r;
    if (!TryEncodeTime(hour, minute, second, msec, r))
        throw EConvertError(QStringLiteral("Argumento de hora inválido"));
    return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    // Both parts are validated first, and either one failing throws.
    return TDateTime(Compose(EncodeDate(year, month, day).Value, EncodeTime(hour, minute, second, msec).Value));
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    const QDate d = dt.ToQDate();
    year = d.year();
    month = d.month();
    day = d.day();
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec)
{
    qint64 days, ms;
    Split(dt.Value, days, ms);
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec)
{
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, minute, second, msec);
}

TDateTime DateOf(TDateTime dt)
{
    qint64 days, ms;
    Split(dt.Value, days, ms);
    return TDateTime(double(days));
}

TDateTime TimeOf(TDateTime dt)
{
    qint64 days, ms;
    Split(dt.Value, days, ms);
    return TDateTime(double(ms) / double(kMSecsPerDay));
}

int DayOfWeek(TDateTime dt)
{
    // Qt numbers Monday 1 through Sunday 7; % 7 + 1 turns this into Sunday 1, Monday 2, … Saturday
    // 7.
    return dt.ToQDate().dayOfWeek() % 7 + 1;
}

TDateTime Now()
{
    return TDateTime::FromQDateTime(QDateTime::currentDateTime());
}

TDateTime Date()
{
    return TDateTime::FromDate(QDate::currentDate());
}

TDateTime IncDay(TDateTime dt, int days)
{
    // Whole days are passed as seconds, so the time of day is kept; 2 days adds 172,800 seconds.
    return IncSecond(dt, qint64(days) * 86400);
}

TDateTime IncMonth(TDateTime dt, int months)
{
    // Qt's addMonths clamps the day to the length of the target month, so the 31st plus one month
    // lands on the last day of a shorter month. TimeOf carries the time of day across.
    const QDate d = dt.ToQDate().addMonths(months);
    return TDateTime(Compose(TDateTime::FromDate(d).Value, TimeOf(dt).Value));
}

namespace {
TDateTime IncMSecs(TDateTime dt, qint64 msecs)
{
    qint64 days, ms;
    Split(dt.Value, days, ms);
    // Linear milliseconds, so stepping across the epoch keeps the time of day right.
    qint64 linear = days * kMSecsPerDay + ms + msecs;
    qint64 d = linear / kMSecsPerDay;
    qint64 rem = linear % kMSecsPerDay;
    // Turns truncation into a floor, so rem is always a time of day in [0, one day).
    if (rem < 0) {
        rem += kMSecsPerDay;
        --d;
    }
    return TDateTime(Compose(double(d), double(rem) / double(kMSecsPerDay)));
}
}  // namespace

TDateTime IncHour(TDateTime dt, qint64 hours)
{
    return IncMSecs(dt, hours * 3600000);
}

TDateTime IncMinute(TDateTime dt, qint64 minutes)
{
    return IncMSecs(dt, minutes * 60000);
}

TDateTime IncSecond(TDateTime dt, qint64 seconds)
{
    return IncMSecs(dt, seconds * 1000);
}

namespace {

struct Formatter {
    const TFormatSettings& fs;
    TDateTime dt;
    QString out;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // Nesting counter for Run, which calls itself to expand named formats such as ShortDateFormat.
    int depth = 0;

    static QString Pad(int n, int width)
    {
        return QString::number(n).rightJustified(width, QLatin1Char('0'));
    }

    // Looks ahead for an AM/PM marker, which turns hours into 12-hour form.
    static bool HasAmPm(const QString& f, qsizetype from)
    {
        // Scans from the character after the hour letters to the end, skipping quoted text. An
        // AM/PM marker anywhere later, as in "h:nn AM/PM", therefore switches the hour to 12-hour
        // form.
        bool quoted = false;
        QChar q;
        for (qsizetype i = from; i < f.size(); ++i) {
            const QChar c = f.at(i);
            if (quoted) {
                if (c == q)
                    quoted = false;
                continue;
            }
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quoted = true;
                q = c;
                continue;
            }
            if (c.toUpper() == QLatin1Char('A')) {
                const QString rest = f.mid(i).toUpper();
                if (rest.startsWith(QLatin1String("AM/PM")) || rest.startsWith(QLatin1String("A/P")) ||
                    rest.startsWith(QLatin1String("AMPM")))
                    return true;
            }
        }
        return false;
    }

    void Run(const QString& f)
    {
        // The top-level call is depth 1 and one nested expansion is depth 2; a third level returns
        // without any output.
        if (++depth > 2) {  // a date format that names itself cannot recurse forever
            --depth;
            return;
        }
        QChar lastToken = QLatin1Char(' ');
        qsizetype i = 0;
        while (i < f.size()) {
            const QChar starter = f.at(i);
            QChar token = starter.toUpper();
            if (token.unicode() >= 'A' && token.unicode() <= 'Z') {
                // An M after an hour letter, with only non-letters between them (as in "hh:mm"),
                // means minutes. lastToken changes only on letters.
                if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                    token = QLatin1Char('N');
                lastToken = token;
            }
            // Consumes a run of exactly the starting character, case-sensitively, so "Mm" counts
            // as two runs of one.
            auto count = [&]() {
                qsizetype n = 0;
                while (i < f.size() && f.at(i) == starter) {
                    ++n;
                    ++i;
                }
                return int(n);
            };
            switch (token.unicode()) {
            case 'Y': {
                const int n = count();
                // One or two Y give the last two digits of the year; three or more give four
                // digits.
                out += n <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
                break;
            }
            case 'M': {
                const int n = count();
                // Month names are indexed by month − 1, and four or more M give the long name.
                if (n == 1)
                    out += QString::number(month);
                else if (n == 2)
                    out += Pad(month, 2);
                else if (n == 3)
                    out += fs.ShortMonthNames[month - 1];
                else
                    out += fs.LongMonthNames[month - 1];
                break;
            }
            case 'D': {
                const int n = count();
                const int dow = DayOfWeek(dt) - 1;
                // Five D expand the short date format, and six or more expand the long one.
                if (n == 1)
                    out += QString::number(day);
                else if (n == 2)
                    out += Pad(day, 2);
                else if (n == 3)
                    out += fs.ShortDayNames[dow];
                else if (n == 4)
                    out += fs.LongDayNames[dow];
                else if (n == 5)
                    Run(fs.ShortDateFormat);
                else
                    Run(fs.LongDateFormat);
                break;
            }
            case 'H': {
                const int n = count();
                int h = hour;
                if (HasAmPm(f, i)) {
                    h = hour % 12;
                    if (h == 0)
                        h = 12;
                }
                // A single letter prints without padding. At 13:05 in 12-hour form, "h" prints 1
                // and "hh" prints 01.
                out += n == 1 ? QString::number(h) : Pad(h, 2);
                break;
            }
            case 'N': {
                const int n = count();
                out += n == 1 ? QString::number(minute) : Pad(minute, 2);
                break;
            }
            case 'S': {
                const int n = count();
                out += n == 1 ? QString::number(second) : Pad(second, 2);
                break;
            }
            case 'Z': {
                const int n = count();
                // Up to two Z print the milliseconds unpadded; three or more pad them to 3 digits.
                out += n <= 2 ? QString::number(msec) : Pad(msec, 3);
                break;
            }
            case 'T': {
                const int n = count();
                Run(n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat);
                break;
            }
            case 'C':
                // c prints the short date, followed by a space and the long time only when the
                // time is not exactly midnight.
                count();
                Run(fs.ShortDateFormat);
                if (hour != 0 || minute != 0 || second != 0 || msec != 0) {
                    out += QLatin1Char(' ');
                    Run(fs.LongTimeFormat);
                }
                break;
            case 'A': {
                const QString rest = f.mid(i);
                const bool pm = hour >= 12;
                if (rest.startsWith(QLatin1String("AM/PM"), Qt::CaseInsensitive)) {
                    // Copies "AM" or "PM" as written in the format, keeping its letter case:
                    // "am/pm" in the afternoon outputs "pm".
                    const QString src = rest.mid(pm ? 3 : 0, 2);
                    out += src;
                    i += 5;
                } else if (rest.startsWith(QLatin1String("A/P"), Qt::CaseInsensitive)) {
                    // Outputs the format's own first or third character, so the case used in the
                    // format is kept.
                    out += rest.at(pm ? 2 : 0);
                    i += 3;
                } else if (rest.startsWith(QLatin1String("AMPM"), Qt::CaseInsensitive)) {
                    out += pm ? fs.TimePMString : fs.TimeAMString;
                    i += 4;
                } else {
                    out += starter;
                    ++i;
                }
                break;
            }
            case '/':
                out += fs.DateSeparator;
                ++i;
                break;
            case ':':
                out += fs.TimeSeparator;
                ++i;
                break;
            case '\'':
            case '"': {
                // Text between matching quotes is copied unchanged, and an unclosed quote copies
                // everything to the end.
                ++i;
                while (i < f.size() && f.at(i) != starter)
                    out += f.at(i++);
                if (i < f.size())
                    ++i;
                break;
            }
            default:
                // Any other character, including letters with no meaning here, is copied as it is.
                out += starter;
                ++i;
                break;
            }
        }
        --depth;
    }
};

}  // namespace

QString FormatDateTime(const QString& format, TDateTime dt, const TFormatSettings& fs)
{
    // All fields are decoded once up front, so every token reads the same values.
    Formatter f{fs, dt, QString()};
    DecodeDateTime(dt, f.year, f.month, f.day, f.hour, f.minute, f.second, f.msec);
    // An empty format is treated as "c".
    f.Run(format.isEmpty() ? QStringLiteral("c") : format);
    return f.out;
}

QString FormatDateTime(const QString& format, TDateTime dt)
{
    // Uses the global format settings returned by FormatSettings().
    return FormatDateTime(format, dt, FormatSettings());
}
