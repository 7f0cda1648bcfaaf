// SHA-256 from the platform's maintained implementation: OpenSSL's libcrypto on Linux,
// CNG (BCrypt) on Windows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace orv {

using TSha256Digest = std::array<std::uint8_t, 32>;

class TSha256 {
public:
    TSha256(); // throws std::runtime_error when the platform offers no SHA-256
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    void Update(std::span<const std::uint8_t> data);
    // The digest of everything fed so far; the object then starts afresh.
    TSha256Digest Final();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

TSha256Digest Sha256(std::span<const std::uint8_t> data);
// 64 lowercase hex digits.
std::string DigestHex(const TSha256Digest& digest);

} // namespace orv
