/*
 * Reads scale barcodes. A format such as 2PPPPPPAAAAAC says how a code's digits split into a flag,
 * PLU digits, weight in grams, amount and a check digit. ParseFormat and ParseFormats turn
 * configured text into formats, and ConfiguredFormats and SaveFormats keep that text in an ini
 * file. Read matches a scanned code against the formats, and PriceReading turns a reading into a
 * weighed line's grams and amounts from the prices per kilogram. The remaining helpers convert
 * between grams, kilograms and money in Currency's raw units.
 */
#include "checkout/ScaleCode.h"

#include "services/Bounds.h"
#include "services/ConfigFile.h"
#include "services/Errors.h"

#include <QStringList>
#include <algorithm>

namespace scale {

namespace {

bool allDigits(QStringView text)
{
    // Empty text does not count as all digits.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Positions of a run of one letter starting at `at`; the run's length.
int runOf(const QString& pattern, qsizetype at, QChar letter)
{
    int length = 0;
    while (at + length < pattern.size() && pattern[at + length] == letter)
        ++length;
    return length;
}

qint64 digitsValue(QStringView digits)
{
    qint64 value = 0;
    for (QChar c : digits)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

// This text stands for no formats at all.
const QString Off = QStringLiteral("-");

} // namespace

FormatParse ParseFormat(const QString& typed)
{
    // The pattern is trimmed and upper-cased, so lower-case letters and surrounding spaces are
    // accepted.
    const QString pattern = typed.trimmed().toUpper();
    const auto fail = [&](const QString& why) {
        return FormatParse{std::nullopt,
                           QStringLiteral("秤码格式 \"%1\" 无效: %2").arg(typed.trimmed(), why)};
    };
    Format format;
    format.pattern = pattern;
    qsizetype at = 0;
    // The leading digits form the flag, which must be one or two digits long.
    while (at < pattern.size() && pattern[at].isDigit())
        ++at;
    format.flag = pattern.left(at);
    if (format.flag.isEmpty() || format.flag.size() > 2)
        return fail(QStringLiteral("开头应为一位或两位标识数字"));
    format.pluDigits = runOf(pattern, at, u'P');
    at += format.pluDigits;
    if (format.pluDigits != 5 && format.pluDigits != 6)
        return fail(QStringLiteral("货号(P)应为5位或6位"));
    format.weightDigits = runOf(pattern, at, u'W');
    at += format.weightDigits;
    format.amountDigits = runOf(pattern, at, u'A');
    at += format.amountDigits;
    // After the P, W and A runs, at most one C may follow.
    format.check = at < pattern.size() && pattern[at] == u'C';
    if (format.check)
        ++at;
    if (at != pattern.size())
        return fail(QStringLiteral("只能由标识数字、P、W、A、C 依次组成"));
    if (format.weightDigits == 0 && format.amountDigits == 0)
        return fail(QStringLiteral("应含重量(W)或金额(A)"));
    const bool both = format.weightDigits > 0 && format.amountDigits > 0;
    // 2PPPPPPAAAAAC is 1 + 6 + 5 + 1 = 13 characters long, and 2PPPPPPWWWWWAAAAAC is 1 + 6 + 5 + 5
    // + 1 = 18.
    const qsizetype wanted = both ? 18 : 13;
    if (pattern.size() != wanted)
        return fail(both ? QStringLiteral("含重量和金额的秤码应为18位") : QStringLiteral("秤码应为13位"));
    for (const int digits : {format.weightDigits, format.amountDigits})
        if (digits != 0 && (digits < 4 || digits > 6))
            return fail(QStringLiteral("重量和金额应为4到6位"));
    return FormatParse{format, {}};
}

FormatList ParseFormats(const QString& text)
{
    FormatList list;
    // "-" gives an empty list with no error; blank parts between semicolons are skipped.
    if (text.trimmed() == Off)
        return list;
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty())
            continue;
        FormatParse parsed = ParseFormat(part);
        // The first bad part discards the formats read so far and returns its error.
        if (!parsed.format)
            return FormatList{{}, parsed.error};
        for (const Format& other : list.formats)
            if (other.pattern.size() == parsed.format->pattern.size() &&
                (other.flag.startsWith(parsed.format->flag) || parsed.format->flag.startsWith(other.flag)))
                return FormatList{{},
                                  QStringLiteral("秤码格式 \"%1\" 与 \"%2\" 标识和长度相同,无法区分")
                                      .arg(other.pattern, parsed.format->pattern)};
        list.formats.append(*parsed.format);
    }
    return list;
}

QString FormatsText(const QList<Format>& formats)
{
    if (formats.isEmpty())
        return Off;
    QStringList patterns;
    for (const Format& format : formats)
        patterns.append(format.pattern);
    return patterns.join(u';');
}

QString DefaultFormatsText()
{
    return QStringLiteral("2PPPPPPAAAAAC;2PPPPPPWWWWWAAAAAC");
}

QList<Format> ConfiguredFormats(const QString& configPath)
{
    const QString text =
        config::ReadIniValue(configPath, QString::fromLatin1(ConfigSection), QString::fromLatin1(ConfigKey));
    // A blank setting falls back to the defaults; an invalid list yields no formats.
    FormatList list = ParseFormats(text.trimmed().isEmpty() ? DefaultFormatsText() : text);
    // A list spoilt by hand in the file reads no code as a scale code; the settings window shows why.
    return list.formats;
}

void SaveFormats(const QString& configPath, const QList<Format>& formats)
{
    config::WriteIniValue(configPath, QString::fromLatin1(ConfigSection), QString::fromLatin1(ConfigKey),
                          FormatsText(formats));
}

QChar CheckDigit(QStringView digits)
{
    int sum = 0;
    int weight = 3;
    // From the rightmost digit, the weights alternate 3, 1, 3 and so on. For "201234500680" the
    // sum is 55, so the check digit is (10 - 5) % 10 = 5.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i].unicode() - u'0') * weight;
        weight = 4 - weight;
    }
    return QChar(u'0' + (10 - sum % 10) % 10);
}

Reading Read(QStringView code, const QList<Format>& formats)
{
    Reading reading;
    if (!allDigits(code))
        return reading;
    for (const Format& format : formats) {
        // The first format with the code's length and flag decides. A failed check digit returns
        // BadCheck without trying later formats.
        if (code.size() != format.pattern.size() || !code.startsWith(format.flag))
            continue;
        if (format.check && CheckDigit(code.first(code.size() - 1)) != code.back()) {
            reading.outcome = Reading::Outcome::BadCheck;
            return reading;
        }
        qsizetype at = format.flag.size();
        reading.outcome = Reading::Outcome::Read;
        reading.plu = code.mid(at, format.pluDigits).toString();
        at += format.pluDigits;
        if (format.weightDigits > 0)
            reading.grams = digitsValue(code.mid(at, format.weightDigits));
        at += format.weightDigits;
        if (format.amountDigits > 0)
            reading.amount =
                Currency::fromRaw(digitsValue(code.mid(at, format.amountDigits)) * (Currency::Scale / 100));
        return reading;
    }
    return reading;
}

QString ExampleCode(const Format& format)
{
    QString code = format.flag;
    // With the default 13-digit format this builds 201234500680 and then appends check digit 5.
    code += format.pluDigits == 6 ? QStringLiteral("012345") : QStringLiteral("12345");
    if (format.weightDigits > 0)
        code += QStringLiteral("%1").arg(532, format.weightDigits, 10, QLatin1Char('0'));
    if (format.amountDigits > 0)
        code += QStringLiteral("%1").arg(680, format.amountDigits, 10, QLatin1Char('0'));
    if (format.check)
        code += CheckDigit(code);
    return code;
}

QString DescribeReading(const Reading& reading)
{
    switch (reading.outcome) {
    case Reading::Outcome::NotScale:
        return QStringLiteral("不是秤码(按普通条码查找)");
    case Reading::Outcome::BadCheck:
        return QStringLiteral("条码校验失败");
    case Reading::Outcome::Read:
        break;
    }
    QString text = QStringLiteral("货号 ") + reading.plu;
    if (reading.grams)
        text += QStringLiteral(", 重量 ") + KgText(*reading.grams);
    if (reading.amount)
        text += QStringLiteral(", 金额 ") + reading.amount->toText() + QStringLiteral("元");
    return text;
}

Currency AmountOfWeight(qint64 grams, Currency perKg)
{
    // ten-thousandths of a yuan: perKg * grams / 1000, then to whole fen (100 of them), halves up
    constexpr std::int64_t Fen = Currency::Scale / 100;
    // 12.80 yuan/kg (raw 128000) times 532 g gives 68096000.
    const std::int64_t exact = perKg.raw() * grams; // in 1/1000 ten-thousandths; within 1e10 * 1e5
    const std::int64_t perFen = 1000 * Fen;
    // Adding half of perFen rounds half up: (68096000 + 50000) / 100000 = 681 fen, which is 6.81
    // yuan.
    return Currency::fromRaw((exact + perFen / 2) / perFen * Fen);
}

qint64 WeightOfAmount(Currency amount, Currency perKg)
{
    // A price per kilogram of zero or below gives 0 grams.
    if (perKg.raw() <= 0)
        return 0;
    // The result is rounded half up: 6.80 yuan at 12.80 yuan/kg gives (68000000 + 64000) / 128000
    // = 531 g.
    return (amount.raw() * 1000 + perKg.raw() / 2) / perKg.raw();
}

WeighedLine PriceReading(const Reading& reading, Currency perKg, Currency memberPerKg)
{
    bounds::CheckPrice(perKg, QStringLiteral("每千克售价"));
    bounds::CheckPrice(memberPerKg, QStringLiteral("每千克会员价"));
    WeighedLine line;
    line.perKg = perKg;
    line.memberPerKg = memberPerKg;
    // A code with an amount keeps it as the line's amount. The weight comes from the code or, when
    // the code has no weight digits, from the amount and the price per kilogram.
    if (reading.amount) {
        line.amount = *reading.amount;
        line.grams = reading.grams ? *reading.grams : WeightOfAmount(line.amount, perKg);
        // The member pays the printed amount at the member's share of the price per kilogram.
        constexpr std::int64_t Fen = Currency::Scale / 100;
        // Computes amount * memberPerKg / perKg, rounded half up to the fen. 6.80 at 12.00 and
        // 12.80 yuan/kg gives 6.375, so 6.38. With a zero price per kilogram the member pays the
        // full amount.
        line.memberAmount =
            perKg.raw() == 0
                ? line.amount
                : Currency::fromRaw((line.amount.raw() * memberPerKg.raw() + perKg.raw() * Fen / 2) /
                                    (perKg.raw() * Fen) * Fen);
    } else {
        // A code with only a weight is priced at both rates from that weight.
        line.grams = reading.grams.value_or(0);
        line.amount = AmountOfWeight(line.grams, perKg);
        line.memberAmount = AmountOfWeight(line.grams, memberPerKg);
    }
    // The member amount never exceeds the regular amount.
    line.memberAmount = std::min(line.memberAmount, line.amount);
    // The weight is checked after pricing, so a weight derived from the amount is bounded too.
    if (line.grams <= 0 || line.grams > MaxGrams)
        throw BoundsError(QStringLiteral("秤码重量 %1 无效").arg(KgText(line.grams)));
    if (line.amount.raw() <= 0)
        throw BoundsError(QStringLiteral("秤码金额为0,未加入"));
    bounds::CheckPrice(line.amount, QStringLiteral("金额"));
    return line;
}

bool IsPlu(const QString& plu)
{
    return (plu.size() == 5 || plu.size() == 6) && allDigits(plu);
}

std::optional<qint64> ParseKg(const QString& text)
{
    const std::optional<Currency> kg = Currency::parse(text);
    constexpr std::int64_t PerGram = Currency::Scale / 1000;
    // Only whole grams are accepted. With Scale / 1000 raw units per gram, "0.532" gives 532,
    // while "0.5325" and negative weights are refused.
    if (!kg || kg->raw() < 0 || kg->raw() % PerGram != 0)
        return std::nullopt;
    return kg->raw() / PerGram;
}

QString KgNumber(qint64 grams)
{
    // One gram is a thousandth of a Currency unit, so kilograms print in Currency's text form.
    return Currency::fromRaw(grams * (Currency::Scale / 1000)).toText();
}

QString KgText(qint64 grams)
{
    return KgNumber(grams) + QStringLiteral("kg");
}

QString PerKgText(Currency perKg)
{
    return perKg.toText() + QStringLiteral("元/kg");
}

} // namespace scale
