#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// Read-only view of a server reply, reading every value "as text": strings as they are,
// numbers as their shortest decimal text, a missing key or null as the empty string.
class Json
{
public:
    Json() = default;
    explicit Json(nlohmann::json value) : m_value(std::move(value)) {}

    // Parses a reply text. Throws JsonError when it is not JSON or its top level is not an object.
    static Json parseObject(const QString& text);

    QString text(const char* key) const;
    Json value(const char* key) const;
    Json at(int index) const;
    int count() const; // elements of an array, 0 for anything else
    bool isArray() const { return m_value.is_array(); }
    bool isObject() const { return m_value.is_object(); }
    bool isNull() const { return m_value.is_null(); }
    QString asText() const;

    const nlohmann::json& raw() const { return m_value; }

private:
    nlohmann::json m_value;
};

// The key-presence test some callers make before parsing: the key occurs after the first character.
bool ReplyHasKey(const QString& reply, const QString& key);
