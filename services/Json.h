#pragma once

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

// Read-only view of a server reply, reading every value "as text": strings as they are,
// numbers as their shortest decimal text, a missing key or null as the empty string.
// A view shares the parsed reply and points into it: reading a value never copies a sub-tree.
class Json
{
public:
    // Replies nested deeper than this, or longer than ReplyMaxBytes, are not accepted.
    static constexpr int ReplyMaxDepth = 64;
    static constexpr qsizetype ReplyMaxBytes = 1024 * 1024;

    Json() = default;
    explicit Json(nlohmann::json value);

    // Parses a reply text. Throws JsonError when it is not JSON, its top level is not an object,
    // or it is nested deeper or is longer than the limits above.
    static Json parseObject(const QString& text);

    QString text(const char* key) const;
    Json value(const char* key) const;
    Json at(int index) const;
    int count() const; // elements of an array, 0 for anything else
    bool isArray() const { return node().is_array(); }
    bool isObject() const { return node().is_object(); }
    bool isNull() const { return node().is_null(); }
    QString asText() const;

    const nlohmann::json& raw() const { return node(); }

private:
    Json(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node)
        : m_root(std::move(root)), m_node(node)
    {
    }
    const nlohmann::json& node() const;

    std::shared_ptr<const nlohmann::json> m_root;
    const nlohmann::json* m_node = nullptr; // inside *m_root; null = a missing value
};

// The deepest nesting of arrays and objects in a JSON text, counted without parsing it; stops
// counting once the depth passes `limit`.
int JsonNestingDepth(const std::string& text, int limit);
