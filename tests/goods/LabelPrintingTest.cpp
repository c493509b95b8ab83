#include "app/Application.h"
#include "app/Session.h"
#include "goods/UnitEnter.h"
#include "services/UDm.h"
#include "tests/goods/GoodsTestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using goods_testing::decodeBarcodes;
using goods_testing::RecordingLabelPrinter;
using goods_testing::StockInTest;
using testing_support::Message;

namespace {

QString textOf(const RecordingLabelPrinter::Job& job, const QString& name)
{
    for (const platform::LabelObject& o : job.objects)
        if (o.name == name)
            return o.text;
    return QStringLiteral("<none>");
}

} // namespace

class LabelPrinting : public StockInTest
{
protected:
    LabelPrinting()
    {
        signInStandalone();
        open();
        platform.toaster.toasts.clear();
    }
    void fillSmall(const QString& size)
    {
        window->edt_tiaoma->setText("6901234567892");
        window->edt_xinzeng->setText("10");
        window->edt_jinjia->setText("2");
        window->edt_shoujia->setText("3.5");
        window->edt_mingcheng->setText("O'Neil & \"可乐\"");
        window->Edit_xiaodayinshu->setText("3");
        window->ComboBox_xiao->setEditText(size);
    }
    void fillDesign()
    {
        window->Edit_title->setText("鲜果 & \"店\"");
        window->Edit_lingshoujia->setText("12.8");
        window->Edit_barcode->setText("20260520100000");
        window->edt_dadayinshu->setText("2");
        for (int i = 0; i < 11; ++i)
            window->lineEdits[i]->setText(QStringLiteral("第%1行文字").arg(i + 1));
    }
};

TEST_F(LabelPrinting, SmallLabelsArePreviewedAndPrintedWithTheEntryFields)
{
    WriteIniValue(ConfigPath, "printer", "label", "Zebra GK888t");
    fillSmall("25*15");
    window->RadioButton_xiao->click();
    window->Button_xiaoyulanClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    const auto& preview = labels.jobs[0];
    EXPECT_TRUE(preview.preview);
    EXPECT_TRUE(preview.source.endsWith("/src/U2515.fr3"));
    EXPECT_EQ(preview.printer, "Zebra GK888t");
    EXPECT_EQ(textOf(preview, "Memo1"), "￥3.5");
    EXPECT_EQ(textOf(preview, "BarCode1"), "6901234567892");
    const auto decoded = decodeBarcodes(preview.image);
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded[0].data, "6901234567892");

    window->ComboBox_xiao->setEditText("40*30");
    window->Button_xiaodayinClick();
    ASSERT_EQ(labels.jobs.size(), 2);
    const auto& print = labels.jobs[1];
    EXPECT_FALSE(print.preview);
    EXPECT_EQ(print.copies, 3);
    EXPECT_TRUE(print.source.endsWith("/src/U4030.fr3"));
    EXPECT_EQ(textOf(print, "Memo1"), "O'Neil & \"可乐\"");
    EXPECT_EQ(textOf(print, "Memo2"), "￥3.5");
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(LabelPrinting, WithoutARadioButtonTheTemplateTextsArePrinted)
{
    fillSmall("40*30");
    window->Button_xiaodayinClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    EXPECT_EQ(textOf(labels.jobs[0], "Memo1"), "商品名称");
    EXPECT_EQ(textOf(labels.jobs[0], "BarCode1"), "1234567888");
}

TEST_F(LabelPrinting, RadioButtonsExcludeEachOther)
{
    window->RadioButton_xiao->click();
    EXPECT_TRUE(window->RadioButton_xiao->isChecked());
    window->RadioButton_da->click();
    EXPECT_TRUE(window->RadioButton_da->isChecked());
    EXPECT_FALSE(window->RadioButton_xiao->isChecked());
    window->RadioButton_xiao->click();
    EXPECT_FALSE(window->RadioButton_da->isChecked());
}

TEST_F(LabelPrinting, SmallLabelChecksComeBeforeAnyPrinting)
{
    const Message fillIn("提示", "请填写好以上数据信息再点击打印预览");
    struct Case
    {
        bool preview;
        QString field, value;
        QList<Message> boxes, toasts;
    };
    const QList<Case> cases{
        {true, "edt_xinzeng", "", {fillIn}, {}},
        {false, "Edit_xiaodayinshu", "", {fillIn}, {}},
        {true, "edt_shoujia", "-1", {}, {Message("预览错误", "请填写正确的售价!")}},
        {true, "edt_shoujia", "三元", {Message("提示", "商品售价填写有误,请填写有效的数字")}, {}},
        {false, "Edit_xiaodayinshu", "-1", {}, {Message("打印错误", "请填写打印数量!")}},
        {false, "Edit_xiaodayinshu", "1x", {Message("提示", "打印数量填写有误,请填写有效的数字")}, {}},
        {false, "ComboBox_xiao", "30*20", {Message("提示", "标签规格只能是 25*15 或 40*30")}, {}},
        {true, "ComboBox_xiao", "30*20", {}, {}}, // a preview of another size does nothing
    };
    for (const Case& c : cases) {
        fillSmall("25*15");
        if (c.field == u"ComboBox_xiao")
            window->ComboBox_xiao->setEditText(c.value);
        else
            window->findChild<QLineEdit*>(c.field)->setText(c.value);
        platform.messages.boxes.clear();
        platform.toaster.toasts.clear();
        c.preview ? window->Button_xiaoyulanClick() : window->Button_xiaodayinClick();
        EXPECT_EQ(boxes(), c.boxes) << c.field.toStdString() << '=' << c.value.toStdString();
        EXPECT_EQ(toasts(), c.toasts) << c.field.toStdString() << '=' << c.value.toStdString();
    }
    EXPECT_TRUE(labels.jobs.isEmpty());

    // The preview does not look at the count's value, the print not at the price's.
    fillSmall("25*15");
    window->Edit_xiaodayinshu->setText("0");
    window->Button_xiaoyulanClick();
    window->edt_shoujia->setText("-5");
    window->Button_xiaodayinClick();
    ASSERT_EQ(labels.jobs.size(), 2);
    EXPECT_EQ(labels.jobs[1].copies, 0);
}

TEST_F(LabelPrinting, DesignIsStoredThenPrintedOn9030)
{
    fillDesign();
    window->RadioButton_da->click();
    window->Button_dadayinClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    const auto& job = labels.jobs[0];
    EXPECT_EQ(job.copies, 2);
    EXPECT_TRUE(job.source.endsWith("/src/U9030.fr3"));
    EXPECT_EQ(textOf(job, "Memotitle"), "鲜果 & \"店\"");
    EXPECT_EQ(textOf(job, "Memormb"), "RMB 12.8");
    EXPECT_EQ(textOf(job, "Memo1"), "第1行文字");
    EXPECT_EQ(textOf(job, "Memo11"), "第11行文字");
    EXPECT_EQ(textOf(job, "BarCode1"), "20260520100000");
    const auto decoded = decodeBarcodes(job.image);
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded[0].data, "20260520100000");

    // All fourteen keys hold their fields; a new window reads them back except the label barcode.
    EXPECT_EQ(ReadIniValue(ConfigPath, "barcode", "Edit_title"), "鲜果 & \"店\"");
    EXPECT_EQ(ReadIniValue(ConfigPath, "barcode", "Edit_lingshoujia"), "12.8");
    EXPECT_EQ(ReadIniValue(ConfigPath, "barcode", "Edit_barcode"), "20260520100000");
    for (int i = 1; i <= 11; ++i)
        EXPECT_EQ(ReadIniValue(ConfigPath, "barcode", QStringLiteral("Edit%1").arg(i)),
                  QStringLiteral("第%1行文字").arg(i));
    open();
    EXPECT_EQ(window->Edit_title->text(), "鲜果 & \"店\"");
    EXPECT_EQ(window->lineEdits[10]->text(), "第11行文字");
    EXPECT_EQ(window->Edit_barcode->text(), "");
}

TEST_F(LabelPrinting, DesignPreviewStoresEvenWhenClosedAndChecksFirst)
{
    fillDesign();
    window->Edit_title->clear();
    window->Button_dayulanClick();
    EXPECT_EQ(boxes(), QList<Message>{Message("提示", "请填写好以上数据信息再点击打印预览")});
    EXPECT_EQ(ReadIniValue(ConfigPath, "barcode", "Edit1"), "");

    fillDesign();
    window->edt_dadayinshu->setText("-2");
    window->Button_dayulanClick();
    EXPECT_EQ(toasts(), QList<Message>{Message("打印错误", "请填写打印数量!")});
    EXPECT_EQ(ReadIniValue(ConfigPath, "barcode", "Edit1"), "");
    EXPECT_TRUE(labels.jobs.isEmpty());

    window->edt_dadayinshu->setText("1");
    window->Button_dayulanClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    EXPECT_TRUE(labels.jobs[0].preview);
    EXPECT_EQ(ReadIniValue(ConfigPath, "barcode", "Edit1"), "第1行文字");
}

TEST_F(LabelPrinting, MissingTemplateOrFailingPrinterIsSaidClearly)
{
    fillSmall("25*15");
    labels.failure = "找不到标签打印机: Zebra";
    window->Button_xiaodayinClick();
    EXPECT_EQ(boxes(), QList<Message>{Message("标签打印", "找不到标签打印机: Zebra")});

    window->setProgramFolder(dir.path());
    platform.messages.boxes.clear();
    window->Button_xiaodayinClick();
    window->Button_xiaoyulanClick();
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_EQ(boxes()[0].second, "找不到标签模板文件: " + dir.path() + "/src/U2515.fr3");
    EXPECT_EQ(labels.jobs.size(), 1); // only the first, failed print reached the printer

    // A label barcode no symbology can draw is said before anything is printed.
    window->setProgramFolder(goods_testing::programFolder());
    fillDesign();
    window->RadioButton_da->click();
    window->Edit_barcode->setText("条码");
    window->Button_dadayinClick();
    EXPECT_TRUE(boxes().last().second.startsWith("BarCode1: 条码 \"条码\" 无法生成"))
        << boxes().last().second.toStdString();
    EXPECT_EQ(labels.jobs.size(), 1);

    window->setProgramFolder(dir.path());
    QFile broken(dir.filePath("src/U9030.fr3"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<label width=\"90\">");
    broken.close();
    fillDesign();
    window->Button_dadayinClick();
    EXPECT_TRUE(boxes().last().second.startsWith("标签模板格式错误: "));
    EXPECT_EQ(labels.jobs.size(), 1);
}

// The clerk chooses the label printer beside the print buttons; both kinds of label use it.
TEST_F(LabelPrinting, TheLabelPrinterIsChosenBesideThePrintButtons)
{
    window->setPrinterNames({"Zebra GK888t", "Godex G500"});
    EXPECT_EQ(window->ComboBox_xiaoprinter->currentText(), "系统默认打印机");
    const int godex = window->ComboBox_daprinter->findData("Godex G500");
    ASSERT_GE(godex, 0);
    window->ComboBox_daprinter->setCurrentIndex(godex);
    emit window->ComboBox_daprinter->activated(godex);
    EXPECT_EQ(ReadIniValue(ConfigPath, "printer", "label"), "Godex G500");
    EXPECT_EQ(window->ComboBox_xiaoprinter->currentData().toString(), "Godex G500");

    fillSmall("40*30");
    window->RadioButton_xiao->click();
    window->Button_xiaodayinClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    EXPECT_EQ(labels.jobs[0].printer, "Godex G500");
}

// A barcode its box cannot hold readably at the label printer's resolution is said before
// anything is printed; a finer printer prints it.
TEST_F(LabelPrinting, ABarcodeTooLongForTheLabelAtThePrintersResolutionIsSaidFirst)
{
    fillSmall("25*15");
    window->edt_tiaoma->setText("20260520100000");
    window->RadioButton_xiao->click();
    window->Button_xiaodayinClick();
    EXPECT_TRUE(labels.jobs.isEmpty());
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].first, "标签打印");
    EXPECT_TRUE(boxes()[0].second.contains("203 dpi")) << boxes()[0].second.toStdString();
    EXPECT_TRUE(boxes()[0].second.contains("请换用更宽的标签"));

    labels.dpi = 300;
    window->Button_xiaodayinClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    const auto decoded = decodeBarcodes(labels.jobs[0].image);
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded[0].data, "20260520100000");
}

// The stock-in window with its label printer boxes, for a person to look at: run with
// --gtest_also_run_disabled_tests and KOVORA_SHOTS=<folder>.
TEST_F(LabelPrinting, DISABLED_Screenshots)
{
    const QString folder = qEnvironmentVariable("KOVORA_SHOTS", QStringLiteral("/tmp"));
    ApplySkin(*qApp);
    WriteIniValue(ConfigPath, "printer", "label", "Godex G500");
    window->setPrinterNames({"Zebra GK888t", "Godex G500"});
    fillSmall("25*15");
    fillDesign();
    window->resize(1280, 800);
    window->show();
    QCoreApplication::processEvents();
    window->grab().save(folder + QStringLiteral("/stock-in.png"));
    window->RadioButton_xiao->click();
    window->Button_xiaoyulanClick();
    if (!labels.jobs.isEmpty())
        labels.jobs.last().image.save(folder + QStringLiteral("/label-2515-203.png"));
}
