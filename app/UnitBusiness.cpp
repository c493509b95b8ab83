/*
 * Shows the alliance site's pages in a QTextBrowser by fetching their HTML through RequestText,
 * not by letting the browser load them. Clicks on links come back through anchorClicked, are
 * resolved against the page last asked for, and either load in place or open in the default
 * browser.
 */
#include "app/UnitBusiness.h"

#include "platform/Guard.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/ServerApi.h"
#include "services/uGetDataThread.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

TFormBusiness::TFormBusiness(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    WebBrowser1 = new QTextBrowser(this);
    // With openLinks off, QTextBrowser loads nothing itself, so every click reaches
    // WebBrowser1AnchorClicked.
    WebBrowser1->setOpenLinks(false);
    auto* row = new QHBoxLayout;
    scGPLabel2 = new QLabel(QStringLiteral("具体详细了解请打开商盟网站"), this);
    scGPButton_fukuan = new QPushButton(QStringLiteral("打开网站"), this);
    row->addWidget(scGPLabel2);
    row->addStretch(1);
    row->addWidget(scGPButton_fukuan);
    column->addWidget(WebBrowser1, 1);
    column->addLayout(row);
    connect(scGPButton_fukuan, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormBusiness::scGPButton_fukuanClick));
    connect(WebBrowser1, &QTextBrowser::anchorClicked, this,
            platform::Guarded(this, &TFormBusiness::WebBrowser1AnchorClicked));
}

void TFormBusiness::navigate(const QString& url)
{
    // Stored before the fetch, so relative links resolve against this address even when the page
    // failed to load.
    m_url = url;
    const QString page = RequestText(url, 0);
    if (page.isEmpty())
        WebBrowser1->setHtml(QStringLiteral("<p style='color:%1'>商盟网站暂时无法访问。</p>")
                                 .arg(platform::skin::Css(platform::skin::TextMuted)));
    else
        WebBrowser1->setHtml(page);
}

void TFormBusiness::WebBrowser1AnchorClicked(const QUrl& link)
{
    const QUrl target = QUrl(m_url).resolved(link);
    const QString scheme = target.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return;
    const QString address = target.toString();
    // The site address with an empty path serves as the site's prefix; only addresses starting
    // with it load inside the page.
    if (address.startsWith(api::AllianceSiteUrl(QString())))
        navigate(address);
    else
        platform::get<platform::Shell>().openUrl(address);
}

void TFormBusiness::scGPButton_fukuanClick()
{
    platform::get<platform::Shell>().openUrl(api::AllianceSiteUrl(QStringLiteral("index.html")));
}
