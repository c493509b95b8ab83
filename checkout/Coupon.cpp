/*
 * Turns the server's answer to a coupon check into a Decision: the coupon's threshold and amount,
 * whether it is accepted, the amount payable, and the texts for the tip and message box. The
 * server's values, parsed and bounded, replace the caller's values only when the answer confirms.
 */
#include "checkout/Coupon.h"

#include "checkout/CheckoutValues.h"
#include "services/Bounds.h"
#include "services/ServerReplies.h"

namespace coupon {

namespace {

Currency couponValue(const QString& text, const QString& field)
{
    // Coupon values are parsed from text and must stay within the largest sale amount.
    return bounds::CheckAmount(Currency::fromText(text), bounds::MaxSaleAmount, field);
}

} // namespace

Decision Decide(const replies::Answer& answer, Currency threshold, Currency amount, Currency regularTotal)
{
    Decision d;
    // Only a coupon the server confirms counts: an earlier coupon's values never make a refused or
    // unanswered one apply, and they do not stay with the sale.
    if (answer.confirms()) {
        // The caller's values stand for any field the reply leaves empty.
        d.threshold = threshold;
        d.amount = amount;
        const replies::Coupon info = replies::ReadCoupon(answer.json);
        if (!info.threshold.isEmpty())
            d.threshold = couponValue(info.threshold, QStringLiteral("优惠劵门槛"));
        if (!info.amount.isEmpty())
            d.amount = couponValue(info.amount, QStringLiteral("优惠劵金额"));
    }
    // A confirmed coupon can still fail its condition: threshold 50, amount 5 and total 40 fail,
    // and the tip names the 50 to reach.
    if (answer.confirms() && CouponApplies(d.threshold, d.amount, regularTotal)) {
        d.accepted = true;
        d.payable = CouponPayable(regularTotal, d.amount);
        d.tipCaption = QStringLiteral("优惠劵满足使用条件, 减免 ") + d.amount.toText() +
                       QStringLiteral("元 , 谢谢您的使用");
        d.tipText = QStringLiteral("恭喜！");
    } else if (answer.confirms()) {
        d.tipCaption = QStringLiteral("优惠劵使用失败");
        d.tipText = QStringLiteral("使用条件不足！需满足购物") + d.threshold.toText() +
                    QStringLiteral("元,才能正常使用!");
        d.boxCaption = QStringLiteral("优惠劵使用失败");
        d.boxText = QStringLiteral("不满足使用条件！");
    } else if (answer.refuses()) {
        d.tipCaption = QStringLiteral("优惠劵无效");
        d.tipText = QStringLiteral("请勿使用！");
        d.boxCaption = QStringLiteral("请勿使用");
        d.boxText = QStringLiteral("优惠劵无效！");
    } else {
        d.tipCaption = QStringLiteral("优惠劵无效");
        d.tipText = QStringLiteral("未知错误！请勿使用");
        d.boxCaption = QStringLiteral("优惠劵无效");
        d.boxText = QStringLiteral("未知错误！请重新输入优惠劵！");
    }
    return d;
}

} // namespace coupon
