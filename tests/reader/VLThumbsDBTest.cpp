#include "CacheWriter.h"
#include "FileIO.h"
#include "TestEnv.h"
#include "VLBaseUtils.h"
#include "VLThumbsDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::BuildCache;
using test::TCacheLayout;
using test::TRecordLayout;

// The first two bytes are enough for ThumbKindOf to answer Png; the rest is no real image.
// Different fill values let a test tell which entry it was given. Below two bytes there is fill
// only.
Bytes pngLike(std::size_t n, std::uint8_t fill = 0x42) {
    Bytes b(n, fill);
    if (n >= 2) {
        b[0] = 0x89;
        b[1] = 0x50;
    }
    return b;
}

// The order of the members matters: tmp is built from dir, so dir must come first, and being
// destroyed last it outlives the redirected temporary folder. SetUp creates tmp before pointing
// the process at it.
class ReaderTest : public ::testing::Test {
protected:
    test::TScratchDir dir;
    fs::path tmp = dir / "tmp";
    std::optional<test::TScopedTempDir> tmpEnv;
    int beeps = 0;

    void SetUp() override {
        fs::create_directory(tmp);
        tmpEnv.emplace(tmp);
        // The hook holds this fixture's address, so it must not stay set once the fixture is gone;
        // TearDown clears it.
        SetBeepHook([this] { ++beeps; });
    }
    void TearDown() override {
        SetBeepHook(nullptr);
        SetOpenDenyHookForTesting(nullptr);
        SetUnreadableHookForTesting(nullptr);
    }
    fs::path write(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir / name;
        test::WriteFile(p, bytes);
        return p;
    }
    // Simulates a cache held open by Explorer: our shared open fails, a copy works.
    void lock(const fs::path& p) {
        // The path is captured by value because the hook is called after lock has returned. It
        // matches this one path, so a copy under another path can still be opened.
        SetOpenDenyHookForTesting([p](const fs::path& q) { return q == p; });
    }
    // Counts the direct entries of the folder, not what lies deeper. A private folder with a copy
    // in it counts as one, and 0 means that folder is gone too.
    std::size_t tempFiles() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()));
    }
};

// ---- recognition ------------------------------------------------------------------

struct RecognitionCase {
    const char* what;
    std::string signature;
    std::uint32_t version;
    // Any non-zero value used here (1 and 7) is accepted; 0 makes the file unknown.
    std::uint32_t value20;
    std::size_t truncateTo; // 0 = whole file
    bool known;
};

class RecognitionTest : public ReaderTest, public ::testing::WithParamInterface<RecognitionCase> {};

// A file is known when it has the signature CMMM in upper case, version 21 or 32, a non-zero
// value20 and a complete header of 24 bytes. The records play no part: cut to 24 bytes the file is
// still known, at 23 it is not.
TEST_P(RecognitionTest, FollowsTheHeaderRule) {
    const auto& c = GetParam();
    TCacheLayout layout;
    layout.signature = c.signature;
    layout.version = c.version;
    layout.value20 = c.value20;
    layout.records = {{u"a", pngLike(10)}};
    Bytes bytes = BuildCache(layout);
    if (c.truncateTo)
        bytes.resize(c.truncateTo);
    EXPECT_EQ(TVLThumbsDB::IsKnownThumbDB(write("t.db", bytes)), c.known) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Header, RecognitionTest,
                         ::testing::Values(RecognitionCase{"v21", "CMMM", 21, 1, 0, true},
                                           RecognitionCase{"v32", "CMMM", 32, 7, 0, true},
                                           RecognitionCase{"v20", "CMMM", 20, 1, 0, false},
                                           RecognitionCase{"v31", "CMMM", 31, 1, 0, false},
                                           RecognitionCase{"v21 value20 zero", "CMMM", 21, 0, 0, false},
                                           RecognitionCase{"lower-case signature", "cmmm", 32, 1, 0, false},
                                           RecognitionCase{"other signature", "IMMM", 32, 1, 0, false},
                                           RecognitionCase{"header only", "CMMM", 32, 1, 24, true},
                                           RecognitionCase{"23 bytes", "CMMM", 32, 1, 23, false},
                                           RecognitionCase{"4 bytes", "CMMM", 32, 1, 4, false}));

TEST_F(ReaderTest, MissingOrEmptyFileIsNotKnown) {
    EXPECT_FALSE(TVLThumbsDB::IsKnownThumbDB(dir / "nope.db"));
    EXPECT_FALSE(TVLThumbsDB::IsKnownThumbDB(write("empty.db", {})));
    // A directory gets the same answer as a missing file, without an exception.
    EXPECT_FALSE(TVLThumbsDB::IsKnownThumbDB(dir.path()));
}

// ---- the walk -----------------------------------------------------------------------

TEST_F(ReaderTest, IndexesBothVersionsWithExactOffsetsAndNames) {
    for (const std::uint32_t version : {21u, 32u}) {
        SCOPED_TRACE(version);
        TCacheLayout layout;
        layout.version = version;
        // The names cover plain ASCII, the empty name, and one with a character beyond 16 bits,
        // which takes two UTF-16 units and must come back unchanged.
        layout.records = {{u"8f3a2c0d1e4b5a69", pngLike(100), 0},
                          {u"", Bytes{0xFF, 0xD8, 1, 2, 3}, 4},
                          {u"ümlaut-\U0001F600", Bytes{'B', 'M', 9}, 17}};
        // BuildCache fills this with the position of each record's data, not of its header.
        std::vector<std::uint64_t> offsets;
        const fs::path p = write("v.db", BuildCache(layout, &offsets));
        // Both ways of building the index, buffered and from the whole file in memory, must give
        // the same entries.
        for (const bool buffered : {true, false}) {
            const auto db = buffered ? TVLThumbsDB::CreateBuffered(p) : TVLThumbsDB::Create(p);
            ASSERT_EQ(db->NumThumbs(), 3);
            for (std::size_t i = 0; i < 3; ++i) {
                const auto& e = db->ThumbnailImages[i];
                EXPECT_EQ(e.ThumbVersion, version);
                EXPECT_EQ(e.ThumbName, layout.records[i].name);
                EXPECT_EQ(e.fileOffset, offsets[i]);
                EXPECT_EQ(e.Datasize, layout.records[i].data.size());
            }
            EXPECT_EQ(db->ThumbFile(), p);
            EXPECT_FALSE(db->IsTemp());
        }
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(ReaderTest, UnknownVersionWalksWith56ByteHeaders) {
    TCacheLayout layout;
    layout.version = 20; // not recognised, but the walk treats it like 32
    layout.records = {{u"x", pngLike(8)}};
    std::vector<std::uint64_t> offsets;
    const auto db = TVLThumbsDB::CreateBuffered(write("v20.db", BuildCache(layout, &offsets)));
    ASSERT_EQ(db->NumThumbs(), 1);
    EXPECT_EQ(db->ThumbnailImages[0].fileOffset, offsets[0]);
    // The data starts after the 24 bytes of the file header, the 56 bytes of the record header and
    // the 2 bytes of the one-letter UTF-16 name, so at 82.
    EXPECT_EQ(offsets[0], 24u + 56u + 2u);
}

// One layout and what both walks make of it. On a broken record the buffered walk keeps the
// entries found so far and beeps, while the whole-file walk may raise.
struct WalkCase {
    const char* what;
    // Changes a layout that already holds the good record "first", and may alter that record as
    // well.
    std::function<void(TCacheLayout&)> build;
    std::vector<std::u16string> expectedNames; // buffered walk
    int expectedBeeps;
    bool createRaises; // whole-file walk raises instead of beeping
};

class WalkTest : public ReaderTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkTest, BufferedAndInMemoryWalks) {
    const auto& c = GetParam();
    TCacheLayout layout;
    // A good record in front shows that a walk which ends early still keeps what it found before.
    layout.records = {{u"first", pngLike(20)}};
    c.build(layout);
    const fs::path p = write("w.db", BuildCache(layout));
    const auto db = TVLThumbsDB::CreateBuffered(p);
    std::vector<std::u16string> names;
    for (const auto& e : db->ThumbnailImages) {
        names.push_back(e.ThumbName);
        // Entries without data never reach the index, so every size in it is above zero.
        EXPECT_GT(e.Datasize, 0u);
    }
    EXPECT_EQ(names, c.expectedNames) << c.what;
    // Checked before the second walk starts, so that only the beeps of the buffered one are
    // counted.
    EXPECT_EQ(beeps, c.expectedBeeps) << c.what;

    if (c.createRaises) {
        EXPECT_THROW(TVLThumbsDB::Create(p), EThumbDBError) << c.what;
    } else {
        const auto whole = TVLThumbsDB::Create(p);
        // Where neither walk fails, both must agree on each field of each entry.
        EXPECT_EQ(whole->ThumbnailImages, db->ThumbnailImages) << c.what;
    }
}

const std::vector<WalkCase> kWalkCases = {
    {"zero data length is skipped, next record still reached",
     [](TCacheLayout& s) {
         s.records.push_back({u"empty", {}}), s.records.push_back({u"third", pngLike(3)});
     },
     {u"first", u"third"},
     0,
     false},
    {"empty name is kept",
     [](TCacheLayout& s) {
         s.records.push_back({u"", pngLike(3)});
     },
     {u"first", u""},
     0,
     false},
    {"zero bytes after the last record", [](TCacheLayout& s) { s.trailer = Bytes(64, 0); }, {u"first"}, 0, false},
    {"fewer than 4 bytes after the last record",
     [](TCacheLayout& s) {
         // Three bytes are too few for a signature, so this is a normal end of the file and no
         // beep is due.
         s.trailer = {'C', 'M', 'M'};
     },
     {u"first"},
     0,
     false},
    {"record without signature ends the walk",
     [](TCacheLayout& s) {
         s.records.push_back({u"bad", pngLike(3)});
         s.records.back().brokenSignature = true;
         // A sound record behind the broken one shows that the walk stops and does not search on
         // for the next signature.
         s.records.push_back({u"unreached", pngLike(3)});
     },
     {u"first"},
     0,
     false},
    {"record size 0 ends the walk after its own entry",
     [](TCacheLayout& s) {
         s.records.push_back({u"zero", pngLike(3)});
         // The next record is looked for at the start of this one plus its size. With size 0 that
         // is the same record again, and the walk would never end if it went on.
         s.records.back().recordSize = 0;
         s.records.push_back({u"unreached", pngLike(3)});
     },
     {u"first", u"zero"},
     0,
     false},
    {"record size larger than the record: next record found at S + size",
     [](TCacheLayout& s) {
         s.records[0].recordSize = 24 + 56 + 10 + 20 + 100; // 100 bytes of slack
         s.records.push_back({u"after-gap", pngLike(3)});
     },
     {u"first", u"after-gap"},
     0,
     false},
    {"name length past the end of the file",
     [](TCacheLayout& s) {
         s.records.push_back({u"huge", pngLike(3)});
         // Close to 4 GiB of name. The length comes from the file, so it has to be checked against
         // what the file holds before the name is read.
         s.records.back().nameLength = 0xFFFFFFF0;
     },
     {u"first"},
     1,
     true},
    {"odd name length cannot be decoded",
     [](TCacheLayout& s) {
         s.records.push_back({u"", pngLike(3)});
         // Three bytes are one and a half UTF-16 units.
         s.records.back().rawName = Bytes{'a', 0, 'b'};
     },
     {u"first"},
     1,
     true},
    {"unpaired surrogate cannot be decoded",
     [](TCacheLayout& s) {
         s.records.push_back({u"", pngLike(3)});
         // Read as little-endian these are 0xD800, the first half of a pair, and then the letter
         // a, which cannot be its second half.
         s.records.back().rawName = Bytes{0x00, 0xD8, 'a', 0};
     },
     {u"first"},
     1,
     true},
    {"data offset beyond 32 bits",
     [](TCacheLayout& s) {
         s.records.push_back({u"far", pngLike(3)});
         // The padding alone uses up the 32-bit range, so adding it to the record's position goes
         // beyond it. The sum must be formed in a wider type, or it would wrap to a small,
         // plausible offset.
         s.records.back().paddingLength = 0xFFFFFFFF;
     },
     {u"first"},
     1,
     true},
    {"data running past the end stays in the index",
     [](TCacheLayout& s) {
         s.records.push_back({u"cut", pngLike(3)});
         // The record claims 5000 bytes and holds 3. The walk does not compare the data with the
         // file's end; whether the bytes are there is decided when they are read.
         s.records.back().dataLength = 5000;
     },
     {u"first", u"cut"},
     0,
     false},
    {"record header cut short ends the walk",
     [](TCacheLayout& s) { s.trailer = {'C', 'M', 'M', 'M', 0x10, 0, 0, 0}; },
     {u"first"},
     0,
     false},
    {"name longer than the read buffer",
     [](TCacheLayout& s) {
         // The name takes 80000 bytes, so the buffered walk cannot rely on finding a whole record
         // in its buffer.
         s.records.push_back({std::u16string(40000, u'n'), pngLike(3)});
     },
     {u"first", std::u16string(40000, u'n')},
     0,
     false},
};

INSTANTIATE_TEST_SUITE_P(Records, WalkTest, ::testing::ValuesIn(kWalkCases));

// Neither a foreign signature nor a 6-byte file raises: the caller gets an object with no entries,
// and no copy stays behind.
TEST_F(ReaderTest, WrongSignatureOrShortHeaderGivesEmptyIndex) {
    TCacheLayout layout;
    layout.signature = "XMMM";
    layout.records = {{u"a", pngLike(4)}};
    EXPECT_EQ(TVLThumbsDB::CreateBuffered(write("x.db", BuildCache(layout)))->NumThumbs(), 0);
    EXPECT_EQ(TVLThumbsDB::CreateBuffered(write("s.db", {'C', 'M', 'M', 'M', 32, 0}))->NumThumbs(), 0);
    EXPECT_EQ(TVLThumbsDB::Create(write("s2.db", {'C', 'M', 'M', 'M', 32, 0}))->NumThumbs(), 0);
    EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(ReaderTest, MissingFileGivesEmptyObjectWithoutCopy) {
    for (const bool buffered : {true, false}) {
        auto db = buffered ? TVLThumbsDB::CreateBuffered(dir / "missing.db") : TVLThumbsDB::Create(dir / "missing.db");
        EXPECT_EQ(db->NumThumbs(), 0);
        EXPECT_TRUE(db->ThumbFile().empty());
        EXPECT_TRUE(db->TempFileName().empty());
        // The object is destroyed before counting, so that its cleanup is covered too: with empty
        // paths there is nothing for it to remove.
        db.reset();
        EXPECT_EQ(tempFiles(), 0u);
    }
}

// Records beyond 2 GiB are outside what the index addresses: the walk ends there.
TEST_F(ReaderTest, WalkEndsAtRecordStartsBeyond2GiB) {
    TCacheLayout layout;
    layout.records = {{u"first", pngLike(20)}};
    layout.records[0].recordSize = 0x80000000u; // next record would start at 2 GiB + 24
    Bytes head = BuildCache(layout);
    const fs::path p = dir / "big.db";
    test::WriteFile(p, head);
    // A valid record really sits there, in a sparse file.
    TCacheLayout far;
    far.records = {{u"far", pngLike(8)}};
    Bytes farBytes = BuildCache(far);
    // Drops the 24 bytes of the file header, leaving a bare record that can be placed at any
    // position.
    farBytes.erase(farBytes.begin(), farBytes.begin() + 24);
    {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        // 0x80000018 is the first record's start, 24, plus its size of 0x80000000. Opening for
        // reading and writing keeps the content already there, and the gap up to this position
        // reads as zeros.
        f.seekp(static_cast<std::streamoff>(0x80000018LL));
        f.write(reinterpret_cast<const char*>(farBytes.data()), static_cast<std::streamsize>(farBytes.size()));
    }
    ASSERT_GT(fs::file_size(p), 0x80000000ULL);
    const auto db = TVLThumbsDB::CreateBuffered(p);
    // The record at the far position is sound, so it is its position alone that keeps it out of
    // the index.
    ASSERT_EQ(db->NumThumbs(), 1);
    EXPECT_EQ(db->ThumbnailImages[0].ThumbName, u"first");
}

// ---- temporary copies ---------------------------------------------------------------

TEST_F(ReaderTest, LockedFileIsReadThroughAWipedCopy) {
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(300, 0x11)}, {u"b", pngLike(200, 0x22)}};
    const Bytes bytes = BuildCache(layout);
    const fs::path p = write("thumbcache_256.db", bytes);
    lock(p);

    EXPECT_TRUE(TVLThumbsDB::IsKnownThumbDB(p));
    EXPECT_EQ(tempFiles(), 0u) << "recognition removes its own copy";

    auto db = TVLThumbsDB::CreateBuffered(p);
    ASSERT_EQ(db->NumThumbs(), 2);
    EXPECT_TRUE(db->IsTemp());
    // The file's own name, in the process's private folder under the temporary folder.
    const fs::path copy = db->TempFileName();
    EXPECT_EQ(copy.filename(), "thumbcache_256.db");
    EXPECT_EQ(copy.parent_path().parent_path(), tmp);
    // Once a copy is in use, ThumbFile names the copy and no longer the path that was asked for.
    EXPECT_EQ(db->ThumbFile(), copy);
    EXPECT_EQ(db->TempFileName(), copy);
    EXPECT_EQ(test::ReadFile(copy), bytes);

    // Extraction reads the copy.
    const auto data = db->GetThumbStream(1);
    ASSERT_TRUE(data);
    // The fill value 0x22 shows that this is the second entry's data and not the first's.
    EXPECT_EQ(*data, pngLike(200, 0x22));

    // A second link to the copy's inode shows what the wipe left before the unlink.
    const fs::path witness = dir / "witness";
    fs::create_hard_link(copy, witness);
    // Destroying the object is what wipes and removes the copy.
    db.reset();
    EXPECT_FALSE(fs::exists(copy));
    // Every byte was overwritten in place with 0x3E and the length kept. A wipe that cut the file
    // short or wrote a new one would leave something else behind this link.
    EXPECT_EQ(test::ReadFile(witness), Bytes(bytes.size(), 0x3E));
    EXPECT_EQ(test::ReadFile(p), bytes);
}

// Files and links others put in the temporary folder under the copy's name (before the
// copy was private, that made the cache open empty without a word) are no obstacle, and
// are left as they are.
TEST_F(ReaderTest, FilesPlantedUnderTheCopysNameChangeNothing) {
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(30)}};
    const fs::path p = write("thumbcache_32.db", BuildCache(layout));
    const Bytes squatter{'m', 'i', 'n', 'e'};
    test::WriteFile(tmp / "thumbcache_32.db", squatter);
    const fs::path victim = dir / "victim";
    test::WriteFile(victim, {'v'});
    std::error_code ec;
    // The error code form does not throw, as a system may refuse to create links. The test then
    // goes on without the link and expects one entry fewer at the end.
    fs::create_symlink(victim, tmp / "thumbcache_48.db", ec);
    const bool links = !ec;
    const fs::path q = write("thumbcache_48.db", BuildCache(layout));
    // One hook covers both caches here, since lock takes a single path.
    SetOpenDenyHookForTesting([&](const fs::path& r) { return r == p || r == q; });

    EXPECT_TRUE(TVLThumbsDB::IsKnownThumbDB(p));
    for (const fs::path& cache : {p, q}) {
        auto db = TVLThumbsDB::CreateBuffered(cache);
        EXPECT_EQ(db->NumThumbs(), 1) << cache;
        EXPECT_TRUE(db->IsTemp());
        EXPECT_EQ(db->TempFileName().filename(), cache.filename());
        EXPECT_EQ(db->TempFileName().parent_path().parent_path(), tmp);
    }
    EXPECT_EQ(test::ReadFile(tmp / "thumbcache_32.db"), squatter);
    // A copy written through the planted link would have replaced the content of the link's
    // target.
    EXPECT_EQ(test::ReadFile(victim), Bytes{'v'});
    EXPECT_EQ(tempFiles(), links ? 2u : 1u) << "the private folder goes with the last copy";
}

TEST_F(ReaderTest, SecondOpenOfALockedFileIsRefusedWhileTheFirstLives) {
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(30)}};
    const fs::path p = write("thumbcache_96.db", BuildCache(layout));
    lock(p);
    auto first = TVLThumbsDB::CreateBuffered(p);
    ASSERT_EQ(first->NumThumbs(), 1);
    // While the first object's copy exists, recognition of the same locked file answers no. It
    // succeeds again as soon as that object is gone.
    EXPECT_FALSE(TVLThumbsDB::IsKnownThumbDB(p));
    first.reset();
    EXPECT_TRUE(TVLThumbsDB::IsKnownThumbDB(p));
}

TEST_F(ReaderTest, CreateRemovesItsCopyWhenTheWalkRaises) {
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(30)}, {u"b", pngLike(30)}};
    // The first record is sound, so the walk is already under way, with the copy in place, when
    // the second one makes it fail.
    layout.records[1].nameLength = 0x7FFFFFFF;
    const fs::path p = write("thumbcache_1024.db", BuildCache(layout));
    lock(p);
    EXPECT_THROW(TVLThumbsDB::Create(p), EThumbDBError);
    // Create threw, so the caller has no object whose end could remove the copy. Create has to do
    // that itself, together with the private folder.
    EXPECT_EQ(tempFiles(), 0u);
}

// ---- extraction ---------------------------------------------------------------------

TEST_F(ReaderTest, GetThumbStreamBounds) {
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(50, 1)}, {u"b", Bytes{0xFF, 0xD8, 7, 7}}, {u"c", Bytes{'G', 'I', 'F', '8'}}};
    std::vector<std::uint64_t> offsets;
    const Bytes bytes = BuildCache(layout, &offsets);
    const fs::path p = write("e.db", bytes);
    const auto db = TVLThumbsDB::CreateBuffered(p);
    ASSERT_EQ(db->NumThumbs(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        const auto s = db->GetThumbStream(i);
        ASSERT_TRUE(s);
        EXPECT_EQ(*s, layout.records[static_cast<std::size_t>(i)].data);
        // The same bytes are taken from the file at the recorded offset, so this does not rest on
        // the layout alone.
        EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offsets[static_cast<std::size_t>(i)]),
                        bytes.begin() + static_cast<std::ptrdiff_t>(offsets[static_cast<std::size_t>(i)] + s->size())),
                  *s);
    }
    // An index past the last entry gives no data, while a negative one is treated as a caller's
    // mistake and throws.
    EXPECT_FALSE(db->GetThumbStream(3));
    EXPECT_FALSE(db->GetThumbStream(1000));
    EXPECT_THROW((void)db->GetThumbStream(-1), std::out_of_range);

    // Truncated after indexing: the last entry no longer lies inside the file.
    Bytes cut = bytes;
    // One byte less cuts into the data of the last entry only, so the first can still be read.
    cut.resize(bytes.size() - 1);
    test::WriteFile(p, cut);
    EXPECT_FALSE(db->GetThumbStream(2));
    EXPECT_TRUE(db->GetThumbStream(0));

    fs::remove(p);
    // A file that has vanished gives no data and no exception, unlike one that exists but cannot
    // be opened.
    EXPECT_FALSE(db->GetThumbStream(0));
}

TEST_F(ReaderTest, DataReaderAnswersAsReadThumbDataThroughOneOpenFile) {
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(50, 1)}, {u"b", Bytes{0xFF, 0xD8, 7, 7}}, {u"c", Bytes{'G', 'I', 'F', '8'}}};
    const Bytes bytes = BuildCache(layout);
    const fs::path p = write("r.db", bytes);
    const auto db = TVLThumbsDB::CreateBuffered(p);
    {
        TThumbDataReader reader(*db);
        // Runs one step past the last entry on purpose, so that the answer for a missing index is
        // compared as well.
        for (std::int32_t i = 0; i <= 3; ++i)
            EXPECT_EQ(reader.Read(i), db->ReadThumbData(i)) << i;
        EXPECT_THROW((void)reader.Read(-1), std::out_of_range);

        // The size is asked for each read: cut after the reader opened the file, the
        // last entry no longer lies inside it.
        test::WriteFile(p, Bytes(bytes.begin(), bytes.end() - 1));
        EXPECT_FALSE(reader.Read(2));
        EXPECT_TRUE(reader.Read(0));
    }
    fs::remove(p);
    EXPECT_FALSE(TThumbDataReader(*db).Read(0)) << "no file: none, as ReadThumbData answers";
    // The file is put back first, so that the failure below comes from the denied open and not
    // from a missing file.
    test::WriteFile(p, bytes);
    lock(p);
    EXPECT_THROW((void)TThumbDataReader(*db).Read(0), std::system_error);
}

// A fill reads ahead: the same answers as GetThumbStream for every entry, in order or
// back again, an entry cut off by the file's end included.
TEST_F(ReaderTest, ForwardDataReaderAnswersAsGetThumbStream) {
    TCacheLayout layout;
    for (int i = 0; i < 40; ++i)
        layout.records.push_back(
            {u"e" + std::u16string(1, char16_t(u'a' + i % 26)), pngLike(std::size_t(3000 + i * 97), std::uint8_t(i))});
    const Bytes bytes = BuildCache(layout);
    const fs::path p = write("f.db", bytes);
    test::WriteFile(p, Bytes(bytes.begin(), bytes.end() - 1)); // the last entry is cut
    const auto db = TVLThumbsDB::CreateBuffered(p);
    ASSERT_EQ(db->NumThumbs(), 40);
    TThumbDataReader forward(*db, true);
    for (std::int32_t i = 0; i < 40; ++i)
        EXPECT_EQ(forward.Stream(i), db->GetThumbStream(i)) << i;
    EXPECT_FALSE(forward.Stream(39));
    for (const std::int32_t i : {5, 0, 38})
        EXPECT_EQ(forward.Stream(i), db->GetThumbStream(i)) << "back to " << i;
}

// Recognition tells a file it could not read from one it read and did not recognise: the
// examiner must not take unread evidence for damaged evidence.
TEST_F(ReaderTest, RecognitionSaysWhyAFileCouldNotBeRead) {
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(50)}};
    const fs::path cache = write("thumbcache_96.db", BuildCache(layout));
    const fs::path foreign = write("foto.db", pngLike(64));
    const fs::path locked = write("thumbcache_32.db", BuildCache(layout));
    const fs::path unreadable = write("thumbcache_48.db", BuildCache(layout));
    lock(locked);
    // Unlike the locked file above, which is still read through a copy, this one must end in
    // permission_denied.
    SetUnreadableHookForTesting([unreadable](const fs::path& q) { return q == unreadable; });
    const struct {
        const char* what;
        fs::path file;
        bool known;
        // Empty means the answer can be relied on: the file was read, or there is none. A set code
        // means that "not known" says nothing about the content.
        std::error_code error;
    } cases[] = {
        {"a cache", cache, true, {}},
        {"a foreign file", foreign, false, {}},
        {"a locked cache, read through a copy", locked, true, {}},
        {"a cache the user may not read", unreadable, false, std::make_error_code(std::errc::permission_denied)},
        {"no file", dir / "nope.db", false, {}},
    };
    for (const auto& c : cases) {
        std::error_code ec = std::make_error_code(std::errc::io_error); // cleared unless unread
        // The code passed in starts out as io_error, so an old error left standing by the call
        // would show in the next comparison.
        EXPECT_EQ(TVLThumbsDB::IsKnownThumbDB(c.file, ec), c.known) << c.what;
        EXPECT_EQ(ec, c.error) << c.what;
    }
    EXPECT_EQ(tempFiles(), 0u);
}

#ifndef _WIN32
// The same for real: mode 000, read by a user who is not root (the test may run as root,
// which reads anything, so a child process gives up root first).
TEST_F(ReaderTest, AFileWithoutReadPermissionIsReportedAsDenied) {
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(50)}};
    const fs::path p = write("thumbcache_256.db", BuildCache(layout));
    fs::permissions(p, fs::perms::none);
    fs::permissions(dir.path(), fs::perms::all); // the other user must reach the file
    // The temporary folder is opened as well, so that the refusal comes from the cache's own mode
    // and not from a folder the other user cannot use.
    fs::permissions(tmp, fs::perms::all);
    // The rights are given up in a child because a process cannot take root back afterwards, and
    // the parent still needs its own to go on and clean up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to go first: once the user id is changed, the process may no longer change
        // its group. A user who is not root skips both calls. The child leaves through _exit, so
        // it runs neither the rest of the tests nor the fixture's cleanup.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        std::error_code ec;
        const bool known = TVLThumbsDB::IsKnownThumbDB(p, ec);
        ::_exit(!known && ec == std::errc::permission_denied ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code to compare. Otherwise 0 stands for the expected
    // refusal, and 1 for any other answer.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not give up root";
}
#endif

TEST_F(ReaderTest, UnopenableFilePassesTheErrorOn) {
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(50)}};
    const fs::path p = write("u.db", BuildCache(layout));
    const auto db = TVLThumbsDB::CreateBuffered(p);
    // Locked only after indexing, so the index is complete and it is the later read that meets the
    // denied open. The caller gets the error, not an empty result.
    lock(p);
    EXPECT_THROW((void)db->GetThumbStream(0), std::system_error);
}

// Bitmap is the answer for whatever is neither Png nor Jpeg, including GIF data, a single byte and
// no data at all. The single 0x89 also shows that the length is checked before the second byte is
// looked at.
TEST(ThumbKind, FirstTwoBytesOnly) {
    EXPECT_EQ(ThumbKindOf(Bytes{0x89, 0x50}), TThumbKind::Png);
    EXPECT_EQ(ThumbKindOf(Bytes{0xFF, 0xD8, 0, 0}), TThumbKind::Jpeg);
    EXPECT_EQ(ThumbKindOf(Bytes{'B', 'M'}), TThumbKind::Bitmap);
    EXPECT_EQ(ThumbKindOf(Bytes{'G', 'I', 'F'}), TThumbKind::Bitmap);
    EXPECT_EQ(ThumbKindOf(Bytes{0x89}), TThumbKind::Bitmap);
    EXPECT_EQ(ThumbKindOf(Bytes{}), TThumbKind::Bitmap);
    EXPECT_STREQ(ThumbKindName(TThumbKind::Jpeg), "jpg");
}

// ---- evidence -----------------------------------------------------------------------

TEST_F(ReaderTest, IndexingAndExtractionLeaveTheCacheUnchanged) {
    TCacheLayout layout;
    layout.records = {{u"a", pngLike(500)}, {u"b", pngLike(700)}};
    const Bytes bytes = BuildCache(layout);
    const fs::path p = write("evidence.db", bytes);
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read); // read-only, as on a write-blocked mount
    // Taken after the file was written and its mode changed, so a later time can only come from
    // the calls below.
    const auto before = fs::last_write_time(p);
    ASSERT_TRUE(TVLThumbsDB::IsKnownThumbDB(p));
    for (const bool buffered : {true, false}) {
        const auto db = buffered ? TVLThumbsDB::CreateBuffered(p) : TVLThumbsDB::Create(p);
        for (std::int32_t i = 0; i < db->NumThumbs(); ++i)
            ASSERT_TRUE(db->GetThumbStream(i));
    }
    EXPECT_EQ(fs::last_write_time(p), before);
    EXPECT_EQ(test::ReadFile(p), bytes);
    // Nor may a readable cache, even a read-only one, lead to a copy that stays behind.
    EXPECT_EQ(tempFiles(), 0u);
}

} // namespace
} // namespace orv
