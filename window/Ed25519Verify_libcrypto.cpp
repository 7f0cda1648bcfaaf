#include "Ed25519Verify.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace orv {

namespace {

// The points of order 1, 2, 4 and 8 by their y-coordinate (the sign bit of x ignored): 0,
// 1, p - 1, the two of order 8, and p and p + 1, which spell 0 and 1 once more. libcrypto
// takes such a key, with which anyone can sign (with the neutral element as key, R = B and
// S = 1 verify for every message); libsodium refuses them as key and as R, and so do we.
using TEncoding = std::array<std::uint8_t, 32>;
constexpr TEncoding filled(std::uint8_t first, std::uint8_t rest, std::uint8_t last) {
    TEncoding e{};
    e.fill(rest);
    e[0] = first;
    e[31] = last;
    return e;
}
constexpr std::array<TEncoding, 7> SmallOrder = {{
    filled(0x00, 0x00, 0x00),
    filled(0x01, 0x00, 0x00),
    filled(0xec, 0xff, 0x7f),
    filled(0xed, 0xff, 0x7f),
    filled(0xee, 0xff, 0x7f),
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
}};

bool isSmallOrder(std::string_view point) {
    return std::any_of(SmallOrder.begin(), SmallOrder.end(), [point](const TEncoding& e) {
        for (std::size_t i = 0; i < 31; ++i)
            if (std::uint8_t(point[i]) != e[i])
                return false;
        return (std::uint8_t(point[31]) & 0x7f) == e[31];
    });
}

} // namespace

bool VerifyEd25519WithLibcrypto(std::string_view message, std::string_view signature, std::string_view publicKey) {
    if (publicKey.size() != 32 || signature.size() != 64 || isSmallOrder(publicKey) ||
        isSmallOrder(signature.substr(0, 32)))
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                                    32),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // libcrypto refuses S >= L itself.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

} // namespace orv
