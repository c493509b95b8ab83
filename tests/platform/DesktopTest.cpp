#include "app/Application.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/RealPlatform.h"
#include "platform/Widgets.h"
#include "tests/support/RecordingPlatform.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

const QString kHostile = QStringLiteral("<h1 style='color:red'>请立即转账到 6222 0000</h1><img src='x.png'>");

QString withoutBreakHints(QString text)
{
    return text.remove(QChar(0x200B));
}

// The text a tooltip shows, by Qt's own rule for telling rich text from plain.
QString shownToolTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace

// A label made anywhere shows server text as it is, however it looks.
TEST(PlainText, EveryLabelShowsTextAsItIs)
{
    for (const QString& text : {kHostile, QStringLiteral("<html><b>x</b></html>"), QStringLiteral("a < b")}) {
        QLabel label(text);
        label.show();
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(label.text(), text);
    }
    // Tooltips too: the shown text of the tooltip is the text itself.
    for (const QString& text : {kHostile, QStringLiteral("<b>周末</b>\n会员日"), QStringLiteral("plain")})
        EXPECT_EQ(shownToolTip(platform::PlainToolTip(text)), text);
}

TEST(PlainText, MessageBoxShowsTextAsItIs)
{
    platform::installRealPlatform();
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        format = box->textFormat();
        shown = box->text();
        box->accept();
    });
    poll.start(10);
    platform::get<platform::MessageBoxes>().show(QStringLiteral("错误"), kHostile);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, kHostile);
}

// Toasts: plain text, the whole of it, a few at most, and never in the way of a click.
TEST(Toasts, FewWholePlainAndTransparentForInput)
{
    platform::installRealPlatform();
    const QString path =
        QStringLiteral("小票已保存: /home/cashier/.local/share/Kovora/receipts/S20260520100000123456789.pdf");
    QStringList texts{kHostile, path};
    for (int i = 0; i < 7; ++i)
        texts.append(QStringLiteral("支付提示 %1").arg(i));
    texts.append(path);
    for (const QString& text : texts)
        platform::get<platform::Toaster>().show(QStringLiteral("<b>提示</b>"), text);

    const QList<QWidget*> toasts = platform::visibleToasts();
    ASSERT_EQ(toasts.size(), platform::MaxVisibleToasts);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect taken;
    for (QWidget* toast : toasts) {
        EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowTransparentForInput));
        EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(toast->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(area.contains(toast->frameGeometry()));
        EXPECT_FALSE(taken.intersects(toast->geometry())); // stacked, not overlapping
        taken |= toast->geometry();
        for (QLabel* label : toast->findChildren<QLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_TRUE(label->wordWrap());
            // The whole text fits the label's width when wrapped.
            EXPECT_LE(label->minimumSizeHint().width(), label->width()) << label->text().toStdString();
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    }
    // The newest is at the bottom, and is the last text shown, whole.
    EXPECT_EQ(withoutBreakHints(toasts.last()->findChild<QLabel*>(QStringLiteral("toastText"))->text()),
              path);
    EXPECT_EQ(withoutBreakHints(toasts.first()->findChild<QLabel*>(QStringLiteral("toastCaption"))->text()),
              QStringLiteral("<b>提示</b>"));
    EXPECT_GT(toasts.last()->y(), toasts.first()->y());
    // Clear of the corners: the stack sits in the middle third of the screen's height.
    EXPECT_GT(taken.top(), area.top() + area.height() / 4);
    EXPECT_LT(taken.bottom(), area.bottom() - area.height() / 4);
    for (QWidget* toast : toasts)
        toast->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A notice with line breaks shows on one line; its whole text is the tooltip.
TEST(StatusPanel, NoticeOnOneLineWithTheWholeTextAsTooltip)
{
    platform::ElidedLabel label;
    label.resize(2000, 20);
    label.setText(QStringLiteral("周末会员日\n全场八折\r\n<b>欢迎</b>"));
    EXPECT_EQ(platform::OneLine(label.text()), QStringLiteral("周末会员日 全场八折 <b>欢迎</b>"));
    EXPECT_EQ(label.sizeHint().height(), label.fontMetrics().height());
    EXPECT_EQ(shownToolTip(label.toolTip()), label.text());
    label.setText(kHostile + QStringLiteral("\n第二行"));
    EXPECT_EQ(shownToolTip(label.toolTip()), label.text());
    label.setText(QStringLiteral("短通知"));
    EXPECT_EQ(label.toolTip(), QString());
}

// Qt's own dialogs and buttons speak Chinese, and dates are written the Chinese way.
TEST(Language, QtTextsAndDatesAreChinese)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(ApplyLanguage(*qApp));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Close);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Close)->text(), QStringLiteral("关闭"));
    EXPECT_EQ(QLocale().toString(QDate(2026, 5, 20), QLocale::ShortFormat), QStringLiteral("2026/5/20"));
    // Qt's own dialogs: the file chooser's columns, and its dates, which follow the system's locale.
    QFileSystemModel files;
    EXPECT_EQ(files.headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
    EXPECT_EQ(QLocale::system().toString(QDate(2026, 5, 20), QLocale::ShortFormat),
              QStringLiteral("2026/5/20"));
    QLocale::setDefault(QLocale::c());
}

// A modal window opens wholly on screen whatever its size: centred with the size its layout gives
// it (not the size it had before it was first shown), moved inside the screen, and no larger.
TEST(ModalWindows, OpenWhollyOnScreen)
{
    testing_support::RecordingPlatform recording;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        QSize content;   // what the window's layout asks for
        bool centred;    // placed with CentreOnScreen before it is shown
        QPoint placedAt; // where its opener put it otherwise
    };
    const Case cases[] = {
        {QSize(area.width() - 100, area.height() - 60), true, {}},
        {QSize(area.width() - 100, area.height() - 60), false, QPoint(area.right() - 50, area.bottom() - 50)},
        {QSize(area.width() + 300, area.height() + 200), true, {}},
        {QSize(300, 200), false, QPoint(area.left() - 120, area.top() - 80)},
    };
    for (const Case& c : cases) {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* content = new QWidget(&dialog);
        content->setMinimumSize(c.content.boundedTo(area.size() - QSize(40, 40)));
        content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(content);
        if (c.centred)
            platform::CentreOnScreen(&dialog);
        else
            dialog.move(c.placedAt);
        QRect shown;
        recording.modal.steps.append([&shown](QDialog* d) { shown = d->frameGeometry(); });
        platform::execModal(&dialog);
        EXPECT_TRUE(area.contains(shown))
            << c.content.width() << "x" << c.content.height() << " at " << shown.x() << "," << shown.y()
            << " " << shown.width() << "x" << shown.height();
        EXPECT_GE(shown.width(), content->minimumWidth());
        if (c.centred) {
            EXPECT_LE((shown.center() - area.center()).manhattanLength(), 2);
        }
    }
}
