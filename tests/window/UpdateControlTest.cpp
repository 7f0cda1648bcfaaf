// The update's control file without network or toolkit: the Ed25519 check (every backend
// the build has, against fixed vectors), parsing, version compare and the installer's
// file-name rule. Nothing here needs OpenSSL, so the same cases run on every platform.
#include "UpdateControl.h"

#include "Ed25519Verify.h"

#include <sodium/crypto_sign_ed25519.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::test {
namespace {

// Turns two digits at a time into one raw byte, so "af82" gives the bytes 0xAF and 0x82. Comparing
// i + 1 with the size handles the empty string without an underflow. A single digit left at the
// end is dropped, and stoi throws on a pair that does not start with a hex digit.
std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Packs three bytes into 24 bits and cuts them into four digits of six bits. A short last group of
// n bytes gives n + 1 digits and fills up with '='. The single byte 0x72 becomes 0x720000, whose
// first two groups are 28 and 32, so the result is "cg==".
std::string base64(std::string_view raw) {
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, raw.size() - i);
        std::uint32_t v = 0;
        // The cast to uint8_t matters where char is signed: a byte from 0x80 up would otherwise be
        // widened with its sign and overwrite the bits already collected.
        for (std::size_t j = 0; j < 3; ++j)
            v = v << 8 | (j < n ? std::uint8_t(raw[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j)
            out.push_back(j <= n ? Digits[(v >> (18 - 6 * j)) & 63] : '=');
    }
    return out;
}

// RFC 8032, section 7.1, tests 1 to 3.
struct TVector {
    const char* seed; // the secret key
    const char* publicKey;
    const char* message;
    const char* signature;
};
// The messages are zero, one and two bytes long. The order counts: the test below takes the last
// vector as its good case and flips a bit in the second byte of its message.
const TVector Rfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
     "55141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
     "00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc"
     "027beceea1ec40a"},
};

// Ed25519 is deterministic: a fixed key signs as the release tooling would. libsodium's
// signing (built beside its verification) works on every platform, also without OpenSSL.
class TSigner {
public:
    // FSecret's initialiser reads FPublicKey, which works because members are initialised in the
    // order of their declaration. Swapping the two declarations below would read a string not yet
    // constructed.
    explicit TSigner(const TVector& key)
        : FPublicKey(fromHex(key.publicKey)), FSecret(fromHex(key.seed) + FPublicKey) {}
    const std::string& PublicKey() const { return FPublicKey; }
    std::string Sign(std::string_view message) const {
        std::string sig(crypto_sign_ed25519_BYTES, '\0');
        // The signature is written apart from the message, into a buffer already sized for it. The
        // null pointer declines the length, which is fixed at 64 bytes.
        crypto_sign_ed25519_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(FSecret.data()));
        return sig;
    }
    // The signature covers the body exactly as given, including its last line break. The body must
    // end in one, or "Signature:" would not start a line of its own.
    std::string Signed(const std::string& body) const { return body + "Signature: " + base64(Sign(body)) + "\n"; }

private:
    std::string FPublicKey;
    std::string FSecret; // seed and public key, as libsodium keeps it
};

using TVerify = bool (*)(std::string_view, std::string_view, std::string_view);
struct TBackend {
    const char* name;
    TVerify verify;
};
// The cases run through each entry here, so a further backend needs just a line. libcrypto joins
// when the build defines the macro.
const TBackend Backends[] = {
    {"VerifyEd25519Signature", VerifyEd25519Signature},
    {"libsodium", VerifyEd25519WithLibsodium},
#if ORVANTA_TEST_LIBCRYPTO
    {"libcrypto", VerifyEd25519WithLibcrypto},
#endif
};

TEST(Ed25519, EveryBackendGivesTheSameAnswers) {
    struct Case {
        std::string name, message, signature, publicKey;
        bool want;
    };
    std::vector<Case> cases;
    for (const TVector& v : Rfc8032) {
        cases.push_back({std::string("RFC 8032 key ") + v.publicKey, fromHex(v.message), fromHex(v.signature),
                         fromHex(v.publicKey), true});
        // Signing the vectors again checks TSigner itself, on which the control-file tests below
        // rely.
        EXPECT_EQ(TSigner(v).Sign(cases.back().message), cases.back().signature) << cases.back().name;
    }
    // A copy and not a reference, because the push_back calls that follow may move the vector's
    // elements.
    const Case good = cases.back();
    // Copies the good case and flips one bit in the string chosen by the member pointer. For byte
    // 1 and bit 7 of the message, 0x82 becomes 0x02.
    const auto flipped = [&good](const char* name, std::string Case::*field, std::size_t at, int bit) {
        Case c = good;
        c.name = name;
        (c.*field)[at] = char((c.*field)[at] ^ (1 << bit));
        c.want = false;
        return c;
    };
    cases.push_back(flipped("message bit", &Case::message, 1, 7));
    // A signature is R in bytes 0 to 31 and S in bytes 32 to 63, so this flip hits R and the next
    // one, at byte 40, hits S.
    cases.push_back(flipped("R bit", &Case::signature, 0, 0));
    cases.push_back(flipped("S bit", &Case::signature, 40, 4));
    cases.push_back(flipped("key bit", &Case::publicKey, 5, 2));
    // The zero byte is added as a char. As the string literal "\0" it would add nothing, and the
    // case would equal the good one.
    cases.push_back({"longer message", good.message + '\0', good.signature, good.publicKey, false});
    cases.push_back({"signature 63 bytes", good.message, good.signature.substr(0, 63), good.publicKey, false});
    cases.push_back({"signature 65 bytes", good.message, good.signature + '\0', good.publicKey, false});
    cases.push_back({"key 31 bytes", good.message, good.signature, good.publicKey.substr(0, 31), false});
    cases.push_back({"key 33 bytes", good.message, good.signature, good.publicKey + '\0', false});
    cases.push_back({"all empty", "", "", "", false});
    // S + L verifies as S does unless S >= L is refused.
    Case nonCanonical = good;
    nonCanonical.name = "S + L";
    nonCanonical.want = false;
    // L is the order of the group, written with the lowest byte first like S. L times the base
    // point is the neutral element, so adding L changes the number but not the point it leads to.
    const std::string L = fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    // Adds byte by byte from the lowest end and carries over. The first step is 0x18 + 0xED =
    // 0x105, which stores 0x05 and carries 1. S is below L and L is just above 2^252, so the sum
    // fits into 32 bytes and no carry is lost at the end.
    for (unsigned carry = 0, i = 0; i < 32; ++i) {
        const unsigned sum = std::uint8_t(nonCanonical.signature[32 + i]) + std::uint8_t(L[i]) + carry;
        nonCanonical.signature[32 + i] = char(sum & 0xff);
        carry = sum >> 8;
    }
    cases.push_back(nonCanonical);
    // With the neutral element as key (also spelled as p + 1, or with the sign bit set),
    // R = B and S = 1 verify for every message.
    const std::string forged = fromHex("5866666666666666666666666666666666666666666666666666666666666666") +
                               fromHex("0100000000000000000000000000000000000000000000000000000000000000");
    // With the neutral element as key, the term with the message's hash drops out of the equation,
    // and S = 1 leaves B = B. The message cannot make the check fail, so the key itself has to be
    // refused, in each of its three spellings.
    for (const char* key : {"0100000000000000000000000000000000000000000000000000000000000000",
                            "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                            "0100000000000000000000000000000000000000000000000000000000000080"})
        cases.push_back({std::string("small-order key ") + key, "any message", forged, fromHex(key), false});

    for (const TBackend& backend : Backends)
        for (const Case& c : cases)
            EXPECT_EQ(backend.verify(c.message, c.signature, c.publicKey), c.want) << backend.name << ": " << c.name;
}

// 64 hex digits, as a File line carries them. Parsed, they become 32 bytes of 0xAA, which the
// check of Sha256 below expects.
const std::string Hash(64, 'a');

TEST(UpdateControl, ASignedFileIsReadAndNothingElseIs) {
    const TSigner signer(Rfc8032[0]), other(Rfc8032[1]);
    // The body mixes both line ends, repeats WhatsNew, whose lines are joined with a line break,
    // and ends with a key the parser does not know, which must not make the file malformed.
    const std::string body = std::string(ControlFileMagic) +
                             "\r\nVersion: 1.1.11.1200\nDate: 14/12/2026\nWhatsNew: Neu\nWhatsNew: Schneller\n"
                             "File: 12 " +
                             Hash + " bin/orvanta\nFuture: kept for later\n";
    // Signed once with `openssl pkeyutl -sign -rawin` (docs/update.md) and the first RFC key.
    const std::string released =
        body + "Signature: WPrNH+Fq3PZ3Iw9eDa+fkSJDDV6AS/AlTOqhyTiTbXID+/fQxVkmk5Iiey1x2bT8Mbnae2f4T3PnODmbgMgzCQ==\n";
    // Ties TSigner to the command-line tool: Ed25519 gives the same signature for the same key and
    // text, so both must agree to the last digit.
    EXPECT_EQ(signer.Signed(body), released);
    TControlData info;
    ASSERT_EQ(ParseControlData(released, signer.PublicKey(), info), TControlStatus::Ok);
    EXPECT_EQ(info.Version, "1.1.11.1200");
    EXPECT_EQ(info.Date, "14/12/2026");
    EXPECT_EQ(info.WhatsNew, "Neu\nSchneller");
    EXPECT_TRUE(info.License.empty());
    // An ASSERT, since Files[0] below would read past the end of an empty list.
    ASSERT_EQ(info.Files.size(), 1u);
    EXPECT_EQ(info.Files[0].Name, "bin/orvanta");
    EXPECT_EQ(info.Files[0].Size, 12);
    EXPECT_EQ(info.Files[0].Sha256, std::string(32, '\xaa'));

    std::string tampered = released;
    // Overwrites the first digit of 1200, so the version reads 1.1.11.9200 under the old
    // signature.
    tampered[tampered.find("1200")] = '9';
    // a.dll and A.DLL differ in case alone and would be one file on Windows, so they count as the
    // same name.
    const std::string dup =
        std::string(ControlFileMagic) + "\nVersion: 2\nFile: 1 " + Hash + " a.dll\nFile: 1 " + Hash + " A.DLL\n";
    struct Case {
        const char* name;
        std::string data;
        TControlStatus want;
    };
    // The Malformed cases are all signed with the right key, so a matching signature does not
    // excuse the content. "signature only" carries a correct signature of the empty text and still
    // counts as unsigned.
    const Case cases[] = {
        {"no signature", body, TControlStatus::Unsigned},
        {"signature only", "Signature: " + base64(signer.Sign("")), TControlStatus::Unsigned},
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
        // info still holds the version from the successful read when the first case starts, so
        // this also shows that a refused file clears what was there.
        EXPECT_TRUE(info.Version.empty()) << c.name << ": nothing of it is kept";
    }
}

TEST(UpdateControl, VersionsCompareByTheirFourParts) {
    EXPECT_EQ(ParseVersionText("1.2"), (TVersion{1, 2, 0, 0}));
    // A part must fit into 16 bits, so 65536 is one too many. Blanks are refused here, even at the
    // end.
    for (const char* bad : {"", "1..2", "1.2.3.4.5", "65536", "1.-2", "v1", "1.2 "})
        EXPECT_FALSE(ParseVersionText(bad)) << bad;
    EXPECT_TRUE(IsNewerVersionText("1.1.11.1200", "1.1.10.1111"));
    // The parts compare as numbers: 10 is more than 9, although as text "1.10" would sort before
    // "1.9".
    EXPECT_TRUE(IsNewerVersionText("1.10", "1.9.9.9"));
    EXPECT_FALSE(IsNewerVersionText("1.1.10.1111", "1.1.10.1111"));
    EXPECT_FALSE(IsNewerVersionText("1.1", "1.1.0.0"));
    EXPECT_FALSE(IsNewerVersionText("kaputt", "1.0"));
}

TEST(UpdateControl, OfferedNamesStayInsideTheProgramFolder) {
    for (const char* good : {"orvanta", "bin/orvanta-cli", "Themes/Windows10 Dark.vsf", "lib/a+b_c-1.so"})
        EXPECT_TRUE(IsSafeUpdateName(good)) << good;
    // The rules follow Windows on every platform: device names such as NUL are refused with an
    // extension too, and so are a dot or blank at the end and the backslash. The endings .orvnew
    // and .orvold are refused in any case, as are bytes outside ASCII.
    for (const char* bad : {"", "/etc/passwd", "a//b", "../x", ".hidden", "x.", " x", "x ", "NUL.txt", "com1",
                            "lpt9.log", "a\\b", "x.orvnew", "X.ORVOLD", "na\xc3\xafve"})
        EXPECT_FALSE(IsSafeUpdateName(bad)) << bad;
    // Each character is allowed here, so the refusal comes from the length of 241 alone.
    EXPECT_FALSE(IsSafeUpdateName(std::string(241, 'a')));
}

TEST(UpdateControl, WhatACheckMakesOfTheServersAnswer) {
    const TSigner signer(Rfc8032[0]);
    const std::string offer = signer.Signed(std::string(ControlFileMagic) + "\nVersion: 2.0\nFile: 1 " + Hash + " a\n");
    // Correctly signed and newer, but without a File line there is nothing to install, which gets
    // an answer of its own.
    const std::string noFiles = signer.Signed(std::string(ControlFileMagic) + "\nVersion: 2.0\n");
    struct Case {
        const char* name;
        bool selfUpdate;
        TFetchOutcome fetched;
        std::string body;
        TCheckResult want;
    };
    // An answer that is too large or unsigned ends as UpToDate, just like having nothing newer,
    // while a failed or cancelled fetch reports the connection.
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
        // Without self-update the result is settled before a fetch. Answer is called all the same
        // and must come to that result even with a newer offer in hand.
        EXPECT_EQ(check.BeforeFetch().has_value(), !c.selfUpdate) << c.name;
        EXPECT_EQ(check.Answer(c.fetched, c.body, signer.PublicKey(), "1.1.10.1111"), c.want) << c.name;
        // Checks both directions: files are there for NewVersion, and for the other results the
        // list is empty.
        EXPECT_EQ(check.Offer().Files.empty(), c.want != TCheckResult::NewVersion)
            << c.name << ": only a whole offer is kept";
    }
    // The same offer against an installed 2.0 is not newer. Status tells this UpToDate, reached
    // with a file that parsed, from the one given for an unsigned answer.
    TUpdateCheck current(true);
    EXPECT_EQ(current.Answer(TFetchOutcome::Ok, offer, signer.PublicKey(), "2.0"), TCheckResult::UpToDate);
    EXPECT_EQ(current.Status(), TControlStatus::Ok);
}

} // namespace
} // namespace orv::test
