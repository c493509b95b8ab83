#pragma once

// What the server keeps of a sale to check money against it: the prices a reported sale must agree
// with, the sale as recorded (lines with their unit prices, member, coupon, amount paid, payment
// order, what was returned and refunded), and the refund a return of some of its lines is due,
// computed exactly as the till computes it (checkout/Returns.cpp, returns::Refund).

#include "server/Amount.h"
#include "server/Database.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovora::server {

// The code that marks a cart line without barcode; such lines have no goods and no stock.
constexpr std::string_view kNoBarcode = "0000000000000";

// The largest unit price the till accepts (bounds::MaxUnitPrice): the most a line the server has
// no price for (a no-barcode line, whose price the cashier types, or unknown goods) may cost.
constexpr Amount kTillMaxUnitPrice = Amount{1000000} * kAmountScale;
// A sale may reach the server long after its goods were scanned (a till's outbox keeps it through
// an outage, as long as its report key lasts): its amount is checked against every price its goods
// had within this time before the report, so a price change in between never refuses it forever.
constexpr int64_t kPriceGraceMs = int64_t{30} * 24 * 3600 * 1000;

// Keeps the goods' prices in force until now before they are replaced by new ones (nothing when
// they stay the same), inside the caller's transaction, and forgets those older than kPriceGraceMs.
void notePriceChange(Connection& db, int64_t shopId, std::string_view barCode, Amount newPrice,
                     std::optional<Amount> newVipPrice, int64_t now);

// The name of the lock (Connection::lockKey) a sale number's recording and returns take turns on;
// sale numbers are compared without regard to case.
std::string saleKey(int64_t shopId, std::string_view orderNo);

// A sale's or return's change of one goods' stock (by barcode; lines without barcode are left out).
struct StockChange
{
    std::string code;
    int64_t by = 0;
};
// Changes the stock of the goods by atomic updates. Concurrent sales and returns lock the rows they
// change in one order (the shop's goods version first, then the goods by barcode), so two of them
// never wait for each other in a circle; call it as the last change before the commit (on
// PostgreSQL the updates go out with it, in one round trip).
void changeStock(Connection& db, int64_t shopId, std::vector<StockChange> changes);

// One line of a sale report: a barcode and its quantity. A weighed line (quantity 1) also carries
// its weight and the amounts the till charged for it, regular and member.
struct ReportedLine
{
    std::string code;
    int64_t quantity = 0;
    int64_t grams = 0;
    Amount amount = 0;
    Amount memberAmount = 0;
};

// The amount of a weight at a price per kilogram, to the fen (halves up), as the till computes it.
Amount weightAmount(Amount perKg, int64_t grams);

// A unit price with its member price, if the goods have one.
struct Prices
{
    Amount price = 0;
    std::optional<Amount> vipPrice;
    Amount member() const { return vipPrice.value_or(price); }
};

// What the server knows of one line's goods when a sale is reported: nothing for goods it does not
// know; else their name, prices now, whether they are sold by weight, and the prices they had within
// kPriceGraceMs before they changed, the latest first.
struct GoodsPrices
{
    std::optional<Prices> current;
    std::string name;
    bool weighed = false;
    std::vector<Prices> earlier;
};
// One look-up per line, shared by payableRange and pricesToKeep.
std::vector<GoodsPrices> loadPrices(Connection& db, int64_t shopId, const std::vector<std::string>& codes,
                                    int64_t now);

// The range an honest till's amount payable lies in for these lines, at every price their goods
// had within kPriceGraceMs: from the member total (with a member) or the regular total, less a
// coupon that may apply, to the regular total. `coupon`: the coupon the report names (empty: any
// coupon of the shop that could apply to this member).
struct PayableRange
{
    Amount low = 0;
    Amount high = 0;
};
PayableRange payableRange(Connection& db, int64_t shopId, const std::vector<ReportedLine>& lines,
                          const std::vector<GoodsPrices>& goods, const std::optional<std::string>& member,
                          const std::string& coupon);

// The name and unit prices kept with each line of a sale being recorded (nothing for goods the
// server does not know): the goods' prices now, or, when the amount is the amount payable at the
// prices the goods had just before their last change and not at today's, those (the goods were
// scanned before the change).
struct KeptPrices
{
    std::optional<std::string> name;
    std::optional<Amount> price;
    std::optional<Amount> vipPrice; // the regular price for goods without a member price
};
std::vector<KeptPrices> pricesToKeep(Connection& db, int64_t shopId, const std::vector<ReportedLine>& lines,
                                     const std::vector<GoodsPrices>& goods,
                                     const std::optional<std::string>& member, const std::string& coupon,
                                     Amount total);

// A recorded line: its unit prices as recorded with the sale (member price = regular price for
// goods without one). `estimated`: a line the server had no price for whose price could not be
// told apart from the other such lines of the sale (the price shown is an even share).
struct RecordedLine
{
    int position = 0;
    std::string code;
    std::string name;
    Amount price = 0;
    Amount vipPrice = 0;
    int64_t quantity = 0;
    int64_t returned = 0;
    int64_t grams = 0; // a weighed line's weight (its prices are then the line's amounts)
    bool estimated = false;
};

struct RecordedSale
{
    int64_t id = 0;
    std::string orderNo;
    int64_t createdMs = 0;
    std::string cashier;
    std::optional<std::string> member;
    std::string coupon;      // the coupon the sale used, empty for none
    Amount paid = 0;         // the amount payable the sale was recorded with
    std::string tradeNo;     // the payment order of a WeChat sale, empty for cash
    bool priced = false;     // false: recorded before prices were kept (shown at today's prices)
    Amount refunded = 0;     // sum of the refunds of its returns so far
    Amount unknownValue = 0; // what the lines without a known price were worth together
    std::vector<RecordedLine> lines;

    bool isMember() const { return member.has_value(); }
    Amount left() const { return paid > refunded ? paid - refunded : 0; }
};

// The sale recorded under this sale number in the shop (the case of letters does not matter).
std::optional<RecordedSale> findSale(Connection& db, int64_t shopId, std::string_view orderNo);

// Returned quantities per barcode spread over the sale's lines in their order: the quantity per
// line (same order as sale.lines), or nothing when a code was not sold or more is returned than
// is left of it.
// Returned quantities by line position (1, 2, ...), as tills that sell weighed goods name them:
// every position must be a line of the sale with that much left to return.
std::optional<std::vector<int64_t>> returnedByPosition(const RecordedSale& sale,
                                                       const std::map<int, int64_t>& byPosition);
std::optional<std::vector<int64_t>> returnedPerLine(const RecordedSale& sale,
                                                    const std::map<std::string, int64_t>& byCode);

// The refund a return of these quantities (per line) is due. `exact`: the till's amount must be
// this one; otherwise (a sale recorded before prices were kept, or lines whose prices cannot be
// told apart) it may be anything up to it.
struct RefundDue
{
    Amount amount = 0;
    bool exact = true;
};
RefundDue refundDue(const RecordedSale& sale, const std::vector<int64_t>& quantities);

// The till's refund formula on plain numbers (returns::Refund): `gross` and `base` are the
// returned lines' and all lines' value at the prices paid before a coupon; the amount paid is
// shared out in proportion, to the cent, half up; the return that completes the sale gets what is
// left; never more than what is left.
Amount tillRefund(Amount gross, Amount base, Amount paid, Amount left, bool completesSale);

} // namespace kovora::server
