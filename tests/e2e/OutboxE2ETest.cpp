#include "app/Session.h"
#include "checkout/Outbox.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/UDm.h"
#include "tests/e2e/ServerE2E.h"

// Sale reports survive a server that is down and a program restart, and count once.
class OutboxE2E : public ServerE2E
{
protected:
    OutboxE2E()
    {
        signInAs("admin", "boss");
        api::Goods goods{"测试可乐", "", "2", "3.5", "瓶", "10", kCode, QString()};
        goods.typeId = firstSecondLevelCategory();
        EXPECT_EQ(Json::parseObject(RequestText(api::pcAddGoods(goods))).text("status"), "200");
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
    const QStringList sale = {api::pcPayOutStock(kCode + "x2", "7", QString(), "S1AB"),
                              api::pcPayOutStock(kCode + "x1", "3.5", QString(), "S2CD")};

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

    ServerBaseUrl = serverUrl; // the server is back
    EXPECT_TRUE(outbox::Flush());
    EXPECT_TRUE(outbox::Pending(CurrentUser).isEmpty());
    EXPECT_EQ(stock(), "7");

    // A report that reaches the server twice (its confirmation was lost) counts once.
    outbox::Add(CurrentUser, {sale[0]});
    EXPECT_TRUE(outbox::Flush());
    EXPECT_EQ(stock(), "7");
}
