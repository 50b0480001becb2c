#pragma once
// Fixed-point decimal of the model (money, quantities, rates): a 64-bit integer
// scaled by 10,000, so four decimal places are exact and sums never drift.

#include <QString>
#include <compare>
#include <cstdint>

class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;
    // From a double, rounded half to even at the fourth place, as the platform converts.
    Currency(double v);  // NOLINT(google-explicit-constructor): model fields take plain numbers
    constexpr Currency(int v) : FRaw(int64_t(v) * Scale) {}  // NOLINT
    constexpr Currency(int64_t v) : FRaw(v * Scale) {}       // NOLINT

    static constexpr Currency FromRaw(int64_t raw)
    {
        Currency c;
        c.FRaw = raw;
        return c;
    }
    constexpr int64_t Raw() const { return FRaw; }
    double ToDouble() const { return double(FRaw) / double(Scale); }
    explicit operator double() const { return ToDouble(); }
    bool IsZero() const { return FRaw == 0; }

    // Plain text with "." and up to four places, trailing zeros dropped ("12.5", "-0.0001").
    QString ToString() const;

    constexpr auto operator<=>(const Currency&) const = default;
    constexpr bool operator==(const Currency&) const = default;

    Currency operator-() const { return FromRaw(-FRaw); }
    Currency operator+(Currency o) const { return FromRaw(FRaw + o.FRaw); }
    Currency operator-(Currency o) const { return FromRaw(FRaw - o.FRaw); }
    // Products and quotients are rounded half to even at the fourth place.
    Currency operator*(Currency o) const;
    Currency operator/(Currency o) const;
    Currency& operator+=(Currency o) { FRaw += o.FRaw; return *this; }
    Currency& operator-=(Currency o) { FRaw -= o.FRaw; return *this; }
    Currency& operator*=(Currency o) { return *this = *this * o; }
    Currency& operator/=(Currency o) { return *this = *this / o; }

private:
    int64_t FRaw = 0;
};
