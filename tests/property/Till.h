#pragma once

#include "platform/Modal.h"
#include "services/Currency.h"
#include "tests/checkout/CheckoutTest.h"
#include "tests/e2e/ServerE2E.h"
#include "tests/support/FaultProxy.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class TFormMain;
class TFormPay;
class TFormToPay;
class TDM;
namespace journal {
struct Entry;
}

// A till driven as a cashier drives it: the real windows on the offscreen platform, in front of the
// real reference server behind a fault-injecting proxy, with both clocks moved by the test. Every
// action tells what the cashier saw and handed over (cash, payment codes); the checks compare that
// with the till's database, the sale journal, the server's database and the payment sandbox.
namespace property_test {

// Goods of the shop: on the server, and so scannable at the till.
struct Goods
{
    const char* code;
    const char* name;
    const char* price;
    const char* vipPrice; // empty: none
};
inline constexpr Goods kCatalogue[] = {
    {"6901234567892", "可乐", "3", ""},
    {"6909876543210", "薯片", "6.5", "6"},
    {"6920000000017", "大米 5kg", "55", "50"},
    {"6920000000024", "酱油", "12.5", ""},
};
inline constexpr int kCatalogueSize = int(std::size(kCatalogue));
inline constexpr qint64 kInitialStock = 1000;

// Goods sold by weight: priced per kilogram, stocked in grams, found by the PLU a scale prints on
// the bag's code.
struct WeighedGoods
{
    const char* code;
    const char* name;
    const char* plu;
    const char* perKg;
    const char* memberPerKg; // empty: none
};
inline constexpr WeighedGoods kWeighed[] = {
    {"6930000000017", "苹果", "012345", "12.8", "9.9"},
    {"6930000000024", "香蕉", "000123", "6", ""},
};
inline constexpr int kWeighedSize = int(std::size(kWeighed));
inline constexpr qint64 kInitialGrams = 500'000;
// A PLU no goods of the shop carries.
inline constexpr const char* kUnknownPlu = "099999";

// A bag's code as the scale printed it, one with a wrong check digit, one of a PLU the shop does
// not know, or the weighed goods' own barcode (which says nothing of a weight).
enum class ScaleScan { Good, BadCheck, UnknownPlu, OwnBarcode };

// Members and coupons of the demo shop.
inline constexpr const char* kMembers[] = {"13900000001", "13900000002"};
inline constexpr const char* kCoupons[] = {"5005", "10010"}; // 50 / 5 off, 100 / 10 off, no use limit

// Cashiers of the shop who sell at its tills (the owner comes after them).
inline constexpr int kCashiers = 2;

// How the customer pays.
enum class Payment {
    CashEnough,   // more cash than payable, change given
    CashExact,    // the amount payable rounded up to whole yuan
    WeChatFresh,  // a payment code never shown before (the sandbox pays it)
    WeChatReused, // a code an earlier customer showed
    WeChatNever,  // a code the customer never confirms (ends in 0000)
};
const char* PaymentName(Payment payment);

// What the cashier does when the payment window says the WeChat payment failed or is unknown.
enum class AfterFailure {
    Close,     // closes the payment window
    TakeCash,  // takes cash instead
    PressEnter // presses Enter in the payment-code field to ask again
};
const char* AfterFailureName(AfterFailure after);

// A scan that arrives while the checkout's windows are busy.
enum class StrayScan {
    None,
    IntoFloat,  // while the opening-float box opens
    DuringPoll, // while the WeChat payment polls
};

struct Checkout
{
    int member = -1; // index into kMembers, -1 without a member
    int coupon = -1; // index into kCoupons, -1 without
    Payment payment = Payment::CashEnough;
    int extraCash = 0; // yuan above the payable amount
    int reuse = 0;     // which earlier code, for a reused one
    AfterFailure after = AfterFailure::Close;
    bool confirm = true; // the cashier's answer to a question of the till
    int openingFloat = 0;
    StrayScan stray = StrayScan::None;
    int strayGoods = 0; // what the stray scan is, index into kCatalogue
};

// Where a click lands in the cart window.
enum class ClickTarget { Row, EmptyList, Footer };
// A button of the selected row.
enum class LineButton { Add, Reduce, Delete };

// The fault the network does to the next requests (or to every request while it is down).
struct NetworkFault
{
    testing_support::Fault fault = testing_support::Fault::Refuse;
    std::string endpoint; // empty: any request
    int count = 1;        // 0: every request until the network is back
};

// A sale as the server recorded it.
struct ServerSale
{
    QString orderNo;
    QString total;
    QString member;
    QStringList lines; // barcode x quantity
    QString cashier;
    qint64 createdMs = 0; // the moment the server recorded it at, by its clock
};

// One customer at the till: what was payable, what the customer handed over.
struct Customer
{
    int number = 0;
    QString cashier;
    QString saleNo;
    Currency payable;
    Currency cash;        // received less change, when the till settled in cash
    QStringList codes;    // payment codes shown
    int till = 0;         // the till the customer paid at
    QStringList sent;     // of those, the codes whose payment request went out while this customer paid
    bool asked = false;   // the till asked the cashier (a question naming an amount) before cash
    bool settled = false; // the payment window said the sale was paid (receipt button or closed paid)
};

class Till : public checkout_test::CheckoutTest, public ReferenceShop
{
public:
    Till();
    ~Till() override;

    // The cashier's steps.
    void scanKnown(int goods);
    void scanUnknown(int seed);
    // Scans a scale's code of weighed goods: the format (index into the shop's formats), the weight.
    void scanScale(int goods, int format, qint64 grams, ScaleScan kind);
    void click(ClickTarget target, int row);
    void changeLine(int row, LineButton button);
    void hold(bool scanIntoNote);
    void recall();
    void checkout(const Checkout& how);
    void restart();
    // The program starts again and the last cashier resumes selling with his PIN, without the
    // server (as while it is away), until the next sign-in.
    void restartAndResume();
    // The program's process ends and starts again on the till's files, its windows closed.
    void startAgain();
    void signInAs(int cashier);
    // The cashier goes to the other till of the shop (its own database) and signs in there.
    void moveToTill(int till);
    void returnPart(int sale, int lineMask, bool wechat);
    // Opens a sale in the return window and returns one piece of each line in lineMask (none: the
    // window is only opened, and what it asks is answered yes).
    void openReturn(const QString& saleNo, int lineMask, bool wechat);
    void reprint(int sale);
    void shiftSummary();
    // Minutes and a moment (a second and a half) pass.
    void timePasses(int minutes);
    void network(const NetworkFault& fault);
    void networkBack();
    // The background probe asks the server whether it is back.
    void probe();

    // The network is back, the outbox has been sent until nothing more goes, and every payment order
    // is final and known to the till.
    void settleEverything();

    // Checks every rule that must hold between two steps; the breaks found, empty when none.
    QStringList breaks();
    // Checks the rules that hold once nothing is on its way (after settleEverything).
    QStringList settledBreaks();

    // What the till shows: marks of the toasts and boxes shown so far, and everything shown since.
    std::pair<int, int> shownMark() const { return {int(toasts().size()), int(boxes().size())}; }
    QStringList shownSince(int toastsFrom, int boxesFrom) const;
    // Sales in the journal, of them paid by WeChat, and returns kept.
    struct Tally
    {
        int sales = 0, wechat = 0, returns = 0;
    };
    Tally tally();

    int stepsRun = 0;
    int faultsInjected() const { return proxy.faultsInjected(); }

private:
    // The cashier's hands on modal windows: each modal window the till opens is passed to `plan`.
    class Hands final : public platform::ModalRunner
    {
    public:
        int run(QDialog* dialog) override;
        std::function<void(QDialog*)> plan;
        QList<QPointer<QDialog>> open; // innermost last
        bool answerYes = true;
        QStringList questions; // texts of windows the plan did not know, as asked
    };

    TFormPay* cart() const;
    // The signed-in cashier signs in again: a new session.
    void renewSession();
    // Runs f with the data module of each till in turn.
    void eachTill(const std::function<void(int till)>& f);
    // Sales of every till's journal, oldest first of each till.
    QList<journal::Entry> allSales();
    // What every till's ledger refunded of a sale.
    Currency refundedEverywhere(const QString& saleNo);
    void openWindows();
    void closeWindows();
    // Types a code and Enter at a scanner's speed into whatever has the keyboard focus.
    void scannerTypes(const QString& code);
    QWidget* focusTarget() const;
    // A code scanned into a field that takes scans (a payment code, a receipt's sale number).
    void scanInto(QWidget* field, const QString& code);
    // Text typed by a person into a field, then Enter.
    void typeByHand(QWidget* field, const QString& text);
    qint64 cartQuantity(const QString& code);
    // The cart's lines, oldest first: barcode, quantity, amounts in fen and grams (0: counted).
    QStringList cartLines();
    // Fails a scan whose code neither reached the cart nor was named in a message.
    void judgeScan(const QString& code, bool known, qint64 before, int toastsFrom, int boxesFrom,
                   size_t requestsFrom);
    // Whether a scan that added nothing was explained to the cashier (the network, the goods' copy,
    // which finds a scale code by its PLU).
    bool scanExcused(const QString& code, bool known, const QStringList& shown, size_t requestsFrom,
                     const QString& plu = {});
    void onPaymentWindow(TFormToPay* window, const Checkout& how, Customer& customer);
    void takeCash(TFormToPay* window, const Checkout& how, Customer& customer, bool afterWeChat);
    QString paymentCode(const Checkout& how);
    void drainOutbox();

    // What the server holds.
    QList<ServerSale> serverSales();
    struct Order
    {
        QString tradeNo;
        Currency amount;
        bool paid = false;
        QString codeHash;
    };
    QList<Order> serverOrders();
    struct ServerReturn
    {
        QString returnNo;
        QString saleOrderNo;
        Currency amount;
        QString refund;
        QString tradeNo;
    };
    QList<ServerReturn> serverReturns();

    Hands m_hands;
    // The shop's two tills: their database files and data modules; the cashier is at m_till.
    QStringList m_tillDbs;
    std::vector<std::unique_ptr<TDM>> m_tillDms;
    int m_till = 0;
    std::unique_ptr<TFormMain> m_main;
    testing_support::FaultProxy proxy;
    RequestTimeouts m_savedTimeouts;
    std::shared_ptr<std::atomic<int>> m_faultsLeft;
    NetworkFault m_fault; // the network's fault now (while m_faultsLeft, or for good with count 0)
    // Requests the proxy had seen when the current session resumed without the server.
    size_t m_resumedFrom = 0;

    struct Cashier
    {
        QString phone;
        QString role = QStringLiteral("pay");
        QString session;
        QString reportKey;
        // The cashier's shift at each till as its drawer knows it: the float put in, cash taken
        // less change, cash handed back for returns.
        struct Shift
        {
            Currency openingFloat;
            bool floatTakenByScan = false; // a scan arrived as the float box opened and closed it
            Currency cashIn;
            Currency cashOut;
        };
        Shift shifts[2];
    };
    // The signed-in cashier's shift at the till where the cashier is.
    Cashier::Shift& shiftHere() { return m_cashiers[m_current].shifts[m_till]; }
    QList<Cashier> m_cashiers;
    int m_current = 0;

    std::vector<Customer> m_customers;
    Currency m_cashBack;      // cash handed back for returns, all shifts
    QStringList m_codesShown; // payment codes shown to the till, in order
    QString m_scanDuringWait; // typed by the scanner at the next pause of the program's waits
    bool m_strayPosted = false;
    QString m_strayCode;    // goods of a stray scan, not in the cart before it
    qint64 m_strayPeak = 0; // the most of them the cart held since
    // Notes how many of the stray scan's goods the cart holds now.
    void noteStray();
    // Lets the till's event loop run as it would between two of the cashier's steps: until every
    // scan the input gate took out of a dialog has reached the barcode field.
    void runPending();
    int m_freshCodes = 0;
    QStringList m_returnsShownDone; // return numbers the till called done
    QStringList m_setAside;         // sales whose unknown WeChat payment the cashier set aside for cash
    QStringList m_breaks;           // rules broken during the last step
};

} // namespace property_test
