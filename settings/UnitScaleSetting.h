#pragma once

#include <QDialog>

namespace scale {
struct FormatList;
}

class QLabel;
class QLineEdit;
class QPushButton;

// "秤码设置": the formats of the barcodes the shop's scales print, kept in the configuration file
// (section "scale"). Each format is shown with an example code, and a code typed or scanned into
// the trial field is read by the formats as typed before they can be saved.
class TFormScaleSetting final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormScaleSetting)

public:
    explicit TFormScaleSetting(QWidget* parent = nullptr);

    QLineEdit* edt_formats; // patterns separated by ";", "-" for none
    QLabel* lbl_examples;   // each format with its example code, or what is wrong
    QLineEdit* edt_try;     // a code printed by the shop's scale
    QLabel* lbl_tryresult;  // what the formats read in it
    QPushButton* btn_save;  // "保存"

    void edt_formatsChange();
    void edt_tryChange();
    void btn_saveClick();
    // Fills the formats from the configuration file.
    void LoadSettings();

private:
    bool formatsReady(const scale::FormatList& list);

    bool m_tried = false; // the trial code reads as a scale code by the formats as they are now
};

// The cart toolbar's "秤码设置" (owner only): true when new formats were saved.
bool OpenScaleSetting(QWidget* owner);
