#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTextBrowser;
class QUrl;

// The business-alliance page: the alliance site's page inside the program, and a button that
// opens the site in the default browser.
class TFormBusiness final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormBusiness)

public:
    explicit TFormBusiness(QWidget* parent = nullptr);

    // Shows the page at the address, fetched through the request worker.
    void navigate(const QString& url);

    QTextBrowser* WebBrowser1;
    QPushButton* scGPButton_fukuan;
    QLabel* scGPLabel2;

    void scGPButton_fukuanClick();
    // A link on the page: another page of the alliance site opens in the page, any other web
    // address in the default browser; other kinds of address do nothing.
    void WebBrowser1AnchorClicked(const QUrl& link);

private:
    QString m_url; // the page shown
};
