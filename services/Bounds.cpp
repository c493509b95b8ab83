/*
 * Checks amounts, counts and member prices against their bounds, and throws BoundsError with a
 * message naming the field, the value and the allowed maximum. Price text is parsed first and then
 * checked the same way.
 */
#include "services/Bounds.h"

#include "services/Errors.h"

namespace bounds {

namespace {

[[noreturn]] void refuse(const QString& field, const QString& value, const QString& max)
{
    throw BoundsError(QStringLiteral("%1 %2 超出允许的范围(0 至 %3)").arg(field, value, max));
}

} // namespace

Currency CheckAmount(Currency value, Currency max, const QString& field)
{
    // Currency() is zero, so the accepted range is [0, max] with both ends included. A price of
    // exactly 1000000 passes MaxUnitPrice.
    if (value < Currency() || value > max)
        refuse(field, value.toText(), max.toText());
    return value;
}

qint64 CheckCount(qint64 value, qint64 max, const QString& field)
{
    if (value < 0 || value > max)
        refuse(field, QString::number(value), QString::number(max));
    return value;
}

Currency CheckMemberPrice(Currency memberPrice, Currency salePrice)
{
    if (memberPrice > salePrice)
        throw BoundsError(QStringLiteral("会员折后价 %1 高于商品售价 %2,会员价不能高于售价")
                              .arg(memberPrice.toText(), salePrice.toText()));
    return memberPrice;
}

Currency ParsePrice(const QString& text, const QString& field)
{
    const std::optional<Currency> value = Currency::parse(text);
    if (!value)
        throw ConvertError(QStringLiteral("%1 '%2' 不是有效的金额").arg(field, text));
    // Text that does not parse throws ConvertError; parsed text is then checked against
    // MaxUnitPrice.
    return CheckPrice(*value, field);
}

} // namespace bounds
