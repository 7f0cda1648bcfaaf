// SHA-256 through the platform's library: the standard's vectors, and feeding in pieces.
#include "Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

// Compares the one-call Sha256 and the piecewise TSha256 with known digests. The span returned
// here only points into the string, which must live until the hashing call returns.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Sha256Test, StandardVectors) {
    EXPECT_EQ(DigestHex(Sha256(bytes(""))), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(DigestHex(Sha256(bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string million(1000000, 'a');
    EXPECT_EQ(DigestHex(Sha256(bytes(million))), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Test, PiecesGiveTheSameDigestAndTheObjectStartsAfresh) {
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    TSha256 h;
    // 56 characters make eight pieces of 7. With its padding byte and 8-byte length the message
    // needs 65 bytes, so it spills into a second 64-byte block.
    for (std::size_t i = 0; i < text.size(); i += 7)
        h.Update(bytes(text.substr(i, 7)));
    EXPECT_EQ(DigestHex(h.Final()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Nothing resets the object in between: text left over from before Final would change this
    // digest.
    h.Update(bytes("abc"));
    EXPECT_EQ(DigestHex(h.Final()), DigestHex(Sha256(bytes("abc"))));
}

} // namespace
} // namespace orv
