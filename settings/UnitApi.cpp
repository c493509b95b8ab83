#include "settings/UnitApi.h"

#include "app/Session.h"
#include "platform/Guard.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/ConfigFile.h"
#include "services/Errors.h"
#include "services/ServerApi.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

using namespace api_settings;

namespace {

QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(platform::skin::HintLabel());
    return label;
}

// The typed address in the form requests are built on: with a final "/".
QString normalisedUrl(const QString& text)
{
    QString url = text.trimmed();
    if (!url.isEmpty() && !url.endsWith(u'/'))
        url += u'/';
    return url;
}

bool isWebAddress(const QString& url)
{
    return url.startsWith(QStringLiteral("http://")) || url.startsWith(QStringLiteral("https://"));
}

} // namespace

TFormAPi::TFormAPi(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormAPi"));
    setWindowTitle(QStringLiteral("接口设置"));
    resize(560, 340);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 14);
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    root->addWidget(pages, 1);

    auto* server = new QWidget(pages);
    auto* serverForm = new QFormLayout(server);
    serverForm->setContentsMargins(16, 16, 16, 12);
    serverForm->setVerticalSpacing(12);
    // Shows the address this run uses, not the saved one. Saving does not update it, because a new
    // address applies only from the next start.
    lbl_current = new QLabel(ServerBaseUrl, server);
    lbl_current->setObjectName(QStringLiteral("lbl_current"));
    lbl_current->setTextInteractionFlags(Qt::TextSelectableByMouse);
    serverForm->addRow(QStringLiteral("当前使用的地址:"), lbl_current);
    edt_url = new QLineEdit(server);
    edt_url->setObjectName(QStringLiteral("edt_url"));
    edt_url->setPlaceholderText(QStringLiteral("例如 http://192.168.1.10:8080/"));
    serverForm->addRow(QStringLiteral("服务器地址:"), edt_url);
    btn_test = new QPushButton(QStringLiteral("测试连接"), server);
    btn_test->setObjectName(QStringLiteral("btn_test"));
    btn_default = new QPushButton(QStringLiteral("恢复默认地址"), server);
    btn_default->setObjectName(QStringLiteral("btn_default"));
    lbl_test = new QLabel(server);
    lbl_test->setObjectName(QStringLiteral("lbl_test"));
    lbl_test->setWordWrap(true);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(btn_test);
    testRow->addWidget(btn_default);
    testRow->addSpacing(8);
    testRow->addWidget(lbl_test, 1);
    serverForm->addRow(QString(), testRow);
    serverForm->addRow(QString(), hint(QStringLiteral("保存后在下次启动程序时生效。"), server));
    pages->addTab(server, QStringLiteral("服务器接口"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_save = new QPushButton(QStringLiteral("保存"), this);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    btn_cancel = new QPushButton(QStringLiteral("取消"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    buttons->addWidget(btn_save);
    buttons->addWidget(btn_cancel);
    root->addLayout(buttons);

    connect(btn_test, &QPushButton::clicked, this, platform::Guarded(this, &TFormAPi::btn_testClick));
    connect(btn_default, &QPushButton::clicked, this, platform::Guarded(this, &TFormAPi::btn_defaultClick));
    connect(btn_save, &QPushButton::clicked, this, platform::Guarded(this, &TFormAPi::btn_saveClick));
    connect(btn_cancel, &QPushButton::clicked, this, platform::Guarded(this, &QDialog::reject));
    LoadSettings();
}

void TFormAPi::LoadSettings()
{
    edt_url->setText(config::ReadIniValue(ConfigPath, UrlSection, UrlKey));
}

void TFormAPi::SaveSettings()
{
    config::WriteIniValue(ConfigPath, UrlSection, UrlKey, normalisedUrl(edt_url->text()));
}

void TFormAPi::btn_testClick()
{
    const QString url = normalisedUrl(edt_url->text());
    // An empty field tests the address now in use, not the default that saving it would give.
    testAddress(url.isEmpty() ? ServerBaseUrl : url);
}

bool TFormAPi::testAddress(const QString& url)
{
    if (!isWebAddress(url)) {
        lbl_test->setStyleSheet(platform::skin::OutcomeLabel(false));
        lbl_test->setText(QStringLiteral("地址应以 http:// 或 https:// 开头"));
        return false;
    }
    // RequestText holds back user input until the reply is in, so the buttons cannot be pressed
    // again while the test waits.
    const bool answered =
        replies::Check(RequestText(url + api::pcNotice(), 0), replies::NotJson::NoAnswer).received;
    lbl_test->setStyleSheet(platform::skin::OutcomeLabel(answered));
    lbl_test->setText(answered ? QStringLiteral("连接成功,服务器已应答")
                               : QStringLiteral("连接失败,服务器没有应答"));
    return answered;
}

void TFormAPi::btn_defaultClick()
{
    // Nothing is written until Save. With no configuration path, ResolveServerBaseUrl can only
    // give the environment variable or the local reference server.
    edt_url->clear();
    lbl_test->setStyleSheet(platform::skin::HintLabel());
    lbl_test->setText(QStringLiteral("保存后使用默认地址 %1").arg(ResolveServerBaseUrl(QString())));
}

void TFormAPi::btn_saveClick()
{
    const QString url = normalisedUrl(edt_url->text());
    // An empty address passes this check and is written empty, so the next start uses the default.
    if (!url.isEmpty() && !isWebAddress(url)) {
        platform::get<platform::MessageBoxes>().show(
            QStringLiteral("提示"), QStringLiteral("服务器地址应以 http:// 或 https:// 开头"));
        // There is only one tab, so this just brings the server page forward.
        pages->setCurrentIndex(0);
        return;
    }
    if (!addressAccepted(url))
        return;
    SaveSettings();
    DM->Tip(QStringLiteral("接口设置"), QStringLiteral("设置已保存"));
    accept();
}

// A wrong address would leave the next start without a server: a new one that does not answer is
// saved only when the user says so (a server that is down for now).
bool TFormAPi::addressAccepted(const QString& url)
{
    const QString saved = normalisedUrl(config::ReadIniValue(ConfigPath, UrlSection, UrlKey));
    return url.isEmpty() || url == saved || testAddress(url) ||
           platform::get<platform::MessageBoxes>().ask(
               QStringLiteral("接口设置"),
               QStringLiteral("服务器 %1 没有应答。\n保存后下次启动程序将连接这个地址,确定保存吗?").arg(url));
}

void OpenApiSettings(QWidget* owner)
{
    // OpenPrintSetting passes a window title in this argument; this window sets its own in the
    // constructor.
    platform::openModal<TFormAPi>(owner, {});
}
