/*
 * Tests the INI handling meant for files people also edit by hand. profile::Decode turns file
 * bytes into text and names the encoding it judged for the whole file, profile::Value reads one
 * key from such text, and profile::WithValue returns the text with one key set and everything else
 * left as it was. config::ReadIniValue and config::WriteIniValue are the program's calls on a file
 * on disk; the last test shows that a file decoded as Unknown can still be read, while a write to
 * it throws KovoraError and leaves its bytes untouched.
 */
#include "services/ProfileFile.h"
#include "services/ConfigFile.h"
#include "services/Errors.h"
#include "services/UDm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using profile::Value;
using profile::WithValue;

// Hand-written lines and the value each reads as, in section [Receipt] unless the line says otherwise.
TEST(ProfileFile, HandWrittenLinesReadAsWritten)
{
    // The cases pin down the reading rules: section and key names match without regard to case,
    // only the first '=' splits a line, spaces around names and values are trimmed, a ';' starts a
    // comment only at the start of a line, outer quotes are stripped only when they match,
    // backslashes stay literal, and the first of two equal keys or sections wins.
    const struct
    {
        const char* file;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"[Receipt]\ntitle=欢迎光临, 本店; 谢谢\n", "Receipt", "title", "欢迎光临, 本店; 谢谢"},
        {"[Receipt]\ntitle=x ;y\n", "Receipt", "title", "x ;y"},
        {"[Receipt]\nimgpath=C:\\path\\file\n", "Receipt", "imgpath", "C:\\path\\file"},
        {"[URL]\nNow=http://10.0.0.5/\n", "url", "now", "http://10.0.0.5/"},
        {"[url]\nnow=http://a/\n", "URL", "NOW", "http://a/"},
        {"  [ Receipt ]  \n  title  =   a b   \n", "Receipt", "title", "a b"},
        {"[Receipt]\ntitle=A=B\n", "Receipt", "title", "A=B"},
        {"[Receipt]\ntitle=@hello\n", "Receipt", "title", "@hello"},
        {"[Receipt]\ntitle=\"  quoted  \"\n", "Receipt", "title", "  quoted  "},
        {"[Receipt]\ntitle='single'\n", "Receipt", "title", "single"},
        {"[Receipt]\ntitle=\"a\" and \"b\"\n", "Receipt", "title", "a\" and \"b"},
        {"[Receipt]\ntitle=\"unbalanced\n", "Receipt", "title", "\"unbalanced"},
        {"[Receipt]\ntitle=\\n\\t%20\n", "Receipt", "title", "\\n\\t%20"},
        {"[Receipt]\ntitle=\n", "Receipt", "title", ""},
        {"[Receipt]\r\ntitle=crlf\r\n", "Receipt", "title", "crlf"},
        {"[Receipt]\ntitle=no final break", "Receipt", "title", "no final break"},
        {"\xEF\xBB\xBF[Receipt]\ntitle=bom\n", "Receipt", "title", "bom"},
        {"[Receipt]\n;title=commented\ntitle=real\n", "Receipt", "title", "real"},
        {"[Receipt]\n  ; title=commented\n", "Receipt", "title", ""},
        {"[Receipt]\ntitle=first\ntitle=second\n", "Receipt", "title", "first"},
        {"[Receipt]\nnoequals\ntitle=ok\n", "Receipt", "title", "ok"},
        {"title=outside\n[Receipt]\n", "Receipt", "title", ""},
        {"[Other]\ntitle=other\n[Receipt]\nfoot=x\n", "Receipt", "title", ""},
        {"[Receipt]\ntitle=one\n[receipt]\ntitle=two\n", "Receipt", "title", "one"},
        {"", "Receipt", "title", ""},
    };
    // Every file goes through Decode first, so the byte order mark and CRLF cases are handled
    // before Value sees the text.
    for (const auto& c : cases)
        EXPECT_EQ(Value(profile::Decode(QByteArray(c.file)).text, QString::fromUtf8(c.section),
                        QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.value))
            << c.file;
}

// A write changes its own line, or adds the key at the end of its section, or the section at the
// end of the file; everything else stays byte for byte.
TEST(ProfileFile, WritesLeaveTheRestOfTheFileAlone)
{
    // Uses CRLF line ends, comments, a blank line and a key written as "Title = ..." so that each
    // write can be compared with the original text byte for byte.
    const QString file = QStringLiteral("; Kovora settings, edited by hand\r\n"
                                        "[Receipt]\r\n"
                                        "Title = 欢迎光临, 本店; 谢谢\r\n"
                                        "; the closing line\r\n"
                                        "foot=@hello\r\n"
                                        "\r\n"
                                        "; printers\r\n"
                                        "[printer]\r\n"
                                        "label=A=B\r\n");
    // An existing key keeps its own spelling and the spaces before '=', and gets the new value
    // right after the '='; a new key goes right after the section's last key line, ahead of the
    // blank line and the comment that come before the next section, and uses the file's CRLF.
    const struct
    {
        const char* section;
        const char* key;
        const char* value;
        QString expected;
    } cases[] = {
        {"receipt", "title", "新标题",
         QString(file).replace(QStringLiteral("Title = 欢迎光临, 本店; 谢谢"),
                               QStringLiteral("Title =新标题"))},
        {"Receipt", "imgpath", "C:\\pics\\qr.png",
         QString(file).replace(QStringLiteral("foot=@hello\r\n"),
                               QStringLiteral("foot=@hello\r\nimgpath=C:\\pics\\qr.png\r\n"))},
        {"url", "now", "http://10.0.0.5:8080/",
         file + QStringLiteral("[url]\r\nnow=http://10.0.0.5:8080/\r\n")},
        {"printer", "label", "  padded ",
         QString(file).replace(QStringLiteral("label=A=B"), QStringLiteral("label=\"  padded \""))},
        {"printer", "label", "two\nlines",
         QString(file).replace(QStringLiteral("label=A=B"), QStringLiteral("label=two lines"))},
    };
    for (const auto& c : cases) {
        const QString written = WithValue(file, QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                          QString::fromUtf8(c.value));
        EXPECT_EQ(written, c.expected) << c.section << "/" << c.key;
        // Reading back gives the value with each line break turned into a space, since a value
        // must stay on one line.
        EXPECT_EQ(Value(written, QString::fromUtf8(c.section), QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.value).replace(u'\n', u' '));
    }
    // A file without a final line break gets one before the added key; an empty file gets the section.
    EXPECT_EQ(
        WithValue(QStringLiteral("[a]\nx=1"), QStringLiteral("a"), QStringLiteral("y"), QStringLiteral("2")),
        QStringLiteral("[a]\nx=1\ny=2\n"));
    EXPECT_EQ(WithValue(QString(), QStringLiteral("a"), QStringLiteral("y"), QStringLiteral("2")),
              QStringLiteral("[a]\ny=2\n"));
    // Values that would read back otherwise are quoted.
    for (const char* value : {"\"q\"", "'q'", " lead", "trail ", "A=B", "@x", "a;b", ""}) {
        const QString written =
            WithValue(QString(), QStringLiteral("s"), QStringLiteral("k"), QString::fromUtf8(value));
        EXPECT_EQ(Value(written, QStringLiteral("s"), QStringLiteral("k")), QString::fromUtf8(value))
            << value;
    }
}

// The program's own calls on a file on disk: hand-written bytes survive a write.
TEST(ProfileFile, FileOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cofing.ini"));
    // The file uses LF line ends and already holds a quoted value, so the write must keep both as
    // they are.
    const QByteArray handWritten = "; comment\n[Receipt]\ntitle=x ;y\n\n[barcode]\nEdit1=\"A=B\"\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(handWritten);
    }
    config::WriteIniValue(path, QStringLiteral("Receipt"), QStringLiteral("foot"), QStringLiteral("谢谢"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The new key goes after title, ahead of the blank line, with LF to match the file.
    EXPECT_EQ(file.readAll(),
              QByteArray("; comment\n[Receipt]\ntitle=x ;y\nfoot=谢谢\n\n[barcode]\nEdit1=\"A=B\"\n"));
    file.close();
    // The key is looked up without regard to case, and the quotes around A=B are stripped on
    // reading.
    EXPECT_EQ(config::ReadIniValue(path, QStringLiteral("barcode"), QStringLiteral("edit1")),
              QStringLiteral("A=B"));
    // A file that does not exist reads as an empty string.
    EXPECT_EQ(config::ReadIniValue(dir.filePath(QStringLiteral("missing.ini")), QStringLiteral("a"),
                                   QStringLiteral("b")),
              QString());
}

// The encoding is decided for the whole file. A file read faithfully is saved as UTF-8 (its byte
// order mark kept, one in GB18030 converted); a file that mixes encodings or holds a stray byte
// is never saved, since writing it back would garble the lines that were not read as written,
// yet every line that could be read still is.
TEST(ProfileFile, EncodingsAndWhatASaveDoes)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray title = "title=\xE6\xAC\xA2\xE8\xBF\x8E\xE5\x85\x89\xE4\xB8\xB4\n"; // 欢迎光临
    // The Gb lines are the same texts in GB18030, as the expected reads in the loop show.
    const QByteArray titleGb = "title=\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9\n";
    // The title line with one byte inserted, which stops it from reading as written.
    const QByteArray titleStray = "title=\xE6\xAC\xA2\xE8\xBF\x8E\xFF\xE5\x85\x89\xE4\xB8\xB4\n";
    const QByteArray foot = "foot=\xE8\xB0\xA2\xE8\xB0\xA2\xE6\x83\xA0\xE9\xA1\xBE\n"; // 谢谢惠顾
    const QByteArray footGb = "foot=\xD0\xBB\xD0\xBB\xBB\xDD\xB9\xCB\n";
    const QByteArray edit1 = "Edit1=\xE4\xBA\xA7\xE5\x9C\xB0: \xE7\x83\x9F\xE5\x8F\xB0\n"; // 产地: 烟台
    const QByteArray edit1Gb = "Edit1=\xB2\xFA\xB5\xD8: \xD1\xCC\xCC\xA8\n";
    auto file = [](const QByteArray& t, const QByteArray& f, const QByteArray& e) {
        return "[Receipt]\n" + t + f + "[barcode]\n" + e;
    };
    // The expected file after the loop's write of paper=80: the new key follows foot, and the
    // whole file is UTF-8 even when it was GB18030 before.
    const QByteArray savedUtf8 = "[Receipt]\n" + title + foot + "paper=80\n[barcode]\n" + edit1;
    const struct
    {
        const char* name;
        QByteArray bytes;
        profile::Encoding encoding;
        bool titleRead;       // the title reads back as written
        QByteArray afterSave; // empty: the save is refused and the file left as it was
    } cases[] = {
        {"UTF-8", file(title, foot, edit1), profile::Encoding::Utf8, true, savedUtf8},
        {"UTF-8 with BOM", bom + file(title, foot, edit1), profile::Encoding::Utf8, true, bom + savedUtf8},
        {"GB18030", file(titleGb, footGb, edit1Gb), profile::Encoding::Gb18030, true, savedUtf8},
        {"one GB18030 line", file(title, footGb, edit1), profile::Encoding::Unknown, true, {}},
        {"GB18030 after a BOM", bom + file(titleGb, footGb, edit1Gb), profile::Encoding::Unknown, true, {}},
        {"a stray byte", file(titleStray, foot, edit1), profile::Encoding::Unknown, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so a refused or accepted write never carries over into the
        // next one.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cofing.ini"));
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.bytes);
        }
        // The verdict is for the whole file: one GB18030 line among UTF-8 lines, or GB18030 after
        // a UTF-8 byte order mark, makes it Unknown.
        EXPECT_EQ(profile::Decode(c.bytes).encoding, c.encoding);
        const QString readTitle =
            config::ReadIniValue(path, QStringLiteral("Receipt"), QStringLiteral("title"));
        // The title is the only line that can fail to read; in the stray-byte case it holds the
        // replacement character U+FFFD, while foot and Edit1 still read correctly in every case.
        if (c.titleRead)
            EXPECT_EQ(readTitle, QStringLiteral("欢迎光临"));
        else
            EXPECT_TRUE(readTitle.contains(QChar(0xFFFD))) << readTitle.toStdString();
        EXPECT_EQ(config::ReadIniValue(path, QStringLiteral("Receipt"), QStringLiteral("foot")),
                  QStringLiteral("谢谢惠顾"));
        EXPECT_EQ(config::ReadIniValue(path, QStringLiteral("barcode"), QStringLiteral("Edit1")),
                  QStringLiteral("产地: 烟台"));

        QString refusal;
        // A refused write comes out as a KovoraError, and its text is kept here for the checks
        // below.
        try {
            config::WriteIniValue(path, QStringLiteral("Receipt"), QStringLiteral("paper"),
                                  QStringLiteral("80"));
        } catch (const KovoraError& e) {
            refusal = e.text();
        }
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        if (c.afterSave.isEmpty()) {
            // A refusal names the file by its native path and says the settings were not saved,
            // and the bytes stay exactly as they were.
            EXPECT_TRUE(refusal.contains(QDir::toNativeSeparators(path))) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(QStringLiteral("设置没有保存"))) << refusal.toStdString();
            EXPECT_EQ(in.readAll(), c.bytes);
        } else {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
            // An accepted write throws nothing and gives the file as UTF-8, with the byte order
            // mark kept when the file had one.
            EXPECT_EQ(in.readAll(), c.afterSave);
        }
    }
}
