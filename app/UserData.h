#pragma once

#include <QString>

namespace userdata {

// Where a run of the program keeps the shop's database and its configuration file.
struct RunPlace
{
    QString databasePath;
    // The folder to work in (the configuration file is below it); empty: where the program was
    // started.
    QString workingDirectory;
    // Why the place could not be prepared (Chinese, naming the path); empty on success.
    QString error;
};

// A copy of the program with its own database beside it (`<program folder>/src/sql.db`: a build
// folder, a copy unpacked by hand) keeps using it, and its configuration below the working
// directory. An installed program has none there (its folder is the system's, read-only): it keeps
// both in the user's data folder `dataFolder` (src/sql.db and src/cofing.ini below it) and works in
// that folder. The first run creates the folder (readable by the user only), the database with its
// tables and an empty configuration file; later runs find them and change nothing.
RunPlace PrepareRunPlace(const QString& programFolder, const QString& dataFolder);

// The user's data folder of an installed program: $XDG_DATA_HOME/Kovora, by default
// ~/.local/share/Kovora.
QString UserDataFolder();

} // namespace userdata
