#pragma once

#include <QString>

class Currency;

// Request paths of the back-office server, relative to ServerBaseUrl. Each function builds its
// path from literal fragments and values in a fixed order; "phone" is always CurrentUser.
// Every value is percent-encoded where it would otherwise change the request, so a value with
// & = + # ? % or Chinese text arrives as typed.
namespace api {

// Percent-encodes one value for a query string (UTF-8, upper-case hex).
QString Enc(const QString& value);

// Sign-in and session
QString LoginQrText(const QString& baseUrl, const QString& token);

// Address of a page of the maker's web site and of the business-alliance site, both served below
// the server's base URL.
QString MakerSiteUrl(const QString& page);
QString AllianceSiteUrl(const QString& page);
QString pcIsLogin(const QString& token);
QString pcGetAccess();
QString pcNotice();

// Goods and categories
QString pcBarSearch(const QString& barcode);        // from the cart
QString pcBarSearchStockIn(const QString& barcode); // from the stock-in window
// A scale's code from the cart: the code itself, and the PLU it carries for a server that knows
// goods sold by weight (an older one looks up the code only).
QString pcBarSearchScale(const QString& code, const QString& plu);
QString pcList(const QString& barcode);
// Goods of the shop changed since a version of its goods, at most `limit` of them.
QString pcGoodsChanges(qint64 since, int limit);
QString pcGetBarCode();
QString pconeList();
QString pctwoList(const QString& pid);
struct Goods
{
    QString name, typeId, inPrice, price, unit, stock, barcode;
    QString vipPrice; // empty = the goods have no member price
};
// Goods sold by weight: weighed "1" with their PLU (prices per kilogram, stock in grams), "0" to
// sell them by the piece again; empty leaves the goods' kind as it is (the request carries neither
// field, which a server without goods sold by weight ignores anyway).
struct GoodsKind
{
    QString weighed, plu;
};
QString pcAddGoods(const Goods& goods, const GoodsKind& kind = {});

// Members and coupons
QString pcIntegralQuery(const QString& memberPhone);
QString pcSetIntegral(const QString& memberPhone, const QString& integral);
QString pcSetAddUser(const QString& memberPhone);
QString pcSetDelUser(const QString& memberPhone);
QString CouponInfo(const QString& couponCode, const QString& memberPhone);
QString UseCoupon(const QString& couponCode, const QString& memberPhone, const QString& orderNo = {});

// Payment and sales
// The sale number binds the code to this sale: asked again for the same sale, the server answers
// with the same order; for another sale it refuses the code.
QString pcGoPay(const QString& amount, const QString& authCode, const QString& saleNo = {});
QString pcQueryOrder(const QString& outTradeNo);
// With the WeChat payment order the sale was paid with and the coupon it used (empty: none), the
// server keeps them with the sale: refunds go only to that order, and are computed with the coupon.
// weights: the grams of each line for a sale with weighed lines ("0*532"), which a server without
// goods sold by weight ignores.
QString pcPayOutStock(const QString& orderDesc, const QString& allPrice, const QString& memberPhone,
                      const QString& orderNo = {}, const QString& outTradeNo = {},
                      const QString& couponCode = {}, const QString& weights = {});
// A sale recorded by the server, by its sale number (the case of letters does not matter).
QString pcSaleQuery(const QString& saleNo);

// Statistics
QString pcTopsale();
QString pcLowsale();
QString pcDsale();
QString pcMsale();
QString pcqsale();
QString pcGetDorder();
QString pcGetMorder();
QString pcGetQorder();

// Staff attendance
QString pcSaleClick();
QString pcGoClick();
QString pcLoginOut();
QString pcQueryLog(const QString& queryPhone = {});
QString pcGetSalePhone();

} // namespace api
