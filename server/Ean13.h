#pragma once

#include <string>
#include <string_view>

namespace kovora::server {

// Check digit of the first twelve digits of an EAN-13 code.
char ean13CheckDigit(std::string_view firstTwelve);

// True for thirteen digits whose last digit is the check digit of the others.
bool isValidEan13(std::string_view code);

} // namespace kovora::server
