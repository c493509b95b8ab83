#pragma once

// What the owner's console reads and changes, one shop at a time: every function takes the shop of
// the signed-in owner and touches nothing of another shop. Changes write their audit line in the
// same transaction. Bad input throws RuleError (plain Chinese words) and changes nothing.

#include "server/Amount.h"
#include "server/Clock.h"
#include "server/Database.h"
#include "server/ShopAdmin.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kovora::server::console {

// Who makes a change: the owner's phone and shop.
struct Actor
{
    std::string phone;
    int64_t shopId = 0;
};

void audit(Connection& db, const Actor& actor, int64_t now, const std::string& action,
           const std::string& detail);

struct AuditLine
{
    int64_t atMs = 0;
    std::string phone;
    std::string action;
    std::string detail;
};
std::vector<AuditLine> auditLines(Connection& db, int64_t shopId, int limit);

// ---------------------------------------------------------------- goods and stock

struct Category
{
    int64_t id = 0;
    std::optional<int64_t> parentId;
    std::string name;
    std::string parentName;
};
// First-level categories first, then each second-level one with its parent's name.
std::vector<Category> categories(Connection& db, int64_t shopId);

struct Goods
{
    std::string barCode;
    std::string name;
    int64_t categoryId = 0;
    std::string categoryName;
    Amount inPrice = 0;
    Amount price = 0;
    std::optional<Amount> vipPrice;
    std::string unit;
    int64_t stock = 0;
};

struct GoodsPage
{
    std::vector<Goods> goods;
    bool more = false; // goods follow the last one shown
};
// The condition that the name of goods `g` contains a text, with the value to bind as ?5 (the shop
// is ?1). `indexed`: answered from the name index.
struct NameMatch
{
    std::string condition;
    std::string value;
    bool indexed = false;
};
NameMatch nameMatch(Connection& db, int64_t shopId, const std::string& text);

// The names of each shop's goods, held for texts of one or two characters: no trigram index answers
// those, and a pass over 100,000 names in the database takes longer than a page may. Brought up to
// date from the goods versions at each use, so what any process wrote is seen.
class NameList
{
public:
    // Visits, in barcode order after `after`, the barcodes whose names hold `text` (ASCII letters
    // in any case) until `visit` returns false.
    void visit(Connection& db, int64_t shopId, const std::string& text, const std::string& after,
               const std::function<bool(const std::string&)>& visit);

private:
    struct Shop
    {
        int64_t version = 0;
        std::map<std::string, std::string> names; // barcode -> name, ASCII letters in lower case
    };
    std::mutex m_mutex;
    std::map<int64_t, Shop> m_shops;
};

// Goods whose barcode starts with `search` or whose name contains it (letters in any case), by
// barcode, up to `pageSize` after the barcode `after`; `categoryId` (0 = all) narrows to one
// second-level category.
GoodsPage findGoods(Connection& db, NameList& names, int64_t shopId, const std::string& search,
                    int64_t categoryId, const std::string& after, int pageSize);
int64_t goodsCount(Connection& db, int64_t shopId);
std::optional<Goods> goodsByCode(Connection& db, int64_t shopId, const std::string& barCode);

// Creates goods (`isNew`, refused when the barcode is taken) or changes their name, prices, unit and
// category; the stock is never changed here (a stock correction does that).
void saveGoods(Connection& db, const Actor& actor, int64_t now, const Goods& goods, bool isNew);

// The reasons a stock is corrected for.
const std::vector<std::string>& stockReasons();

struct StockMove
{
    int64_t atMs = 0;
    std::string barCode;
    int64_t before = 0;
    int64_t after = 0;
    std::string reason;
    std::string phone;
};
// Sets the stock of goods to `counted` and keeps the movement with its reason.
void correctStock(Connection& db, const Actor& actor, int64_t now, const std::string& barCode,
                  int64_t counted, const std::string& reason);
std::vector<StockMove> stockMoves(Connection& db, int64_t shopId, const std::string& barCode, int limit);

// One row of a stock count: counted quantities against the stock as stored.
struct CountLine
{
    std::string barCode;
    std::string name;
    int64_t stock = 0;
    int64_t counted = 0;
};
// Applies a confirmed count: every line whose counted quantity differs from the stock becomes a
// correction "盘点"; `expected` guards against a stock that changed since the differences were
// shown (those lines are refused and nothing is changed).
int applyCount(Connection& db, const Actor& actor, int64_t now, const std::vector<CountLine>& lines);

// Goods as CSV: barcode, name, category (first/second), purchase price, price, member price, unit,
// stock. Written in batches to `write`; false from `write` stops.
void exportGoods(Database& database, int64_t shopId, const std::function<bool(const std::string&)>& write);
// Imports goods from CSV text of the same columns (the header line is recognised and skipped; the
// stock column is ignored: stock changes only by stock-in, sales and corrections). Categories are
// named "一级/二级" and must exist. All rows or none: returns the number of goods written, or
// throws RuleError naming the first bad line.
int importGoods(Connection& db, const Actor& actor, int64_t now, const std::string& csv);

// ---------------------------------------------------------------- sales

struct SalesFilter
{
    int64_t fromMs = 0;
    int64_t toMs = 0;
    std::string cashier; // empty: all
    std::string payment; // "cash", "wechat" or empty
};

struct SaleRow
{
    int64_t id = 0;
    int64_t createdMs = 0;
    std::string orderNo;
    std::string cashier;
    std::string member;
    Amount total = 0;
    std::string payment; // "cash" or "wechat"
    bool isReturn = false;
    std::string returnNo;
    std::string returnOf; // the sale number a return belongs to
};

struct SalesTotals
{
    int64_t sales = 0; // sales that are not returns
    Amount total = 0;  // every row, returns negative (as the statistics count them)
    Amount cash = 0;
    Amount wechat = 0;
    Amount refunds = 0; // returns, as a positive amount
};
SalesTotals salesTotals(Connection& db, int64_t shopId, const SalesFilter& filter);

// The totals of a range of whole local days, each day summed once it is over: returns are recorded
// at the server's time of arrival, and a sale recorded in its own past moment (a report kept
// through an outage) marks every kept sum stale. Today (and a range that does not start at
// midnight) is summed from the rows at every call.
class DayTotals
{
public:
    SalesTotals totals(Connection& db, const Clock& clock, int64_t shopId, const SalesFilter& filter,
                       int64_t now);

private:
    using Key = std::tuple<int64_t, int64_t, std::string, std::string>;
    std::mutex m_mutex;
    std::map<Key, SalesTotals> m_days;
    std::string m_backdated; // the mark of late sales the kept sums have seen
};

// Rows newest first, after the row (createdMs, id) of `after` when given.
std::vector<SaleRow> salesPage(Connection& db, int64_t shopId, const SalesFilter& filter,
                               std::optional<std::pair<int64_t, int64_t>> after, int pageSize);

struct SaleLine
{
    std::string barCode;
    std::string name;
    int64_t quantity = 0;
    std::optional<Amount> price;
};
std::vector<SaleLine> saleLines(Connection& db, int64_t saleId);
struct SaleReturn
{
    std::string returnNo;
    int64_t atMs = 0;
    Amount amount = 0;
    std::string refund;
    std::string phone;
};
std::vector<SaleReturn> saleReturns(Connection& db, int64_t shopId, int64_t saleId);

// The sales as CSV (UTF-8 with BOM), written in batches to `write`.
void exportSales(Database& database, const Clock& clock, int64_t shopId, const SalesFilter& filter,
                 const std::function<bool(const std::string&)>& write);

// ---------------------------------------------------------------- today

struct Today
{
    SalesTotals totals;
    Amount cost = 0;            // purchase value of what was sold less what came back
    std::vector<Amount> byHour; // 24 local hours of today
    std::vector<Amount> byDay;  // the last 30 local days, today last
    std::vector<std::string> dayLabels;
    struct Seller
    {
        std::string barCode;
        std::string name;
        int64_t quantity = 0;
        Amount amount = 0;
    };
    std::vector<Seller> best;
    std::vector<Goods> lowStock;
};
Today today(Connection& db, const Clock& clock, DayTotals& days, int64_t shopId, int64_t now,
            int64_t lowStockBelow);

// ---------------------------------------------------------------- members, coupons, notice, attendance

struct Member
{
    std::string phone;
    Amount points = 0;
    int64_t createdMs = 0;
};
std::vector<Member> findMembers(Connection& db, int64_t shopId, const std::string& search, int64_t offset,
                                int pageSize);
// The member's point changes, newest first: sales and returns with the points each gave or took
// back, and points set at a till (`setTo`), each with who made it.
struct PointsLine
{
    int64_t atMs = 0;
    std::string orderNo;
    Amount total = 0;
    Amount points = 0;
    std::string phone;
    std::optional<Amount> setTo;
};
std::vector<PointsLine> pointsHistory(Connection& db, int64_t shopId, const std::string& phone, int limit);

struct Coupon
{
    std::string code;
    Amount threshold = 0;
    Amount amount = 0;
    std::string member;
    int64_t maxUses = 0;
    int64_t uses = 0;
    std::optional<int64_t> validUntilMs;
};
std::vector<Coupon> coupons(Connection& db, int64_t shopId);
struct CouponUse
{
    int64_t atMs = 0;
    std::string code;
    std::string member;
    std::string orderNo;
    std::string phone;
};
std::vector<CouponUse> couponUses(Connection& db, int64_t shopId, int limit);

std::string currentNotice(Connection& db, int64_t shopId);
void publishNotice(Connection& db, const Actor& actor, int64_t now, const std::string& text);

struct Attendance
{
    std::string phone;
    std::string day;
    int64_t inMs = 0;
    std::optional<int64_t> outMs;
};
// Clock-ins of the shop in the local month "YYYY-MM" (empty: this month), of one person or all.
std::vector<Attendance> attendance(Connection& db, const Clock& clock, int64_t shopId, int64_t now,
                                   const std::string& month, const std::string& phone);

// ---------------------------------------------------------------- server values

std::optional<int64_t> lastBackupMs(Connection& db);
void noteBackup(Connection& db, int64_t now);
// The number of shops on this server (a backup holds them all).
int64_t shopCount(Connection& db);
std::string shopName(Connection& db, int64_t shopId);

// "YYYY-MM-DD HH:MM" local.
std::string localStamp(const Clock& clock, int64_t atMs);
// The start of a local day "YYYY-MM-DD", or nothing for another text.
std::optional<int64_t> localDayStart(const Clock& clock, const std::string& day);

} // namespace kovora::server::console
