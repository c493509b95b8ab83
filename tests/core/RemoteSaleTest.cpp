// Reading a sale the server recorded into the till's journal entry: a well-formed reply gives the
// sale whole; any reply not of that shape, or with a value out of bounds, gives none and throws
// nothing.
#include "checkout/RemoteSale.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

json goodReply()
{
    return json::parse(R"({"status":"200","data":{
        "order_no":"S20261212ABc","time":"2026/12/12 12:00:02","phone":"13800000001","viphone":"13900000001",
        "coupon":"10010","payable":"104.8","method":"wechat","out_trade_no":"K20261212120000aaaaaaaaaaaaaaaa",
        "refunded":"2.5","lines":[
        {"line":1,"bar_code":"6901234567892","name":"可口可乐330ml","price":"3","vip_price":"2.5","quantity":3,"returned":1},
        {"line":2,"bar_code":"6920000000012","name":"东北大米5kg","price":"39.9","vip_price":"39.9","quantity":"2","returned":0},
        {"line":3,"bar_code":"0000000000000","name":"无码商品","price":"5","vip_price":"5","quantity":1,"returned":0}]}})");
}

std::optional<journal::Entry> read(const json& reply)
{
    // Serialises the JSON so ReadSaleReply gets text, the form a server reply arrives in; the
    // raw-text cases at the end call it directly.
    return remotesale::ReadSaleReply(QString::fromStdString(reply.dump()));
}

TEST(RemoteSale, AWellFormedReplyIsTheSaleWhole)
{
    const std::optional<journal::Entry> sale = read(goodReply());
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->saleNo, QStringLiteral("S20261212ABc"));
    EXPECT_EQ(sale->soldAt, QStringLiteral("2026/12/12 12:00:02"));
    EXPECT_EQ(sale->cashier, QStringLiteral("13800000001"));
    EXPECT_EQ(sale->member, QStringLiteral("13900000001"));
    EXPECT_EQ(sale->coupon, QStringLiteral("10010"));
    EXPECT_EQ(sale->payable.toText(), QStringLiteral("104.8"));
    EXPECT_EQ(sale->method, journal::WeChat);
    EXPECT_EQ(sale->orderNo, QStringLiteral("K20261212120000aaaaaaaaaaaaaaaa"));
    // The reply has no received amount, and the entry's received equals payable.
    EXPECT_EQ(sale->received, sale->payable);
    EXPECT_EQ(sale->refunded.toText(), QStringLiteral("2.5"));
    // A sale read from the server is not standalone.
    EXPECT_FALSE(sale->standalone);
    ASSERT_EQ(sale->lines.size(), 3);
    const journal::Line& cola = sale->lines[0];
    EXPECT_EQ(cola.line, 1);
    EXPECT_EQ(cola.bianma, QStringLiteral("6901234567892"));
    EXPECT_EQ(cola.mingcheng, QStringLiteral("可口可乐330ml"));
    // bar_code, name, price and vip_price land in bianma, mingcheng, shoujia and zhekoujia.
    EXPECT_EQ(cola.shoujia.toText(), QStringLiteral("3"));
    EXPECT_EQ(cola.zhekoujia.toText(), QStringLiteral("2.5"));
    EXPECT_EQ(cola.quantity, 3);
    EXPECT_EQ(cola.returned, 1);
    // xiaoji is price × quantity, 3 × 3 = 9, and vipxiaoji is member price × quantity, 2.5 × 3 =
    // 7.5; the one returned item lowers neither.
    EXPECT_EQ(cola.xiaoji.toText(), QStringLiteral("9"));
    EXPECT_EQ(cola.vipxiaoji.toText(), QStringLiteral("7.5"));
    EXPECT_EQ(sale->lines[1].quantity, 2);
    // regularTotal sums the regular subtotals: 3 × 3 + 39.9 × 2 + 5 × 1 = 9 + 79.8 + 5 = 93.8.
    EXPECT_EQ(sale->regularTotal().toText(), QStringLiteral("93.8"));

    // A cash sale may carry an empty out_trade_no, while a WeChat sale with an empty one is
    // refused in the next test.
    json cash = goodReply();
    cash["data"]["method"] = "cash";
    cash["data"]["out_trade_no"] = "";
    ASSERT_TRUE(read(cash));
    EXPECT_EQ(read(cash)->method, journal::Cash);
}

TEST(RemoteSale, AnythingElseIsNoSale)
{
    // One change to goodReply: pointer is a JSON Pointer into the reply, and every change must
    // make ReadSaleReply give nothing.
    struct Change
    {
        const char* name;
        const char* pointer;
        json value; // null: the key is removed
    };
    // Several cases sit just past a bound the good reply keeps: refunded 104.81 is one fen over
    // payable 104.8, returned 4 is one over quantity 3, and line number 1 on the second line
    // repeats the first line's number.
    const std::vector<Change> changes = {
        {"refused", "/status", "401"},
        {"no status", "/status", nullptr},
        {"no data", "/data", nullptr},
        {"data a list", "/data", json::array()},
        {"no sale number", "/data/order_no", ""},
        {"sale number too long", "/data/order_no", std::string(65, 'S')},
        {"time not a time", "/data/time", "yesterday"},
        {"no time", "/data/time", nullptr},
        {"payable negative", "/data/payable", "-1"},
        {"payable in exponent form", "/data/payable", "1e3"},
        {"payable beyond bounds", "/data/payable", "100000000.01"},
        {"refunded more than paid", "/data/refunded", "104.81"},
        {"unknown method", "/data/method", "card"},
        {"WeChat without its order", "/data/out_trade_no", ""},
        {"no lines", "/data/lines", json::array()},
        {"lines an object", "/data/lines", json::object()},
        {"a line a number", "/data/lines/0", 7},
        {"line number zero", "/data/lines/0/line", 0},
        {"line number twice", "/data/lines/1/line", 1},
        {"price missing", "/data/lines/0/price", nullptr},
        {"price negative", "/data/lines/0/price", "-3"},
        {"price beyond bounds", "/data/lines/0/price", "1000000.01"},
        {"member price not a number", "/data/lines/0/vip_price", "cheap"},
        {"quantity zero", "/data/lines/0/quantity", 0},
        {"quantity a fraction", "/data/lines/0/quantity", 1.5},
        {"quantity beyond bounds", "/data/lines/0/quantity", 100001},
        {"quantity an object", "/data/lines/0/quantity", json::object()},
        {"more returned than sold", "/data/lines/0/returned", 4},
        {"returned negative", "/data/lines/0/returned", -1},
        {"no barcode", "/data/lines/0/bar_code", ""},
    };
    for (const Change& c : changes) {
        json reply = goodReply();
        const json::json_pointer at(c.pointer);
        // A null value means erase: the pointer's parent drops the key named by its last token, so
        // "/data/time" removes "time" from data.
        if (c.value.is_null())
            reply[at.parent_pointer()].erase(at.back());
        else
            reply[at] = c.value;
        // Printing the changed reply shows which case was wrongly accepted.
        EXPECT_FALSE(read(reply)) << c.name << ": " << reply.dump();
    }

    // Copies of the first line, renumbered 1 to MaxLines + 1, keep every line number distinct so
    // only the count is over the limit.
    json many = goodReply();
    json line = many["data"]["lines"][0];
    many["data"]["lines"] = json::array();
    for (int i = 1; i <= remotesale::MaxLines + 1; ++i) {
        line["line"] = i;
        many["data"]["lines"].push_back(line);
    }
    EXPECT_FALSE(read(many));

    // Raw texts that are no sale reply at all: empty, HTML, a top-level array, a cut-off object,
    // 200000 open brackets, and lines made only of nested arrays. An exception would fail the
    // test, so these also check that nothing is thrown.
    for (const QString& text : {QString(), QStringLiteral("<html>proxy error</html>"), QStringLiteral("[]"),
                                QStringLiteral("{\"status\":\"200\",\"data\":"), QString(200000, u'['),
                                QStringLiteral("{\"status\":\"200\",\"data\":{\"lines\":[[[[[[]]]]]]}}")})
        EXPECT_FALSE(remotesale::ReadSaleReply(text)) << text.left(40).toStdString();
}

} // namespace
