#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace barcodes {

// Check digit of the first twelve digits of an EAN-13 code; no value when they are not twelve
// digits.
std::optional<QChar> Ean13CheckDigit(QStringView firstTwelve);

// A barcode as goods carry it: 1 to 32 digits, nothing else.
bool IsBarcodeText(QStringView code);

// Thirteen digits whose last digit is the check digit of the others.
bool IsValidEan13(QStringView code);

// A barcode made from a moment: the fourteen digits of year, month, day, hour, minute and second.
QString TimestampBarcode(const QDateTime& moment);

// The same moment as an EAN-13 code, narrower on a label: the twelve digits of the year within its
// century, month, day, hour, minute and second, then the check digit.
QString TimestampEan13(const QDateTime& moment);

// The kind of code the standalone generation hands out.
enum class GeneratedCode { Timestamp14, Ean13 };

// Hands out standalone barcodes from the platform clock. Each code is new: a code already handed
// out by this issuer, or one that `taken` reports (for example present in the goods table), waits
// for the next second, so two goods never share a generated barcode.
class StandaloneBarcodeIssuer
{
public:
    // The pause before the clock is read, as the clerk is used to.
    static constexpr int InitialWaitMs = 600;
    // Tries before the issuer gives up (a clock that does not move).
    static constexpr int MaxTries = 100;

    // The next code; an empty string when the clock never reaches a free second.
    QString next(const std::function<bool(const QString&)>& taken,
                 GeneratedCode kind = GeneratedCode::Timestamp14);
    bool issued(const QString& code) const { return m_issued.contains(code); }

private:
    QSet<QString> m_issued;
};

// The issuer shared by every stock-in window of this run.
StandaloneBarcodeIssuer& SharedBarcodeIssuer();

} // namespace barcodes
