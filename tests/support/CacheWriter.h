// Builds thumbnail cache files ("CMMM", versions 21 and 32) with any records, including
// broken ones, for tests, benchmarks and the demo caches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

using Bytes = std::vector<std::uint8_t>;

struct TRecordLayout {
    TRecordLayout() = default;
    TRecordLayout(std::u16string n, Bytes d, std::uint32_t pad = 0)
        : name(std::move(n)), data(std::move(d)), padding(pad) {}

    std::u16string name;
    Bytes data;
    std::uint32_t padding = 0;
    // Overrides for hostile records; unset fields are computed from the record.
    std::optional<std::uint32_t> recordSize;
    std::optional<std::uint32_t> nameLength;
    std::optional<std::uint32_t> paddingLength;
    std::optional<std::uint32_t> dataLength;
    std::optional<Bytes> rawName; // name bytes as written (e.g. an odd count)
    bool brokenSignature = false;
};

struct TCacheLayout {
    std::uint32_t version = 32;
    std::uint32_t value20 = 1; // header value that recognition requires to be non-zero
    std::string signature = "CMMM";
    std::vector<TRecordLayout> records;
    Bytes trailer; // bytes after the last record
};

// Record header length for a version: 48 for 21, 56 for every other.
std::uint32_t RecordHeaderSize(std::uint32_t version);

// The whole file. Also returns, per record, the offset of its data (for checks).
Bytes BuildCache(const TCacheLayout& layout, std::vector<std::uint64_t>* dataOffsets = nullptr);

// The 24-byte file header, and one record appended to out (offsets relative to out's
// start), for writers that stream large caches record by record.
Bytes BuildHeader(const TCacheLayout& layout);
void AppendRecord(Bytes& out, const TRecordLayout& r, std::uint32_t version, std::uint64_t* dataOffset = nullptr);

void WriteFile(const std::filesystem::path& p, const Bytes& bytes);
Bytes ReadFile(const std::filesystem::path& p);

// A fresh, empty folder under the temp folder, removed by the destructor.
class TScratchDir {
public:
    TScratchDir();
    ~TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    const std::filesystem::path& path() const { return FPath; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return FPath / p; }

private:
    std::filesystem::path FPath;
};

// Tiny images made in code (no image library needed): a 24-bit BMP and an RGB PNG
// (stored deflate blocks) with a simple pattern of the given size.
Bytes MakeBmp(int width, int height, std::uint8_t seed = 0);
Bytes MakePng(int width, int height, std::uint8_t seed = 0);
// A PNG sound in every structure (chunks, checksums, a complete zlib stream) whose rows
// name no known filter: decoders refuse it.
Bytes MakeUnfilterablePng(int width, int height);
// A PNG whose header claims width x height but carries almost no data.
Bytes MakeLyingPng(std::uint32_t width, std::uint32_t height);

} // namespace orv::test
