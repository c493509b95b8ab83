#pragma once

#include <QString>
#include <QStringList>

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
