/*
 * Downloads the goods mirror only when the till holds no version of it, behind an
 * application-modal progress dialog with no cancel button. mirror::Sync reports progress through
 * the callback and returns whether it finished; an unfinished download only shows a tip.
 */
#include "checkout/UnitGoodsCopy.h"

#include "checkout/GoodsMirror.h"
#include "platform/Modal.h"
#include "services/UDm.h"

#include <QCoreApplication>
#include <QProgressDialog>

void LoadGoodsCopy(QWidget* parent)
{
    if (mirror::HeldVersion())
        return;
    QProgressDialog dialog(QStringLiteral("正在下载商品资料,断网时可继续收银..."), QString(), 0, 0, parent);
    dialog.setWindowTitle(QStringLiteral("商品资料"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.setMinimumWidth(420);
    platform::CentreOnScreen(&dialog);
    dialog.show();
    const bool done = mirror::Sync([&dialog](qint64 taken, qint64 reached, qint64 latest) {
        // Versions can pass INT_MAX in a long-lived shop: the bar shows thousandths.
        dialog.setMaximum(1000);
        // Progress in thousandths: reached 1500 of latest 3000 gives 500; a latest of 0 shows a
        // full bar.
        dialog.setValue(latest > 0 ? int(reached * 1000 / latest) : 1000);
        dialog.setLabelText(QStringLiteral("正在下载商品资料: %1 件").arg(taken));
        // Lets the dialog repaint during the sync while ignoring clicks and keys.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    if (!done)
        DM->Tip(QStringLiteral("商品资料"), QStringLiteral("商品资料未能下载完整,稍后自动补全"));
}
