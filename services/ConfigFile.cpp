#include "services/ConfigFile.h"

#include "services/Errors.h"
#include "services/ProfileFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString ReadIniValue(const QString& path, const QString& section, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return profile::Value(profile::Decode(file.readAll()), section, key);
}

QString ReadReceiptSetting(const QString& path, const char* key)
{
    return ReadIniValue(path, QStringLiteral("Receipt"), QString::fromLatin1(key));
}

void WriteReceiptSetting(const QString& path, const char* key, const QString& value)
{
    WriteIniValue(path, QStringLiteral("Receipt"), QString::fromLatin1(key), value);
}

void WriteIniValue(const QString& path, const QString& section, const QString& key, const QString& value)
{
    QByteArray before;
    {
        QFile file(path);
        if (file.exists() && !file.open(QIODevice::ReadOnly))
            throw KovoraError(QStringLiteral("无法读取配置文件 %1: %2").arg(path, file.errorString()));
        before = file.readAll();
    }
    const bool bom = before.startsWith("\xEF\xBB\xBF");
    const QString text = profile::WithValue(profile::Decode(before), section, key, value);
    // The file is written in UTF-8 (one saved by an older version in GB18030 is converted), in
    // one piece, so a crash never leaves half a file. A new file is created first, readable by its
    // owner only; the saved file keeps the permissions of the one it replaces.
    EnsureFileExists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8()) < 0 || !file.commit())
        throw KovoraError(QStringLiteral("无法写入配置文件 %1: %2").arg(path, file.errorString()));
}

void EnsureFileExists(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    qDebug() << "文件不存在,开始创建文件";
    QFile file(path);
    // Readable by its owner only: the file names the server the till trusts.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw KovoraError(QStringLiteral("无法创建文件 %1: %2").arg(path, file.errorString()));
}
