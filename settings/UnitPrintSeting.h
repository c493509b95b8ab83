#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The receipt settings window: the receipt's title, its closing line and the QR picture printed
// at its top, and the receipt printer with its paper width. Everything lives in the
// configuration file (sections "Receipt" and "printer"), which the receipt printing reads at
// every receipt. The owner sets everything; a cashier sets only the printer and the paper.
class TFormPrintSetting final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormPrintSetting)

public:
    explicit TFormPrintSetting(QWidget* parent = nullptr);

    QLabel* scGPLabel1;
    QLineEdit* scGPEdit_title;
    QLabel* scGPLabel2;
    QLineEdit* scGPEdit_tip;
    QCheckBox* CheckBox1;
    QLineEdit* scGPEdit_imgpath;
    QPushButton* Button_img;
    QLabel* img;
    QPushButton* btn_sava;
    QPushButton* Button_mianban;
    // Receipt printer: a system printer, or typed: tcp://HOST:PORT or a device path (ESC/POS).
    QLabel* lbl_printer;
    QComboBox* cbb_printer;
    QLabel* lbl_paper;
    QComboBox* cbb_paper;
    QLabel* lbl_printerhint;

    void btn_savaClick();
    void Button_imgClick();
    void Button_mianbanClick();
    // Fills the controls from the configuration file; a QR picture that has gone missing is
    // taken out of the configuration and reported.
    void LoadSettings();
    // Shows a picture file in the preview; false when it cannot be read as a picture.
    bool loadPicture(const QString& path);
    // The printers offered (the system's printers); tests set their own before loading.
    void setPrinterNames(const QStringList& names) { m_printerNames = names; }
    // Only the printer and the paper can be changed (a cashier's view).
    void setPrinterOnly(bool printerOnly);

private:
    bool savePrinter();
    bool pictureUsable();
    void saveReceiptTexts();

    QStringList m_printerNames;
    bool m_printerOnly = false;
};

// The cart toolbar's "小票打印设置": checks the role, fills and shows the receipt settings window.
void OpenPrintSetting(QWidget* owner);
