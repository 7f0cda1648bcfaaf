// The database object's entries come from the examiner's walk. Over sound and damaged
// chains they equal, entry for entry and beep for beep, what the object's own first walk
// gave (kept in tests/support as the reference), read from a file, from memory and from
// the report's walk.
#include "CacheWriter.h"
#include "RecordWalk.h"
#include "SeedWalkReference.h"
#include "VLBaseUtils.h"
#include "VLThumbsDB.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orv {
namespace {

using test::Bytes;
using test::TCacheLayout;
using test::TRecordLayout;

Bytes png(std::uint8_t seed) { return test::MakePng(3, 2, seed); }

// A whole record's bytes, to be planted where a damaged chain resumes.
Bytes recordBytes(std::uint32_t version, const std::u16string& name, const Bytes& data) {
    // The version must be the one the surrounding cache is built with, because a header in the
    // other layout would not read as a record where the walk resumes.
    Bytes out;
    test::AppendRecord(out, TRecordLayout(name, data), version);
    return out;
}

// The builder takes the version instead of holding finished bytes, since several cases work out
// sizes and cut points from that version's header size.
struct TCase {
    const char* what;
    std::function<Bytes(std::uint32_t version)> build;
};

// The table is built once and handed out by reference; the builders in it run anew for each
// version.
const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {"sound",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             // Sound does not mean plain: the chain also holds an empty name and a record without
             // data.
             c.records = {{u"a", png(1)}, {u"", png(2)}, {u"free", {}}, {u"c", png(3), 8}};
             return test::BuildCache(c);
         }},
        {"name past the end",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"b", png(2)}};
             // Far past the end of so small a file, yet still positive as a signed 32-bit number:
             // adding 16 or more to it would overflow a signed sum.
             c.records[1].nameLength = 0x7FFFFFF0;
             return test::BuildCache(c);
         }},
        {"odd name length, then sound records",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"b", png(2)}, {u"c", png(3)}};
             // Three bytes make one whole UTF-16 unit and half of another, so the length itself is
             // wrong while the bytes are all present.
             c.records[1].rawName = Bytes{'x', 0, 'y'};
             return test::BuildCache(c);
         }},
        {"unpaired surrogate",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"b", png(2)}, {u"c", png(3)}};
             // Little-endian, these are the units 0xD800 and 0x0078: a high surrogate followed by
             // a plain x instead of its low half.
             c.records[1].rawName = Bytes{0x00, 0xD8, 'x', 0};
             return test::BuildCache(c);
         }},
        {"bad name, and a record planted where the rule resumes",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             // Data follows the name directly, so a walk that goes on right behind the bad name
             // lands on the first byte of the planted record. One that skips by the record's size
             // reaches c instead.
             c.records = {{u"a", png(1)}, {u"b", recordBytes(v, u"planted", png(7))}, {u"c", png(3)}};
             c.records[1].rawName = Bytes{0x00, 0xDC};
             return test::BuildCache(c);
         }},
        {"record size zero",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"b", png(2)}, {u"c", png(3)}};
             // A step of zero leads back to the same record, so this case also needs both walks to
             // come to an end.
             c.records[1].recordSize = 0;
             return test::BuildCache(c);
         }},
        {"record size inside its header",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"b", png(2)}};
             // The first record is hit, so everything behind it depends on how the walk goes on
             // from a size of 4.
             c.records[0].recordSize = 4;
             return test::BuildCache(c);
         }},
        {"record size past the next record's start",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"b", png(2)}, {u"c", png(3)}};
             // The one-letter name takes 2 bytes, so this size ends 82 bytes behind the start of
             // the data, whichever version's header is in use.
             c.records[0].recordSize = test::RecordHeaderSize(v) + 4 + 80;
             return test::BuildCache(c);
         }},
        {"record smaller than its contents, a record where it points",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"bb", recordBytes(v, u"inner", png(5))}, {u"c", png(3)}};
             // The name bb takes 4 bytes, so the declared size ends exactly where the data begins,
             // and there the inner record starts. Following the size gives inner, following the
             // contents gives c.
             c.records[1].recordSize = test::RecordHeaderSize(v) + 4;
             return test::BuildCache(c);
         }},
        {"data past the end",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"b", png(2)}};
             // Header and name stay readable here; only the data length reaches beyond the file.
             c.records[1].dataLength = 1000000;
             return test::BuildCache(c);
         }},
        {"file cut inside the last header, behind the sizes",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"b", png(2)}};
             std::vector<std::uint64_t> offsets;
             Bytes b = test::BuildCache(c, &offsets);
             // The builder reports where each record's data starts, so the header's start is found
             // by going back over the name and the header.
             const std::uint64_t start = offsets[1] - 2 - test::RecordHeaderSize(v); // header, 2-byte name, data
             // All but the last 6 bytes of the header stay. The cut comes after building, as the
             // offsets are known only then.
             b.resize(static_cast<std::size_t>(start + test::RecordHeaderSize(v) - 6));
             return b;
         }},
        {"file cut before the sizes",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"b", png(2)}};
             std::vector<std::uint64_t> offsets;
             Bytes b = test::BuildCache(c, &offsets);
             const std::uint64_t start = offsets[1] - 2 - test::RecordHeaderSize(v);
             // Only 10 bytes of the second header are left, too few to reach its size fields.
             b.resize(static_cast<std::size_t>(start + 10));
             return b;
         }},
        {"broken signature",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}, {u"b", png(2)}, {u"c", png(3)}};
             // The broken record stands between two sound ones, so the result shows whether
             // anything behind it is still found.
             c.records[1].brokenSignature = true;
             return test::BuildCache(c);
         }},
        {"long names, one sound, one bad at its end",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{std::u16string(40000, u'n'), png(1)}, {u"b", png(2)}, {u"c", png(3)}};
             // 80002 bytes are 40001 units, an even length, so the name fails on its content alone
             // and only at its last unit, which becomes 0xDC6D. A check that stops early would
             // pass it.
             Bytes bad(80002, 'm');
             for (std::size_t i = 1; i < bad.size(); i += 2)
                 bad[i] = 0;
             bad[bad.size() - 1] = 0xDC; // an unpaired low surrogate last
             c.records[1].rawName = bad;
             return test::BuildCache(c);
         }},
        {"garbage trailer",
         [](std::uint32_t v) {
             TCacheLayout c;
             c.version = v;
             c.records = {{u"a", png(1)}};
             // The trailer begins like a record but ends after 7 bytes, so a matching signature
             // alone must not count as an entry.
             c.trailer = Bytes{'C', 'M', 'M', 'M', 1, 2, 3};
             return test::BuildCache(c);
         }},
    };
    return cases;
}

class WindowEntries : public ::testing::TestWithParam<std::uint32_t> {
protected:
    test::TScratchDir dir;
    int beeps = 0;
    void SetUp() override {
        // The hook holds a pointer to this fixture and is installed outside it, so TearDown has to
        // clear it before the fixture is destroyed.
        SetBeepHook([this] { ++beeps; });
    }
    void TearDown() override { SetBeepHook(nullptr); }
};

TEST_P(WindowEntries, EqualTheFirstRuleOnEveryChain) {
    const std::uint32_t version = GetParam();
    int n = 0;
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const Bytes file = c.build(version);
        const test::TReferenceEntries expected = test::ReferenceEntries(file);
        // A new name for each case keeps one case from reading the file of another.
        const auto path = dir / ("thumbcache_" + std::to_string(++n) + ".db");
        test::WriteFile(path, file);

        // Reset right before the call under test, so that the count covers this one load.
        beeps = 0;
        std::vector<TThumbKind> kinds;
        // This way of loading reports damage by beeping and still returns the entries it got;
        // kinds receives one element for each of them.
        const auto db = TVLThumbsDB::CreateBuffered(path, &kinds);
        EXPECT_EQ(db->ThumbnailImages, expected.entries);
        EXPECT_EQ(beeps, expected.failures);
        EXPECT_EQ(kinds.size(), expected.entries.size());

        // The other way of loading throws instead of beeping. On a damaged chain the comparison
        // inside the try is therefore never reached, and on a sound one it must hold.
        bool raised = false;
        try {
            EXPECT_EQ(TVLThumbsDB::Create(path)->ThumbnailImages, expected.entries);
        } catch (const EThumbDBError&) {
            raised = true;
        }
        EXPECT_EQ(raised, expected.failures > 0);

        // From the report's walk (its own layout, chain and scan).
        const TSpanSource src(file);
        EXPECT_EQ(TVLThumbsDB::EntriesFromWalk(WalkCache(src), src), expected.entries);
    }
}

// The rule walks every version the signature starts with by version 32's layout.
TEST_P(WindowEntries, OtherVersionsWalkWithTheSecondLayout) {
    TCacheLayout c;
    // One number lies above 32 and one between the two known versions, so neither a lower nor an
    // upper bound alone would explain a pass.
    c.version = GetParam() == 21 ? 99 : 30;
    c.records = {{u"a", png(1)}, {u"b", png(2)}};
    const Bytes file = test::BuildCache(c);
    const auto path = dir / "thumbcache_other.db";
    test::WriteFile(path, file);
    const auto expected = test::ReferenceEntries(file);
    // Without this, two empty results would compare equal and prove nothing.
    ASSERT_EQ(expected.entries.size(), 2u);
    EXPECT_EQ(TVLThumbsDB::CreateBuffered(path)->ThumbnailImages, expected.entries);
}

// The generated suffixes are v21 and v32, so a failing version can be read from the test's name.
INSTANTIATE_TEST_SUITE_P(Versions, WindowEntries, ::testing::Values(21u, 32u),
                         [](const auto& p) { return "v" + std::to_string(p.param); });

} // namespace
} // namespace orv
