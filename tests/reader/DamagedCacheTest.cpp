// Damaged and hostile caches made by code: truncations, zeroed and random runs, absurd
// lengths, record chains that would loop, files beyond 2 and 4 GiB. Each runs in a
// child process under a time bound and an address-space cap; the answer must be the
// entries before the damage (or none), with every stream either the exact bytes in
// the file or none.
#include "BoundedRun.h"
#include "CacheWriter.h"
#include "TestEnv.h"
#include "VLBaseUtils.h"
#include "VLThumbsDB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TCacheLayout;

Bytes pngLike(std::size_t n, std::uint8_t fill) {
    Bytes b(n, fill);
    b[0] = 0x89;
    b[1] = 0x50;
    return b;
}

// Where the parts of each record of a layout lie, and the entry the walk should make.
struct TLayout {
    std::uint64_t start, nameStart, nameEnd, dataStart, end;
    TThumbCacheImageEntry entry;
};

std::vector<TLayout> layoutOf(const TCacheLayout& layout) {
    std::vector<TLayout> out;
    const std::uint32_t h = test::RecordHeaderSize(layout.version);
    std::uint64_t s = ThumbFileHeaderSize;
    for (const auto& r : layout.records) {
        const std::uint64_t nameBytes = r.rawName ? r.rawName->size() : r.name.size() * 2;
        const std::uint64_t natural = h + nameBytes + r.padding + r.data.size();
        const std::uint64_t dataStart =
            s + h + r.nameLength.value_or(static_cast<std::uint32_t>(nameBytes)) + r.paddingLength.value_or(r.padding);
        out.push_back({s,
                       s + h,
                       s + h + nameBytes,
                       dataStart,
                       s + natural,
                       {layout.version, r.name, static_cast<std::uint32_t>(dataStart),
                        r.dataLength.value_or(static_cast<std::uint32_t>(r.data.size()))}});
        s += natural;
    }
    return out;
}

bool recognisedByRule(const Bytes& b) {
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | std::uint32_t{b[at + 3]} << 24;
    };
    return b.size() >= 24 && std::memcmp(b.data(), "CMMM", 4) == 0 && (le32(4) == 21 || le32(4) == 32) && le32(20) != 0;
}

std::string entryText(const TThumbCacheImageEntry& e) {
    std::ostringstream o;
    o << "{name of " << e.ThumbName.size() << " chars, offset " << e.fileOffset << ", size " << e.Datasize << "}";
    return o.str();
}

// What a damaged file must give. The first `expected.size()` entries are exact; when
// `exact` is false, more entries may follow (what a damaged record yields is open) but
// never more than `maxEntries`.
struct TExpectation {
    std::vector<TThumbCacheImageEntry> expected;
    bool exact = true;
    std::size_t maxEntries = 0;
};

// Runs every reader operation on the file in this (child) process; returns the
// problems found, empty when the answer is right.
std::string checkReader(const fs::path& p, const fs::path& tmp, const Bytes& bytes, const TExpectation& want) {
    std::ostringstream problems;
    if (TVLThumbsDB::IsKnownThumbDB(p) != recognisedByRule(bytes))
        problems << "recognition does not follow the header rule; ";
    const auto db = TVLThumbsDB::CreateBuffered(p);
    const auto& got = db->ThumbnailImages;
    const std::size_t limit = want.exact ? want.expected.size() : want.maxEntries;
    if (got.size() < want.expected.size() || got.size() > limit)
        problems << got.size() << " entries, expected " << want.expected.size()
                 << (want.exact ? "" : " to " + std::to_string(limit)) << "; ";
    for (std::size_t i = 0; i < std::min(got.size(), want.expected.size()); ++i)
        if (!(got[i] == want.expected[i]))
            problems << "entry " << i << " is " << entryText(got[i]) << ", expected " << entryText(want.expected[i])
                     << "; ";
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& e = got[i];
        const bool inside = std::uint64_t{e.fileOffset} + e.Datasize <= bytes.size();
        const auto stream = db->GetThumbStream(static_cast<std::int32_t>(i));
        if (stream.has_value() != inside)
            problems << "entry " << i << (inside ? " gives no stream" : " gives a stream from outside the file")
                     << "; ";
        else if (stream && !std::equal(stream->begin(), stream->end(), bytes.begin() + e.fileOffset))
            problems << "stream " << i << " differs from the file; ";
    }
    if (db->GetThumbStream(db->NumThumbs()))
        problems << "a stream past the last entry; ";
    try {
        if (TVLThumbsDB::Create(p)->ThumbnailImages != got)
            problems << "Create and CreateBuffered disagree; ";
    } catch (const EThumbDBError&) {
    }
    if (fs::directory_iterator(tmp) != fs::directory_iterator())
        problems << "something left in the temporary folder; ";
    return problems.str();
}

// One damaged file: the cache of `layout`, cut at `at` (len 0) or with [at, at + len)
// overwritten by zeros (seed 0) or seeded random bytes. Without an explicit
// expectation, the answer is derived from where the damage lies.
struct DamageCase {
    std::string name;
    TCacheLayout layout;
    std::uint64_t at = UINT64_MAX;
    std::uint64_t len = 0;
    unsigned seed = 0;
    std::function<TExpectation(const std::vector<TLayout>&)> expect;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Three records of different shapes: a padded one, one with an empty name, a plain one.
TCacheLayout baseLayout(std::uint32_t version) {
    TCacheLayout layout;
    layout.version = version;
    layout.records = {{u"8f3a2c0d1e4b5a69", pngLike(40, 0x11), 6}, {u"", pngLike(20, 0x22)}, {u"c", pngLike(30, 0x33)}};
    return layout;
}

std::vector<TThumbCacheImageEntry> entriesOf(const std::vector<TLayout>& l, std::initializer_list<std::size_t> which) {
    std::vector<TThumbCacheImageEntry> out;
    for (const std::size_t i : which)
        out.push_back(l[i].entry);
    return out;
}

TExpectation exactly(std::vector<TThumbCacheImageEntry> e) {
    const std::size_t n = e.size();
    return {std::move(e), true, n};
}

// Records wholly before byte `at` are exact; the one `at` falls into may or may not
// give an entry (what a damaged record yields is open); none after it may.
TExpectation entriesBefore(const std::vector<TLayout>& l, std::uint64_t at) {
    TExpectation t;
    t.exact = false;
    for (const auto& r : l)
        if (r.end <= at)
            t.expected.push_back(r.entry);
    t.maxEntries = t.expected.size() + (t.expected.size() < l.size() ? 1 : 0);
    return t;
}

TExpectation derived(const DamageCase& c, const std::vector<TLayout>& l) {
    if (c.len == 0)
        return entriesBefore(l, c.at);
    // A run inside one record's padding and data changes no entry, only image bytes.
    for (const auto& r : l)
        if (c.at >= r.nameEnd && c.at + c.len <= r.end) {
            std::vector<TThumbCacheImageEntry> all;
            for (const auto& x : l)
                all.push_back(x.entry);
            return exactly(all);
        }
    // Any other run keeps the entries of the records whose header and name lie before
    // it; after it, the chain may go on.
    TExpectation t;
    t.exact = false;
    for (const auto& r : l)
        if (r.nameEnd <= c.at)
            t.expected.push_back(r.entry);
    t.maxEntries = l.size();
    return t;
}

Bytes damaged(const DamageCase& c) {
    Bytes b = test::BuildCache(c.layout);
    if (c.at == UINT64_MAX)
        return b;
    if (c.len == 0) {
        b.resize(static_cast<std::size_t>(std::min<std::uint64_t>(b.size(), c.at)));
        return b;
    }
    std::mt19937 rnd(c.seed);
    for (std::uint64_t i = c.at; i < c.at + c.len && i < b.size(); ++i)
        b[static_cast<std::size_t>(i)] = c.seed == 0 ? 0 : static_cast<std::uint8_t>(rnd());
    return b;
}

std::vector<DamageCase> truncationCases() {
    std::vector<DamageCase> cases;
    for (const std::uint32_t version : {21u, 32u}) {
        const TCacheLayout layout = baseLayout(version);
        std::set<std::uint64_t> cuts{0, 1, 3, 4, 8, 20, 23, 24};
        for (const auto& r : layoutOf(layout))
            for (const std::uint64_t at :
                 {r.start, r.start + 1, r.start + 4, r.start + 8, r.start + 27, r.start + 28, r.nameStart - 1,
                  r.nameStart, r.nameStart + 1, r.dataStart, r.dataStart + 1, r.end - 1})
                cuts.insert(at);
        for (const std::uint64_t cut : cuts)
            cases.push_back({"v" + std::to_string(version) + "_cut_at_" + std::to_string(cut), layout, cut, 0, 0, {}});
    }
    return cases;
}

std::vector<DamageCase> runCases() {
    std::vector<DamageCase> cases;
    const TCacheLayout layout = baseLayout(32);
    const auto l = layoutOf(layout);
    cases.push_back({"zeroed_file_signature", layout, 0, 4, 0, [](const auto&) { return exactly({}); }});
    cases.push_back({"zeroed_file_version", layout, 4, 4, 0, {}}); // not recognised; walked with 56-byte headers
    // The value at offset 20 matters only to recognition: the walk indexes everything.
    cases.push_back({"zeroed_header_value_20", layout, 20, 4, 0, [](const auto& lay) {
                         return exactly(entriesOf(lay, {0, 1, 2}));
                     }});
    for (std::size_t i = 0; i < l.size(); ++i) {
        const std::string r = "zeroed_r" + std::to_string(i) + "_";
        // A zeroed record signature ends the chain right there.
        cases.push_back({r + "signature", layout, l[i].start, 4, 0, [i](const auto& lay) {
                             std::vector<TThumbCacheImageEntry> before;
                             for (std::size_t k = 0; k < i; ++k)
                                 before.push_back(lay[k].entry);
                             return exactly(before);
                         }});
        cases.push_back({r + "name_length", layout, l[i].start + 16, 4, 0, {}});
        cases.push_back({r + "padding_length", layout, l[i].start + 20, 4, 0, {}});
        cases.push_back({r + "data_length", layout, l[i].start + 24, 4, 0, {}});
        cases.push_back({r + "data", layout, l[i].dataStart, l[i].end - l[i].dataStart, 0, {}});
    }
    // Random runs all over the file, reproducible by seed.
    std::mt19937 pick(20261214);
    for (unsigned seed = 1; seed <= 60; ++seed) {
        const std::uint64_t at = pick() % l.back().end;
        cases.push_back({"random_run_" + std::to_string(seed) + "_at_" + std::to_string(at),
                         layout,
                         at,
                         1 + pick() % 24,
                         seed,
                         {}});
    }
    return cases;
}

// Hostile field values written as such, not damage to a sound file.
std::vector<DamageCase> hostileFieldCases() {
    std::vector<DamageCase> cases;
    auto add = [&](const std::string& name, std::function<void(TCacheLayout&, const std::vector<TLayout>&)> edit,
                   std::function<TExpectation(const std::vector<TLayout>&)> expect) {
        TCacheLayout layout = baseLayout(32);
        edit(layout, layoutOf(layout));
        cases.push_back({name, layout, UINT64_MAX, 0, 0, std::move(expect)});
    };
    const auto first2 = [](const auto& lay) { return exactly(entriesOf(lay, {0, 1})); };
    const auto first1 = [](const auto& lay) { return exactly(entriesOf(lay, {0})); };
    // Loops: a record that points at itself, or (in 32-bit arithmetic) back before itself.
    add(
        "record_size_0", [](auto& s, const auto&) { s.records[1].recordSize = 0; }, first2);
    add(
        "record_size_4294967295", [](auto& s, const auto&) { s.records[1].recordSize = 0xFFFFFFFFu; }, first2);
    add(
        "record_size_wrapping_back_to_r0",
        [](auto& s, const auto& l) {
            s.records[1].recordSize = static_cast<std::uint32_t>(0x100000000 - (l[1].start - l[0].start));
        },
        first2);
    add(
        "record_size_1", [](auto& s, const auto&) { s.records[1].recordSize = 1; }, first2);
    // Lengths running past the end: refused before anything is allocated or read.
    for (const std::uint32_t n : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 4096u})
        add(
            "name_length_" + std::to_string(n), [n](auto& s, const auto&) { s.records[1].nameLength = n; }, first1);
    add(
        "odd_name_length",
        [](auto& s, const auto&) {
            s.records[1].rawName = Bytes{'a', 0, 'b'};
        },
        first1);
    // Padding or data past the end: the entry stays, its stream is none, the walk goes on.
    for (const std::uint32_t n : {4096u, 0x7FFFFFFFu})
        add(
            "padding_length_" + std::to_string(n), [n](auto& s, const auto&) { s.records[1].paddingLength = n; },
            [](const auto& lay) {
                return exactly(entriesOf(lay, {0, 1, 2}));
            });
    add(
        "padding_length_beyond_32_bit_offsets", [](auto& s, const auto&) { s.records[1].paddingLength = 0xFFFFFFFFu; },
        first1);
    for (const std::uint32_t n : {0xFFFFFFFFu, 0x80000000u})
        add(
            "data_length_" + std::to_string(n), [n](auto& s, const auto&) { s.records[1].dataLength = n; },
            [](const auto& lay) {
                return exactly(entriesOf(lay, {0, 1, 2}));
            });
    add(
        "data_length_0", [](auto& s, const auto&) { s.records[1].dataLength = 0; },
        [](const auto& lay) {
            return exactly(entriesOf(lay, {0, 2}));
        });
    return cases;
}

class DamagedCacheTest : public ::testing::TestWithParam<DamageCase> {
protected:
    test::TScratchDir dir;
    fs::path tmp = dir / "tmp";
    std::optional<test::TScopedTempDir> tmpEnv;
    void SetUp() override {
        fs::create_directory(tmp);
        tmpEnv.emplace(tmp);
    }
};

TEST_P(DamagedCacheTest, GivesTheEntriesBeforeTheDamageWithinBounds) {
    const DamageCase& c = GetParam();
    const Bytes bytes = damaged(c);
    const auto lay = layoutOf(c.layout);
    const TExpectation want = c.expect ? c.expect(lay) : derived(c, lay);
    const fs::path p = dir / "thumbcache_256.db";
    test::WriteFile(p, bytes);
    const auto result = test::RunBounded([&] { return checkReader(p, tmp, bytes, want); });
    ASSERT_TRUE(result.answer) << result.failure;
    EXPECT_EQ(*result.answer, "");
    EXPECT_EQ(test::ReadFile(p), bytes);
}

std::string caseName(const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Truncated, DamagedCacheTest, ::testing::ValuesIn(truncationCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Overwritten, DamagedCacheTest, ::testing::ValuesIn(runCases()), caseName);
INSTANTIATE_TEST_SUITE_P(HostileFields, DamagedCacheTest, ::testing::ValuesIn(hostileFieldCases()), caseName);

// ---- files beyond 2 and 4 GiB (sparse) ---------------------------------------------

class BigCacheTest : public ::testing::Test {
protected:
    test::TScratchDir dir;
    fs::path tmp = dir / "tmp";
    std::optional<test::TScopedTempDir> tmpEnv;
    void SetUp() override {
        fs::create_directory(tmp);
        tmpEnv.emplace(tmp);
    }
    // The cache's bytes at the start of a sparse file of `size` bytes, plus `far` at `farAt`.
    fs::path sparse(const Bytes& head, std::uint64_t size, std::uint64_t farAt = 0, const Bytes& far = {}) {
        const fs::path p = dir / "thumbcache_1024.db";
        test::WriteFile(p, head);
        fs::resize_file(p, size);
        if (!far.empty()) {
            std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(farAt));
            f.write(reinterpret_cast<const char*>(far.data()), static_cast<std::streamsize>(far.size()));
        }
        return p;
    }
};

// Indexing and extraction read only what they need: far data comes back exactly, the
// chain ends at the 2 GiB record limit, and nothing pulls the file into memory.
TEST_F(BigCacheTest, DataNear2GiBIsExtractedAndTheWalkEndsAtTheLimit) {
    const std::uint64_t dataAt = 0x7FFF0000;
    TCacheLayout layout;
    layout.records = {{u"near", {}}};
    layout.records[0].recordSize = 0x80000000u; // the next record would start beyond 2 GiB
    layout.records[0].paddingLength = static_cast<std::uint32_t>(dataAt - 24 - 56 - 8);
    layout.records[0].dataLength = 64;
    TCacheLayout farLayout;
    farLayout.records = {{u"beyond", pngLike(16, 0x44)}};
    Bytes farRecord = test::BuildCache(farLayout);
    farRecord.erase(farRecord.begin(), farRecord.begin() + 24);
    const Bytes data = pngLike(64, 0x55);
    const fs::path p = sparse(test::BuildCache(layout), 0x80000100, dataAt, data);
    {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(0x80000018));
        f.write(reinterpret_cast<const char*>(farRecord.data()), static_cast<std::streamsize>(farRecord.size()));
    }
    const auto result = test::RunBounded([&] {
        std::string problems;
        if (!TVLThumbsDB::IsKnownThumbDB(p))
            problems += "not recognised; ";
        const auto db = TVLThumbsDB::CreateBuffered(p);
        if (db->NumThumbs() != 1 || db->ThumbnailImages[0].ThumbName != u"near" ||
            db->ThumbnailImages[0].fileOffset != dataAt)
            problems += "index is not the one near entry; ";
        else if (db->GetThumbStream(0) != data)
            problems += "far data not extracted exactly; ";
        return problems;
    });
    ASSERT_TRUE(result.answer) << result.failure;
    EXPECT_EQ(*result.answer, "");
}

// A name length that lies inside a huge (sparse) file but does not fit into memory:
// the walk beeps and loses that record, the entries before it stay.
TEST_F(BigCacheTest, NameTooLargeForMemoryLosesOnlyItsRecord) {
    if (!test::kAddressSpaceCapAvailable)
        GTEST_SKIP() << "needs an address-space cap (none under sanitizers or on Windows)";
    std::uint32_t nameLength = 0x50000000; // far beyond the cap, well inside the file
    if (!test::AddressSpaceCapHolds()) {
        // Under a user-mode emulator the cap is not applied: a 32-bit process still meets a
        // name that no 32-bit address space can hold.
        if (sizeof(void*) > 4)
            GTEST_SKIP() << "the address-space cap is accepted but not applied here";
        nameLength = 0xC0000000;
    }
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(8, 0x77)}, {u"b", pngLike(8, 0x88)}};
    layout.records[1].nameLength = nameLength;
    const fs::path p = sparse(test::BuildCache(layout), std::uint64_t{nameLength} + 0x10000000);
    const auto result = test::RunBounded([&] {
        int beeps = 0;
        SetBeepHook([&] { ++beeps; });
        const auto db = TVLThumbsDB::CreateBuffered(p);
        std::string answer = std::to_string(db->NumThumbs()) + " entries, " + std::to_string(beeps) + " beeps";
        if (db->NumThumbs() > 0 && db->ThumbnailImages[0].ThumbName != u"a")
            answer += ", first entry is not a";
        return answer;
    });
    ASSERT_TRUE(result.answer) << result.failure;
    EXPECT_EQ(*result.answer, "1 entries, 1 beeps");
}

// An entry of 4 GiB - 1 bytes that really lies inside a (sparse) file: when its bytes do
// not fit into memory, the stream is none and decoding passes the error on; nothing
// crashes and no temporary copy appears.
TEST_F(BigCacheTest, EntryTooLargeForMemoryGivesNoStream) {
    if (!test::kAddressSpaceCapAvailable)
        GTEST_SKIP() << "needs an address-space cap (none under sanitizers or on Windows)";
    TCacheLayout layout;
    layout.records = {{u"huge", pngLike(8, 0x66)}};
    layout.records[0].dataLength = 0xFFFFFFFFu;
    const fs::path p = sparse(test::BuildCache(layout), 0x100000100);
    const auto result = test::RunBounded([&] {
        std::string problems;
        const auto db = TVLThumbsDB::CreateBuffered(p);
        if (db->NumThumbs() != 1 || db->ThumbnailImages[0].Datasize != 0xFFFFFFFFu)
            return std::string("the huge entry is not indexed");
        if (db->GetThumbStream(0))
            problems += "a stream of 4 GiB; ";
        try {
            (void)db->ReadThumbData(0);
            problems += "ReadThumbData answered although the bytes do not fit; ";
        } catch (const std::bad_alloc&) {
        }
        return problems;
    });
    ASSERT_TRUE(result.answer) << result.failure;
    EXPECT_EQ(*result.answer, "");
    EXPECT_TRUE(fs::is_empty(tmp));
}

} // namespace
} // namespace orv
