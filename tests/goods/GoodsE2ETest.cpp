/*
 * Runs the clerk's goods entry against the reference server as the purchase account, with a
 * recording label printer installed for the whole fixture. open() keeps every window it creates
 * alive until the fixture ends, so a later window can look up goods that an earlier one submitted.
 * The session globals are set from the account, and the selected goods and type ids are cleared so
 * the first window starts with nothing selected.
 */
#include "app/Session.h"
#include "goods/GoodsValues.h"
#include "goods/UnitEnter.h"
#include "tests/e2e/ServerE2E.h"
#include "tests/goods/GoodsTestSupport.h"
#include "tests/support/Decode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;

using goods_testing::RecordingLabelPrinter;
using testing_support::decodeBarcodes;

// The stock clerk's whole round against the reference server: categories, a generated barcode,
// new goods submitted, found again in a fresh window, and their 90*30 label scanned.
class GoodsE2E : public ServerE2E
{
protected:
    GoodsE2E()
    {
        // With the double installed first, any label job from these windows is recorded rather
        // than printed.
        platform::install<platform::LabelPrinter>(&labels);
        const auto& clerk = account("purchase");
        CurrentUser = QString::fromStdString(clerk.phone);
        CurrentRole = QStringLiteral("enter");
        SessionToken = QString::fromStdString(shop.sessionFor(clerk.phone));
        SelectedPid.clear();
        SelectedTypeId.clear();
    }
    ~GoodsE2E() override
    {
        // The windows are destroyed first, while the double they print to is still installed.
        windows.clear();
        platform::install<platform::LabelPrinter>(nullptr);
    }
    TFormEnter& open()
    {
        windows.push_back(std::make_unique<TFormEnter>());
        windows.back()->setProgramFolder(goods_testing::programFolder());
        windows.back()->PrepareForUser();
        return *windows.back();
    }

    RecordingLabelPrinter labels;
    std::vector<std::unique_ptr<TFormEnter>> windows;
};

TEST_F(GoodsE2E, ClerkEntersFindsAndLabelsNewGoods)
{
    TFormEnter& entry = open();
    // Index 1 is selected below, so the first level needs more than one entry; the second level
    // needs only one.
    ASSERT_GT(entry.cbb_yijifenlei->count(), 1);
    ASSERT_GT(entry.cbb_fenlei->count(), 0);
    EXPECT_TRUE(toasts().isEmpty());
    entry.cbb_yijifenlei->setCurrentIndex(1);
    entry.cbb_yijifenleiChange();
    entry.cbb_fenlei->setCurrentIndex(entry.cbb_fenlei->count() - 1);
    entry.cbb_fenleiChange();
    const QString first = entry.cbb_yijifenlei->currentText();
    const QString second = entry.cbb_fenlei->currentText();
    // The type id is captured after both change handlers have run, to compare later with what the
    // lookup window selects.
    const QString typeId = SelectedTypeId;

    entry.btn_tiaomaClick();
    const QString code = entry.edt_tiaoma->text();
    // The generated code has 13 digits, which matches the EAN-13 symbology checked when the label
    // is decoded at the end.
    ASSERT_EQ(code.size(), 13);
    // The quotes, apostrophe, ampersand, equals sign, plus sign and hash check that the name
    // travels to the server and back unchanged.
    const QString name = QStringLiteral("O'Neil & \"可乐\" = 1+1 #2");
    entry.edt_mingcheng->setText(name);
    entry.edt_xinzeng->setText(u"24"_s);
    entry.edt_jinjia->setText(u"2.50"_s);
    entry.edt_shoujia->setText(u"3.5"_s);
    entry.chk_zhekou->setChecked(true);
    entry.edt_zhekou->setText(u"3.2"_s);
    entry.cbb_danwei->setEditText(u"瓶"_s);
    entry.btn_tijiaoClick();
    // On failure, the text of the first message box is printed to show why the submission was
    // refused.
    ASSERT_EQ(entry.lbl_tijiao->text(), u"(提交成功)"_s)
        << (boxes().isEmpty() ? std::string() : boxes()[0].second.toStdString());

    // A second arrival without member price adds to the stock and drops the member price.
    entry.edt_tiaoma->setText(code);
    entry.edt_mingcheng->setText(name);
    entry.edt_xinzeng->setText(u"6"_s);
    entry.edt_jinjia->setText(u"2.5"_s);
    entry.edt_shoujia->setText(u"3.5"_s);
    entry.chk_zhekou->setChecked(false);
    entry.btn_tijiaoClick();
    ASSERT_EQ(entry.lbl_tijiao->text(), u"(提交成功)"_s);

    // Clearing the selection makes the new window find the goods only by their barcode.
    SelectedPid.clear();
    SelectedTypeId.clear();
    TFormEnter& found = open();
    QTest::keyClicks(found.edt_tiaoma, code);
    QTest::keyClick(found.edt_tiaoma, Qt::Key_Return);
    EXPECT_EQ(found.edt_mingcheng->text(), name);
    // The stock of 30 is the first arrival's 24 plus the second arrival's 6.
    EXPECT_EQ(found.edt_kucun->text(), u"30"_s);
    // The purchase price typed as 2.50 comes back as 2.5.
    EXPECT_EQ(found.edt_jinjia->text(), u"2.5"_s);
    EXPECT_EQ(found.edt_shoujia->text(), u"3.5"_s);
    EXPECT_EQ(found.cbb_danwei->currentText(), u"瓶"_s);
    EXPECT_FALSE(found.chk_zhekou->isChecked());
    EXPECT_EQ(found.cbb_yijifenlei->currentText(), first);
    EXPECT_EQ(found.cbb_fenlei->currentText(), second);
    EXPECT_EQ(SelectedTypeId, typeId);
    EXPECT_TRUE(toasts().isEmpty());

    found.Edit_title->setText(name);
    found.Edit_lingshoujia->setText(u"3.5"_s);
    found.edt_dadayinshu->setText(u"1"_s);
    // The large-label radio button makes the print use the entered title and price instead of the
    // template's own texts.
    found.RadioButton_da->click();
    found.Button_dadayinClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    const auto decoded = decodeBarcodes(labels.jobs[0].image);
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded[0].type, u"EAN-13"_s);
    EXPECT_EQ(decoded[0].data, code);
}
