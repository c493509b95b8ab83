#pragma once

#include "services/ServerReplies.h"

#include <QString>
#include <functional>
#include <optional>

// The till's copy of its shop's goods (online mode), table goods_mirror of the local database,
// kept apart from the standalone goods in ruku. It is loaded whole when the till holds none of
// this server's goods, then brought up to date with the changes since the version it holds, so
// that a scan is answered from it while the server is away, with the same texts the server gives.
namespace mirror {

// Goods asked for a page of changes.
constexpr int PageSize = 2000;
// Interval of the periodic look for changes.
constexpr int PollIntervalMs = 60000;

// The version of the shop's goods the copy holds; none when it holds no goods of the server at
// ServerBaseUrl.
std::optional<qint64> HeldVersion();
// Number of goods in the copy.
qint64 Count();

// Applies one page of changes in one transaction and holds its version.
void Apply(const replies::GoodsChanges& page);
// Drops the copy.
void Clear();

// Brings the copy up to date, a page at a time: everything when it holds none (or a version the
// server never reached: its file was restored), else the changes since its version. `progress` is
// told the goods taken so far, the version reached and the version to reach. Returns false when the server
// did not answer or refused, or the session is held away from it; the pages taken so far are kept.
bool Sync(const std::function<void(qint64 taken, qint64 reached, qint64 latest)>& progress = {});

// The goods of a barcode as the server's look-up gives them (no purchase price).
std::optional<replies::Goods> Find(const QString& barcode);
// The weighed goods of a PLU, as the server's look-up of a scale code gives them.
std::optional<replies::Goods> FindWeighed(const QString& plu);
// Takes the goods of a look-up the server answered into the copy, when it holds one, under the
// barcode the reply names (a weighed goods' own, never the scale code it was found by).
void Refresh(const replies::Goods& goods);

// Looks for changes every PollIntervalMs and when the server is back, each time only when a copy
// is held, the server is not away and no other request is running.
void StartPolling();

} // namespace mirror
