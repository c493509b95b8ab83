#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTextBrowser;

// The business-alliance page: the alliance site's page inside the program, and a button that
// opens the site in the default browser.
class TFormBusiness final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormBusiness)

public:
    explicit TFormBusiness(QWidget* parent = nullptr);
    ~TFormBusiness() override; // FormDestroy

    // Shows the page at the address, fetched through the request worker.
    void navigate(const QString& url);

    QTextBrowser* WebBrowser1;
    QPushButton* scGPButton_fukuan;
    QLabel* scGPLabel2;

    void scGPButton_fukuanClick();

protected:
    void closeEvent(QCloseEvent* event) override; // FormClose
};
