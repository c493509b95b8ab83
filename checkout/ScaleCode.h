#pragma once

#include "services/Currency.h"

#include <QList>
#include <QString>
#include <optional>

// Barcodes printed by the shop's scales, and the money of goods sold by weight.
//
// A scale code is a flag of one or two digits, the goods' PLU (5 or 6 digits), then the amount in
// fen, or the weight in grams, or both, and a check digit where the format has one. A format is
// written as a pattern of its positions: the flag's digits, then P for each PLU digit, W for each
// weight digit, A for each amount digit and C for the check digit ("2PPPPPPAAAAAC",
// "2PPPPPPWWWWWAAAAAC"). Codes of one field are 13 digits long, codes of both 18.
namespace scale {

struct Format
{
    QString pattern;
    QString flag;
    int pluDigits = 0;
    int weightDigits = 0; // 0: the code carries no weight
    int amountDigits = 0; // 0: the code carries no amount
    bool check = false;
};

// The pattern as a format, or the message saying what is wrong with it.
struct FormatParse
{
    std::optional<Format> format;
    QString error;
};
FormatParse ParseFormat(const QString& pattern);

// Formats as the configuration keeps them: patterns separated by ";". A list with a bad pattern,
// or two formats that would read the same code, gives the message and no formats.
struct FormatList
{
    QList<Format> formats;
    QString error;
};
FormatList ParseFormats(const QString& text);
QString FormatsText(const QList<Format>& formats);

// The formats of a shop that has not chosen any.
QString DefaultFormatsText();

// The configuration file's section and key of the formats.
inline const char* const ConfigSection = "scale";
inline const char* const ConfigKey = "formats";
// The formats of the configuration file at path; the default ones when it names none, none at
// all when the owner turned them off with an empty list ("-").
QList<Format> ConfiguredFormats(const QString& configPath);
void SaveFormats(const QString& configPath, const QList<Format>& formats);

// GS1 check digit (EAN-13 and longer codes) of the digits before it.
QChar CheckDigit(QStringView digits);

// What a scanned code is.
struct Reading
{
    enum class Outcome { NotScale, BadCheck, Read };
    Outcome outcome = Outcome::NotScale;
    QString plu;
    std::optional<qint64> grams;
    std::optional<Currency> amount;
};
// Reads a code by the first format whose flag and length it has. A code of no format is NotScale
// (an ordinary barcode); a code of a format whose check digit fails is BadCheck.
Reading Read(QStringView code, const QList<Format>& formats);

// An example code of a format (PLU 12345 or 012345, 0.532 kg, 6.8 yuan), with a good check digit.
QString ExampleCode(const Format& format);
// What a reading says, for the settings window: "PLU 12345, 0.532kg, 6.8元" or the failure.
QString DescribeReading(const Reading& reading);

// ---------------------------------------------------------------- money of weighed goods

// Amount of a weight at a price per kilogram, rounded to the fen (halves up).
Currency AmountOfWeight(qint64 grams, Currency perKg);
// Weight of an amount at a price per kilogram, rounded to the gram (halves up); 0 for a price of 0.
qint64 WeightOfAmount(Currency amount, Currency perKg);

// A weighed cart line: the weight, the prices per kilogram and the line's amounts.
struct WeighedLine
{
    qint64 grams = 0;
    Currency perKg;
    Currency memberPerKg;
    Currency amount;       // regular amount: as printed when the code carries one
    Currency memberAmount; // at the member price per kilogram, never above the regular amount
};
// The line a reading makes of goods with these prices per kilogram. With an amount on the code the
// amount is taken as printed (the scale is the legal measure): a code without weight gets its
// weight derived from it, and the member amount is the printed amount at the member's share of the
// price. Throws BoundsError when the weight or amount is 0 or beyond the bounds of a line.
WeighedLine PriceReading(const Reading& reading, Currency perKg, Currency memberPerKg);

// Largest weight of one line (99.999 kg, five digits on the code).
inline constexpr qint64 MaxGrams = 99'999;

// A PLU as goods carry it: 5 or 6 digits.
bool IsPlu(const QString& plu);
// A weight typed in kilograms ("1.5", "0.25") as grams; none when it is not a number of at most
// three decimals, or is negative.
std::optional<qint64> ParseKg(const QString& text);
// Kilograms of a weight without unit, as a field shows them ("1.5").
QString KgNumber(qint64 grams);

// A weight as shown: kilograms with up to three decimals ("0.532kg", "1kg").
QString KgText(qint64 grams);
// A price per kilogram as shown ("12.8元/kg").
QString PerKgText(Currency perKg);

} // namespace scale
