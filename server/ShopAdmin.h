#pragma once

#include "server/Amount.h"
#include "server/Clock.h"
#include "server/Database.h"
#include "server/Passwords.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kovora::server {

struct AccountRights
{
    bool admin = false;
    bool purchase = false;
    bool sell = false;
};

// Rights named in a change; those left empty stay as they are.
struct RightsChange
{
    std::optional<bool> admin;
    std::optional<bool> purchase;
    std::optional<bool> sell;
};

struct AccountInfo
{
    std::string phone;
    AccountRights rights;
    bool disabled = false;
    int64_t createdMs = 0;
};

// A refusal of a staff, coupon or category rule, in plain Chinese words for the owner.
class RuleError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// A staff account's phone number: 11 digits starting with 1 (a mobile number).
bool isStaffPhone(std::string_view phone);

// Operator's tools: the things no endpoint creates (shops, accounts, categories, coupons, notices),
// used by the command line, the demo shop and tests. Each throws std::invalid_argument on bad input.
class ShopAdmin
{
public:
    ShopAdmin(Database& database, const Clock& clock) : m_database(database), m_clock(clock) {}

    // Creates the shop when it does not exist yet.
    void ensureShop(int64_t shopId, const std::string& name);
    // The owner's rules for staff, used by the command line and the console. Each throws RuleError.
    // A new account (11-digit phone, of this shop); an existing phone is refused unless
    // `resetPassword`, which sets its password and the rights named, keeping the others. A new
    // shop gets the default categories.
    void createAccount(const std::string& phone, const std::string& password, RightsChange rights,
                       int64_t shopId, bool resetPassword, HashCost cost = HashCost::Interactive);
    std::vector<AccountInfo> listAccounts(int64_t shopId);
    // Rights and the disabled mark of an account of the shop; the shop's last enabled admin keeps
    // the admin right and cannot be disabled. Disabling ends the account's sessions.
    void changeRights(int64_t shopId, const std::string& phone, RightsChange rights);
    void setDisabled(int64_t shopId, const std::string& phone, bool disabled);
    // A new random password for an account of the shop, returned once.
    std::string resetPassword(int64_t shopId, const std::string& phone,
                              HashCost cost = HashCost::Interactive);
    // A coupon the till can use: a code of digits, an amount above zero and not above its threshold.
    void createCoupon(const std::string& code, Amount threshold, Amount amount, int maxUses,
                      const std::string& memberPhone, int64_t shopId,
                      std::optional<int64_t> validUntilMs = {});
    // A category whose name is new at its level.
    int64_t createCategory(const std::string& name, std::optional<int64_t> parentId, int64_t shopId);
    // The first-level categories with their second-level ones a new shop starts with.
    void addDefaultCategories(int64_t shopId);

    // Creates the account or replaces its password and rights.
    void setAccount(const std::string& phone, const std::string& password, AccountRights rights,
                    int64_t shopId = 1, HashCost cost = HashCost::Interactive);
    void addMember(const std::string& phone, Amount points = 0, int64_t shopId = 1);
    // A coupon usable `maxUses` times in all (0 = without limit), by one member or (empty) by anyone.
    void addCoupon(const std::string& code, Amount threshold, Amount amount, int maxUses = 1,
                   const std::string& memberPhone = {}, int64_t shopId = 1);
    void addNotice(const std::string& text, int64_t shopId = 1);
    // Returns the new category's id; a second-level category names its first-level parent.
    int64_t addCategory(const std::string& name, std::optional<int64_t> parentId = std::nullopt,
                        int64_t shopId = 1);
    // Creates or replaces goods (for imports and tests); `stock` is the new count.
    void putGoods(const std::string& barCode, const std::string& name, int64_t categoryId, Amount inPrice,
                  Amount price, std::optional<Amount> vipPrice, const std::string& unit, int64_t stock,
                  int64_t shopId = 1);
    // Removes goods from the shop.
    void deleteGoods(const std::string& barCode, int64_t shopId = 1);

    struct DemoAccount
    {
        std::string phone;
        std::string password;
        std::string role;
    };
    // Seeds the demo shop (shop 1) unless it already has goods; the accounts are (re)set each time so
    // that the printed passwords always work. `goodsCount` above 200 adds generated goods (benchmarks).
    std::vector<DemoAccount> seedDemo(int goodsCount = 200, HashCost cost = HashCost::Interactive);

private:
    Database& m_database;
    const Clock& m_clock;
};

} // namespace kovora::server
