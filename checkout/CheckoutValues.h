#pragma once

#include "app/Session.h" // the cart flags
#include "services/Currency.h"

#include <QString>

// Checkout values: written by the cart and the member step, read by payment and the receipt.
extern QString MemberPhone; // empty = no member
extern QString CouponCode;  // empty = no coupon
extern Currency RegularTotal;
extern Currency MemberTotal;
extern Currency CouponThreshold;
extern Currency CouponAmount;

// A coupon applies when both its values are positive and the threshold is reached.
bool CouponApplies(Currency threshold, Currency amount, Currency regularTotal);
bool CouponApplies();

// Amount payable: with a member and an applicable coupon, the regular total less the coupon;
// with a member otherwise, the member total; without a member, the regular total.
// Never below 0.
Currency AmountPayable();
// The regular total less a coupon, never below 0.
Currency CouponPayable(Currency regularTotal, Currency couponAmount);

// Empties the member, coupon and totals before a new checkout.
void ResetCheckoutValues();
