#include "checkout/Scan.h"

#include "checkout/GoodsMirror.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/ServerReplies.h"
#include "services/uGetDataThread.h"

namespace scan {

namespace {

Lookup fromCopy(const QString& barcode)
{
    if (const std::optional<replies::Goods> goods = mirror::Find(barcode))
        return {Outcome::Found, cart::GoodsOf(*goods), true};
    return {mirror::HeldVersion() ? Outcome::Unknown : Outcome::NoAnswer, {}, true};
}

QString askServer(const QString& path)
{
    // A scan waits for a dead link once, briefly: then the server counts as away.
    const RequestTimeouts saved = RequestTimeout;
    RequestTimeout.connectMs = std::min(saved.connectMs, serverlink::ScanConnectMs);
    RequestTimeout.totalMs = std::min(saved.totalMs, serverlink::ScanTotalMs);
    QString reply;
    try {
        reply = RequestText(path);
    } catch (...) {
        RequestTimeout = saved;
        throw;
    }
    RequestTimeout = saved;
    return reply;
}

} // namespace

Lookup LookUpOnline(const QString& barcode, const QString& plu)
{
    // While the server is away the copy answers at once; without a copy the scan can only ask the
    // server again, at most once a probe interval.
    if (serverlink::Away() && (mirror::HeldVersion() || serverlink::StillAway()))
        return fromCopy(barcode);
    const replies::Answer answer = replies::Check(
        askServer(plu.isEmpty() ? api::pcBarSearch(barcode) : api::pcBarSearchScale(barcode, plu)));
    if (!answer.received)
        return fromCopy(barcode);
    if (!answer.confirms())
        return {Outcome::Unknown, {}, false};
    const replies::Goods goods = replies::ReadGoods(answer.json);
    const cart::Goods found = cart::GoodsOf(goods);
    // A weighed goods' row of the copy is its own barcode's, never a bag's scale code.
    if (!goods.weighed)
        mirror::Refresh(barcode, goods);
    return {Outcome::Found, found, false};
}

} // namespace scan
