/*
 * Copies a shop's SQLite file into an empty PostgreSQL database. tablesOf reads the file's tables,
 * their columns and foreign keys, and orders them so each comes after the tables it refers to.
 * copyStore keeps only the tables the target also has and checks that they are empty. Inside one
 * target transaction, it then turns off user triggers, inserts the rows, compares row counts,
 * turns the triggers back on and moves identity sequences past the copied keys. The file stays
 * under an exclusive lock from before it is opened until the function returns or throws.
 */
#include "server/CopyStore.h"

#include "server/Database.h"

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace kovora::server {

namespace {

// One table of the file: its columns in declaration order, and the other tables its foreign keys
// name.
struct Table
{
    std::string name;
    std::vector<std::string> columns;
    // A table's references to itself are left out, so a self-referencing table can still be
    // placed.
    std::set<std::string> references;
};

// The file's tables, each after the tables its foreign keys refer to.
std::vector<Table> tablesOf(Connection& source)
{
    std::map<std::string, Table> tables;
    {
        Query q =
            source.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                         "ESCAPE '\\' ORDER BY name");
        // SQLite's own sqlite_* tables are skipped.
        while (q.step())
            tables[q.text(0)].name = q.text(0);
    }
    for (auto& [name, table] : tables) {
        Query columns = source.query("SELECT name FROM pragma_table_info(?) ORDER BY cid");
        columns.bindAll(name);
        while (columns.step())
            table.columns.push_back(columns.text(0));
        Query keys = source.query("SELECT \"table\" FROM pragma_foreign_key_list(?)");
        keys.bindAll(name);
        while (keys.step()) {
            if (keys.text(0) != name)
                table.references.insert(keys.text(0));
        }
    }
    std::vector<Table> ordered;
    std::set<std::string> placed;
    // Each sweep places every unplaced table whose references are all placed. For example, with a
    // referring to b, the first sweep skips a and places b, and the second places a. A sweep that
    // places nothing means a cycle, or the loop would never end.
    while (ordered.size() < tables.size()) {
        const size_t before = ordered.size();
        for (auto& [name, table] : tables) {
            if (placed.count(name))
                continue;
            if (std::all_of(table.references.begin(), table.references.end(),
                            [&](const std::string& r) { return placed.count(r) || !tables.count(r); })) {
                ordered.push_back(table);
                placed.insert(name);
            }
        }
        if (ordered.size() == before)
            throw DatabaseError("the tables' foreign keys refer to each other in a circle");
    }
    return ordered;
}

// Row count of a quoted table name; 0 if the query yields no row.
int64_t count(Connection& db, const std::string& table)
{
    Query q = db.query("SELECT COUNT(*) FROM \"" + table + "\"");
    return q.step() ? q.integer(0) : 0;
}

} // namespace

std::vector<std::pair<std::string, int64_t>> copyStore(const std::string& fromPath,
                                                       const std::string& toAddress)
{
    if (storeOf(fromPath) != Store::SQLite || !std::filesystem::exists(fromPath))
        throw DatabaseError(fromPath + " is not a database file");
    if (storeOf(toAddress) != Store::PostgreSQL)
        throw DatabaseError("--to must be a postgresql:// address");
    // No server may write the file meanwhile.
    const int lock = lockDatabase(fromPath);
    struct Unlock
    {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};

    Database from(fromPath);
    Database to(toAddress);
    auto source = from.acquire();
    auto target = to.acquire();
    // Tables PostgreSQL keeps otherwise (SQLite's full-text index of goods names and its shadow
    // tables) are not copied: the target's own index covers them.
    std::vector<Table> tables;
    // to_regclass is NULL for a table the target lacks, so such tables are not copied.
    for (Table& table : tablesOf(*source)) {
        Query kept = target->query("SELECT to_regclass(?) IS NOT NULL");
        kept.bindAll(table.name);
        if (kept.step() && kept.integer(0) == 1)
            tables.push_back(std::move(table));
    }
    // Every table is checked before any row is written.
    for (const Table& table : tables) {
        if (count(*target, table.name) != 0)
            throw DatabaseError("the PostgreSQL database already holds data (table " + table.name +
                                "); copy-store only fills an empty one");
    }

    std::vector<std::pair<std::string, int64_t>> counts;
    // All writes below run in this transaction, committed only at the end.
    Transaction transaction(*target);
    // Rows are copied as they are (goods versions, counts, the cost of sold lines), not made anew
    // by the tables' triggers.
    for (const Table& table : tables)
        target->exec("ALTER TABLE \"" + table.name + "\" DISABLE TRIGGER USER");
    for (const Table& table : tables) {
        std::string names, marks;
        // Columns id and name give names "id", "name" (each quoted) and marks ?, ?.
        for (size_t i = 0; i < table.columns.size(); ++i) {
            names += (i ? ", \"" : "\"") + table.columns[i] + "\"";
            marks += i ? ", ?" : "?";
        }
        const std::string insert = "INSERT INTO \"" + table.name + "\"(" + names + ") VALUES(" + marks + ")";
        sqlite3_stmt* rows = nullptr;
        const std::string select = "SELECT " + names + " FROM \"" + table.name + "\"";
        if (sqlite3_prepare_v2(source->handle(), select.c_str(), -1, &rows, nullptr) != SQLITE_OK)
            throw DatabaseError(select + ": " + sqlite3_errmsg(source->handle()));
        try {
            int rc;
            while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
                Query q = target->query(insert);
                for (int c = 0; c < static_cast<int>(table.columns.size()); ++c) {
                    // Each value is bound by its stored type in the file, not by the column's
                    // declared type. Text and blobs go as bytes with their length, so embedded
                    // zero bytes survive.
                    switch (sqlite3_column_type(rows, c)) {
                    case SQLITE_NULL:
                        q.bind(c + 1, std::nullopt);
                        break;
                    case SQLITE_INTEGER:
                        q.bind(c + 1, static_cast<int64_t>(sqlite3_column_int64(rows, c)));
                        break;
                    case SQLITE_FLOAT:
                        // A stored fraction stops the whole copy rather than being rounded.
                        throw DatabaseError("table " + table.name +
                                            " holds a fraction; amounts must be whole");
                    default:
                        q.bind(c + 1, std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, c)),
                                                  static_cast<size_t>(sqlite3_column_bytes(rows, c))));
                    }
                }
                q.run();
            }
            if (rc != SQLITE_DONE)
                throw DatabaseError(select + ": " + sqlite3_errmsg(source->handle()));
        } catch (...) {
            sqlite3_finalize(rows);
            throw;
        }
        sqlite3_finalize(rows);
        // Counting on both sides after the inserts catches rows the target did not keep.
        const int64_t copied = count(*target, table.name);
        const int64_t expected = count(*source, table.name);
        if (copied != expected)
            throw DatabaseError("table " + table.name + ": " + std::to_string(expected) +
                                " rows in the file, " + std::to_string(copied) + " copied");
        counts.emplace_back(table.name, copied);
    }
    for (const Table& table : tables)
        target->exec("ALTER TABLE \"" + table.name + "\" ENABLE TRIGGER USER");
    // Keys drawn later start after the copied ones.
    {
        Query keys = target->query("SELECT table_name, column_name FROM information_schema.columns "
                                   "WHERE table_schema = current_schema() AND is_identity = 'YES'");
        // The identity columns are all read before any setval query runs.
        std::vector<std::pair<std::string, std::string>> identities;
        while (keys.step())
            identities.emplace_back(keys.text(0), keys.text(1));
        // Each identity sequence is set to the column's maximum: a highest id of 57 makes the next
        // drawn key 58. Empty tables yield no row and keep their sequence.
        for (const auto& [table, column] : identities) {
            target
                ->query("SELECT setval(pg_get_serial_sequence(?1, ?2), m) FROM (SELECT MAX(\"" + column +
                        "\") AS m FROM \"" + table + "\") x WHERE m IS NOT NULL")
                .bindAll(table, column)
                .run();
        }
    }
    // Only here do the copied rows and sequence values become visible.
    transaction.commit();
    return counts;
}

} // namespace kovora::server
