/*
 * Hashes a whole buffer through a temporary TSha256 and spells digests as hex, high nibble first,
 * so byte 0xA5 becomes "a5".
 */
#include "Sha256.h"

namespace orv {

TSha256Digest Sha256(std::span<const std::uint8_t> data) {
    TSha256 h;
    h.Update(data);
    return h.Final();
}

std::string DigestHex(const TSha256Digest& digest) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 0xF]);
    }
    return s;
}

} // namespace orv
