#pragma once

#include "server/Api.h"

namespace kovora::server {

// One request handled in a file of its own, after its caller has been authenticated.
struct ExtraCall
{
    Connection& db;
    const Clock& clock;
    const Params& params;
    std::string phone; // the caller
    int64_t shopId = 0;
    bool admin = false;
    int64_t now = 0;
};

// pcReturn: goods of a sale returned, recorded against the original sale (order_no, any case) under
// a return number (return_no, counted once): the lines ("codexq*codexq"), the refund ("amount"),
// how it is refunded ("refund": cash or wechat, with the sale's "out_trade_no"). The refund is
// computed from the prices recorded with the sale, as the till computes it, and the request's
// amount must be that one; a WeChat refund goes only to the sale's own payment order, never beyond
// what is left of it. The return is kept as a sale with negative quantities and total, so every
// statistic counts it as a negative sale; the stock comes back and the member's points for the
// refunded amount are taken back. The owner returns any sale, a cashier only sales of the same day.
nlohmann::json returnSale(const ExtraCall& call);

} // namespace kovora::server
