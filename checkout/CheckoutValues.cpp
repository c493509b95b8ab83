/*
 * Holds the checkout's shared values as globals and derives the amount payable from them;
 * ResetCheckoutValues clears every one before a new checkout.
 */
#include "checkout/CheckoutValues.h"

#include <algorithm>

QString MemberPhone;
QString CouponCode;
Currency RegularTotal;
Currency MemberTotal;
Currency CouponThreshold;
Currency CouponAmount;

bool CouponApplies(Currency threshold, Currency amount, Currency regularTotal)
{
    // Both values must be above zero, and reaching the threshold exactly counts: threshold 50,
    // amount 5 and total 50 apply.
    return threshold > Currency() && amount > Currency() && threshold <= regularTotal;
}

bool CouponApplies()
{
    return CouponApplies(CouponThreshold, CouponAmount, RegularTotal);
}

Currency AmountPayable()
{
    // Without a member, neither the coupon nor the member total counts.
    if (MemberPhone.isEmpty())
        return RegularTotal;
    return CouponApplies() ? CouponPayable(RegularTotal, CouponAmount) : MemberTotal;
}

Currency CouponPayable(Currency regularTotal, Currency couponAmount)
{
    // A coupon worth more than the sale makes it free; it never owes the customer money.
    return std::max(regularTotal - couponAmount, Currency());
}

void ResetCheckoutValues()
{
    MemberPhone.clear();
    CouponCode.clear();
    RegularTotal = MemberTotal = CouponThreshold = CouponAmount = Currency();
}
