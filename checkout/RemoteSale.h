#pragma once

#include "checkout/Journal.h"

#include <QString>
#include <optional>

// A sale recorded by the back-office server (pcSaleQuery), read into the till's journal entry, so
// that goods of a sale made at another till of the shop can be returned here.
namespace remotesale {

// Most lines a sale read from the server may have.
inline constexpr int MaxLines = 1000;

// The sale a pcSaleQuery reply describes: its number, time, cashier, member, coupon, amount
// payable, payment (cash, or WeChat with its order number), refunds so far and lines with their
// unit prices, quantities and returned quantities. Nothing when the reply is no confirmed reply
// of that shape, or any value in it is out of bounds or inconsistent; never throws.
std::optional<journal::Entry> ReadSaleReply(const QString& reply);

// The sale as the till knows it: from its journal, or else asked of the server by its number
// and kept in the journal (a sale made at another till of the shop). Nothing when neither has it.
std::optional<journal::Entry> Find(const QString& saleNo, bool online);

} // namespace remotesale
