#include "app/Application.h"

#include "platform/Platform.h"
#include "platform/Skin.h"
#include "platform/Widgets.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt's own dialogs write dates in the system's way (the file chooser's "修改日期" column): the
// system's dates are made Chinese, as everything else the program shows, before Qt reads them.
// Every other category keeps what the machine has (a value of LC_ALL is given to each of them).
int& chineseSystemDates(int& argc)
{
    const QByteArray all = qgetenv("LC_ALL");
    if (!all.isEmpty()) {
        for (const char* category :
             {"LANG", "LC_CTYPE", "LC_NUMERIC", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES", "LC_MEASUREMENT"})
            qputenv(category, all);
        qunsetenv("LC_ALL");
    }
    qputenv("LC_TIME", "zh_CN.UTF-8");
    return argc;
}

} // namespace

KovoraApplication::KovoraApplication(int& argc, char** argv) : QApplication(chineseSystemDates(argc), argv)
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
    app.setStyleSheet(platform::skin::Application());
}
