/*
 * Signs the program in as a demo account of the reference shop, and finds a category id for new
 * goods through the server's two category lists.
 */
#include "tests/e2e/ServerE2E.h"

#include "app/Session.h"
#include "services/Json.h"
#include "services/ServerApi.h"

void ReferenceShop::signInAs(const std::string& right, const QString& role)
{
    const QString phone = QString::fromStdString(account(right).phone);
    CurrentUser = phone;
    CurrentRole = role;
    // The session is asked of the harness directly, so no login window is needed.
    SessionToken = QString::fromStdString(shop.sessionFor(phone.toStdString()));
}

QString ReferenceShop::firstSubcategory()
{
    const Json first = Json::parseObject(RequestText(api::pconeList()));
    return Json::parseObject(RequestText(api::pctwoList(first.value("data").at(0).text("id"))))
        .value("data")
        .at(0)
        .text("id");
}
