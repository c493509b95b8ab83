#pragma once

#include "checkout/Cart.h"
#include "checkout/ScaleCode.h"

#include <QPair>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;

// The cart window "收银台": the cashier scans goods into the cart (table pay), adds goods without a
// barcode by their price, corrects quantities, watches the totals and starts checkout with "结算"
// or the Space key.
class TFormPay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormPay)

public:
    // Runs FormCreate.
    explicit TFormPay(QWidget* parent = nullptr);
    ~TFormPay() override;

    QToolButton* dxBarLargeButton1; // "我是收银员"
    QToolButton* dxBarLargeButton2; // "会员管理注册"
    QToolButton* dxBarLargeButton3; // "小票打印设置"
    QToolButton* btn_outbox;        // "待上传销售(N)", online only
    QToolButton* btn_scale;         // "秤码设置": the formats of the scales' barcodes (owner)
    class CartTools* cartTools;     // hold, recall, reprint, returns, shift summary
    QWidget* pnl1;
    QTreeWidget* lv_old_date;
    QLabel* lbl_gshl;
    QLabel* lbl_zlsh;
    QLabel* lbl_zje;
    QPushButton* btn_quanbu;
    QPushButton* btn_delete;
    QPushButton* btn_add;
    QPushButton* btn_flow;
    QLabel* lbl1;
    QLineEdit* edt_tiaoma;
    QLabel* lbl2;
    QLabel* lbl3;
    QLineEdit* edt_wuma;
    QLabel* lbl4;
    QPushButton* btn1;
    QLabel* lbl10;
    QTimer* tmr1;

    // Identifier of the Space hot key: the atom of "KovoraHotKey".
    quint16 aatom = 0;

    void edt_tiaomaKeyPress(QChar& key);
    void edt_wumaKeyPress(QChar& key);
    void btn_addClick();
    void btn_flowClick();
    void btn_deleteClick();
    void btn_quanbuClick();
    void btn1Click();
    void tmr1Timer();
    void dxBarLargeButton2Click();
    void dxBarLargeButton3Click();
    void btn_outboxClick();
    void btn_scaleClick();
    void FormCreate();
    void FormClose();
    void FormResize();
    // The hot-key message: identifier and virtual key.
    void hotkey(int id, int virtualKey);

    // Reloads the list and the totals from the cart.
    void Pay_Refresh();
    // Empties the cart, refreshes, and puts the focus into the barcode field.
    void delete_all();

    // Whether the Space hot key was registered when the window was created.
    bool hotKeyRegistered() const { return m_hotKeyRegistered; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolBar(class QVBoxLayout* layout);
    void buildCart(QVBoxLayout* layout);
    void buildInput(QVBoxLayout* layout);
    void barcodeEntry();
    // Whether the cart's first line has a price: a cart without one cannot be checked out.
    bool cartHasPrices();
    // The member and coupon step, which opens the payment window.
    void runMemberStep();
    // Sale reports, the server's probe and the goods copy's poll, once someone has signed in online.
    void startBackgroundWork();
    void raiseQuantity(const QString& code);
    // Adds goods found for a scanned code: a counted line, or a weighed line of a scale's code.
    void addGoods(const QString& code, const cart::Goods& goods, const scale::Reading& reading);
    const cart::ViewRow* selectedViewRow() const;
    void noBarcodeEntry();
    void releaseHotKey();
    void showWaitingReports();
    // Cells of the selected row (编码, 名称, 售价, 数量, 小计); false when no row is selected.
    bool selectedRow(QString& code, QString& name, QString& price, QString& quantity, QString& amount) const;
    void changeSelectedQuantity(int delta);

    // The rows the list shows, and the database's change stamp when they were loaded.
    QList<cart::ViewRow> m_shown;
    QList<scale::Format> m_scaleFormats;
    QPair<qint64, qint64> m_loadedStamp{-1, -1};
    bool m_hotKeyRegistered = false;
    bool m_closed = false;
};
