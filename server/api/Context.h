#pragma once

// The shared context of the server's request handlers. Each area of the API has a file of its own
// (SignIn, Goods, Members, Sales, Returns, Statistics, Attendance); Api.cpp beside them holds the
// one endpoint table, checks the caller and turns refusals into replies.

#include "server/Amount.h"
#include "server/Api.h"
#include "server/CheckQueue.h"
#include "server/Clock.h"
#include "server/Database.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kovora::server {

// What one server process keeps of sign-ins: only its line of password checks, a guard of this
// process's CPU. Tokens and wrong passwords are in the database (server/SignInTokens.h), shared by
// every process that serves the shop.
struct Api::SignInState
{
    CheckQueue checks{kPasswordChecksAtOnce, kPasswordChecksWaiting};
};

namespace api {

using nlohmann::json;

// A refusal ends the handler and becomes the reply {"status": status, "msg": msg}.
struct Refusal
{
    std::string status;
    std::string msg;
};

[[noreturn]] inline void refuse(std::string status, std::string msg)
{
    throw Refusal{std::move(status), std::move(msg)};
}

inline json reply(std::string_view status, std::string_view msg)
{
    return json{{"status", status}, {"msg", msg}};
}

enum Right : unsigned { kAdmin = 1, kPurchase = 2, kSell = 4 };

struct Caller
{
    std::string phone;
    int64_t shopId = 0;
    unsigned rights = 0;
    bool isAdmin() const { return rights & kAdmin; }
};

struct Context
{
    Connection& db;
    const Clock& clock;
    const ApiOptions& options;
    const Params& params;
    Caller caller;
    int64_t now;
    const RequestInfo& request;
    Api::SignInState& signIn;

    bool has(const char* name) const { return params.find(name) != params.end(); }

    std::string_view get(const char* name) const
    {
        auto it = params.find(name);
        return it == params.end() ? std::string_view{} : std::string_view(it->second);
    }

    std::string_view required(const char* name, std::string_view label) const
    {
        std::string_view value = get(name);
        if (value.empty())
            refuse("400", std::string(label) + "(" + name + ")不能为空");
        if (value.size() > 200)
            refuse("400", std::string(label) + "(" + name + ")太长");
        return value;
    }

    // A parameter that may be left out; when it is given, it is checked like a required one.
    std::optional<std::string> given(const char* name, std::string_view label) const
    {
        if (!has(name))
            return std::nullopt;
        return std::string(required(name, label));
    }

    Amount amount(const char* name, std::string_view label) const
    {
        std::string_view text = required(name, label);
        auto value = parseAmount(text);
        if (!value)
            refuse("400", std::string(label) + "(" + name + ")不是有效的金额: " + std::string(text));
        return *value;
    }

    int64_t count(const char* name, std::string_view label) const
    {
        std::string_view text = required(name, label);
        auto value = parseCount(text);
        if (!value)
            refuse("400", std::string(label) + "(" + name + ")不是有效的整数: " + std::string(text));
        return *value;
    }

    Span period(Period p) const { return periodContaining(clock, now, p); }

    // True when the request names an order that `table` already holds for the caller's shop: the
    // till repeats a request that was handled before.
    bool orderSeen(const std::string& table, const std::optional<std::string>& orderNo)
    {
        if (!orderNo)
            return false;
        Query seen = db.query("SELECT 1 FROM " + table + " WHERE shop_id = ? AND order_no = ?");
        seen.bindAll(caller.shopId, *orderNo);
        return seen.step();
    }
};

using Handler = std::function<json(Context&)>;

// Who may call an endpoint. Admin accounts may call everything.
enum class Access {
    Public,     // no "phone", no session
    AnyAccount, // any signed-in account
    Rights,     // one of the rights in `mask`
};

struct Endpoint
{
    Access access;
    unsigned mask;
    Handler handler;
    // A report of a sale already paid (pcPayOutStock, UseCoupon): a report key of the caller's
    // phone stands in for a session. Nothing that moves money (pcGoPay, pcReturn) accepts one.
    bool acceptsReportKey = false;
};

// ---------------------------------------------------------------- helpers shared by several areas

// The token of an "Authorization: Bearer <token>" header; empty for anything else.
std::string_view bearerToken(std::string_view authorization);
// A code that may be stored as a barcode: 1 to 32 printable ASCII characters.
bool isAcceptableBarcode(std::string_view code);
// A new session or report key for an account, written in the caller's transaction.
std::string newSession(Connection& db, std::string_view phone, int64_t now);
std::string newReportKey(Connection& db, std::string_view phone, int64_t now);

// ---------------------------------------------------------------- the actions, one per endpoint

// SignIn.cpp
json isLogin(Context& c);
json getAccess(Context& c);
json notice(Context& c);

// Goods.cpp
json barSearch(Context& c);
// Goods changed since a version of the shop's goods, at most this many a page.
constexpr int64_t kGoodsPageSize = 5000;
json goodsChanges(Context& c);
json goodsCategory(Context& c);
json oneList(Context& c);
json twoList(Context& c);
json getBarCode(Context& c);
json addGoods(Context& c);

// Members.cpp
json integralQuery(Context& c);
json setIntegral(Context& c);
json addMember(Context& c);
json deleteMember(Context& c);
json couponInfo(Context& c);
json useCoupon(Context& c);

// Sales.cpp
json goPay(Context& c);
json queryOrder(Context& c);
json payOutStock(Context& c);
json saleQuery(Context& c);

// Statistics.cpp
json goodsRanking(Context& c, bool best);
json periodSums(Context& c, Period period, const char* salesKey);
json staffRanking(Context& c, Period period);

// Returns.cpp
// pcReturn: goods of a sale returned, recorded against the original sale (order_no, any case) under
// a return number (return_no, counted once): the lines ("codexq*codexq"), the refund ("amount"),
// how it is refunded ("refund": cash or wechat, with the sale's "out_trade_no"). The refund is
// computed from the prices recorded with the sale, as the till computes it, and the request's
// amount must be that one; a WeChat refund goes only to the sale's own payment order, never beyond
// what is left of it. The return is kept as a sale with negative quantities and total, so every
// statistic counts it as a negative sale; the stock comes back and the member's points for the
// refunded amount are taken back. The owner returns any sale, a cashier only sales of the same day.
json returnSale(Context& c);

// Attendance.cpp
json clockStatus(Context& c);
json clockIn(Context& c);
json clockOut(Context& c);
json attendanceLog(Context& c);
json staffPhones(Context& c);

} // namespace api
} // namespace kovora::server
