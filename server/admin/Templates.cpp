/*
 * Keeps the owner's console pages as mustache templates in memory, together with one shared
 * stylesheet and one browser script, and turns a template name plus data into HTML. render finds
 * the text by name in the static map, compiles it, adds the stylesheet under the key "style" to a
 * copy of the caller's data and renders it, throwing std::logic_error for an unknown name or a
 * template error. The whole documents ("layout", "login", "message") carry their own head; the
 * other templates are fragments with no head, written as page content. Names in triple braces
 * (style, body, hourChart, dayChart) go in without HTML escaping; all others are escaped.
 */
#include "server/admin/Templates.h"

#include <map>
#include <stdexcept>

namespace kovora::server::console {

namespace {

// The stylesheet put into every rendered page through {{{style}}}. Below 640px wide, a table that
// is a direct child of .scroll and has the class "list" is laid out as cards: its first row (the
// title row that every list template starts with) is hidden, each row becomes a bordered block,
// and each cell shows its data-label attribute on the left through ::before. Only the script sets
// that class and those labels; without them such tables keep min-width 560px and scroll sideways.
// The child selectors still reach the rows because HTML parsing inserts the tbody that the
// templates leave out, and they skip tables nested inside a cell, such as a sale's lines.
constexpr const char* kStyle = R"css(
*{box-sizing:border-box}
body{margin:0;font-family:"Noto Sans CJK SC","Microsoft YaHei",sans-serif;font-size:15px;color:#222;background:#f4f6f8}
a{color:#1565c0}
header{background:#1f3a5f;color:#fff;padding:8px 16px;display:flex;flex-wrap:wrap;align-items:center;gap:8px 16px}
header .shop{font-weight:bold;font-size:17px}
header .who{margin-left:auto;font-size:13px}
header form{display:inline}
header button{background:none;border:1px solid #fff;color:#fff;padding:2px 8px;border-radius:3px;cursor:pointer}
nav{background:#fff;border-bottom:1px solid #d0d7de;padding:4px 8px;display:flex;flex-wrap:wrap;gap:2px}
nav a{padding:6px 10px;text-decoration:none;color:#1f3a5f;border-radius:4px;white-space:nowrap}
nav a.active{background:#1f3a5f;color:#fff}
main{padding:12px 16px;max-width:1280px}
h1{font-size:20px;margin:4px 0 12px}
h2{font-size:17px;margin:18px 0 8px}
.box{background:#fff;border:1px solid #d0d7de;border-radius:6px;padding:12px;margin-bottom:12px}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;background:#fff}
th,td{border-bottom:1px solid #e3e7eb;padding:6px 8px;text-align:left;vertical-align:top}
th{background:#eef2f6;font-weight:normal;color:#444;white-space:nowrap}
td.num,th.num{text-align:right;white-space:nowrap}
.cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(150px,1fr));gap:10px;margin-bottom:12px}
.card{background:#fff;border:1px solid #d0d7de;border-radius:6px;padding:10px}
.card .label{color:#666;font-size:13px}
.card .value{font-size:22px;font-weight:bold;margin-top:4px}
form.inline{display:flex;flex-wrap:wrap;gap:8px;align-items:flex-end}
label{display:flex;flex-direction:column;font-size:13px;color:#444;gap:2px}
label.check{flex-direction:row;align-items:center;gap:4px}
input,select,textarea,button{font:inherit;padding:5px 8px;border:1px solid #b8c1cc;border-radius:4px}
input[type=checkbox]{padding:0}
button{background:#1f6feb;color:#fff;border-color:#1f6feb;cursor:pointer}
button.secondary{background:#fff;color:#1f3a5f;border-color:#b8c1cc}
button.danger{background:#c62828;border-color:#c62828}
.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(220px,1fr));gap:10px}
.error{background:#fdecea;border:1px solid #f5c2c0;color:#8a1c1c;padding:8px 12px;border-radius:4px;margin-bottom:12px}
.ok{background:#e7f5ea;border:1px solid #b7dfc0;color:#1d5e2c;padding:8px 12px;border-radius:4px;margin-bottom:12px}
.muted{color:#777;font-size:13px}
.neg{color:#c62828}
.pager{display:flex;gap:12px;align-items:center;margin-top:8px}
.charts{display:grid;grid-template-columns:repeat(auto-fit,minmax(300px,1fr));gap:10px;margin-bottom:12px}
.charts .box{margin:0}
svg.chart{width:100%;height:auto;background:#fff;display:block}
td form.inline{display:inline-flex;margin:2px 4px 2px 0}
svg.chart .bar{fill:#1f6feb}
svg.chart .base{stroke:#999}
svg.chart .axis{font-size:13px;fill:#555}
details summary{cursor:pointer}
.password{font-size:28px;font-family:monospace;background:#fff8e1;border:1px dashed #e0a800;padding:8px 16px;display:inline-block;letter-spacing:2px}
.login{max-width:360px;margin:10vh auto;background:#fff;border:1px solid #d0d7de;border-radius:8px;padding:24px}
.login label{margin-bottom:12px}
.login button{width:100%;padding:8px}
input[readonly]{background:#eef2f6;color:#555}
@media (max-width:640px){main{padding:8px}.scroll table{min-width:560px}header .who{margin-left:0}th,td{padding:5px}.card .value{font-size:18px}
svg.chart .axis{font-size:20px}
.scroll>table.list{min-width:0;background:none}
.scroll>table.list>tbody>tr:first-child{display:none}
.scroll>table.list>tbody,.scroll>table.list>tbody>tr,.scroll>table.list>tbody>tr>td{display:block;width:100%}
.scroll>table.list>tbody>tr{background:#fff;border:1px solid #d0d7de;border-radius:6px;margin-bottom:8px;padding:4px 0}
.scroll>table.list>tbody>tr>td{border:0;padding:3px 10px;display:flex;flex-wrap:wrap;justify-content:flex-end;align-items:baseline;gap:4px 8px;text-align:right}
.scroll>table.list>tbody>tr>td:empty{display:none}
.scroll>table.list>tbody>tr>td::before{content:attr(data-label);color:#777;text-align:left;white-space:nowrap;margin-right:auto}
.scroll>table.list td form.inline{justify-content:flex-end}}
)css";

// The map is a function-local static, which C++ initialises once even when callers arrive
// concurrently. It is returned by reference, so it lives until the program ends and is never
// rebuilt. Its keys are exactly the names that render accepts; any other name makes render throw.
const std::map<std::string, std::string>& templates()
{
    // The handlers and the script rely on these conventions. Each form that posts carries a hidden
    // csrf field filled from {{csrf}`}`; the import button carries the same value as data-csrf,
    // and the script sends it. A form with data-confirm asks before it is sent; the staff disable
    // form has one only while the account is active, so re-enabling asks nothing. In "count" and
    // "count_check", each barcode gives two fields: s_<code> with the stock as shown and n_<code>
    // with the counted quantity. The confirming post therefore carries the stock the owner saw
    // beside each count.
    static const std::map<std::string, std::string> all = {
        {"layout", R"html(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{title}} - {{shop}} 后台</title><style>{{{style}}}</style><script src="/admin/app.js" defer></script></head>
<body><header><span class="shop">{{shop}} · 店铺后台</span><span class="who">{{phone}}
<form method="post" action="/admin/logout"><input type="hidden" name="csrf" value="{{csrf}}"><button type="submit">退出</button></form></span></header>
<nav>{{#nav}}<a href="{{path}}"{{#active}} class="active"{{/active}}>{{label}}</a>{{/nav}}</nav>
<main><h1>{{title}}</h1>{{#error}}<div class="error">{{error}}</div>{{/error}}{{#ok}}<div class="ok">{{ok}}</div>{{/ok}}
{{{body}}}</main></body></html>
)html"},
        {"login", R"html(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>店铺后台登录</title><style>{{{style}}}</style></head>
<body><form class="login" method="post" action="/admin/login"><h1>店铺后台登录</h1>
{{#error}}<div class="error">{{error}}</div>{{/error}}
<label>手机号<input name="phone" value="{{phone}}" inputmode="numeric" autocomplete="username" required></label>
<label>密码<input name="password" type="password" autocomplete="current-password" required></label>
<button type="submit">登录</button><p class="muted">只有店主(管理员)账号可以登录。</p></form></body></html>
)html"},
        {"message", R"html(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>店铺后台</title><style>{{{style}}}</style></head>
<body><div class="login"><p>{{text}}</p><p><a href="/admin/">返回后台</a></p></div></body></html>
)html"},
        {"refused", R"html(<div class="box"><p>{{text}}</p><p><a href="{{back}}">返回</a></p></div>)html"},
        {"today", R"html(<p class="muted">{{date}}</p>
<div class="cards">
<div class="card"><div class="label">销售额</div><div class="value">{{total}}</div></div>
<div class="card"><div class="label">销售笔数</div><div class="value">{{count}}</div></div>
<div class="card"><div class="label">客单价</div><div class="value">{{average}}</div></div>
<div class="card"><div class="label">现金</div><div class="value">{{cash}}</div></div>
<div class="card"><div class="label">微信</div><div class="value">{{wechat}}</div></div>
<div class="card"><div class="label">退款</div><div class="value">{{refunds}}</div></div>
<div class="card"><div class="label">毛利(售价 − 进价)</div><div class="value">{{margin}}</div></div>
</div>
<div class="charts"><div class="box">{{{hourChart}}}</div><div class="box">{{{dayChart}}}</div></div>
<h2>今日畅销</h2>{{#hasBest}}<div class="scroll"><table><tr><th>条码</th><th>商品</th><th class="num">数量</th><th class="num">金额</th></tr>
{{#best}}<tr><td>{{code}}</td><td>{{name}}</td><td class="num">{{quantity}}</td><td class="num">{{amount}}</td></tr>{{/best}}</table></div>{{/hasBest}}
{{^hasBest}}<p class="muted">今天还没有销售。</p>{{/hasBest}}
<h2>库存不足(少于 {{lowBelow}})</h2>{{#hasLow}}<div class="scroll"><table><tr><th>条码</th><th>商品</th><th class="num">库存</th><th></th></tr>
{{#low}}<tr><td>{{code}}</td><td>{{name}}</td><td class="num">{{stock}}</td><td><a href="/admin/goods/edit{{editQuery}}">更正库存</a></td></tr>{{/low}}</table></div>{{/hasLow}}
{{^hasLow}}<p class="muted">没有库存不足的商品。</p>{{/hasLow}}
)html"},
        {"sales", R"html(<form class="inline box" method="get" action="/admin/sales">
<label>从<input type="date" name="from" value="{{from}}"></label><label>到<input type="date" name="to" value="{{to}}"></label>
<label>收银员<input name="cashier" value="{{cashier}}" placeholder="手机号"></label>
<label>支付方式<select name="pay"><option value="">全部</option><option value="cash"{{#payCash}} selected{{/payCash}}>现金</option><option value="wechat"{{#payWechat}} selected{{/payWechat}}>微信</option></select></label>
<button type="submit">查询</button><a href="/admin/sales.csv{{csvQuery}}" id="sales-csv">导出 CSV</a></form>
<div class="cards">
<div class="card"><div class="label">合计(含退货)</div><div class="value" id="sales-total">{{total}}</div></div>
<div class="card"><div class="label">销售笔数</div><div class="value">{{count}}</div></div>
<div class="card"><div class="label">现金</div><div class="value">{{cash}}</div></div>
<div class="card"><div class="label">微信</div><div class="value">{{wechat}}</div></div>
<div class="card"><div class="label">退款</div><div class="value">{{refunds}}</div></div></div>
<div class="scroll"><table><tr><th>时间</th><th>单号</th><th>类型</th><th>收银员</th><th>会员</th><th>支付</th><th class="num">金额</th></tr>
{{#sales}}<tr><td>{{time}}</td><td><details><summary>{{orderNo}}</summary>
<table>{{#lines}}<tr><td>{{code}}</td><td>{{name}}</td><td class="num">× {{quantity}}</td><td class="num">{{price}}</td></tr>{{/lines}}</table>
{{#returns}}<div class="muted">退货 {{returnNo}} {{time}} {{refund}}退 {{amount}} 元({{phone}})</div>{{/returns}}
</details></td><td>{{kind}}{{#isReturn}}<div class="muted">原单 {{returnOf}}</div>{{/isReturn}}</td><td>{{cashier}}</td><td>{{member}}</td><td>{{pay}}</td>
<td class="num{{#isReturn}} neg{{/isReturn}}">{{total}}</td></tr>{{/sales}}</table></div>
{{#none}}<p class="muted">所选时间内没有销售记录。</p>{{/none}}
{{#nextQuery}}<div class="pager"><a href="/admin/sales{{nextQuery}}">下一页 »</a></div>{{/nextQuery}}
)html"},
        {"goods", R"html(<form class="inline box" method="get" action="/admin/goods">
<label>条码或名称<input name="q" value="{{q}}" id="goods-search"></label>
<label>分类<select name="category"><option value="0">全部</option>{{#categories}}<option value="{{id}}"{{#selected}} selected{{/selected}}>{{name}}</option>{{/categories}}</select></label>
<button type="submit">搜索</button><a href="/admin/goods/edit">新增商品</a><a href="/admin/goods.csv">导出 CSV</a></form>
<details class="box"><summary>从 CSV 导入商品</summary>
<p class="muted">列:条码, 名称, 分类(一级/二级), 进价, 售价, 会员价(可空), 单位;第一行可以是标题。已有条码的商品会被修改,库存不变。</p>
<input type="file" id="import-file" accept=".csv,text/csv"><button type="button" id="import-start" data-csrf="{{csrf}}">导入</button>
<p id="import-result"></p></details>
<p class="muted">本店共 {{total}} 个商品</p>
<div class="scroll"><table><tr><th>条码</th><th>名称</th><th>分类</th><th class="num">进价</th><th class="num">售价</th><th class="num">会员价</th><th>单位</th><th class="num">库存</th><th></th></tr>
{{#goods}}<tr><td>{{code}}</td><td>{{name}}</td><td>{{category}}</td><td class="num">{{inPrice}}</td><td class="num">{{price}}</td><td class="num">{{vipPrice}}</td><td>{{unit}}</td><td class="num">{{stock}}</td><td><a href="/admin/goods/edit{{editQuery}}">修改</a></td></tr>{{/goods}}</table></div>
{{#none}}<p class="muted">没有找到商品。</p>{{/none}}
<div class="pager">{{#firstQuery}}<a href="{{firstQuery}}">« 第一页</a>{{/firstQuery}}{{#nextQuery}}<a href="{{nextQuery}}">下一页 »</a>{{/nextQuery}}</div>
)html"},
        {"goods_edit",
         R"html({{#noCategories}}<div class="error">本店还没有商品分类,请先在 <a href="/admin/categories">分类</a> 中添加。</div>{{/noCategories}}
<form class="box" method="post" action="/admin/goods/save"><input type="hidden" name="csrf" value="{{csrf}}">
{{#isNew}}<input type="hidden" name="new" value="1">{{/isNew}}
<div class="grid">
<label>条码<input name="code" value="{{code}}" required {{^isNew}}readonly{{/isNew}}></label>
<label>名称<input name="name" value="{{name}}" required maxlength="100"></label>
<label>分类<select name="category" required>{{#categories}}<option value="{{id}}"{{#selected}} selected{{/selected}}>{{name}}</option>{{/categories}}</select></label>
<label>进价(元)<input name="in_price" value="{{inPrice}}" inputmode="decimal" required></label>
<label>售价(元)<input name="price" value="{{price}}" inputmode="decimal" required></label>
<label>会员价(元,可空)<input name="vip_price" value="{{vipPrice}}" inputmode="decimal"></label>
<label>单位<input name="unit" value="{{unit}}" maxlength="10"></label>
</div><p><button type="submit">保存</button> <a href="/admin/goods">返回商品列表</a></p></form>
{{^isNew}}<h2>库存更正</h2>
<form class="inline box" method="post" action="/admin/stock/correct"><input type="hidden" name="csrf" value="{{csrf}}"><input type="hidden" name="code" value="{{code}}">
<label>现有库存<input value="{{stock}}" readonly size="8"></label>
<label>正确库存<input name="stock" inputmode="numeric" required size="8"></label>
<label>原因<select name="reason">{{#reasons}}<option>{{reason}}</option>{{/reasons}}</select></label>
<button type="submit">更正库存</button></form>
<h2>库存变动</h2><div class="scroll"><table><tr><th>时间</th><th class="num">原库存</th><th class="num">新库存</th><th class="num">变化</th><th>原因</th><th>操作人</th></tr>
{{#moves}}<tr><td>{{time}}</td><td class="num">{{before}}</td><td class="num">{{after}}</td><td class="num">{{change}}</td><td>{{reason}}</td><td>{{phone}}</td></tr>{{/moves}}</table></div>{{/isNew}}
)html"},
        {"stock",
         R"html(<form class="inline box" method="get" action="/admin/stock"><label>条码<input name="code" value="{{code}}"></label><button type="submit">查询</button></form>
<div class="scroll"><table><tr><th>时间</th><th>条码</th><th class="num">原库存</th><th class="num">新库存</th><th class="num">变化</th><th>原因</th><th>操作人</th></tr>
{{#moves}}<tr><td>{{time}}</td><td>{{code}}</td><td class="num">{{before}}</td><td class="num">{{after}}</td><td class="num">{{change}}</td><td>{{reason}}</td><td>{{phone}}</td></tr>{{/moves}}</table></div>
)html"},
        {"count", R"html(<form class="inline box" method="get" action="/admin/count">
<label>分类<select name="category"><option value="0">全部</option>{{#categories}}<option value="{{id}}"{{#selected}} selected{{/selected}}>{{name}}</option>{{/categories}}</select></label>
<label>条码或名称<input name="q" value="{{q}}"></label><button type="submit">列出商品</button></form>
<p class="muted">填写实际清点的数量(不填的商品不更改),然后核对差异;每页分别核对。</p>
<form method="post" action="/admin/count/check"><input type="hidden" name="csrf" value="{{csrf}}">
<div class="scroll"><table><tr><th>条码</th><th>名称</th><th class="num">系统库存</th><th>实盘数量</th></tr>
{{#goods}}<tr><td>{{code}}</td><td>{{name}}</td><td class="num">{{stock}}<input type="hidden" name="s_{{code}}" value="{{stock}}"></td><td><input name="n_{{code}}" inputmode="numeric" size="8"></td></tr>{{/goods}}</table></div>
{{#none}}<p class="muted">没有商品。</p>{{/none}}
<p><button type="submit">核对差异</button> {{#firstQuery}}<a href="{{firstQuery}}">« 第一页</a>{{/firstQuery}} {{#nextQuery}}<a href="{{nextQuery}}">下一页 »</a>{{/nextQuery}}</p></form>
)html"},
        {"count_check",
         R"html(<form method="post" action="/admin/count/confirm"><input type="hidden" name="csrf" value="{{csrf}}">
<div class="scroll"><table><tr><th>条码</th><th>名称</th><th class="num">系统库存</th><th class="num">实盘</th><th class="num">差异</th></tr>
{{#rows}}<tr><td>{{code}}</td><td>{{name}}</td><td class="num">{{stock}}</td><td class="num">{{counted}}</td><td class="num">{{change}}
<input type="hidden" name="s_{{code}}" value="{{stock}}"><input type="hidden" name="n_{{code}}" value="{{counted}}"></td></tr>{{/rows}}</table></div>
{{#none}}<p>实盘数量与系统库存一致,不需要更正。</p>{{/none}}
{{^none}}<p><button type="submit">确认并更正库存</button> <a href="/admin/count">返回</a></p>{{/none}}</form>
)html"},
        {"categories",
         R"html(<form class="inline box" method="post" action="/admin/categories/add"><input type="hidden" name="csrf" value="{{csrf}}">
<label>名称<input name="name" required maxlength="20"></label>
<label>上级分类<select name="parent"><option value="0">(无,作为一级分类)</option>{{#parents}}{{^selected}}<option value="{{id}}">{{name}}</option>{{/selected}}{{/parents}}</select></label>
<button type="submit">添加分类</button></form>
<p class="muted">商品属于二级分类;请先添加一级分类,再在其下添加二级分类。</p>
<div class="scroll"><table><tr><th>编号</th><th>一级分类</th><th>二级分类</th></tr>
{{#rows}}<tr><td>{{id}}</td>{{#top}}<td>{{name}}</td><td></td>{{/top}}{{^top}}<td class="muted">{{parent}}</td><td>{{name}}</td>{{/top}}</tr>{{/rows}}</table></div>
)html"},
        {"staff",
         R"html(<form class="inline box" method="post" action="/admin/staff/add"><input type="hidden" name="csrf" value="{{csrf}}">
<label>手机号(11位)<input name="phone" required inputmode="numeric" maxlength="11" pattern="1[0-9]{10}"></label>
<label class="check"><input type="checkbox" name="sell" value="1" checked>收银</label>
<label class="check"><input type="checkbox" name="purchase" value="1">进货</label>
<label class="check"><input type="checkbox" name="admin" value="1">店主</label>
<button type="submit">添加员工</button></form>
<div class="scroll"><table><tr><th>手机号</th><th>权限</th><th>状态</th><th>操作</th></tr>
{{#rows}}<tr><td>{{phone}}{{#self}} <span class="muted">(我)</span>{{/self}}<div class="muted">{{since}}</div></td>
<td><form class="inline" method="post" action="/admin/staff/rights"><input type="hidden" name="csrf" value="{{csrf}}"><input type="hidden" name="phone" value="{{phone}}">
<label class="check"><input type="checkbox" name="sell" value="1"{{#sell}} checked{{/sell}}>收银</label>
<label class="check"><input type="checkbox" name="purchase" value="1"{{#purchase}} checked{{/purchase}}>进货</label>
<label class="check"><input type="checkbox" name="admin" value="1"{{#admin}} checked{{/admin}}>店主</label>
<button type="submit" class="secondary">保存权限</button></form></td>
<td>{{#disabled}}<span class="neg">已停用</span>{{/disabled}}{{^disabled}}在用{{/disabled}}</td>
<td><form class="inline" method="post" action="/admin/staff/password" data-confirm="确定为 {{phone}} 重设密码?原密码将失效。"><input type="hidden" name="csrf" value="{{csrf}}"><input type="hidden" name="phone" value="{{phone}}"><button type="submit" class="secondary">重设密码</button></form>
<form class="inline" method="post" action="/admin/staff/disable"{{^disabled}} data-confirm="确定停用 {{phone}}?停用后不能再登录。"{{/disabled}}><input type="hidden" name="csrf" value="{{csrf}}"><input type="hidden" name="phone" value="{{phone}}">
{{#disabled}}<input type="hidden" name="disable" value="0"><button type="submit" class="secondary">启用</button>{{/disabled}}{{^disabled}}<input type="hidden" name="disable" value="1"><button type="submit" class="danger">停用</button>{{/disabled}}</form></td></tr>{{/rows}}</table></div>
)html"},
        {"password",
         R"html(<div class="box"><p>{{phone}} 的新密码(只显示这一次,请记下后交给本人):</p><p class="password" id="new-password">{{password}}</p>
<p><a href="/admin/staff">返回员工列表</a></p></div>
)html"},
        {"members",
         R"html(<form class="inline box" method="get" action="/admin/members"><label>手机号<input name="q" value="{{q}}" inputmode="numeric"></label><button type="submit">查询</button></form>
{{#member}}<h2>{{member}} 的积分记录</h2><div class="scroll"><table><tr><th>时间</th><th>单号/操作</th><th class="num">金额</th><th class="num">积分变动</th><th>操作人</th></tr>
{{#history}}<tr><td>{{time}}</td><td>{{what}}</td><td class="num">{{total}}</td><td class="num">{{points}}</td><td>{{phone}}</td></tr>{{/history}}</table></div>
{{^hasHistory}}<p class="muted">这位会员还没有积分变动。</p>{{/hasHistory}}{{/member}}
<h2>会员</h2><div class="scroll"><table><tr><th>手机号</th><th class="num">积分</th><th>加入</th><th></th></tr>
{{#rows}}<tr><td>{{phone}}</td><td class="num">{{points}}</td><td>{{since}}</td><td><a href="/admin/members{{query}}">积分记录</a></td></tr>{{/rows}}</table></div>
{{#none}}<p class="muted">没有找到会员。</p>{{/none}}
<div class="pager">{{#prevQuery}}<a href="/admin/members{{prevQuery}}">« 上一页</a>{{/prevQuery}}{{#nextQuery}}<a href="/admin/members{{nextQuery}}">下一页 »</a>{{/nextQuery}}</div>
)html"},
        {"coupons",
         R"html(<form class="inline box" method="post" action="/admin/coupons/add"><input type="hidden" name="csrf" value="{{csrf}}">
<label>券号(数字)<input name="code" required inputmode="numeric" pattern="[0-9]{1,20}"></label>
<label>满(元)<input name="threshold" required inputmode="decimal" size="6"></label>
<label>减(元)<input name="amount" required inputmode="decimal" size="6"></label>
<label>可用次数(0=不限)<input name="uses" value="1" inputmode="numeric" size="6"></label>
<label>限会员(可空)<input name="member" inputmode="numeric" size="11"></label>
<label>有效期至(可空)<input type="date" name="until"></label>
<button type="submit">新增优惠券</button></form>
<div class="scroll"><table><tr><th>券号</th><th class="num">满</th><th class="num">减</th><th>适用</th><th>已用/可用</th><th>有效期至</th></tr>
{{#rows}}<tr><td>{{code}}</td><td class="num">{{threshold}}</td><td class="num">{{amount}}</td><td>{{member}}</td><td>{{uses}}</td><td>{{until}}</td></tr>{{/rows}}</table></div>
<h2>使用记录</h2><div class="scroll"><table><tr><th>时间</th><th>券号</th><th>会员</th><th>单号</th><th>收银员</th></tr>
{{#uses}}<tr><td>{{time}}</td><td>{{code}}</td><td>{{member}}</td><td>{{orderNo}}</td><td>{{phone}}</td></tr>{{/uses}}</table></div>
)html"},
        {"notice",
         R"html(<form class="box" method="post" action="/admin/notice"><input type="hidden" name="csrf" value="{{csrf}}">
<label>公告内容(显示在收银台的状态栏)<textarea name="text" rows="4" maxlength="300" required>{{text}}</textarea></label>
<p><button type="submit">发布</button></p></form>
)html"},
        {"attendance", R"html(<form class="inline box" method="get" action="/admin/attendance">
<label>月份<input type="month" name="month" value="{{month}}"></label>
<label>员工<select name="phone"><option value="">全部</option>{{#staff}}<option value="{{phone}}"{{#selected}} selected{{/selected}}>{{phone}}</option>{{/staff}}</select></label>
<button type="submit">查询</button></form>
<div class="scroll"><table><tr><th>日期</th><th>员工</th><th>签到</th><th>签退</th><th>时长</th></tr>
{{#rows}}<tr><td>{{day}}</td><td>{{phone}}</td><td>{{in}}</td><td>{{out}}</td><td>{{hours}}</td></tr>{{/rows}}</table></div>
)html"},
        {"backup", R"html(<div class="box"><p>上次备份:{{last}}</p>
{{#shared}}<p class="error">这台服务器上有多个店铺,备份包含所有店铺的数据,请由服务器管理员在命令行备份。</p>{{/shared}}
{{^shared}}<form method="post" action="/admin/backup"><input type="hidden" name="csrf" value="{{csrf}}"><button type="submit">下载备份</button></form>
<p class="muted">备份是数据库在此刻的完整副本(收银进行中也可以备份)。请保存在安全的地方:它包含全部销售、会员和员工数据。</p>{{/shared}}</div>
)html"},
        {"audit",
         R"html(<div class="scroll"><table><tr><th>时间</th><th>操作人</th><th>操作</th><th>内容</th></tr>
{{#rows}}<tr><td>{{time}}</td><td>{{phone}}</td><td>{{action}}</td><td>{{detail}}</td></tr>{{/rows}}</table></div>
)html"},
    };
    // The reference stays valid for the whole run, so render can call templates() twice without
    // copying the map.
    return all;
}

} // namespace

// Renders template `name` with `data`. The result is a complete document for "layout", "login" and
// "message", and an HTML fragment for the others. Every failure is reported as std::logic_error
// rather than RuleError, because it points at the templates or at the name a handler passed.
std::string render(const std::string& name, const kainjow::mustache::data& data)
{
    // The name is looked up in the static map, and there is no fallback template. A misspelled
    // name in a handler therefore fails at its first request, not when the server starts.
    auto it = templates().find(name);
    if (it == templates().end())
        throw std::logic_error("no template " + name);
    // The template text is parsed again at every call; no compiled form is kept between calls.
    kainjow::mustache::mustache page(it->second);
    // is_valid is false when the text did not parse, for example when a section opened with {{#x}}
    // is never closed. error_message then holds the library's explanation, and it goes into the
    // exception.
    if (!page.is_valid())
        throw std::logic_error("template " + name + ": " + page.error_message());
    // Rendering a copy leaves the caller's data untouched, so the same object can be rendered
    // again. It also means that a "style" key set by the caller is replaced by the stylesheet.
    // Fragments receive the key too and simply do not use it.
    kainjow::mustache::data withStyle = data;
    // The stylesheet is set after the copy, so it always wins. It is reached only through the
    // triple-brace {{{style}}}, so the library inserts it as written, while double-brace values
    // are HTML-escaped.
    withStyle.set("style", std::string(kStyle));
    // Inside a section, the library looks a name up first in the section's current item and then
    // outward. In "sales", {{time}} and {{phone}} inside {{#returns}} therefore come from the
    // return, not from the sale that encloses it.
    std::string html = page.render(withStyle);
    // The mustache object also reports problems met while rendering, not only while parsing,
    // through error_message. So an empty message after render is the sign of success; a non-empty
    // one throws instead of returning partial HTML.
    if (!page.error_message().empty())
        throw std::logic_error("template " + name + ": " + page.error_message());
    return html;
}

// Returns the console's browser script. Its first listener catches the submission of any form with
// data-confirm and cancels it when the owner answers no. The second copies the first row's cell
// texts into data-label on the matching cells of later rows, for each table directly under
// .scroll, and adds the class "list"; cells beyond the number of titles stay unlabelled. The third
// posts an imported CSV piece by piece, one request at a time, and stops at the first refused
// piece. Its message says that earlier pieces remain imported, and its line count adds one per
// line sent.
const std::string& script()
{
    // For import, the script reads the file as UTF-8, drops a BOM, skips a first line beginning
    // with 条码 and every empty line, and packs the rest into pieces. A line starts a new piece when
    // the piece's length plus that line's length, times 3 (the most UTF-8 bytes one UTF-16 unit
    // needs), exceeds 12000. Example with lines of 1,000 characters: three lines make 3,003 (the
    // newlines count), and a fourth gives (3,003 + 1,000) × 3 = 12,009, so each piece holds three
    // lines. An empty piece never splits, so an overlong line still goes alone.
    static const std::string text = R"js(
document.addEventListener('submit', function (e) {
  var q = e.target.getAttribute('data-confirm');
  if (q && !window.confirm(q)) e.preventDefault();
});
// On a phone each row of a list is shown as a card, every value beside its column's title.
document.addEventListener('DOMContentLoaded', function () {
  document.querySelectorAll('.scroll > table').forEach(function (table) {
    var titles = Array.prototype.map.call(table.rows[0].cells, function (c) { return c.textContent; });
    for (var r = 1; r < table.rows.length; r++) {
      var cells = table.rows[r].cells;
      for (var i = 0; i < cells.length && i < titles.length; i++) cells[i].setAttribute('data-label', titles[i]);
    }
    table.classList.add('list');
  });
});
document.addEventListener('DOMContentLoaded', function () {
  var start = document.getElementById('import-start');
  if (!start) return;
  start.addEventListener('click', function () {
    var file = document.getElementById('import-file').files[0];
    var out = document.getElementById('import-result');
    if (!file) { out.textContent = '请先选择文件'; return; }
    var reader = new FileReader();
    reader.onload = function () {
      var lines = String(reader.result).replace(/^\uFEFF/, '').split(/\r?\n/);
      var header = lines.length && lines[0].indexOf('条码') === 0 ? 1 : 0;
      var pieces = [], piece = '';
      for (var i = header; i < lines.length; i++) {
        if (!lines[i]) continue;
        if (piece && (piece.length + lines[i].length) * 3 > 12000) { pieces.push(piece); piece = ''; }
        piece += lines[i] + '\n';
      }
      if (piece) pieces.push(piece);
      var done = 0;
      (function next(k) {
        if (k >= pieces.length) { out.textContent = '导入完成:' + done + ' 行'; return; }
        var body = new URLSearchParams();
        body.set('csrf', start.getAttribute('data-csrf'));
        body.set('csv', pieces[k]);
        fetch('/admin/goods/import', {method: 'POST', body: body, credentials: 'same-origin'})
          .then(function (r) { return r.text().then(function (t) { return {ok: r.ok, text: t}; }); })
          .then(function (r) {
            if (!r.ok) { out.textContent = '第 ' + (k + 1) + ' 段未导入(之前的已导入):' + r.text.replace(/<[^>]*>/g, ' '); return; }
            done += pieces[k].split('\n').length - 1; next(k + 1);
          });
      })(0);
    };
    reader.readAsText(file, 'utf-8');
  });
});
)js";
    // The text is built once as a static and returned by reference, so every call returns the same
    // string object without copying it.
    return text;
}

} // namespace kovora::server::console
