#include "server/ShopAdmin.h"

#include "server/Ean13.h"
#include "server/SaleRecords.h"

#include <cstdio>
#include <stdexcept>

namespace kovora::server {

namespace {

// Only emptiness is checked; no other validation happens here.
void requireText(const std::string& value, const char* what)
{
    if (value.empty())
        throw std::invalid_argument(std::string(what) + " must not be empty");
}

// Each entry of products holds a name, a unit and a price separated by two '|' characters, which
// seedDemo splits.
struct DemoKind
{
    const char* subcategory;
    std::vector<const char*> brands;
    std::vector<const char*> products; // "name|unit|price in yuan"
};

// Real-looking goods of a small Chinese supermarket: brand x product of each second-level category.
const std::vector<std::pair<const char*, std::vector<DemoKind>>>& demoCatalogue()
{
    // The static is built on first use. Goods are numbered in the order of this list and that
    // number determines their barcode, so reordering entries changes which barcode each demo
    // product gets.
    static const std::vector<std::pair<const char*, std::vector<DemoKind>>> catalogue = {
        {"饮料",
         {{"饮用水",
           {"农夫山泉", "怡宝", "百岁山"},
           {"饮用天然水550ml|瓶|2", "饮用水1.5L|瓶|4.5", "饮用水12瓶装|箱|22", "饮用水5L|桶|9.5"}},
          {"碳酸饮料",
           {"可口可乐", "百事可乐", "雪碧"},
           {"330ml罐装|罐|3", "500ml|瓶|3.5", "2L|瓶|7.5", "零度330ml|罐|3.5"}},
          {"茶饮果汁",
           {"康师傅", "统一", "汇源"},
           {"冰红茶500ml|瓶|3", "绿茶500ml|瓶|3", "橙汁1L|盒|9.9", "茉莉花茶500ml|瓶|3"}},
          {"乳制品",
           {"伊利", "蒙牛", "光明"},
           {"纯牛奶250ml|盒|3.5", "酸奶200g|杯|5.5", "纯牛奶24盒装|箱|62", "早餐奶250ml|盒|4"}}}},
        {"食品",
         {{"零食",
           {"三只松鼠", "良品铺子", "洽洽"},
           {"每日坚果25g|袋|5.9", "香瓜子260g|袋|12.8", "猪肉脯100g|袋|19.9", "开心果150g|袋|29.9"}},
          {"饼干糕点",
           {"奥利奥", "达利园", "好丽友"},
           {"夹心饼干97g|盒|6.5", "法式软面包200g|袋|9.8", "派6枚装|盒|13.5", "苏打饼干400g|袋|11.8"}},
          {"冷冻食品",
           {"思念", "三全", "湾仔码头"},
           {"猪肉白菜水饺500g|袋|15.9", "黑芝麻汤圆400g|袋|11.5", "鲜肉馄饨300g|袋|16.8",
            "玉米蔬菜水饺720g|袋|26.9"}},
          {"方便食品",
           {"康师傅", "统一", "白象"},
           {"红烧牛肉面|袋|3.5", "老坛酸菜面|袋|3.5", "桶装面|桶|5", "香辣牛肉面5连包|包|14.5"}}}},
        {"粮油调味",
         {{"米面",
           {"金龙鱼", "福临门", "五得利"},
           {"东北大米5kg|袋|39.9", "小麦粉2.5kg|袋|16.8", "挂面1kg|袋|8.5", "长粒香米10kg|袋|75"}},
          {"食用油",
           {"金龙鱼", "鲁花", "福临门"},
           {"花生油5L|桶|129", "调和油5L|桶|69.9", "玉米油1.8L|瓶|32.5", "菜籽油5L|桶|89.9"}},
          {"调味品",
           {"海天", "李锦记", "太太乐"},
           {"生抽500ml|瓶|8.5", "蚝油510g|瓶|10.9", "鸡精200g|袋|9.9", "老抽500ml|瓶|9.5"}}}},
        {"日用品",
         {{"纸品",
           {"维达", "清风", "心相印"},
           {"抽纸3包装|提|12.9", "卷纸10卷|提|29.9", "手帕纸10包|条|6.5", "湿巾80片|包|9.9"}},
          {"清洁用品",
           {"立白", "蓝月亮", "超能"},
           {"洗衣液2kg|瓶|29.9", "洗洁精1kg|瓶|9.9", "洗衣粉1.5kg|袋|15.9", "消毒液1kg|瓶|13.9"}},
          {"厨房用品",
           {"美丽雅", "天堂", "双枪"},
           {"保鲜袋100只|盒|9.9", "一次性筷子50双|包|6.5", "厨房纸2卷|提|11.9", "垃圾袋3卷|提|8.9"}},
          {"个人护理",
           {"高露洁", "舒肤佳", "海飞丝"},
           {"牙膏120g|支|12.5", "香皂115g|块|5.5", "洗发露400ml|瓶|39.9", "沐浴露720ml|瓶|35.9"}}}},
        {"烟酒",
         {{"啤酒",
           {"青岛", "雪花", "燕京"},
           {"啤酒500ml|罐|4.5", "啤酒330ml|瓶|3.5", "啤酒12罐装|箱|48", "纯生500ml|罐|6"}},
          {"白酒",
           {"红星", "牛栏山", "泸州老窖"},
           {"二锅头500ml|瓶|18", "陈酿500ml|瓶|25", "头曲500ml|瓶|68", "小酒100ml|瓶|8"}}}},
    };
    return catalogue;
}

// The id of a demo category, created unless the shop has one of that name already.
int64_t demoCategory(Connection& db, const char* name, std::optional<int64_t> parent)
{
    // Inserts while ignoring any conflict and then looks the row up, so the id is found whether
    // the category was created now or earlier. A top-level category is matched by comparing
    // ifnull(parent_id, 0) with 0; DatabaseError is thrown if no row is found.
    db.query("INSERT INTO categories(shop_id, parent_id, name) VALUES(1, ?, ?) ON CONFLICT DO NOTHING")
        .bindAll(parent, name)
        .run();
    Query q =
        db.query("SELECT id FROM categories WHERE shop_id = 1 AND ifnull(parent_id, 0) = ? AND name = ?");
    q.bindAll(parent.value_or(0), name);
    if (!q.step())
        throw DatabaseError(std::string("demo category missing: ") + name);
    return q.integer(0);
}

std::string demoBarcode(int index)
{
    char body[16];
    // Produces "69" followed by a zero-padded 10-digit value, 12 digits in all, and then appends
    // the EAN-13 check digit. For example, index 2 gives 1000014, the body "690001000014", and
    // that plus its check digit.
    std::snprintf(body, sizeof body, "69%010d", 1000000 + index * 7);
    std::string code = body;
    return code + ean13CheckDigit(code);
}

} // namespace

// Accepts exactly 11 ASCII digits starting with '1'. Member phones are checked with this same
// rule.
bool isStaffPhone(std::string_view phone)
{
    if (phone.size() != 11 || phone[0] != '1')
        return false;
    for (char ch : phone) {
        if (ch < '0' || ch > '9')
            return false;
    }
    return true;
}

namespace {

// Matches on both phone and shop, so an account belonging to another shop is not found. A rights
// flag is true only when its column is exactly 1.
std::optional<AccountInfo> findAccount(Connection& db, int64_t shopId, const std::string& phone)
{
    Query q = db.query("SELECT phone, admin, purchase, sell, disabled, created_ms FROM accounts WHERE phone "
                       "= ? AND shop_id = ?");
    q.bindAll(phone, shopId);
    if (!q.step())
        return std::nullopt;
    return AccountInfo{q.text(0),
                       {q.integer(1) == 1, q.integer(2) == 1, q.integer(3) == 1},
                       q.integer(4) == 1,
                       q.integer(5)};
}

// Throws RuleError rather than returning empty, for operator-facing callers.
AccountInfo requireAccount(Connection& db, int64_t shopId, const std::string& phone)
{
    auto account = findAccount(db, shopId, phone);
    if (!account)
        throw RuleError("本店没有这个账号: " + phone);
    return *account;
}

// Refuses a change that would leave the shop without an enabled admin.
void keepOneAdmin(Connection& db, int64_t shopId, const std::string& phone)
{
    Query q = db.query(
        "SELECT COUNT(*) FROM accounts WHERE shop_id = ? AND admin = 1 AND disabled = 0 AND phone <> ?");
    q.bindAll(shopId, phone);
    if (q.step() && q.integer(0) == 0)
        throw RuleError("这是本店最后一个店主账号,不能取消店主权限或停用");
}

// Each field set in the change overrides the current value. For example, rights {admin,
// purchase:false, sell} with a change {admin:false} gives {false, false, true}.
AccountRights applied(AccountRights rights, const RightsChange& change)
{
    return {change.admin.value_or(rights.admin), change.purchase.value_or(rights.purchase),
            change.sell.value_or(rights.sell)};
}

} // namespace

namespace {

// Every insert ignores conflicts, so the call can be repeated without error. A top-level category
// whose id cannot be read back is skipped along with its subcategories.
void insertDefaultCategories(Connection& db, int64_t shopId)
{
    const std::pair<const char*, std::vector<const char*>> defaults[] = {
        {"食品", {"零食", "方便食品", "冷冻食品"}},
        {"饮料", {"饮用水", "饮料", "乳制品"}},
        {"粮油调味", {"米面", "食用油", "调味品"}},
        {"日用品", {"纸品", "清洁用品", "个人护理"}},
        {"其他", {"其他"}},
    };
    for (const auto& [top, subs] : defaults) {
        db.query("INSERT INTO categories(shop_id, parent_id, name) VALUES(?, NULL, ?) ON CONFLICT DO NOTHING")
            .bindAll(shopId, top)
            .run();
        Query id = db.query("SELECT id FROM categories WHERE shop_id = ? AND parent_id IS NULL AND name = ?");
        id.bindAll(shopId, top);
        if (!id.step())
            continue;
        const int64_t parent = id.integer(0);
        for (const char* sub : subs)
            db.query(
                  "INSERT INTO categories(shop_id, parent_id, name) VALUES(?, ?, ?) ON CONFLICT DO NOTHING")
                .bindAll(shopId, parent, sub)
                .run();
    }
}

} // namespace

// The phone and password are checked, and the hash is computed, before a connection is taken, so
// the transaction is not held while hashing runs. The existing-account lookup spans all shops. An
// existing account needs resetPassword and the same shop; a new one needs resetPassword to be
// false.
void ShopAdmin::createAccount(const std::string& phone, const std::string& password, RightsChange rights,
                              int64_t shopId, bool resetPassword, HashCost cost)
{
    if (!isStaffPhone(phone))
        throw RuleError("手机号必须是以1开头的11位数字: " + phone);
    if (password.size() < 6)
        throw RuleError("密码至少6位");
    const std::string hash = hashPassword(password, cost);
    auto db = m_database.acquire();
    Transaction transaction(*db);
    Query existing = db->query("SELECT shop_id, admin, purchase, sell FROM accounts WHERE phone = ?");
    existing.bindAll(phone);
    if (existing.step()) {
        if (!resetPassword)
            throw RuleError("手机号 " + phone + " 已有账号;要重设它的密码,请加 --reset-password");
        if (existing.integer(0) != shopId)
            throw RuleError("手机号 " + phone + " 是其他店铺的账号");
        const AccountRights now =
            applied({existing.integer(1) == 1, existing.integer(2) == 1, existing.integer(3) == 1}, rights);
        if (!now.admin && existing.integer(1) == 1)
            keepOneAdmin(*db, shopId, phone);
        db->query("UPDATE accounts SET password_hash = ?, admin = ?, purchase = ?, sell = ? WHERE phone = ?")
            .bindAll(hash, now.admin ? 1 : 0, now.purchase ? 1 : 0, now.sell ? 1 : 0, phone)
            .run();
        // Revoking sessions after a password change signs the phone out of tills and the console.
        db->query("UPDATE sessions SET revoked = 1 WHERE phone = ?").bindAll(phone).run();
        db->query("DELETE FROM console_sessions WHERE phone = ?").bindAll(phone).run();
    } else {
        if (resetPassword)
            throw RuleError("手机号 " + phone + " 还没有账号,不能重设密码");
        Query shop = db->query("SELECT 1 FROM shops WHERE id = ?");
        shop.bindAll(shopId);
        // A shop missing from the table is created together with the default category tree, so its
        // first account starts with categories.
        const bool newShop = !shop.step();
        if (newShop) {
            db->query("INSERT INTO shops(id, name) VALUES(?, '本店')").bindAll(shopId).run();
            insertDefaultCategories(*db, shopId);
        }
        // Rights not given in the change take AccountRights' defaults.
        const AccountRights now = applied({}, rights);
        db->query("INSERT INTO accounts(phone, shop_id, password_hash, admin, purchase, sell, created_ms) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?)")
            .bindAll(phone, shopId, hash, now.admin ? 1 : 0, now.purchase ? 1 : 0, now.sell ? 1 : 0,
                     m_clock.nowMs())
            .run();
    }
    transaction.commit();
}

// Results are ordered by phone; a shop without accounts gives an empty vector.
std::vector<AccountInfo> ShopAdmin::listAccounts(int64_t shopId)
{
    auto db = m_database.acquire();
    Query q = db->query("SELECT phone, admin, purchase, sell, disabled, created_ms FROM accounts WHERE "
                        "shop_id = ? ORDER BY phone");
    q.bindAll(shopId);
    std::vector<AccountInfo> accounts;
    while (q.step())
        accounts.push_back({q.text(0),
                            {q.integer(1) == 1, q.integer(2) == 1, q.integer(3) == 1},
                            q.integer(4) == 1,
                            q.integer(5)});
    return accounts;
}

void ShopAdmin::changeRights(int64_t shopId, const std::string& phone, RightsChange rights)
{
    auto db = m_database.acquire();
    Transaction transaction(*db);
    // The account must belong to shopId, but the update below matches on phone alone.
    const AccountInfo account = requireAccount(*db, shopId, phone);
    const AccountRights now = applied(account.rights, rights);
    if (!now.admin && account.rights.admin)
        keepOneAdmin(*db, shopId, phone);
    db->query("UPDATE accounts SET admin = ?, purchase = ?, sell = ? WHERE phone = ?")
        .bindAll(now.admin ? 1 : 0, now.purchase ? 1 : 0, now.sell ? 1 : 0, phone)
        .run();
    transaction.commit();
}

// Re-enabling an account only clears the flag. The last-admin check applies only when an admin is
// being disabled.
void ShopAdmin::setDisabled(int64_t shopId, const std::string& phone, bool disabled)
{
    auto db = m_database.acquire();
    Transaction transaction(*db);
    const AccountInfo account = requireAccount(*db, shopId, phone);
    if (disabled && account.rights.admin)
        keepOneAdmin(*db, shopId, phone);
    db->query("UPDATE accounts SET disabled = ? WHERE phone = ?").bindAll(disabled ? 1 : 0, phone).run();
    if (disabled) {
        db->query("UPDATE sessions SET revoked = 1 WHERE phone = ?").bindAll(phone).run();
        db->query("DELETE FROM console_sessions WHERE phone = ?").bindAll(phone).run();
    }
    transaction.commit();
}

// The account is checked first in a short scope that releases its connection before hashing. It is
// checked again inside the transaction, because the account could change in between. The returned
// plaintext is the only copy, since only its hash is stored.
std::string ShopAdmin::resetPassword(int64_t shopId, const std::string& phone, HashCost cost)
{
    {
        auto db = m_database.acquire();
        requireAccount(*db, shopId, phone);
    }
    // Ten characters without look-alikes (0/O, 1/l/I), easy to read out and type.
    static constexpr std::string_view kLetters = "23456789abcdefghjkmnpqrstuvwxyz";
    std::string password;
    for (int i = 0; i < 10; ++i)
        password += kLetters[randomBelow(static_cast<uint32_t>(kLetters.size()))];
    const std::string hash = hashPassword(password, cost);
    auto db = m_database.acquire();
    Transaction transaction(*db);
    requireAccount(*db, shopId, phone);
    db->query("UPDATE accounts SET password_hash = ? WHERE phone = ?").bindAll(hash, phone).run();
    db->query("UPDATE sessions SET revoked = 1 WHERE phone = ?").bindAll(phone).run();
    db->query("DELETE FROM console_sessions WHERE phone = ?").bindAll(phone).run();
    transaction.commit();
    return password;
}

void ShopAdmin::createCoupon(const std::string& code, Amount threshold, Amount amount, int maxUses,
                             const std::string& memberPhone, int64_t shopId,
                             std::optional<int64_t> validUntilMs)
{
    // A code must be 1 to 20 digits. The amount must be positive and no larger than the threshold:
    // threshold 100 with amount 10 passes, threshold 5 with amount 10 is refused. A maxUses of 0
    // means unlimited.
    if (code.empty() || code.size() > 20 || code.find_first_not_of("0123456789") != std::string::npos)
        throw RuleError("券号只能是1到20位数字(收银台只能输入数字): " + code);
    if (amount <= 0)
        throw RuleError("优惠金额必须大于0");
    if (threshold < 0 || amount > threshold)
        throw RuleError("优惠金额不能大于使用门槛(满多少元可用)");
    if (maxUses < 0)
        throw RuleError("可用次数不能是负数(0 = 不限次数)");
    if (!memberPhone.empty() && !isStaffPhone(memberPhone))
        throw RuleError("会员手机号必须是11位数字: " + memberPhone);
    auto db = m_database.acquire();
    Transaction transaction(*db);
    Query existing = db->query("SELECT 1 FROM coupons WHERE shop_id = ? AND code = ?");
    existing.bindAll(shopId, code);
    // The duplicate check is per shop and runs inside the same transaction as the insert.
    if (existing.step())
        throw RuleError("券号已存在: " + code);
    db->query("INSERT INTO coupons(shop_id, code, threshold, amount, member_phone, max_uses, valid_until_ms) "
              "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bindAll(shopId, code, threshold, amount,
                 memberPhone.empty() ? std::nullopt : std::optional<std::string>(memberPhone), maxUses,
                 validUntilMs)
        .run();
    transaction.commit();
}

int64_t ShopAdmin::createCategory(const std::string& name, std::optional<int64_t> parentId, int64_t shopId)
{
    // size() counts bytes, so a name of UTF-8 Chinese characters reaches the 60-byte limit at 20
    // characters.
    if (name.empty() || name.size() > 60)
        throw RuleError("分类名称不能为空,也不能太长");
    {
        auto db = m_database.acquire();
        if (parentId) {
            // Only a top-level category of the same shop can be a parent, so the tree has at most
            // two levels.
            Query parent =
                db->query("SELECT 1 FROM categories WHERE id = ? AND shop_id = ? AND parent_id IS NULL");
            parent.bindAll(*parentId, shopId);
            if (!parent.step())
                throw RuleError("没有这个一级分类: " + std::to_string(*parentId));
        }
        Query same =
            db->query("SELECT 1 FROM categories WHERE shop_id = ? AND ifnull(parent_id, 0) = ? AND name = ?");
        same.bindAll(shopId, parentId.value_or(0), name);
        if (same.step())
            throw RuleError("分类已存在: " + name);
    }
    // The scope above has released its connection, so addCategory acquires one of its own. The
    // checks and the insert are not in one transaction.
    return addCategory(name, parentId, shopId);
}

void ShopAdmin::addDefaultCategories(int64_t shopId)
{
    auto db = m_database.acquire();
    Transaction transaction(*db);
    insertDefaultCategories(*db, shopId);
    transaction.commit();
}

// An existing shop keeps its name, because the conflict is ignored.
void ShopAdmin::ensureShop(int64_t shopId, const std::string& name)
{
    auto db = m_database.acquire();
    db->query("INSERT INTO shops(id, name) VALUES(?, ?) ON CONFLICT DO NOTHING").bindAll(shopId, name).run();
}

// Upserts by phone. A conflict moves the account to shopId and replaces its hash and rights, but
// keeps its created_ms and disabled flag, and sessions are left as they are.
void ShopAdmin::setAccount(const std::string& phone, const std::string& password, AccountRights rights,
                           int64_t shopId, HashCost cost)
{
    requireText(phone, "phone");
    requireText(password, "password");
    ensureShop(shopId, "本店");
    const std::string hash = hashPassword(password, cost);
    auto db = m_database.acquire();
    db->query("INSERT INTO accounts(phone, shop_id, password_hash, admin, purchase, sell, created_ms) "
              "VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(phone) DO UPDATE SET shop_id = excluded.shop_id, "
              "password_hash = excluded.password_hash, admin = excluded.admin, purchase = excluded.purchase, "
              "sell = excluded.sell")
        .bindAll(phone, shopId, hash, rights.admin ? 1 : 0, rights.purchase ? 1 : 0, rights.sell ? 1 : 0,
                 m_clock.nowMs())
        .run();
}

// On conflict, points are replaced, not added to.
void ShopAdmin::addMember(const std::string& phone, Amount points, int64_t shopId)
{
    requireText(phone, "member phone");
    ensureShop(shopId, "本店");
    auto db = m_database.acquire();
    db->query("INSERT INTO members(shop_id, phone, points, created_ms) VALUES(?, ?, ?, ?) "
              "ON CONFLICT(shop_id, phone) DO UPDATE SET points = excluded.points")
        .bindAll(shopId, phone, points, m_clock.nowMs())
        .run();
}

// Unlike createCoupon, the amounts are not checked, no expiry is set, and there is no transaction
// around the check and the insert.
void ShopAdmin::addCoupon(const std::string& code, Amount threshold, Amount amount, int maxUses,
                          const std::string& memberPhone, int64_t shopId)
{
    requireText(code, "coupon code");
    if (maxUses < 0)
        throw std::invalid_argument("uses must not be negative");
    ensureShop(shopId, "本店");
    auto db = m_database.acquire();
    Query existing = db->query("SELECT 1 FROM coupons WHERE shop_id = ? AND code = ?");
    existing.bindAll(shopId, code);
    if (existing.step())
        throw std::invalid_argument("coupon " + code + " exists already");
    db->query("INSERT INTO coupons(shop_id, code, threshold, amount, member_phone, max_uses) VALUES(?, ?, ?, "
              "?, ?, ?)")
        .bindAll(shopId, code, threshold, amount,
                 memberPhone.empty() ? std::nullopt : std::optional<std::string>(memberPhone), maxUses)
        .run();
}

void ShopAdmin::addNotice(const std::string& text, int64_t shopId)
{
    requireText(text, "notice text");
    ensureShop(shopId, "本店");
    auto db = m_database.acquire();
    db->query("INSERT INTO notices(shop_id, text, created_ms) VALUES(?, ?, ?)")
        .bindAll(shopId, text, m_clock.nowMs())
        .run();
}

// There is no duplicate check here; the parent check and the insert share one connection, and the
// new row's id is returned.
int64_t ShopAdmin::addCategory(const std::string& name, std::optional<int64_t> parentId, int64_t shopId)
{
    requireText(name, "category name");
    ensureShop(shopId, "本店");
    auto db = m_database.acquire();
    if (parentId) {
        Query parent =
            db->query("SELECT 1 FROM categories WHERE id = ? AND shop_id = ? AND parent_id IS NULL");
        parent.bindAll(*parentId, shopId);
        if (!parent.step())
            throw std::invalid_argument("no first-level category " + std::to_string(*parentId));
    }
    db->query("INSERT INTO categories(shop_id, parent_id, name) VALUES(?, ?, ?)")
        .bindAll(shopId, parentId, name)
        .run();
    return db->lastInsertId();
}

void ShopAdmin::putGoods(const std::string& barCode, const std::string& name, int64_t categoryId,
                         Amount inPrice, Amount price, std::optional<Amount> vipPrice,
                         const std::string& unit, int64_t stock, int64_t shopId)
{
    // The price note is taken before the upsert in the same transaction, while the stored row
    // still holds the old prices. An update also clears weighed and plu.
    auto db = m_database.acquire();
    Transaction transaction(*db);
    notePriceChange(*db, shopId, barCode, price, vipPrice, m_clock.nowMs());
    db->query(
          "INSERT INTO goods(shop_id, bar_code, name, category_id, in_price, price, vip_price, unit, stock, "
          "updated_ms) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(shop_id, bar_code) DO UPDATE SET "
          "name = excluded.name, category_id = excluded.category_id, in_price = excluded.in_price, "
          "price = excluded.price, vip_price = excluded.vip_price, unit = excluded.unit, "
          "stock = excluded.stock, updated_ms = excluded.updated_ms, weighed = 0, plu = NULL")
        .bindAll(shopId, barCode, name, categoryId, inPrice, price, vipPrice, unit, stock, m_clock.nowMs())
        .run();
    transaction.commit();
}

// Deleting a barcode that does not exist changes nothing.
void ShopAdmin::deleteGoods(const std::string& barCode, int64_t shopId)
{
    m_database.acquire()
        ->query("DELETE FROM goods WHERE shop_id = ? AND bar_code = ?")
        .bindAll(shopId, barCode)
        .run();
}

// The three accounts and their passwords are written on every call. Everything after the goods
// check is inserted only when shop 1 has no goods yet.
std::vector<ShopAdmin::DemoAccount> ShopAdmin::seedDemo(int goodsCount, HashCost cost)
{
    std::vector<DemoAccount> accounts = {
        {"13800000000", "kovora-boss", "店主 (admin)"},
        {"13800000001", "kovora-sell", "收银员 (sell)"},
        {"13800000002", "kovora-stock", "库管员 (purchase)"},
    };
    ensureShop(1, "Kovora示范超市");
    setAccount(accounts[0].phone, accounts[0].password, {true, false, false}, 1, cost);
    setAccount(accounts[1].phone, accounts[1].password, {false, false, true}, 1, cost);
    setAccount(accounts[2].phone, accounts[2].password, {false, true, false}, 1, cost);

    auto db = m_database.acquire();
    {
        Query seeded = db->query("SELECT 1 FROM goods WHERE shop_id = 1 LIMIT 1");
        if (seeded.step())
            return accounts;
    }
    const int64_t now = m_clock.nowMs();
    Transaction transaction(*db);
    int index = 0;
    for (const auto& [top, kinds] : demoCatalogue()) {
        const int64_t topId = demoCategory(*db, top, std::nullopt);
        for (const DemoKind& kind : kinds) {
            const int64_t subId = demoCategory(*db, kind.subcategory, topId);
            for (const char* brand : kind.brands) {
                for (const char* product : kind.products) {
                    // This break leaves only the innermost loop, so every demo category is still
                    // created when goodsCount is small.
                    if (index >= goodsCount)
                        break;
                    const std::string line = product;
                    // The name is the text before the first '|', the unit is the text between the
                    // two, and the price is the text after the second.
                    const size_t bar1 = line.find('|');
                    const size_t bar2 = line.find('|', bar1 + 1);
                    const Amount price = parseAmount(line.substr(bar2 + 1)).value_or(kAmountScale);
                    // Cost is 70% of the price, rounded down to a multiple of 100 Amount units.
                    // For example, 1999 gives 1399, which becomes 1300.
                    const Amount inPrice = price * 7 / 10 / 100 * 100;
                    std::optional<Amount> vip;
                    // Every third good, counted from index 0, gets a member price of 90%, rounded
                    // down the same way.
                    if (index % 3 == 0)
                        vip = price * 9 / 10 / 100 * 100;
                    db->query("INSERT INTO goods(shop_id, bar_code, name, category_id, in_price, price, "
                              "vip_price, "
                              "unit, stock, updated_ms) VALUES(1, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                        .bindAll(demoBarcode(index), std::string(brand) + line.substr(0, bar1), subId,
                                 inPrice, price, vip, line.substr(bar1 + 1, bar2 - bar1 - 1),
                                 20 + index * 37 % 180, now)
                        .run();
                    ++index;
                }
            }
        }
    }
    // Beyond the catalogue (benchmarks ask for many goods): numbered goods in the last category.
    int64_t lastCategory = 0;
    {
        // The goods beyond the catalogue go into the second-level category with the highest id.
        Query q = db->query("SELECT MAX(id) FROM categories WHERE shop_id = 1 AND parent_id IS NOT NULL");
        if (q.step())
            lastCategory = q.integer(0);
    }
    // Prices cycle every 100 goods. Index 123 uses 23, giving a cost of 9300 and a price of 12300
    // Amount units, with a large stock and no member price.
    for (; index < goodsCount; ++index) {
        db->query("INSERT INTO goods(shop_id, bar_code, name, category_id, in_price, price, vip_price, unit, "
                  "stock, "
                  "updated_ms) VALUES(1, ?, ?, ?, ?, ?, NULL, '件', 1000000, ?)")
            .bindAll(demoBarcode(index), "示范商品" + std::to_string(index), lastCategory,
                     7000 + index % 100 * 100, 10000 + index % 100 * 100, now)
            .run();
    }
    for (int i = 0; i < 20; ++i) {
        char phone[16];
        // Each phone is "139" followed by eight digits ending in the two-digit value of i; points
        // are i*37 % 500 whole units.
        std::snprintf(phone, sizeof phone, "139000000%02d", i);
        db->query("INSERT INTO members(shop_id, phone, points, created_ms) VALUES(1, ?, ?, ?) ON CONFLICT DO "
                  "NOTHING")
            .bindAll(std::string(phone), static_cast<int64_t>(i * 37 % 500) * kAmountScale, now)
            .run();
    }
    struct DemoCoupon
    {
        const char* code;
        Amount threshold;
        Amount amount;
        int uses;
    };
    // A uses value of 0 means unlimited and 1 means a single use.
    const DemoCoupon coupons[] = {
        {"10010", 100 * kAmountScale, 10 * kAmountScale, 0},
        {"5005", 50 * kAmountScale, 5 * kAmountScale, 0},
        {"20030", 200 * kAmountScale, 30 * kAmountScale, 1},
        {"880001", 100 * kAmountScale, 10 * kAmountScale, 1},
        {"880002", 100 * kAmountScale, 10 * kAmountScale, 1},
        {"880003", 30 * kAmountScale, 3 * kAmountScale, 1},
    };
    for (const DemoCoupon& c : coupons) {
        db->query("INSERT INTO coupons(shop_id, code, threshold, amount, max_uses) VALUES(1, ?, ?, ?, ?) "
                  "ON CONFLICT DO NOTHING")
            .bindAll(c.code, c.threshold, c.amount, c.uses)
            .run();
    }
    db->query("INSERT INTO notices(shop_id, text, created_ms) VALUES(1, ?, ?)")
        .bindAll("欢迎使用Kovora收银系统!本店会员消费每满1元积1分,满100元可用优惠券10010立减10元。", now)
        .run();
    // Categories, goods, members, coupons and the notice are committed together, so a failure
    // leaves shop 1 without goods and the next call seeds again.
    transaction.commit();
    return accounts;
}

} // namespace kovora::server
