#include "platform/LabelReport.h"
#include "goods/Barcodes.h"
#include "goods/LabelFill.h"
#include "tests/goods/GoodsTestSupport.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using goods_testing::decodeBarcodes;
using platform::LabelObject;
using platform::LabelReport;

namespace {

QString shipped(const QString& file)
{
    return LabelTemplatePath(goods_testing::programFolder(), file);
}

QStringList names(const QList<LabelObject>& objects)
{
    QStringList out;
    for (const LabelObject& o : objects)
        out.append(o.name);
    return out;
}

} // namespace

TEST(LabelTemplates, ShippedTemplatesHoldTheObjectsTheWindowFills)
{
    struct Case
    {
        QString file;
        QSizeF page;
        QStringList objects;
    };
    QStringList design{"Memotitle"};
    for (int i = 1; i <= 11; ++i)
        design.append(QStringLiteral("Memo%1").arg(i));
    design.append({"Memormb", "BarCode1"});
    const QList<Case> cases{{Template2515, {25, 15}, {"Memo1", "BarCode1"}},
                            {Template4030, {40, 30}, {"Memo1", "Memo2", "BarCode1"}},
                            {Template9030, {90, 30}, design}};
    for (const Case& c : cases) {
        LabelReport report;
        ASSERT_TRUE(report.loadFromFile(shipped(c.file))) << report.errorText().toStdString();
        EXPECT_EQ(report.pageSizeMm(), c.page) << c.file.toStdString();
        EXPECT_EQ(names(report.labelTemplate().objects), c.objects) << c.file.toStdString();
        for (const LabelObject& o : report.labelTemplate().objects) {
            const QRectF page(QPointF(0, 0), c.page);
            EXPECT_TRUE(page.contains(o.rectMm)) << c.file.toStdString() << ' ' << o.name.toStdString();
        }
    }
}

// Every shipped template, filled with barcodes of both symbologies, scans back to exactly the
// text put in, at the resolutions of common label printers.
TEST(LabelTemplates, EveryShippedTemplateScansToTheFieldText)
{
    const QStringList codes{"6901234567892", "20260520100000", "6901234567891", "4006381333931", "A-12/x"};
    for (const QString& file : {Template2515, Template4030, Template9030}) {
        LabelReport report;
        ASSERT_TRUE(report.loadFromFile(shipped(file)));
        for (const QString& code : codes) {
            report.setBeforePrint([&](LabelObject& o) {
                if (o.name == u"BarCode1")
                    o.text = code;
            });
            report.prepare();
            for (const double dpi : {300.0, 203.0}) {
                const auto found = decodeBarcodes(report.renderToImage(dpi));
                ASSERT_EQ(found.size(), 1) << file.toStdString() << ' ' << code.toStdString() << ' ' << dpi;
                EXPECT_EQ(found[0].data, code) << file.toStdString() << ' ' << dpi;
                EXPECT_EQ(found[0].type, IsValidEan13(code) ? "EAN-13" : "CODE-128") << code.toStdString();
            }
        }
    }
}

TEST(LabelTemplates, MissingAndBrokenTemplatesLeaveAnEmptyReport)
{
    QTemporaryDir dir;
    LabelReport report;
    ASSERT_TRUE(report.loadFromFile(shipped(Template2515)));
    EXPECT_FALSE(report.loadFromFile(dir.filePath("none.fr3")));
    EXPECT_TRUE(report.fileMissing());
    EXPECT_TRUE(report.isEmpty());
    EXPECT_TRUE(report.errorText().contains("none.fr3"));

    const QList<QByteArray> broken{
        "",
        "PK\x03\x04 not xml",
        "<report width=\"25\" height=\"15\"/>",
        "<label width=\"25\"/>",
        "<label width=\"-25\" height=\"15\"/>",
        "<label width=\"25\" height=\"15\"><picture name=\"p\" left=\"0\" top=\"0\" width=\"1\" "
        "height=\"1\"/></label>",
        "<label width=\"25\" height=\"15\"><memo left=\"0\" top=\"0\" width=\"1\" height=\"1\"/></label>",
        "<label width=\"25\" height=\"15\"><memo name=\"m\" left=\"0\" top=\"0\" width=\"x\" "
        "height=\"1\"/></label>",
        "<label width=\"25\" height=\"15\"><barcode name=\"b\" left=\"0\" top=\"0\" width=\"1\" height=\"1\" "
        "symbology=\"qr\"/></label>",
        "<label width=\"25\" height=\"15\"><memo name=\"m\" left=\"0\" top=\"0\" width=\"1\" height=\"1\">",
    };
    for (const QByteArray& xml : broken) {
        ASSERT_TRUE(report.loadFromFile(shipped(Template2515)));
        EXPECT_FALSE(report.loadFromText(xml, "bad.fr3")) << xml.toStdString();
        EXPECT_FALSE(report.fileMissing());
        EXPECT_TRUE(report.isEmpty());
        EXPECT_TRUE(report.errorText().startsWith("标签模板格式错误: bad.fr3"))
            << report.errorText().toStdString();
    }
}

TEST(LabelTemplates, PreparedObjectsKeepTextsVerbatimAndUnfilledObjectsTheirOwn)
{
    LabelReport report;
    ASSERT_TRUE(report.loadFromText(
        "<label width=\"40\" height=\"30\">"
        "<memo name=\"Memo1\" left=\"1\" top=\"1\" width=\"38\" height=\"8\" align=\"center\">模板</memo>"
        "<memo name=\"Memo2\" left=\"1\" top=\"9\" width=\"38\" height=\"8\">&lt;保留&gt; &amp; 'x'</memo>"
        "</label>"));
    const QString name = QStringLiteral("O'Neil & \"可乐\" <1L>");
    report.setBeforePrint([&](LabelObject& o) {
        if (o.name == u"Memo1")
            o.text = name;
    });
    report.prepare();
    EXPECT_EQ(report.preparedObjects("Memo1").value(0).text, name);
    EXPECT_EQ(report.preparedObjects("Memo2").value(0).text, "<保留> & 'x'");
    EXPECT_EQ(report.labelTemplate().objects[0].text, "模板"); // the template itself is unchanged
    EXPECT_EQ(report.labelTemplate().objects[0].align, Qt::AlignHCenter | Qt::AlignVCenter);
}

TEST(LabelTemplates, ABarcodeThatCannotBeEncodedIsReported)
{
    LabelReport report;
    ASSERT_TRUE(report.loadFromFile(shipped(Template4030)));
    for (const QString& text : {QStringLiteral("条码"), QString()}) {
        report.setBeforePrint([&](LabelObject& o) {
            if (o.name == u"BarCode1")
                o.text = text;
        });
        report.prepare();
        QImage image(100, 100, QImage::Format_RGB32);
        QPainter painter(&image);
        EXPECT_EQ(report.paint(painter, 96).size(), 1) << text.toStdString();
    }
}

TEST(LabelTemplates, TheSystemPrinterRefusesAPrinterThatIsNotThere)
{
    LabelReport report;
    ASSERT_TRUE(report.loadFromFile(shipped(Template2515)));
    report.prepare();
    platform::LabelPrinter& printer = platform::systemLabelPrinter();
    EXPECT_EQ(printer.print(report, 1, "Kovora-no-such-printer"), "找不到标签打印机: Kovora-no-such-printer");
    EXPECT_EQ(printer.print(report, 0, "Kovora-no-such-printer"), ""); // no copies, nothing to do
}
