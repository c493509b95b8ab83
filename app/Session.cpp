/*
 * Holds the session globals and derives from them the role, the masked user label and the
 * configuration path.
 */
#include "app/Session.h"

QString CurrentUser;
QString CurrentRole;
QString LoginToken;
QString ConfigPath;
int PermAdmin = 0;
int PermSell = 0;
int PermInPrice = 0;
int CheckoutKeyEnabled = 1;
int ClearCartPending = 0;

QString RoleFromPermissions(int admin, int sell, int inPrice)
{
    // Checked in order admin, sell, in-price: both the sell and in-price flags give "pay", and a
    // flag other than 1, such as 2, counts as unset.
    if (admin == 1)
        return QStringLiteral("boss");
    if (sell == 1)
        return QStringLiteral("pay");
    if (inPrice == 1)
        return QStringLiteral("enter");
    return {};
}

QString UserPanelText(const QString& user)
{
    const QString label = QStringLiteral("当前用户名:");
    if (user == StandaloneUser)
        return label + user;
    // For example "13812345678" gives "当前用户名:138####5678".
    if (user.size() == 11)
        return label + user.left(3) + QStringLiteral("####") + user.right(4);
    return label;
}

QString ConfigPathFor(const QString& workingDirectory)
{
    return workingDirectory + QStringLiteral("/src/cofing.ini");
}

void ResetSession()
{
    CurrentUser.clear();
    CurrentRole.clear();
    LoginToken.clear();
    ConfigPath.clear();
    PermAdmin = PermSell = PermInPrice = 0;
}
