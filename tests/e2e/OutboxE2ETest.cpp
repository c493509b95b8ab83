#include "app/Session.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "tests/e2e/ServerE2E.h"

using namespace Qt::StringLiterals;

// Sale reports survive a server that is down and a program restart, and count once.
class OutboxE2E : public ServerE2E
{
protected:
    OutboxE2E()
    {
        signInAs("admin", u"boss"_s);
        api::Goods goods{u"测试可乐"_s, u""_s, u"2"_s, u"3.5"_s, u"瓶"_s, u"10"_s, kCode, QString()};
        goods.typeId = firstSecondLevelCategory();
        EXPECT_EQ(Json::parseObject(RequestText(api::pcAddGoods(goods))).text("status"), u"200"_s);
    }

    QString firstSecondLevelCategory()
    {
        const Json first = Json::parseObject(RequestText(api::pconeList()));
        const Json second =
            Json::parseObject(RequestText(api::pctwoList(first.value("data").at(0).text("id"))));
        return second.value("data").at(0).text("id");
    }

    QString stock()
    {
        return Json::parseObject(RequestText(api::pcBarSearch(kCode))).value("data").text("stock");
    }

    static inline const QString kCode = QStringLiteral("6901234567892");
};

TEST_F(OutboxE2E, KeptWhileTheServerIsDownSentOnceWhenItIsBack)
{
    const QString serverUrl = ServerBaseUrl;
    const QStringList sale = {api::pcPayOutStock(kCode + u"x2"_s, u"7"_s, QString(), u"S1AB"_s),
                              api::pcPayOutStock(kCode + u"x1"_s, u"3.5"_s, QString(), u"S2CD"_s)};

    ServerBaseUrl = QStringLiteral("http://127.0.0.1:1/"); // the server is down
    const QList<qint64> ids = outbox::Add(CurrentUser, sale);
    EXPECT_FALSE(outbox::Flush());
    EXPECT_TRUE(outbox::AnyPending(ids));

    // The program ends and starts again on the same database file.
    DM = nullptr;
    dataModule.reset();
    dataModule = std::make_unique<TDM>(dbPath);
    DM = dataModule.get();
    EXPECT_EQ(outbox::Pending(CurrentUser), sale);

    ServerBaseUrl = serverUrl; // the server is back, and the till's probe finds it
    EXPECT_TRUE(serverlink::Probe());
    EXPECT_TRUE(outbox::Flush());
    EXPECT_TRUE(outbox::Pending(CurrentUser).isEmpty());
    EXPECT_EQ(stock(), u"7"_s);

    // A report that reaches the server twice (its confirmation was lost) counts once.
    outbox::Add(CurrentUser, {sale[0]});
    EXPECT_TRUE(outbox::Flush());
    EXPECT_EQ(stock(), u"7"_s);
}
