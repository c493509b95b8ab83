#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/CheckoutValues.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/UDm.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <nlohmann/json.hpp>

using namespace checkout_test;

namespace {

const QString kCases = QStringLiteral(KOVORA_CHECKOUT_TEST_DIR "/receipts");

QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString str(const nlohmann::json& object, const char* key)
{
    return object.contains(key) ? QString::fromStdString(object[key].get<std::string>()) : QString();
}

// Each folder below tests/checkout/receipts is one receipt: input.json describes the sale and the
// receipt settings, expected.txt is the print job. KOVORA_UPDATE_GOLDEN=1 writes expected.txt.
class ReceiptGolden : public CheckoutTest, public ::testing::WithParamInterface<QString>
{
protected:
    ReceiptGolden() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    ~ReceiptGolden() override { QLocale::setDefault(QLocale::c()); }

    // A QR picture of the receipt's size, drawn for the test.
    QString makePicture()
    {
        QImage image(120, 115, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(10, 10, 30, 30, Qt::black);
        painter.end();
        const QString path = dir.filePath(QStringLiteral("qr.png"));
        image.save(path);
        return path;
    }
};

TEST_P(ReceiptGolden, MatchesItsGoldenFile)
{
    const QString folder = kCases + u'/' + GetParam();
    const nlohmann::json input =
        nlohmann::json::parse(readFile(folder + QStringLiteral("/input.json")).toStdString());

    CurrentUser = str(input, "user");
    CurrentRole = QStringLiteral("boss");
    for (const auto& row : input["rows"]) {
        const QString code = str(row, "bianma");
        cart::InsertLine(code, str(row, "mingcheng"), Currency::fromText(str(row, "shoujia")),
                         Currency::fromText(str(row, "zhekoujia")));
        if (row.contains("shuliang"))
            cart::SetQuantity(code, row["shuliang"].get<int>());
    }
    ComputeTotalsFromLineAmounts();
    MemberPhone = str(input, "member");
    if (input.contains("coupon")) {
        CouponCode = str(input["coupon"], "code");
        CouponThreshold = Currency::fromText(str(input["coupon"], "threshold"));
        CouponAmount = Currency::fromText(str(input["coupon"], "amount"));
    }
    for (const auto& [key, value] : input["settings"].items()) {
        QString text = QString::fromStdString(value.get<std::string>());
        if (text == u"@picture")
            text = makePicture();
        WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QString::fromStdString(key), text);
    }

    TFormToPay window;
    window.scGPEdit_sale->setText(AmountPayable().toText());
    ASSERT_TRUE(window.pay_new_print());

    const QString actual = printer.ops.join(u'\n') + u'\n';
    const QString expectedPath = folder + QStringLiteral("/expected.txt");
    if (qEnvironmentVariableIsSet("KOVORA_UPDATE_GOLDEN")) {
        QFile file(expectedPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(actual.toUtf8());
    }
    EXPECT_EQ(actual.toStdString(), readFile(expectedPath).toStdString());
    EXPECT_EQ(printer.jobs, 1);
}

QStringList caseNames()
{
    return QDir(kCases).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceiptGolden, ::testing::ValuesIn(caseNames()),
                         [](const auto& info) { return info.param.toStdString(); });

// The QR settings are repaired on the way; the receipt is printed without the QR block.
class ReceiptSettingsTest : public CheckoutTest
{
protected:
    QString setting(const char* key)
    {
        return ReadIniValue(ConfigPath, QStringLiteral("Receipt"), QString::fromLatin1(key));
    }
    void print()
    {
        signInStandalone();
        TFormToPay window;
        window.scGPEdit_sale->setText(QStringLiteral("0"));
        ASSERT_TRUE(window.pay_new_print());
    }
};

TEST_F(ReceiptSettingsTest, AnEmptyPicturePathTurnsTheQrBlockOff)
{
    WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgcheck"), QStringLiteral("1"));
    print();
    EXPECT_EQ(setting("imgcheck"), QStringLiteral("0"));
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("二维码打印失败/二维码图片路径为空!")));
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(printer.lines.first(), QStringLiteral("          欢迎     光临"));
}

TEST_F(ReceiptSettingsTest, AMissingPictureFileTurnsTheQrBlockOff)
{
    WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgcheck"), QStringLiteral("1"));
    WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgpath"),
                  dir.filePath(QStringLiteral("gone.png")));
    print();
    EXPECT_EQ(setting("imgcheck"), QStringLiteral("0"));
    EXPECT_EQ(boxes(),
              (QList<testing_support::Message>{
                  {QStringLiteral("二维码错误"), QStringLiteral("二维码图片不存在,请设置正确的路径!")}}));
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("二维码打印失败/二维码图片不存在,请设置正确的路径!")));
    EXPECT_FALSE(printer.ops.join(u'\n').contains(QStringLiteral("image")));
    EXPECT_EQ(toastTexts().first(), QStringLiteral("开始打印/开始小票打印!"));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("打印完成/小票打印完成,谢谢您的操作"));
}

} // namespace
