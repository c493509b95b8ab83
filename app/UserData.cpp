/*
 * Decides where a run keeps its database and configuration. A database already beside the program
 * is used as it is. Otherwise the user's data folder is used: it is created with access for the
 * owner only, its database is set up by InitDatabase, and its configuration file by
 * EnsureFileExists.
 */
#include "app/UserData.h"

#include "app/Session.h"
#include "services/ConfigFile.h"
#include "services/Errors.h"
#include "services/UDm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace userdata {

RunPlace PrepareRunPlace(const QString& programFolder, const QString& dataFolder)
{
    const QString besideProgram = programFolder + QStringLiteral("/src/sql.db");
    // When a database exists beside the program, the place has an empty working directory, so main
    // stays in the folder it was started from.
    if (QFileInfo::exists(besideProgram))
        return {besideProgram, {}, {}};

    RunPlace place;
    if (dataFolder.isEmpty()) {
        place.error = QStringLiteral("找不到用户数据文件夹,无法创建本地数据库");
        return place;
    }
    // Path and folder are set before the steps below, so a failed place still carries them; main
    // only reads the error and stops.
    place.workingDirectory = dataFolder;
    place.databasePath = dataFolder + QStringLiteral("/src/sql.db");
    const QString src = dataFolder + QStringLiteral("/src");
    // The folder holds the credential the outbox delivers sales with: the user's own.
    if (!QDir().mkpath(src) ||
        !QFile::setPermissions(dataFolder,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        place.error = QStringLiteral("无法创建用户数据文件夹 %1").arg(QDir::toNativeSeparators(src));
        return place;
    }
    if (const QString error = InitDatabase(place.databasePath); !error.isEmpty()) {
        place.error = QStringLiteral("无法创建本地数据库 %1: %2")
                          .arg(QDir::toNativeSeparators(place.databasePath), error);
        return place;
    }
    // A KovoraError from the configuration step becomes the place's error text, unchanged.
    try {
        config::EnsureFileExists(ConfigPathFor(dataFolder));
    } catch (const KovoraError& error) {
        place.error = error.text();
    }
    return place;
}

QString UserDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kovora");
}

} // namespace userdata
