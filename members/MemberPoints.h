#pragma once

#include <QString>
#include <optional>

namespace memberpoints {

// The points a member keeps after redeeming amount, in the shortest number text (100 - 30 gives
// 70, 10.5 - 3 gives 7.5). Both texts are read as currency; a text that is not a number throws
// ConvertError. No value when the amount is larger than the points; all of them may be redeemed.
std::optional<QString> PointsAfterRedeem(const QString& points, const QString& amount);

} // namespace memberpoints
