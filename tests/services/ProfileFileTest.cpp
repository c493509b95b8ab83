/*
 * Tests the profile text functions and the file calls built on them. profile::Decode turns raw
 * bytes into text; Value reads one key of one section from that text; WithValue returns the text
 * with one key set; ReadIniValue and WriteIniValue do the same on a path on disk. Each test is a
 * table of inputs and expected results checked in a loop, so a new case is one more row. No
 * fixture or shared state is used, so the tests run in any order.
 */
#include "services/ProfileFile.h"
#include "services/ConfigFile.h"
#include "services/UDm.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using profile::Value;
using profile::WithValue;

// Hand-written lines and the value each reads as, in section [Receipt] unless the line says otherwise.
TEST(ProfileFile, HandWrittenLinesReadAsWritten)
{
    // Each row gives a file's raw bytes, the section and key asked for, and the value expected. An
    // expected empty value stands both for a key present but empty and for a key not found; these
    // rows do not tell the two apart. The rows show that section and key names match in any case,
    // that the first of duplicate keys or same-named sections wins, that one pair of matching
    // outer quotes is removed, and that lines before any section are ignored.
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
    // Each file goes through Decode first, so the byte-order-mark and CRLF rows test decoding as
    // well as parsing. The file text is added to the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(Value(profile::Decode(QByteArray(c.file)), QString::fromUtf8(c.section),
                        QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.value))
            << c.file;
}

// A write changes its own line, or adds the key at the end of its section, or the section at the
// end of the file; everything else stays byte for byte.
TEST(ProfileFile, WritesLeaveTheRestOfTheFileAlone)
{
    // The file mixes CRLF breaks, comments, a blank line, a mixed-case padded key and values
    // holding '=', ';' and '@', so each write case can show all of these surviving.
    const QString file = QStringLiteral("; Kovora settings, edited by hand\r\n"
                                        "[Receipt]\r\n"
                                        "Title = 欢迎光临, 本店; 谢谢\r\n"
                                        "; the closing line\r\n"
                                        "foot=@hello\r\n"
                                        "\r\n"
                                        "; printers\r\n"
                                        "[printer]\r\n"
                                        "label=A=B\r\n");
    // Each row gives the section, key and value written, and the whole text expected back. Each
    // expected text is the file with one replace or one append, so a row states only what changes.
    // The first row keeps the key's own spelling and the "Title =" before the value but drops the
    // spaces after '='.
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
        // Reading the written text gives the value back, with any line break turned into a space:
        // "two\nlines" is stored and read as "two lines".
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
        // Each value is written into an empty text and read straight back; the check is that the
        // round trip returns the exact value, including outer quotes, outer spaces and the empty
        // string.
        const QString written =
            WithValue(QString(), QStringLiteral("s"), QStringLiteral("k"), QString::fromUtf8(value));
        EXPECT_EQ(Value(written, QStringLiteral("s"), QStringLiteral("k")), QString::fromUtf8(value))
            << value;
    }
}

// The program's own calls on a file on disk: hand-written bytes survive a write, a file an older
// version saved in GB18030 reads correctly and is written back as UTF-8.
TEST(ProfileFile, FileOnDisk)
{
    // QTemporaryDir removes its folder, and the file in it, when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cofing.ini"));
    // A comment, a value holding " ;", and a quoted value holding '=' must all come back unchanged
    // around the one added line.
    const QByteArray handWritten = "; comment\n[Receipt]\ntitle=x ;y\n\n[barcode]\nEdit1=\"A=B\"\n";
    {
        // The inner block closes the file, so its bytes are on disk before WriteIniValue opens the
        // path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(handWritten);
    }
    // "foot" is new in Receipt, so it goes after that section's last line and before the blank
    // line that separates [barcode].
    WriteIniValue(path, QStringLiteral("Receipt"), QStringLiteral("foot"), QStringLiteral("谢谢"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
              QByteArray("; comment\n[Receipt]\ntitle=x ;y\nfoot=谢谢\n\n[barcode]\nEdit1=\"A=B\"\n"));
    file.close();
    // "edit1" finds "Edit1", and the quotes around A=B are removed on reading.
    EXPECT_EQ(ReadIniValue(path, QStringLiteral("barcode"), QStringLiteral("edit1")), QStringLiteral("A=B"));

    // "[Receipt]\ntitle=欢迎光临\n" as GB18030 bytes.
    const QByteArray gb = "[Receipt]\ntitle=\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9\n";
    // The same QFile object is reused, and it is closed before each call on the path so the calls
    // see the whole file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(gb);
    file.close();
    // Read before any write, the old bytes give the right text. The write below then encodes the
    // whole file again, the untouched title line included.
    EXPECT_EQ(ReadIniValue(path, QStringLiteral("Receipt"), QStringLiteral("title")),
              QStringLiteral("欢迎光临"));
    WriteIniValue(path, QStringLiteral("Receipt"), QStringLiteral("foot"), QStringLiteral("再见"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("[Receipt]\ntitle=欢迎光临\nfoot=再见\n"));
    // A file that does not exist reads as an empty value, not as an error.
    EXPECT_EQ(
        ReadIniValue(dir.filePath(QStringLiteral("missing.ini")), QStringLiteral("a"), QStringLiteral("b")),
        QString());
}
