// The update's control file without network or toolkit: signature, parsing, version
// compare and the installer's file-name rule.
#include "UpdateControl.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

namespace orv::test {
namespace {

// A fresh Ed25519 key pair that signs as the release tooling does.
class TSigner {
public:
    TSigner() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        // The key generation may run only after its init succeeded, hence the order within the
        // condition. Keygen hands back a raw pointer, which FKey owns from here on.
        if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1)
            FKey.reset(key);
    }
    // A raw Ed25519 public key is 32 bytes long. The string holds those bytes themselves, not
    // text, which is the form the tests pass to ParseControlData.
    std::string PublicKey() const {
        std::string out(32, '\0');
        std::size_t len = out.size();
        EVP_PKEY_get_raw_public_key(FKey.get(), reinterpret_cast<unsigned char*>(out.data()), &len);
        return out;
    }
    // Ed25519 does its own hashing, so the digest argument must be null and the message has to be
    // signed in one call, not fed in pieces. The signature has a fixed length of 64 bytes.
    std::string Sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::string sig(64, '\0');
        std::size_t len = sig.size();
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, FKey.get());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return sig;
    }
    // The signature covers exactly the bytes before the Signature line. body should end in a line
    // break, or the line would be glued to the last entry.
    std::string Signed(const std::string& body) const { return body + "Signature: " + base64(Sign(body)) + "\n"; }

    static std::string base64(const std::string& raw) {
        // Base64 needs four characters for each started group of three bytes, and EVP_EncodeBlock
        // adds a terminating NUL. A 64-byte signature gives 4 * 22 + 1 = 89 bytes, and the resize
        // to the returned 88 drops the NUL.
        std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(raw.data()), int(raw.size()));
        out.resize(std::size_t(n));
        return out;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> FKey{nullptr, &EVP_PKEY_free};
};

// 64 hex digits stand for a 32-byte SHA-256 value, so the parsed form is 32 bytes of 0xaa.
const std::string Hash(64, 'a');

TEST(UpdateControl, ASignedFileIsReadAndNothingElseIs) {
    const TSigner signer, other;
    // The body mixes a CRLF line end with plain LF ones, repeats WhatsNew, which is joined with a
    // line break, and carries the unknown key Future, which must not make the file invalid.
    const std::string body = std::string(ControlFileMagic) +
                             "\r\nVersion: 1.1.11.1200\nDate: 14/12/2026\nWhatsNew: Neu\nWhatsNew: Schneller\n"
                             "File: 12 " +
                             Hash + " bin/orvanta\nFuture: kept for later\n";
    TControlData info;
    ASSERT_EQ(ParseControlData(signer.Signed(body), signer.PublicKey(), info), TControlStatus::Ok);
    EXPECT_EQ(info.Version, "1.1.11.1200");
    EXPECT_EQ(info.Date, "14/12/2026");
    EXPECT_EQ(info.WhatsNew, "Neu\nSchneller");
    EXPECT_TRUE(info.License.empty());
    ASSERT_EQ(info.Files.size(), 1u);
    EXPECT_EQ(info.Files[0].Name, "bin/orvanta");
    EXPECT_EQ(info.Files[0].Size, 12);
    EXPECT_EQ(info.Files[0].Sha256, std::string(32, '\xaa'));

    std::string tampered = signer.Signed(body);
    // The version becomes 1.1.11.9200, still well formed, so only the signature check can refuse
    // the file.
    tampered[tampered.find("1200")] = '9';
    // The two names differ only in case and count as the same file, as they would on a file system
    // that ignores case.
    const std::string dup =
        std::string(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + Hash + " a.dll\nFile: 1 " + Hash + " A.DLL\n";
    struct Case {
        const char* name;
        std::string data;
        TControlStatus want;
    };
    // The malformed files all carry a valid signature from the right key, so their refusal comes
    // from the parsing and not from the signature. A signature over an empty body counts as
    // unsigned although it is correct.
    const Case cases[] = {
        {"no signature", body, TControlStatus::Unsigned},
        {"signature only", "Signature: " + TSigner::base64(signer.Sign("")), TControlStatus::Unsigned},
        {"tampered", tampered, TControlStatus::BadSignature},
        {"another key", other.Signed(body), TControlStatus::BadSignature},
        {"not base64", body + "Signature: ****\n", TControlStatus::BadSignature},
        {"one name twice", signer.Signed(dup), TControlStatus::Malformed},
        {"no version", signer.Signed(std::string(ControlFileMagic) + "\nDate: 1/1/2027\n"), TControlStatus::Malformed},
        {"bad version", signer.Signed(std::string(ControlFileMagic) + "\nVersion: 1.x\n"), TControlStatus::Malformed},
        {"other magic", signer.Signed("Orvanta-Update: 2\nVersion: 2\n"), TControlStatus::Malformed},
        {"unsafe name", signer.Signed(std::string(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + Hash + " ../x\n"),
         TControlStatus::Malformed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseControlData(c.data, signer.PublicKey(), info), c.want) << c.name;
        // info is shared by all cases and was filled by the successful parse above, so an empty
        // version shows that a refused file clears the earlier data.
        EXPECT_TRUE(info.Version.empty()) << c.name << ": nothing of it is kept";
    }
}

TEST(UpdateControl, VersionsCompareByTheirFourParts) {
    EXPECT_EQ(ParseVersionText("1.2"), (TVersion{1, 2, 0, 0}));
    for (const char* bad : {"", "1..2", "1.2.3.4.5", "65536", "1.-2", "v1", "1.2 "})
        EXPECT_FALSE(ParseVersionText(bad)) << bad;
    EXPECT_TRUE(IsNewerVersionText("1.1.11.1200", "1.1.10.1111"));
    // Parts compare as numbers from the left: 10 is greater than 9 in the second part, so the
    // later 9s no longer matter. As text, "1.10" would sort before "1.9".
    EXPECT_TRUE(IsNewerVersionText("1.10", "1.9.9.9"));
    EXPECT_FALSE(IsNewerVersionText("1.1.10.1111", "1.1.10.1111"));
    EXPECT_FALSE(IsNewerVersionText("1.1", "1.1.0.0"));
    // A version text that cannot be parsed never counts as newer, so it cannot trigger an update.
    EXPECT_FALSE(IsNewerVersionText("kaputt", "1.0"));
}

TEST(UpdateControl, OfferedNamesStayInsideTheProgramFolder) {
    for (const char* good : {"orvanta", "bin/orvanta-cli", "Themes/Windows10 Dark.vsf", "lib/a+b_c-1.so"})
        EXPECT_TRUE(IsSafeUpdateName(good)) << good;
    // Besides absolute paths and "..", this refuses Windows device names in any case and even with
    // an extension, and names ending in .orvnew or .orvold in any case. Dots and blanks at the end
    // are refused too, since Windows drops them from file names.
    for (const char* bad : {"", "/etc/passwd", "a//b", "../x", ".hidden", "x.", " x", "x ", "NUL.txt", "com1",
                            "lpt9.log", "a\\b", "x.orvnew", "X.ORVOLD", "na\xc3\xafve"})
        EXPECT_FALSE(IsSafeUpdateName(bad)) << bad;
    // Every character of this name is allowed, so its length alone is the reason for the refusal.
    EXPECT_FALSE(IsSafeUpdateName(std::string(241, 'a')));
}

TEST(UpdateControl, WhatACheckMakesOfTheServersAnswer) {
    const TSigner signer;
    const std::string offer = signer.Signed(std::string(ControlFileMagic) + "\nVersion: 2.0\nFile: 1 " + Hash + " a\n");
    const std::string noFiles = signer.Signed(std::string(ControlFileMagic) + "\nVersion: 2.0\n");
    struct Case {
        const char* name;
        bool selfUpdate;
        TFetchOutcome fetched;
        std::string body;
        TCheckResult want;
    };
    // Several outcomes share one result: too large and unsigned answers both report UpToDate, and
    // a cancelled fetch reports CannotConnect like a failed one. With selfUpdate off, even a valid
    // newer offer gives NoUpdateOnServer.
    const Case cases[] = {
        {"newer", true, TFetchOutcome::Ok, offer, TCheckResult::NewVersion},
        {"package manager", false, TFetchOutcome::Ok, offer, TCheckResult::NoUpdateOnServer},
        {"no control file", true, TFetchOutcome::NotFound, {}, TCheckResult::NoUpdateOnServer},
        {"too large", true, TFetchOutcome::TooLarge, {}, TCheckResult::UpToDate},
        {"no connection", true, TFetchOutcome::Failed, {}, TCheckResult::CannotConnect},
        {"cancelled", true, TFetchOutcome::Cancelled, {}, TCheckResult::CannotConnect},
        {"unsigned", true, TFetchOutcome::Ok, "Orvanta-Update: 1\nVersion: 9\n", TCheckResult::UpToDate},
        {"without files", true, TFetchOutcome::Ok, noFiles, TCheckResult::NoFilesFound},
    };
    for (const Case& c : cases) {
        TUpdateCheck check(c.selfUpdate);
        // BeforeFetch holds a result exactly when self-update is off, so a caller can answer
        // without using the network.
        EXPECT_EQ(check.BeforeFetch().has_value(), !c.selfUpdate) << c.name;
        EXPECT_EQ(check.Answer(c.fetched, c.body, signer.PublicKey(), "1.1.10.1111"), c.want) << c.name;
        EXPECT_EQ(check.Offer().Files.empty(), c.want != TCheckResult::NewVersion)
            << c.name << ": only a whole offer is kept";
    }
    TUpdateCheck current(true);
    EXPECT_EQ(current.Answer(TFetchOutcome::Ok, offer, signer.PublicKey(), "2.0"), TCheckResult::UpToDate);
    // UpToDate alone would not tell an equal version from an unsigned file. Status does: here the
    // control file itself was valid.
    EXPECT_EQ(current.Status(), TControlStatus::Ok);
}

} // namespace
} // namespace orv::test
