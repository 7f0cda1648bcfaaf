// The Ed25519 backends behind VerifyEd25519Signature (UpdateControl.h). Both answer alike:
// RFC 8032 verification that also refuses S >= L, keys and R of small order, and keys or
// signatures of the wrong length. Each build uses one of them; the tests check every one
// that the build has against the same vectors.
#pragma once

#include <string_view>

namespace orv {

// libcrypto (OpenSSL 3), where OpenSSL is found.
bool VerifyEd25519WithLibcrypto(std::string_view message, std::string_view signature, std::string_view publicKey);
// libsodium's reference code, compiled in (Ed25519Libsodium.cmake).
bool VerifyEd25519WithLibsodium(std::string_view message, std::string_view signature, std::string_view publicKey);

} // namespace orv
