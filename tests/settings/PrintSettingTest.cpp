/*
 * Tests for the receipt print settings window: who may open it, which fields each role may change,
 * what Save writes to the Receipt and printer sections of the config file, and how the window
 * handles the QR picture. Most tests queue a step on platform.modal before opening the window, and
 * that step reads or drives the dialog before closing it. Other tests build TFormPrintSetting
 * directly and call its load, save and button handlers. Each test starts signed in standalone,
 * with a real 60×60 PNG in the fixture's temporary folder.
 */
#include "app/Application.h"
#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "services/ConfigFile.h"
#include "settings/UnitPrintSeting.h"
#include "tests/support/Fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using namespace Qt::StringLiterals;

using testing_support::KovoraTest;
using testing_support::Message;

class PrintSetting : public KovoraTest
{
protected:
    PrintSetting()
    {
        // Standalone sign-in is the owner role, so by default every control of the window is
        // enabled.
        signInStandalone();
        // The picture has a non-ASCII file name, so every comparison of stored and shown paths
        // below also covers such names.
        picture = dir.filePath(QStringLiteral("二维码.png"));
        // The picture is a real image file, so both loading a preview and the readability check on
        // save succeed with it.
        QImage image(60, 60, QImage::Format_RGB32);
        image.fill(Qt::black);
        image.save(picture);
    }

    QString ini(const char* key) const
    {
        // Reads the Receipt section only; the chosen printer is stored under the printer section
        // and is read directly where needed.
        return config::ReadIniValue(ConfigPath, u"Receipt"_s, QString::fromLatin1(key));
    }
    void setIni(const char* key, const QString& value)
    {
        config::WriteIniValue(ConfigPath, u"Receipt"_s, QString::fromLatin1(key), value);
    }
    bool iniHas(const char* key) const
    {
        // Lets a test tell a key written with an empty value from a key that was never written,
        // which a plain read cannot show.
        return QSettings(ConfigPath, QSettings::IniFormat)
            .contains(QStringLiteral("Receipt/") + QString::fromLatin1(key));
    }

    // A snapshot of the window taken while it is open; checkoutKey stays -1 unless the step ran.
    struct Seen
    {
        QString caption, title, tip, path;
        bool ticked = false;
        bool preview = false;
        int checkoutKey = -1;
    };
    // Opens the window as the cart's toolbar does and keeps what it showed.
    std::optional<Seen> open()
    {
        std::optional<Seen> seen;
        platform.modal.steps.append([&seen](QDialog* d) {
            auto* w = static_cast<TFormPrintSetting*>(d);
            // Records CheckoutKeyEnabled from inside the dialog, so a test can compare it with the
            // value after the window closes.
            seen = Seen{w->windowTitle(),          w->scGPEdit_title->text(),
                        w->scGPEdit_tip->text(),   w->scGPEdit_imgpath->text(),
                        w->CheckBox1->isChecked(), !w->img->pixmap().isNull(),
                        CheckoutKeyEnabled};
            // Rejecting ends the modal run, so OpenPrintSetting returns.
            d->reject();
        });
        QWidget cart;
        OpenPrintSetting(&cart);
        // The dialog must not be left behind as a child of the cart widget once it closes.
        EXPECT_TRUE(cart.findChildren<QDialog*>().isEmpty());
        // When the window is refused, the queued step is never used; clearing it stops that step
        // from driving a later dialog.
        platform.modal.steps.clear();
        return seen;
    }

    QString picture;
};

TEST_F(PrintSetting, OnlyTheOwnerAndTheCashierOpenIt)
{
    // A role that is neither owner nor cashier, and an empty role, are both refused, and each
    // refusal adds its own toast.
    for (const QString& role : {QStringLiteral("enter"), QString()}) {
        signInOnline(QStringLiteral("13812345678"), role);
        EXPECT_FALSE(open().has_value());
    }
    EXPECT_EQ(toasts(),
              QList<Message>(2, {QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行此操作")}));
    // No modal was shown at all, so the refusal happens before the dialog is built.
    EXPECT_TRUE(platform.modal.shown.isEmpty());
    // A refused open leaves the checkout key enabled.
    EXPECT_EQ(CheckoutKeyEnabled, 1);
}

// The cashier prints the receipts and chooses their printer and paper; the receipt's content
// stays the owner's.
TEST_F(PrintSetting, TheCashierChoosesThePrinterAndPaperOnly)
{
    // The pay role is the cashier.
    signInOnline(QStringLiteral("13812345678"), QStringLiteral("pay"));
    setIni("title", QStringLiteral("幸福超市"));
    platform.modal.steps.append([](QDialog* d) {
        auto* w = static_cast<TFormPrintSetting*>(d);
        EXPECT_FALSE(w->scGPEdit_title->isEnabled());
        EXPECT_FALSE(w->scGPEdit_tip->isEnabled());
        EXPECT_FALSE(w->CheckBox1->isEnabled());
        EXPECT_FALSE(w->Button_img->isEnabled());
        EXPECT_TRUE(w->cbb_printer->isEnabled());
        // The disabled title edit is changed in code, so the test also shows that Save ignores
        // that field's text for a cashier.
        w->scGPEdit_title->setText(QStringLiteral("改了"));
        w->cbb_printer->setEditText(QStringLiteral("tcp://192.168.1.50:9100"));
        // Paper sizes are picked by the item data each entry carries, not by the shown text.
        w->cbb_paper->setCurrentIndex(w->cbb_paper->findData(QStringLiteral("80")));
        w->btn_sava->click();
        d->reject();
    });
    QWidget cart;
    OpenPrintSetting(&cart);
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"printer"_s, u"receipt"_s),
              QStringLiteral("tcp://192.168.1.50:9100"));
    EXPECT_EQ(ini("paper"), QStringLiteral("80"));
    EXPECT_EQ(ini("title"), QStringLiteral("幸福超市"));
    // The cashier's save writes the printer and paper, but not the QR flag.
    EXPECT_FALSE(iniHas("imgcheck"));
    EXPECT_EQ(toasts().last(), (Message{QStringLiteral("提示"), QStringLiteral("小票打印机保存成功!")}));
}

TEST_F(PrintSetting, TheOwnerSavesThePrinterWithTheRestAndBadEntriesAreRefused)
{
    TFormPrintSetting window;
    // Supplies the printer list directly, so the combo box does not depend on the printers
    // installed on the machine.
    window.setPrinterNames({QStringLiteral("POS-58"), QStringLiteral("Zebra GK888t")});
    config::WriteIniValue(ConfigPath, u"printer"_s, u"receipt"_s, u"Old POS"_s);
    // A stored printer that is not in the list still shows as the current text, as the trailing
    // comment states.
    window.LoadSettings();
    EXPECT_EQ(window.cbb_printer->currentText(), QStringLiteral("Old POS")); // kept though not connected
    window.cbb_printer->setCurrentIndex(window.cbb_printer->findData(QStringLiteral("POS-58")));
    window.btn_sava->click();
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"printer"_s, u"receipt"_s), QStringLiteral("POS-58"));
    // The paper box was never changed, and its default is saved as 58.
    EXPECT_EQ(ini("paper"), QStringLiteral("58"));

    // A file that is no picture is refused like a missing one; nothing is written.
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // With QR printing ticked, the picture file must load as an image; a file with the wrong bytes
    // fails even though its name ends in .png.
    window.CheckBox1->setChecked(true);
    window.scGPEdit_imgpath->setText(broken);
    window.cbb_printer->setEditText(QStringLiteral("/dev/usb/lp0"));
    window.btn_sava->click();
    EXPECT_EQ(toasts().last(), (Message{QStringLiteral("警告"), QStringLiteral("图片无法读取,保存失败!")}));
    // imgcheck stays at the 0 written by the earlier save, and the printer stays POS-58 although
    // the edit shows another device, so the failed save wrote nothing.
    EXPECT_EQ(ini("imgcheck"), QStringLiteral("0"));
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"printer"_s, u"receipt"_s), QStringLiteral("POS-58"));

    window.scGPEdit_imgpath->setText(picture);
    // Even with a valid picture, a tcp printer address with no host is refused with a warning
    // before anything is written.
    window.cbb_printer->setEditText(QStringLiteral("tcp://:9100"));
    window.btn_sava->click();
    EXPECT_EQ(toasts().last().first, QStringLiteral("警告"));
    EXPECT_EQ(ini("imgcheck"), QStringLiteral("0"));

    // A device path is accepted, so this save writes the flag, the picture path and the printer
    // together.
    window.cbb_printer->setEditText(QStringLiteral("/dev/usb/lp0"));
    window.btn_sava->click();
    EXPECT_EQ(ini("imgcheck"), QStringLiteral("1"));
    EXPECT_EQ(ini("imgpath"), picture);
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"printer"_s, u"receipt"_s), QStringLiteral("/dev/usb/lp0"));
}

TEST_F(PrintSetting, OpeningShowsTheSettingsAndThePicture)
{
    // The stored values are put in place before opening, so the window must load them from the
    // file when it starts.
    setIni("title", QStringLiteral("幸福超市"));
    setIni("tip", QStringLiteral("谢谢惠顾,欢迎再来"));
    setIni("imgcheck", QStringLiteral("1"));
    setIni("imgpath", picture);
    const std::optional<Seen> seen = open();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->caption, QStringLiteral("小票打印设置"));
    EXPECT_EQ(seen->title, QStringLiteral("幸福超市"));
    EXPECT_EQ(seen->tip, QStringLiteral("谢谢惠顾,欢迎再来"));
    EXPECT_TRUE(seen->ticked);
    EXPECT_EQ(seen->path, picture);
    EXPECT_TRUE(seen->preview);
    EXPECT_EQ(seen->checkoutKey, 0); // Space is held while the window is open
    EXPECT_EQ(CheckoutKeyEnabled, 1);
    // No message box appears when the stored picture exists.
    EXPECT_TRUE(boxes().isEmpty());

    // QR printing off: the path is not shown even though the file keeps it.
    setIni("imgcheck", QStringLiteral("0"));
    const std::optional<Seen> off = open();
    EXPECT_FALSE(off->ticked);
    EXPECT_EQ(off->path, QString());
    // The shown path is empty only because the flag is off; opening the window does not change the
    // file.
    EXPECT_EQ(ini("imgpath"), picture);
}

TEST_F(PrintSetting, AMissingPictureIsTakenOutOfTheSettings)
{
    setIni("imgcheck", QStringLiteral("1"));
    // The flag is on, but the path names a file that was never created.
    setIni("imgpath", dir.filePath(QStringLiteral("gone.png")));
    const std::optional<Seen> seen = open();
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->ticked);
    EXPECT_EQ(seen->path, QString());
    EXPECT_FALSE(seen->preview);
    EXPECT_EQ(boxes(), (QList<Message>{{QStringLiteral("二维码错误"),
                                        QStringLiteral("二维码图片不存在,请设置正确的路径!")}}));
    // The path key is rewritten as an empty value instead of being removed, while the flag is left
    // for the next receipt to clear.
    EXPECT_TRUE(iniHas("imgpath"));
    EXPECT_EQ(ini("imgpath"), QString());
    EXPECT_EQ(ini("imgcheck"), QStringLiteral("1")); // the next receipt turns it off
}

TEST_F(PrintSetting, SaveWritesWhatTheWindowShows)
{
    // A path stored earlier, to check whether Save keeps it when QR printing is off.
    setIni("imgpath", QStringLiteral("/old/qr.png"));
    TFormPrintSetting form;
    form.LoadSettings();

    // Without QR printing the old path stays; empty texts are written as empty values.
    form.btn_savaClick();
    // The flag is written as 0 even on a first save.
    EXPECT_EQ(ini("imgcheck"), QStringLiteral("0"));
    EXPECT_EQ(ini("imgpath"), QStringLiteral("/old/qr.png"));
    EXPECT_TRUE(iniHas("title") && iniHas("tip"));
    EXPECT_EQ(ini("title"), QString());
    EXPECT_EQ(ini("tip"), QString());

    // QR printing without a picture: refused, nothing written.
    form.CheckBox1->setChecked(true);
    form.scGPEdit_title->setText(QStringLiteral("不该写入"));
    form.btn_savaClick();
    EXPECT_EQ(ini("imgcheck"), QStringLiteral("0"));
    EXPECT_EQ(ini("title"), QString());

    form.scGPEdit_imgpath->setText(picture);
    form.scGPEdit_title->setText(QStringLiteral("幸福超市"));
    form.scGPEdit_tip->setText(QStringLiteral("欢迎再来"));
    form.btn_savaClick();
    // Once a picture is given, the flag, path, title and tip are written in the same save.
    EXPECT_EQ(ini("imgcheck"), QStringLiteral("1"));
    EXPECT_EQ(ini("imgpath"), picture);
    EXPECT_EQ(ini("title"), QStringLiteral("幸福超市"));
    EXPECT_EQ(ini("tip"), QStringLiteral("欢迎再来"));
    // Each save adds one toast, in order: success, the empty-path refusal, success.
    EXPECT_EQ(toasts(), (QList<Message>{{QStringLiteral("提示"), QStringLiteral("小票配置信息保存成功!")},
                                        {QStringLiteral("警告"), QStringLiteral("图片路径为空,保存失败!")},
                                        {QStringLiteral("提示"), QStringLiteral("小票配置信息保存成功!")}}));
}

TEST_F(PrintSetting, ChoosingAPictureShowsItWithoutWritingAnything)
{
    TFormPrintSetting form;
    form.LoadSettings();
    QStringList filters;
    platform.modal.steps.append([&](QDialog* d) {
        // The file chooser is the dialog that the image button opens modally.
        auto* chooser = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(chooser, nullptr);
        filters = chooser->nameFilters();
        chooser->selectFile(picture);
        // The chooser is accepted with the file already selected, so Button_imgClick receives that
        // path.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    form.Button_imgClick();
    // The filter order is checked exactly: bitmap, PNG and GIF, then a catch-all entry.
    EXPECT_EQ(filters, (QStringList{u"bmp(*.bmp)"_s, u"png(*.png)"_s, u"gif(*.gif)"_s, u"图片(*.*)"_s}));
    EXPECT_EQ(form.scGPEdit_imgpath->text(), picture);
    EXPECT_FALSE(form.img->pixmap().isNull());
    // Choosing a picture only fills the path and the preview; it neither ticks QR printing nor
    // writes the file.
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_FALSE(iniHas("imgpath"));

    // Cancelled: nothing changes. A file that is no picture: its path shows, the error is reported.
    form.Button_imgClick();
    EXPECT_EQ(form.scGPEdit_imgpath->text(), picture);
    const QString text = dir.filePath(QStringLiteral("readme.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    platform.modal.steps.append([&](QDialog* d) {
        auto* chooser = static_cast<QFileDialog*>(d);
        chooser->selectFile(text);
        QMetaObject::invokeMethod(chooser, "accept");
    });
    form.Button_imgClick();
    EXPECT_EQ(form.scGPEdit_imgpath->text(), text);
    // An unreadable file still fills the path field but clears the preview, and the message box
    // names the file.
    EXPECT_TRUE(form.img->pixmap().isNull());
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].second.contains(text));
    EXPECT_FALSE(iniHas("imgpath"));
}

TEST_F(PrintSetting, ControlPanelOpensThePrinterSettings)
{
    // PATH is saved here because the test rewrites it to control whether the printer tool can be
    // found.
    const QByteArray savedPath = qgetenv("PATH");
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile tool(bin + QStringLiteral("/system-config-printer"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // A stub executable with the tool's name; it does nothing when run.
    tool.write("#!/bin/sh\n");
    tool.close();
    // Owner execute permission makes the stub count as runnable when PATH is searched.
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    TFormPrintSetting form;
    // With only the stub folder on PATH, the first click finds the tool and starts it through
    // platform.shell.
    qputenv("PATH", bin.toLocal8Bit());
    form.Button_mianbanClick();
    // This folder is never created, and start is also made to fail, so the second click has to
    // fall back to opening the printer admin page.
    qputenv("PATH", dir.filePath(QStringLiteral("empty")).toLocal8Bit());
    platform.shell.startSucceeds = false;
    form.Button_mianbanClick();
    // PATH is restored before the checks, so a failed expectation cannot leave it changed for
    // later tests.
    qputenv("PATH", savedPath);

    // One recorded command from the first click and one opened page from the second; neither click
    // shows a toast or a box.
    EXPECT_EQ(platform.shell.commands, QList<QStringList>{{QStringLiteral("system-config-printer")}});
    EXPECT_EQ(platform.shell.opened, QStringList{QStringLiteral("http://localhost:631/printers/")});
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_TRUE(boxes().isEmpty());
}

// The window for a person to look at, as the owner and as the cashier see it: run with
// --gtest_also_run_disabled_tests and KOVORA_SHOTS=<folder>.
TEST_F(PrintSetting, DISABLED_Screenshots)
{
    // Shots go to the folder named by KOVORA_SHOTS, and to /tmp when it is not set.
    const QString folder = qEnvironmentVariable("KOVORA_SHOTS", QStringLiteral("/tmp"));
    // Applies the application skin so the shots look as the running app does.
    ApplySkin(*qApp);
    setIni("title", QStringLiteral("幸福超市"));
    setIni("imgcheck", QStringLiteral("1"));
    setIni("imgpath", picture);
    config::WriteIniValue(ConfigPath, u"printer"_s, u"receipt"_s, u"tcp://192.168.1.100:9100"_s);
    for (const QString& role : {QStringLiteral("boss"), QStringLiteral("pay")}) {
        // The role is set directly, without a sign-in, because only the window's enabled state for
        // each role matters here.
        CurrentRole = role;
        platform.modal.steps.append([&](QDialog* d) {
            // The printer list is filled before the grab, so the combo box shows entries.
            static_cast<TFormPrintSetting*>(d)->setPrinterNames({u"POS-58"_s, u"Zebra GK888t"_s});
            d->show();
            // Showing the dialog and processing events lets it lay out and paint before it is
            // grabbed.
            QCoreApplication::processEvents();
            d->grab().save(folder + QStringLiteral("/receipt-settings-%1.png").arg(role));
            d->reject();
        });
        QWidget cart;
        OpenPrintSetting(&cart);
    }
}
