/*
 * Adds five tool buttons to the cart window's toolbar and runs each one's action: holding the
 * current cart with a note, recalling a held cart through TFormHeld, reprinting, returns and the
 * shift summary. Every handler is wrapped by platform::Guarded and ends by calling the
 * backToBarcode callback, so the focus goes back to the barcode field whatever the outcome. Hold
 * and recall change the cart, so they call the refresh callback to reload the window's list and
 * then showHeldCount to update the count on the recall button.
 */
#include "checkout/UnitCartTools.h"

#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/CheckoutValues.h"
#include "checkout/HeldCarts.h"
#include "checkout/UnitHeld.h"
#include "checkout/UnitReprint.h"
#include "checkout/UnitReturn.h"
#include "checkout/UnitShift.h"
#include "platform/Guard.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "services/UDm.h"

#include <QApplication>
#include <QInputDialog>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

// Puts the held count into the recall caption; the constructor starts it at 0 until showHeldCount
// can read the real count.
QString RecallButtonText(int held)
{
    return QStringLiteral("取单(%1)").arg(held);
}

CartTools::CartTools(QWidget* window, QToolBar* bar, std::function<void()> refresh,
                     std::function<void()> backToBarcode)
    : QObject(window), m_window(window), m_refresh(std::move(refresh)),
      m_backToBarcode(std::move(backToBarcode))
{
    // Builds one fixed-size button with its icon above its text and no keyboard focus, so a click
    // leaves the focus where the barcode scanner types; the toolbar is its parent.
    const auto button = [&](const QString& name, const QString& caption, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(caption);
        b->setIcon(QApplication::style()->standardIcon(icon));
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFixedSize(90, 70); // narrower than the sale's own buttons: all fit a 1000-pixel till
        b->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(b);
        return b;
    };
    btn_hold = button(QStringLiteral("btn_hold"), QStringLiteral("挂单"), QStyle::SP_DialogSaveButton);
    btn_recall = button(QStringLiteral("btn_recall"), RecallButtonText(0), QStyle::SP_DialogOpenButton);
    btn_reprint =
        button(QStringLiteral("btn_reprint"), QStringLiteral("重打小票"), QStyle::SP_FileDialogDetailedView);
    btn_return = button(QStringLiteral("btn_return"), QStringLiteral("退货"), QStyle::SP_ArrowBack);
    btn_shift = button(QStringLiteral("btn_shift"), QStringLiteral("交班"), QStyle::SP_BrowserReload);
    // The connection context is this, so each connection ends when CartTools is destroyed together
    // with its window.
    connect(btn_hold, &QToolButton::clicked, this, platform::Guarded(this, &CartTools::btn_holdClick));
    connect(btn_recall, &QToolButton::clicked, this, platform::Guarded(this, &CartTools::btn_recallClick));
    connect(btn_reprint, &QToolButton::clicked, this, platform::Guarded(this, &CartTools::btn_reprintClick));
    connect(btn_return, &QToolButton::clicked, this, platform::Guarded(this, &CartTools::btn_returnClick));
    connect(btn_shift, &QToolButton::clicked, this, platform::Guarded(this, &CartTools::btn_shiftClick));
    // Shows the real count at once if the data module is already connected; otherwise the caption
    // stays at 0.
    showHeldCount();
}

void CartTools::showHeldCount()
{
    // Without a connected DM the count cannot be read, so the caption is left as it is instead of
    // being queried.
    if (!DM || !DM->connected())
        return;
    btn_recall->setText(RecallButtonText(held::Count()));
}

void CartTools::btn_holdClick()
{
    // An empty cart is refused before any note is asked for; a cancelled note dialog holds
    // nothing. Either way the focus returns to the barcode field.
    if (cart::LoadRows().isEmpty())
        DM->Tip(QStringLiteral("挂单"), QStringLiteral("购物车没有商品,不能挂单"));
    else if (const std::optional<QString> note = askHoldNote())
        holdCart(*note);
    m_backToBarcode();
}

void CartTools::holdCart(const QString& note)
{
    // held::Hold returns the hold number and only a positive number is announced, but the refresh
    // and the count run whatever it returned.
    const qint64 number = held::Hold(note, CurrentUser);
    if (number > 0)
        DM->Tip(QStringLiteral("挂单"), QStringLiteral("购物车已挂起,挂单号 %1").arg(number));
    m_refresh();
    showHeldCount();
}

std::optional<QString> CartTools::askHoldNote()
{
    // A modal text dialog over the window: accepting with empty text gives an empty note, which
    // still holds the cart, while cancelling gives nullopt.
    QInputDialog ask(m_window);
    ask.setObjectName(QStringLiteral("holdNote"));
    ask.setWindowTitle(QStringLiteral("挂单"));
    ask.setLabelText(QStringLiteral("备注(可不填):"));
    ask.setInputMode(QInputDialog::TextInput);
    if (platform::runModal(&ask) != QDialog::Accepted)
        return std::nullopt;
    return ask.textValue();
}

void CartTools::btn_recallClick()
{
    // Recall needs at least one held cart and then an empty cart, checked in that order, before
    // the dialog opens; the count is redrawn whichever branch ran, so the caption follows anything
    // the dialog changed.
    if (held::Count() == 0) {
        DM->Tip(QStringLiteral("取单"), QStringLiteral("没有挂起的购物车"));
    } else if (!cart::LoadRows().isEmpty()) {
        DM->Tip(QStringLiteral("取单"), QStringLiteral("购物车不是空的,请先结算或挂起当前购物车"));
    } else {
        platform::openModal<TFormHeld>(m_window, {});
        m_refresh();
    }
    showHeldCount();
    m_backToBarcode();
}

void CartTools::btn_reprintClick()
{
    // Reprint and return change no cart lines here, so they skip the refresh and only give the
    // focus back.
    platform::openModal<TFormReprint>(m_window, {});
    m_backToBarcode();
}

void CartTools::btn_returnClick()
{
    platform::openModal<TFormReturn>(m_window, {});
    m_backToBarcode();
}

void CartTools::btn_shiftClick()
{
    RunShiftSummary(m_window, true);
    m_backToBarcode();
}
