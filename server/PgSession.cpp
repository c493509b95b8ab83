#include "server/PgSession.h"

#include "server/DatabaseError.h"
#include "server/Dialect.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace kovora::server::pg {

namespace {

constexpr Oid kBigintOid = 20;
constexpr Oid kTextOid = 25;

std::string sqlStateOf(const PGresult* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

} // namespace

Result& Result::operator=(Result&& other) noexcept
{
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

Result::~Result()
{
    PQclear(m_result);
}

int Result::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

bool Result::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

const char* Result::value(int row, int column) const
{
    return PQgetvalue(m_result, row, column);
}

int Result::length(int row, int column) const
{
    return PQgetlength(m_result, row, column);
}

Session::Session(const std::string& address)
{
    m_conn = PQconnectdb(address.c_str());
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const std::string message = m_conn ? PQerrorMessage(m_conn) : "out of memory";
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DatabaseError("cannot connect to PostgreSQL: " + message);
    }
    // Notices (e.g. "relation already exists, skipping") are not the server's log.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // Times and text are the server's own business: nothing depends on the session's settings.
    exec("SET client_encoding = 'UTF8'");
    // An acknowledged write is on disk, whatever the database server's default.
    exec("SET synchronous_commit = on");
}

Session::~Session()
{
    PQfinish(m_conn);
}

void Session::fail(const std::string& what, PGresult* result)
{
    const std::string state = sqlStateOf(result);
    const char* reason = result ? PQresultErrorMessage(result) : "";
    std::string message = what + ": " + (reason && *reason ? reason : PQerrorMessage(m_conn));
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    PQclear(result);
    throw DatabaseError(message, state);
}

const std::string& Session::prepared(const std::string& sql, const std::vector<Param>& params)
{
    std::string key = sql;
    key += '\x1f';
    for (const Param& p : params)
        key += p.integer ? 'i' : 't';
    auto it = m_prepared.find(key);
    if (it != m_prepared.end())
        return it->second;
    std::vector<Oid> types(params.size());
    for (size_t i = 0; i < params.size(); ++i)
        types[i] = params[i].integer ? kBigintOid : 0;
    const std::string name = "k" + std::to_string(m_prepared.size() + 1);
    const std::string translated = dialect::toPostgres(sql);
    // A value the statement does not use (SQLite allows gaps in "?N") still needs a type.
    for (size_t i = 0; i < params.size(); ++i) {
        if (types[i] == 0 && !dialect::usesParameter(translated, static_cast<int>(i + 1)))
            types[i] = kTextOid;
    }
    PGresult* done =
        PQprepare(m_conn, name.c_str(), translated.c_str(), static_cast<int>(params.size()), types.data());
    if (PQresultStatus(done) != PGRES_COMMAND_OK)
        fail("prepare '" + translated + "'", done);
    PQclear(done);
    return m_prepared.emplace(std::move(key), name).first->second;
}

namespace {

// A statement's parameters as libpq takes them: text values (null for SQL NULL) and their lengths.
struct ParamArrays
{
    explicit ParamArrays(const std::vector<Param>& params) : values(params.size()), lengths(params.size())
    {
        for (size_t i = 0; i < params.size(); ++i) {
            values[i] = params[i].value ? params[i].value->c_str() : nullptr;
            lengths[i] = params[i].value ? static_cast<int>(params[i].value->size()) : 0;
        }
    }
    int count() const { return static_cast<int>(values.size()); }

    std::vector<const char*> values;
    std::vector<int> lengths;
};

// Sends one queued or final statement (in pipeline mode, or alone); false when it cannot be sent.
bool send(PGconn* conn, const std::string& sql, const std::string& statement,
          const std::vector<Param>& params)
{
    if (statement.empty())
        return PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    const ParamArrays args(params);
    return PQsendQueryPrepared(conn, statement.c_str(), args.count(), args.values.data(), args.lengths.data(),
                               nullptr, 0) == 1;
}

bool succeeded(const PGresult* result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

} // namespace

PGresult* Session::pipeline(Queued last)
{
    std::vector<Queued> queue = std::move(m_queue);
    m_queue.clear();
    queue.push_back(std::move(last));
    if (PQenterPipelineMode(m_conn) != 1)
        fail("pipeline", nullptr);
    bool sent = true;
    for (const Queued& q : queue)
        sent = sent && send(m_conn, q.sql, q.statement, q.params);
    sent = sent && PQpipelineSync(m_conn) == 1;
    // Every result is read, up to the sync point, whatever failed: the connection is then ready again.
    PGresult* failure = nullptr;
    PGresult* answer = nullptr;
    for (size_t i = 0; sent && i < queue.size(); ++i) {
        PGresult* result = PQgetResult(m_conn);
        if (!result) {
            sent = false;
            break;
        }
        if (!succeeded(result) && !failure && PQresultStatus(result) != PGRES_PIPELINE_ABORTED)
            failure = result;
        else if (i + 1 == queue.size() && succeeded(result))
            answer = result;
        else if (result != failure)
            PQclear(result);
        // The end of this statement's results.
        while (PGresult* extra = PQgetResult(m_conn))
            PQclear(extra);
    }
    if (sent) {
        // The sync point.
        while (PGresult* result = PQgetResult(m_conn)) {
            const bool sync = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
            PQclear(result);
            if (sync)
                break;
        }
    }
    PQexitPipelineMode(m_conn);
    if (failure || !sent) {
        PQclear(answer);
        fail("step", failure);
    }
    return answer;
}

Result Session::run(const std::string& sql, const std::vector<Param>& params)
{
    const std::string& name = prepared(sql, params);
    PGresult* result = nullptr;
    if (!m_queue.empty()) {
        result = pipeline({sql, name, params});
    } else {
        const ParamArrays args(params);
        result = PQexecPrepared(m_conn, name.c_str(), args.count(), args.values.data(), args.lengths.data(),
                                nullptr, 0);
        if (!succeeded(result))
            fail("step", result);
    }
    const char* affected = PQcmdTuples(result);
    m_changes = affected && *affected ? std::atoi(affected) : 0;
    return Result(result);
}

void Session::later(const std::string& sql, const std::vector<Param>& params)
{
    m_queue.push_back({sql, params.empty() ? std::string() : prepared(sql, params), params});
}

void Session::exec(const std::string& sql)
{
    // Queued statements go first, in one round trip with the first of these when it is alone.
    if (!m_queue.empty() && sql.find(';') == std::string::npos) {
        PQclear(pipeline({sql, {}, {}}));
        return;
    }
    if (!m_queue.empty())
        PQclear(pipeline({"SELECT 1", {}, {}}));
    PGresult* result = PQexec(m_conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    // An empty text (a schema step with nothing for this store) is no failure.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
        fail("exec '" + sql.substr(0, 60) + "'", result);
    PQclear(result);
}

int64_t Session::lastInsertId()
{
    // The value the last INSERT drew from a key's sequence in this session.
    Result result = run("SELECT lastval()", {});
    return result.rows() == 1 ? std::strtoll(result.value(0, 0), nullptr, 10) : 0;
}

bool Session::usable() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void Call::bind(int index, Param param)
{
    if (index < 1 || index > 999)
        throw DatabaseError("bind: no parameter " + std::to_string(index));
    if (params.size() < static_cast<size_t>(index))
        params.resize(static_cast<size_t>(index));
    params[static_cast<size_t>(index) - 1] = std::move(param);
    executed = false;
}

bool Call::step()
{
    if (!executed) {
        result = session.run(sql, params);
        executed = true;
        row = -1;
    }
    return ++row < result.rows();
}

} // namespace kovora::server::pg
