// A cashier's sale in a process of its own, ended at a chosen database sync: the crash harness
// starts it once per sync and checks what the database and the server hold afterwards.
//
//   crash_child standalone FOLDER
//   crash_child cash|wechat FOLDER BASE_URL PHONE SESSION
//
// With KOVORA_CRASH_RESUME=1 the cashier stops at the member step instead of paying.
//
// FOLDER holds src/sql.db (the local stock filled for standalone) and src/cofing.ini. Every toast
// is appended to FOLDER/progress.txt as it is shown. Exit code 0: the sale ran to its end (the
// number of syncs is printed); crashvfs::CrashExitCode: ended at the sync of KOVORA_CRASH_AT_SYNC.

#include "app/Application.h"
#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Shift.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"
#include "tests/checkout/CheckoutTest.h"
#include "tests/faults/CrashSale.h"
#include "tests/faults/CrashVfs.h"
#include "tests/support/RecordingPlatform.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Writes each toast to the progress file at once (one write each), so a crash right after it
// still leaves it behind.
class ProgressToaster final : public platform::Toaster
{
public:
    explicit ProgressToaster(const QString& path)
        : m_fd(::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0644))
    {
    }
    ~ProgressToaster() override { ::close(m_fd); }
    void show(const QString& caption, const QString& text) override
    {
        const QByteArray line = (caption + u'/' + text + u'\n').toUtf8();
        if (::write(m_fd, line.constData(), size_t(line.size())) != line.size())
            std::fprintf(stderr, "progress file not written\n");
    }

private:
    int m_fd;
};

void typeAndEnter(QWidget* field, const QString& text)
{
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

int fail(const char* why)
{
    std::fprintf(stderr, "crash_child: %s\n", why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: crash_child standalone|cash|wechat FOLDER [BASE_URL PHONE SESSION]");
    const long crashAt = qEnvironmentVariableIntValue(crashsale::kCrashAtVariable);
    if (!crashvfs::Install(crashAt))
        return fail("the crash VFS could not be registered");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KovoraApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const bool standalone = mode == u"standalone";
    const bool resume = qEnvironmentVariableIntValue(crashsale::kResumeVariable) == 1;
    if (!standalone && argc < 6)
        return fail("an online sale needs BASE_URL PHONE SESSION");

    testing_support::RecordingPlatform platform;
    ProgressToaster toaster(folder + QStringLiteral("/progress.txt"));
    platform::install<platform::Toaster>(&toaster);
    checkout_test::RecordingTextPrinter printer;
    platform::install<printing::TextPrinter>(&printer);

    ResetSession();
    ResetCheckoutValues();
    ConfigPath = ConfigPathFor(folder);
    if (standalone) {
        CurrentUser = StandaloneUser;
    } else {
        ServerBaseUrl = QString::fromLocal8Bit(argv[3]);
        CurrentUser = QString::fromLocal8Bit(argv[4]);
        SessionToken = QString::fromLocal8Bit(argv[5]);
    }
    CurrentRole = QStringLiteral("boss");

    auto dataModule = std::make_unique<TDM>(folder + QStringLiteral("/src/sql.db"));
    DM = dataModule.get();
    if (!DM->connected())
        return fail("the database did not open");
    // The till's opening float was entered before: the sale goes straight to checkout.
    shift::SetOpeningFloat(standalone ? QString() : CurrentUser, Currency(), 0);
    crashvfs::Arm(true);
    {
        // The cart window as the workbench opens it.
        TFormPay pay;
        pay.resize(1000, 640);
        pay.show();
        pay.delete_all();
        pay.Pay_Refresh();
        for (const QString& code : standalone ? crashsale::kStandaloneScans : crashsale::kOnlineScans)
            typeAndEnter(pay.edt_tiaoma, code);
        if (standalone)
            typeAndEnter(pay.edt_wuma, crashsale::kNoBarcodePrice);

        platform.modal.steps.append([standalone, resume](QDialog* dialog) {
            auto* step = qobject_cast<TFormToVip*>(dialog);
            if (!step || resume)
                return;
            if (standalone) {
                QTest::mouseClick(step->scGPButton1, Qt::LeftButton);
                return;
            }
            typeAndEnter(step->edt_vip, crashsale::kMember);
            typeAndEnter(step->Edit_youhuijuan, crashsale::kCoupon);
        });
        platform.modal.steps.append([mode](QDialog* dialog) {
            auto* window = qobject_cast<TFormToPay*>(dialog);
            if (!window)
                return;
            if (mode == u"wechat") {
                typeAndEnter(window->scGPEdit_weixin, crashsale::PaymentCode());
                return;
            }
            typeAndEnter(window->scGPEdit_shishou, QStringLiteral("200"));
            QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
            QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
        });
        QTest::mouseClick(pay.btn1, Qt::LeftButton);
        if (!platform.messages.boxes.isEmpty())
            return fail((QStringLiteral("message box: ") + platform.messages.boxes.front().second)
                            .toUtf8()
                            .constData());
        if (platform.modal.steps.size() != (resume ? 1 : 0))
            return fail("the member step or the payment window did not open");
        if (!resume && printer.jobs != 1)
            return fail("no receipt was printed");
        // The cart window's next timer tick empties the cart.
        pay.tmr1Timer();
    }
    // Closing the connection checkpoints the write-ahead log: more syncs.
    DM = nullptr;
    dataModule.reset();
    std::printf("syncs %ld\n", crashvfs::Syncs());
    return 0;
}
