/*
 * Tests the stock-in window's label printing against the recording printer. The small 25*15 and
 * 40*30 labels are filled from the entry fields. The 90*30 design label keeps its texts in the
 * config file. The tests also cover the checks made before any job, the printer chosen beside the
 * buttons, and barcode width at the printer's resolution. Each test signs in standalone, opens one
 * window and clears the toasts raised while opening. textOf reads a text object of a recorded job
 * by name.
 */
#include "app/Application.h"
#include "app/Session.h"
#include "goods/UnitEnter.h"
#include "services/ConfigFile.h"
#include "tests/goods/GoodsTestSupport.h"
#include "tests/support/Decode.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using goods_testing::RecordingLabelPrinter;
using goods_testing::StockInTest;
using testing_support::decodeBarcodes;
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
        // Toasts raised while the window opens are dropped, so each test sees only its own.
        platform.toaster.toasts.clear();
    }
    void fillSmall(const QString& size)
    {
        window->edt_tiaoma->setText(u"6901234567892"_s);
        window->edt_xinzeng->setText(u"10"_s);
        window->edt_jinjia->setText(u"2"_s);
        window->edt_shoujia->setText(u"3.5"_s);
        window->edt_mingcheng->setText(u"O'Neil & \"可乐\""_s);
        // The three small labels requested here are checked later as the print's copies.
        window->Edit_xiaodayinshu->setText(u"3"_s);
        window->ComboBox_xiao->setEditText(size);
    }
    void fillDesign()
    {
        window->Edit_title->setText(u"鲜果 & \"店\""_s);
        window->Edit_lingshoujia->setText(u"12.8"_s);
        window->Edit_barcode->setText(u"20260520100000"_s);
        window->edt_dadayinshu->setText(u"2"_s);
        // Design line i holds "line i" text, numbered from 1, so each stored key can be matched to
        // its field.
        for (int i = 0; i < 11; ++i)
            window->lineEdits[i]->setText(QStringLiteral("第%1行文字").arg(i + 1));
    }
};

TEST_F(LabelPrinting, SmallLabelsArePreviewedAndPrintedWithTheEntryFields)
{
    config::WriteIniValue(ConfigPath, u"printer"_s, u"label"_s, u"Zebra GK888t"_s);
    // 25*15 selects the U2515.fr3 template, and the label printer from the config is passed as the
    // printer name.
    fillSmall(u"25*15"_s);
    window->RadioButton_xiao->click();
    window->Button_xiaoyulanClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    const auto& preview = labels.jobs[0];
    EXPECT_TRUE(preview.preview);
    EXPECT_TRUE(preview.source.endsWith(u"/src/U2515.fr3"_s));
    EXPECT_EQ(preview.printer, u"Zebra GK888t"_s);
    // On 25*15 the price goes in Memo1; on 40*30 Memo1 holds the name and the price moves to
    // Memo2.
    EXPECT_EQ(textOf(preview, u"Memo1"_s), u"￥3.5"_s);
    EXPECT_EQ(textOf(preview, u"BarCode1"_s), u"6901234567892"_s);
    const auto decoded = decodeBarcodes(preview.image);
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded[0].data, u"6901234567892"_s);

    // The size is read at each click, so changing it between preview and print switches to
    // U4030.fr3.
    window->ComboBox_xiao->setEditText(u"40*30"_s);
    window->Button_xiaodayinClick();
    ASSERT_EQ(labels.jobs.size(), 2);
    const auto& print = labels.jobs[1];
    EXPECT_FALSE(print.preview);
    EXPECT_EQ(print.copies, 3);
    EXPECT_TRUE(print.source.endsWith(u"/src/U4030.fr3"_s));
    EXPECT_EQ(textOf(print, u"Memo1"_s), u"O'Neil & \"可乐\""_s);
    EXPECT_EQ(textOf(print, u"Memo2"_s), u"￥3.5"_s);
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(LabelPrinting, WithoutARadioButtonTheTemplateTextsArePrinted)
{
    // Because the small radio button is never chosen, the template's own sample texts stay in
    // place.
    fillSmall(u"40*30"_s);
    window->Button_xiaodayinClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    EXPECT_EQ(textOf(labels.jobs[0], u"Memo1"_s), u"商品名称"_s);
    EXPECT_EQ(textOf(labels.jobs[0], u"BarCode1"_s), u"1234567888"_s);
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
    const Message fillIn(u"提示"_s, u"请填写好以上数据信息再点击打印预览"_s);
    struct Case
    {
        bool preview;
        QString field, value;
        QList<Message> boxes, toasts;
    };
    // Each case starts from valid fields and breaks one. An empty field gives the fill-in prompt,
    // a malformed number gives a message box, and a number that parses but is not allowed gives a
    // toast.
    const QList<Case> cases{
        {true, u"edt_xinzeng"_s, u""_s, {fillIn}, {}},
        {false, u"Edit_xiaodayinshu"_s, u""_s, {fillIn}, {}},
        {true, u"edt_shoujia"_s, u"-1"_s, {}, {Message(u"预览错误"_s, u"请填写正确的售价!"_s)}},
        {true, u"edt_shoujia"_s, u"三元"_s, {Message(u"提示"_s, u"商品售价填写有误,请填写有效的数字"_s)}, {}},
        {false, u"Edit_xiaodayinshu"_s, u"-1"_s, {}, {Message(u"打印错误"_s, u"请填写打印数量!"_s)}},
        {false,
         u"Edit_xiaodayinshu"_s,
         u"1x"_s,
         {Message(u"提示"_s, u"打印数量填写有误,请填写有效的数字"_s)},
         {}},
        {false, u"ComboBox_xiao"_s, u"30*20"_s, {Message(u"提示"_s, u"标签规格只能是 25*15 或 40*30"_s)}, {}},
        {true, u"ComboBox_xiao"_s, u"30*20"_s, {}, {}}, // a preview of another size does nothing
    };
    for (const Case& c : cases) {
        fillSmall(u"25*15"_s);
        // The size is an editable combo box rather than a line edit, so it is set separately; the
        // other fields are found by object name.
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
    // None of the cases reached the printer.
    EXPECT_TRUE(labels.jobs.isEmpty());

    // The preview does not look at the count's value, the print not at the price's.
    fillSmall(u"25*15"_s);
    // The count of 0 stays in place for the print too, so the second job has 0 copies.
    window->Edit_xiaodayinshu->setText(u"0"_s);
    window->Button_xiaoyulanClick();
    window->edt_shoujia->setText(u"-5"_s);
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
    EXPECT_TRUE(job.source.endsWith(u"/src/U9030.fr3"_s));
    EXPECT_EQ(textOf(job, u"Memotitle"_s), u"鲜果 & \"店\""_s);
    // The design label prefixes the price with "RMB " rather than the yuan sign used on small
    // labels.
    EXPECT_EQ(textOf(job, u"Memormb"_s), u"RMB 12.8"_s);
    EXPECT_EQ(textOf(job, u"Memo1"_s), u"第1行文字"_s);
    EXPECT_EQ(textOf(job, u"Memo11"_s), u"第11行文字"_s);
    EXPECT_EQ(textOf(job, u"BarCode1"_s), u"20260520100000"_s);
    const auto decoded = decodeBarcodes(job.image);
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded[0].data, u"20260520100000"_s);

    // All fourteen keys hold their fields; a new window reads them back except the label barcode.
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"barcode"_s, u"Edit_title"_s), u"鲜果 & \"店\""_s);
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"barcode"_s, u"Edit_lingshoujia"_s), u"12.8"_s);
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"barcode"_s, u"Edit_barcode"_s), u"20260520100000"_s);
    for (int i = 1; i <= 11; ++i)
        EXPECT_EQ(config::ReadIniValue(ConfigPath, u"barcode"_s, QStringLiteral("Edit%1").arg(i)),
                  QStringLiteral("第%1行文字").arg(i));
    // open() replaces the window, so a new one reads the stored design.
    open();
    EXPECT_EQ(window->Edit_title->text(), u"鲜果 & \"店\""_s);
    EXPECT_EQ(window->lineEdits[10]->text(), u"第11行文字"_s);
    EXPECT_EQ(window->Edit_barcode->text(), u""_s);
}

// A configuration file that may not be saved (a line in another encoding) does not stop the
// labels: the clerk is told the design was not kept, and the file stays as it was.
TEST_F(LabelPrinting, DesignLabelsPrintWhenTheConfigurationCannotBeSaved)
{
    // The bytes are written raw so the file holds content the config writer will not save; the
    // file is compared byte for byte afterwards.
    const QByteArray mixed = "[barcode]\nEdit_title=\xE9\xB2\x9C\xE6\x9E\x9C\nEdit1=\xCF\xCA\xB9\xFB\n";
    {
        QFile file(ConfigPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(mixed);
    }
    fillDesign();
    window->RadioButton_da->click();
    window->Button_dadayinClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    EXPECT_EQ(textOf(labels.jobs[0], u"Memotitle"_s), u"鲜果 & \"店\""_s);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].first, u"标签打印"_s);
    EXPECT_TRUE(boxes()[0].second.contains(u"设置没有保存"_s)) << boxes()[0].second.toStdString();
    QFile file(ConfigPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), mixed);
}

TEST_F(LabelPrinting, DesignPreviewStoresEvenWhenClosedAndChecksFirst)
{
    fillDesign();
    // An empty title fails the check before anything is stored, so Edit1 stays unsaved.
    window->Edit_title->clear();
    window->Button_dayulanClick();
    EXPECT_EQ(boxes(), QList<Message>{Message(u"提示"_s, u"请填写好以上数据信息再点击打印预览"_s)});
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"barcode"_s, u"Edit1"_s), u""_s);

    fillDesign();
    window->edt_dadayinshu->setText(u"-2"_s);
    window->Button_dayulanClick();
    EXPECT_EQ(toasts(), QList<Message>{Message(u"打印错误"_s, u"请填写打印数量!"_s)});
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"barcode"_s, u"Edit1"_s), u""_s);
    EXPECT_TRUE(labels.jobs.isEmpty());

    window->edt_dadayinshu->setText(u"1"_s);
    // Once the checks pass, the preview stores the design as well as recording a job.
    window->Button_dayulanClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    EXPECT_TRUE(labels.jobs[0].preview);
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"barcode"_s, u"Edit1"_s), u"第1行文字"_s);
}

TEST_F(LabelPrinting, MissingTemplateOrFailingPrinterIsSaidClearly)
{
    fillSmall(u"25*15"_s);
    // The printer's failure text is shown as it is, in a message box titled for label printing.
    labels.failure = u"找不到标签打印机: Zebra"_s;
    window->Button_xiaodayinClick();
    EXPECT_EQ(boxes(), QList<Message>{Message(u"标签打印"_s, u"找不到标签打印机: Zebra"_s)});

    // The fixture's temporary folder holds no templates, so both buttons report a missing file;
    // the first box names the 25*15 template's path.
    window->setProgramFolder(dir.path());
    platform.messages.boxes.clear();
    window->Button_xiaodayinClick();
    window->Button_xiaoyulanClick();
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_EQ(boxes()[0].second, u"找不到标签模板文件: "_s + dir.path() + u"/src/U2515.fr3"_s);
    EXPECT_EQ(labels.jobs.size(), 1); // only the first, failed print reached the printer

    // A label barcode no symbology can draw is said before anything is printed.
    window->setProgramFolder(goods_testing::programFolder());
    fillDesign();
    window->RadioButton_da->click();
    window->Edit_barcode->setText(u"条码"_s);
    window->Button_dadayinClick();
    // Said in Chinese, without the template's object name or the barcode library's own text.
    EXPECT_EQ(boxes().last().second, u"条码 \"条码\" 含有条码无法表示的字符"_s);
    EXPECT_EQ(labels.jobs.size(), 1);

    window->setProgramFolder(dir.path());
    // A truncated template in the temporary folder produces a format error instead of a job.
    QFile broken(dir.filePath(u"src/U9030.fr3"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<label width=\"90\">");
    broken.close();
    fillDesign();
    window->Button_dadayinClick();
    EXPECT_TRUE(boxes().last().second.startsWith(u"标签模板格式错误: "_s));
    EXPECT_EQ(labels.jobs.size(), 1);
}

// The clerk chooses the label printer beside the print buttons; both kinds of label use it.
TEST_F(LabelPrinting, TheLabelPrinterIsChosenBesideThePrintButtons)
{
    window->setPrinterNames({u"Zebra GK888t"_s, u"Godex G500"_s});
    // With no label printer stored, the small box shows its first entry, which stands for the
    // system default.
    EXPECT_EQ(window->ComboBox_xiaoprinter->currentText(), u"系统默认打印机"_s);
    const int godex = window->ComboBox_daprinter->findData(u"Godex G500"_s);
    ASSERT_GE(godex, 0);
    window->ComboBox_daprinter->setCurrentIndex(godex);
    // setCurrentIndex does not emit activated, the user-choice signal that stores the printer, so
    // the signal is emitted by hand.
    emit window->ComboBox_daprinter->activated(godex);
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"printer"_s, u"label"_s), u"Godex G500"_s);
    // Choosing in one box updates the other, so both kinds of label print on the same printer.
    EXPECT_EQ(window->ComboBox_xiaoprinter->currentData().toString(), u"Godex G500"_s);

    fillSmall(u"40*30"_s);
    window->RadioButton_xiao->click();
    window->Button_xiaodayinClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    EXPECT_EQ(labels.jobs[0].printer, u"Godex G500"_s);
}

// A barcode its box cannot hold readably at the label printer's resolution is said before
// anything is printed; a finer printer prints it.
TEST_F(LabelPrinting, ABarcodeTooLongForTheLabelAtThePrintersResolutionIsSaidFirst)
{
    fillSmall(u"25*15"_s);
    // A 14-digit code is too wide for a 25*15 label at the default 203 dpi, and the message names
    // that resolution.
    window->edt_tiaoma->setText(u"20260520100000"_s);
    window->RadioButton_xiao->click();
    window->Button_xiaodayinClick();
    EXPECT_TRUE(labels.jobs.isEmpty());
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].first, u"标签打印"_s);
    EXPECT_TRUE(boxes()[0].second.contains(u"203 dpi"_s)) << boxes()[0].second.toStdString();
    EXPECT_TRUE(boxes()[0].second.contains(u"请换用更宽的标签"_s));

    // At 300 dpi the same code fits and decodes; the refused click left no job behind, so this is
    // the first job.
    labels.dpi = 300;
    window->Button_xiaodayinClick();
    ASSERT_EQ(labels.jobs.size(), 1);
    const auto decoded = decodeBarcodes(labels.jobs[0].image);
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded[0].data, u"20260520100000"_s);
}

// The stock-in window with its label printer boxes, for a person to look at: run with
// --gtest_also_run_disabled_tests and KOVORA_SHOTS=<folder>.
TEST_F(LabelPrinting, DISABLED_Screenshots)
{
    // The shots go to /tmp unless the variable names a folder.
    const QString folder = qEnvironmentVariable("KOVORA_SHOTS", QStringLiteral("/tmp"));
    ApplySkin(*qApp);
    config::WriteIniValue(ConfigPath, u"printer"_s, u"label"_s, u"Godex G500"_s);
    window->setPrinterNames({u"Zebra GK888t"_s, u"Godex G500"_s});
    fillSmall(u"25*15"_s);
    fillDesign();
    window->resize(1280, 800);
    window->show();
    // Processing events lets the shown window lay out and paint before it is grabbed.
    QCoreApplication::processEvents();
    window->grab().save(folder + QStringLiteral("/stock-in.png"));
    window->RadioButton_xiao->click();
    window->Button_xiaoyulanClick();
    // The label image is saved only when the preview produced a job.
    if (!labels.jobs.isEmpty())
        labels.jobs.last().image.save(folder + QStringLiteral("/label-2515-203.png"));
}
