#pragma once

#include <QString>

// Session values, written during sign-in and only read afterwards.
extern QString CurrentUser; // "单机用户" in standalone mode, else the account's phone number
extern QString CurrentRole; // "boss", "pay", "enter" or empty
extern QString LoginToken;
extern QString ConfigPath;
extern int PermAdmin;
extern int PermSell;
extern int PermInPrice;

// Cart flags, 0 or 1: every modal window of the cashier's flow clears the first while it is open.
extern int CheckoutKeyEnabled; // 1 = Space may start checkout
extern int ClearCartPending;   // set when the payment window closes, consumed by the cart window

inline const QString StandaloneUser = QStringLiteral("单机用户");

inline bool IsStandalone()
{
    return CurrentUser == StandaloneUser;
}

// The roles a session can have: the owner ("boss": the standalone user or an online account with
// the admin right), the cashier ("pay") and the stock clerk ("enter"). Code asks these, never the
// role text.
inline bool IsOwner()
{
    return CurrentRole == u"boss";
}

inline bool IsCashier()
{
    return CurrentRole == u"pay";
}

inline bool IsStockClerk()
{
    return CurrentRole == u"enter";
}

// An online account whose user is a phone number of 11 characters.
inline bool IsPhoneUser()
{
    return CurrentUser.size() == 11;
}

// Role of an online account from its rights flags; a flag counts only when it is exactly 1.
QString RoleFromPermissions(int admin, int sell, int inPrice);

// "当前用户名:" + the user, with the 4th to 7th characters of an 11-character phone hidden.
// An online user of another length gives the bare label.
QString UserPanelText(const QString& user);

// The configuration file below a working directory.
QString ConfigPathFor(const QString& workingDirectory);

// Clears every session value (tests start each case from a fresh session).
void ResetSession();
