#pragma once

#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/uGetDataThread.h"
#include "tests/checkout/CheckoutTest.h"
#include "tests/e2e/ServerE2E.h"

// The cart windows against the reference server, signed in as the owner, with rice and soy sauce
// on the server; the program's waits between payment polls move the server's clock too.
class OnlineShopE2E : public checkout_test::CheckoutTest, public ReferenceShop
{
protected:
    OnlineShopE2E() : ReferenceShop(dir.path())
    {
        platform.clock.onAdvance = [this](qint64 ms) { serverClock.advanceMs(ms); };
        signInAs("admin", QStringLiteral("boss"));
        typeId = firstSubcategory();
        addOnServer(kRice, QStringLiteral("大米 5kg"), QStringLiteral("55"), QStringLiteral("50"),
                    QStringLiteral("20"));
        addOnServer(kSoy, QStringLiteral("酱油"), QStringLiteral("12.5"), QString(), QStringLiteral("20"));
    }

    void addOnServer(const QString& code, const QString& name, const QString& price, const QString& vipPrice,
                     const QString& stock)
    {
        api::Goods goods{name, typeId,  QStringLiteral("1"), price, QStringLiteral("件"), stock,
                         code, vipPrice};
        ASSERT_EQ(Json::parseObject(RequestText(api::pcAddGoods(goods))).text("status"),
                  QStringLiteral("200"));
    }

    Json server(const QString& path) { return Json::parseObject(RequestText(path)); }

    static inline const QString kRice = QStringLiteral("2000000000015");
    static inline const QString kSoy = QStringLiteral("2000000000022");
    static inline const QString kMember = QStringLiteral("13900000000");
    QString typeId;
};
