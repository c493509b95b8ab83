#include "services/ConfigFile.h"

#include "services/Errors.h"
#include "services/ProfileFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace config {

QString ReadIniValue(const QString& path, const QString& section, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return profile::Value(profile::Decode(file.readAll()).text, section, key);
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
    const profile::Decoded decoded = profile::Decode(before);
    // Saving writes the whole file again: a text that is not what the bytes mean (lines of
    // different encodings, a stray byte) would be written back garbled for good. Such a file is
    // left as it is for the shop to mend; what could be read from it is still read.
    if (!decoded.faithful())
        throw KovoraError(
            QStringLiteral("配置文件 %1 中混有不同编码的文字或无法识别的字节,为免其中的中文被损坏,"
                           "设置没有保存。请用文本编辑器将它另存为 UTF-8 编码后再试。")
                .arg(QDir::toNativeSeparators(path)));
    const QString text = profile::WithValue(decoded.text, section, key, value);
    // The file is written in UTF-8 (one saved by an older version in GB18030 is converted), in
    // one piece, so a crash never leaves half a file. A new file is created first, readable by its
    // owner only; the saved file keeps the permissions of the one it replaces.
    EnsureFileExists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((decoded.bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8()) < 0 ||
        !file.commit())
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

} // namespace config
