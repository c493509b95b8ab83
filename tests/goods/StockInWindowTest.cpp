#include "app/Session.h"
#include "goods/GoodsValues.h"
#include "goods/UnitEnter.h"
#include "services/UDm.h"
#include "tests/goods/GoodsTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using goods_testing::StockInTest;
using testing_support::Message;

namespace {

const QString kPhone = QStringLiteral("13812345678");
const QString kQuery = QStringLiteral("?phone=13812345678&shop_id=1");

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

} // namespace

class StandaloneStockIn : public StockInTest
{
protected:
    StandaloneStockIn() { signInStandalone(); }

    void addGoods(const QString& barcode, int stock, double price, double memberPrice)
    {
        exec("insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, riqi) "
             "values ('饮料', '可乐 500ml', ?, ?, '瓶', 2.2, ?, ?, '2026/01/02 08:00:00')",
             {barcode, stock, price, memberPrice});
    }
    QVariantList row(const QString& barcode)
    {
        QSqlQuery q(DM->con_main);
        ExecSql(q,
                "select fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, riqi from ruku "
                "where bianma = ?",
                {barcode});
        QVariantList out;
        if (q.next())
            for (int i = 0; i < 9; ++i)
                out.append(q.value(i));
        return out;
    }
    void fillEntry(const QString& barcode, const QString& quantity, const QString& inPrice,
                   const QString& price)
    {
        window->edt_tiaoma->setText(barcode);
        window->edt_xinzeng->setText(quantity);
        window->edt_jinjia->setText(inPrice);
        window->edt_shoujia->setText(price);
    }
};

TEST_F(StandaloneStockIn, OpensWithTheDesignDefaultsAndTheStandaloneGreeting)
{
    WriteIniValue(ConfigPath, "barcode", "Edit_title", "鲜果店");
    WriteIniValue(ConfigPath, "barcode", "Edit3", "产地: 烟台");
    WriteIniValue(ConfigPath, "barcode", "Edit_barcode", "999");
    TFormEnter& w = open();
    EXPECT_EQ(w.windowTitle(), "入库数据管理");
    EXPECT_EQ(w.Edit_title->text(), "鲜果店");
    EXPECT_EQ(w.lineEdits[2]->text(), "产地: 烟台");
    EXPECT_EQ(w.lineEdits[0]->text(), "");
    EXPECT_EQ(w.Edit_barcode->text(), ""); // the label barcode is never restored
    EXPECT_FALSE(w.cbb_yijifenlei->isEnabled());
    EXPECT_EQ(w.cbb_fenlei->count(), 16);
    EXPECT_EQ(w.cbb_fenlei->currentText(), "食品");
    EXPECT_EQ(w.cbb_danwei->count(), 23);
    EXPECT_EQ(w.cbb_danwei->currentText(), "个");
    EXPECT_EQ(w.lbl_tijiao->text(), "(暂未提交)");
    EXPECT_EQ(toasts(), QList<Message>{Message("您好", "单机模式已启动")});
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(StandaloneStockIn, LookupFillsTheFieldsAndTellsAMemberPriceFromNone)
{
    addGoods("6901234567892", 12, 3.5, 3.2);
    addGoods("6901234567893", 4, 3, 3);
    TFormEnter& w = open();
    w.cbb_danwei->setEditText("箱");

    type(w.edt_tiaoma, "6901234567892");
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(w.edt_kucun->text(), "12");
    EXPECT_EQ(w.edt_shoujia->text(), "3.5");
    EXPECT_EQ(w.edt_jinjia->text(), "2.2");
    EXPECT_EQ(w.edt_mingcheng->text(), "可乐 500ml");
    EXPECT_EQ(w.cbb_fenlei->currentText(), "饮料");
    EXPECT_TRUE(w.chk_zhekou->isChecked());
    EXPECT_EQ(w.edt_zhekou->text(), "3.2");
    EXPECT_EQ(w.cbb_danwei->currentText(), "箱"); // the unit is not read

    w.edt_tiaoma->clear();
    type(w.edt_tiaoma, "6901234567893");
    pressEnter(w.edt_tiaoma);
    EXPECT_FALSE(w.chk_zhekou->isChecked());
    EXPECT_EQ(w.edt_zhekou->text(), "3");

    // Unknown goods: stock 0, the rest stays as it was.
    w.edt_tiaoma->clear();
    type(w.edt_tiaoma, "111");
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(w.edt_kucun->text(), "0");
    EXPECT_EQ(w.edt_mingcheng->text(), "可乐 500ml");
}

TEST_F(StandaloneStockIn, BarcodeFieldKeysAndTheLabelBarcode)
{
    TFormEnter& w = open();
    w.lbl_tijiao->setText("(提交成功!)");
    type(w.edt_tiaoma, "69a 01-2");
    EXPECT_EQ(w.edt_tiaoma->text(), "69012");
    EXPECT_EQ(w.Edit_barcode->text(), "69012"); // level with the field after every key
    EXPECT_EQ(w.lbl_tijiao->text(), "(暂未提交)");
    QTest::keyClick(w.edt_tiaoma, Qt::Key_Backspace);
    EXPECT_EQ(w.edt_tiaoma->text(), "");
    EXPECT_EQ(w.Edit_barcode->text(), "");
}

TEST_F(StandaloneStockIn, NumericFieldsTakeOnlyTheirCharacters)
{
    TFormEnter& w = open();
    struct Case
    {
        QLineEdit* field;
        QString typed, kept;
    };
    const QList<Case> cases{{w.edt_xinzeng, "1a2. 3", "123"},
                            {w.edt_jinjia, "1a2.5.0 ", "12.50"},
                            {w.edt_dadayinshu, "x10.", "10"},
                            {w.Edit_xiaodayinshu, "-7", "7"},
                            {w.edt_shoujia, "3x ", "3x "}}; // the sale price has no filter
    for (const Case& c : cases) {
        type(c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.kept) << c.field->objectName().toStdString();
        pressEnter(c.field);
        EXPECT_EQ(c.field->text(), c.kept);
    }
    w.edt_xinzeng->setText("12");
    w.edt_xinzeng->setCursorPosition(2);
    QTest::keyClick(w.edt_xinzeng, Qt::Key_Backspace);
    EXPECT_EQ(w.edt_xinzeng->text(), "1");
}

// Keys as X11 delivers them: Delete deletes in every filtered field, Tab moves on, and text pasted
// with Ctrl+V passes the same filter as typed text.
TEST_F(StandaloneStockIn, EditingKeysPassAndPastedTextIsFiltered)
{
    TFormEnter& w = open();
    w.show();
    for (QLineEdit* field :
         {w.edt_tiaoma, w.edt_xinzeng, w.edt_jinjia, w.edt_dadayinshu, w.Edit_xiaodayinshu}) {
        const std::string name = field->objectName().toStdString();
        field->setText("1234");
        field->setCursorPosition(1);
        testing_support::x11Key(field, Qt::Key_Delete, "\x7f");
        EXPECT_EQ(field->text(), "134") << name;
        testing_support::x11Key(field, Qt::Key_Escape, "\x1b");
        EXPECT_EQ(field->text(), "134") << name;

        field->clear();
        QApplication::clipboard()->setText("6901234567892 ");
        testing_support::x11Key(field, Qt::Key_V, "\x16", Qt::ControlModifier);
        EXPECT_EQ(field->text(), "6901234567892") << name;
        field->clear();
        QApplication::clipboard()->setText("AB C'9");
        testing_support::x11Key(field, Qt::Key_V, "\x16", Qt::ControlModifier);
        EXPECT_EQ(field->text(), "") << name;
    }
    w.edt_tiaoma->setFocus();
    testing_support::x11Key(w.edt_tiaoma, Qt::Key_Tab, "\t");
    EXPECT_EQ(w.focusWidget(), static_cast<QWidget*>(w.btn_tiaoma));
}

// A barcode pasted with a trailing blank is the same goods: the look-up finds them and the submit
// adds to their stock instead of inserting a second row; a code with other characters is refused
// before any look-up or insert.
TEST_F(StandaloneStockIn, PastedBarcodesAreTrimmedAndChecked)
{
    addGoods("6901234567892", 5, 3, 3);
    TFormEnter& w = open();
    QApplication::clipboard()->setText("6901234567892 ");
    w.edt_tiaoma->paste();
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(w.edt_kucun->text(), "5");
    w.edt_xinzeng->setText("2");
    w.edt_shoujia->setText("3");
    w.btn_tijiaoClick();
    EXPECT_EQ(column("select shuliang from ruku"), QStringList{"7"});

    for (const char* code : {"AB C'9", "69 01", "6901234567892x"}) {
        w.edt_tiaoma->setText(code); // text that arrives without the filter (set by code)
        pressEnter(w.edt_tiaoma);
        w.edt_xinzeng->setText("1");
        w.edt_jinjia->setText("1");
        w.edt_shoujia->setText("1");
        w.btn_tijiaoClick();
    }
    EXPECT_EQ(column("select bianma from ruku"), QStringList{"6901234567892"});
    EXPECT_EQ(boxes().size(), 6);
    EXPECT_TRUE(boxes().back().second.contains("条码只能由数字组成"));
}

TEST_F(StandaloneStockIn, SubmitInsertsNewGoodsVerbatimWithTheMemberPriceRule)
{
    TFormEnter& w = open();
    platform.clock.local = QDateTime(QDate(2026, 5, 20), QTime(10, 0, 0)).addMSecs(-platform.clock.uptime);
    const QString name = QStringLiteral("O'Neil & \"可乐\"");

    fillEntry("6901234567892", "10", "2.50", "3.5");
    w.edt_mingcheng->setText(name);
    w.cbb_fenlei->setEditText("饮料");
    w.cbb_danwei->setEditText("瓶");
    w.btn_tijiaoClick();
    EXPECT_EQ(row("6901234567892"),
              (QVariantList{"饮料", name, "6901234567892", 10, "瓶", 2.5, 3.5, 3.5, "2026/05/20 10:00:00"}));
    EXPECT_EQ(w.lbl_tijiao->text(), "(提交成功!)");
    for (QLineEdit* e : {w.edt_mingcheng, w.edt_tiaoma, w.edt_jinjia, w.edt_shoujia, w.edt_zhekou})
        EXPECT_EQ(e->text(), "") << e->objectName().toStdString();
    EXPECT_EQ(w.edt_xinzeng->text(), "10");

    fillEntry("6901234567893", "1", "2", "3");
    w.chk_zhekou->setChecked(true);
    w.edt_zhekou->setText("2.8");
    w.btn_tijiaoClick();
    EXPECT_EQ(row("6901234567893").value(7), 2.8);
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(StandaloneStockIn, SubmitOfKnownGoodsAddsTheArrivalToTheStockFieldOnly)
{
    addGoods("6901234567892", 12, 3.5, 3.2);
    TFormEnter& w = open();
    type(w.edt_tiaoma, "6901234567892");
    pressEnter(w.edt_tiaoma);
    w.edt_xinzeng->setText("5");
    w.edt_mingcheng->setText("改名");
    w.edt_shoujia->setText("9");
    w.btn_tijiaoClick();
    const QVariantList r = row("6901234567892");
    EXPECT_EQ(r.value(3), 17);
    EXPECT_EQ(r.value(1), "可乐 500ml");
    EXPECT_EQ(r.value(6), 3.5);
    EXPECT_EQ(scalar("select count(*) from ruku").toInt(), 1);
    EXPECT_EQ(w.lbl_tijiao->text(), "(提交成功!)");
}

// The stock field adds to the stored stock only for the goods it was looked up for, and only once.
TEST_F(StandaloneStockIn, AStockFieldOfOtherGoodsOrOfAnEarlierSubmitIsNeverAdded)
{
    addGoods("6901234567892", 12, 3.5, 3.2);
    addGoods("6901234567893", 40, 3, 3);
    TFormEnter& w = open();
    type(w.edt_tiaoma, "6901234567892");
    pressEnter(w.edt_tiaoma);
    ASSERT_EQ(w.edt_kucun->text(), "12");
    // Another code scanned without Enter: the field still shows the first goods' stock.
    w.edt_tiaoma->clear();
    type(w.edt_tiaoma, "6901234567893");
    w.chk_zhekou->setChecked(false);
    fillEntry("6901234567893", "5", "2", "3");
    w.btn_tijiaoClick();
    const Message lookUpFirst("提示", "请先在商品条码中回车查询该商品的库存,再点击提交");
    EXPECT_EQ(boxes(), (QList<Message>{lookUpFirst}));
    // The goods looked up are submitted once; a second submit needs a new lookup.
    fillEntry("6901234567892", "5", "2", "3");
    w.btn_tijiaoClick();
    EXPECT_EQ(column("select shuliang from ruku order by bianma"), (QStringList{"17", "40"}));
    fillEntry("6901234567892", "5", "2", "3");
    w.btn_tijiaoClick();
    EXPECT_EQ(boxes(), (QList<Message>{lookUpFirst, lookUpFirst}));
    EXPECT_EQ(column("select shuliang from ruku order by bianma"), (QStringList{"17", "40"}));
}

TEST_F(StandaloneStockIn, NothingIsWrittenWhenAFieldIsEmptyOrNotANumber)
{
    addGoods("6901234567892", 12, 3.5, 3.2);
    TFormEnter& w = open();
    struct Case
    {
        QString barcode, quantity, inPrice, price;
        bool member;
        QString memberPrice, stock;
        Message box;
    };
    const Message empty("提示", "请填写好以上数据信息再点击提交按钮");
    const QList<Case> cases{
        {"", "1", "2", "3", false, "", "", empty},
        {"555", "1", "", "3", false, "", "", empty},
        {"555", "1", "2", "3元", false, "", "", Message("提示", "商品售价填写有误,请填写有效的数字")},
        {"555", "1", "2", "3", true, "", "", Message("提示", "会员折后价填写有误,请填写有效的数字")},
        {"555", "1", "2;drop", "3", false, "", "", Message("提示", "商品进价填写有误,请填写有效的数字")},
        // Known goods whose stock was never looked up.
        {"6901234567892", "1", "2", "3", false, "", "",
         Message("提示", "请先在商品条码中回车查询该商品的库存,再点击提交")},
    };
    for (const Case& c : cases) {
        platform.messages.boxes.clear();
        fillEntry(c.barcode, c.quantity, c.inPrice, c.price);
        w.chk_zhekou->setChecked(c.member);
        w.edt_zhekou->setText(c.memberPrice);
        w.edt_kucun->setText(c.stock);
        w.lbl_tijiao->setText("(暂未提交)");
        w.btn_tijiaoClick();
        EXPECT_EQ(boxes(), QList<Message>{c.box}) << c.barcode.toStdString() << c.price.toStdString();
        EXPECT_EQ(w.lbl_tijiao->text(), "(暂未提交)");
        EXPECT_EQ(w.edt_tiaoma->text(), c.barcode);
    }
    EXPECT_EQ(column("select bianma || ':' || shuliang from ruku"), QStringList{"6901234567892:12"});
}

TEST_F(StandaloneStockIn, GenerationHandsOutANewCodeAndResetsTheEntry)
{
    addGoods("20260520100001", 1, 1, 1);
    TFormEnter& w = open();
    platform.clock.local =
        QDateTime(QDate(2026, 5, 20), QTime(10, 0, 0)).addMSecs(-platform.clock.uptime - 600);
    for (QLineEdit* e :
         {w.edt_jinjia, w.edt_shoujia, w.edt_zhekou, w.edt_xinzeng, w.edt_dadayinshu, w.Edit_xiaodayinshu})
        e->setText("7");
    w.edt_mingcheng->setText("保留");
    w.chk_zhekou->setChecked(true);
    w.lbl_tijiao->setText("(提交成功!)");

    w.btn_tiaomaClick();
    const QString first = w.edt_tiaoma->text();
    EXPECT_EQ(first.size(), 14);
    EXPECT_EQ(w.Edit_barcode->text(), first);
    for (QLineEdit* e :
         {w.edt_jinjia, w.edt_shoujia, w.edt_zhekou, w.edt_xinzeng, w.edt_dadayinshu, w.Edit_xiaodayinshu})
        EXPECT_EQ(e->text(), "") << e->objectName().toStdString();
    EXPECT_EQ(w.edt_kucun->text(), "0");
    EXPECT_EQ(w.lbl_tijiao->text(), "(暂未提交)");
    EXPECT_EQ(w.edt_mingcheng->text(), "保留");
    EXPECT_TRUE(w.chk_zhekou->isChecked());

    // Two clicks in a row and a code already in the table: three different codes.
    w.btn_tiaomaClick();
    const QString second = w.edt_tiaoma->text();
    w.btn_tiaomaClick();
    const QString third = w.edt_tiaoma->text();
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    for (const QString& code : {first, second, third})
        EXPECT_NE(code, "20260520100001");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(StandaloneStockIn, ToolbarRefusals)
{
    TFormEnter& w = open();
    platform.toaster.toasts.clear();
    w.dxBarLargeButton4Click(); // standalone: no interface settings
    CurrentRole = "enter";
    w.dxBarLargeButton2Click();
    w.dxBarLargeButton5Click();
    const Message analysis("权限不足", "您的权限无法进行数据分析");
    EXPECT_EQ(toasts(), (QList<Message>{Message("权限不足", "您的权限无法进行此操作"), analysis, analysis}));
    EXPECT_TRUE(platform.modal.shown.isEmpty());
}

class OnlineStockIn : public StockInTest
{
protected:
    OnlineStockIn()
    {
        signInOnline(kPhone, "boss");
        server.reply("pconeList", R"({"data":[{"name":"食品","id":"1"},{"name":"日用品","id":"2"}]})");
        server.handle("pctwoList", [](const std::string& target) -> testing_support::TestServer::Reply {
            if (target.find("pid=2") != std::string::npos)
                return {200, R"({"data":[{"name":"洗护","id":"21"},{"name":"纸品","id":"22"}]})"};
            return {200, R"({"data":[{"name":"零食","id":"11"},{"name":"饮料","id":"12"}]})"};
        });
    }
};

TEST_F(OnlineStockIn, OpeningLoadsBothCategoryLevels)
{
    TFormEnter& w = open();
    EXPECT_EQ(server.requests(), (QStringList{"/pconeList" + kQuery, "/pctwoList" + kQuery + "&pid=1"}));
    EXPECT_TRUE(w.cbb_yijifenlei->isEnabled());
    EXPECT_EQ(items(w.cbb_yijifenlei), (QStringList{"食品", "日用品"}));
    EXPECT_EQ(items(w.cbb_fenlei), (QStringList{"零食", "饮料"}));
    EXPECT_EQ(SelectedPid, "1");
    EXPECT_EQ(SelectedTypeId, "11");
    EXPECT_TRUE(toasts().isEmpty());

    // Choosing a first level reloads the second.
    server.clearRequests();
    w.cbb_yijifenlei->setCurrentIndex(1);
    w.cbb_yijifenleiChange();
    EXPECT_EQ(SelectedPid, "2");
    EXPECT_EQ(items(w.cbb_fenlei), (QStringList{"洗护", "纸品"}));
    EXPECT_EQ(SelectedTypeId, "21");
    w.cbb_fenlei->setCurrentIndex(1);
    w.cbb_fenleiChange();
    EXPECT_EQ(SelectedTypeId, "22");
    EXPECT_EQ(server.requests(), (QStringList{"/pconeList" + kQuery, "/pctwoList" + kQuery + "&pid=2",
                                              "/pctwoList" + kQuery + "&pid=2"}));
}

TEST_F(OnlineStockIn, EmptyCategoryListsAreReported)
{
    server.reply("pconeList", R"({"status":"200","data":[]})");
    server.handle("pctwoList", [](const std::string&) {
        return testing_support::TestServer::Reply{200, "{}"};
    });
    TFormEnter& w = open();
    EXPECT_EQ(server.requests().last(), "/pctwoList" + kQuery + "&pid=");
    const Message empty("服务器异常", "用户类型获取为空");
    EXPECT_EQ(toasts(), (QList<Message>{empty, empty}));
    EXPECT_EQ(w.cbb_fenlei->count(), 0);
}

TEST_F(OnlineStockIn, AccountsWithoutAPhoneNumberGetTheFixedList)
{
    for (const QString role : {"boss", "enter"}) {
        signInOnline("shop-admin", role);
        server.clearRequests();
        TFormEnter& w = open();
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_FALSE(w.cbb_yijifenlei->isEnabled());
        EXPECT_EQ(w.cbb_fenlei->count(), role == u"boss" ? 17 : 16);
        EXPECT_EQ(w.cbb_fenlei->itemText(9), "老年装");
        EXPECT_EQ(w.cbb_fenlei->currentText(), "饮料");
    }
}

TEST_F(OnlineStockIn, LookupAsksForTheGoodsThenTheirCategories)
{
    TFormEnter& w = open();
    server.clearRequests();
    server.reply("pcBarSearch",
                 R"({"status":"200","data":{"name":"洗发水 & 护发素","price":29.9,"vip_price":"no",
                                    "in_price":"18","stock":7,"unit":"瓶"}})");
    server.reply("pcList", R"({"status":"200","onelist":{"name":"日用品","id":"2"},
                               "twolist":{"name":"纸品","pid":"22"}})");
    w.chk_zhekou->setChecked(true);
    w.edt_zhekou->setText("1");
    type(w.edt_tiaoma, "6901234567892");
    pressEnter(w.edt_tiaoma);

    EXPECT_EQ(server.requests(),
              (QStringList{"/pcBarSearch" + kQuery + "&bar_code=6901234567892&tdsourcetag=s_pctim_aiomsg",
                           "/pcList" + kQuery + "&bar_code=6901234567892", "/pconeList" + kQuery,
                           "/pctwoList" + kQuery + "&pid=2"}));
    EXPECT_EQ(w.edt_mingcheng->text(), "洗发水 & 护发素");
    EXPECT_EQ(w.edt_shoujia->text(), "29.9");
    EXPECT_EQ(w.edt_jinjia->text(), "18");
    EXPECT_EQ(w.edt_kucun->text(), "7");
    EXPECT_EQ(w.cbb_danwei->currentText(), "瓶");
    EXPECT_FALSE(w.chk_zhekou->isChecked());
    EXPECT_EQ(w.edt_zhekou->text(), "");
    EXPECT_EQ(w.cbb_yijifenlei->currentText(), "日用品");
    EXPECT_EQ(w.cbb_fenlei->currentText(), "纸品");
    EXPECT_EQ(SelectedPid, "2");
    EXPECT_EQ(SelectedTypeId, "22"); // from "pid" of twolist
    EXPECT_EQ(w.Edit_barcode->text(), "6901234567892");
}

TEST_F(OnlineStockIn, UnknownGoodsAndUnknownCategoriesKeepTheShownCategory)
{
    TFormEnter& w = open();
    w.cbb_fenlei->setCurrentIndex(1);
    w.cbb_fenleiChange();
    ASSERT_EQ(SelectedTypeId, "12");
    server.clearRequests();
    server.reply("pcBarSearch", R"({"status":"401"})");
    server.reply(
        "pcList",
        R"({"status":"200","onelist":{"name":"家电","id":"9"},"twolist":{"name":"冰箱","pid":"99"}})");
    for (QLineEdit* e : {w.edt_jinjia, w.edt_shoujia, w.edt_mingcheng, w.edt_kucun, w.edt_zhekou})
        e->setText("x");
    w.chk_zhekou->setChecked(true);
    type(w.edt_tiaoma, "123");
    pressEnter(w.edt_tiaoma);

    EXPECT_EQ(toasts(), QList<Message>{Message("入库提示", "该条码商品不存在")});
    for (QLineEdit* e : {w.edt_jinjia, w.edt_shoujia, w.edt_mingcheng, w.edt_kucun, w.edt_zhekou})
        EXPECT_EQ(e->text(), "") << e->objectName().toStdString();
    EXPECT_FALSE(w.chk_zhekou->isChecked());
    EXPECT_EQ(server.requests().size(), 2); // the category request still runs; nothing is reloaded
    EXPECT_EQ(w.cbb_yijifenlei->currentText(), "食品");
    EXPECT_EQ(w.cbb_fenlei->currentText(), "饮料");
    EXPECT_EQ(SelectedPid, "1");
    EXPECT_EQ(SelectedTypeId, "12");

    server.reply("pcList", R"({"status":"401"})");
    w.edt_tiaoma->clear();
    type(w.edt_tiaoma, "123");
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(toasts().last(), Message("服务器异常", "商品类型异常"));
}

TEST_F(OnlineStockIn, SubmitSendsTheEntryAndReportsTheOutcome)
{
    TFormEnter& w = open();
    server.clearRequests();
    server.replies("pcAddGoods", {R"({"status":"200"})", R"({"status":"401","msg":"条码已被其他商品使用"})"});
    SelectedTypeId = "12";
    w.edt_mingcheng->setText("可乐 & \"雪碧\"");
    w.edt_tiaoma->setText("6901234567892");
    w.edt_xinzeng->setText("24");
    w.edt_jinjia->setText("2.50");
    w.edt_shoujia->setText("3.5");
    w.cbb_danwei->setEditText("瓶");
    w.btn_tijiaoClick();
    EXPECT_EQ(server.requests().value(0),
              "/pcAddGoods" + kQuery +
                  "&name=%E5%8F%AF%E4%B9%90%20%26%20%22%E9%9B%AA%E7%A2%A7%22&TypeId=12&in_price=2.5&price=3.5"
                  "&unit=%E7%93%B6&stock=24&bar_code=6901234567892");
    EXPECT_EQ(w.lbl_tijiao->text(), "(提交成功)");
    EXPECT_EQ(w.edt_tiaoma->text(), "");
    EXPECT_EQ(scalar("select count(*) from ruku").toInt(), 0);

    w.edt_tiaoma->setText("6901234567893");
    w.edt_jinjia->setText("2");
    w.edt_shoujia->setText("3");
    w.chk_zhekou->setChecked(true);
    w.edt_zhekou->setText("2.8");
    w.btn_tijiaoClick();
    EXPECT_TRUE(server.requests().value(1).endsWith("&bar_code=6901234567893&is_vip=1&vip_price=2.8"));
    EXPECT_EQ(boxes(), QList<Message>{Message("Kovora", "条码已被其他商品使用")});
    EXPECT_EQ(w.lbl_tijiao->text(), "(提交失败)");
    EXPECT_EQ(w.edt_tiaoma->text(), "6901234567893");

    // A bad number is refused before anything is sent.
    w.edt_zhekou->setText("八折");
    w.btn_tijiaoClick();
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(boxes().last(), Message("提示", "会员折后价填写有误,请填写有效的数字"));
}

TEST_F(OnlineStockIn, SubmitWithoutReplyKeepsTheLabel)
{
    TFormEnter& w = open();
    w.edt_tiaoma->setText("1");
    w.edt_xinzeng->setText("1");
    w.edt_jinjia->setText("1");
    w.edt_shoujia->setText("1");
    w.btn_tijiaoClick(); // no reply scripted: HTTP 404
    EXPECT_EQ(toasts(), QList<Message>{Message("服务器连接异常", "查询不到提交数据")});
    EXPECT_EQ(w.lbl_tijiao->text(), "(暂未提交)");
}

TEST_F(OnlineStockIn, GenerationAsksTheServer)
{
    TFormEnter& w = open();
    server.clearRequests();
    server.replies("pcGetBarCode", {R"({"status":"200","bar_code":"2000000000015"})",
                                    R"({"status":"200","bar_code":"200000000001"})", R"({"status":"500"})"});
    w.edt_shoujia->setText("9");
    w.btn_tiaomaClick();
    EXPECT_EQ(server.requests(), QStringList{"/pcGetBarCode" + kQuery});
    EXPECT_EQ(w.edt_tiaoma->text(), "2000000000015");
    EXPECT_EQ(w.Edit_barcode->text(), "2000000000015");
    EXPECT_EQ(w.edt_shoujia->text(), "");
    EXPECT_EQ(w.edt_kucun->text(), "0");

    w.edt_shoujia->setText("9");
    w.btn_tiaomaClick();
    EXPECT_EQ(w.edt_tiaoma->text(), "");
    EXPECT_EQ(w.edt_shoujia->text(), "");
    EXPECT_EQ(toasts().last(), Message("条码异常", "位数少于13,请重新生成!"));

    w.edt_tiaoma->setText("777");
    w.btn_tiaomaClick();
    EXPECT_EQ(w.edt_tiaoma->text(), "777");
    EXPECT_EQ(toasts().last(), Message("服务器连接异常", "获取不到生成的条码"));
    EXPECT_TRUE(platform.clock.sleeps.isEmpty());
}

TEST_F(OnlineStockIn, InterfaceSettingsOpenForTheOwnerOnly)
{
    TFormEnter& w = open();
    CurrentRole = "enter";
    w.dxBarLargeButton4Click();
    EXPECT_EQ(toasts(), QList<Message>{Message("权限不足", "您的权限无法进行数据分析")});
    EXPECT_TRUE(platform.modal.shown.isEmpty());
    CurrentRole = "boss";
    w.lineEdits[0]->setText("line 1");
    w.lineEdits[1]->setText("line 2");
    w.dxBarLargeButton4Click();
    EXPECT_EQ(platform.modal.shown, QStringList{"TFormAPi"});
    EXPECT_EQ(w.lineEdits[0]->text(), "line 1"); // the label design is not touched
    EXPECT_EQ(w.lineEdits[1]->text(), "line 2");
}
