#pragma once
// Date-time value of the fiscal model: days since 1899-12-30 as a double, the
// fraction being the time of day; 0 means "empty". Before the epoch the whole
// part is negative while the fraction still counts forward from midnight.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <compare>

struct TFormatSettings;

struct TDateTime {
    double Value = 0.0;

    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Value(v) {}

    bool IsEmpty() const { return Value == 0.0; }
    operator double() const { return Value; }  // arithmetic and comparisons as the platform allows

    static TDateTime FromDate(const QDate& d);
    static TDateTime FromTime(const QTime& t);
    static TDateTime FromQDateTime(const QDateTime& dt);  // local wall time of dt
    QDate ToQDate() const;
    QTime ToQTime() const;
    QDateTime ToQDateTime() const;  // local wall time, no zone attached
};

// Platform-style helpers; all raise EConvertError on an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
int DayOfWeek(TDateTime dt);  // 1 = Sunday .. 7 = Saturday
TDateTime Now();
TDateTime Date();
TDateTime IncDay(TDateTime dt, int days);
TDateTime IncMonth(TDateTime dt, int months);
TDateTime IncHour(TDateTime dt, qint64 hours);
TDateTime IncMinute(TDateTime dt, qint64 minutes);
TDateTime IncSecond(TDateTime dt, qint64 seconds);
bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

// Format patterns of the platform: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes
// when right after h/hh), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm, a/p,
// ampm, '/', ':', quoted literals '...' and "...". Letters are case-insensitive.
QString FormatDateTime(const QString& format, TDateTime dt);
QString FormatDateTime(const QString& format, TDateTime dt, const TFormatSettings& fs);
