#include "Ed25519Verify.h"

#include <sodium/crypto_sign_ed25519.h>

namespace orv {

bool VerifyEd25519WithLibsodium(std::string_view message, std::string_view signature, std::string_view publicKey) {
    if (publicKey.size() != crypto_sign_ed25519_PUBLICKEYBYTES || signature.size() != crypto_sign_ed25519_BYTES)
        return false;
    const auto bytes = [](std::string_view s) {
        static const unsigned char none = 0; // an empty view may have no data pointer
        return s.empty() ? &none : reinterpret_cast<const unsigned char*>(s.data());
    };
    // libsodium's own checks cover S < L, a canonical key and small-order key and R.
    return crypto_sign_ed25519_verify_detached(bytes(signature), bytes(message), message.size(), bytes(publicKey)) == 0;
}

} // namespace orv
