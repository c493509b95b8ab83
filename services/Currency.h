#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>

// Fixed-point amount with four decimal places, kept in ten-thousandths. Sums and differences
// are exact; the text form is the shortest decimal form (12.5, 30, 0.35).
class Currency
{
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromRaw(std::int64_t raw)
    {
        Currency c;
        c.m_raw = raw;
        return c;
    }
    static constexpr Currency fromUnits(std::int64_t units) { return fromRaw(units * Scale); }
    // Rounds to the nearest ten-thousandth, halves away from zero. A value outside the range
    // throws BoundsError.
    static Currency fromDouble(double value);
    // Strict decimal text: optional sign, digits with an optional fraction, surrounding blanks
    // allowed. Anything else (a lone ".", "1e3", "12a") gives no value. Extra decimals round.
    static std::optional<Currency> parse(QStringView text);
    // As parse, but throws ConvertError naming the text.
    static Currency fromText(QStringView text);

    constexpr std::int64_t raw() const { return m_raw; }
    double toDouble() const { return double(m_raw) / Scale; }
    QString toText() const;

    // Arithmetic never wraps: a result outside the 64-bit range throws BoundsError.
    Currency operator+(Currency o) const;
    Currency operator-(Currency o) const;
    Currency operator*(std::int64_t n) const;
    Currency& operator+=(Currency o) { return *this = *this + o; }
    Currency& operator-=(Currency o) { return *this = *this - o; }
    constexpr auto operator<=>(const Currency&) const = default;

private:
    std::int64_t m_raw = 0;
};

// Text of a floating-point value with at most 15 significant digits and no trailing zeros,
// as line amounts are written to the cart table.
QString FloatText(double value);

// Whole number from text, blanks allowed around it; no value when it is not one.
std::optional<qint64> ParseInteger(QStringView text);
