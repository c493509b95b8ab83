#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovora::server {

// Money and points are kept as whole ten-thousandths of a yuan in 64-bit integers, so sums are exact.
using Amount = int64_t;
constexpr Amount kAmountScale = 10000;

// Parses a non-negative decimal text with at most four decimals ("12.5", "30", "0.35").
// Refuses signs, exponents, separators, empty text and values of a billion or more.
std::optional<Amount> parseAmount(std::string_view text);

// The shortest decimal text without trailing zeros: 125000 -> "12.5", 300000 -> "30".
std::string formatAmount(Amount value);

// Parses a non-negative whole number of at most nine digits.
std::optional<int64_t> parseCount(std::string_view text);

} // namespace kovora::server
