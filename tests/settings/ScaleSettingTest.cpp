/*
 * Tests the scale barcode format settings window. The window shows each format with an example
 * code, lets the owner try a code, and saves formats to the scale section of the config file. The
 * single test follows the required order: saving before a successful try is refused, a try must
 * pass the check digit, and only then does Save store the formats.
 */
#include "app/Session.h"
#include "checkout/ScaleCode.h"
#include "services/ConfigFile.h"
#include "settings/UnitScaleSetting.h"
#include "tests/support/Fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

using testing_support::KovoraTest;

class ScaleSetting : public KovoraTest
{
protected:
    ScaleSetting() { signInStandalone(); }
    QString stored() const { return config::ReadIniValue(ConfigPath, u"scale"_s, u"formats"_s); }
};

// The owner sees each format with its example, tries a code of the shop's scale, and only then
// saves; a bad pattern is refused with its reason and nothing is written.
TEST_F(ScaleSetting, FormatsAreShownTriedAndThenSaved)
{
    TFormScaleSetting form;
    form.LoadSettings();
    // With nothing stored, the window starts with the default formats.
    EXPECT_EQ(form.edt_formats->text(), scale::DefaultFormatsText());
    EXPECT_TRUE(form.lbl_examples->text().contains(u"2PPPPPPAAAAAC  例: 2012345006805"_s))
        << form.lbl_examples->text().toStdString();

    form.edt_formats->setText(u"22PPPPPAAAAAC"_s);
    QTest::mouseClick(form.btn_save, Qt::LeftButton);
    // This save comes before any try, so it is refused with one box and nothing is stored.
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(stored().isEmpty());

    form.edt_try->setText(u"2212345006800"_s);
    // A wrong check digit fails the try; changing only the last digit makes the same code decode
    // into an item number and an amount.
    EXPECT_EQ(form.lbl_tryresult->text(), u"条码校验失败"_s);
    form.edt_try->setText(u"2212345006809"_s);
    EXPECT_EQ(form.lbl_tryresult->text(), u"货号 12345, 金额 6.8元"_s);
    form.resize(form.size());
    form.show();
    form.grab().save(dir.filePath(u"scale-setting.png"_s));
    // Also saves the shot to the path in KOVORA_SHOT when that variable is set.
    if (const QByteArray shot = qgetenv("KOVORA_SHOT"); !shot.isEmpty())
        form.grab().save(QString::fromLocal8Bit(shot));
    QTest::mouseClick(form.btn_save, Qt::LeftButton);
    EXPECT_EQ(stored(), u"22PPPPPAAAAAC"_s);

    form.edt_formats->setText(u"2PPPPPPC"_s);
    // An invalid pattern is marked in the examples label but is not stored, so the configured
    // formats stay the single saved one.
    EXPECT_TRUE(form.lbl_examples->text().contains(u"无效"_s));
    EXPECT_EQ(scale::ConfiguredFormats(ConfigPath).size(), 1);
}
