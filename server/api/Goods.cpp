// Goods look-up, categories, in-store barcodes and stock-in.

#include "server/api/Context.h"

#include "server/Ean13.h"
#include "server/Passwords.h"
#include "server/SaleRecords.h"

#include <algorithm>
#include <limits>

namespace kovora::server::api {

// Accepts 1 to 32 bytes, each from '!' to '~'. Spaces, control bytes and any non-ASCII byte reject
// the code, so "AB 12" fails because of its space.
bool isAcceptableBarcode(std::string_view code)
{
    if (code.empty() || code.size() > 32)
        return false;
    for (unsigned char ch : code) {
        if (ch <= 0x20 || ch >= 0x7f)
            return false;
    }
    return true;
}

// Exactly 5 or 6 ASCII digits. "01234" passes, while "1234" and "12a45" fail.
bool isPlu(std::string_view plu)
{
    return (plu.size() == 5 || plu.size() == 6) &&
           std::all_of(plu.begin(), plu.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

namespace {

// goodsFound reads the columns by position, so this order and its indices 0 to 8 must change
// together.
constexpr const char* kGoodsColumns =
    "SELECT name, price, vip_price, in_price, stock, unit, weighed, IFNULL(plu, ''), bar_code FROM goods ";

// The goods of a look-up (kGoodsColumns), or nothing. Weighed goods: prices per kilogram, stock in
// grams.
std::optional<json> goodsFound(Query& q)
{
    // Only the first matching row is read.
    if (!q.step())
        return std::nullopt;
    json data{{"name", q.text(0)},
              {"price", formatAmount(q.integer(1))},
              {"vip_price", q.isNull(2) ? std::string("no") : formatAmount(q.integer(2))},
              {"in_price", formatAmount(q.integer(3))},
              {"stock", q.integer(4)},
              {"unit", q.text(5)}};
    // Only weighed goods carry "weighed", "plu" and "bar_code". For other goods these keys are
    // absent, not empty.
    if (q.integer(6) == 1) {
        data["weighed"] = "1";
        data["plu"] = q.text(7);
        data["bar_code"] = q.text(8);
    }
    return json{{"status", "200"}, {"data", std::move(data)}};
}

} // namespace

// Looks the code up as an exact barcode of the caller's shop first. Only when that misses, and the
// request's "plu" is a valid PLU, does it look for weighed goods with that PLU. Otherwise the
// reply is 401.
json barSearch(Context& c)
{
    std::string_view code = c.required("bar_code", "条码");
    Query q = c.db.query(std::string(kGoodsColumns) + "WHERE shop_id = ? AND bar_code = ?");
    q.bindAll(c.caller.shopId, code);
    if (std::optional<json> found = goodsFound(q))
        return *found;
    // A scale's code: the weighed goods of the PLU it carries.
    if (const std::string_view plu = c.get("plu"); isPlu(plu)) {
        Query byPlu =
            c.db.query(std::string(kGoodsColumns) + "WHERE shop_id = ? AND plu = ? AND weighed = 1");
        byPlu.bindAll(c.caller.shopId, plu);
        if (std::optional<json> found = goodsFound(byPlu))
            return *found;
    }
    return reply("401", "商品不存在");
}

json goodsChanges(Context& c)
{
    // Goods changed after the version the till holds, oldest change first, a page at a time; a
    // till that holds a version the shop never reached (the server's file was restored from a
    // backup) learns it from "latest" and loads everything again.
    const int64_t since = c.has("since") ? c.count("since", "版本") : 0;
    // The page size is clamped to 1 to kGoodsPageSize. For example, a limit of 0 becomes 1 and a
    // limit of 9000 becomes 5000.
    const int64_t limit =
        c.has("limit") ? std::clamp<int64_t>(c.count("limit", "数量"), 1, kGoodsPageSize) : kGoodsPageSize;
    Query latest = c.db.query("SELECT version FROM goods_versions WHERE shop_id = ?");
    latest.bindAll(c.caller.shopId);
    // A shop with no version row reports 0 as its latest version.
    const int64_t latestVersion = latest.step() ? latest.integer(0) : 0;
    Query q = c.db.query("SELECT ch.bar_code, ch.version, ch.deleted, g.name, g.price, g.vip_price, g.unit, "
                         "g.stock, g.category_id, g.weighed, IFNULL(g.plu, '') FROM goods_changes ch "
                         "LEFT JOIN goods g ON "
                         "g.shop_id = ch.shop_id AND g.bar_code = ch.bar_code "
                         "WHERE ch.shop_id = ? AND ch.version > ? ORDER BY ch.version LIMIT ?");
    // One row more than the page is fetched only to learn whether more follow. For example, with
    // limit 2 and changes 5, 6 and 7 after since 4, rows 5 and 6 are sent, "version" is 6 and
    // "more" is 1, and the next request asks since 6.
    q.bindAll(c.caller.shopId, since, limit + 1);
    json data = json::array();
    // Starting at `since` means a page with no changes hands the till back its own version.
    int64_t version = since;
    bool more = false;
    while (q.step()) {
        if (static_cast<int64_t>(data.size()) == limit) {
            more = true;
            break;
        }
        version = q.integer(1);
        // A change is sent as a deletion when it is flagged deleted or when the join finds no
        // goods row for its barcode, which makes the name column null.
        if (q.integer(2) != 0 || q.isNull(3)) {
            data.push_back({{"bar_code", q.text(0)}, {"deleted", 1}});
            continue;
        }
        json row{{"bar_code", q.text(0)},
                 {"name", q.text(3)},
                 {"price", formatAmount(q.integer(4))},
                 {"vip_price", q.isNull(5) ? std::string("no") : formatAmount(q.integer(5))},
                 {"unit", q.text(6)},
                 {"stock", q.integer(7)},
                 {"type_id", std::to_string(q.integer(8))}};
        // Weighed goods as the look-up gives them: prices per kilogram, stock in grams, their PLU.
        if (q.integer(9) == 1) {
            row["weighed"] = "1";
            row["plu"] = q.text(10);
        }
        data.push_back(std::move(row));
    }
    return json{{"status", "200"},
                {"version", version},
                {"latest", latestVersion},
                {"more", more ? 1 : 0},
                {"data", std::move(data)}};
}

// Goods whose category is missing or has no parent fail the joins and get the same 401 as unknown
// goods.
json goodsCategory(Context& c)
{
    std::string_view code = c.required("bar_code", "条码");
    Query q = c.db.query("SELECT one.id, one.name, two.id, two.name FROM goods g "
                         "JOIN categories two ON two.id = g.category_id "
                         "JOIN categories one ON one.id = two.parent_id "
                         "WHERE g.shop_id = ? AND g.bar_code = ?");
    q.bindAll(c.caller.shopId, code);
    if (!q.step())
        return reply("401", "商品不存在");
    return json{{"status", "200"},
                {"onelist", {{"name", q.text(1)}, {"id", std::to_string(q.integer(0))}}},
                {"twolist", {{"name", q.text(3)}, {"pid", std::to_string(q.integer(2))}}}};
}

namespace {

// With no parent it lists the top-level categories, otherwise the children of `parent`. Both lists
// are in id order and limited to the caller's shop.
json categoryList(Context& c, std::optional<int64_t> parent)
{
    json data = json::array();
    Query q =
        parent ? c.db.query("SELECT id, name FROM categories WHERE shop_id = ? AND parent_id = ? ORDER BY id")
               : c.db.query("SELECT id, name FROM categories WHERE shop_id = ? AND parent_id IS NULL "
                            "ORDER BY id");
    // Parameters are bound one at a time because the two queries take different numbers of them.
    q.bind(1, c.caller.shopId);
    if (parent)
        q.bind(2, *parent);
    while (q.step())
        data.push_back({{"name", q.text(1)}, {"id", std::to_string(q.integer(0))}});
    return json{{"status", "200"}, {"data", std::move(data)}};
}

} // namespace

json oneList(Context& c)
{
    return categoryList(c, std::nullopt);
}

json twoList(Context& c)
{
    // A "pid" that does not parse as an integer is refused with 400 before any query runs.
    return categoryList(c, c.count("pid", "一级分类"));
}

json getBarCode(Context& c)
{
    // In-store codes: prefix 20-29 is reserved for the shop's own numbering, so an issued code can
    // never collide with a manufacturer's barcode.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string code;
        // The code is either the options' candidate or "2" followed by 11 random digits, which
        // makes 12 characters before the check digit.
        if (c.options.barcodeCandidate) {
            code = c.options.barcodeCandidate();
        } else {
            code = "2";
            for (int i = 0; i < 11; ++i)
                code += static_cast<char>('0' + randomBelow(10));
        }
        code += ean13CheckDigit(code);
        // Each attempt has its own transaction. A taken code skips to the next attempt without
        // committing.
        Transaction transaction(c.db);
        // A code counts as taken when any shop has issued it or stores goods under it, not only
        // the caller's shop.
        Query taken = c.db.query("SELECT 1 FROM issued_barcodes WHERE bar_code = ?1 "
                                 "UNION ALL SELECT 1 FROM goods WHERE bar_code = ?1 LIMIT 1");
        taken.bindAll(code);
        if (taken.step())
            continue;
        c.db.query("INSERT INTO issued_barcodes(bar_code, shop_id, issued_ms) VALUES(?, ?, ?)")
            .bindAll(code, c.caller.shopId, c.now)
            .run();
        transaction.commit();
        return json{{"status", "200"}, {"bar_code", code}};
    }
    // The 500 reply follows 100 taken candidates in a row.
    return reply("500", "条码生成失败");
}

json addGoods(Context& c)
{
    const std::string name(c.required("name", "商品名称"));
    const int64_t typeId = c.count("TypeId", "商品分类");
    const Amount inPrice = c.amount("in_price", "进货价");
    const Amount price = c.amount("price", "售价");
    // The unit is optional, but when present it is held to the same 200-byte limit as required
    // parameters.
    const std::string unit(c.get("unit"));
    if (unit.size() > 200)
        refuse("400", "单位(unit)太长");
    const int64_t quantity = c.count("stock", "入库数量");
    const std::string code(c.required("bar_code", "条码"));
    // kNoBarcode is refused even though it passes the character check.
    if (!isAcceptableBarcode(code) || code == kNoBarcode)
        refuse("400", "条码(bar_code)无效: " + code);
    std::optional<Amount> vipPrice;
    // Without "is_vip" set to "1", vipPrice stays empty, and the upsert below writes a null member
    // price over any earlier one.
    if (c.get("is_vip") == "1")
        vipPrice = c.amount("vip_price", "会员价");
    // Goods sold by weight (newer tills): prices per kilogram, the stock in grams, and the PLU the
    // scales print. A till that does not send "weighed" leaves the goods as they are.
    const std::optional<std::string> weighedField = c.given("weighed", "称重商品");
    // This is false both when "weighed" is absent and when it has any other value. Only
    // `weighedField` tells the two cases apart.
    const bool weighed = weighedField == "1";
    const std::string plu(c.get("plu"));
    if (weighed && !isPlu(plu))
        refuse("400", "称重商品的货号(plu)应为5位或6位数字");
    // Keeps every stock-in amount and its sums far inside 64 bits.
    if (inPrice > 0 && quantity > std::numeric_limits<int64_t>::max() / 1000000 / inPrice)
        refuse("400", "进货金额太大");

    Transaction transaction(c.db);
    {
        // The category must belong to the caller's shop and be a second-level one, with a parent.
        // A top-level id is refused like an unknown one.
        Query category =
            c.db.query("SELECT 1 FROM categories WHERE id = ? AND shop_id = ? AND parent_id IS NOT NULL");
        category.bindAll(typeId, c.caller.shopId);
        if (!category.step())
            refuse("400", "商品分类(TypeId)不存在: " + std::to_string(typeId));
    }
    // Sales scanned at the old prices may still be on their way.
    notePriceChange(c.db, c.caller.shopId, code, price, vipPrice, c.now);
    // For existing goods every field is replaced except stock, which is added. For example, a
    // stock of 10 and a request stock of 5 give 15.
    c.db.query("INSERT INTO goods(shop_id, bar_code, name, category_id, in_price, price, vip_price, unit, "
               "stock, "
               "updated_ms) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT(shop_id, bar_code) DO UPDATE SET name = excluded.name, "
               "category_id = excluded.category_id, in_price = excluded.in_price, price = excluded.price, "
               "vip_price = excluded.vip_price, unit = excluded.unit, stock = goods.stock + excluded.stock, "
               "updated_ms = excluded.updated_ms")
        .bindAll(c.caller.shopId, code, name, typeId, inPrice, price, vipPrice, unit, quantity, c.now)
        .run();
    if (weighedField) {
        // The caller's own barcode is excluded, so saving goods again with their own PLU is not a
        // clash. The query runs whether or not the goods are weighed, but its result only matters
        // for weighed goods.
        Query taken = c.db.query("SELECT 1 FROM goods WHERE shop_id = ? AND plu = ? AND bar_code <> ?");
        taken.bindAll(c.caller.shopId, plu, code);
        if (weighed && taken.step())
            refuse("401", "货号 " + plu + " 已用于其他商品");
        // A "weighed" value other than "1" turns the goods into unweighed goods and clears their
        // PLU.
        c.db.query("UPDATE goods SET weighed = ?, plu = ? WHERE shop_id = ? AND bar_code = ?")
            .bindAll(weighed ? 1 : 0, weighed ? std::optional<std::string>(plu) : std::nullopt,
                     c.caller.shopId, code)
            .run();
    }
    bool isWeighed = weighed;
    // When the request says nothing about weighing, the stored kind decides how the stock-in
    // amount below is computed.
    if (!weighedField) {
        Query kind = c.db.query("SELECT weighed FROM goods WHERE shop_id = ? AND bar_code = ?");
        kind.bindAll(c.caller.shopId, code);
        isWeighed = kind.step() && kind.integer(0) == 1;
    }
    // A quantity of zero or less records no stock-in.
    if (quantity > 0) {
        // The purchase price of weighed goods is per kilogram, their quantity in grams.
        const Amount amount = isWeighed ? (inPrice * quantity + 500) / 1000 : inPrice * quantity;
        c.db.query("INSERT INTO stock_ins(shop_id, bar_code, quantity, in_price, amount, phone, created_ms) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?)")
            .bindAll(c.caller.shopId, code, quantity, inPrice, amount, c.caller.phone, c.now)
            .run();
    }
    transaction.commit();
    return reply("200", "入库成功");
}

} // namespace kovora::server::api
