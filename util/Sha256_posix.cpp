#include "Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace orv {

namespace {

// Fetched once: an implicit fetch on every start takes the provider store's lock, which
// many threads hashing small records would contend for.
const EVP_MD* sha256Md() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md ? md : EVP_sha256();
}

} // namespace

struct TSha256::TImpl {
    EVP_MD_CTX* ctx = nullptr;
};

TSha256::TSha256() : FImpl(std::make_unique<TImpl>()) {
    FImpl->ctx = EVP_MD_CTX_new();
    if (!FImpl->ctx || EVP_DigestInit_ex(FImpl->ctx, sha256Md(), nullptr) != 1) {
        EVP_MD_CTX_free(FImpl->ctx);
        throw std::runtime_error("SHA-256 nicht verfügbar");
    }
}

TSha256::~TSha256() { EVP_MD_CTX_free(FImpl->ctx); }

void TSha256::Update(std::span<const std::uint8_t> data) {
    if (!data.empty() && EVP_DigestUpdate(FImpl->ctx, data.data(), data.size()) != 1)
        throw std::runtime_error("SHA-256 fehlgeschlagen");
}

TSha256Digest TSha256::Final() {
    TSha256Digest d{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(FImpl->ctx, d.data(), &len) != 1 || len != d.size() ||
        EVP_DigestInit_ex(FImpl->ctx, sha256Md(), nullptr) != 1)
        throw std::runtime_error("SHA-256 fehlgeschlagen");
    return d;
}

} // namespace orv
