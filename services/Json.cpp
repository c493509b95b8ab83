/*
 * Implements the read-only Json view. parseObject screens the reply's size and nesting before
 * parsing. Each view then holds the shared parsed root plus a pointer into it, so value and at
 * hand out views into the same tree, and the tree stays alive while any view exists. A missing
 * value is a view with a null pointer, and it reads as JSON null.
 */
#include "services/Json.h"

#include "services/Currency.h"
#include "services/Errors.h"

namespace {

// A shared static null lets node() return a reference even for a missing value.
const nlohmann::json& nullValue()
{
    static const nlohmann::json null;
    return null;
}

} // namespace

Json::Json(nlohmann::json value)
    : m_root(std::make_shared<const nlohmann::json>(std::move(value))), m_node(m_root.get())
{
}

const nlohmann::json& Json::node() const
{
    return m_node ? *m_node : nullValue();
}

// String contents are skipped, and a backslash skips the next character so an escaped quote does
// not end the string. For example, {"a":[1,"]"]} gives a depth of 2.
int JsonNestingDepth(const std::string& text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

Json Json::parseObject(const QString& text)
{
    // The size limit applies to the UTF-8 bytes, not to QString characters.
    const std::string bytes = text.toStdString();
    if (qsizetype(bytes.size()) > ReplyMaxBytes)
        throw JsonError(QStringLiteral("服务器回复过长(%1 字节)").arg(bytes.size()));
    if (JsonNestingDepth(bytes, ReplyMaxDepth) > ReplyMaxDepth)
        throw JsonError(QStringLiteral("服务器回复嵌套过深: %1").arg(text.left(200)));
    // With exceptions turned off, invalid text yields a discarded value instead of throwing.
    nlohmann::json parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_discarded())
        throw JsonError(QStringLiteral("服务器回复不是有效的 JSON: %1").arg(text.left(200)));
    if (!parsed.is_object())
        throw JsonError(QStringLiteral("服务器回复不是 JSON 对象: %1").arg(text.left(200)));
    return Json(std::move(parsed));
}

QString Json::text(const char* key) const
{
    return value(key).asText();
}

Json Json::value(const char* key) const
{
    const nlohmann::json& self = node();
    if (!self.is_object())
        return {};
    auto it = self.find(key);
    // The child view shares m_root, so it keeps the whole tree alive even after the parent view is
    // gone.
    return it == self.end() ? Json() : Json(m_root, &*it);
}

Json Json::at(int index) const
{
    const nlohmann::json& self = node();
    // A negative or out-of-range index gives a missing view, which reads as the empty string.
    if (!self.is_array() || index < 0 || index >= int(self.size()))
        return {};
    return Json(m_root, &self[std::size_t(index)]);
}

int Json::count() const
{
    return node().is_array() ? int(node().size()) : 0;
}

// Non-string, non-float values are dumped as JSON text, so the integer 3 reads "3" and true reads
// "true".
QString Json::asText() const
{
    const nlohmann::json& self = node();
    if (self.is_null())
        return {};
    if (self.is_string())
        return QString::fromStdString(self.get<std::string>());
    if (self.is_number_float())
        return FloatText(self.get<double>());
    return QString::fromStdString(self.dump());
}
