/*
 * Reads both texts as Currency, refuses an amount above the held points, and returns the
 * difference as text.
 */
#include "members/MemberPoints.h"

#include "services/Currency.h"

namespace memberpoints {

std::optional<QString> PointsAfterRedeem(const QString& points, const QString& amount)
{
    const Currency held = Currency::fromText(points);
    const Currency taken = Currency::fromText(amount);
    if (taken > held)
        return std::nullopt;
    return (held - taken).toText();
}

} // namespace memberpoints
