#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The interface settings: the server address, used from the next start. (Printers are chosen
// where they print: the receipt printer in the receipt settings, the label printer beside the
// label buttons of the stock-in window.)
class TFormAPi final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormAPi)

public:
    explicit TFormAPi(QWidget* parent = nullptr);

    // Fills the pages from the configuration file.
    void LoadSettings();
    // Writes every page's values to the configuration file.
    void SaveSettings();
    // Asks the server at the typed address for its notice and says whether it answered.
    void btn_testClick();
    // Empties the address: the program then uses its default one.
    void btn_defaultClick();
    // Saves; an address that does not answer the test only when the user confirms it.
    void btn_saveClick();

    QTabWidget* pages;
    // Server page
    QLabel* lbl_current;
    QLineEdit* edt_url;
    QPushButton* btn_test;
    QPushButton* btn_default;
    QLabel* lbl_test;

    QPushButton* btn_save;
    QPushButton* btn_cancel;

private:
    // Tests the address and shows the outcome; true when the server answered.
    bool testAddress(const QString& url);
    bool addressAccepted(const QString& url);
};

// The section and keys the settings window writes.
namespace api_settings {
inline const QString UrlSection = QStringLiteral("url");
inline const QString UrlKey = QStringLiteral("now");
inline const QString PrinterSection = QStringLiteral("printer");
inline const QString ReceiptPrinterKey = QStringLiteral("receipt");
inline const QString LabelPrinterKey = QStringLiteral("label");
inline const QString ReceiptSection = QStringLiteral("Receipt");
inline const QString PaperKey = QStringLiteral("paper");
} // namespace api_settings

// Creates the settings window, centres it, shows it modally and frees it.
void OpenApiSettings(QWidget* owner);
