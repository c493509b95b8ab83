#include "tests/e2e/ServerE2E.h"

#include "app/Session.h"

void ReferenceShop::signInAs(const std::string& right, const QString& role)
{
    const QString phone = QString::fromStdString(account(right).phone);
    CurrentUser = phone;
    CurrentRole = role;
    SessionToken = QString::fromStdString(shop.sessionFor(phone.toStdString()));
}
