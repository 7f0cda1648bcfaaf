/*
 * Computes SHA-256 through CNG, with one provider handle per object that lives as long as the
 * object and a hash handle that is replaced after each digest. Update feeds the current hash
 * handle, and Final finishes it and creates the next from the same provider. Failing calls surface
 * as std::runtime_error.
 */
#include "Sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace orv {

namespace {

bool ok(NTSTATUS s) { return s >= 0; }

} // namespace

struct TSha256::TImpl {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

TSha256::TSha256() : FImpl(std::make_unique<TImpl>()) {
    if (!ok(::BCryptOpenAlgorithmProvider(&FImpl->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !ok(::BCryptCreateHash(FImpl->alg, &FImpl->hash, nullptr, 0, nullptr, 0, 0))) {
        // The destructor does not run when the constructor throws, so an opened provider must be
        // closed here.
        if (FImpl->alg)
            ::BCryptCloseAlgorithmProvider(FImpl->alg, 0);
        throw std::runtime_error("SHA-256 nicht verfügbar");
    }
}

TSha256::~TSha256() {
    if (FImpl->hash)
        ::BCryptDestroyHash(FImpl->hash);
    ::BCryptCloseAlgorithmProvider(FImpl->alg, 0);
}

void TSha256::Update(std::span<const std::uint8_t> data) {
    // BCryptHashData takes at most 4 GiB - 1 per call.
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // Pieces of at most 1 GiB keep the length within ULONG; empty data never enters the loop.
        const ULONG n = left > 0x40000000u ? 0x40000000u : static_cast<ULONG>(left);
        if (!ok(::BCryptHashData(FImpl->hash, const_cast<PUCHAR>(p), n, 0)))
            throw std::runtime_error("SHA-256 fehlgeschlagen");
        p += n;
        left -= n;
    }
}

TSha256Digest TSha256::Final() {
    TSha256Digest d{};
    const bool done = ok(::BCryptFinishHash(FImpl->hash, d.data(), static_cast<ULONG>(d.size()), 0));
    // A finished hash object cannot take more data: start a new one.
    ::BCryptDestroyHash(FImpl->hash);
    // Cleared so that the destructor does not destroy the old handle again if creating the new one
    // fails.
    FImpl->hash = nullptr;
    if (!done || !ok(::BCryptCreateHash(FImpl->alg, &FImpl->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("SHA-256 fehlgeschlagen");
    return d;
}

} // namespace orv
