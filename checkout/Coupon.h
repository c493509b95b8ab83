#pragma once

#include "services/Currency.h"

#include <QString>

namespace replies {
struct Answer;
}

// The coupon of the member step: what the server's answer about an entered coupon means for the
// sale.
namespace coupon {

struct Decision
{
    bool accepted = false;
    // The coupon values kept for the sale: those of a "200" answer where it gives them, the
    // earlier ones where it leaves them out; none without a "200" answer.
    Currency threshold;
    Currency amount;
    // With an accepted coupon, the regular total less the coupon (never below 0).
    Currency payable;
    // The toast shown in any case, and the message box of a refusal (empty when accepted).
    QString tipCaption, tipText;
    QString boxCaption, boxText;
};

// Decides on a coupon from the server's answer to CouponInfo. The coupon applies when the server
// confirms it, both its values are positive and the regular total reaches the threshold. Throws BoundsError
// or ConvertError for a coupon value that is no amount or lies outside the sale's bounds.
Decision Decide(const replies::Answer& answer, Currency threshold, Currency amount, Currency regularTotal);

} // namespace coupon
