#pragma once

#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/uGetDataThread.h"

#include <QString>
#include <QStringList>

#include <tuple>

// The sales the crash harness runs, shared by the child process that is killed and the test that
// checks what it left behind.
namespace crashsale {

// Local stock of the standalone sale: barcode, name, price, member price.
struct StockGoods
{
    const char* code;
    const char* name;
    const char* price;
    const char* memberPrice;
};
inline constexpr StockGoods kCola{"6901234567892", "可口可乐", "3", "2.5"};
inline constexpr StockGoods kChips{"6909876543210", "薯片", "6.5", "6"};
// Standalone: cola, cola, chips, then a no-barcode item of 12.5.
inline const QStringList kStandaloneScans = {QString::fromLatin1(kCola.code), QString::fromLatin1(kCola.code),
                                             QString::fromLatin1(kChips.code)};
inline const QString kNoBarcodePrice = QStringLiteral("12.5");

// Online: goods on the server (rice 55 / member 50, soy sauce 12.5), rice twice and soy sauce, with
// a member and a coupon of 10 off 100: 112.5 payable.
inline const QString kRice = QStringLiteral("2000000000015");
inline const QString kSoy = QStringLiteral("2000000000022");
inline const QStringList kOnlineScans = {kRice, kRice, kSoy};
inline const QString kMember = QStringLiteral("13900000000");
inline const QString kCoupon = QStringLiteral("10010");
inline const QString kPayable = QStringLiteral("112.5");
inline const QString kPaymentCode = QStringLiteral("134567890123456789"); // the sandbox pays it

// Puts rice and soy sauce on the server the program is signed in to, in subcategory `typeId`;
// false when the server refused one of them.
inline bool AddOnlineGoods(const QString& typeId)
{
    bool added = true;
    for (const auto& [code, name, price, vip] :
         {std::tuple{kRice, "大米 5kg", "55", "50"}, std::tuple{kSoy, "酱油", "12.5", ""}}) {
        const api::Goods goods{QString::fromUtf8(name),
                               typeId,
                               QStringLiteral("1"),
                               QString::fromUtf8(price),
                               QStringLiteral("件"),
                               QStringLiteral("1000"),
                               code,
                               QString::fromUtf8(vip)};
        added = added && Json::parseObject(RequestText(api::pcAddGoods(goods))).text("status") == u"200";
    }
    return added;
}
// Environment variable with the customer's payment code, when not kPaymentCode: a code is good for
// one charge, so every customer of a run of sales shows a code of their own.
inline constexpr const char* kPaymentCodeVariable = "KOVORA_PAYMENT_CODE";
inline QString PaymentCode()
{
    const QString code = qEnvironmentVariable(kPaymentCodeVariable);
    return code.isEmpty() ? kPaymentCode : code;
}

// Toast of a finished settlement; the child writes every toast to its progress file.
inline const QString kSettledToast = QStringLiteral("收款已完成/请打印小票");

// Environment variable with the number of the sync at which the child ends itself.
inline constexpr const char* kCrashAtVariable = "KOVORA_CRASH_AT_SYNC";
// Environment variable that makes the child a cashier after a restart who scans the goods again
// and starts checkout, but stops at the member step: whatever the program settles on its own
// before a new sale happens, nothing is paid.
inline constexpr const char* kResumeVariable = "KOVORA_CRASH_RESUME";

} // namespace crashsale
