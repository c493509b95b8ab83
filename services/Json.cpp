#include "services/Json.h"

#include "services/Currency.h"
#include "services/Errors.h"

Json Json::parseObject(const QString& text)
{
    nlohmann::json parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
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
    if (!m_value.is_object())
        return {};
    auto it = m_value.find(key);
    return it == m_value.end() ? Json() : Json(*it);
}

Json Json::at(int index) const
{
    if (!m_value.is_array() || index < 0 || index >= int(m_value.size()))
        return {};
    return Json(m_value[std::size_t(index)]);
}

int Json::count() const
{
    return m_value.is_array() ? int(m_value.size()) : 0;
}

QString Json::asText() const
{
    if (m_value.is_null())
        return {};
    if (m_value.is_string())
        return QString::fromStdString(m_value.get<std::string>());
    if (m_value.is_number_float())
        return FloatText(m_value.get<double>());
    return QString::fromStdString(m_value.dump());
}

bool ReplyHasKey(const QString& reply, const QString& key)
{
    return reply.indexOf(key, 1) > 0;
}
