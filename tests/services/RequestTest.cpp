/*
 * Tests the client's request path against the local test server that the KovoraTest fixture
 * provides as `server`. RequestText joins a path to ServerBaseUrl and returns the body of a
 * successful reply. It returns empty text for error statuses, redirects, no-content replies,
 * oversized bodies, timeouts, unreachable hosts and given-up requests. The api functions build the
 * request paths with every value percent-encoded. SessionToken travels as a bearer header only to
 * URLs under the server base. Tests that change the globals RequestTimeout, ServerBaseUrl or
 * SessionToken set them back at the end, so later tests see the usual values.
 */
#include "app/Session.h"
#include "platform/InputGate.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/uGetDataThread.h"
#include "tests/support/Fixture.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

using testing_support::KovoraTest;

// Adds nothing to the fixture; it only groups the tests that use the test server under one name.
class Request : public KovoraTest
{
};

TEST_F(Request, ReplyTextArrivesWholeAndNoReplyIsEmpty)
{
    // The body has a line break and UTF-8 text, and it must come back byte for byte.
    server.reply("pcNotice", "{\"status\":\"200\",\n\"data\":[{\"text\":\"今日特价\"}]}");
    server.reply("broken", R"({"status":"500","msg":"boom"})", 500);
    EXPECT_EQ(RequestText(QStringLiteral("pcNotice")),
              u"{\"status\":\"200\",\n\"data\":[{\"text\":\"今日特价\"}]}"_s);
    // An HTTP error status gives the empty text even when the server sent a body.
    EXPECT_EQ(RequestText(QStringLiteral("broken")), u""_s);
    // An unknown path (404) too.
    EXPECT_EQ(RequestText(QStringLiteral("nothing")), u""_s);
}

TEST_F(Request, OnlyASuccessStatusGivesReplyText)
{
    // A captive portal or proxy answering with a redirect, or anything else outside 2xx, is no reply.
    const struct
    {
        int status;
        bool replied;
    } cases[] = {{200, true},  {201, true},  {204, false}, {301, false},
                 {302, false}, {304, false}, {401, false}, {500, false}};
    for (const auto& c : cases) {
        // 204 and 304 are sent without a body, as HTTP gives those statuses none. 201 with a body
        // counts as a reply; each redirect or error does not.
        const std::string body = c.status == 204 || c.status == 304 ? "" : R"({"status":"200","data":"x"})";
        server.reply("pcIsLogin", body, c.status);
        const QString reply = RequestText(QStringLiteral("pcIsLogin?token=t"));
        EXPECT_EQ(!reply.isEmpty(), c.replied) << c.status;
    }
    // A body of many megabytes is no reply either.
    server.reply("huge", std::string(5 * 1024 * 1024, ' '));
    // Five MiB of spaces under a success status still gives empty text.
    EXPECT_EQ(RequestText(QStringLiteral("huge")), u""_s);
}

TEST_F(Request, UnreachableServerGivesEmptyReply)
{
    // Nothing listens on port 1 here, so the connection is refused instead of waiting for the
    // timeout.
    ServerBaseUrl = QStringLiteral("http://127.0.0.1:1/");
    EXPECT_EQ(RequestText(QStringLiteral("pcNotice")), u""_s);
}

TEST_F(Request, SlowServerTimesOutWithEmptyReply)
{
    // RequestTimeout is global, so it is saved here and restored after the request.
    const RequestTimeouts saved = RequestTimeout;
    RequestTimeout.totalMs = 200;
    // Held until the client has given up. The server may reach the request only after the test
    // body has ended, so the gate is shared with the handler rather than owned by the test.
    auto gate = std::make_shared<std::mutex>();
    // Locked before the handler is installed, so the handler blocks until the unlock after the
    // request.
    gate->lock();
    server.handle("slow", [gate](const std::string&) {
        std::lock_guard released(*gate);
        return testing_support::TestServer::Reply{200, R"({"status":"200"})"};
    });
    // With totalMs at 200, the client gives up while the handler is still blocked.
    EXPECT_EQ(RequestText(QStringLiteral("slow")), u""_s);
    gate->unlock();
    RequestTimeout = saved;
}

TEST_F(Request, ValuesArriveIntactWhateverTheyContain)
{
    // Signing in sets the phone, so the path starts with the phone and shop_id fields.
    signInOnline(QStringLiteral("13812345678"));
    // The name holds &, =, +, space, #, % and ? with Chinese text. In the expected target each of
    // these is percent-encoded, and the Chinese text as its UTF-8 bytes; the apostrophes stay as
    // they are. The empty member price leaves out is_vip and vip_price.
    api::Goods goods{QStringLiteral("A&B=1+1 #可乐% ?'x'"),
                     QStringLiteral("7"),
                     QStringLiteral("1.5"),
                     QStringLiteral("3"),
                     QStringLiteral("瓶"),
                     QStringLiteral("10"),
                     QStringLiteral("6901234567892"),
                     QString()};
    std::string received;
    // Records the raw request target exactly as the server received it.
    server.handle("pcAddGoods", [&received](const std::string& target) {
        received = target;
        return testing_support::TestServer::Reply{200, R"({"status":"200"})"};
    });
    RequestText(api::pcAddGoods(goods));
    EXPECT_EQ(received,
              "/pcAddGoods?phone=13812345678&shop_id=1&name=A%26B%3D1%2B1%20%23%E5%8F%AF%E4%B9%90%25%20%3F'x'"
              "&TypeId=7&in_price=1.5&price=3&unit=%E7%93%B6&stock=10&bar_code=6901234567892");
}

TEST(UrlEncoding, EncodesAsTheWorkerSendsIt)
{
    // In the path, space and '+' are encoded; in the query, '+' stays (y=a+b) while space and '*'
    // are encoded.
    EXPECT_EQ(EncodeUrl(QStringLiteral("http://h/p a+b?x=1 2&y=a+b*c")),
              u"http://h/p%20a%2Bb?x=1%202&y=a+b%2Ac"_s);
    EXPECT_EQ(EncodeUrl(QStringLiteral("http://h/q?v=中")), u"http://h/q?v=%E4%B8%AD"_s);
    // Already encoded values stay as they are; a bare % is encoded.
    EXPECT_EQ(EncodeUrl(QStringLiteral("http://h/q?v=%26&w=100%")), u"http://h/q?v=%26&w=100%25"_s);
}

TEST(RequestPaths, CatalogueTexts)
{
    // Starts from a reset session and sets only the user, so the expected paths depend on that
    // phone alone.
    ResetSession();
    CurrentUser = QStringLiteral("13812345678");
    // p is the phone-and-shop prefix most paths carry. tag is a fixed extra field that the
    // stock-in search and the sales reports append.
    const QString p = QStringLiteral("?phone=13812345678&shop_id=1");
    const QString tag = QStringLiteral("&tdsourcetag=s_pctim_aiomsg");
    // An empty optional argument, such as sale_no or viphone, is left out of the path. '*' in
    // orderdesc becomes %2A, '&' in order_no becomes %26, and the space in the coupon code becomes
    // %20.
    const QList<QPair<QString, QString>> cases = {
        {api::pcIsLogin(QStringLiteral("Ab3")), QStringLiteral("pcIsLogin?token=Ab3")},
        {api::pcGetAccess(), QStringLiteral("pcGetAccess?phone=13812345678")},
        {api::pcNotice(), QStringLiteral("pcNotice")},
        {api::pcBarSearch(QStringLiteral("111")), u"pcBarSearch"_s + p + u"&bar_code=111"_s},
        {api::pcBarSearchStockIn(QStringLiteral("111")), u"pcBarSearch"_s + p + u"&bar_code=111"_s + tag},
        {api::pcList(QStringLiteral("111")), u"pcList"_s + p + u"&bar_code=111"_s},
        {api::pcGetBarCode(), u"pcGetBarCode"_s + p},
        {api::pconeList(), u"pconeList"_s + p},
        {api::pctwoList(QStringLiteral("4")), u"pctwoList"_s + p + u"&pid=4"_s},
        {api::pcIntegralQuery(QStringLiteral("139")), u"pcIntegralQuery"_s + p + u"&viphone=139"_s},
        {api::pcSetIntegral(QStringLiteral("139"), QStringLiteral("20.5")),
         u"pcSetIntegral"_s + p + u"&viphone=139&integral=20.5"_s},
        {api::pcSetAddUser(QStringLiteral("139")), u"pcSetAddUser"_s + p + u"&viphone=139"_s},
        {api::pcSetDelUser(QStringLiteral("139")), u"pcSetDelUser"_s + p + u"&viphone=139"_s},
        {api::CouponInfo(QStringLiteral("C1"), QStringLiteral("139")),
         u"CouponInfo"_s + p + u"&couponcode=C1&viphone=139"_s},
        {api::UseCoupon(QStringLiteral("C1"), QStringLiteral("139")),
         u"UseCoupon"_s + p + u"&couponcode=C1&viphone=139"_s},
        {api::pcGoPay(QStringLiteral("12.5"), QStringLiteral("134"), QStringLiteral("S1")),
         u"pcGoPay"_s + p + u"&total_feel=12.5&auth_code=134&sale_no=S1"_s},
        {api::pcGoPay(QStringLiteral("12.5"), QStringLiteral("134"), QString()),
         u"pcGoPay"_s + p + u"&total_feel=12.5&auth_code=134"_s},
        {api::pcQueryOrder(QStringLiteral("T1")), u"pcQueryOrder"_s + p + u"&out_trade_no=T1"_s},
        {api::pcPayOutStock(QStringLiteral("111x2*222x1"), QStringLiteral("30"), QString()),
         u"pcPayOutStock"_s + p + u"&orderdesc=111x2%2A222x1&allprice=30"_s},
        {api::pcPayOutStock(QStringLiteral("111x2"), QStringLiteral("30"), QStringLiteral("139")),
         u"pcPayOutStock"_s + p + u"&orderdesc=111x2&allprice=30&viphone=139"_s},
        {api::pcPayOutStock(QStringLiteral("111x2"), QStringLiteral("27"), QStringLiteral("139"),
                            QStringLiteral("S1"), QStringLiteral("K1"), QStringLiteral("C 1")),
         u"pcPayOutStock"_s + p + u"&orderdesc=111x2&allprice=27&viphone=139&order_no=S1&out_trade_no=K1"_s +
             u"&couponcode=C%201"_s},
        {api::pcSaleQuery(QStringLiteral("S1&x")), u"pcSaleQuery"_s + p + u"&order_no=S1%26x"_s},
        {api::pcTopsale(), u"pcTopsale"_s + p + tag},
        {api::pcLowsale(), u"pcLowsale"_s + p + tag},
        {api::pcDsale(), u"pcDsale"_s + p + tag},
        {api::pcMsale(), u"pcMsale"_s + p + tag},
        {api::pcqsale(), u"pcqsale"_s + p + tag},
        {api::pcGetDorder(), u"pcGetDorder"_s + p},
        {api::pcGetMorder(), u"pcGetMorder"_s + p},
        {api::pcGetQorder(), u"pcGetQorder"_s + p},
        {api::pcSaleClick(), u"pcSaleClick"_s + p},
        {api::pcGoClick(), u"pcGoClick"_s + p},
        {api::pcLoginOut(), u"pcLoginOut"_s + p},
        {api::pcQueryLog(), u"pcQueryLog"_s + p},
        {api::pcQueryLog(QStringLiteral("137")), u"pcQueryLog"_s + p + u"&queryphone=137"_s},
        {api::pcGetSalePhone(), u"pcGetSalePhone"_s + p},
    };
    for (const auto& [built, expected] : cases)
        EXPECT_EQ(built, expected);
    api::Goods plain{QStringLiteral("可乐"), QStringLiteral("7"),  QStringLiteral("1.5"), QStringLiteral("3"),
                     QStringLiteral("瓶"),   QStringLiteral("10"), QStringLiteral("690"), QString()};
    EXPECT_EQ(api::pcAddGoods(plain),
              u"pcAddGoods"_s + p +
                  u"&name=%E5%8F%AF%E4%B9%90&TypeId=7&in_price=1.5&price=3&unit=%E7%93%B6"
                  u"&stock=10&bar_code=690"_s);
    plain.vipPrice = QStringLiteral("2.5");
    // Setting a member price adds is_vip=1 and the price after bar_code.
    EXPECT_TRUE(api::pcAddGoods(plain).endsWith(u"&bar_code=690&is_vip=1&vip_price=2.5"_s));
}

TEST_F(Request, SessionTokenTravelsAsBearerHeader)
{
    // The first request goes with no token and records an empty authorization. The second carries
    // the token.
    server.reply("pcNotice", R"({"status":"200"})");
    RequestText(QStringLiteral("pcNotice"));
    SessionToken = QStringLiteral("abc123");
    RequestText(QStringLiteral("pcNotice"));
    SessionToken.clear();
    EXPECT_EQ(server.authorizations(), QStringList({QString(), QStringLiteral("Bearer abc123")}));
}

TEST_F(Request, SessionGoesOnlyToTheServerThatIssuedIt)
{
    testing_support::TestServer other;
    other.reply("pcNotice", R"({"status":"200"})");
    server.reply("pcNotice", R"({"status":"200"})");
    SessionToken = QStringLiteral("abc123");
    // Full URLs are used: the token must reach only the server at ServerBaseUrl, not the other
    // one.
    RequestText(other.baseUrl() + QStringLiteral("pcNotice"), 0);
    RequestText(ServerBaseUrl + QStringLiteral("pcNotice"), 0);
    SessionToken.clear();
    EXPECT_EQ(other.authorizations(), QStringList({QString()}));
    EXPECT_EQ(server.authorizations(), QStringList({QStringLiteral("Bearer abc123")}));

    const QString base = ServerBaseUrl; // http://127.0.0.1:PORT/
    // For these cases the base is an https URL. A URL carries the session only with the same
    // scheme, the same host in any case, the same port (443 counts as https's default), and a path
    // inside the base's folder. A longer host name, a name before '@' or a different folder does
    // not match.
    ServerBaseUrl = QStringLiteral("https://shop.example/api/");
    const struct
    {
        const char* url;
        bool carries;
    } cases[] = {
        {"https://shop.example/api/pcNotice", true},
        {"https://SHOP.example:443/api/x?y=1", true},
        {"http://shop.example/api/pcNotice", false},
        {"https://shop.example:8443/api/pcNotice", false},
        {"https://shop.example/apix/pcNotice", false},
        {"https://shop.example/pcNotice", false},
        {"https://shop.example.evil.test/api/pcNotice", false},
        {"https://shop.example@evil.test/api/pcNotice", false},
        {"https://evil.test/api/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionGoesTo(QString::fromLatin1(c.url)), c.carries) << c.url;
    // Restores the fixture's base so that later requests reach the test server.
    ServerBaseUrl = base;
}

TEST_F(Request, WindowsKeepPaintingWhileARequestRuns)
{
    // A timer due during the request still fires: the wait runs the event loop.
    std::mutex gate;
    // The handler cannot answer until the timer has fired and unlocked the gate. The timer can
    // fire only if RequestText runs the event loop while it waits, so without that the test hangs
    // rather than fails.
    gate.lock();
    bool fired = false;
    QTimer::singleShot(0, [&] {
        fired = true;
        gate.unlock();
    });
    server.handle("wait", [&gate](const std::string&) {
        std::lock_guard released(gate);
        return testing_support::TestServer::Reply{200, "ok"};
    });
    EXPECT_EQ(RequestText(QStringLiteral("wait")), u"ok"_s);
    EXPECT_TRUE(fired);
}

// While the server is away, the probe timer asks it on a thread of its own and takes the answer on
// the UI thread: the till finds the server back, with nothing else sent.
TEST_F(Request, TheBackgroundProbeFindsTheServerBack)
{
    // The probe is expected to ask pcNotice, so that reply is what tells the till the server is
    // back.
    server.reply("pcNotice", R"({"status":"200"})");
    serverlink::SetAway(true);
    serverlink::StartProbing();
    // The timer is found by its object name among the application's children; StartProbing must
    // have created it.
    auto* timer = QCoreApplication::instance()->findChild<QTimer*>(u"probeTimer"_s);
    ASSERT_NE(timer, nullptr);
    QEventLoop loop;
    QObject::connect(&serverlink::notifier(), &serverlink::Notifier::back, &loop, &QEventLoop::quit);
    // If back is never signalled, the loop ends after 60 s, Away stays true and the check below
    // fails.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a probe that never comes back fails below
    // A zero interval makes the next tick immediate. The interval is set back afterwards so the
    // timer keeps its usual pace.
    timer->start(0);                                     // the next tick at once
    loop.exec();
    timer->start(serverlink::ProbeIntervalMs);
    EXPECT_FALSE(serverlink::Away());
    // Exactly one request shows that a tick sends only the probe.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].startsWith(u"/pcNotice"_s)) << server.requests()[0].toStdString();
}

TEST(QueryValues, EveryCharacterSurvivesAndNoneSplitsTheQuery)
{
    // All ASCII characters from 1 to 127, plus Chinese text, an accented letter and an emoji,
    // which takes a surrogate pair in QString.
    QString all;
    for (char16_t c = 1; c < 0x80; ++c)
        all += QChar(c);
    all += QStringLiteral("可乐 é 😀");
    const QString encoded = api::Enc(all);
    // Decoding the percent-encoded text as UTF-8 gives the input back exactly.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toLatin1())), all);
    // Every encoded character must be printable ASCII and none of the characters that would split
    // or change a query.
    for (const QChar c : encoded)
        EXPECT_TRUE(c > u' ' && c < u'\x7f' && !QStringLiteral("&=+#?* \"<>{}|\\^[]`").contains(c))
            << encoded.toStdString();
    // This set of punctuation passes through unencoded.
    EXPECT_EQ(api::Enc(QStringLiteral("a-b_c.d~e!$'(),/:;@")), QStringLiteral("a-b_c.d~e!$'(),/:;@"));
}

// While the program waits for the server the pointer is busy and the windows are told; a request
// given up (its window is closing) ends at once with no reply, also on a server that never answers.
TEST_F(Request, WaitShowsBusyAndAGivenUpRequestEndsWithNoReply)
{
    // Shared with the handler, which may still be blocked on the gate after the test body ends.
    auto gate = std::make_shared<std::mutex>();
    gate->lock();
    server.handle("hang", [gate](const std::string&) {
        std::lock_guard released(*gate);
        return testing_support::TestServer::Reply{200, R"({"status":"200"})"};
    });
    const RequestTimeouts saved = RequestTimeout;
    // So long that only CancelRequest can end this request.
    RequestTimeout.totalMs = 600000; // only giving it up ends this request
    QList<bool> told;
    // Records every change of the waiting state. The request must give exactly true and then
    // false.
    QObject::connect(platform.inputGate.get(), &platform::InputGate::waitingChanged,
                     [&told](bool waiting) { told.append(waiting); });
    Qt::CursorShape during = Qt::ArrowCursor;
    bool waiting = false;
    // Runs inside the request's wait: it records the cursor and the waiting state, then gives the
    // request up.
    QTimer::singleShot(0, [&] {
        during =
            QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        waiting = platform.inputGate->waiting();
        CancelRequest();
    });
    EXPECT_EQ(RequestText(QStringLiteral("hang")), u""_s);
    EXPECT_EQ(during, Qt::BusyCursor);
    EXPECT_TRUE(waiting);
    EXPECT_EQ(told, (QList<bool>{true, false}));
    // Once the request has ended, the busy cursor is gone and no request counts as in flight.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(RequestInFlight());
    // Nothing waited for: nothing to give up, and the next request is answered as usual.
    CancelRequest();
    server.reply("pcNotice", R"({"status":"200"})");
    // After a cancel, the next request is answered as usual.
    EXPECT_EQ(RequestText(QStringLiteral("pcNotice")), u"{\"status\":\"200\"}"_s);
    // Unlocking lets the handler that is still blocked finish.
    gate->unlock();
    RequestTimeout = saved;
}
