#include "server/SaleRecords.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace kovora::server {

namespace {

// Sums of prices times quantities stay far inside 64 bits: anything beyond is this much, which is
// more than any amount the server accepts.
constexpr Amount kHuge = std::numeric_limits<Amount>::max() / 4;

Amount times(Amount price, int64_t quantity)
{
    if (price <= 0 || quantity <= 0)
        return 0;
    return price > kHuge / quantity ? kHuge : price * quantity;
}

Amount plus(Amount a, Amount b)
{
    return std::min(a + b, kHuge); // both are at most kHuge
}

// How far a weighed line's amount may lie from its weight at the price per kilogram: a printed
// amount whose weight the till derived (half a gram either way) and a fen of rounding.
Amount weightSlack(Amount perKg)
{
    return perKg / 2000 + kAmountScale / 100;
}

// The price and member price in columns `column` and the next (no member price: NULL).
Prices pricesIn(const Query& q, int column)
{
    return {q.integer(column),
            q.isNull(column + 1) ? std::nullopt : std::optional<Amount>(q.integer(column + 1))};
}

std::optional<Prices> currentPrices(Connection& db, int64_t shopId, std::string_view code, std::string* name)
{
    Query q = db.query("SELECT price, vip_price, name FROM goods WHERE shop_id = ? AND bar_code = ?");
    q.bindAll(shopId, code);
    if (!q.step())
        return std::nullopt;
    if (name)
        *name = q.text(2);
    return pricesIn(q, 0);
}

} // namespace

Amount weightAmount(Amount perKg, int64_t grams)
{
    constexpr Amount fen = kAmountScale / 100;
    if (perKg <= 0 || grams <= 0)
        return 0;
    if (perKg > kHuge / grams)
        return kHuge;
    return (perKg * grams + 500 * fen) / (1000 * fen) * fen;
}

void notePriceChange(Connection& db, int64_t shopId, std::string_view barCode, Amount newPrice,
                     std::optional<Amount> newVipPrice, int64_t now)
{
    const std::optional<Prices> old = currentPrices(db, shopId, barCode, nullptr);
    if (!old || (old->price == newPrice && old->vipPrice == newVipPrice))
        return;
    db.query("INSERT INTO goods_prices(shop_id, bar_code, price, vip_price, until_ms) VALUES(?, ?, ?, ?, ?)")
        .bindAll(shopId, barCode, old->price, old->vipPrice, now)
        .run();
    db.query("DELETE FROM goods_prices WHERE shop_id = ? AND until_ms < ?")
        .bindAll(shopId, now - kPriceGraceMs)
        .run();
}

std::string saleKey(int64_t shopId, std::string_view orderNo)
{
    std::string key = "sale:" + std::to_string(shopId) + ":";
    for (char ch : orderNo)
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return key;
}

void changeStock(Connection& db, int64_t shopId, std::vector<StockChange> changes)
{
    std::map<std::string, int64_t> byCode;
    for (StockChange& change : changes) {
        if (change.code != kNoBarcode && change.by != 0)
            byCode[std::move(change.code)] += change.by;
    }
    if (byCode.empty())
        return;
    // Every change of goods gives the shop a new goods version (a trigger); its row is locked before
    // any goods row, or a sale holding the version while waiting for goods another holds could meet
    // that other waiting for the version.
    if (const std::string lock = dialect::lockGoodsVersion(db.store(), shopId); !lock.empty())
        db.execLater(lock);
    for (const auto& [code, by] : byCode) {
        if (by != 0)
            db.query("UPDATE goods SET stock = stock + ? WHERE shop_id = ? AND bar_code = ?")
                .bindAll(by, shopId, code)
                .runLater();
    }
}

std::vector<GoodsPrices> loadPrices(Connection& db, int64_t shopId, const std::vector<std::string>& codes,
                                    int64_t now)
{
    std::vector<GoodsPrices> all;
    all.reserve(codes.size());
    for (const std::string& code : codes) {
        Query q =
            db.query("SELECT g.price, g.vip_price, g.name, g.weighed, p.price, p.vip_price FROM goods g "
                     "LEFT JOIN goods_prices p ON p.shop_id = g.shop_id AND p.bar_code = g.bar_code AND "
                     "p.until_ms >= ? WHERE g.shop_id = ? AND g.bar_code = ? ORDER BY p.until_ms DESC");
        q.bindAll(now - kPriceGraceMs, shopId, code);
        GoodsPrices goods;
        while (q.step()) {
            if (!goods.current) {
                goods.current = pricesIn(q, 0);
                goods.name = q.text(2);
                goods.weighed = q.integer(3) == 1;
            }
            if (!q.isNull(4))
                goods.earlier.push_back(pricesIn(q, 4));
        }
        all.push_back(std::move(goods));
    }
    return all;
}

PayableRange payableRange(Connection& db, int64_t shopId, const std::vector<ReportedLine>& lines,
                          const std::vector<GoodsPrices>& goods, const std::optional<std::string>& member,
                          const std::string& coupon)
{
    Amount low = 0;
    Amount high = 0;
    Amount regularHigh = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const ReportedLine& line = lines[i];
        // A line the server has no price for may cost anything the till accepts.
        Amount lowUnit = 0;
        Amount highUnit = kTillMaxUnitPrice;
        Amount regularUnit = kTillMaxUnitPrice;
        if (const std::optional<Prices>& current = goods[i].current) {
            std::vector<Prices> all{*current};
            all.insert(all.end(), goods[i].earlier.begin(), goods[i].earlier.end());
            lowUnit = kHuge;
            highUnit = 0;
            regularUnit = 0;
            Amount lowRegular = kHuge;
            Amount lowMember = kHuge;
            for (const Prices& p : all) {
                // A member pays member prices, or regular prices less a coupon.
                lowUnit = std::min(lowUnit, member ? std::min(p.price, p.member()) : p.price);
                highUnit = std::max({highUnit, p.price, p.member()});
                regularUnit = std::max(regularUnit, p.price);
                lowRegular = std::min(lowRegular, p.price);
                lowMember = std::min(lowMember, p.member());
            }
            if (line.grams > 0) {
                // A weighed line costs what the till charged, when that is what its weight costs
                // at the prices per kilogram (else its weight's price: the total will not agree).
                const auto atLeast = [&](Amount amount, Amount perKg) {
                    return amount + weightSlack(perKg) >= weightAmount(perKg, line.grams);
                };
                const bool plausible =
                    line.amount > 0 && line.memberAmount >= 0 && line.memberAmount <= line.amount &&
                    atLeast(line.amount, lowRegular) &&
                    line.amount <= weightAmount(highUnit, line.grams) + weightSlack(highUnit) &&
                    atLeast(line.memberAmount, lowMember);
                lowUnit = plausible ? (member ? line.memberAmount : line.amount)
                                    : weightAmount(lowUnit, line.grams);
                highUnit = plausible ? line.amount : weightAmount(highUnit, line.grams);
                regularUnit = plausible ? line.amount : weightAmount(regularUnit, line.grams);
            }
        }
        low = plus(low, times(lowUnit, line.quantity));
        high = plus(high, times(highUnit, line.quantity));
        regularHigh = plus(regularHigh, times(regularUnit, line.quantity));
    }
    // The till takes a coupon off only for a member, and only one whose threshold the regular
    // total reaches.
    Amount couponAmount = 0;
    if (member) {
        Query q =
            coupon.empty()
                ? db.query("SELECT IFNULL(MAX(amount), 0) FROM coupons WHERE shop_id = ? AND "
                           "(member_phone IS NULL OR member_phone = ?) AND threshold > 0 AND threshold <= ?")
                : db.query("SELECT IFNULL(MAX(amount), 0) FROM coupons WHERE shop_id = ? AND "
                           "(member_phone IS NULL OR member_phone = ?) AND threshold > 0 AND threshold <= ? "
                           "AND code = ?");
        q.bindAll(shopId, *member, regularHigh);
        if (!coupon.empty())
            q.bind(4, coupon);
        if (q.step())
            couponAmount = std::max<Amount>(q.integer(0), 0);
    }
    return {std::max<Amount>(low - couponAmount, 0), high};
}

std::vector<KeptPrices> pricesToKeep(Connection& db, int64_t shopId, const std::vector<ReportedLine>& lines,
                                     const std::vector<GoodsPrices>& goods,
                                     const std::optional<std::string>& member, const std::string& coupon,
                                     Amount total)
{
    std::vector<KeptPrices> current;
    std::vector<KeptPrices> before;
    bool allKnown = true;
    bool changed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const ReportedLine& line = lines[i];
        KeptPrices today;
        if (const std::optional<Prices>& p = goods[i].current)
            today = line.grams > 0 ? KeptPrices{goods[i].name, line.amount, line.memberAmount}
                                   : KeptPrices{goods[i].name, p->price, p->member()};
        else
            allKnown = false;
        KeptPrices earlier = today;
        if (today.price && line.grams == 0 && !goods[i].earlier.empty()) {
            const Prices& last = goods[i].earlier.front();
            earlier.price = last.price;
            earlier.vipPrice = last.member();
            changed = true;
        }
        current.push_back(std::move(today));
        before.push_back(std::move(earlier));
    }
    if (!allKnown || !changed)
        return current;
    // The amount payable by the till's rule at a set of prices.
    std::optional<std::pair<Amount, Amount>> couponValues; // threshold, amount
    if (member && !coupon.empty()) {
        Query q = db.query("SELECT threshold, amount FROM coupons WHERE shop_id = ? AND code = ? AND "
                           "(member_phone IS NULL OR member_phone = ?)");
        q.bindAll(shopId, coupon, *member);
        if (q.step())
            couponValues = std::pair{q.integer(0), q.integer(1)};
    }
    const auto payable = [&](const std::vector<KeptPrices>& prices) {
        Amount regular = 0;
        Amount memberTotal = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            regular = plus(regular, times(*prices[i].price, lines[i].quantity));
            memberTotal = plus(memberTotal, times(*prices[i].vipPrice, lines[i].quantity));
        }
        if (!member)
            return regular;
        if (couponValues && couponValues->first > 0 && couponValues->second > 0 &&
            couponValues->first <= regular)
            return std::max<Amount>(regular - couponValues->second, 0);
        return memberTotal;
    };
    return payable(current) != total && payable(before) == total ? before : current;
}

std::optional<RecordedSale> findSale(Connection& db, int64_t shopId, std::string_view orderNo)
{
    RecordedSale sale;
    {
        // An exact match first, should two numbers differ only in case.
        Query q =
            db.query("SELECT id, order_no, created_ms, phone, member_phone, total, IFNULL(out_trade_no, ''), "
                     "priced, IFNULL(coupon_code, '') FROM sales WHERE shop_id = ?1 AND "
                     "order_no = ?2 COLLATE NOCASE ORDER BY order_no = ?2 DESC, id LIMIT 1");
        q.bindAll(shopId, orderNo);
        if (!q.step())
            return std::nullopt;
        sale.id = q.integer(0);
        sale.orderNo = q.text(1);
        sale.createdMs = q.integer(2);
        sale.cashier = q.text(3);
        if (!q.isNull(4) && !q.text(4).empty())
            sale.member = q.text(4);
        sale.paid = q.integer(5);
        sale.tradeNo = q.text(6);
        sale.priced = q.integer(7) != 0;
        sale.coupon = q.text(8);
    }
    if (sale.coupon.empty()) {
        // A till that does not name the coupon in its report reports its use under the sale number.
        Query q = db.query("SELECT code FROM coupon_uses WHERE shop_id = ? AND order_no = ?");
        q.bindAll(shopId, sale.orderNo);
        if (q.step())
            sale.coupon = q.text(0);
    }
    std::vector<bool> unknown;
    {
        Query q = db.query("SELECT position, bar_code, IFNULL(name, ''), price, vip_price, quantity, grams "
                           "FROM sale_lines WHERE sale_id = ? ORDER BY position");
        q.bindAll(sale.id);
        while (q.step()) {
            RecordedLine line;
            line.position = static_cast<int>(q.integer(0));
            line.code = q.text(1);
            line.name = q.text(2);
            line.quantity = q.integer(5);
            line.grams = q.integer(6);
            const bool known = sale.priced && !q.isNull(3);
            if (known) {
                line.price = q.integer(3);
                line.vipPrice = q.isNull(4) ? line.price : q.integer(4);
            }
            sale.lines.push_back(std::move(line));
            unknown.push_back(!known);
        }
    }
    for (size_t i = 0; i < sale.lines.size(); ++i) {
        RecordedLine& line = sale.lines[i];
        std::string name;
        // A sale recorded before prices were kept is shown at today's prices.
        if (unknown[i] && !sale.priced) {
            if (const std::optional<Prices> p = currentPrices(db, shopId, line.code, &name)) {
                line.price = p->price;
                line.vipPrice = p->member();
                unknown[i] = false;
            }
        } else if (line.name.empty()) {
            currentPrices(db, shopId, line.code, &name);
        }
        if (line.name.empty())
            line.name = !name.empty()             ? name
                        : line.code == kNoBarcode ? std::string("无码商品")
                                                  : std::string();
    }
    {
        // Returns are kept as sales of negative quantities; spread over the lines in their order. A
        // returned weighed line keeps its weight (negative), which tells it from other bags.
        Query q =
            db.query("SELECT l.bar_code, -SUM(l.quantity), -l.grams FROM sale_returns r JOIN sale_lines l ON "
                     "l.sale_id = r.return_sale_id WHERE r.shop_id = ? AND r.sale_id = ? "
                     "GROUP BY l.bar_code, l.grams");
        q.bindAll(shopId, sale.id);
        while (q.step()) {
            int64_t rest = q.integer(1);
            const int64_t grams = q.integer(2);
            for (RecordedLine& line : sale.lines) {
                if (line.code != q.text(0) || line.grams != grams || rest <= 0)
                    continue;
                const int64_t take = std::min(rest, line.quantity - line.returned);
                line.returned += take;
                rest -= take;
            }
        }
    }
    {
        Query q =
            db.query("SELECT IFNULL(SUM(amount), 0) FROM sale_returns WHERE shop_id = ? AND sale_id = ?");
        q.bindAll(shopId, sale.id);
        if (q.step())
            sale.refunded = q.integer(0);
    }

    // Lines without a known price (no-barcode lines, whose price the cashier typed, and goods the
    // server does not know): together they were worth what the amount paid leaves over the others.
    int64_t unknownQuantity = 0;
    size_t unknownLines = 0;
    Amount regular = 0;
    Amount memberTotal = 0;
    for (size_t i = 0; i < sale.lines.size(); ++i) {
        if (unknown[i]) {
            unknownQuantity += sale.lines[i].quantity;
            ++unknownLines;
        } else {
            regular = plus(regular, times(sale.lines[i].price, sale.lines[i].quantity));
            memberTotal = plus(memberTotal, times(sale.lines[i].vipPrice, sale.lines[i].quantity));
        }
    }
    if (unknownLines == 0)
        return sale;
    Amount value = 0;
    if (!sale.coupon.empty() && sale.isMember()) {
        Amount couponAmount = 0;
        Query q = db.query("SELECT amount FROM coupons WHERE shop_id = ? AND code = ?");
        q.bindAll(shopId, sale.coupon);
        if (q.step())
            couponAmount = q.integer(0);
        value = sale.paid > 0 ? sale.paid + couponAmount - regular : 0;
    } else {
        value = sale.paid - (sale.isMember() ? memberTotal : regular);
    }
    value = std::max<Amount>(value, 0);
    sale.unknownValue = value;
    const bool single = unknownLines == 1 && unknownQuantity > 0 && value % unknownQuantity == 0;
    for (size_t i = 0; i < sale.lines.size(); ++i) {
        if (!unknown[i])
            continue;
        RecordedLine& line = sale.lines[i];
        line.price = unknownQuantity > 0 ? value / unknownQuantity : 0;
        line.vipPrice = line.price;
        line.estimated = !single;
    }
    return sale;
}

std::optional<std::vector<int64_t>> returnedByPosition(const RecordedSale& sale,
                                                       const std::map<int, int64_t>& byPosition)
{
    std::vector<int64_t> quantities(sale.lines.size(), 0);
    for (const auto& [position, quantity] : byPosition) {
        const auto line = std::find_if(sale.lines.begin(), sale.lines.end(),
                                       [&](const RecordedLine& l) { return l.position == position; });
        if (line == sale.lines.end() || quantity > line->quantity - line->returned)
            return std::nullopt;
        quantities[static_cast<size_t>(line - sale.lines.begin())] += quantity;
    }
    return quantities;
}

std::optional<std::vector<int64_t>> returnedPerLine(const RecordedSale& sale,
                                                    const std::map<std::string, int64_t>& byCode)
{
    std::vector<int64_t> quantities(sale.lines.size(), 0);
    for (const auto& [code, quantity] : byCode) {
        int64_t rest = quantity;
        for (size_t i = 0; i < sale.lines.size() && rest > 0; ++i) {
            const RecordedLine& line = sale.lines[i];
            if (line.code != code)
                continue;
            const int64_t take = std::min(rest, line.quantity - line.returned);
            quantities[i] += take;
            rest -= take;
        }
        if (rest > 0)
            return std::nullopt;
    }
    return quantities;
}

Amount tillRefund(Amount gross, Amount base, Amount paid, Amount left, bool completesSale)
{
    const Amount rest = left > 0 ? left : 0;
    if (completesSale || base <= 0)
        return rest;
    // The till's own arithmetic (returns::Refund), step for step, so both give the same cent.
    const long double share = static_cast<long double>(gross) * paid / base;
    const int64_t cents = static_cast<int64_t>(share / 100.0L + 0.5L);
    return std::min<Amount>(cents * 100, rest);
}

RefundDue refundDue(const RecordedSale& sale, const std::vector<int64_t>& quantities)
{
    bool everything = true;
    bool anyEstimated = false;
    bool estimatedReturned = false;
    Amount base = 0;
    Amount gross = 0;
    for (size_t i = 0; i < sale.lines.size(); ++i) {
        const RecordedLine& line = sale.lines[i];
        const int64_t q = i < quantities.size() ? quantities[i] : 0;
        everything = everything && line.returned + q == line.quantity;
        if (line.estimated) {
            anyEstimated = true;
            estimatedReturned = estimatedReturned || q > 0;
            continue;
        }
        // What one unit was paid at before a coupon: a coupon is taken off the regular prices, a
        // member pays member prices.
        const Amount unit = sale.coupon.empty() && sale.isMember() ? line.vipPrice : line.price;
        base = plus(base, times(unit, line.quantity));
        gross = plus(gross, times(unit, q));
    }
    if (anyEstimated) {
        // Lines whose prices cannot be told apart: the returned ones may be worth all of them.
        base = plus(base, sale.unknownValue);
        if (estimatedReturned)
            gross = plus(gross, sale.unknownValue);
    }
    const Amount due = tillRefund(gross, base, sale.paid, sale.left(), everything);
    if (everything)
        return {due, true};
    if (!sale.priced)
        return {sale.left(), false};
    return {due, !estimatedReturned};
}

} // namespace kovora::server
