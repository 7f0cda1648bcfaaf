// The settings file component: profile semantics, other lines kept, never created,
// every encoding written back as it was, any Unicode value round-trips.
#include "TIniFile.h"

#include "CacheWriter.h"
#include "FileSizeLimit.h"
#include "UiPaths.h"

#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Gives the raw bytes, so that line ends and byte order marks can be compared; a file that cannot
// be opened reads as empty.
QByteArray read(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& p, const QByteArray& bytes) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(IniFile, ReadsWithProfileSemantics) {
    // No path is given; the text comes from SetText, so this test needs no file.
    TIniFile ini({});
    ini.SetText(QStringLiteral("; comment=1\n"
                               "[Other]\nColumns=99\n"
                               " [ orvanta ] \n"
                               "  COLUMNS  =  7  \n"
                               "columns=8\n"
                               "Quoted=\"a b \"\n"
                               "Empty=\n"
                               "NoEquals\n"
                               "[Orvanta]\nLater=1\n"));
    // The first match wins: "COLUMNS  =  7" is found and "columns=8" is not. Quotes are dropped
    // but the blank inside them stays, a line without "=" is no value, and the second [Orvanta]
    // section is not searched, so Later gives the default.
    struct {
        const char* key;
        const char* expect;
    } cases[] = {{"Columns", "7"},      {"quoted", "a b "}, {"Empty", ""},
                 {"NoEquals", "<def>"}, {"Later", "<def>"}, {"comment", "<def>"}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(QStringLiteral("Orvanta"), QString::fromLatin1(c.key), QStringLiteral("<def>")),
                  QString::fromLatin1(c.expect))
            << c.key;
    // A key with an empty value does exist, which is how it differs from a missing one.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("ORVANTA"), QStringLiteral("empty")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Missing"), QStringLiteral("Columns")));
}

TEST(IniFile, IntegersAreDecimalElseTheDefault) {
    // The whole text has to be a number: "7a" and "0x10" give the default 5 rather than 7 or 16.
    // 99999999999 does not fit an int and gives the default too, not the largest int.
    const struct {
        const char* text;
        int expect;
    } cases[] = {{"20", 20}, {" -3 ", -3}, {"+4", 4}, {"abc", 5}, {"", 5}, {"0x10", 5}, {"7a", 5}, {"99999999999", 5}};
    for (const auto& c : cases) {
        TIniFile ini({});
        ini.SetText(QStringLiteral("[S]\nK=") + QString::fromLatin1(c.text) + u'\n');
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 5), c.expect) << c.text;
    }
}

TEST(IniFile, WritesKeepOtherLinesAndTheLineEnds) {
    test::TScratchDir dir;
    const QString p = ToQString(dir / "s.ini");
    write(p, "; kept\r\n[orvanta]\r\ncolumns=5\r\nStandardpath=x\r\n\r\n[Next]\r\nA=1\r\n");
    TIniFile ini(p);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Orvanta"), QStringLiteral("Columns"), QStringLiteral("9")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Orvanta"), QStringLiteral("NoAutoload"), QStringLiteral("1")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("New"), QStringLiteral("K"), QStringLiteral("v")));
    // The existing key keeps its own spelling "columns", the new key goes behind the last line of
    // its section and before the blank line, and the new section goes to the end, all with CRLF.
    EXPECT_EQ(read(p), QByteArray("; kept\r\n[orvanta]\r\ncolumns=9\r\nStandardpath=x\r\nNoAutoload=1\r\n\r\n"
                                  "[Next]\r\nA=1\r\n[New]\r\nK=v\r\n"));
}

// A line break would give a value lines of its own: keys and sections nobody wrote.
TEST(IniFile, LineBreaksAreRefusedAndTheFileStaysAsItWas) {
    test::TScratchDir dir;
    const QString p = ToQString(dir / "Orvanta.ini");
    const QByteArray before = "[Orvanta]\r\nColumns=7\r\n";
    write(p, before);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // LF, CR and CRLF each count as a line break, and the key and the section name are checked as
    // well as the value.
    const Case cases[] = {{"Orvanta", "Standardpath", "/x\n[Orvanta]\nNoAutoload=1"},
                          {"Orvanta", "Standardpath", "/x\r[Evil]"},
                          {"Orvanta", "Standardpath", "/x\r\nColumns=1"},
                          {"Orvanta", "Key\nColumns", "1"},
                          {"Orvanta]\n[Evil", "Key", "1"}};
    TIniFile ini(p);
    for (const Case& c : cases) {
        EXPECT_FALSE(
            ini.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value)))
            << c.value;
        // Both the disk and the lines in memory must be unchanged; a refused value left in memory
        // would reach the file with the next write.
        EXPECT_EQ(read(p), before) << c.value;
        EXPECT_EQ(ini.Text().toUtf8(), before) << c.value;
    }
    EXPECT_TRUE(ini.WriteString(QStringLiteral("Orvanta"), QStringLiteral("Standardpath"), QStringLiteral("/x\ty")))
        << "other control characters stay on their line";
}

TEST(IniFile, NeverCreatesTheFile) {
    test::TScratchDir dir;
    const QString p = ToQString(dir / "missing.ini");
    TIniFile ini(p);
    EXPECT_FALSE(ini.WriteString(QStringLiteral("Orvanta"), QStringLiteral("Columns"), QStringLiteral("5")));
    EXPECT_FALSE(QFile::exists(p));
}

// A write that the disk cuts short (here a file size limit) is reported, and the file
// keeps its old content instead of a cut-off copy of the new one.
TEST(IniFile, AWriteCutShortFailsAndKeepsTheOldFile) {
    test::TScratchDir dir;
    const QString p = ToQString(dir / "Orvanta.ini");
    const QByteArray before = "[Orvanta]\r\nColumns=7\r\n";
    write(p, before);
    TIniFile ini(p);
    {
        // The old content alone takes 22 bytes, so with a limit of 8 the new text cannot be
        // written in full.
        test::TFileSizeLimit full(8);
        EXPECT_FALSE(ini.WriteString(QStringLiteral("Orvanta"), QStringLiteral("Standardpath"), QStringLiteral("/x")));
    }
    // Shows that the old file is not emptied before the new content is complete.
    EXPECT_EQ(read(p), before);
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Orvanta"), QStringLiteral("Standardpath")))
        << "the lines in memory stay as on disk";
}

TEST(IniFile, UnicodeRoundTripsInEveryEncodingAndTheEncodingIsKept) {
    const QString value = QStringLiteral("D:\\Beweise\\日本語\\Ärger 😀\\");
    QStringEncoder utf16(QStringConverter::Utf16LE);
    // bytes is the file before the write and prefix is how it must begin afterwards. The byte E4
    // in the last case is not valid UTF-8, so that file is read as Latin-1; it cannot hold the
    // Japanese text and is written back as UTF-8, where the same letter is C3 A4. The UTF-16
    // prefix needs its length given because it contains a zero byte.
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray prefix;
    } cases[] = {
        {"utf8", QByteArray("[Orvanta]\n"), QByteArray("[Orvanta]")},
        {"utf8bom", QByteArray("\xEF\xBB\xBF[Orvanta]\n"), QByteArray("\xEF\xBB\xBF[")},
        {"utf16", QByteArray("\xFF\xFE", 2) + QByteArray(utf16(QStringLiteral("[Orvanta]\r\n"))),
         QByteArray("\xFF\xFE[\0", 4)},
        {"latin1", QByteArray("; M\xE4rz\n[Orvanta]\n"), QByteArray("; M\xC3\xA4rz")},
    };
    for (const auto& c : cases) {
        test::TScratchDir dir;
        const QString p = ToQString(dir / "Orvanta.ini");
        write(p, c.bytes);
        {
            TIniFile ini(p);
            ASSERT_TRUE(ini.WriteString(QStringLiteral("Orvanta"), QStringLiteral("Standardpath"), value)) << c.name;
        }
        EXPECT_TRUE(read(p).startsWith(c.prefix)) << c.name;
        // A new object has to read the file again, so the value comes from the disk and not from
        // the memory of the one that wrote it.
        TIniFile again(p);
        EXPECT_EQ(again.ReadString(QStringLiteral("Orvanta"), QStringLiteral("Standardpath"), {}), value) << c.name;
        // Only this file changes its encoding, so its old comment line is checked as text too.
        if (QByteArray(c.name) == "latin1") {
            EXPECT_TRUE(again.Text().startsWith(QStringLiteral("; März"))) << "the old text is not lost";
        }
    }
}

} // namespace
} // namespace orv
