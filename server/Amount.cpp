/*
 * Converts between decimal text and fixed-point Amount values with four decimals, and parses plain
 * counts. parseAmount splits the text at the first dot. It checks the lengths before any
 * arithmetic, so nine whole digits and four fraction digits stay far inside 64 bits. It then
 * scales the fraction up to four digits. formatAmount does the reverse and drops trailing zeros.
 */
#include "server/Amount.h"

namespace kovora::server {

std::optional<Amount> parseAmount(std::string_view text)
{
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // ".5" is refused here because its whole part is empty.
    if (whole.empty() || whole.size() > 9 || fraction.size() > 4)
        return std::nullopt;
    // A trailing dot such as "12." is refused rather than read as 12.
    if (dot != std::string_view::npos && fraction.empty())
        return std::nullopt;
    Amount value = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    Amount frac = 0;
    int digits = 0;
    for (char c : fraction) {
        if (c < '0' || c > '9')
            return std::nullopt;
        frac = frac * 10 + (c - '0');
        ++digits;
    }
    // Scales the fraction to four digits: "12.5" gives whole 12 and frac 5, padded to 5000, so 12
    // * 10000 + 5000 = 125000.
    for (; digits < 4; ++digits)
        frac *= 10;
    return value * kAmountScale + frac;
}

std::string formatAmount(Amount value)
{
    std::string sign;
    uint64_t v = static_cast<uint64_t>(value);
    if (value < 0) {
        sign = "-";
        // Negating as unsigned gives the magnitude even for the smallest int64, whose signed
        // negation would overflow.
        v = 0 - v;
    }
    std::string text = sign + std::to_string(v / kAmountScale);
    uint64_t frac = v % kAmountScale;
    if (frac != 0) {
        std::string digits = std::to_string(frac);
        // Left-pads to four digits before trailing zeros are dropped: frac 50 becomes "0050" and
        // then "005", so 50 prints as "0.005".
        digits.insert(0, 4 - digits.size(), '0');
        while (digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return text;
}

std::optional<int64_t> parseCount(std::string_view text)
{
    // Nine digits keep every accepted count below a billion.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace kovora::server
