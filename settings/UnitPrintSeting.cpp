/*
 * Builds the receipt settings dialog and moves its values between the controls and the
 * configuration file. OpenPrintSetting lets in only the owner or a cashier, calls setPrinterOnly
 * before LoadSettings, and shows the window modally. A cashier's view disables the receipt texts
 * and the picture controls. LoadSettings fills the printer box from the printer names taken at
 * construction and from the stored choice, and drops a stored picture path whose file is gone. A
 * full save checks the ticked picture first, then the printer address, and only then writes the
 * texts, so a refused save writes nothing.
 */
#include "settings/UnitPrintSeting.h"

#include "app/Session.h"
#include "platform/Guard.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/PrinterChoice.h"
#include "platform/Skin.h"
#include "services/ConfigFile.h"
#include "services/UDm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

TFormPrintSetting::TFormPrintSetting(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TFormPrintSetting"));
    setFixedSize(600, 460);
    // Read once here. setPrinterNames can replace the list before LoadSettings fills the box,
    // which is why the box is not filled in the constructor.
    m_printerNames = platform::SystemPrinterNames();

    scGPLabel1 = new QLabel(QStringLiteral("小票标题:"), this);
    scGPEdit_title = new QLineEdit(this);
    scGPEdit_title->setObjectName(QStringLiteral("scGPEdit_title"));
    scGPEdit_title->setPlaceholderText(QStringLiteral("超市购物小票"));
    scGPLabel2 = new QLabel(QStringLiteral("友情提示:"), this);
    scGPEdit_tip = new QLineEdit(this);
    scGPEdit_tip->setObjectName(QStringLiteral("scGPEdit_tip"));
    CheckBox1 = new QCheckBox(QStringLiteral("二维码"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    scGPEdit_imgpath = new QLineEdit(this);
    scGPEdit_imgpath->setObjectName(QStringLiteral("scGPEdit_imgpath"));
    // The path can be shown but not typed; it comes only from Button_img's file chooser or from
    // the configuration.
    scGPEdit_imgpath->setEnabled(false);
    Button_img = new QPushButton(QStringLiteral("选择路径"), this);
    img = new QLabel(this);
    img->setObjectName(QStringLiteral("img"));
    img->setFixedSize(120, 115);
    img->setAlignment(Qt::AlignCenter);
    img->setScaledContents(true);
    img->setStyleSheet(platform::skin::PictureWell(img->objectName()));
    btn_sava = new QPushButton(QStringLiteral("保存当前配置"), this);
    Button_mianban = new QPushButton(QStringLiteral("打开控制面板"), this);
    lbl_printer = new QLabel(QStringLiteral("小票打印机:"), this);
    cbb_printer = new QComboBox(this);
    cbb_printer->setObjectName(QStringLiteral("cbb_printer"));
    cbb_printer->setEditable(true);
    cbb_printer->setInsertPolicy(QComboBox::NoInsert);
    cbb_printer->lineEdit()->setPlaceholderText(QStringLiteral("tcp://192.168.1.100:9100"));
    lbl_paper = new QLabel(QStringLiteral("纸张宽度:"), this);
    cbb_paper = new QComboBox(this);
    cbb_paper->setObjectName(QStringLiteral("cbb_paper"));
    // The item data, "58" or "80", is what is stored as the paper setting; the text is only shown.
    cbb_paper->addItem(QStringLiteral("58 毫米"), QStringLiteral("58"));
    cbb_paper->addItem(QStringLiteral("80 毫米"), QStringLiteral("80"));
    lbl_printerhint = new QLabel(
        QStringLiteral("可选系统打印机; 网络小票打印机填 tcp://地址:端口, USB 小票打印机填设备路径 "
                       "(如 /dev/usb/lp0), 这两种打印机可以打开钱箱。"),
        this);
    lbl_printerhint->setWordWrap(true);
    lbl_printerhint->setStyleSheet(platform::skin::HintLabel());
    // With auto-default off, Enter in a line edit does not press these buttons.
    for (QPushButton* button : {Button_img, btn_sava, Button_mianban}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(110);
    }

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(12);
    form->addWidget(scGPLabel1, 0, 0);
    form->addWidget(scGPEdit_title, 0, 1, 1, 2);
    form->addWidget(scGPLabel2, 1, 0);
    form->addWidget(scGPEdit_tip, 1, 1, 1, 2);
    form->addWidget(CheckBox1, 2, 0);
    form->addWidget(scGPEdit_imgpath, 2, 1);
    form->addWidget(Button_img, 2, 2);
    form->addWidget(img, 3, 1, Qt::AlignLeft | Qt::AlignTop);
    form->addWidget(lbl_printer, 4, 0);
    form->addWidget(cbb_printer, 4, 1, 1, 2);
    form->addWidget(lbl_paper, 5, 0);
    form->addWidget(cbb_paper, 5, 1, Qt::AlignLeft);
    form->addWidget(lbl_printerhint, 6, 1, 1, 2);
    form->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_mianban);
    buttons->addWidget(btn_sava);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    column->addLayout(form);
    column->addStretch(1);
    column->addLayout(buttons);

    connect(btn_sava, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormPrintSetting::btn_savaClick));
    connect(Button_img, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormPrintSetting::Button_imgClick));
    connect(Button_mianban, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormPrintSetting::Button_mianbanClick));
}

void TFormPrintSetting::setPrinterOnly(bool printerOnly)
{
    m_printerOnly = printerOnly;
    // The image path edit is left out because it is disabled at all times. The printer and paper
    // boxes stay enabled in both views.
    for (QWidget* control :
         std::initializer_list<QWidget*>{scGPEdit_title, scGPEdit_tip, CheckBox1, Button_img})
        control->setEnabled(!printerOnly);
    if (printerOnly)
        scGPEdit_title->setToolTip(QStringLiteral("小票内容只有店主可以修改"));
}

void TFormPrintSetting::LoadSettings()
{
    platform::FillPrinterBox(
        cbb_printer, m_printerNames,
        config::ReadIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("receipt")));
    // findData gives -1 for a missing or unknown value, so max picks index 0. Example: a stored
    // "76" shows 58 毫米, and the next save writes "58".
    cbb_paper->setCurrentIndex(
        std::max(0, cbb_paper->findData(config::ReadReceiptSetting(ConfigPath, "paper"))));
    scGPEdit_title->setText(config::ReadReceiptSetting(ConfigPath, "title"));
    scGPEdit_tip->setText(config::ReadReceiptSetting(ConfigPath, "tip"));
    // Only the exact text "1" counts as ticked. An empty or any other value unticks the box and
    // clears the path field.
    if (config::ReadReceiptSetting(ConfigPath, "imgcheck") != u"1") {
        CheckBox1->setChecked(false);
        scGPEdit_imgpath->clear();
        return;
    }
    CheckBox1->setChecked(true);
    const QString path = config::ReadReceiptSetting(ConfigPath, "imgpath");
    scGPEdit_imgpath->setText(path);
    // A deleted file falls through to the cleanup below. A file that exists but is no picture
    // stays ticked, and loadPicture reports it.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        loadPicture(path);
        return;
    }
    // The picture has gone: forget its path so the receipt does not look for it. "imgcheck" is
    // left as it is; the next receipt turns it off when it finds the path empty.
    CheckBox1->setChecked(false);
    scGPEdit_imgpath->clear();
    config::WriteReceiptSetting(ConfigPath, "imgpath", QString());
    platform::get<platform::MessageBoxes>().show(QStringLiteral("二维码错误"),
                                                 QStringLiteral("二维码图片不存在,请设置正确的路径!"));
}

bool TFormPrintSetting::loadPicture(const QString& path)
{
    QPixmap picture;
    // On failure the preview is cleared, so an earlier picture does not stay beside a path that
    // cannot show it.
    if (!picture.load(path)) {
        img->clear();
        platform::showError(QStringLiteral("无法读取图片: %1").arg(path));
        return false;
    }
    img->setPixmap(picture);
    return true;
}

void TFormPrintSetting::Button_imgClick()
{
    QFileDialog chooser(this);
    chooser.setObjectName(QStringLiteral("imgChooser"));
    // ExistingFile accepts a single file that already exists. value(0) still gives an empty string
    // when nothing is selected.
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setNameFilters({QStringLiteral("bmp(*.bmp)"), QStringLiteral("png(*.png)"),
                            QStringLiteral("gif(*.gif)"), QStringLiteral("图片(*.*)")});
    chooser.selectNameFilter(QStringLiteral("bmp(*.bmp)"));
    if (platform::execModal(&chooser) != QDialog::Accepted)
        return;
    const QString path = chooser.selectedFiles().value(0);
    if (path.trimmed().isEmpty())
        return;
    // The path is kept even when loadPicture fails; pictureUsable refuses it later at save time.
    scGPEdit_imgpath->setText(path);
    loadPicture(path);
}

bool TFormPrintSetting::savePrinter()
{
    const QString printer = platform::ChosenPrinter(cbb_printer);
    if (printer.startsWith(QStringLiteral("tcp://")) && QUrl(printer).host().isEmpty()) {
        DM->Tip(QStringLiteral("警告"), QStringLiteral("小票打印机地址应为 tcp://地址:端口, 保存失败!"));
        return false;
    }
    // The printer and the paper are written together, so a cashier's save also stores the paper
    // width.
    config::WriteIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("receipt"), printer);
    config::WriteReceiptSetting(ConfigPath, "paper", cbb_paper->currentData().toString());
    return true;
}

void TFormPrintSetting::btn_savaClick()
{
    // A cashier's save skips the picture check and the receipt texts, even though those controls
    // show the owner's values.
    if (m_printerOnly) {
        if (savePrinter())
            DM->Tip(QStringLiteral("提示"), QStringLiteral("小票打印机保存成功!"));
        return;
    }
    // The picture is checked before the printer is written, so a bad picture also leaves the
    // printer setting unchanged.
    if (!pictureUsable() || !savePrinter())
        return;
    saveReceiptTexts();
    DM->Tip(QStringLiteral("提示"), QStringLiteral("小票配置信息保存成功!"));
}

// A receipt picture, when one is asked for, is a file that reads as a picture. Every receipt would
// print an empty box under "扫我关注不迷路" for a file that is no picture, so it is refused like a
// missing one.
bool TFormPrintSetting::pictureUsable()
{
    if (!CheckBox1->isChecked())
        return true;
    if (scGPEdit_imgpath->text().isEmpty()) {
        DM->Tip(QStringLiteral("警告"), QStringLiteral("图片路径为空,保存失败!"));
        return false;
    }
    // The QImage only tests that the file decodes as a picture, and it is dropped right after.
    if (QImage probe; !probe.load(scGPEdit_imgpath->text())) {
        DM->Tip(QStringLiteral("警告"), QStringLiteral("图片无法读取,保存失败!"));
        return false;
    }
    return true;
}

void TFormPrintSetting::saveReceiptTexts()
{
    if (CheckBox1->isChecked()) {
        config::WriteReceiptSetting(ConfigPath, "imgcheck", QStringLiteral("1"));
        config::WriteReceiptSetting(ConfigPath, "imgpath", scGPEdit_imgpath->text());
    } else {
        // When unticked, only imgcheck is written; the earlier imgpath stays in the file.
        config::WriteReceiptSetting(ConfigPath, "imgcheck", QStringLiteral("0"));
    }
    config::WriteReceiptSetting(ConfigPath, "title", scGPEdit_title->text());
    config::WriteReceiptSetting(ConfigPath, "tip", scGPEdit_tip->text());
}

void TFormPrintSetting::Button_mianbanClick()
{
    // The printers are set up in the desktop's printer settings when they are installed, else
    // in the CUPS web interface. A failure to start either is not reported.
    if (!QStandardPaths::findExecutable(QStringLiteral("system-config-printer")).isEmpty())
        platform::get<platform::Shell>().startCommand(QStringLiteral("system-config-printer"), {});
    else
        platform::get<platform::Shell>().openUrl(QStringLiteral("http://localhost:631/printers/"));
}

void OpenPrintSetting(QWidget* owner)
{
    // The cashier prints the receipts, so chooses their printer too; the receipt's content stays
    // the owner's.
    if (!IsOwner() && !IsCashier()) {
        DM->Tip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行此操作"));
        return;
    }
    platform::openModal<TFormPrintSetting>(owner, QStringLiteral("小票打印设置"),
                                           [](TFormPrintSetting& form) {
                                               // The view mode is set before loading. !IsOwner() is
                                               // true only for a cashier here, because everyone
                                               // else was turned away above.
                                               form.setPrinterOnly(!IsOwner());
                                               form.LoadSettings();
                                           });
}
