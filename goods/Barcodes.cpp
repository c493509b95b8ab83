/*
 * Checks and builds digit barcodes: EAN-13 check digits from a weighted digit sum, and codes built
 * from a moment to the second. The issuer turns the platform clock into codes unique within a run
 * by remembering every code it handed out and asking the caller whether a code is taken.
 * SharedBarcodeIssuer keeps one function-local static issuer, so all callers share that memory.
 */
#include "goods/Barcodes.h"

#include "platform/Platform.h"

namespace barcodes {

std::optional<QChar> Ean13CheckDigit(QStringView firstTwelve)
{
    if (firstTwelve.size() != 12)
        return std::nullopt;
    int sum = 0;
    for (qsizetype i = 0; i < 12; ++i) {
        const char16_t c = firstTwelve[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Weights 1, 3, 1, 3, ... from the left for the first twelve digits.
        sum += (c - u'0') * (i % 2 == 0 ? 1 : 3);
    }
    // Example: 123456789012 sums to 92, 92 % 10 = 2, 10 - 2 = 8; the outer % 10 turns 10 into 0
    // when the sum ends in 0.
    return QChar(u'0' + (10 - sum % 10) % 10);
}

bool IsValidEan13(QStringView code)
{
    if (code.size() != 13)
        return false;
    const auto check = Ean13CheckDigit(code.left(12));
    return check && *check == code[12];
}

QString TimestampBarcode(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString TimestampEan13(const QDateTime& moment)
{
    const QString twelve = moment.toString(QStringLiteral("yyMMddHHmmss"));
    return twelve + *Ean13CheckDigit(twelve);
}

QString StandaloneBarcodeIssuer::next(const std::function<bool(const QString&)>& taken, GeneratedCode kind)
{
    platform::Clock& clock = platform::clock();
    clock.sleepMs(InitialWaitMs);
    for (int attempt = 0; attempt < MaxTries; ++attempt) {
        const QDateTime now = clock.now();
        const QString code = kind == GeneratedCode::Ean13 ? TimestampEan13(now) : TimestampBarcode(now);
        // An empty taken function counts as nothing taken.
        if (!m_issued.contains(code) && !(taken && taken(code))) {
            m_issued.insert(code);
            return code;
        }
        // Wait for the start of the next second.
        clock.sleepMs(1000 - now.time().msec());
    }
    return {};
}

StandaloneBarcodeIssuer& SharedBarcodeIssuer()
{
    static StandaloneBarcodeIssuer issuer;
    return issuer;
}

bool IsBarcodeText(QStringView code)
{
    // Only the ASCII digits 0 to 9 count; an empty code or one longer than 32 characters is
    // refused before the loop.
    if (code.isEmpty() || code.size() > 32)
        return false;
    for (const QChar c : code)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace barcodes
