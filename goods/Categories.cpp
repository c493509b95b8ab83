/*
 * Supplies the fixed category and unit lists the stock-in window offers, and reads the server's
 * category replies. Tips for an empty list tell a confirmed reply without categories apart from a
 * refusal, and category ids are looked up by name.
 */
#include "goods/Categories.h"

#include "services/Json.h"

namespace categories {

QStringList Standalone()
{
    // Unlike Fixed, this list has no "老年装" and always ends with "其它".
    return {QStringLiteral("食品"),   QStringLiteral("饮料"),     QStringLiteral("水果"),
            QStringLiteral("蔬菜"),   QStringLiteral("鱼肉类"),   QStringLiteral("化妆品"),
            QStringLiteral("男装"),   QStringLiteral("女装"),     QStringLiteral("童装"),
            QStringLiteral("五金"),   QStringLiteral("家电电器"), QStringLiteral("装修材料"),
            QStringLiteral("工艺品"), QStringLiteral("学习工具"), QStringLiteral("书籍"),
            QStringLiteral("其它")};
}

QStringList Fixed(bool withOther)
{
    QStringList list{QStringLiteral("食品"),     QStringLiteral("饮料"),   QStringLiteral("水果"),
                     QStringLiteral("蔬菜"),     QStringLiteral("鱼肉类"), QStringLiteral("化妆品"),
                     QStringLiteral("男装"),     QStringLiteral("女装"),   QStringLiteral("童装"),
                     QStringLiteral("老年装"),   QStringLiteral("五金"),   QStringLiteral("家电电器"),
                     QStringLiteral("装修材料"), QStringLiteral("工艺品"), QStringLiteral("学习工具"),
                     QStringLiteral("书籍")};
    // Only the owner's list gets "其它", appended after every other entry.
    if (withOther)
        list.append(QStringLiteral("其它"));
    return list;
}

QStringList Units()
{
    return {QStringLiteral("个"), QStringLiteral("条"),   QStringLiteral("瓶"),   QStringLiteral("件"),
            QStringLiteral("Kg"), QStringLiteral("袋"),   QStringLiteral("盒"),   QStringLiteral("箱"),
            QStringLiteral("台"), QStringLiteral("米/m"), QStringLiteral("升/L"), QStringLiteral("张"),
            QStringLiteral("双"), QStringLiteral("本"),   QStringLiteral("台"),   QStringLiteral("支"),
            QStringLiteral("套"), QStringLiteral("把"),   QStringLiteral("副"),   QStringLiteral("对"),
            QStringLiteral("扎"), QStringLiteral("捆"),   QStringLiteral("束")};
}

QList<replies::Category> FromReply(const QString& reply)
{
    return replies::ReadCategories(Json::parseObject(reply));
}

bool NoneYet(const QString& reply)
{
    // Both conditions are needed: a refused or unreadable reply also yields no categories but
    // means a server fault, not an empty shop.
    return replies::Check(reply, replies::NotJson::NoAnswer).confirms() && FromReply(reply).isEmpty();
}

std::pair<QString, QString> EmptyListTip(const QString& reply, const QString& otherwise)
{
    // Any reply that is not a confirmed empty list, including a refusal, gets the server-fault
    // title with the caller's own text.
    if (NoneYet(reply))
        return {QStringLiteral("入库提示"), QStringLiteral("请先在后台添加商品分类")};
    return {QStringLiteral("服务器异常"), otherwise};
}

QString IdOf(const QList<replies::Category>& list, const QString& name, const QString& otherwise)
{
    QString id = otherwise;
    // The loop does not stop at a match, so the last category of that name wins: with two entries
    // named "饮料" with ids 3 and 7, the result is 7.
    for (const replies::Category& category : list)
        if (category.name == name)
            id = category.id;
    return id;
}

} // namespace categories
