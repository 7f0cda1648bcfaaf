// Shared set-up of the fuzz targets: a private scratch folder (its "tmp" subfolder is
// the temporary folder, so temporary copies land where we can see them), the input
// written to a cache file there, and a way to report a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace orv::fuzz {

namespace fs = std::filesystem;

struct TFuzzEnv {
    fs::path root;  // private scratch folder of this process
    fs::path tmp;   // the temporary folder the reader copies into
    fs::path cache; // where the input is written
    int beeps = 0;  // beeps sounded by the reader since the last Reset
};

// The process's environment, created on first use (also creates a QCoreApplication
// so image plugins are found) and removed at exit.
TFuzzEnv& Env();

// Writes the input as the cache file and clears the beep count.
void WriteInput(const std::uint8_t* data, std::size_t size);

// Number of entries in the temporary folder.
std::size_t TempFileCount();

// Simulates a cache held open by another process for the duration of the scope.
class TScopedLock {
public:
    explicit TScopedLock(const fs::path& p);
    ~TScopedLock();
    TScopedLock(const TScopedLock&) = delete;
    TScopedLock& operator=(const TScopedLock&) = delete;
};

// Prints what broke and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const char* what);
inline void Require(bool ok, const char* what) {
    if (!ok)
        Fail(what);
}

std::uint32_t Le32(std::span<const std::uint8_t> d, std::size_t at);

} // namespace orv::fuzz
