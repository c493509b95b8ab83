#include "app/Application.h"
#include "app/OfflineResume.h"
#include "app/Session.h"
#include "app/UnitMain.h"
#include "app/UnitOfflinePin.h"
#include "app/UserData.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "checkout/UnitGoodsCopy.h"
#include "platform/Platform.h"
#include "platform/RealPlatform.h"
#include "services/ServerLink.h"
#include "services/UDm.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    // "kovora --init-db PATH" creates the local database for an installer and ends.
    if (argc == 3 && QByteArray(argv[1]) == "--init-db") {
        QCoreApplication core(argc, argv);
        const QString error = InitDatabase(QString::fromLocal8Bit(argv[2]));
        if (!error.isEmpty())
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return error.isEmpty() ? 0 : 1;
    }

    KovoraApplication app(argc, argv);
    ApplySkin(app);
    ApplyLanguage(app);
    platform::installRealPlatform();

    // An installed program keeps the shop's database and configuration in the user's data folder,
    // created at the first run; a build folder keeps its own.
    const userdata::RunPlace place =
        userdata::PrepareRunPlace(QCoreApplication::applicationDirPath(), userdata::UserDataFolder());
    if (!place.error.isEmpty()) {
        platform::get<platform::MessageBoxes>().show(QStringLiteral("Kovora"), place.error);
        return 1;
    }
    if (!place.workingDirectory.isEmpty())
        QDir::setCurrent(place.workingDirectory);

    // The login window offers "离线继续收银" from this file before the data module opens it.
    resume::DatabaseFile = place.databasePath;
    TFormMain mainWindow;
    if (!mainWindow.FormCreate())
        return 0;
    auto dataModule = std::make_unique<TDM>(place.databasePath);
    DM = dataModule.get();
    // Sale reports that an earlier run could not deliver go out once anyone has signed in online,
    // each under the cashier who made the sale.
    if (!IsStandalone()) {
        if (const int others = outbox::WaitingCountOfOthers(CurrentUser))
            DM->Tip(QStringLiteral("待上传销售"),
                    QStringLiteral("本机有其他收银员的 %1 条销售记录待上传,将以原收银员的名义自动上传")
                        .arg(others));
        outbox::StartPeriodicFlush();
        serverlink::StartProbing();
    }
    mainWindow.show();
    // Online, the till keeps a copy of the shop's goods for scans while the server is away, and a
    // cashier may set the PIN that lets him resume selling here if the till restarts meanwhile. A
    // resumed session sells from the copy it has.
    if (!IsStandalone() && !serverlink::Held()) {
        AskOfflinePin(&mainWindow);
        LoadGoodsCopy(&mainWindow);
    }
    const int code = app.exec();
    DM = nullptr;
    return code;
}
