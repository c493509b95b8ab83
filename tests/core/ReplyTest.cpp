// What a back-office reply says of its request: received or not, confirmed, refused, its message.
#include "services/Errors.h"
#include "services/ServerReplies.h"

#include <gtest/gtest.h>

// Every case runs through Check in both NotJson modes and must give the same answer. The empty
// reply gives received false in both modes without throwing.
TEST(Reply, StatusAndMessageComeFromAJsonObjectOnly)
{
    // Confirmation needs status 200 exactly, as text or number: " 200" with a space does not
    // confirm, and "500" neither confirms nor refuses. A null status counts as not stated, and has
    // looks at keys, so a msg whose value is "status" states none.
    const struct
    {
        const char* reply;
        bool received, confirms, refuses;
        const char* message;
        bool stated; // names a "status" at all
    } cases[] = {
        {R"({"status":"200","msg":"A123"})", true, true, false, "A123", true},
        {R"({"status":200})", true, true, false, "", true}, // a number counts as its text
        {R"({"status":"401","msg":"会员不存在"})", true, false, true, "会员不存在", true},
        {R"({"status":"500"})", true, false, false, "", true},
        {R"({"msg":"200"})", true, false, false, "200", false}, // no status: no confirmation
        {R"({"msg":"status"})", true, false, false, "status", false},
        {R"({"status":null})", true, false, false, "", false},
        {R"({"status":" 200"})", true, false, false, "", true},
        {"", false, false, false, "", false},
    };
    for (const auto& c : cases) {
        // The mode only matters for text that is no JSON object, and none of these cases is such
        // text.
        for (const replies::NotJson mode : {replies::NotJson::Throws, replies::NotJson::NoAnswer}) {
            const replies::Answer answer = replies::Check(QString::fromUtf8(c.reply), mode);
            EXPECT_EQ(answer.received, c.received) << c.reply;
            EXPECT_EQ(answer.confirms(), c.confirms) << c.reply;
            EXPECT_EQ(answer.refuses(), c.refuses) << c.reply;
            EXPECT_EQ(answer.message, QString::fromUtf8(c.message)) << c.reply;
            EXPECT_EQ(answer.has("status"), c.stated) << c.reply;
            EXPECT_EQ(answer.stated(), c.stated) << c.reply;
        }
    }
}

// Non-empty text that is no JSON object, even just spaces, makes the default Check throw
// JsonError. NoAnswer instead returns an answer with nothing received and an empty status.
TEST(Reply, TextThatIsNoJsonObjectIsAnErrorOrNoAnswer)
{
    for (const char* reply : {"<html>200</html>", R"(["status","200"])", R"({"status":"200")", "  "}) {
        EXPECT_THROW(replies::Check(QString::fromUtf8(reply)), JsonError) << reply;
        const replies::Answer answer = replies::Check(QString::fromUtf8(reply), replies::NotJson::NoAnswer);
        EXPECT_FALSE(answer.received) << reply;
        EXPECT_FALSE(answer.confirms()) << reply;
        EXPECT_TRUE(answer.status.isEmpty()) << reply;
        EXPECT_FALSE(answer.has("status")) << reply;
    }
}

// A sign-in poll that does not confirm: is the token bound and waiting, dead, or not bound?
TEST(Reply, SignInTokenStateFromAnUnconfirmedPoll)
{
    using replies::TokenState;
    // For a 401, the message decides the state: the waiting message, or no message, is Waiting;
    // the expired, invalid and used messages are Dead; the busy-server message is NotBound. A 400
    // and an empty reply are NotBound too.
    const std::pair<const char*, TokenState> cases[] = {
        {R"({"status":"401","msg":"等待扫码登录"})", TokenState::Waiting},
        {R"({"status":"401"})", TokenState::Waiting}, // a server that binds nothing
        {R"({"status":"401","msg":"二维码已失效"})", TokenState::Dead},
        {R"({"status":"401","msg":"二维码已过期"})", TokenState::Dead},
        {R"({"status":"401","msg":"二维码已使用"})", TokenState::Dead},
        {R"({"status":"401","msg":"服务器繁忙,请稍后重新打开登录窗口"})", TokenState::NotBound},
        {R"({"status":"400","msg":"X-Till-Secret无效"})", TokenState::NotBound},
        {"", TokenState::NotBound},
    };
    for (const auto& [reply, state] : cases)
        EXPECT_EQ(replies::ReadTokenState(replies::Check(QString::fromUtf8(reply))), state) << reply;
}
