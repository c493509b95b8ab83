#include "app/Application.h"

#include "platform/Platform.h"
#include "platform/Widgets.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

KovoraApplication::KovoraApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Kovora"));
    setApplicationVersion(QStringLiteral("2.6.1"));
    platform::installPlainTextLabels();
}

bool KovoraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        platform::showError(QString::fromUtf8(error.what()));
    }
    return false;
}

bool ApplyLanguage(QApplication& app)
{
    // Dates (the receipt's among them) are written the Chinese way whatever the machine's locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    static QTranslator* qtTexts = nullptr;
    if (!qtTexts)
        qtTexts = new QTranslator(&app);
    if (!qtTexts->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(qtTexts);
}

void ApplySkin(QApplication& app)
{
    // The skin's pictures live in a resource of this static library, which the linker keeps only
    // when something refers to it.
    Q_INIT_RESOURCE(skin);
    QFont font;
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSize(10);
    app.setFont(font);
    app.setStyle(QStringLiteral("Fusion"));
    app.setStyleSheet(QStringLiteral(R"(
QWidget { color: #1f2933; }
QMainWindow, QDialog { background: #f5f7fa; }
QToolBar#mainToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2f6fcf, stop:1 #2459ad);
                       border: none; spacing: 6px; padding: 2px 8px; }
QToolBar#mainToolBar QToolButton { color: white; font-weight: bold; border: none; border-radius: 6px;
                                   padding: 4px; }
QToolBar#mainToolBar QToolButton:hover { background: rgba(255, 255, 255, 40); }
QToolBar#mainToolBar QToolButton:pressed { background: rgba(0, 0, 0, 40); }
QStatusBar { background: #e9eef5; border-top: 1px solid #d0d7e2; }
QStatusBar QLabel { color: #3e4c59; }
QTabWidget#documents::pane { border: 1px solid #d0d7e2; background: white; top: -1px; }
QTabWidget#documents QTabBar::tab { background: #e4e9f0; border: 1px solid #d0d7e2;
                                    border-bottom: none; margin-right: 2px; border-top-left-radius: 4px;
                                    border-top-right-radius: 4px; }
QTabWidget#documents QTabBar::tab:selected { background: white; color: #2459ad; font-weight: bold; }
QPushButton { background: #2f6fcf; color: white; border: none; border-radius: 4px; padding: 6px 14px;
              min-height: 20px; }
QPushButton:hover { background: #3b7de0; }
QPushButton:pressed { background: #2459ad; }
QPushButton:disabled { background: #b8c4d6; }
QLineEdit, QComboBox, QSpinBox { background: white; border: 1px solid #c5cfdc; border-radius: 4px; padding: 4px 6px;
                                 min-height: 20px; }
QLineEdit:focus, QComboBox:focus { border: 1px solid #2f6fcf; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px;
                       border: none; border-left: 1px solid #dde3ec; }
QComboBox::down-arrow { image: url(:/skin/arrow-down.png); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled { image: url(:/skin/arrow-down-disabled.png); }
QGroupBox { border: 1px solid #d0d7e2; border-radius: 6px; margin-top: 14px; padding-top: 8px; background: white; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #2459ad; font-weight: bold; }
QTreeWidget, QTableWidget, QListWidget, QTextBrowser { background: white; border: 1px solid #d0d7e2;
                                                       alternate-background-color: #f4f7fb; }
QHeaderView::section { background: #eef2f7; border: none; border-right: 1px solid #d0d7e2;
                       border-bottom: 1px solid #d0d7e2; padding: 4px 6px; font-weight: bold; }
QFrame#toast { background: white; border: 1px solid #c5cfdc; border-radius: 6px; }
QLabel#toastCaption { font-weight: bold; color: black; }
QLabel#toastText { color: black; }
)"));
}
