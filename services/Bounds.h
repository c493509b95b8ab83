#pragma once

#include "services/Currency.h"

#include <QString>

// The bounds of every amount and quantity the program accepts, whether typed, scanned, read from
// the database or received from the server. A value outside them is refused with a BoundsError
// that names the field, before any statement or request uses it.
namespace bounds {

// A unit price (sale, purchase or member price, a no-barcode price).
inline constexpr Currency MaxUnitPrice = Currency::fromUnits(1'000'000);
// Money handed over at the till, and totals and coupon values of one sale.
inline constexpr Currency MaxSaleAmount = Currency::fromUnits(100'000'000);
// The quantity of one cart line.
inline constexpr qint64 MaxQuantity = 100'000;
// The stock of one product.
inline constexpr qint64 MaxStock = 1'000'000'000;

// The value when it lies in [0, max]; throws BoundsError naming the field otherwise.
Currency CheckAmount(Currency value, Currency max, const QString& field);
qint64 CheckCount(qint64 value, qint64 max, const QString& field);

inline Currency CheckPrice(Currency value, const QString& field)
{
    return CheckAmount(value, MaxUnitPrice, field);
}
inline qint64 CheckQuantity(qint64 value, const QString& field = QStringLiteral("数量"))
{
    return CheckCount(value, MaxQuantity, field);
}
inline qint64 CheckStock(qint64 value, const QString& field = QStringLiteral("库存"))
{
    return CheckCount(value, MaxStock, field);
}

// A member price: members never pay more than the sale price. Throws BoundsError naming both.
Currency CheckMemberPrice(Currency memberPrice, Currency salePrice);

// A price text as typed or received: parsed and checked; throws ConvertError or BoundsError.
Currency ParsePrice(const QString& text, const QString& field);

} // namespace bounds
