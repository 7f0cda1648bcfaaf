/*
 * Exercises the reading of signed control data, the check of file names listed in it and the
 * comparison of version numbers. The parser tests build a body, sign it with a key pair made for
 * the test and pass the bytes with a public key to ParseControlFile, which returns a status and
 * fills a TControlInfo. Refusals fall into three kinds: Unsigned for a missing or misplaced
 * signature line, BadSignature when signature, body and key do not fit together, and Malformed for
 * content that is too large or unusable although correctly signed. Most tests are tables whose
 * label or input is printed on failure, so a new case is usually one more row.
 */
#include "ControlFile.h"
#include "UpdateTestSupport.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::ControlBody;
using test::Signed;
using test::TSigner;

TEST(ControlFile, SignedFileIsReadWithAllFields) {
    TSigner signer;
    const QByteArray data =
        Signed(ControlBody("1.2.0.5", {{"orvanta", "new program"}, {"Themes/Graphite Dark.vsf", ""}},
                           {"Neu:", "  eingerückt", ""}, {"Lizenz Zeile 1", "Zeile 2"}),
               signer);
    TControlInfo info;
    ASSERT_EQ(ParseControlFile(data, signer.PublicKey(), info), TControlStatus::Ok);
    EXPECT_EQ(info.Version, "1.2.0.5");
    // The test passes no date itself; the value comes from the support code that builds the body.
    EXPECT_EQ(info.Date, "14/12/2026");
    // Lines are joined with a newline between them, so the empty third line appears as the
    // trailing newline, and the two leading blanks of the second line survive.
    EXPECT_EQ(info.WhatsNew, QString("Neu:\n  eingerückt\n"));
    EXPECT_EQ(info.License, "Lizenz Zeile 1\nZeile 2");
    ASSERT_EQ(info.Files.size(), 2);
    EXPECT_EQ(info.Files[0].Name, "orvanta");
    // "new program" is 11 bytes long. The second file has empty content, which is valid and gives
    // size 0.
    EXPECT_EQ(info.Files[0].Size, 11);
    EXPECT_EQ(info.Files[0].Sha256, QCryptographicHash::hash("new program", QCryptographicHash::Sha256));
    EXPECT_EQ(info.Files[1].Size, 0);
}

TEST(ControlFile, CrLfLinesAreSignedAsWritten) {
    TSigner signer;
    QByteArray body = ControlBody("2.0", {{"a.bin", "x"}});
    // Converted before signing, so the signature covers the "\r\n" bytes. A parser that normalised
    // line ends before verifying would fail here, and one that kept the "\r" would not return
    // plain "2.0" below.
    body.replace("\n", "\r\n");
    TControlInfo info;
    EXPECT_EQ(ParseControlFile(body + "Signature: " + signer.Sign(body).toBase64() + "\r\n", signer.PublicKey(), info),
              TControlStatus::Ok);
    EXPECT_EQ(info.Version, "2.0");
    // value(0) yields a default entry if the list is empty, so a parse failure shows up as a
    // failed comparison instead of an out-of-range access.
    EXPECT_EQ(info.Files.value(0).Name, "a.bin");
}

TEST(ControlFile, AuthenticityFailuresAreRefused) {
    TSigner signer, other;
    const QByteArray body = ControlBody("9.9", {{"orvanta", "evil"}});
    const QByteArray good = Signed(body, signer);
    QByteArray tampered = good;
    // Changes the body after signing and leaves the old signature in place.
    tampered.replace("Version: 9.9", "Version: 9.8");
    QByteArray flipped = good;
    // "Signature: " has 11 characters, so offset 12 is the second base64 character. Swapping it
    // for 'A' or 'B' is certain to change the decoded bytes while the text stays valid base64.
    flipped[flipped.indexOf("Signature: ") + 12] = flipped[flipped.indexOf("Signature: ") + 12] == 'A' ? 'B' : 'A';

    // Several rows carry a correct signature and must still be refused: one is followed by another
    // line, one signs an empty body, one meets an empty key, and one has a body padded beyond
    // MaxControlFileSize.
    const struct {
        const char* what;
        QByteArray data;
        QByteArray key;
        TControlStatus expected;
    } cases[] = {
        {"no signature line", body, signer.PublicKey(), TControlStatus::Unsigned},
        {"signature not last", good + "File: 1 " + QByteArray(64, 'a') + " x\n", signer.PublicKey(),
         TControlStatus::Unsigned},
        {"signature only", "Signature: " + signer.Sign("").toBase64(), signer.PublicKey(), TControlStatus::Unsigned},
        {"other key", Signed(body, other), signer.PublicKey(), TControlStatus::BadSignature},
        {"body changed", tampered, signer.PublicKey(), TControlStatus::BadSignature},
        {"signature changed", flipped, signer.PublicKey(), TControlStatus::BadSignature},
        {"not base64", body + "Signature: !!!\n", signer.PublicKey(), TControlStatus::BadSignature},
        {"short signature", body + "Signature: AAAA\n", signer.PublicKey(), TControlStatus::BadSignature},
        {"no key configured", good, QByteArray(), TControlStatus::BadSignature},
        {"oversized", Signed(body + QByteArray(MaxControlFileSize, '\n'), signer), signer.PublicKey(),
         TControlStatus::Malformed},
    };
    for (const auto& c : cases) {
        TControlInfo info;
        EXPECT_EQ(ParseControlFile(c.data, c.key, info), c.expected) << c.what;
        // A refused file must leave no entries behind, so a caller cannot pick up files from data
        // that failed the check.
        EXPECT_TRUE(info.Files.isEmpty()) << c.what;
    }
}

TEST(ControlFile, SignedButUnusableContentIsMalformed) {
    TSigner signer;
    // 64 hex digits make a well-formed digest, so rows using it fail for the reason in their label
    // and not because of the digest.
    const QByteArray hash(64, 'a');
    // The loop signs these bodies with the matching key, so Malformed can come only from the
    // content checks. A File line holds size, digest and name, in that order. The last row shows
    // that names differing only in case, "Orvanta" and "orvanta", count as duplicates.
    const struct {
        const char* what;
        QByteArray body;
    } cases[] = {
        {"wrong magic", "Orvanta-Update: 2\nVersion: 2.0\n"},
        {"no version", QByteArray(ControlFileMagic) + "\nDate: 1/1/2027\n"},
        {"two versions", QByteArray(ControlFileMagic) + "\nVersion: 2.0\nVersion: 3.0\n"},
        {"bad version", QByteArray(ControlFileMagic) + "\nVersion: 2.x\n"},
        {"line without key", QByteArray(ControlFileMagic) + "\nVersion: 2.0\njust text\n"},
        {"parent folder", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + " ../evil\n"},
        {"absolute", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + " /etc/passwd\n"},
        {"backslash", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + " a\\b\n"},
        {"drive", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + " C:evil\n"},
        {"hidden", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + " .profile\n"},
        {"empty part", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + " a//b\n"},
        {"blank before a part", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + " a/ b\n"},
        {"blank after a part", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + " a /b\n"},
        {"dot at the end", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + " a.\n"},
        {"no name", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + "\n"},
        {"short digest", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 abcd a\n"},
        {"negative size", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: -1 " + hash + " a\n"},
        {"huge size", QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 99999999999 " + hash + " a\n"},
        {"same name twice",
         QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash + " Orvanta\nFile: 1 " + hash + " orvanta\n"},
    };
    for (const auto& c : cases) {
        TControlInfo info;
        EXPECT_EQ(ParseControlFile(Signed(c.body, signer), signer.PublicKey(), info), TControlStatus::Malformed)
            << c.what;
    }
}

// Names that would clash with the installer's own helper files, or that Windows opens
// as a device instead of a file, are refused; their look-alikes stay allowed.
TEST(ControlFile, NamesOfHelperFilesAndDevicesAreRefused) {
    // The two helper suffixes count only at the end of the name and in any case, so
    // "orvanta.orvnew.txt" and "orvnew" pass. Device names are compared per path part, up to its
    // first dot: "Aux.tar.gz" and "bin/CON/orvanta" are refused, "my con.txt" passes. COM and LPT
    // need exactly one digit, so "COM10" and "LPT" are ordinary names.
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"orvanta.orvnew", false},
        {"orvanta.orvold", false},
        {"Themes/Dark.vsf.ORVNEW", false},
        {"lib.OrvOld", false},
        {"CON", false},
        {"nul", false},
        {"NUL.txt", false},
        {"Aux.tar.gz", false},
        {"prn", false},
        {"COM1.dll", false},
        {"lpt9", false},
        {"com0.x", false},
        {"bin/CON/orvanta", false},
        {"Themes/nul.vsf", false},
        {"orvanta.orvnew.txt", true},
        {"orvnew", true},
        {"CONSOLE.dll", true},
        {"COM10", true},
        {"nullable.so", true},
        {"LPT", true},
        {"my con.txt", true},
        {"Themes/Dark.vsf", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeUpdateFileName(c.name), c.safe) << c.name;

    // Also inside a signed control file.
    TSigner signer;
    const QByteArray hash(64, 'a');
    // The first entry is harmless by itself; one refused name is enough to reject the whole file.
    TControlInfo info;
    EXPECT_EQ(ParseControlFile(Signed(QByteArray(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + hash +
                                          " orvanta\nFile: 1 " + hash + " orvanta.orvold\n",
                                      signer),
                               signer.PublicKey(), info),
              TControlStatus::Malformed);
}

TEST(ControlFile, VersionsCompareNumerically) {
    const struct {
        const char* offered;
        const char* current;
        bool newer;
    } cases[] = {
        {"1.1.10.1112", "1.1.10.1111", true},
        {"1.1.10.1111", "1.1.10.1111", false},
        {"1.1.9.9999", "1.1.10.1111", false},
        {"1.2", "1.1.10.1111", true},
        {"1.1.10", "1.1.10.0", false},
        {"1.1.100.0", "1.1.20.0", true},
        {"2", "1.65535.65535.65535", true},
        {"1.1.10.65536", "1.1.10.1111", false},
        {"1.1.10.1111.1", "1.1.10.1111", false},
        {"", "1.0", false},
        {"1..2", "1.0", false},
        {"+2", "1.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerVersion(c.offered, c.current), c.newer) << c.offered << " vs " << c.current;
}

} // namespace
} // namespace orv
