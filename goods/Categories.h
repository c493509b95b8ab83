#pragma once

#include "services/ServerReplies.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The goods categories and units the stock-in window offers, and reading the server's category
// lists. Plain values, no widgets.
namespace categories {

// The categories of the standalone mode (also the 90*30 designer's default list).
QStringList Standalone();

// The fixed category list of online accounts whose user is not a phone number; the owner's list
// ends with "其它".
QStringList Fixed(bool withOther);

// The units of measure the unit box offers.
QStringList Units();

// The categories of a pconeList or pctwoList reply (throws on a reply that is not a JSON object).
QList<replies::Category> FromReply(const QString& reply);

// A pconeList or pctwoList reply that confirms a list without categories: the shop has none yet.
bool NoneYet(const QString& reply);
// The title and text of the tip for a category list without categories: "请先在后台添加商品分类"
// when the shop has none yet, "服务器异常" with `otherwise` when the server refused the list.
std::pair<QString, QString> EmptyListTip(const QString& reply, const QString& otherwise);

// The id of the last category of that name, or `otherwise` when the list has none of that name.
QString IdOf(const QList<replies::Category>& list, const QString& name, const QString& otherwise);

} // namespace categories
