/*
 * Tests the stock-in window TFormEnter in two modes. In standalone mode it works on the local ruku
 * table, and online it works through a scripted test server. Each test gets a window from open()
 * and drives it in one of two ways: it types into the fields with their key filters, or it sets
 * text directly and calls a handler such as btn_tijiaoClick. It then checks field texts, the rows
 * read back with SQL, the captured boxes and toasts, and the requests the server recorded. The two
 * fixtures differ only in how their constructors sign in and script the category endpoints.
 */
#include "app/Session.h"
#include "goods/Barcodes.h"
#include "goods/GoodsValues.h"
#include "goods/LabelFill.h"
#include "goods/StockIn.h"
#include "goods/UnitEnter.h"
#include "services/ConfigFile.h"
#include "services/UDm.h"
#include "tests/goods/GoodsTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using goods_testing::StockInTest;
using testing_support::Message;

namespace {

// Phone the online fixture signs in with. kQuery is the prefix every online request is expected to
// carry, with the same phone and shop_id 1.
const QString kPhone = QStringLiteral("13812345678");
const QString kQuery = QStringLiteral("?phone=13812345678&shop_id=1");

// Collects every item text of a combo box in index order, so a whole list is compared in one
// EXPECT_EQ. An empty box gives an empty list.
QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

} // namespace

// Standalone fixture: the constructor signs in without a server, and the helpers write and read
// ruku directly, around the window.
class StandaloneStockIn : public StockInTest
{
protected:
    StandaloneStockIn() { signInStandalone(); }

    // Category, name, unit, in-price 2.2 and date are fixed, and only barcode, stock, sale and
    // member price vary. That is why lookups below expect edt_jinjia "2.2" and the same goods name
    // every time.
    void addGoods(const QString& barcode, int stock, double price, double memberPrice)
    {
        exec(u"insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, riqi) "
             u"values ('饮料', '可乐 500ml', ?, ?, '瓶', 2.2, ?, ?, '2026/01/02 08:00:00')"_s,
             {barcode, stock, price, memberPrice});
    }
    // Returns the nine columns of the first matching row in the insert's order: 1 is mingcheng, 3
    // shuliang, 6 shoujia, 7 zhekou. With no match the list is empty, and value(i) gives an
    // invalid QVariant.
    QVariantList row(const QString& barcode)
    {
        QSqlQuery q(DM->con_main);
        ExecSql(
            q,
            u"select fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, riqi from ruku "
            u"where bianma = ?"_s,
            {barcode});
        QVariantList out;
        if (q.next())
            for (int i = 0; i < 9; ++i)
                out.append(q.value(i));
        return out;
    }
    // Sets the four fields with setText, so their key filters never run. Tests that need the
    // filters use type() instead.
    void fillEntry(const QString& barcode, const QString& quantity, const QString& inPrice,
                   const QString& price)
    {
        window->edt_tiaoma->setText(barcode);
        window->edt_xinzeng->setText(quantity);
        window->edt_jinjia->setText(inPrice);
        window->edt_shoujia->setText(price);
    }
};

// The ini section "barcode" restores the label design: Edit_title, and Edit3 into lineEdits[2].
// Edit_barcode is not restored even though it is stored. Standalone mode keeps the first-level
// combo disabled and uses the fixed lists, 16 categories and 23 units.
TEST_F(StandaloneStockIn, OpensWithTheDesignDefaultsAndTheStandaloneGreeting)
{
    config::WriteIniValue(ConfigPath, u"barcode"_s, u"Edit_title"_s, u"鲜果店"_s);
    config::WriteIniValue(ConfigPath, u"barcode"_s, u"Edit3"_s, u"产地: 烟台"_s);
    config::WriteIniValue(ConfigPath, u"barcode"_s, u"Edit_barcode"_s, u"999"_s);
    TFormEnter& w = open();
    EXPECT_EQ(w.windowTitle(), u"入库数据管理"_s);
    EXPECT_EQ(w.Edit_title->text(), u"鲜果店"_s);
    EXPECT_EQ(w.lineEdits[2]->text(), u"产地: 烟台"_s);
    EXPECT_EQ(w.lineEdits[0]->text(), u""_s);
    EXPECT_EQ(w.Edit_barcode->text(), u""_s); // the label barcode is never restored
    EXPECT_FALSE(w.cbb_yijifenlei->isEnabled());
    EXPECT_EQ(w.cbb_fenlei->count(), 16);
    EXPECT_EQ(w.cbb_fenlei->currentText(), u"食品"_s);
    EXPECT_EQ(w.cbb_danwei->count(), 23);
    EXPECT_EQ(w.cbb_danwei->currentText(), u"个"_s);
    EXPECT_EQ(w.lbl_tijiao->text(), u"(暂未提交)"_s);
    EXPECT_EQ(toasts(), QList<Message>{Message(u"您好"_s, u"单机模式已启动"_s)});
    EXPECT_TRUE(server.requests().isEmpty());
}

// The first goods have member price 3.2 below sale price 3.5, so the member box is checked. The
// second have 3 and 3, so the box is cleared, yet edt_zhekou still shows 3. An unknown code only
// sets the stock to 0.
TEST_F(StandaloneStockIn, LookupFillsTheFieldsAndTellsAMemberPriceFromNone)
{
    addGoods(u"6901234567892"_s, 12, 3.5, 3.2);
    addGoods(u"6901234567893"_s, 4, 3, 3);
    TFormEnter& w = open();
    // Set before the lookup to show that the lookup leaves the unit alone.
    w.cbb_danwei->setEditText(u"箱"_s);

    type(w.edt_tiaoma, u"6901234567892"_s);
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(w.edt_kucun->text(), u"12"_s);
    EXPECT_EQ(w.edt_shoujia->text(), u"3.5"_s);
    EXPECT_EQ(w.edt_jinjia->text(), u"2.2"_s);
    EXPECT_EQ(w.edt_mingcheng->text(), u"可乐 500ml"_s);
    EXPECT_EQ(w.cbb_fenlei->currentText(), u"饮料"_s);
    EXPECT_TRUE(w.chk_zhekou->isChecked());
    EXPECT_EQ(w.edt_zhekou->text(), u"3.2"_s);
    EXPECT_EQ(w.cbb_danwei->currentText(), u"箱"_s); // the unit is not read

    w.edt_tiaoma->clear();
    type(w.edt_tiaoma, u"6901234567893"_s);
    pressEnter(w.edt_tiaoma);
    EXPECT_FALSE(w.chk_zhekou->isChecked());
    EXPECT_EQ(w.edt_zhekou->text(), u"3"_s);

    // Unknown goods: stock 0, the rest stays as it was.
    w.edt_tiaoma->clear();
    type(w.edt_tiaoma, u"111"_s);
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(w.edt_kucun->text(), u"0"_s);
    EXPECT_EQ(w.edt_mingcheng->text(), u"可乐 500ml"_s);
}

// Only digits pass: "69a 01-2" keeps 6,9,0,1,2. Every key copies the field into Edit_barcode and
// resets the submit label. In this field a single Backspace empties the whole code, unlike the
// numeric fields.
TEST_F(StandaloneStockIn, BarcodeFieldKeysAndTheLabelBarcode)
{
    TFormEnter& w = open();
    w.lbl_tijiao->setText(u"(提交成功!)"_s);
    type(w.edt_tiaoma, u"69a 01-2"_s);
    EXPECT_EQ(w.edt_tiaoma->text(), u"69012"_s);
    EXPECT_EQ(w.Edit_barcode->text(), u"69012"_s); // level with the field after every key
    EXPECT_EQ(w.lbl_tijiao->text(), u"(暂未提交)"_s);
    QTest::keyClick(w.edt_tiaoma, Qt::Key_Backspace);
    EXPECT_EQ(w.edt_tiaoma->text(), u""_s);
    EXPECT_EQ(w.Edit_barcode->text(), u""_s);
}

// In-price lets one decimal point through. "1a2.5.0 " drops the a, the second point and the blank,
// leaving "12.50". Quantity and both print counts take digits only, so "-7" loses its sign. Enter
// never changes what was kept.
TEST_F(StandaloneStockIn, NumericFieldsTakeOnlyTheirCharacters)
{
    TFormEnter& w = open();
    struct Case
    {
        QLineEdit* field;
        QString typed, kept;
    };
    const QList<Case> cases{{w.edt_xinzeng, u"1a2. 3"_s, u"123"_s},
                            {w.edt_jinjia, u"1a2.5.0 "_s, u"12.50"_s},
                            {w.edt_dadayinshu, u"x10."_s, u"10"_s},
                            {w.Edit_xiaodayinshu, u"-7"_s, u"7"_s},
                            {w.edt_shoujia, u"3x "_s, u"3x "_s}}; // the sale price has no filter
    for (const Case& c : cases) {
        type(c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.kept) << c.field->objectName().toStdString();
        pressEnter(c.field);
        EXPECT_EQ(c.field->text(), c.kept);
    }
    // With the cursor at the end, Backspace in a numeric field removes one character, not the
    // whole text as in the barcode field.
    w.edt_xinzeng->setText(u"12"_s);
    w.edt_xinzeng->setCursorPosition(2);
    QTest::keyClick(w.edt_xinzeng, Qt::Key_Backspace);
    EXPECT_EQ(w.edt_xinzeng->text(), u"1"_s);
}

// Keys as X11 delivers them: Delete deletes in every filtered field, Tab moves on, and text pasted
// with Ctrl+V passes the same filter as typed text.
TEST_F(StandaloneStockIn, EditingKeysPassAndPastedTextIsFiltered)
{
    TFormEnter& w = open();
    w.show();
    // For each filtered field: Delete at cursor 1 of "1234" removes the "2". Escape leaves the
    // text. A pasted code with a trailing blank arrives trimmed. "AB C'9" leaves the field empty:
    // the whole paste is refused, not filtered down to "9".
    for (QLineEdit* field :
         {w.edt_tiaoma, w.edt_xinzeng, w.edt_jinjia, w.edt_dadayinshu, w.Edit_xiaodayinshu}) {
        const std::string name = field->objectName().toStdString();
        field->setText(u"1234"_s);
        field->setCursorPosition(1);
        testing_support::x11Key(field, Qt::Key_Delete, u"\x7f"_s);
        EXPECT_EQ(field->text(), u"134"_s) << name;
        testing_support::x11Key(field, Qt::Key_Escape, u"\x1b"_s);
        EXPECT_EQ(field->text(), u"134"_s) << name;

        field->clear();
        QApplication::clipboard()->setText(u"6901234567892 "_s);
        testing_support::x11Key(field, Qt::Key_V, u"\x16"_s, Qt::ControlModifier);
        EXPECT_EQ(field->text(), u"6901234567892"_s) << name;
        field->clear();
        QApplication::clipboard()->setText(u"AB C'9"_s);
        testing_support::x11Key(field, Qt::Key_V, u"\x16"_s, Qt::ControlModifier);
        EXPECT_EQ(field->text(), u""_s) << name;
    }
    // Tab from the barcode field reaches the generate button, so the filter does not swallow it.
    w.edt_tiaoma->setFocus();
    testing_support::x11Key(w.edt_tiaoma, Qt::Key_Tab, u"\t"_s);
    EXPECT_EQ(w.focusWidget(), static_cast<QWidget*>(w.btn_tiaoma));
}

// A barcode pasted with a trailing blank is the same goods: the look-up finds them and the submit
// adds to their stock instead of inserting a second row; a code with other characters is refused
// before any look-up or insert.
TEST_F(StandaloneStockIn, PastedBarcodesAreTrimmedAndChecked)
{
    // QLineEdit::paste is trimmed like the Ctrl+V key. The submit then adds the 2 to the stored 5,
    // giving 7 in the same row.
    addGoods(u"6901234567892"_s, 5, 3, 3);
    TFormEnter& w = open();
    QApplication::clipboard()->setText(u"6901234567892 "_s);
    w.edt_tiaoma->paste();
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(w.edt_kucun->text(), u"5"_s);
    w.edt_xinzeng->setText(u"2"_s);
    w.edt_shoujia->setText(u"3"_s);
    w.btn_tijiaoClick();
    EXPECT_EQ(column(u"select shuliang from ruku"_s), QStringList{u"7"_s});

    // Each code is set directly, so it skips the key filter. Lookup and submit must both refuse
    // it: no second row is written. The three codes give six boxes, the last carrying the
    // digits-only message.
    for (const char* code : {"AB C'9", "69 01", "6901234567892x"}) {
        w.edt_tiaoma->setText(
            QString::fromLatin1(code)); // text that arrives without the filter (set by code)
        pressEnter(w.edt_tiaoma);
        w.edt_xinzeng->setText(u"1"_s);
        w.edt_jinjia->setText(u"1"_s);
        w.edt_shoujia->setText(u"1"_s);
        w.btn_tijiaoClick();
    }
    EXPECT_EQ(column(u"select bianma from ruku"_s), QStringList{u"6901234567892"_s});
    EXPECT_EQ(boxes().size(), 6);
    EXPECT_TRUE(boxes().back().second.contains(u"条码只能由数字组成"_s));
}

// Goods sold by weight: their arrival typed in kilograms is kept in grams with their PLU, shown
// again in kilograms; a PLU is 5 or 6 digits and belongs to one goods only.
TEST_F(StandaloneStockIn, WeighedGoodsAreStockedInGramsWithTheirPlu)
{
    TFormEnter& w = open();
    fillEntry(u"6930000000017"_s, u"1.5"_s, u"8"_s, u"12.8"_s);
    // setChecked does not emit clicked, so the handler is called by hand to switch the window to
    // weighed entry.
    w.chk_chengzhong->setChecked(true);
    w.chk_chengzhongClick();
    // Four digits are below the 5 to 6 the PLU needs, so nothing is written. "012345" is stored as
    // text with its leading zero, and 1.5 kg becomes 1500.
    w.edt_plu->setText(u"0123"_s);
    w.btn_tijiaoClick();
    EXPECT_TRUE(column(u"select bianma from ruku"_s).isEmpty());
    w.edt_plu->setText(u"012345"_s);
    w.btn_tijiaoClick();
    EXPECT_EQ(column(u"select shuliang || ' ' || w.plu from ruku join ruku_weighed w using (bianma)"_s),
              QStringList{u"1500 012345"_s});

    // A second goods with the same PLU is refused, and the box names the barcode that already
    // holds it.
    fillEntry(u"6930000000024"_s, u"2"_s, u"3"_s, u"6"_s);
    w.edt_plu->setText(u"012345"_s);
    w.btn_tijiaoClick();
    EXPECT_TRUE(boxes().last().second.contains(u"已用于商品 6930000000017"_s));

    // The lookup turns 1500 grams back into "1.5", re-checks the weighed box and switches the
    // price label to per kilogram.
    w.edt_tiaoma->setText(u"6930000000017"_s);
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(w.edt_kucun->text(), u"1.5"_s);
    EXPECT_TRUE(w.chk_chengzhong->isChecked());
    EXPECT_EQ(w.lbl10->text(), u"售价(元/kg):"_s);
}

TEST_F(StandaloneStockIn, SubmitInsertsNewGoodsVerbatimWithTheMemberPriceRule)
{
    TFormEnter& w = open();
    // The fake local time is set back by the fake uptime, so the stamp written into riqi reads
    // 2026/05/20 10:00:00.
    platform.clock.local = QDateTime(QDate(2026, 5, 20), QTime(10, 0, 0)).addMSecs(-platform.clock.uptime);
    // Quote, ampersand and double quotes must reach the table unchanged.
    const QString name = QStringLiteral("O'Neil & \"可乐\"");

    fillEntry(u"6901234567892"_s, u"10"_s, u"2.50"_s, u"3.5"_s);
    w.edt_mingcheng->setText(name);
    w.cbb_fenlei->setEditText(u"饮料"_s);
    w.cbb_danwei->setEditText(u"瓶"_s);
    // "2.50" is stored as the number 2.5. With the member box unchecked, zhekou takes the sale
    // price 3.5. A successful insert clears the entry fields but keeps the quantity for the next
    // goods.
    w.btn_tijiaoClick();
    EXPECT_EQ(row(u"6901234567892"_s), (QVariantList{u"饮料"_s, name, u"6901234567892"_s, 10, u"瓶"_s, 2.5,
                                                     3.5, 3.5, u"2026/05/20 10:00:00"_s}));
    EXPECT_EQ(w.lbl_tijiao->text(), u"(提交成功!)"_s);
    for (QLineEdit* e : {w.edt_mingcheng, w.edt_tiaoma, w.edt_jinjia, w.edt_shoujia, w.edt_zhekou})
        EXPECT_EQ(e->text(), u""_s) << e->objectName().toStdString();
    EXPECT_EQ(w.edt_xinzeng->text(), u"10"_s);

    fillEntry(u"6901234567893"_s, u"1"_s, u"2"_s, u"3"_s);
    w.chk_zhekou->setChecked(true);
    w.edt_zhekou->setText(u"2.8"_s);
    // With the box checked, zhekou is the typed member price 2.8 instead of the sale price.
    w.btn_tijiaoClick();
    EXPECT_EQ(row(u"6901234567893"_s).value(7), 2.8);
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(StandaloneStockIn, SubmitOfKnownGoodsAddsTheArrivalToTheStockFieldOnly)
{
    addGoods(u"6901234567892"_s, 12, 3.5, 3.2);
    TFormEnter& w = open();
    type(w.edt_tiaoma, u"6901234567892"_s);
    pressEnter(w.edt_tiaoma);
    w.edt_xinzeng->setText(u"5"_s);
    w.edt_mingcheng->setText(u"改名"_s);
    w.edt_shoujia->setText(u"9"_s);
    // For known goods only shuliang changes, 12 + 5 = 17. The renamed name and the new price 9 are
    // ignored, and no second row appears.
    w.btn_tijiaoClick();
    const QVariantList r = row(u"6901234567892"_s);
    EXPECT_EQ(r.value(3), 17);
    EXPECT_EQ(r.value(1), u"可乐 500ml"_s);
    EXPECT_EQ(r.value(6), 3.5);
    EXPECT_EQ(scalar(u"select count(*) from ruku"_s).toInt(), 1);
    EXPECT_EQ(w.lbl_tijiao->text(), u"(提交成功!)"_s);
}

// The stock field adds to the stored stock only for the goods it was looked up for, and only once.
TEST_F(StandaloneStockIn, AStockFieldOfOtherGoodsOrOfAnEarlierSubmitIsNeverAdded)
{
    addGoods(u"6901234567892"_s, 12, 3.5, 3.2);
    addGoods(u"6901234567893"_s, 40, 3, 3);
    TFormEnter& w = open();
    type(w.edt_tiaoma, u"6901234567892"_s);
    pressEnter(w.edt_tiaoma);
    ASSERT_EQ(w.edt_kucun->text(), u"12"_s);
    // Another code scanned without Enter: the field still shows the first goods' stock.
    w.edt_tiaoma->clear();
    type(w.edt_tiaoma, u"6901234567893"_s);
    w.chk_zhekou->setChecked(false);
    fillEntry(u"6901234567893"_s, u"5"_s, u"2"_s, u"3"_s);
    // The stock shown belongs to 6901234567892, but the code is 6901234567893, so the submit is
    // refused with the look-up-first box.
    w.btn_tijiaoClick();
    const Message lookUpFirst(u"提示"_s, u"请先在商品条码中回车查询该商品的库存,再点击提交"_s);
    EXPECT_EQ(boxes(), (QList<Message>{lookUpFirst}));
    // The goods looked up are submitted once; a second submit needs a new lookup.
    fillEntry(u"6901234567892"_s, u"5"_s, u"2"_s, u"3"_s);
    // The earlier refusal did not spend the lookup of 6901234567892, so this submit adds 5 to 12.
    // A repeat without a new Enter is refused, and both stocks stay at 17 and 40.
    w.btn_tijiaoClick();
    EXPECT_EQ(column(u"select shuliang from ruku order by bianma"_s), (QStringList{u"17"_s, u"40"_s}));
    fillEntry(u"6901234567892"_s, u"5"_s, u"2"_s, u"3"_s);
    w.btn_tijiaoClick();
    EXPECT_EQ(boxes(), (QList<Message>{lookUpFirst, lookUpFirst}));
    EXPECT_EQ(column(u"select shuliang from ruku order by bianma"_s), (QStringList{u"17"_s, u"40"_s}));
}

// The arrived quantity stays with its goods, typed the way a clerk types: another barcode looked
// up clears it and shows that goods' stock, so the digits typed next are not appended to the old
// quantity; a submit keeps it for more of the same goods.
TEST_F(StandaloneStockIn, TheArrivedQuantityStaysWithItsGoods)
{
    addGoods(u"6901234567892"_s, 12, 3.5, 3.2);
    addGoods(u"6901234567893"_s, 40, 3, 3);
    TFormEnter& w = open();
    type(w.edt_tiaoma, u"6901234567892"_s);
    pressEnter(w.edt_tiaoma);
    // This quantity was typed for the first goods. The lookup of other goods below drops it, so it
    // is never submitted.
    type(w.edt_xinzeng, u"30"_s);

    // One Backspace empties the barcode field before the next code is typed.
    QTest::keyClick(w.edt_tiaoma, Qt::Key_Backspace);
    type(w.edt_tiaoma, u"6901234567893"_s);
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(w.edt_xinzeng->text(), u""_s);
    EXPECT_EQ(w.edt_kucun->text(), u"40"_s);
    type(w.edt_xinzeng, u"20"_s);
    // A real button click this time. The quantity 20 stays after the submit, while the code is
    // cleared.
    w.btn_tijiao->click();
    EXPECT_EQ(w.edt_xinzeng->text(), u"20"_s);

    // A new lookup of the same goods keeps the quantity and shows 40 + 20 = 60. The next submit
    // makes it 80, and 6901234567892 keeps its 12.
    type(w.edt_tiaoma, u"6901234567893"_s);
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(w.edt_xinzeng->text(), u"20"_s);
    EXPECT_EQ(w.edt_kucun->text(), u"60"_s);
    w.btn_tijiao->click();
    EXPECT_EQ(column(u"select bianma || ':' || shuliang from ruku order by bianma"_s),
              (QStringList{u"6901234567892:12"_s, u"6901234567893:80"_s}));
    EXPECT_TRUE(boxes().isEmpty());
}

// Another till or program writing to the same database file between the look-up and "提交": the
// arrival is added to the stock as stored at the submit, never to the number the window showed.
TEST_F(StandaloneStockIn, WritesOfAnotherConnectionBetweenLookUpAndSubmitAreKept)
{
    // A second named connection to the same SQLite file. The local handle goes out of scope at
    // once, so only the name refers to it until removeDatabase at the end.
    const QString other = u"other-writer"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, other);
        db.setDatabaseName(dbPath);
        ASSERT_TRUE(db.open());
    }
    struct Case
    {
        QString barcode;
        std::optional<int> stock; // stored before the look-up
        QString otherWrite;       // what the other connection does after it
        QStringList stored;
        QList<Message> boxes;
    };
    // Case 1: the lookup sees 10, the other writer adds 10, and the submit of 5 gives 25, not 15.
    // Case 2: no row at lookup, the other inserts 10, and the submit adds to it, giving 15 instead
    // of a second row. Case 3: 999999998 + 5 passes the bound 1000000000, so the submit is refused
    // and the row stays.
    const QList<Case> cases{
        {u"6901234567892"_s,
         10,
         u"update ruku set shuliang = shuliang + 10 where bianma = ?"_s,
         {u"6901234567892:25"_s},
         {}},
        {u"6901234567893"_s,
         std::nullopt,
         u"insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, riqi) "
         u"values ('饮料', '可乐', ?, 10, '瓶', 2, 3, 3, '2026/01/02 08:00:00')"_s,
         {u"6901234567893:15"_s},
         {}},
        {u"6901234567894"_s,
         10,
         u"update ruku set shuliang = 999999998 where bianma = ?"_s,
         {u"6901234567894:999999998"_s},
         {Message(u"提示"_s, stockin::OutOfBoundsText(u"库存"_s, u"1000000000"_s))}},
    };
    TFormEnter& w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.barcode.toStdString());
        // Each case starts from an empty table and no captured boxes.
        exec(u"delete from ruku"_s);
        platform.messages.boxes.clear();
        if (c.stock)
            addGoods(c.barcode, *c.stock, 3, 3);
        QTest::keyClick(w.edt_tiaoma, Qt::Key_Backspace);
        type(w.edt_tiaoma, c.barcode);
        pressEnter(w.edt_tiaoma);
        // Cleared so the typed 5 is not appended to a quantity left in the field.
        w.edt_xinzeng->clear();
        type(w.edt_xinzeng, u"5"_s);
        w.edt_jinjia->setText(u"2"_s);
        w.edt_shoujia->setText(u"3"_s);

        QSqlQuery q(QSqlDatabase::database(other));
        ExecSql(q, c.otherWrite, {c.barcode});
        // Releases the other connection's statement before the window writes to the file.
        q.finish();
        w.btn_tijiao->click();

        EXPECT_EQ(column(u"select bianma || ':' || shuliang from ruku"_s), c.stored);
        EXPECT_EQ(boxes(), c.boxes);
    }
    QSqlDatabase::database(other).close();
    QSqlDatabase::removeDatabase(other);
}

TEST_F(StandaloneStockIn, NothingIsWrittenWhenAFieldIsEmptyOrNotANumber)
{
    addGoods(u"6901234567892"_s, 12, 3.5, 3.2);
    TFormEnter& w = open();
    struct Case
    {
        QString barcode, quantity, inPrice, price;
        bool member;
        QString memberPrice, stock;
        Message box;
    };
    const Message empty(u"提示"_s, u"请填写好以上数据信息再点击提交按钮"_s);
    // The cases check in this order: any empty field gives the fill-in box. Then each bad number
    // names its own field, even the empty member price when the box is checked. Known goods
    // without a lookup get the look-up-first box.
    const QList<Case> cases{
        {u""_s, u"1"_s, u"2"_s, u"3"_s, false, u""_s, u""_s, empty},
        {u"555"_s, u"1"_s, u""_s, u"3"_s, false, u""_s, u""_s, empty},
        {u"555"_s, u"1"_s, u"2"_s, u"3元"_s, false, u""_s, u""_s,
         Message(u"提示"_s, u"商品售价填写有误,请填写有效的数字"_s)},
        {u"555"_s, u"1"_s, u"2"_s, u"3"_s, true, u""_s, u""_s,
         Message(u"提示"_s, u"会员折后价填写有误,请填写有效的数字"_s)},
        {u"555"_s, u"1"_s, u"2;drop"_s, u"3"_s, false, u""_s, u""_s,
         Message(u"提示"_s, u"商品进价填写有误,请填写有效的数字"_s)},
        // Known goods whose stock was never looked up.
        {u"6901234567892"_s, u"1"_s, u"2"_s, u"3"_s, false, u""_s, u""_s,
         Message(u"提示"_s, u"请先在商品条码中回车查询该商品的库存,再点击提交"_s)},
    };
    for (const Case& c : cases) {
        platform.messages.boxes.clear();
        fillEntry(c.barcode, c.quantity, c.inPrice, c.price);
        w.chk_zhekou->setChecked(c.member);
        w.edt_zhekou->setText(c.memberPrice);
        // Emptied each time so no stock from an earlier case can count as a lookup.
        w.edt_kucun->setText(c.stock);
        w.lbl_tijiao->setText(u"(暂未提交)"_s);
        w.btn_tijiaoClick();
        // Each case shows exactly one box, keeps the label unsubmitted and the barcode as typed.
        // The row of 6901234567892 keeps 12.
        EXPECT_EQ(boxes(), QList<Message>{c.box}) << c.barcode.toStdString() << c.price.toStdString();
        EXPECT_EQ(w.lbl_tijiao->text(), u"(暂未提交)"_s);
        EXPECT_EQ(w.edt_tiaoma->text(), c.barcode);
    }
    EXPECT_EQ(column(u"select bianma || ':' || shuliang from ruku"_s), QStringList{u"6901234567892:12"_s});
}

TEST_F(StandaloneStockIn, GenerationHandsOutANewCodeAndResetsTheEntry)
{
    // The code of 10:00:01 is already in the table, as EAN-13 and in fourteen digits.
    addGoods(u"20260520100001"_s, 1, 1, 1);
    // The same second as an EAN-13, so the generator must skip both forms of the 10:00:01 code.
    addGoods(barcodes::TimestampEan13(QDateTime(QDate(2026, 5, 20), QTime(10, 0, 1))), 1, 1, 1);
    TFormEnter& w = open();
    // 600 ms before 10:00:00 once uptime is added, so successive clicks reach the taken second
    // within a short span.
    platform.clock.local =
        QDateTime(QDate(2026, 5, 20), QTime(10, 0, 0)).addMSecs(-platform.clock.uptime - 600);
    for (QLineEdit* e :
         {w.edt_jinjia, w.edt_shoujia, w.edt_zhekou, w.edt_xinzeng, w.edt_dadayinshu, w.Edit_xiaodayinshu})
        e->setText(u"7"_s);
    w.edt_mingcheng->setText(u"保留"_s);
    w.chk_zhekou->setChecked(true);
    w.lbl_tijiao->setText(u"(提交成功!)"_s);

    // Generation clears prices, member price, quantity and both print counts, sets stock to 0 and
    // resets the submit label. It keeps the name and the member box.
    w.btn_tiaomaClick();
    const QString first = w.edt_tiaoma->text();
    // At the label printer's 203 dpi fourteen digits do not fit the 25*15 label: EAN-13, which does.
    EXPECT_TRUE(barcodes::IsValidEan13(first)) << first.toStdString();
    EXPECT_TRUE(first.startsWith(u"260520"_s)) << first.toStdString();
    EXPECT_EQ(w.Edit_barcode->text(), first);
    for (QLineEdit* e :
         {w.edt_jinjia, w.edt_shoujia, w.edt_zhekou, w.edt_xinzeng, w.edt_dadayinshu, w.Edit_xiaodayinshu})
        EXPECT_EQ(e->text(), u""_s) << e->objectName().toStdString();
    EXPECT_EQ(w.edt_kucun->text(), u"0"_s);
    EXPECT_EQ(w.lbl_tijiao->text(), u"(暂未提交)"_s);
    EXPECT_EQ(w.edt_mingcheng->text(), u"保留"_s);
    EXPECT_TRUE(w.chk_zhekou->isChecked());

    // Two clicks in a row and a code already in the table: three different codes.
    w.btn_tiaomaClick();
    const QString second = w.edt_tiaoma->text();
    w.btn_tiaomaClick();
    const QString third = w.edt_tiaoma->text();
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    // None of the three codes starts with the twelve digits of the taken 10:00:01 code.
    for (const QString& code : {first, second, third}) {
        EXPECT_TRUE(barcodes::IsValidEan13(code)) << code.toStdString();
        EXPECT_FALSE(code.startsWith(u"260520100001"_s));
    }
    // The 25*15 label takes it as it is at 203 dpi.
    platform::LabelReport small;
    // Loads the 25*15 template from the program folder and fills every label object with the third
    // code. problems(203) must list nothing.
    ASSERT_TRUE(small.loadFromFile(
        labelfill::LabelTemplatePath(goods_testing::programFolder(), labelfill::Template2515)));
    small.setBeforePrint([&](platform::LabelObject& o) { o.text = third; });
    small.prepare();
    EXPECT_EQ(small.problems(203), QStringList{});

    // A 300 dpi label printer carries fourteen digits on every label: the codes keep them.
    labels.dpi = 300;
    w.btn_tiaomaClick();
    EXPECT_EQ(w.edt_tiaoma->text().size(), 14);
    EXPECT_TRUE(w.edt_tiaoma->text().startsWith(u"20260520"_s));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(StandaloneStockIn, ToolbarRefusals)
{
    TFormEnter& w = open();
    platform.toaster.toasts.clear();
    // Standalone the owner sets the server address too (a wrong one is put right here).
    w.dxBarLargeButton4Click();
    EXPECT_EQ(platform.modal.shown, QStringList{u"TFormAPi"_s});
    CurrentRole = u"enter"_s;
    w.dxBarLargeButton2Click();
    w.dxBarLargeButton5Click();
    const Message analysis(u"权限不足"_s, u"您的权限无法进行数据分析"_s);
    EXPECT_EQ(toasts(), (QList<Message>{analysis, analysis}));
    EXPECT_EQ(platform.modal.shown, QStringList{u"TFormAPi"_s});
}

// Online fixture: signs in with a phone as owner. The second-level handler answers by pid: pid=2
// gets ids 21 and 22, any other pid gets 11 and 12.
class OnlineStockIn : public StockInTest
{
protected:
    OnlineStockIn()
    {
        signInOnline(kPhone, u"boss"_s);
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
    // Opening asks for the first level, then the second level of the first entry, id 1. The first
    // id of each list becomes SelectedPid and SelectedTypeId.
    EXPECT_EQ(server.requests(),
              (QStringList{u"/pconeList"_s + kQuery, u"/pctwoList"_s + kQuery + u"&pid=1"_s}));
    EXPECT_TRUE(w.cbb_yijifenlei->isEnabled());
    EXPECT_EQ(items(w.cbb_yijifenlei), (QStringList{u"食品"_s, u"日用品"_s}));
    EXPECT_EQ(items(w.cbb_fenlei), (QStringList{u"零食"_s, u"饮料"_s}));
    EXPECT_EQ(SelectedPid, u"1"_s);
    EXPECT_EQ(SelectedTypeId, u"11"_s);
    EXPECT_TRUE(toasts().isEmpty());

    // Choosing a first level reloads the second.
    server.clearRequests();
    w.cbb_yijifenlei->setCurrentIndex(1);
    w.cbb_yijifenleiChange();
    EXPECT_EQ(SelectedPid, u"2"_s);
    EXPECT_EQ(items(w.cbb_fenlei), (QStringList{u"洗护"_s, u"纸品"_s}));
    EXPECT_EQ(SelectedTypeId, u"21"_s);
    w.cbb_fenlei->setCurrentIndex(1);
    w.cbb_fenleiChange();
    EXPECT_EQ(SelectedTypeId, u"22"_s);
    // After the clear, the two change handlers send three requests together: the first-level list
    // again and the pid=2 sublist twice. SelectedTypeId follows the chosen second-level item.
    EXPECT_EQ(server.requests(),
              (QStringList{u"/pconeList"_s + kQuery, u"/pctwoList"_s + kQuery + u"&pid=2"_s,
                           u"/pctwoList"_s + kQuery + u"&pid=2"_s}));
}

TEST_F(OnlineStockIn, EmptyCategoryListsAreReported)
{
    // A shop without categories is asked to add them; nothing more is asked of the server.
    server.reply("pconeList", R"({"status":"200","data":[]})");
    TFormEnter& w = open();
    EXPECT_EQ(server.requests().last(), u"/pconeList"_s + kQuery);
    EXPECT_EQ(toasts(), (QList<Message>{Message(u"入库提示"_s, u"请先在后台添加商品分类"_s)}));
    EXPECT_EQ(w.cbb_fenlei->count(), 0);

    // A second-level list that is no list at all stays a server fault.
    server.reply("pconeList", R"({"status":"200","data":[{"name":"食品","id":"3"}]})");
    // "{}" has no data list, which is reported as a server fault. The second window opened also
    // leaves its combo empty.
    server.handle("pctwoList", [](const std::string&) {
        return testing_support::TestServer::Reply{200, "{}"};
    });
    platform.toaster.toasts.clear();
    TFormEnter& again = open();
    EXPECT_EQ(server.requests().last(), u"/pctwoList"_s + kQuery + u"&pid=3"_s);
    EXPECT_EQ(toasts(), (QList<Message>{Message(u"服务器异常"_s, u"用户类型获取为空"_s)}));
    EXPECT_EQ(again.cbb_fenlei->count(), 0);
}

// A login that is no phone number gets the built-in list without any request. Owners see 17
// entries and "enter" 16, with the same item at index 9.
TEST_F(OnlineStockIn, AccountsWithoutAPhoneNumberGetTheFixedList)
{
    for (const QString& role : {u"boss"_s, u"enter"_s}) {
        signInOnline(u"shop-admin"_s, role);
        server.clearRequests();
        TFormEnter& w = open();
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_FALSE(w.cbb_yijifenlei->isEnabled());
        EXPECT_EQ(w.cbb_fenlei->count(), role == u"boss" ? 17 : 16);
        EXPECT_EQ(w.cbb_fenlei->itemText(9), u"老年装"_s);
        EXPECT_EQ(w.cbb_fenlei->currentText(), u"饮料"_s);
    }
}

// A lookup sends four requests: the goods search, with bar_code and an extra tdsourcetag
// parameter, then pcList for their categories. After that come both category lists, reloaded for
// the found first-level id 2.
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
    w.edt_zhekou->setText(u"1"_s);
    type(w.edt_tiaoma, u"6901234567892"_s);
    pressEnter(w.edt_tiaoma);

    // vip_price "no" clears the member box and edt_zhekou, though both were set before. Unlike
    // standalone, the unit is taken from the reply.
    EXPECT_EQ(
        server.requests(),
        (QStringList{u"/pcBarSearch"_s + kQuery + u"&bar_code=6901234567892&tdsourcetag=s_pctim_aiomsg"_s,
                     u"/pcList"_s + kQuery + u"&bar_code=6901234567892"_s, u"/pconeList"_s + kQuery,
                     u"/pctwoList"_s + kQuery + u"&pid=2"_s}));
    EXPECT_EQ(w.edt_mingcheng->text(), u"洗发水 & 护发素"_s);
    EXPECT_EQ(w.edt_shoujia->text(), u"29.9"_s);
    EXPECT_EQ(w.edt_jinjia->text(), u"18"_s);
    EXPECT_EQ(w.edt_kucun->text(), u"7"_s);
    EXPECT_EQ(w.cbb_danwei->currentText(), u"瓶"_s);
    EXPECT_FALSE(w.chk_zhekou->isChecked());
    EXPECT_EQ(w.edt_zhekou->text(), u""_s);
    EXPECT_EQ(w.cbb_yijifenlei->currentText(), u"日用品"_s);
    EXPECT_EQ(w.cbb_fenlei->currentText(), u"纸品"_s);
    EXPECT_EQ(SelectedPid, u"2"_s);
    EXPECT_EQ(SelectedTypeId, u"22"_s); // from "pid" of twolist
    EXPECT_EQ(w.Edit_barcode->text(), u"6901234567892"_s);
}

// Online too: a look-up of other goods that gets no reply leaves neither the old quantity nor the
// old goods' stock in the window.
TEST_F(OnlineStockIn, ALookUpOfOtherGoodsWithoutReplyKeepsNoOldQuantity)
{
    TFormEnter& w = open();
    // Only 6901234567892 is known. Any other code gets HTTP 404.
    server.handle("pcBarSearch", [](const std::string& target) -> testing_support::TestServer::Reply {
        if (target.find("bar_code=6901234567892") == std::string::npos)
            return {404, ""};
        return {200, R"({"status":"200","data":{"name":"可乐","price":"3.5","vip_price":"no",
                          "in_price":"2","stock":7,"unit":"瓶"}})"};
    });
    type(w.edt_tiaoma, u"6901234567892"_s);
    pressEnter(w.edt_tiaoma);
    ASSERT_EQ(w.edt_kucun->text(), u"7"_s);
    type(w.edt_xinzeng, u"30"_s);
    QTest::keyClick(w.edt_tiaoma, Qt::Key_Backspace);
    type(w.edt_tiaoma, u"6901234567893"_s);
    pressEnter(w.edt_tiaoma);
    // On this failed lookup both fields end up empty. The stock is not 0 as in the standalone
    // unknown-goods case.
    EXPECT_EQ(w.edt_xinzeng->text(), u""_s);
    EXPECT_EQ(w.edt_kucun->text(), u""_s);
}

TEST_F(OnlineStockIn, UnknownGoodsAndUnknownCategoriesKeepTheShownCategory)
{
    TFormEnter& w = open();
    w.cbb_fenlei->setCurrentIndex(1);
    w.cbb_fenleiChange();
    ASSERT_EQ(SelectedTypeId, u"12"_s);
    server.clearRequests();
    // Status 401 from the search means unknown goods. The entry fields and the member box are
    // cleared, but the categories from pcList are not applied. The selection stays at 1 and 12.
    server.reply("pcBarSearch", R"({"status":"401"})");
    server.reply(
        "pcList",
        R"({"status":"200","onelist":{"name":"家电","id":"9"},"twolist":{"name":"冰箱","pid":"99"}})");
    for (QLineEdit* e : {w.edt_jinjia, w.edt_shoujia, w.edt_mingcheng, w.edt_kucun, w.edt_zhekou})
        e->setText(u"x"_s);
    w.chk_zhekou->setChecked(true);
    type(w.edt_tiaoma, u"123"_s);
    pressEnter(w.edt_tiaoma);

    EXPECT_EQ(toasts(), QList<Message>{Message(u"入库提示"_s, u"该条码商品不存在"_s)});
    for (QLineEdit* e : {w.edt_jinjia, w.edt_shoujia, w.edt_mingcheng, w.edt_kucun, w.edt_zhekou})
        EXPECT_EQ(e->text(), u""_s) << e->objectName().toStdString();
    EXPECT_FALSE(w.chk_zhekou->isChecked());
    EXPECT_EQ(server.requests().size(), 2); // the category request still runs; nothing is reloaded
    EXPECT_EQ(w.cbb_yijifenlei->currentText(), u"食品"_s);
    EXPECT_EQ(w.cbb_fenlei->currentText(), u"饮料"_s);
    EXPECT_EQ(SelectedPid, u"1"_s);
    EXPECT_EQ(SelectedTypeId, u"12"_s);

    // When pcList itself fails, the category-fault toast follows the unknown-goods one.
    server.reply("pcList", R"({"status":"401"})");
    w.edt_tiaoma->clear();
    type(w.edt_tiaoma, u"123"_s);
    pressEnter(w.edt_tiaoma);
    EXPECT_EQ(toasts().last(), Message(u"服务器异常"_s, u"商品类型异常"_s));
}

TEST_F(OnlineStockIn, SubmitSendsTheEntryAndReportsTheOutcome)
{
    TFormEnter& w = open();
    server.clearRequests();
    // The two scripted replies answer the first and second submit in order.
    server.replies("pcAddGoods", {R"({"status":"200"})", R"({"status":"401","msg":"条码已被其他商品使用"})"});
    SelectedTypeId = u"12"_s;
    w.edt_mingcheng->setText(u"可乐 & \"雪碧\""_s);
    w.edt_tiaoma->setText(u"6901234567892"_s);
    w.edt_xinzeng->setText(u"24"_s);
    w.edt_jinjia->setText(u"2.50"_s);
    w.edt_shoujia->setText(u"3.5"_s);
    w.cbb_danwei->setEditText(u"瓶"_s);
    w.btn_tijiaoClick();
    // Name and unit are percent-encoded, with the blank, ampersand and quotes escaped. TypeId
    // comes from SelectedTypeId and "2.50" goes as 2.5. No is_vip is sent while the member box is
    // unchecked. Nothing is written to the local ruku.
    EXPECT_EQ(
        server.requests().value(0),
        u"/pcAddGoods"_s + kQuery +
            u"&name=%E5%8F%AF%E4%B9%90%20%26%20%22%E9%9B%AA%E7%A2%A7%22&TypeId=12&in_price=2.5&price=3.5"
            u"&unit=%E7%93%B6&stock=24&bar_code=6901234567892"_s);
    EXPECT_EQ(w.lbl_tijiao->text(), u"(提交成功)"_s);
    EXPECT_EQ(w.edt_tiaoma->text(), u""_s);
    EXPECT_EQ(scalar(u"select count(*) from ruku"_s).toInt(), 0);

    w.edt_tiaoma->setText(u"6901234567893"_s);
    w.edt_jinjia->setText(u"2"_s);
    w.edt_shoujia->setText(u"3"_s);
    w.chk_zhekou->setChecked(true);
    w.edt_zhekou->setText(u"2.8"_s);
    // A checked member box appends is_vip=1 and the price. A 401 reply shows its msg in a box,
    // marks the label failed and keeps the code.
    w.btn_tijiaoClick();
    EXPECT_TRUE(server.requests().value(1).endsWith(u"&bar_code=6901234567893&is_vip=1&vip_price=2.8"_s));
    EXPECT_EQ(boxes(), QList<Message>{Message(u"Kovora"_s, u"条码已被其他商品使用"_s)});
    EXPECT_EQ(w.lbl_tijiao->text(), u"(提交失败)"_s);
    EXPECT_EQ(w.edt_tiaoma->text(), u"6901234567893"_s);

    // A bad number is refused before anything is sent.
    w.edt_zhekou->setText(u"八折"_s);
    // The bad member price is refused locally, so the request count stays at 2.
    w.btn_tijiaoClick();
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(boxes().last(), Message(u"提示"_s, u"会员折后价填写有误,请填写有效的数字"_s));
}

TEST_F(OnlineStockIn, SubmitWithoutReplyKeepsTheLabel)
{
    TFormEnter& w = open();
    w.edt_tiaoma->setText(u"1"_s);
    w.edt_xinzeng->setText(u"1"_s);
    w.edt_jinjia->setText(u"1"_s);
    w.edt_shoujia->setText(u"1"_s);
    // Without a reply, the connection toast is shown and the label keeps its unsubmitted text.
    w.btn_tijiaoClick(); // no reply scripted: HTTP 404
    EXPECT_EQ(toasts(), QList<Message>{Message(u"服务器连接异常"_s, u"查询不到提交数据"_s)});
    EXPECT_EQ(w.lbl_tijiao->text(), u"(暂未提交)"_s);
}

TEST_F(OnlineStockIn, GenerationAsksTheServer)
{
    TFormEnter& w = open();
    server.clearRequests();
    server.replies("pcGetBarCode", {R"({"status":"200","bar_code":"2000000000015"})",
                                    R"({"status":"200","bar_code":"200000000001"})", R"({"status":"500"})"});
    w.edt_shoujia->setText(u"9"_s);
    // A 13-digit code fills both barcode fields, clears the sale price and sets stock to 0.
    w.btn_tiaomaClick();
    EXPECT_EQ(server.requests(), QStringList{u"/pcGetBarCode"_s + kQuery});
    EXPECT_EQ(w.edt_tiaoma->text(), u"2000000000015"_s);
    EXPECT_EQ(w.Edit_barcode->text(), u"2000000000015"_s);
    EXPECT_EQ(w.edt_shoujia->text(), u""_s);
    EXPECT_EQ(w.edt_kucun->text(), u"0"_s);

    w.edt_shoujia->setText(u"9"_s);
    // Twelve digits are refused: the barcode field and sale price are emptied and a too-short
    // toast is shown.
    w.btn_tiaomaClick();
    EXPECT_EQ(w.edt_tiaoma->text(), u""_s);
    EXPECT_EQ(w.edt_shoujia->text(), u""_s);
    EXPECT_EQ(toasts().last(), Message(u"条码异常"_s, u"位数少于13,请重新生成!"_s));

    w.edt_tiaoma->setText(u"777"_s);
    // Status 500 leaves the typed code. No sleeps are recorded, so generation waits for nothing.
    w.btn_tiaomaClick();
    EXPECT_EQ(w.edt_tiaoma->text(), u"777"_s);
    EXPECT_EQ(toasts().last(), Message(u"服务器连接异常"_s, u"获取不到生成的条码"_s));
    EXPECT_TRUE(platform.clock.sleeps.isEmpty());
}

TEST_F(OnlineStockIn, InterfaceSettingsOpenForTheOwnerOnly)
{
    TFormEnter& w = open();
    CurrentRole = u"enter"_s;
    // Role "enter" gets the permission toast and no form. The owner opens TFormAPi, and the label
    // design lines keep their text.
    w.dxBarLargeButton4Click();
    EXPECT_EQ(toasts(), QList<Message>{Message(u"权限不足"_s, u"您的权限无法进行数据分析"_s)});
    EXPECT_TRUE(platform.modal.shown.isEmpty());
    CurrentRole = u"boss"_s;
    w.lineEdits[0]->setText(u"line 1"_s);
    w.lineEdits[1]->setText(u"line 2"_s);
    w.dxBarLargeButton4Click();
    EXPECT_EQ(platform.modal.shown, QStringList{u"TFormAPi"_s});
    EXPECT_EQ(w.lineEdits[0]->text(), u"line 1"_s); // the label design is not touched
    EXPECT_EQ(w.lineEdits[1]->text(), u"line 2"_s);
}
