#pragma once

// The differences between the two stores the server can keep its data in, in one place: handlers
// write SQL both accept where they can; what remains (placeholders, a few function names, the
// schema's types, triggers and version bookkeeping) is translated or chosen here.

#include <cstdint>
#include <string>
#include <string_view>

namespace kovora::server {

enum class Store {
    SQLite,     // one file, the default
    PostgreSQL, // a database server shared by several kovora-server processes
};

// A "postgresql://" (or "postgres://") address names a PostgreSQL database; anything else is the
// path of a SQLite file.
Store storeOf(std::string_view address);

namespace dialect {

// Rewrites a statement written for SQLite for PostgreSQL, once, when it is prepared: "?" and "?N"
// placeholders become "$N"; IFNULL, instr and LIKE become COALESCE, strpos and ILIKE (SQLite's LIKE
// ignores the case of ASCII letters). Text in quotes is kept.
std::string toPostgres(std::string_view sql);

// Whether a statement rewritten by toPostgres refers to "$number".
bool usesParameter(std::string_view sql, int number);

// The schema step `sql` (written once, for both stores) as `store` runs it.
std::string schemaStep(Store store, std::string_view sql);

// A schema step `store` runs in a form of its own (SQLite's full-text index has no PostgreSQL
// counterpart of the same shape), or null: the step is written once for both.
const char* ownStep(Store store, int step);

// The triggers that give every change of a shop's goods the shop's next goods version.
const char* goodsChangeTriggers(Store store);

// Reads and writes the schema version of the store; the query yields no row for an empty store.
const char* schemaVersionQuery(Store store);
std::string schemaVersionUpdate(Store store, int version);
// Run at the start of every migration, inside its transaction (it must be idempotent).
const char* schemaPreamble(Store store);

// A condition on goods `g` matching a name fragment bound as parameter `param`: on SQLite a plain
// substring search (instr); on PostgreSQL a LIKE a trigram index (pg_trgm) can serve.
std::string nameSearchCondition(Store store, int param);

// Locks the goods version row of the shop for the rest of the transaction; empty where every write
// transaction runs alone (SQLite).
std::string lockGoodsVersion(Store store, int64_t shopId);

// SQLSTATE of a failure a write transaction may simply be run again after (deadlock, serialization).
bool isRetryable(std::string_view sqlState);

} // namespace dialect

} // namespace kovora::server
