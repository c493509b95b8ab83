#include "checkout/CheckoutValues.h"

QString MemberPhone;
QString CouponCode;
Currency RegularTotal;
Currency MemberTotal;
Currency CouponThreshold;
Currency CouponAmount;
int CheckoutKeyEnabled = 1;
int ClearCartPending = 0;

bool CouponApplies(Currency threshold, Currency amount, Currency regularTotal)
{
    return threshold > Currency() && amount > Currency() && threshold <= regularTotal;
}

bool CouponApplies()
{
    return CouponApplies(CouponThreshold, CouponAmount, RegularTotal);
}

Currency AmountPayable()
{
    if (MemberPhone.isEmpty())
        return RegularTotal;
    return CouponApplies() ? RegularTotal - CouponAmount : MemberTotal;
}

void ResetCheckoutValues()
{
    MemberPhone.clear();
    CouponCode.clear();
    RegularTotal = MemberTotal = CouponThreshold = CouponAmount = Currency();
}
