#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The receipt settings window: the receipt's title, its closing line and the QR picture printed
// at its top. Everything lives in the configuration file, section "Receipt", which the receipt
// printing reads at every receipt.
class TFormPrintSetting final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormPrintSetting)

public:
    explicit TFormPrintSetting(QWidget* parent = nullptr);
    ~TFormPrintSetting() override;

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

    void btn_savaClick();
    void Button_imgClick();
    void Button_mianbanClick();
    // Fills the controls from the configuration file; a QR picture that has gone missing is
    // taken out of the configuration and reported.
    void LoadSettings();
    // Shows a picture file in the preview; false when it cannot be read as a picture.
    bool loadPicture(const QString& path);

private:
    void FormCreate();
    void FormClose();
};

// The cart toolbar's "小票打印设置": checks the role, fills and shows the receipt settings window.
void OpenPrintSetting(QWidget* owner);
