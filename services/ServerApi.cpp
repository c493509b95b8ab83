/*
 * Builds each request path of the back-office server as a string, relative to the server's base
 * URL. Most paths start from withPhone, which puts the endpoint name, the current user's phone and
 * the fixed shop id first. Each function then appends its own parameters in a fixed order, passing
 * every value from a caller through Enc. Optional parameters are left out entirely when empty
 * rather than sent with no value. Nothing here sends a request: the strings are only assembled.
 */
#include "services/ServerApi.h"

#include "app/Session.h"
#include "services/HttpWorker.h"

namespace api {

namespace {

const QString kShop = QStringLiteral("&shop_id=1");
// Appended by the stock-in barcode look-up and by the five sale-statistics paths, always after
// every other parameter.
const QString kTag = QStringLiteral("&tdsourcetag=s_pctim_aiomsg");

// "<name>?phone=" + CurrentUser + "&shop_id=1"
QString withPhone(const char* name)
{
    // The phone is encoded like any other value: a user "a+b" gives
    // "pcList?phone=a%2Bb&shop_id=1".
    return QString::fromLatin1(name) + QStringLiteral("?phone=") + Enc(CurrentUser) + kShop;
}

} // namespace

// Works on the UTF-8 bytes, so non-ASCII text becomes one escape per byte: "é" gives "%C3%A9" and
// "a&b" gives "a%26b". The result is plain ASCII, which is why fromLatin1 can read it back.
QString Enc(const QString& value)
{
    // Everything but letters, digits and "-._~!$'(),/:;@" is encoded: the characters the worker's
    // encoder encodes anyway, and those that would split or end the query (& = + # ? %).
    return QString::fromLatin1(value.toUtf8().toPercentEncoding("!$'(),/:;@"));
}

QString MakerSiteUrl(const QString& page)
{
    // The page is appended as given, without Enc, so any query or special characters in it reach
    // the address unchanged.
    return ServerBaseUrl + QStringLiteral("site/") + page;
}

QString AllianceSiteUrl(const QString& page)
{
    return ServerBaseUrl + QStringLiteral("alliance/") + page;
}

QString LoginQrText(const QString& baseUrl, const QString& token)
{
    // Unlike the other builders, this returns a full address on the base URL it is given rather
    // than a path relative to ServerBaseUrl.
    return baseUrl + QStringLiteral("pcLogin?token=") + Enc(token);
}

QString pcIsLogin(const QString& token)
{
    // Carries only the token, with neither phone nor shop id, unlike the paths built by withPhone.
    return QStringLiteral("pcIsLogin?token=") + Enc(token);
}

QString pcGetAccess()
{
    // Sends the phone but not the shop id.
    return QStringLiteral("pcGetAccess?phone=") + Enc(CurrentUser);
}

QString pcNotice()
{
    // Takes no parameters at all; ServerLink sends this path as its probe, with short time-outs.
    return QStringLiteral("pcNotice");
}

QString pcBarSearch(const QString& barcode)
{
    return withPhone("pcBarSearch") + QStringLiteral("&bar_code=") + Enc(barcode);
}

QString pcBarSearchScale(const QString& code, const QString& plu)
{
    // Extends pcBarSearch, so the parameters come in the order phone, shop_id, bar_code, then plu.
    return pcBarSearch(code) + QStringLiteral("&plu=") + Enc(plu);
}

QString pcBarSearchStockIn(const QString& barcode)
{
    // Makes the same request as the cart's look-up plus kTag. NeedsServer in ServerLink tells the
    // two look-ups apart by this tag, and only this one is refused while the server is away.
    return pcBarSearch(barcode) + kTag;
}

QString pcList(const QString& barcode)
{
    return withPhone("pcList") + QStringLiteral("&bar_code=") + Enc(barcode);
}

QString pcGetBarCode()
{
    return withPhone("pcGetBarCode");
}

QString pconeList()
{
    return withPhone("pconeList");
}

QString pctwoList(const QString& pid)
{
    return withPhone("pctwoList") + QStringLiteral("&pid=") + Enc(pid);
}

QString pcAddGoods(const Goods& g, const GoodsKind& kind)
{
    // The required fields always come in this order and are sent even when empty.
    QString path = withPhone("pcAddGoods") + QStringLiteral("&name=") + Enc(g.name) +
                   QStringLiteral("&TypeId=") + Enc(g.typeId) + QStringLiteral("&in_price=") +
                   Enc(g.inPrice) + QStringLiteral("&price=") + Enc(g.price) + QStringLiteral("&unit=") +
                   Enc(g.unit) + QStringLiteral("&stock=") + Enc(g.stock) + QStringLiteral("&bar_code=") +
                   Enc(g.barcode);
    // An empty member price sends neither is_vip nor vip_price.
    if (!g.vipPrice.isEmpty())
        path += QStringLiteral("&is_vip=1&vip_price=") + Enc(g.vipPrice);
    // Only a non-empty weighed sends the pair, and plu goes with it even when empty: weighed "0"
    // with plu "" gives "&weighed=0&plu=".
    if (!kind.weighed.isEmpty())
        path += QStringLiteral("&weighed=") + Enc(kind.weighed) + QStringLiteral("&plu=") + Enc(kind.plu);
    return path;
}

QString pcIntegralQuery(const QString& memberPhone)
{
    return withPhone("pcIntegralQuery") + QStringLiteral("&viphone=") + Enc(memberPhone);
}

QString pcSetIntegral(const QString& memberPhone, const QString& integral)
{
    return withPhone("pcSetIntegral") + QStringLiteral("&viphone=") + Enc(memberPhone) +
           QStringLiteral("&integral=") + Enc(integral);
}

QString pcSetAddUser(const QString& memberPhone)
{
    return withPhone("pcSetAddUser") + QStringLiteral("&viphone=") + Enc(memberPhone);
}

QString pcSetDelUser(const QString& memberPhone)
{
    return withPhone("pcSetDelUser") + QStringLiteral("&viphone=") + Enc(memberPhone);
}

QString CouponInfo(const QString& couponCode, const QString& memberPhone)
{
    return withPhone("CouponInfo") + QStringLiteral("&couponcode=") + Enc(couponCode) +
           QStringLiteral("&viphone=") + Enc(memberPhone);
}

QString UseCoupon(const QString& couponCode, const QString& memberPhone, const QString& orderNo)
{
    QString path = withPhone("UseCoupon") + QStringLiteral("&couponcode=") + Enc(couponCode) +
                   QStringLiteral("&viphone=") + Enc(memberPhone);
    // With no order number the parameter is omitted, not sent empty; the sale number in pcGoPay
    // follows the same rule.
    if (!orderNo.isEmpty())
        path += QStringLiteral("&order_no=") + Enc(orderNo);
    return path;
}

QString pcGoPay(const QString& amount, const QString& authCode, const QString& saleNo)
{
    QString path = withPhone("pcGoPay") + QStringLiteral("&total_feel=") + Enc(amount) +
                   QStringLiteral("&auth_code=") + Enc(authCode);
    if (!saleNo.isEmpty())
        path += QStringLiteral("&sale_no=") + Enc(saleNo);
    return path;
}

QString pcQueryOrder(const QString& outTradeNo)
{
    return withPhone("pcQueryOrder") + QStringLiteral("&out_trade_no=") + Enc(outTradeNo);
}

QString pcPayOutStock(const QString& orderDesc, const QString& allPrice, const QString& memberPhone,
                      const QString& orderNo, const QString& outTradeNo, const QString& couponCode,
                      const QString& weights)
{
    // orderdesc and allprice are always sent. Each of the five optional values follows in this
    // order only when non-empty, so a sale with none of them sends just the two.
    QString path = withPhone("pcPayOutStock") + QStringLiteral("&orderdesc=") + Enc(orderDesc) +
                   QStringLiteral("&allprice=") + Enc(allPrice);
    if (!memberPhone.isEmpty())
        path += QStringLiteral("&viphone=") + Enc(memberPhone);
    if (!orderNo.isEmpty())
        path += QStringLiteral("&order_no=") + Enc(orderNo);
    if (!outTradeNo.isEmpty())
        path += QStringLiteral("&out_trade_no=") + Enc(outTradeNo);
    if (!couponCode.isEmpty())
        path += QStringLiteral("&couponcode=") + Enc(couponCode);
    if (!weights.isEmpty())
        path += QStringLiteral("&weights=") + Enc(weights);
    return path;
}

QString pcGoodsChanges(qint64 since, int limit)
{
    // The numbers are formatted directly because digits and a minus sign need no encoding.
    return withPhone("pcGoodsChanges") + QStringLiteral("&since=") + QString::number(since) +
           QStringLiteral("&limit=") + QString::number(limit);
}

QString pcSaleQuery(const QString& saleNo)
{
    // The sale number goes out under the key order_no.
    return withPhone("pcSaleQuery") + QStringLiteral("&order_no=") + Enc(saleNo);
}

QString pcTopsale()
{
    // The five statistics paths carry kTag; the three order paths below do not.
    return withPhone("pcTopsale") + kTag;
}

QString pcLowsale()
{
    return withPhone("pcLowsale") + kTag;
}

QString pcDsale()
{
    return withPhone("pcDsale") + kTag;
}

QString pcMsale()
{
    return withPhone("pcMsale") + kTag;
}

QString pcqsale()
{
    return withPhone("pcqsale") + kTag;
}

QString pcGetDorder()
{
    return withPhone("pcGetDorder");
}

QString pcGetMorder()
{
    return withPhone("pcGetMorder");
}

QString pcGetQorder()
{
    return withPhone("pcGetQorder");
}

QString pcSaleClick()
{
    return withPhone("pcSaleClick");
}

QString pcGoClick()
{
    return withPhone("pcGoClick");
}

QString pcLoginOut()
{
    return withPhone("pcLoginOut");
}

QString pcQueryLog(const QString& queryPhone)
{
    QString path = withPhone("pcQueryLog");
    // Without a phone to query, the request carries only the user's own phone and the shop id.
    if (!queryPhone.isEmpty())
        path += QStringLiteral("&queryphone=") + Enc(queryPhone);
    return path;
}

QString pcGetSalePhone()
{
    return withPhone("pcGetSalePhone");
}

} // namespace api
