#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace kovora::server {

// A statement or connection the store refused, in words for the log and the operator.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const std::string& what, std::string sqlState = {})
        : std::runtime_error(what), m_sqlState(std::move(sqlState))
    {
    }
    // PostgreSQL's code of the failure (e.g. "23505"); empty on SQLite.
    const std::string& sqlState() const { return m_sqlState; }

private:
    std::string m_sqlState;
};

} // namespace kovora::server
