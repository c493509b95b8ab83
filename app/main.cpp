#include "app/Application.h"
#include "app/Session.h"
#include "app/UnitMain.h"
#include "checkout/Outbox.h"
#include "platform/RealPlatform.h"
#include "services/UDm.h"

#include <QCoreApplication>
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

    TFormMain mainWindow;
    if (!mainWindow.FormCreate())
        return 0;
    auto dataModule = std::make_unique<TDM>(DatabasePath());
    DM = dataModule.get();
    // Sale reports that an earlier run could not deliver go out once the same phone has signed in.
    if (!IsStandalone() && IsPhoneUser())
        outbox::StartPeriodicFlush();
    mainWindow.show();
    const int code = app.exec();
    DM = nullptr;
    return code;
}
