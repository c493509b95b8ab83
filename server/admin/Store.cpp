/*
 * Reads and writes the shop data behind the console pages: goods, categories, stock, sales,
 * members' points, coupons, notices, attendance and the audit log. Functions that change goods,
 * stock or notices open a Transaction or run inside the caller's, and they write an audit_log row
 * through audit, so the change and its record commit together. Listings page by a key (barcode, or
 * time and id) instead of an offset, except members. The exports read 1000 rows per connection
 * borrowed from Database and hand each chunk to a write callback that can stop them. NameList and
 * DayTotals keep in-memory caches behind their mutex, checked against version or marker values
 * stored in the database.
 */
#include "server/admin/Store.h"

#include "server/admin/Csv.h"

#include "server/Api.h"
#include "server/SaleRecords.h"
#include "server/api/Context.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <unordered_map>

namespace kovora::server::console {

namespace {

constexpr int64_t kDayMs = 24 * 3600 * 1000;

// Local "YYYY-MM-DD" of an instant.
std::string localDay(const Clock& clock, int64_t atMs)
{
    // localDateText separates with '/'; it becomes '-' here, and attendance turns it back to match
    // the stored days.
    std::string day = localDateText(clock, atMs);
    std::replace(day.begin(), day.end(), '/', '-');
    return day;
}

std::optional<Amount> optionalAmount(const Query& q, int column)
{
    // Reads a nullable integer column. It serves amounts and other nullable integers too, such as
    // a parent id or an out time.
    return q.isNull(column) ? std::nullopt : std::optional<Amount>(q.integer(column));
}

void checkGoods(const Goods& g)
{
    // Besides the general barcode rule, kNoBarcode itself is refused as a goods barcode. today
    // also leaves that code out of the best sellers.
    if (!api::isAcceptableBarcode(g.barCode) || g.barCode == kNoBarcode)
        throw RuleError("条码无效(1到32位字母或数字): " + g.barCode);
    // Lengths are in bytes, so 200 bytes hold about 66 Chinese characters of three bytes each.
    if (g.name.empty() || g.name.size() > 200)
        throw RuleError("商品名称不能为空,也不能太长");
    if (g.unit.size() > 40)
        throw RuleError("单位太长");
    if (g.price > kTillMaxUnitPrice || g.inPrice > kTillMaxUnitPrice)
        throw RuleError("价格太大");
    // A missing member price passes, and a member price equal to the sale price is allowed.
    if (g.vipPrice && *g.vipPrice > g.price)
        throw RuleError("会员价不能高于售价");
    if (!isValidUtf8(g.name) || !isValidUtf8(g.unit))
        throw RuleError("文字编码无效");
}

void requireSecondLevel(Connection& db, int64_t shopId, int64_t categoryId)
{
    // Only a category that has a parent, so a second-level one, and that belongs to the actor's
    // shop qualifies.
    Query q = db.query("SELECT 1 FROM categories WHERE id = ? AND shop_id = ? AND parent_id IS NOT NULL");
    q.bindAll(categoryId, shopId);
    if (!q.step())
        throw RuleError("请选择本店的二级分类");
}

// Writes goods, inside the caller's transaction.
void writeGoods(Connection& db, const Actor& actor, int64_t now, const Goods& g, bool isNew)
{
    // The order matters: validation, the category check and the existence check all throw before
    // any row is written. notePriceChange records the new prices before the goods row changes.
    checkGoods(g);
    requireSecondLevel(db, actor.shopId, g.categoryId);
    const std::optional<Goods> old = goodsByCode(db, actor.shopId, g.barCode);
    // isNew must match whether the barcode exists. Adding a code that is present, or editing one
    // that is absent, is refused.
    if (isNew && old)
        throw RuleError("条码已存在: " + g.barCode);
    if (!isNew && !old)
        throw RuleError("本店没有这个商品: " + g.barCode);
    // Sales scanned at the old prices may still be on their way.
    notePriceChange(db, actor.shopId, g.barCode, g.price, g.vipPrice, now);
    // An update leaves stock untouched; only a new goods starts at stock 0.
    if (old) {
        db.query(
              "UPDATE goods SET name = ?, category_id = ?, in_price = ?, price = ?, vip_price = ?, unit = ?, "
              "updated_ms = ? WHERE shop_id = ? AND bar_code = ?")
            .bindAll(g.name, g.categoryId, g.inPrice, g.price, g.vipPrice, g.unit, now, actor.shopId,
                     g.barCode)
            .run();
    } else {
        db.query("INSERT INTO goods(shop_id, bar_code, name, category_id, in_price, price, vip_price, unit, "
                 "stock, "
                 "updated_ms) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 0, ?)")
            .bindAll(actor.shopId, g.barCode, g.name, g.categoryId, g.inPrice, g.price, g.vipPrice, g.unit,
                     now)
            .run();
    }
    std::string detail = g.barCode + " " + g.name + " 售价 " + formatAmount(g.price) + " 会员价 " +
                         (g.vipPrice ? formatAmount(*g.vipPrice) : std::string("无")) + " 进价 " +
                         formatAmount(g.inPrice);
    // The old sale price is added to the audit detail only when it changed.
    if (old && old->price != g.price)
        detail += "(原售价 " + formatAmount(old->price) + ")";
    audit(db, actor, now, isNew ? "新增商品" : "修改商品", detail);
}

void moveStock(Connection& db, const Actor& actor, int64_t now, const std::string& barCode, int64_t before,
               int64_t after, const std::string& reason)
{
    // Sets the stock outright to the new value instead of applying a delta. The before and after
    // quantities go to stock_moves and to the audit log. The caller supplies the transaction and
    // the before value it read inside it.
    db.query("UPDATE goods SET stock = ?, updated_ms = ? WHERE shop_id = ? AND bar_code = ?")
        .bindAll(after, now, actor.shopId, barCode)
        .run();
    db.query("INSERT INTO stock_moves(shop_id, bar_code, before_qty, after_qty, reason, phone, created_ms) "
             "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bindAll(actor.shopId, barCode, before, after, reason, actor.phone, now)
        .run();
    audit(db, actor, now, "库存更正",
          barCode + " " + std::to_string(before) + " → " + std::to_string(after) + " 原因: " + reason);
}

// Each sale row is joined to its return record when it is a return sale. Through that record it is
// also joined to the original sale o, whose order number becomes the row's returnOf.
constexpr const char* kSalesFrom =
    " FROM sales s LEFT JOIN sale_returns r ON r.shop_id = s.shop_id AND r.return_sale_id = s.id "
    "LEFT JOIN sales o ON o.id = r.sale_id ";

// The filter of sales rows as SQL (after "WHERE"): ?1 shop, ?2 from, ?3 to, ?4 cashier (when one
// is named). Only the conditions in use are written, so the time index serves every query.
std::string salesWhere(const SalesFilter& f)
{
    // ?4 appears in the SQL only when a cashier is named, and bindFilter binds it only then.
    std::string where = "s.shop_id = ?1 AND s.created_ms >= ?2 AND s.created_ms < ?3";
    if (!f.cashier.empty())
        where += " AND s.phone = ?4";
    // A return is classed by how it was refunded. A plain sale is classed by whether it has an
    // out_trade_no: with one it counts as WeChat, without one as cash.
    if (f.payment == "cash")
        where += " AND (r.refund = 'cash' OR (r.refund IS NULL AND s.out_trade_no IS NULL))";
    else if (f.payment == "wechat")
        where += " AND (r.refund = 'wechat' OR (r.refund IS NULL AND s.out_trade_no IS NOT NULL))";
    return where;
}

void bindFilter(Query& q, int64_t shopId, const SalesFilter& f)
{
    q.bindAll(shopId, f.fromMs, f.toMs);
    if (!f.cashier.empty())
        q.bind(4, f.cashier);
}

SaleRow readSaleRow(const Query& q)
{
    // Column positions follow the SELECT in salesPage: 6 is out_trade_no, 7 refund, 8 the return
    // number and 9 the original order number.
    SaleRow row;
    row.id = q.integer(0);
    row.createdMs = q.integer(1);
    row.orderNo = q.isNull(2) ? std::string() : q.text(2);
    row.cashier = q.text(3);
    row.member = q.isNull(4) ? std::string() : q.text(4);
    row.total = q.integer(5);
    row.isReturn = !q.isNull(7);
    // For a return, the refund method. For a sale, "wechat" when a trade number exists, otherwise
    // "cash".
    row.payment = row.isReturn ? q.text(7) : (q.isNull(6) ? "cash" : "wechat");
    row.returnNo = q.isNull(8) ? std::string() : q.text(8);
    row.returnOf = q.isNull(9) ? std::string() : q.text(9);
    return row;
}

} // namespace

void audit(Connection& db, const Actor& actor, int64_t now, const std::string& action,
           const std::string& detail)
{
    // Writes in whatever transaction the caller holds, so the record commits or fails together
    // with the change.
    db.query("INSERT INTO audit_log(shop_id, phone, at_ms, action, detail) VALUES(?, ?, ?, ?, ?)")
        .bindAll(actor.shopId, actor.phone, now, action, detail)
        .run();
}

std::vector<AuditLine> auditLines(Connection& db, int64_t shopId, int limit)
{
    // Newest first. The id breaks ties within the same millisecond, so the order is stable.
    Query q = db.query("SELECT at_ms, phone, action, detail FROM audit_log WHERE shop_id = ? "
                       "ORDER BY at_ms DESC, id DESC LIMIT ?");
    q.bindAll(shopId, limit);
    std::vector<AuditLine> lines;
    while (q.step())
        lines.push_back({q.integer(0), q.text(1), q.text(2), q.text(3)});
    return lines;
}

std::vector<Category> categories(Connection& db, int64_t shopId)
{
    // Top-level categories come first, in id order. Second-level ones follow, grouped by their
    // parent's id. parentName is empty for top-level ones.
    Query q = db.query("SELECT c.id, c.parent_id, c.name, IFNULL(p.name, '') FROM categories c "
                       "LEFT JOIN categories p ON p.id = c.parent_id WHERE c.shop_id = ? "
                       "ORDER BY c.parent_id IS NOT NULL, IFNULL(p.id, c.id), c.id");
    q.bindAll(shopId);
    std::vector<Category> list;
    while (q.step())
        list.push_back({q.integer(0), optionalAmount(q, 1), q.text(2), q.text(3)});
    return list;
}

namespace {

constexpr const char* kGoodsColumns =
    "SELECT g.bar_code, g.name, g.category_id, c.name, g.in_price, g.price, g.vip_price, g.unit, g.stock "
    "FROM goods g JOIN categories c ON c.id = g.category_id ";

// `text` with the LIKE wildcards % and _ (and the escape \) escaped by '\'.
std::string likeEscaped(const std::string& text)
{
    // Example: "5%_off" becomes "5\%\_off", so LIKE matches those characters literally.
    std::string escaped;
    for (char ch : text) {
        if (ch == '%' || ch == '_' || ch == '\\')
            escaped += '\\';
        escaped += ch;
    }
    return escaped;
}

size_t characterCount(const std::string& utf8)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). So "牛奶" is 6 bytes but 2
    // characters.
    return static_cast<size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

// ASCII letters in lower case, as LIKE and the trigram index compare them.
std::string folded(std::string text)
{
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// Below this many goods of the shop whose names hold the text, the name index lists them all;
// with more, a walk in barcode order meets a page of them sooner than sorting them all would.
constexpr int64_t kFewNameMatches = 2000;

} // namespace

NameMatch nameMatch(Connection& db, int64_t shopId, const std::string& text)
{
    // The name search of each store, for texts of three characters or more (NameList answers
    // shorter ones): SQLite answers from the trigram index goods_names (kept by triggers) while the
    // matches are few; many matches are found soonest by walking the goods in barcode order. On
    // PostgreSQL, a pg_trgm index answers the plain LIKE condition by itself.
    NameMatch match{"g.name LIKE ?5 ESCAPE '\\'", "%" + likeEscaped(text) + "%", false};
    // Starts from the plain LIKE form on ?5. Texts under three characters, and every PostgreSQL
    // store, keep that form.
    if (characterCount(text) < 3 || db.store() == kovora::server::Store::PostgreSQL)
        return match;
    // The text becomes one FTS phrase: it is wrapped in double quotes and its own quotes are
    // doubled, so it is searched as a single phrase.
    std::string phrase = "\"";
    for (char ch : text)
        phrase += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    phrase += "\"";
    // The inner LIMIT stops the count at kFewNameMatches, so a common text costs at most that many
    // index rows. Reaching the cap keeps the LIKE form.
    Query q = db.query("SELECT COUNT(*) FROM (SELECT 1 FROM goods_names n CROSS JOIN goods_search_ids i "
                       "ON i.id = n.rowid WHERE goods_names MATCH ? AND i.shop_id = ? LIMIT ?)");
    q.bindAll(phrase, shopId, kFewNameMatches);
    if (q.step() && q.integer(0) < kFewNameMatches) {
        match.condition = "g.bar_code IN (SELECT i.bar_code FROM goods_names n CROSS JOIN goods_search_ids i "
                          "ON i.id = n.rowid WHERE goods_names MATCH ?5 AND i.shop_id = ?1)";
        match.value = phrase;
        match.indexed = true;
    }
    return match;
}

void NameList::visit(Connection& db, int64_t shopId, const std::string& text, const std::string& after,
                     const std::function<bool(const std::string&)>& visit)
{
    // m_mutex is held for the whole walk, including every call of the callback, so no other visit
    // runs and no shop's names change meanwhile.
    std::lock_guard lock(m_mutex);
    Shop& shop = m_shops[shopId];
    Query version = db.query("SELECT version FROM goods_versions WHERE shop_id = ?");
    version.bindAll(shopId);
    // A shop without a goods_versions row counts as version 0.
    const int64_t now = version.step() ? version.integer(0) : 0;
    if (now < shop.version) // an older file put back: read again
        shop = Shop();
    // Only the barcodes changed since the cached version are read. A missing goods row (name NULL)
    // removes the code; any other row stores its folded name.
    if (now != shop.version) {
        // Every write of goods gives their barcode the shop's next version (a removed one too).
        Query q = db.query("SELECT c.bar_code, c.version, g.name FROM goods_changes c LEFT JOIN goods g "
                           "ON g.shop_id = c.shop_id AND g.bar_code = c.bar_code "
                           "WHERE c.shop_id = ? AND c.version > ?");
        q.bindAll(shopId, shop.version);
        int64_t seen = shop.version;
        while (q.step()) {
            if (q.isNull(2))
                shop.names.erase(q.text(0));
            else
                shop.names[q.text(0)] = folded(q.text(2));
            seen = std::max(seen, q.integer(1));
        }
        // Keeping the larger of the highest change seen and the shop's version stops later calls
        // from reading the same changes again.
        shop.version = std::max(seen, now);
    }
    const std::string wanted = folded(text);
    // Names are kept in barcode order, so starting above `after` continues a page. The callback
    // returning false stops the walk.
    for (auto it = shop.names.upper_bound(after); it != shop.names.end(); ++it) {
        if (it->second.find(wanted) != std::string::npos && !visit(it->first))
            return;
    }
}

GoodsPage findGoods(Connection& db, NameList& names, int64_t shopId, const std::string& search,
                    int64_t categoryId, const std::string& after, int pageSize)
{
    // Each part of the search is asked on its own, in barcode order, and the parts are merged: a
    // barcode prefix walks the barcode index from the prefix, a name part takes its own way.
    // ?1 shop, ?2 after, ?3 category (0: all), ?4 limit, ?5... the part's own values.
    auto select = [&](const std::string& condition, const std::vector<std::string>& values) {
        Query q = db.query(std::string(kGoodsColumns) +
                           "WHERE g.shop_id = ?1 AND g.bar_code > ?2 AND (?3 = 0 OR g.category_id = ?3)" +
                           (condition.empty() ? "" : " AND " + condition) + " ORDER BY g.bar_code LIMIT ?4");
        // Each part fetches pageSize + 1 rows; the extra row only shows whether another page
        // follows.
        q.bindAll(shopId, after, categoryId, pageSize + 1);
        for (size_t i = 0; i < values.size(); ++i)
            q.bind(static_cast<int>(5 + i), values[i]);
        std::vector<Goods> goods;
        while (q.step())
            goods.push_back({q.text(0), q.text(1), q.integer(2), q.text(3), q.integer(4), q.integer(5),
                             optionalAmount(q, 6), q.text(7), q.integer(8)});
        return goods;
    };
    std::vector<Goods> found;
    if (search.empty()) {
        // Without a search, one query lists the page in barcode order.
        found = select("", {});
    } else {
        // Texts under three characters are matched against NameList's cached names. For each
        // barcode found, the goods row is fetched again, so the category filter still applies. The
        // walk stops once pageSize + 1 goods are collected, for example 21 with a page of 20.
        if (characterCount(search) < 3) {
            names.visit(db, shopId, search, after, [&](const std::string& code) {
                for (Goods& g : select("g.bar_code = ?5", {code}))
                    found.push_back(std::move(g));
                return static_cast<int>(found.size()) <= pageSize;
            });
        } else {
            const NameMatch byName = nameMatch(db, shopId, search);
            found = select(byName.condition, {byName.value});
        }
        // A search that could be a barcode is also matched as a prefix, so "690" finds both goods
        // whose names hold it and goods whose codes start with it.
        if (api::isAcceptableBarcode(search)) {
            // A barcode prefix, in any case: the range from its upper-case to its lower-case form
            // holds every spelling, and LIKE picks them out.
            std::string low = search, high = search;
            // Example: "ab1" gives the range from "AB1" up to "ab1" followed by the DEL character,
            // and the pattern "ab1%".
            for (char& ch : low)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            for (char& ch : high)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const std::vector<Goods> byCode =
                select("g.bar_code >= ?5 AND g.bar_code < ?6 AND g.bar_code LIKE ?7 ESCAPE '\\'",
                       {low, high + "\x7f", likeEscaped(search) + "%"});
            std::vector<Goods> merged;
            // Both lists are in barcode order, so merge keeps that order, and unique drops a goods
            // that was found both by name and by code.
            std::merge(found.begin(), found.end(), byCode.begin(), byCode.end(), std::back_inserter(merged),
                       [](const Goods& a, const Goods& b) { return a.barCode < b.barCode; });
            merged.erase(std::unique(merged.begin(), merged.end(),
                                     [](const Goods& a, const Goods& b) { return a.barCode == b.barCode; }),
                         merged.end());
            found = std::move(merged);
        }
    }
    GoodsPage page;
    // Each part brings at most pageSize + 1 rows, so more is true exactly when the merged list
    // runs past the page.
    page.more = static_cast<int>(found.size()) > pageSize;
    if (page.more)
        found.resize(static_cast<size_t>(pageSize));
    page.goods = std::move(found);
    return page;
}

int64_t goodsCount(Connection& db, int64_t shopId)
{
    // The count is read from goods_counts instead of counting goods; a shop with no row there has
    // 0.
    Query q = db.query("SELECT goods FROM goods_counts WHERE shop_id = ?");
    q.bindAll(shopId);
    return q.step() ? q.integer(0) : 0;
}

std::optional<Goods> goodsByCode(Connection& db, int64_t shopId, const std::string& barCode)
{
    // Unlike the listing, this uses a LEFT JOIN, so goods whose category row is gone are still
    // found, with an empty category name.
    Query q =
        db.query("SELECT g.bar_code, g.name, g.category_id, IFNULL(c.name, ''), g.in_price, g.price, "
                 "g.vip_price, g.unit, g.stock FROM goods g LEFT JOIN categories c ON c.id = g.category_id "
                 "WHERE g.shop_id = ? AND g.bar_code = ?");
    q.bindAll(shopId, barCode);
    if (!q.step())
        return std::nullopt;
    return Goods{q.text(0),    q.text(1),    q.integer(2),         q.text(3),
                 q.integer(4), q.integer(5), optionalAmount(q, 6), q.text(7),
                 q.integer(8)};
}

void saveGoods(Connection& db, const Actor& actor, int64_t now, const Goods& goods, bool isNew)
{
    // writeGoods relies on this transaction: the notePriceChange record, the goods row and the
    // audit row commit together.
    Transaction transaction(db);
    writeGoods(db, actor, now, goods, isNew);
    transaction.commit();
}

const std::vector<std::string>& stockReasons()
{
    static const std::vector<std::string> reasons = {"盘点", "报损", "录入错误"};
    return reasons;
}

void correctStock(Connection& db, const Actor& actor, int64_t now, const std::string& barCode,
                  int64_t counted, const std::string& reason)
{
    // The reason must be exactly one of stockReasons().
    if (std::find(stockReasons().begin(), stockReasons().end(), reason) == stockReasons().end())
        throw RuleError("请选择更正原因(盘点、报损或录入错误)");
    // A count runs from 0 to 1,000,000,000.
    if (counted < 0 || counted > 1000000000)
        throw RuleError("库存数量无效");
    Transaction transaction(db);
    // The current stock is read inside the transaction, so the before value that is logged is the
    // one actually replaced.
    const std::optional<Goods> goods = goodsByCode(db, actor.shopId, barCode);
    if (!goods)
        throw RuleError("本店没有这个商品: " + barCode);
    // An unchanged count is refused instead of being recorded as a move.
    if (goods->stock == counted)
        throw RuleError("库存没有变化");
    moveStock(db, actor, now, barCode, goods->stock, counted, reason);
    transaction.commit();
}

std::vector<StockMove> stockMoves(Connection& db, int64_t shopId, const std::string& barCode, int limit)
{
    Query q = db.query(
        "SELECT created_ms, bar_code, before_qty, after_qty, reason, phone FROM stock_moves "
        "WHERE shop_id = ?1 AND (?2 = '' OR bar_code = ?2) ORDER BY created_ms DESC, id DESC LIMIT ?3");
    q.bindAll(shopId, barCode, limit);
    std::vector<StockMove> moves;
    while (q.step())
        moves.push_back({q.integer(0), q.text(1), q.integer(2), q.integer(3), q.text(4), q.text(5)});
    return moves;
}

int applyCount(Connection& db, const Actor& actor, int64_t now, const std::vector<CountLine>& lines)
{
    // All lines commit together or none do: a bad quantity, an unknown barcode or a stock that
    // moved since counting throws before the commit.
    Transaction transaction(db);
    int changed = 0;
    for (const CountLine& line : lines) {
        if (line.counted < 0 || line.counted > 1000000000)
            throw RuleError("盘点数量无效: " + line.barCode);
        const std::optional<Goods> goods = goodsByCode(db, actor.shopId, line.barCode);
        if (!goods)
            throw RuleError("本店没有这个商品: " + line.barCode);
        // line.stock is the stock the counter saw. Any change since then makes the whole count be
        // checked again.
        if (goods->stock != line.stock)
            throw RuleError("盘点期间 " + goods->name + " 的库存有变化(现为 " + std::to_string(goods->stock) +
                            "),请重新核对");
        // Lines whose count matches are skipped and are not included in the returned number.
        if (line.counted == goods->stock)
            continue;
        moveStock(db, actor, now, line.barCode, goods->stock, line.counted, "盘点");
        ++changed;
    }
    transaction.commit();
    return changed;
}

void exportGoods(Database& database, int64_t shopId, const std::function<bool(const std::string&)>& write)
{
    // The header, with the byte order mark, is written first. A false from write stops the export.
    if (!write(csv::kBom + csv::row({"条码", "名称", "分类", "进价", "售价", "会员价", "单位", "库存"})))
        return;
    std::string after;
    for (;;) {
        std::string chunk;
        {
            // A connection is held only while one chunk of 1000 is read, and it is released before
            // write runs.
            auto db = database.acquire();
            // The category is written as "parent/child", the form importGoods looks up.
            Query q = db->query("SELECT g.bar_code, g.name, IFNULL(p.name, '') || '/' || IFNULL(c.name, ''), "
                                "g.in_price, g.price, g.vip_price, g.unit, g.stock FROM goods g "
                                "LEFT JOIN categories c ON c.id = g.category_id "
                                "LEFT JOIN categories p ON p.id = c.parent_id "
                                "WHERE g.shop_id = ? AND g.bar_code > ? ORDER BY g.bar_code LIMIT 1000");
            q.bindAll(shopId, after);
            while (q.step()) {
                // The last barcode read becomes the key for the next chunk.
                after = q.text(0);
                chunk += csv::row({q.text(0), q.text(1), q.text(2), formatAmount(q.integer(3)),
                                   formatAmount(q.integer(4)),
                                   q.isNull(5) ? std::string() : formatAmount(q.integer(5)), q.text(6),
                                   std::to_string(q.integer(7))});
            }
        }
        // An empty chunk means every goods has been written.
        if (chunk.empty() || !write(chunk))
            return;
    }
}

int importGoods(Connection& db, const Actor& actor, int64_t now, const std::string& text)
{
    const std::vector<std::vector<std::string>> rows = csv::parse(text);
    Transaction transaction(db);
    // Only second-level categories are keyed, by "parent/child", since writeGoods accepts no other
    // kind.
    std::map<std::string, int64_t> categoryIds;
    for (const Category& c : categories(db, actor.shopId)) {
        if (c.parentId)
            categoryIds[c.parentName + "/" + c.name] = c.id;
    }
    int written = 0;
    // lineNo counts parsed rows, skipped ones included, and names the row in every error.
    int lineNo = 0;
    for (const auto& row : rows) {
        ++lineNo;
        if (row.empty() || (row.size() == 1 && row[0].empty()))
            continue;
        // A first row starting with the barcode title is the header that exportGoods writes.
        if (lineNo == 1 && row[0] == "条码")
            continue;
        const std::string where = "第 " + std::to_string(lineNo) + " 行: ";
        // Columns follow the export: barcode, name, category, purchase price, price, member price
        // (empty for none) and unit. An eighth stock column is not read.
        if (row.size() < 7)
            throw RuleError(where + "至少要有条码、名称、分类、进价、售价、会员价、单位七列");
        auto category = categoryIds.find(row[2]);
        if (category == categoryIds.end())
            throw RuleError(where + "没有这个分类(写成 一级/二级): " + row[2]);
        const auto inPrice = parseAmount(row[3]);
        const auto price = parseAmount(row[4]);
        const auto vip = row[5].empty() ? std::optional<Amount>() : parseAmount(row[5]);
        if (!inPrice || !price || (!row[5].empty() && !vip))
            throw RuleError(where + "价格不是有效的金额");
        // Stock is left at 0 here. writeGoods inserts new goods at 0 and never changes the stock
        // of existing ones.
        Goods g{row[0], row[1], category->second, {}, *inPrice, *price, vip, row[6], 0};
        // Each row decides for itself whether it adds or updates, so one import can both create
        // and edit goods.
        const bool exists = goodsByCode(db, actor.shopId, g.barCode).has_value();
        try {
            writeGoods(db, actor, now, g, !exists);
        } catch (const RuleError& e) {
            throw RuleError(where + e.what());
        }
        ++written;
    }
    // One audit line covers the whole import, next to the line that writeGoods adds for each
    // goods.
    audit(db, actor, now, "导入商品", std::to_string(written) + " 个商品");
    transaction.commit();
    return written;
}

SalesTotals salesTotals(Connection& db, int64_t shopId, const SalesFilter& filter)
{
    // COUNT(x IS NULL OR NULL) counts only the rows where x IS NULL is true, because OR turns
    // false into NULL; so sales counts the non-return rows. total sums every row. cash and wechat
    // cover only sales, split by trade number. refunds is the return rows' totals with the sign
    // flipped.
    Query q = db.query(
        std::string(
            "SELECT COUNT(r.return_no IS NULL OR NULL), IFNULL(SUM(s.total), 0), "
            "IFNULL(SUM(CASE WHEN r.return_no IS NULL AND s.out_trade_no IS NULL THEN s.total END), 0), "
            "IFNULL(SUM(CASE WHEN r.return_no IS NULL AND s.out_trade_no IS NOT NULL THEN s.total END), 0), "
            "IFNULL(SUM(CASE WHEN r.return_no IS NOT NULL THEN -s.total END), 0)") +
        kSalesFrom + " WHERE " + salesWhere(filter));
    bindFilter(q, shopId, filter);
    SalesTotals t;
    if (q.step()) {
        t.sales = q.integer(0);
        t.total = q.integer(1);
        t.cash = q.integer(2);
        t.wechat = q.integer(3);
        t.refunds = q.integer(4);
    }
    return t;
}

SalesTotals DayTotals::totals(Connection& db, const Clock& clock, int64_t shopId, const SalesFilter& filter,
                              int64_t now)
{
    // Days that ended by the start of today are treated as closed, apart from late reports, which
    // the marker below catches.
    const int64_t todayStarts = periodContaining(clock, now, Period::Day).fromMs;
    std::string backdated;
    {
        // Sales reported late are recorded in their own past day: the sums kept are then stale.
        Query q = db.query("SELECT value FROM server_values WHERE name = 'sales_backdated'");
        backdated = q.step() ? q.text(0) : std::string();
        std::lock_guard lock(m_mutex);
        // The kept sums are dropped whenever the stored marker differs from the one they were
        // built under.
        if (backdated != m_backdated) {
            m_days.clear();
            m_backdated = backdated;
        }
    }
    SalesTotals sum;
    int64_t from = filter.fromMs;
    // The range is cut at local day edges and each piece is summed on its own. Example: Monday
    // 10:00 to Wednesday 00:00 gives Monday 10:00 to midnight, which is never kept, and all of
    // Tuesday, which is kept once Tuesday is before today.
    while (from < filter.toMs) {
        const Span day = periodContaining(clock, from, Period::Day);
        SalesFilter part = filter;
        part.fromMs = from;
        part.toMs = std::min(day.toMs, filter.toMs);
        SalesTotals t;
        // Only whole past days are kept. The key leaves out toMs, because a kept piece always
        // spans its whole day.
        const bool closed = from == day.fromMs && part.toMs == day.toMs && day.toMs <= todayStarts;
        const Key key{shopId, from, filter.cashier, filter.payment};
        bool known = false;
        if (closed) {
            std::lock_guard lock(m_mutex);
            auto it = m_days.find(key);
            if (it != m_days.end()) {
                t = it->second;
                known = true;
            }
        }
        if (!known) {
            t = salesTotals(db, shopId, part);
            if (closed) {
                std::lock_guard lock(m_mutex);
                // Kept only under the mark it was summed under: a request that saw a later mark (a
                // late sale, recorded by this process or another) has cleared the kept sums meanwhile.
                if (m_days.size() > 20000)
                    m_days.clear(); // bounded: a year of days for a few filters of a few shops
                if (m_backdated == backdated)
                    m_days.emplace(key, t);
            }
        }
        sum.sales += t.sales;
        sum.total += t.total;
        sum.cash += t.cash;
        sum.wechat += t.wechat;
        sum.refunds += t.refunds;
        // The next piece starts where this one ended.
        from = part.toMs;
    }
    return sum;
}

std::vector<SaleRow> salesPage(Connection& db, int64_t shopId, const SalesFilter& filter,
                               std::optional<std::pair<int64_t, int64_t>> after, int pageSize)
{
    // Keyset paging on (created_ms, id), newest first. after is the last row of the previous page.
    Query q = db.query(std::string("SELECT s.id, s.created_ms, s.order_no, s.phone, s.member_phone, s.total, "
                                   "s.out_trade_no, r.refund, r.return_no, o.order_no") +
                       kSalesFrom + " WHERE " + salesWhere(filter) +
                       (after ? " AND (s.created_ms < ?5 OR (s.created_ms = ?5 AND s.id < ?6))" : "") +
                       " ORDER BY s.created_ms DESC, s.id DESC LIMIT ?7");
    // After a row, the time range ends with that row's time: the index walk starts there.
    SalesFilter narrowed = filter;
    if (after)
        narrowed.toMs = std::min(filter.toMs, after->first + 1);
    bindFilter(q, shopId, narrowed);
    if (after)
        q.bind(5, after->first).bind(6, after->second);
    q.bind(7, pageSize);
    std::vector<SaleRow> rows;
    while (q.step())
        rows.push_back(readSaleRow(q));
    return rows;
}

std::vector<SaleLine> saleLines(Connection& db, int64_t saleId)
{
    // The line's own name is preferred, then the current goods name, then an empty string. The
    // join to sales supplies the shop for the goods lookup.
    Query q = db.query(
        "SELECT l.bar_code, IFNULL(l.name, IFNULL(g.name, '')), l.quantity, l.price FROM sale_lines l "
        "JOIN sales s ON s.id = l.sale_id "
        "LEFT JOIN goods g ON g.shop_id = s.shop_id AND g.bar_code = l.bar_code "
        "WHERE l.sale_id = ? ORDER BY l.position");
    q.bindAll(saleId);
    std::vector<SaleLine> lines;
    while (q.step())
        lines.push_back({q.text(0), q.text(1), q.integer(2), optionalAmount(q, 3)});
    return lines;
}

std::vector<SaleReturn> saleReturns(Connection& db, int64_t shopId, int64_t saleId)
{
    // Oldest return first.
    Query q = db.query("SELECT return_no, created_ms, amount, refund, phone FROM sale_returns "
                       "WHERE shop_id = ? AND sale_id = ? ORDER BY created_ms");
    q.bindAll(shopId, saleId);
    std::vector<SaleReturn> list;
    while (q.step())
        list.push_back({q.text(0), q.integer(1), q.integer(2), q.text(3), q.text(4)});
    return list;
}

void exportSales(Database& database, const Clock& clock, int64_t shopId, const SalesFilter& filter,
                 const std::function<bool(const std::string&)>& write)
{
    if (!write(csv::kBom + csv::row({"时间", "单号", "类型", "收银员", "会员", "支付方式", "金额", "退货单号",
                                     "原单号"})))
        return;
    // Pages of 1000 are read with the keyset of the previous page's last row, and the connection
    // is released before each write.
    std::optional<std::pair<int64_t, int64_t>> after;
    for (;;) {
        std::vector<SaleRow> rows;
        {
            auto db = database.acquire();
            rows = salesPage(*db, shopId, filter, after, 1000);
        }
        if (rows.empty())
            return;
        std::string chunk;
        for (const SaleRow& r : rows) {
            chunk += csv::row({localStamp(clock, r.createdMs), r.orderNo, r.isReturn ? "退货" : "销售",
                               r.cashier, r.member, r.payment == "wechat" ? "微信" : "现金",
                               formatAmount(r.total), r.returnNo, r.returnOf});
        }
        after = std::make_pair(rows.back().createdMs, rows.back().id);
        if (!write(chunk))
            return;
    }
}

Today today(Connection& db, const Clock& clock, DayTotals& days, int64_t shopId, int64_t now,
            int64_t lowStockBelow)
{
    Today t;
    const Span day = periodContaining(clock, now, Period::Day);
    // Today's totals are summed directly, never through DayTotals, since today is still open.
    t.totals = salesTotals(db, shopId, SalesFilter{day.fromMs, day.toMs, {}, {}});
    // The offset in effect at now is used for every hour of the day.
    const int64_t offsetMs = clock.utcOffsetSeconds(now) * 1000;
    t.byHour.assign(24, 0);
    {
        // Adding the UTC offset turns an instant into local time before taking the hour. With +8 h
        // (28,800,000 ms), a sale at 02:30 UTC falls in hour 10.
        Query q =
            db.query("SELECT ((created_ms + ?4) / 3600000) % 24, SUM(total) FROM sales WHERE shop_id = ?1 "
                     "AND created_ms >= ?2 AND created_ms < ?3 GROUP BY 1");
        q.bindAll(shopId, day.fromMs, day.toMs, offsetMs);
        while (q.step())
            t.byHour[static_cast<size_t>(q.integer(0) % 24)] = q.integer(1);
    }
    // The last 30 local days, today last.
    int64_t start = day.fromMs;
    std::vector<int64_t> starts = {start};
    while (starts.size() < 30) {
        // Stepping to the day that holds the millisecond before each start lets the clock decide
        // where each day begins, instead of assuming 24 hours.
        start = periodContaining(clock, start - 1, Period::Day).fromMs;
        starts.insert(starts.begin(), start);
    }
    for (int64_t from : starts) {
        const Span d = periodContaining(clock, from, Period::Day);
        t.byDay.push_back(
            d.fromMs == day.fromMs
                ? t.totals.total
                : days.totals(db, clock, shopId, SalesFilter{d.fromMs, d.toMs, {}, {}}, now).total);
        // substr(5) keeps the "MM-DD" part of "YYYY-MM-DD".
        t.dayLabels.push_back(localDay(clock, d.fromMs).substr(5));
    }
    // Today's lines in one pass, summed per barcode here: what each sold (best sellers) and what it
    // all cost. A line keeps its purchase value from when it was recorded; lines recorded before
    // that was kept are valued at today's purchase price.
    {
        struct Sold
        {
            int64_t quantity = 0;
            Amount priced = 0;    // amount of the lines that keep their price
            int64_t unpriced = 0; // quantity of lines that do not (valued at today's price)
            std::string name;
        };
        std::unordered_map<std::string, Sold> sold;
        sold.reserve(16384);
        // cost uses the line's kept cost. Without one, it uses today's purchase price times the
        // quantity, or, for lines with grams, grams times the price over 1000.
        Query q = db.query(
            "SELECT l.bar_code, l.quantity, l.price, l.name, COALESCE(l.cost, (SELECT CASE WHEN l.grams <> 0 "
            "THEN l.grams * g.in_price / 1000 ELSE l.quantity * g.in_price END FROM goods g "
            "WHERE g.shop_id = s.shop_id AND g.bar_code = l.bar_code)) "
            "FROM sales s JOIN sale_lines l ON l.sale_id = s.id "
            "WHERE s.shop_id = ?1 AND s.created_ms >= ?2 AND s.created_ms < ?3");
        q.bindAll(shopId, day.fromMs, day.toMs);
        while (q.step()) {
            t.cost += q.integer(4);
            Sold& s = sold[q.text(0)];
            const int64_t quantity = q.integer(1);
            s.quantity += quantity;
            // A line without a price adds to unpriced. That quantity is valued after sorting, and
            // only for the sellers shown.
            if (q.isNull(2))
                s.unpriced += quantity;
            else
                s.priced += quantity * q.integer(2);
            if (s.name.empty() && !q.isNull(3))
                s.name = q.text(3); // the name of the day's first line
        }
        for (const auto& [code, s] : sold) {
            // Lines under kNoBarcode, and goods with no net quantity sold, are left out.
            if (code != kNoBarcode && s.quantity > 0)
                t.best.push_back({code, s.name, s.quantity, s.priced});
        }
        // Most sold first; equal quantities are ordered by barcode.
        auto more = [](const Today::Seller& a, const Today::Seller& b) {
            return a.quantity != b.quantity ? a.quantity > b.quantity : a.barCode < b.barCode;
        };
        const size_t shown = std::min<size_t>(t.best.size(), 10);
        std::partial_sort(t.best.begin(), t.best.begin() + static_cast<std::ptrdiff_t>(shown), t.best.end(),
                          more);
        t.best.resize(shown);
        // Only the sellers shown look up their goods: a name the lines lack, today's price of the
        // lines without one.
        for (Today::Seller& seller : t.best) {
            const Sold& s = sold[seller.barCode];
            if (!seller.name.empty() && s.unpriced == 0)
                continue;
            const std::optional<Goods> goods = goodsByCode(db, shopId, seller.barCode);
            if (seller.name.empty() && goods)
                seller.name = goods->name;
            // When the goods is missing, its unpriced quantity is valued at 0.
            seller.amount += s.unpriced * (goods ? goods->price : 0);
        }
    }
    {
        // The category name is left empty here. Up to 20 goods are listed, lowest stock first.
        Query q = db.query(
            "SELECT g.bar_code, g.name, g.category_id, '', g.in_price, g.price, g.vip_price, g.unit, "
            "g.stock FROM goods g WHERE g.shop_id = ? AND g.stock < ? ORDER BY g.stock, g.bar_code "
            "LIMIT 20");
        q.bindAll(shopId, lowStockBelow);
        while (q.step())
            t.lowStock.push_back({q.text(0), q.text(1), q.integer(2), q.text(3), q.integer(4), q.integer(5),
                                  optionalAmount(q, 6), q.text(7), q.integer(8)});
    }
    return t;
}

std::vector<Member> findMembers(Connection& db, int64_t shopId, const std::string& search, int64_t offset,
                                int pageSize)
{
    // Searches phone substrings; an empty search lists every member. Pages are cut by offset in
    // phone order.
    Query q = db.query("SELECT phone, points, created_ms FROM members WHERE shop_id = ?1 AND "
                       "(?2 = '' OR instr(phone, ?2) > 0) ORDER BY phone LIMIT ?3 OFFSET ?4");
    q.bindAll(shopId, search, pageSize, offset);
    std::vector<Member> list;
    while (q.step())
        list.push_back({q.text(0), q.integer(1), q.integer(2)});
    return list;
}

std::vector<PointsLine> pointsHistory(Connection& db, int64_t shopId, const std::string& phone, int limit)
{
    // A sale credits a point per whole yuan paid; a return takes as many back. Points set by hand
    // are kept with their value before and after.
    // Each kind is cut to the limit in its own index order before the two are merged.
    Query q = db.query(
        "SELECT at_ms, order_no, total, phone, before_points, after_points FROM ("
        "SELECT * FROM (SELECT s.created_ms AS at_ms, s.id AS id, 0 AS kind, "
        "COALESCE(s.order_no, r.return_no, '') AS order_no, s.total AS total, s.phone AS phone, "
        "CAST(NULL AS INTEGER) AS before_points, CAST(NULL AS INTEGER) AS after_points FROM sales s "
        "LEFT JOIN sale_returns r ON r.shop_id = s.shop_id AND r.return_sale_id = s.id "
        "WHERE s.shop_id = ?1 AND s.member_phone = ?2 ORDER BY s.created_ms DESC, s.id DESC LIMIT ?3) AS "
        "sold "
        "UNION ALL SELECT * FROM (SELECT p.created_ms, p.id, 1, '', 0, p.phone, p.before_points, "
        "p.after_points FROM points_changes p WHERE p.shop_id = ?1 AND p.member_phone = ?2 "
        "ORDER BY p.created_ms DESC, p.id DESC LIMIT ?3) AS set_by_hand) AS history "
        "ORDER BY at_ms DESC, kind DESC, id DESC LIMIT ?3");
    // Each side takes at most limit rows, newest first, so the newest limit rows of the merge are
    // among them. At equal times, changes made by hand (kind 1) come first.
    q.bindAll(shopId, phone, limit);
    std::vector<PointsLine> list;
    while (q.step()) {
        PointsLine line{q.integer(0), q.text(1), q.integer(2), 0, q.text(3), std::nullopt};
        if (q.isNull(5)) {
            // A sale's points are its total truncated toward zero to a whole multiple of
            // kAmountScale, and are kept in amount units.
            line.points = line.total / kAmountScale * kAmountScale;
        } else {
            // A change made by hand shows the value it was set to and the difference from before.
            line.setTo = q.integer(5);
            line.points = q.integer(5) - q.integer(4);
        }
        list.push_back(line);
    }
    return list;
}

std::vector<Coupon> coupons(Connection& db, int64_t shopId)
{
    Query q =
        db.query("SELECT code, threshold, amount, IFNULL(member_phone, ''), max_uses, uses, valid_until_ms "
                 "FROM coupons WHERE shop_id = ? ORDER BY code");
    q.bindAll(shopId);
    std::vector<Coupon> list;
    while (q.step())
        list.push_back({q.text(0), q.integer(1), q.integer(2), q.text(3), q.integer(4), q.integer(5),
                        optionalAmount(q, 6)});
    return list;
}

std::vector<CouponUse> couponUses(Connection& db, int64_t shopId, int limit)
{
    Query q = db.query("SELECT created_ms, code, member_phone, IFNULL(order_no, ''), phone FROM coupon_uses "
                       "WHERE shop_id = ? ORDER BY created_ms DESC, id DESC LIMIT ?");
    q.bindAll(shopId, limit);
    std::vector<CouponUse> list;
    while (q.step())
        list.push_back({q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4)});
    return list;
}

std::string currentNotice(Connection& db, int64_t shopId)
{
    Query q =
        db.query("SELECT text FROM notices WHERE shop_id = ? ORDER BY created_ms DESC, id DESC LIMIT 1");
    q.bindAll(shopId);
    return q.step() ? q.text(0) : std::string();
}

void publishNotice(Connection& db, const Actor& actor, int64_t now, const std::string& text)
{
    // The limit is 1000 bytes, about 333 Chinese characters of three bytes each.
    if (text.empty() || text.size() > 1000 || !isValidUtf8(text))
        throw RuleError("公告不能为空,最多约300个汉字");
    Transaction transaction(db);
    // Each notice is a new row. currentNotice shows the newest, so earlier ones stay as history.
    db.query("INSERT INTO notices(shop_id, text, created_ms) VALUES(?, ?, ?)")
        .bindAll(actor.shopId, text, now)
        .run();
    audit(db, actor, now, "发布公告", text);
    transaction.commit();
}

std::vector<Attendance> attendance(Connection& db, const Clock& clock, int64_t shopId, int64_t now,
                                   const std::string& month, const std::string& phone)
{
    // The default month is the current local one. "YYYY-MM" becomes "YYYY/MM" to match how day is
    // stored.
    std::string prefix = month.empty() ? localDay(clock, now).substr(0, 7) : month;
    std::replace(prefix.begin(), prefix.end(), '-', '/');
    Query q = db.query("SELECT phone, day, in_ms, out_ms FROM attendance WHERE shop_id = ?1 AND "
                       "substr(day, 1, 7) = ?2 AND (?3 = '' OR phone = ?3) ORDER BY day DESC, phone");
    q.bindAll(shopId, prefix, phone);
    std::vector<Attendance> list;
    while (q.step())
        list.push_back({q.text(0), q.text(1), q.integer(2), optionalAmount(q, 3)});
    return list;
}

std::optional<int64_t> lastBackupMs(Connection& db)
{
    Query q = db.query("SELECT value FROM server_values WHERE name = 'last_backup_ms'");
    if (!q.step())
        return std::nullopt;
    // The value is stored as text and converted back here.
    return std::stoll(q.text(0));
}

void noteBackup(Connection& db, int64_t now)
{
    // One row per name, overwritten by each backup.
    db.query("INSERT INTO server_values(name, value) VALUES('last_backup_ms', ?) "
             "ON CONFLICT(name) DO UPDATE SET value = excluded.value")
        .bindAll(std::to_string(now))
        .run();
}

int64_t shopCount(Connection& db)
{
    Query q = db.query("SELECT COUNT(*) FROM shops");
    return q.step() ? q.integer(0) : 0;
}

std::string shopName(Connection& db, int64_t shopId)
{
    Query q = db.query("SELECT name FROM shops WHERE id = ?");
    q.bindAll(shopId);
    // A shop id with no row gets the generic name.
    return q.step() ? q.text(0) : std::string("本店");
}

std::string localStamp(const Clock& clock, int64_t atMs)
{
    // The first five characters of the time text give "HH:MM".
    return localDay(clock, atMs) + " " + localTimeText(clock, atMs).substr(0, 5);
}

std::optional<int64_t> localDayStart(const Clock& clock, const std::string& day)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The %c after the day reads a fourth item only if something follows. So exactly 3 items from
    // a text of length 10 means the text is just YYYY-MM-DD.
    if (day.size() != 10 || std::sscanf(day.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 ||
        m > 12 || d < 1 || d > 31)
        return std::nullopt;
    const int64_t utcMidnight = daysFromCivil(y, m, d) * kDayMs;
    // The offset is taken at UTC midnight of that date and subtracted. With +8 h, local midnight
    // falls 8 hours before UTC midnight.
    return utcMidnight - clock.utcOffsetSeconds(utcMidnight) * 1000;
}

} // namespace kovora::server::console
