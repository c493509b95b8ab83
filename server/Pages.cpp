/*
 * Builds the server's browser pages as HTML strings. Each public function supplies a title and a
 * body, and the private page() wraps them in one shared document with inline styles. Outside text,
 * such as the sign-in token, messages and titles, passes through htmlEscape before it is inserted;
 * the fixed bodies go in as written. The about and alliance pages link to each other by relative
 * paths, and the index page links to both.
 */
#include "server/Pages.h"

#include "server/Api.h"

namespace kovora::server {

namespace {

std::string page(std::string_view title, std::string_view body)
{
    std::string html = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)";
    // Only the title is escaped here. The body is appended as given, so callers escape any outside
    // text inside it first.
    html += htmlEscape(title);
    html += R"(</title>
<style>
body { font-family: "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif; margin: 0; background: #f4f6f8; color: #222; }
main { max-width: 28rem; margin: 0 auto; padding: 1.5rem 1rem; }
h1 { font-size: 1.4rem; color: #1a7f4b; }
form { background: #fff; border-radius: 12px; padding: 1.2rem; box-shadow: 0 1px 4px rgba(0,0,0,.1); }
label { display: block; margin: .8rem 0 .3rem; }
input { width: 100%; box-sizing: border-box; font-size: 1.1rem; padding: .7rem; border: 1px solid #ccc; border-radius: 8px; }
button { width: 100%; margin-top: 1.2rem; font-size: 1.2rem; padding: .8rem; border: 0; border-radius: 8px; background: #1a7f4b; color: #fff; }
.msg { background: #fff3cd; border-radius: 8px; padding: .7rem; }
a { color: #1a7f4b; }
</style>
</head>
<body><main>
)";
    html += body;
    html += "\n</main></body>\n</html>\n";
    return html;
}

} // namespace

std::string htmlEscape(std::string_view text)
{
    std::string out;
    // Reserving the input length is enough for text with nothing to escape. Each escaped character
    // adds four or five bytes beyond that.
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // Escaping both kinds of quote lets the output sit inside a double- or single-quoted
        // attribute value, as the token does in the hidden field below.
        case '\'':
            out += "&#39;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

std::string aboutPage()
{
    return page("关于 Kovora", R"(<h1>Kovora 超市收银系统</h1>
<p>Kovora 是为小型超市和便利店设计的桌面收银软件:扫码收银、会员积分、优惠券、微信付款码收款、商品入库、条码标签打印、营业统计和员工考勤。</p>
<p>单机模式无需账号即可使用;联网模式通过本店的后台服务器管理商品、会员和营业数据,店员用手机扫码登录。</p>
<h2>下载</h2>
<p>请向本店的系统管理员索取最新安装包,或从项目发布页面下载。</p>
<p><a href="../alliance/index.html">商家联盟</a></p>)");
}

std::string alliancePage()
{
    return page("商家联盟", R"(<h1>商家联盟</h1>
<p>商家联盟让附近的小店互相推荐顾客:在联盟商家消费的会员,可以在本店享受会员价并累计积分。</p>
<ul>
<li>共享会员优惠,吸引回头客</li>
<li>联合促销活动,节假日满减</li>
<li>经营经验交流</li>
</ul>
<p>加入联盟请联系本店店主。</p>
<p><a href="../site/xz.html">关于 Kovora</a></p>)");
}

std::string indexPage()
{
    return page("Kovora 后台服务器", R"(<h1>Kovora 后台服务器</h1>
<p>服务器正在运行。</p>
<ul><li><a href="site/xz.html">关于 Kovora</a></li><li><a href="alliance/index.html">商家联盟</a></li></ul>)");
}

// The page tells how long the code is valid: the token's life, which is also how long the till's
// login window waits for it.
static_assert(kSignInTokenLifetimeMs == 2 * 60 * 1000, "the sign-in page says two minutes");

std::string signInPage(std::string_view token, std::string_view message)
{
    std::string body = "<h1>Kovora 收银台登录</h1>\n";
    // With an empty message, no notice paragraph is added.
    if (!message.empty())
        body += "<p class=\"msg\">" + htmlEscape(message) + "</p>\n";
    // The form posts to pcLogin, relative to this page's path. It carries the token from the QR
    // code in a hidden field, along with the phone and password.
    body += R"(<form method="post" action="pcLogin">
<input type="hidden" name="token" value=")" +
            htmlEscape(token) + R"(">
<label for="phone">手机号</label>
<input id="phone" name="phone" type="tel" inputmode="numeric" autocomplete="username" required>
<label for="password">密码</label>
<input id="password" name="password" type="password" autocomplete="current-password" required>
<button type="submit">登录收银台</button>
</form>
<p>登录后请回到收银台,电脑会自动进入系统。二维码两分钟内有效。</p>)";
    return page("Kovora 登录", body);
}

std::string signInResultPage(std::string_view title, std::string_view message)
{
    // The body gets its own escaped copy of the title. page() escapes the raw title separately for
    // the head.
    return page(title, "<h1>" + htmlEscape(title) + "</h1>\n<p>" + htmlEscape(message) + "</p>");
}

} // namespace kovora::server
