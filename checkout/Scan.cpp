#include "checkout/Scan.h"

#include "checkout/GoodsMirror.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/ServerReplies.h"
#include "services/uGetDataThread.h"

namespace scan {

namespace {

// As the server looks: the exact barcode first, then the weighed goods of a scale code's PLU.
Lookup fromCopy(const QString& barcode, const QString& plu)
{
    std::optional<replies::Goods> goods = mirror::Find(barcode);
    if (!goods && !plu.isEmpty())
        goods = mirror::FindWeighed(plu);
    if (goods)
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
        return fromCopy(barcode, plu);
    const replies::Answer answer = replies::Check(
        askServer(plu.isEmpty() ? api::pcBarSearch(barcode) : api::pcBarSearchScale(barcode, plu)));
    if (!answer.received)
        return fromCopy(barcode, plu);
    if (!answer.confirms())
        return {Outcome::Unknown, {}, false};
    replies::Goods goods = replies::ReadGoods(answer.json);
    const cart::Goods found = cart::GoodsOf(goods);
    // A weighed goods' row of the copy is its own barcode's (the reply names it), never a bag's
    // scale code.
    if (goods.barcode.isEmpty() && !goods.weighed)
        goods.barcode = barcode;
    mirror::Refresh(goods);
    return {Outcome::Found, found, false};
}

} // namespace scan
