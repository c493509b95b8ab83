#pragma once

#include "platform/LabelReport.h"

#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolBar;
class QToolButton;
namespace stockin {
struct EntryNumbers;
}
namespace labelfill {
struct LabelFields;
}

// The stock-in window: goods are looked up by barcode, corrected and their arrived quantity
// submitted (to the local goods table, or to the server online); barcodes can be generated; the
// left side prints small price labels, the right side designs and prints 90*30 labels.
class TFormEnter final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormEnter)

public:
    explicit TFormEnter(QWidget* parent = nullptr);

    // Prepares the window for the signed-in user when the workbench opens it: the 90*30 design
    // from the configuration file, the focus, the caption and the goods categories.
    void PrepareForUser();

    // Folder below which "src/" holds the label templates; the program's own folder by default.
    void setProgramFolder(const QString& folder) { m_programFolder = folder; }
    // The printers the label printer boxes offer (the system's by default).
    void setPrinterNames(const QStringList& names);
    QString programFolder() const { return m_programFolder; }

    // Toolbar
    QToolBar* dxBarManager1Bar1;
    QToolButton* dxBarLargeButton1; // 商品入库
    QToolButton* dxBarLargeButton2; // 经营数据分析
    QToolButton* dxBarLargeButton5; // 绩效考核
    QToolButton* dxBarLargeButton4; // 接口设置

    // Entry (left group box)
    QGroupBox* GroupBox1;
    QLabel* Label19;
    QComboBox* cbb_yijifenlei;
    QLabel* Label20;
    QLabel* lbl1;
    QComboBox* cbb_fenlei;
    QLabel* lbl2;
    QLineEdit* edt_mingcheng;
    QLabel* lbl3;
    QLineEdit* edt_tiaoma;
    QLabel* Label21;
    QPushButton* btn_tiaoma;
    QLabel* lbl5;
    QLineEdit* edt_kucun;
    QLabel* lbl4;
    QLineEdit* edt_xinzeng;
    QLabel* lbl6;
    QComboBox* cbb_danwei;
    QLabel* lbl9;
    QLineEdit* edt_jinjia;
    QLabel* lbl10;
    QLineEdit* edt_shoujia;
    QCheckBox* chk_zhekou;
    QLineEdit* edt_zhekou;
    QCheckBox* chk_chengzhong; // "称重商品"
    QLabel* lbl_plu;
    QLineEdit* edt_plu;
    QPushButton* btn_tijiao;
    QLabel* lbl_tijiao;

    // Small labels (left group box)
    QRadioButton* RadioButton_xiao;
    QLabel* Label15;
    QComboBox* ComboBox_xiao;
    QLabel* Label16;
    QLineEdit* Edit_xiaodayinshu;
    QPushButton* Button_xiaoyulan;
    QPushButton* Button_xiaodayin;
    QLabel* Label17;
    // The label printer, beside each kind's print buttons; both boxes show the one setting.
    QComboBox* ComboBox_xiaoprinter;

    // 90*30 designer (right group box)
    QGroupBox* scGPGroupBox1;
    QLabel* Label1;
    QLineEdit* Edit_title;
    QList<QLabel*> lineLabels;   // Label2 ... Label12
    QList<QLineEdit*> lineEdits; // Edit1 ... Edit11
    QLabel* Label13;
    QLineEdit* Edit_lingshoujia;
    QLabel* Label14;
    QLineEdit* Edit_barcode;
    QLabel* lbl8;
    QLineEdit* edt_dadayinshu;
    QRadioButton* RadioButton_da;
    QPushButton* Button_dayulan;
    QPushButton* Button_dadayin;
    QLabel* Label18;
    QComboBox* ComboBox_daprinter;

    // The report reused for every label.
    platform::LabelReport frxrprt1;

    // Handlers. A key handler sets the key to null to swallow it.
    void edt_tiaomaKeyPress(QChar& key);
    void edt_xinzengKeyPress(QChar& key);
    void edt_jinjiaKeyPress(QChar& key);
    void edt_dadayinshuKeyPress(QChar& key);
    void btn_tiaomaClick();
    void chk_chengzhongClick();
    void cbb_yijifenleiChange();
    void cbb_fenleiChange();
    void btn_tijiaoClick();
    void dxBarLargeButton2Click();
    void dxBarLargeButton5Click();
    void dxBarLargeButton4Click();
    void RadioButton_xiaoClick();
    void RadioButton_daClick();
    void Button_xiaoyulanClick();
    void Button_xiaodayinClick();
    void Button_dayulanClick();
    void Button_dadayinClick();
    void frxrprt1BeforePrint(platform::LabelObject& object);
    void FormClose();
    bool FormCloseQuery();

    // Routines
    void lookup();
    void yijifenleiChange();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool barcodeChecked();
    bool issueStandaloneBarcode();
    void fetchServerBarcode();
    void clearEntryForNewBarcode();
    bool entryFilledIn();
    std::optional<QString> enteredQuantity();
    void buildToolbar();
    QGroupBox* buildEntryBox();
    QGroupBox* buildDesignBox();
    void lookupStandalone();
    void lookupOnline();
    // The entry's numbers, already checked.
    void submitStandalone(const stockin::EntryNumbers& numbers);
    void submitOnline(const stockin::EntryNumbers& numbers);
    // Shows whether the goods are sold by weight (their PLU and a stock in grams).
    void showWeighed(bool weighed, const QString& plu, const QString& stock);
    void prepareCategories();
    labelfill::LabelFields labelFields() const;
    bool smallLabelFieldsFilled();
    bool designFieldsFilled();
    std::optional<int> prepareDesignLabels();
    void loadSecondLevel(const QString& parentId);
    void storeDesign();
    bool loadTemplate(const QString& file);
    QString labelPrinterName() const;
    QComboBox* labelPrinterBox(const QString& name, QWidget* parent);
    void fillLabelPrinters();
    void labelPrinterChosen(QComboBox* box);
    void previewLabels();
    void printLabels(int copies);

    static inline const QString kNotSubmitted = QStringLiteral("(暂未提交)");

    QString m_programFolder;
    QStringList m_printerNames;
    // The barcode looked up or generated since the last submit (standalone), empty when none: an
    // arrival is added to goods already stored only when they were looked up.
    QString m_stockBarcode;
    // The goods the arrived quantity was typed for: the barcode last looked up, generated or
    // submitted. A submit keeps the quantity for more of the same goods.
    QString m_entryBarcode;
    // The goods looked up online were sold by weight: submitting them unmarked makes them counted.
    bool m_lookedUpWeighed = false;
};
