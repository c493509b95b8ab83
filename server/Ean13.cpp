/*
 * Computes the EAN-13 check digit by weighting the twelve leading digits alternately 1 and 3, and
 * accepts a thirteen-digit code only when its last digit matches.
 */
#include "server/Ean13.h"

namespace kovora::server {

char ean13CheckDigit(std::string_view firstTwelve)
{
    int sum = 0;
    for (size_t i = 0; i < 12 && i < firstTwelve.size(); ++i) {
        const int digit = firstTwelve[i] - '0';
        sum += (i % 2 == 0) ? digit : 3 * digit;
    }
    // A sum of 27 gives (10 - 7) % 10 = 3; a sum of 30 gives 0 rather than 10.
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool isValidEan13(std::string_view code)
{
    if (code.size() != 13)
        return false;
    for (char c : code) {
        if (c < '0' || c > '9')
            return false;
    }
    return ean13CheckDigit(code.substr(0, 12)) == code[12];
}

} // namespace kovora::server
