#pragma once

#include <QString>

// The program's configuration file (an INI-style profile file, read by the rules of
// services/ProfileFile.h). Every call reads or writes the file itself: nothing is cached.
namespace config {

// One value of the configuration file, read by the profile-file rules (services/ProfileFile.h);
// the empty string when the file, section or key is missing.
QString ReadIniValue(const QString& path, const QString& section, const QString& key);
// Writes one value, creating section and key as needed; every other line of the file stays as it
// was. Throws KovoraError naming the file when it cannot be written, or when its encoding cannot
// be decided (services/ProfileFile.h): writing it back would garble what could not be read
// faithfully, so it is left unchanged.
void WriteIniValue(const QString& path, const QString& section, const QString& key, const QString& value);
// The receipt's settings: the [Receipt] section of the configuration file (paper, title, tip,
// imgcheck, imgpath).
QString ReadReceiptSetting(const QString& path, const char* key);
void WriteReceiptSetting(const QString& path, const char* key, const QString& value);

// Makes sure a file exists at path, creating it empty; the folder is not created.
// Throws KovoraError naming the path when the file cannot be created.
void EnsureFileExists(const QString& path);

} // namespace config
