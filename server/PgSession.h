#pragma once

// One connection to PostgreSQL through libpq, for Connection and Query (SqlConnection.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kovora::server::pg {

// A value bound to a statement: text, or NULL; integers are sent as bigint, text as a value of
// unknown type PostgreSQL infers from where it is used.
struct Param
{
    std::optional<std::string> value;
    bool integer = false;
};

// The result of one statement, freed with it.
class Result
{
public:
    explicit Result(pg_result* result = nullptr) : m_result(result) {}
    Result(Result&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    Result& operator=(Result&& other) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result();

    int rows() const;
    bool isNull(int row, int column) const;
    const char* value(int row, int column) const;
    int length(int row, int column) const;

private:
    pg_result* m_result;
};

class Session
{
public:
    // Connects to `address` (a libpq connection URI); throws DatabaseError.
    explicit Session(const std::string& address);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // Runs `sql` (SQLite's placeholders allowed) with `params`, prepared once per set of types.
    Result run(const std::string& sql, const std::vector<Param>& params);
    // Runs one or more statements without parameters.
    void exec(const std::string& sql);
    // Queues a statement whose rows are not needed; it goes out with the next statement run (one
    // round trip for them all), and its failure is that statement's. A statement without parameters
    // is sent as it is (BEGIN, a lock), one with parameters is prepared once, like run()'s.
    void later(const std::string& sql, const std::vector<Param>& params = {});
    // Whether statements wait in the queue, the first of them `first`; dropping them (a transaction
    // that ends before its BEGIN went out has nothing to roll back).
    bool queued(std::string_view first) const { return !m_queue.empty() && m_queue.front().sql == first; }
    void dropQueued() { m_queue.clear(); }
    int64_t lastInsertId();
    int changes() const { return m_changes; }
    bool usable() const;

private:
    struct Queued
    {
        std::string sql;       // sent as it is, when `statement` is empty
        std::string statement; // the prepared statement's name
        std::vector<Param> params;
    };

    [[noreturn]] void fail(const std::string& what, pg_result* result);
    // The name of `sql` prepared for these parameters' types.
    const std::string& prepared(const std::string& sql, const std::vector<Param>& params);
    // Sends the queue and then `last` in one pipeline; the result of `last`.
    pg_result* pipeline(Queued last);

    pg_conn* m_conn = nullptr;
    // Statement names by SQL text and parameter types.
    std::unordered_map<std::string, std::string> m_prepared;
    int m_changes = 0;
    std::vector<Queued> m_queue;
};

// A Query's state on PostgreSQL: its parameters, then its rows.
struct Call
{
    Session& session;
    std::string sql;
    std::vector<Param> params;
    Result result;
    bool executed = false;
    int row = -1;

    void bind(int index, Param param);
    bool step();
};

} // namespace kovora::server::pg
