#include "server/Schema.h"

#include "server/SqlConnection.h"

#include <algorithm>
#include <iterator>

namespace kovora::server {

namespace {

// Amounts (prices, totals, points) are whole ten-thousandths of a yuan; times are UTC milliseconds.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE shops (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL
);
CREATE TABLE accounts (
    phone TEXT PRIMARY KEY,
    shop_id INTEGER NOT NULL REFERENCES shops(id),
    password_hash TEXT NOT NULL,
    admin INTEGER NOT NULL DEFAULT 0,
    purchase INTEGER NOT NULL DEFAULT 0,
    sell INTEGER NOT NULL DEFAULT 0,
    created_ms INTEGER NOT NULL
);
CREATE TABLE login_tokens (
    token TEXT PRIMARY KEY,
    first_seen_ms INTEGER NOT NULL,
    phone TEXT,
    failures INTEGER NOT NULL DEFAULT 0,
    consumed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX login_tokens_seen ON login_tokens(first_seen_ms);
CREATE TABLE sign_in_failures (
    phone TEXT NOT NULL,
    at_ms INTEGER NOT NULL
);
CREATE INDEX sign_in_failures_phone ON sign_in_failures(phone, at_ms);
CREATE TABLE sessions (
    token TEXT PRIMARY KEY,
    phone TEXT NOT NULL REFERENCES accounts(phone) ON DELETE CASCADE,
    created_ms INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX sessions_phone ON sessions(phone);
CREATE TABLE categories (
    id INTEGER PRIMARY KEY,
    shop_id INTEGER NOT NULL REFERENCES shops(id),
    parent_id INTEGER REFERENCES categories(id),
    name TEXT NOT NULL
);
CREATE UNIQUE INDEX categories_name ON categories(shop_id, ifnull(parent_id, 0), name);
CREATE TABLE goods (
    shop_id INTEGER NOT NULL REFERENCES shops(id),
    bar_code TEXT NOT NULL,
    name TEXT NOT NULL,
    category_id INTEGER NOT NULL REFERENCES categories(id),
    in_price INTEGER NOT NULL,
    price INTEGER NOT NULL,
    vip_price INTEGER,
    unit TEXT NOT NULL,
    stock INTEGER NOT NULL DEFAULT 0,
    updated_ms INTEGER NOT NULL,
    PRIMARY KEY (shop_id, bar_code)
) WITHOUT ROWID;
CREATE INDEX goods_code ON goods(bar_code);
CREATE TABLE stock_ins (
    id INTEGER PRIMARY KEY,
    shop_id INTEGER NOT NULL,
    bar_code TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    in_price INTEGER NOT NULL,
    amount INTEGER NOT NULL,
    phone TEXT NOT NULL,
    created_ms INTEGER NOT NULL
);
CREATE INDEX stock_ins_time ON stock_ins(shop_id, created_ms);
CREATE TABLE issued_barcodes (
    bar_code TEXT PRIMARY KEY,
    shop_id INTEGER NOT NULL,
    issued_ms INTEGER NOT NULL
);
CREATE TABLE members (
    shop_id INTEGER NOT NULL REFERENCES shops(id),
    phone TEXT NOT NULL,
    points INTEGER NOT NULL DEFAULT 0,
    created_ms INTEGER NOT NULL,
    PRIMARY KEY (shop_id, phone)
);
CREATE TABLE coupons (
    shop_id INTEGER NOT NULL REFERENCES shops(id),
    code TEXT NOT NULL,
    threshold INTEGER NOT NULL,
    amount INTEGER NOT NULL,
    member_phone TEXT,
    max_uses INTEGER NOT NULL DEFAULT 1,
    uses INTEGER NOT NULL DEFAULT 0,
    valid_until_ms INTEGER,
    PRIMARY KEY (shop_id, code)
);
CREATE TABLE coupon_uses (
    id INTEGER PRIMARY KEY,
    shop_id INTEGER NOT NULL,
    code TEXT NOT NULL,
    member_phone TEXT NOT NULL,
    order_no TEXT,
    phone TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    UNIQUE (shop_id, order_no)
);
CREATE TABLE pay_orders (
    out_trade_no TEXT PRIMARY KEY,
    shop_id INTEGER NOT NULL,
    phone TEXT NOT NULL,
    amount INTEGER NOT NULL,
    code_tail TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    pay_at_ms INTEGER
);
CREATE TABLE sales (
    id INTEGER PRIMARY KEY,
    shop_id INTEGER NOT NULL,
    phone TEXT NOT NULL,
    member_phone TEXT,
    total INTEGER NOT NULL,
    order_no TEXT,
    created_ms INTEGER NOT NULL,
    UNIQUE (shop_id, order_no)
);
CREATE INDEX sales_time ON sales(shop_id, created_ms);
CREATE TABLE sale_lines (
    sale_id INTEGER NOT NULL REFERENCES sales(id),
    position INTEGER NOT NULL,
    bar_code TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    PRIMARY KEY (sale_id, position)
);
CREATE TABLE attendance (
    shop_id INTEGER NOT NULL,
    phone TEXT NOT NULL,
    day TEXT NOT NULL,
    in_ms INTEGER NOT NULL,
    out_ms INTEGER,
    PRIMARY KEY (shop_id, phone, day)
);
CREATE TABLE notices (
    id INTEGER PRIMARY KEY,
    shop_id INTEGER NOT NULL,
    text TEXT NOT NULL,
    created_ms INTEGER NOT NULL
);
)sql";

// Sign-in tokens and password failures live in the server's memory now (nobody can fill the file by
// polling made-up tokens); sessions are kept as hashes only, so the plain sessions of version 1 are
// dropped (their holders sign in again); report keys let a till deliver a cashier's queued sales.
constexpr const char* kVersion2 = R"sql(
DROP TABLE login_tokens;
DROP TABLE sign_in_failures;
DROP TABLE sessions;
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    phone TEXT NOT NULL REFERENCES accounts(phone) ON DELETE CASCADE,
    created_ms INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX sessions_phone ON sessions(phone);
CREATE INDEX sessions_expiry ON sessions(expires_ms);
CREATE TABLE report_keys (
    key_hash TEXT PRIMARY KEY,
    phone TEXT NOT NULL REFERENCES accounts(phone) ON DELETE CASCADE,
    created_ms INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL
);
CREATE INDEX report_keys_expiry ON report_keys(expires_ms);
)sql";

// A payment code is good for one charge: the order it made is found again by the code's hash (the
// code itself is not kept), so a till whose reply was lost gets the same order, not a second one.
constexpr const char* kVersion3 = R"sql(
ALTER TABLE pay_orders ADD COLUMN code_hash TEXT;
CREATE INDEX pay_orders_code ON pay_orders(shop_id, code_hash);
)sql";

// Sales keep what their refunds are computed from: per line the name and the unit prices at report
// time (regular and member price of the goods table), the coupon and the payment order the sale was
// paid with; "priced" tells them from sales recorded before (whose prices were never kept). A
// payment order remembers the sale it was made for. Earlier goods prices are kept for a while, so a
// sale scanned before a price change is still checked against the prices it was scanned at. Sale
// numbers are looked up without regard to case. Returns get their table here (older servers
// created it on first use, hence IF NOT EXISTS).
constexpr const char* kVersion4 = R"sql(
ALTER TABLE sales ADD COLUMN priced INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales ADD COLUMN out_trade_no TEXT;
ALTER TABLE sales ADD COLUMN coupon_code TEXT;
CREATE UNIQUE INDEX sales_trade ON sales(shop_id, out_trade_no) WHERE out_trade_no IS NOT NULL;
CREATE INDEX sales_order_nocase ON sales(shop_id, order_no COLLATE NOCASE);
ALTER TABLE sale_lines ADD COLUMN name TEXT;
ALTER TABLE sale_lines ADD COLUMN price INTEGER;
ALTER TABLE sale_lines ADD COLUMN vip_price INTEGER;
ALTER TABLE pay_orders ADD COLUMN sale_no TEXT;
CREATE TABLE IF NOT EXISTS sale_returns (
    shop_id INTEGER NOT NULL,
    return_no TEXT NOT NULL,
    sale_id INTEGER NOT NULL,
    return_sale_id INTEGER NOT NULL,
    phone TEXT NOT NULL,
    amount INTEGER NOT NULL,
    refund TEXT NOT NULL,
    out_trade_no TEXT,
    created_ms INTEGER NOT NULL,
    PRIMARY KEY (shop_id, return_no)
);
CREATE INDEX IF NOT EXISTS sale_returns_sale ON sale_returns(shop_id, sale_id);
CREATE INDEX IF NOT EXISTS sale_returns_trade ON sale_returns(shop_id, out_trade_no);
CREATE TABLE goods_prices (
    shop_id INTEGER NOT NULL,
    bar_code TEXT NOT NULL,
    price INTEGER NOT NULL,
    vip_price INTEGER,
    until_ms INTEGER NOT NULL
);
CREATE INDEX goods_prices_code ON goods_prices(shop_id, bar_code, until_ms);
)sql";

// Goods sold by weight: a goods row may be weighed, with the PLU the shop's scales print; its prices
// are per kilogram and its stock is in grams. A sale line of such goods keeps its weight (quantity
// 1, its price the line's amount).
constexpr const char* kVersion5 = R"sql(
ALTER TABLE goods ADD COLUMN weighed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE goods ADD COLUMN plu TEXT;
CREATE UNIQUE INDEX goods_plu ON goods(shop_id, plu) WHERE plu IS NOT NULL;
ALTER TABLE sale_lines ADD COLUMN grams INTEGER NOT NULL DEFAULT 0;
)sql";

// Every change of a shop's goods (new, changed, deleted, a new stock count) takes the shop's next
// goods version, so a till that keeps a copy of the goods asks only for what changed since the
// version it holds; a deleted or renumbered barcode leaves a tombstone. Triggers (written per store,
// in Dialect.cpp) keep the versions whatever writes the goods. Goods already there get versions 1, 2, ... in
// barcode order.
constexpr const char* kVersion6 = R"sql(
CREATE TABLE goods_versions (
    shop_id INTEGER PRIMARY KEY,
    version INTEGER NOT NULL
);
CREATE TABLE goods_changes (
    shop_id INTEGER NOT NULL,
    bar_code TEXT NOT NULL,
    version INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (shop_id, bar_code)
) WITHOUT ROWID;
CREATE INDEX goods_changes_version ON goods_changes(shop_id, version);
INSERT INTO goods_changes(shop_id, bar_code, version)
    SELECT shop_id, bar_code, ROW_NUMBER() OVER (PARTITION BY shop_id ORDER BY bar_code) FROM goods;
INSERT INTO goods_versions(shop_id, version) SELECT shop_id, COUNT(*) FROM goods GROUP BY shop_id;
)sql";

// The owner's console: accounts can be disabled; console sessions (kept here, so that several server
// processes share them) with their form token and last use; the audit log of every change made
// there; stock movements (corrections and counts, each with its reason); goods searched by name;
// a member's sales found quickly; small server-wide values (the last backup's time).
constexpr const char* kVersion7 = R"sql(
ALTER TABLE accounts ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;
CREATE TABLE console_sessions (
    token_hash TEXT PRIMARY KEY,
    phone TEXT NOT NULL REFERENCES accounts(phone) ON DELETE CASCADE,
    form_token TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    seen_ms INTEGER NOT NULL
);
CREATE INDEX console_sessions_phone ON console_sessions(phone);
CREATE TABLE audit_log (
    id INTEGER PRIMARY KEY,
    shop_id INTEGER NOT NULL,
    phone TEXT NOT NULL,
    at_ms INTEGER NOT NULL,
    action TEXT NOT NULL,
    detail TEXT NOT NULL
);
CREATE INDEX audit_log_shop ON audit_log(shop_id, at_ms);
CREATE TABLE stock_moves (
    id INTEGER PRIMARY KEY,
    shop_id INTEGER NOT NULL,
    bar_code TEXT NOT NULL,
    before_qty INTEGER NOT NULL,
    after_qty INTEGER NOT NULL,
    reason TEXT NOT NULL,
    phone TEXT NOT NULL,
    created_ms INTEGER NOT NULL
);
CREATE INDEX stock_moves_goods ON stock_moves(shop_id, bar_code, created_ms);
CREATE INDEX stock_moves_time ON stock_moves(shop_id, created_ms);
CREATE INDEX goods_name ON goods(shop_id, name);
CREATE INDEX sales_member ON sales(shop_id, member_phone, created_ms) WHERE member_phone IS NOT NULL;
CREATE INDEX sales_cashier ON sales(shop_id, phone, created_ms);
CREATE INDEX sales_time_totals ON sales(shop_id, created_ms, total, out_trade_no, phone);
CREATE INDEX sale_returns_return ON sale_returns(shop_id, return_sale_id);
CREATE INDEX goods_stock ON goods(shop_id, stock);
CREATE TABLE server_values (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

// Sign-in tokens and wrong passwords are kept here, so that several server processes on one database
// serve the same tills: a till may poll one process while the phone signs in through another. A
// token's row holds the hash of the till's secret that bound it (never the secret), the address that
// bound it, the address whose page first opened it, the account confirmed on the phone and whether
// the till has collected its session. The table is kept to a bounded number of rows by the server;
// the partial indexes find the live tokens an address holds.
constexpr const char* kVersion8 = R"sql(
CREATE TABLE sign_in_tokens (
    token TEXT PRIMARY KEY,
    first_seen_ms INTEGER NOT NULL,
    secret_hash TEXT,
    bound_address TEXT,
    voided INTEGER NOT NULL DEFAULT 0,
    page_address TEXT,
    failures INTEGER NOT NULL DEFAULT 0,
    phone TEXT,
    collected INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX sign_in_tokens_seen ON sign_in_tokens(first_seen_ms);
CREATE INDEX sign_in_tokens_page ON sign_in_tokens(page_address, first_seen_ms) WHERE page_address IS NOT NULL;
CREATE INDEX sign_in_tokens_bound ON sign_in_tokens(bound_address, first_seen_ms) WHERE bound_address IS NOT NULL;
CREATE TABLE password_failures (
    address TEXT NOT NULL,
    at_ms INTEGER NOT NULL
);
CREATE INDEX password_failures_address ON password_failures(address, at_ms);
CREATE INDEX password_failures_time ON password_failures(at_ms);
)sql";

// Goods found by any part of their name (on PostgreSQL a step of its own, in Dialect.cpp): a trigram index of
// the names (SQLite's FTS5), its rows numbered through goods_search_ids because goods have no integer key;
// triggers keep both whatever writes the goods (an INSERT OR REPLACE fires no delete trigger, hence the
// upsert), and the number of goods of each shop with them (counting 100,000 goods took longer than showing a
// page). Each sold line keeps its purchase value at the moment it is recorded (a trigger, so every way of
// recording lines does it), so the day's margin needs no look-up of goods. Points set by hand keep who set
// them and when.
constexpr const char* kVersion9 = R"sql(
CREATE TABLE goods_search_ids (
    id INTEGER PRIMARY KEY,
    shop_id INTEGER NOT NULL,
    bar_code TEXT NOT NULL,
    UNIQUE (shop_id, bar_code)
);
CREATE VIRTUAL TABLE goods_names USING fts5(name, tokenize = 'trigram');
INSERT INTO goods_search_ids(shop_id, bar_code) SELECT shop_id, bar_code FROM goods;
INSERT INTO goods_names(rowid, name)
    SELECT i.id, g.name FROM goods g JOIN goods_search_ids i ON i.shop_id = g.shop_id AND i.bar_code = g.bar_code;
CREATE TRIGGER goods_name_insert AFTER INSERT ON goods BEGIN
    INSERT INTO goods_search_ids(shop_id, bar_code) VALUES(NEW.shop_id, NEW.bar_code) ON CONFLICT DO NOTHING;
    DELETE FROM goods_names
        WHERE rowid = (SELECT id FROM goods_search_ids WHERE shop_id = NEW.shop_id AND bar_code = NEW.bar_code);
    INSERT INTO goods_names(rowid, name)
        SELECT id, NEW.name FROM goods_search_ids WHERE shop_id = NEW.shop_id AND bar_code = NEW.bar_code;
END;
CREATE TRIGGER goods_name_update AFTER UPDATE ON goods
WHEN OLD.shop_id IS NOT NEW.shop_id OR OLD.bar_code IS NOT NEW.bar_code OR OLD.name IS NOT NEW.name BEGIN
    DELETE FROM goods_names
        WHERE rowid = (SELECT id FROM goods_search_ids WHERE shop_id = OLD.shop_id AND bar_code = OLD.bar_code);
    DELETE FROM goods_search_ids WHERE shop_id = OLD.shop_id AND bar_code = OLD.bar_code;
    INSERT INTO goods_search_ids(shop_id, bar_code) VALUES(NEW.shop_id, NEW.bar_code) ON CONFLICT DO NOTHING;
    DELETE FROM goods_names
        WHERE rowid = (SELECT id FROM goods_search_ids WHERE shop_id = NEW.shop_id AND bar_code = NEW.bar_code);
    INSERT INTO goods_names(rowid, name)
        SELECT id, NEW.name FROM goods_search_ids WHERE shop_id = NEW.shop_id AND bar_code = NEW.bar_code;
END;
CREATE TRIGGER goods_name_delete AFTER DELETE ON goods BEGIN
    DELETE FROM goods_names
        WHERE rowid = (SELECT id FROM goods_search_ids WHERE shop_id = OLD.shop_id AND bar_code = OLD.bar_code);
    DELETE FROM goods_search_ids WHERE shop_id = OLD.shop_id AND bar_code = OLD.bar_code;
END;
CREATE TABLE goods_counts (
    shop_id INTEGER PRIMARY KEY,
    goods INTEGER NOT NULL
);
INSERT INTO goods_counts(shop_id, goods) SELECT shop_id, COUNT(*) FROM goods GROUP BY shop_id;
CREATE TRIGGER goods_count_insert AFTER INSERT ON goods_search_ids BEGIN
    INSERT INTO goods_counts(shop_id, goods) VALUES(NEW.shop_id, 1)
        ON CONFLICT(shop_id) DO UPDATE SET goods = goods + 1;
END;
CREATE TRIGGER goods_count_delete AFTER DELETE ON goods_search_ids BEGIN
    UPDATE goods_counts SET goods = goods - 1 WHERE shop_id = OLD.shop_id;
END;
ALTER TABLE sale_lines ADD COLUMN cost INTEGER;
CREATE TRIGGER sale_line_cost AFTER INSERT ON sale_lines WHEN NEW.cost IS NULL BEGIN
    UPDATE sale_lines SET cost = IFNULL((
        SELECT CASE WHEN NEW.grams <> 0 THEN NEW.grams * g.in_price / 1000 ELSE NEW.quantity * g.in_price END
        FROM sales s JOIN goods g ON g.shop_id = s.shop_id AND g.bar_code = NEW.bar_code
        WHERE s.id = NEW.sale_id), 0)
    WHERE rowid = NEW.rowid;
END;
CREATE TABLE points_changes (
    id INTEGER PRIMARY KEY,
    shop_id INTEGER NOT NULL,
    member_phone TEXT NOT NULL,
    before_points INTEGER NOT NULL,
    after_points INTEGER NOT NULL,
    phone TEXT NOT NULL,
    created_ms INTEGER NOT NULL
);
CREATE INDEX points_changes_member ON points_changes(shop_id, member_phone, created_ms);
)sql";

// A goods that becomes weighed (or counted), or takes another PLU, is a change of the goods too:
// a till's copy must learn it before it sells the goods from the copy.
constexpr const char* kVersion10 = R"sql(
DROP TRIGGER goods_change_update;
CREATE TRIGGER goods_change_update AFTER UPDATE ON goods
WHEN OLD.bar_code IS NOT NEW.bar_code OR OLD.name IS NOT NEW.name OR OLD.price IS NOT NEW.price
    OR OLD.vip_price IS NOT NEW.vip_price OR OLD.unit IS NOT NEW.unit OR OLD.stock IS NOT NEW.stock
    OR OLD.category_id IS NOT NEW.category_id OR OLD.weighed IS NOT NEW.weighed
    OR OLD.plu IS NOT NEW.plu BEGIN
    INSERT INTO goods_versions(shop_id, version) VALUES(NEW.shop_id, 1)
        ON CONFLICT(shop_id) DO UPDATE SET version = version + 1;
    INSERT INTO goods_changes(shop_id, bar_code, version, deleted)
        SELECT OLD.shop_id, OLD.bar_code, version, 1 FROM goods_versions
        WHERE shop_id = NEW.shop_id AND OLD.bar_code IS NOT NEW.bar_code
        ON CONFLICT(shop_id, bar_code) DO UPDATE SET version = excluded.version, deleted = 1;
    INSERT INTO goods_changes(shop_id, bar_code, version, deleted)
        VALUES(NEW.shop_id, NEW.bar_code, (SELECT version FROM goods_versions WHERE shop_id = NEW.shop_id), 0)
        ON CONFLICT(shop_id, bar_code) DO UPDATE SET version = excluded.version, deleted = 0;
END;
)sql";

} // namespace

int storedSchemaVersion(Connection& connection)
{
    Query q = connection.query(dialect::schemaVersionQuery(connection.store()));
    return q.step() ? static_cast<int>(q.integer(0)) : 0;
}

void migrate(Connection& connection, int target)
{
    Transaction transaction(connection);
    const Store store = connection.store();
    if (*dialect::schemaPreamble(store))
        connection.exec(dialect::schemaPreamble(store));
    const int version = storedSchemaVersion(connection);
    if (target < 1 || target > kSchemaVersion)
        throw DatabaseError("no schema version " + std::to_string(target));
    if (version > kSchemaVersion)
        throw DatabaseError("the database was written by a newer server (schema " + std::to_string(version) +
                            ")");
    const char* const steps[] = {kVersion1, kVersion2, kVersion3, kVersion4, kVersion5,
                                 kVersion6, kVersion7, kVersion8, kVersion9, kVersion10};
    static_assert(std::size(steps) == kSchemaVersion);
    for (int step = version + 1; step <= target; ++step) {
        const char* own = dialect::ownStep(store, step);
        connection.exec(own ? std::string(own) : dialect::schemaStep(store, steps[step - 1]));
        if (step == 6)
            connection.exec(dialect::goodsChangeTriggers(store));
    }
    connection.exec(dialect::schemaVersionUpdate(store, std::max(version, target)));
    transaction.commit();
}

} // namespace kovora::server
