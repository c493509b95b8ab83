/*
 * Implements the fixed-point Currency: conversion from double and text, arithmetic and text
 * output, plus FloatText and ParseInteger. Every operation whose raw value would leave the 64-bit
 * range throws BoundsError through overflow().
 */
#include "services/Currency.h"

#include "services/Errors.h"

#include <cmath>
#include <limits>

namespace {

[[noreturn]] void overflow()
{
    throw BoundsError(QStringLiteral("金额超出可计算的范围"));
}

} // namespace

Currency Currency::fromDouble(double value)
{
    // 1.23456 scales to 12345.6, and llround makes it 12346, rounding halves away from zero.
    const double scaled = value * Scale;
    // 2^63 is exactly representable; anything at or beyond it (or NaN) has no 64-bit value.
    if (!(std::abs(scaled) < 9223372036854775808.0))
        overflow();
    return fromRaw(std::int64_t(std::llround(scaled)));
}

Currency Currency::operator+(Currency o) const
{
    std::int64_t raw = 0;
    // The GCC/Clang builtin reports whether the exact sum fits, instead of letting it wrap.
    if (__builtin_add_overflow(m_raw, o.m_raw, &raw))
        overflow();
    return fromRaw(raw);
}

Currency Currency::operator-(Currency o) const
{
    std::int64_t raw = 0;
    if (__builtin_sub_overflow(m_raw, o.m_raw, &raw))
        overflow();
    return fromRaw(raw);
}

Currency Currency::operator*(std::int64_t n) const
{
    std::int64_t raw = 0;
    if (__builtin_mul_overflow(m_raw, n, &raw))
        overflow();
    return fromRaw(raw);
}

std::optional<Currency> Currency::parse(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    const qsizetype point = text.indexOf(u'.');
    const QStringView whole = point < 0 ? text : text.left(point);
    const QStringView fraction = point < 0 ? QStringView() : text.mid(point + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // The limit keeps units * Scale at most a tenth of the int64 maximum, so adding the fraction
    // and rounding can never overflow.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / Scale / 10;
    std::int64_t units = 0;
    for (QChar c : whole) {
        // isDigit also accepts non-ASCII digits; the second test keeps only '0' to '9'.
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
        units = units * 10 + (c.unicode() - '0');
        if (units > limit)
            return std::nullopt;
    }
    std::int64_t frac = 0;
    std::int64_t scale = Scale;
    bool roundUp = false;
    // The first four fraction digits fill frac, the fifth decides rounding, and later digits are
    // ignored. For example, "0.12345" gives frac 1234 and a fifth digit of 5, so raw is 1235. The
    // sign is applied afterwards, so rounding goes away from zero.
    for (qsizetype i = 0; i < fraction.size(); ++i) {
        const QChar c = fraction[i];
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (scale > 1) {
            scale /= 10;
            frac += digit * scale;
        } else if (i == 4) {
            roundUp = digit >= 5;
        }
    }
    std::int64_t raw = units * Scale + frac + (roundUp ? 1 : 0);
    return fromRaw(negative ? -raw : raw);
}

Currency Currency::fromText(QStringView text)
{
    if (auto value = parse(text))
        return *value;
    throw ConvertError(QStringLiteral("'%1' 不是有效的金额").arg(text));
}

QString Currency::toText() const
{
    // Computing -(m_raw + 1) + 1 in unsigned arithmetic takes the magnitude of the int64 minimum
    // without signed overflow.
    const std::uint64_t magnitude = m_raw < 0 ? std::uint64_t(-(m_raw + 1)) + 1 : std::uint64_t(m_raw);
    QString out = QString::number(magnitude / Scale);
    std::uint64_t frac = magnitude % Scale;
    if (frac != 0) {
        // Padding to four digits keeps leading zeros: raw 5 gives "0005", which prints as
        // "0.0005". Raw 125000 gives 12 and "5000", which trims to "12.5".
        QString digits = QString::number(frac).rightJustified(4, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        out += u'.' + digits;
    }
    return m_raw < 0 ? u'-' + out : out;
}

QString FloatText(double value)
{
    // Exponent forms are replaced by fixed four decimals and then trimmed. For example, 0.00001
    // gives "1e-05", then "0.0000", then "0"; a negative one gives "-0", which becomes "0".
    QString text = QString::number(value, 'g', 15);
    if (text.contains(u'e'))
        text = QString::number(value, 'f', 4);
    if (text.contains(u'.') && !text.contains(u'e')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text == u"-0" ? QStringLiteral("0") : text;
}

std::optional<qint64> ParseInteger(QStringView text)
{
    text = text.trimmed();
    bool ok = false;
    // toLongLong reads base 10 and clears ok on any non-digit text or a value beyond the qint64
    // range.
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}
