// The format room and the examiner's walk: checksums against published vectors, every
// version's layouts through caches written here, damage and remnants, index files, and
// the public Windows 10 set.
#include "CacheWriter.h"
#include "FormatWriter.h"
#include "RecordWalk.h"
#include "ThumbFormat.h"
#include "VLThumbsDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads two digits per byte, so "434d" gives 0x43, 0x4D. The bound i + 1 < size drops a single
// digit left at the end, and std::stoi throws if a pair does not start with a hex digit.
Bytes fromHex(const std::string& hex) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// The source is a temporary that ends with this call, and several tests pass file bytes that are
// temporaries too. The report is read after both are gone, so what it holds must not refer back to
// them.
TWalkReport walk(const Bytes& file) { return WalkCache(TSpanSource(file)); }

// ---- checksums ---------------------------------------------------------------------

TEST(Crc64Test, PublishedVectors) {
    EXPECT_EQ(fmt::Crc64(ascii("123456789")), 0x75D4B74F024ECEEAull); // catalogue check value
    // The second argument is the start value. The same nine bytes give another sum from 0 than
    // from the default start, and the data checksum further down is built from runs that start at
    // 0.
    EXPECT_EQ(fmt::Crc64(ascii("123456789"), 0), 0x6CAEADE7CBA7E80Eull);
    // A version 32 record header from a public dump: the checksum covers its first 48 bytes.
    const Bytes header = fromHex("434d4d4d301f000014dddbdb985b2c071e00000000000000d61e00002c0000002c00000000000000"
                                 "60de5264ad23e57c");
    EXPECT_EQ(fmt::HeaderChecksum(header, *fmt::RecordLayout(32)), 0xBA0559FCCBC17F32ull);
}

// With 2226 bytes the strides start at 1024, 1424, 1824 and 2224. The first three give four bytes
// each and the last only two, so 14 bytes are sampled and the cut final sample is covered as well.
TEST(Crc64Test, DataChecksumSamplesFourBytesOfEachStridePastTheHead) {
    Bytes data(1024 + 400 * 3 + 2);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const std::uint64_t sum = fmt::DataChecksum(data);
    Bytes sampled;
    for (std::size_t at = 1024; at < data.size(); at += 400)
        for (std::size_t k = at; k < at + 4 && k < data.size(); ++k)
            sampled.push_back(data[k]);
    // The head and the samples are two separate runs, each started at 0, and their sums are joined
    // by XOR. Carrying the head's sum into the second run would give another value.
    EXPECT_EQ(sum, fmt::Crc64({data.data(), 1024}, 0) ^ fmt::Crc64(sampled, 0));
    Bytes unsampled = data;
    unsampled[1024 + 4] ^= 0xFF; // not in any sample: the checksum keeps its value
    EXPECT_EQ(fmt::DataChecksum(unsampled), sum);
    Bytes changed = data;
    // Byte 1424 is the first of the second stride's sample, so a change here must show in the sum,
    // unlike the change at 1028 above.
    changed[1024 + 400] ^= 0xFF;
    EXPECT_NE(fmt::DataChecksum(changed), sum);
    // Without data there is neither a head nor a sample, and the sum is 0. Records with no image
    // rely on this value.
    EXPECT_EQ(fmt::DataChecksum({}), 0u);
}

// Both engines: carry-less multiplication where the processor has it, and the tables
// every processor runs (forced here).
class Crc64EngineTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter true forces the tables, false leaves the usual choice of engine. The false run
    // is skipped where that choice could only be the tables again, since it would repeat the other
    // run under a misleading name.
    void SetUp() override {
        if (!GetParam() && !fmt::Crc64HasClmul())
            GTEST_SKIP() << "no carry-less multiplication on this processor";
        fmt::SetCrc64TableOnlyForTesting(GetParam());
    }
    // The switch lives outside the fixture and would stay set for every later test in the process,
    // so each test puts the default back.
    void TearDown() override { fmt::SetCrc64TableOnlyForTesting(false); }
};

TEST_P(Crc64EngineTest, CatalogueAndHeaderVectors) {
    EXPECT_EQ(fmt::Crc64(ascii("123456789")), 0x75D4B74F024ECEEAull);
    EXPECT_EQ(fmt::Crc64(ascii("123456789"), 0), 0x6CAEADE7CBA7E80Eull);
    const Bytes header = fromHex("434d4d4d301f000014dddbdb985b2c071e00000000000000d61e00002c0000002c00000000000000"
                                 "60de5264ad23e57c");
    EXPECT_EQ(fmt::HeaderChecksum(header, *fmt::RecordLayout(32)), 0xBA0559FCCBC17F32ull);
    // The header checksum is the plain CRC with its default start over the 48 bytes, with no
    // further step of its own.
    EXPECT_EQ(fmt::Crc64({header.data(), 48}), 0xBA0559FCCBC17F32ull);
    // The check value as the start of a longer run: the same as one pass over both parts.
    Bytes longer = ascii("123456789");
    for (int i = 0; i < 1000; ++i)
        longer.push_back(static_cast<std::uint8_t>(i * 131 + 17));
    // A finished sum can be passed on as the start of the next run: nine bytes first, then the
    // other 1000, equal one pass over 1009. This holds only as long as Crc64 returns its running
    // state without a final change; code that feeds data in pieces would break otherwise.
    EXPECT_EQ(fmt::Crc64({longer.data() + 9, longer.size() - 9}, 0x75D4B74F024ECEEAull), fmt::Crc64(longer));
}

// Images of hundreds of kilobytes: far more samples than fit one run of the gathering.
TEST_P(Crc64EngineTest, DataChecksumOfLargeImagesSamplesEveryStride) {
    // The sizes sit on the edges of the sampling. 1025 leaves a sample of one byte, 1024 + 256 *
    // 400 gives exactly 256 full samples or 1024 bytes, and three bytes more open a 257th sample
    // that is one byte short. The two large sizes give 998 and 3084 samples.
    for (const std::size_t size : {std::size_t{1025}, std::size_t{1024 + 256 * 400}, std::size_t{1024 + 256 * 400 + 3},
                                   std::size_t{400000}, std::size_t{1234567}}) {
        Bytes data(size);
        // The term i / 251 keeps the pattern from repeating every 256 bytes. With i * 7 alone the
        // samples, 400 bytes apart, would repeat after 16 strides, and a sample taken from the
        // wrong stride could go unnoticed.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        Bytes sampled;
        for (std::size_t at = 1024; at < data.size(); at += 400)
            for (std::size_t k = at; k < at + 4 && k < data.size(); ++k)
                sampled.push_back(data[k]);
        EXPECT_EQ(fmt::DataChecksum(data), fmt::Crc64({data.data(), 1024}, 0) ^ fmt::Crc64(sampled, 0)) << size;
    }
}

// The generator turns the parameter into the end of the test name, so a failure tells which engine
// ran.
INSTANTIATE_TEST_SUITE_P(Engines, Crc64EngineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Tables" : "CarryLess"; });

// The tables serve as the reference here: both engines get the same bytes and the same start
// value, and any difference is a failure. Without carry-less multiplication both calls would take
// the tables and prove nothing.
TEST(Crc64Test, CarryLessEqualsTablesOnEveryLengthAndAlignment) {
    if (!fmt::Crc64HasClmul())
        GTEST_SKIP() << "no carry-less multiplication on this processor";
    // A fixed seed fills the buffer with the same bytes in every run. It must not be zero, because
    // the shifts and XORs below would then give zero for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    // The 64 extra bytes leave room for the start offset: the random runs reach at most 63 + 4096
    // = 4159, inside the 4160 bytes.
    Bytes data(4096 + 64);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(next());
    // Switches to the tables for the reference value and back before the second call, so the order
    // of these lines decides which engine is compared. The switch is left at its default on
    // return.
    auto both = [&](std::size_t at, std::size_t n, std::uint64_t start) {
        const fmt::ByteSpan span(data.data() + at, n);
        fmt::SetCrc64TableOnlyForTesting(true);
        const std::uint64_t tables = fmt::Crc64(span, start);
        fmt::SetCrc64TableOnlyForTesting(false);
        EXPECT_EQ(fmt::Crc64(span, start), tables) << "at " << at << ", " << n << " bytes";
    };
    // Every length around the block sizes, at every alignment within 16 bytes.
    for (std::size_t n = 0; n <= 300; ++n)
        for (std::size_t at = 0; at < 16; ++at)
            both(at, n, n % 2 ? fmt::kCrc64Init : next());
    // Longer runs, from 0 to 4096 bytes, with random offsets and start values, reach combinations
    // that the exhaustive loop above stops short of at 300 bytes.
    for (int i = 0; i < 2000; ++i)
        both(static_cast<std::size_t>(next() % 64), static_cast<std::size_t>(next() % 4097), next());
    fmt::SetCrc64TableOnlyForTesting(false);
}

// ---- every version through caches written here -------------------------------------

class EveryVersionTest : public ::testing::TestWithParam<std::uint32_t> {};

// The three records differ on purpose: one plain, one with padding and trailing bytes, one without
// image data. Fields that a version does not store must come back empty rather than as a made-up
// value.
TEST_P(EveryVersionTest, WalkReadsEveryFieldAndBothChecksums) {
    const std::uint32_t v = GetParam();
    test::TFullCache cache;
    cache.version = v;
    cache.cacheType = 2;
    test::TFullRecord png{0x0904aefe9f68e62cull, u"904aefe9f68e62c", test::MakePng(4, 3, 1)};
    png.width = 4, png.height = 3;
    // The last two numbers are 2 bytes of padding between identifier and data, and 6 bytes after
    // the data. They make the data offset and the entry size differ from a plain sum of header,
    // identifier and image.
    test::TFullRecord bmp{0x1122334455667788ull, u"1122334455667788", test::MakeBmp(40, 30, 2), 2, 6};
    // Set for every version, though only version 20 gives it back; the check below expects an
    // empty text from the others.
    bmp.extension = u"jpg";
    bmp.width = 40, bmp.height = 30;
    test::TFullRecord empty{0x0000000000000abcull, u"C:\\", {}};
    cache.records = {png, bmp, empty};
    std::vector<std::size_t> offsets;
    const Bytes file = test::BuildFullCache(cache, &offsets);

    const TWalkReport r = walk(file);
    ASSERT_TRUE(r.fileHeader);
    EXPECT_EQ(r.fileHeader->version, v);
    // The same type number names different caches: 2 is "256" up to version 21 and "48" from
    // version 30 on.
    EXPECT_EQ(fmt::CacheTypeName(v, r.fileHeader->cacheType), v <= 21 ? "256" : "48");
    ASSERT_EQ(r.records.size(), 4u) << FileNoteText(r.note); // three and the free record
    // The chain has to end exactly at the end of the file, so no byte is left unaccounted for.
    EXPECT_EQ(r.chainEnd, file.size());
    for (std::size_t i = 0; i < 4; ++i) {
        const TRecordInfo& rec = r.records[i];
        SCOPED_TRACE(i);
        ASSERT_TRUE(rec.header);
        EXPECT_EQ(rec.offset, offsets[i]);
        EXPECT_EQ(rec.record, i);
        EXPECT_EQ(rec.origin, TRecordOrigin::Chain);
        EXPECT_TRUE(rec.HeaderChecksumOk());
        EXPECT_TRUE(rec.DataChecksumOk());
        EXPECT_EQ(rec.notes.Text(), "");
    }
    const TRecordInfo& b = r.records[1];
    EXPECT_EQ(b.header->hash, 0x1122334455667788ull);
    EXPECT_EQ(b.identifier, u"1122334455667788");
    EXPECT_EQ(b.header->paddingSize, 2u);
    // The identifier has 16 UTF-16 units, which are 32 bytes, and the 2 bytes of padding come
    // before the data.
    EXPECT_EQ(b.dataOffset, offsets[1] + test::FullHeaderSize(v) + 32 + 2);
    EXPECT_EQ(b.header->dataSize, bmp.data.size());
    // The entry size also counts the 6 bytes after the data, so it cannot be derived from the data
    // size alone.
    EXPECT_EQ(b.header->entrySize, test::FullHeaderSize(v) + 32 + 2 + bmp.data.size() + 6);
    EXPECT_EQ(b.header->extension, v == 20 ? u"jpg" : u"");
    // Width and height are stored from version 30 on. Older versions must give no value, which a
    // reader can tell apart from a stored 0.
    EXPECT_EQ(b.header->width, v >= 30 ? std::optional<std::uint32_t>(40) : std::nullopt);
    EXPECT_EQ(b.header->height, v >= 30 ? std::optional<std::uint32_t>(30) : std::nullopt);
    EXPECT_TRUE(r.records[3].IsFree());

    // The database object keeps its own rules: it reads 21 and 32 as before.
    if (v == 21 || v == 32) {
        test::TScratchDir dir;
        test::WriteFile(dir / "thumbcache_48.db", file);
        const auto db = TVLThumbsDB::CreateBuffered(dir / "thumbcache_48.db");
        // Only the PNG and the bitmap count here. The record without data and the free record,
        // which the walk does report, are left out, so indexes in the two results need not match
        // in general.
        ASSERT_EQ(db->NumThumbs(), 2);
        EXPECT_EQ(db->ThumbnailImages[1].fileOffset, b.dataOffset);
        EXPECT_EQ(db->ThumbnailImages[1].ThumbName, u"1122334455667788");
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, EveryVersionTest, ::testing::Values(20u, 21u, 30u, 31u, 32u));

// A type number has a meaning only together with its version: 5 is unknown in 21, "1024" in 30 and
// "768" in 32. Version 26 has names in this table even though the walk reads no records from it.
TEST(FormatTableTest, CacheTypeNamesPerVersion) {
    struct Case {
        std::uint32_t version, type;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {21, 0, "32"},
        {21, 4, "sr"},
        {21, 5, std::nullopt},
        {30, 5, "1024"},
        {30, 8, "exif"},
        {30, 9, std::nullopt},
        {31, 6, "1600"},
        {31, 10, "wide_alternate"},
        {32, 5, "768"},
        {32, 8, "2560"},
        {32, 13, "custom_stream"},
        {32, 14, std::nullopt},
        {32, 0xFFFFFFFF, std::nullopt},
        {26, 0, "16"},
        {99, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::CacheTypeName(c.version, c.type), c.name) << c.version << "/" << c.type;
}

// The lead bytes always give a kind and fall back to Bitmap, even for "GIF" or no data at all. The
// signature check is stricter and gives nullptr when in doubt: 0x89 "PNG" without the four bytes
// after it is Png for the first and nothing for the second.
TEST(FormatTableTest, KindsByLeadBytesForTheWindowBySignatureForTheReport) {
    struct Case {
        Bytes data;
        TThumbKind lead;
        const char* strict; // report kind, or nullptr
    };
    const Case cases[] = {
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0}, TThumbKind::Png, "png"},
        {{0x89, 'P', 'N', 'G'}, TThumbKind::Png, nullptr},
        {{0xFF, 0xD8, 0xFF, 0xE1}, TThumbKind::Jpeg, "jpg"},
        {{0xFF, 0xD8}, TThumbKind::Jpeg, nullptr},
        {{'B', 'M', 0}, TThumbKind::Bitmap, "bmp"},
        {{'G', 'I', 'F'}, TThumbKind::Bitmap, nullptr},
        {{0x89}, TThumbKind::Bitmap, nullptr},
        {{}, TThumbKind::Bitmap, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThumbKindOf(c.data), c.lead);
        const TThumbKindInfo* k = ThumbKindBySignature(c.data);
        EXPECT_EQ(k ? std::string(k->name) : "", c.strict ? c.strict : "");
    }
    EXPECT_STREQ(ThumbKindName(TThumbKind::Jpeg), "jpg");
    EXPECT_EQ(std::u16string(ThumbKindExtension(TThumbKind::Png)), u".png");
}

TEST(FormatTableTest, PreReleaseAndUnknownVersionsGiveNoRecords) {
    for (const std::uint32_t v : {26u, 28u, 33u}) {
        Bytes file = test::BuildFullCache({});
        // The version follows the four signature bytes, lowest byte first, so one byte is enough
        // to set 26, 28 or 33. The note has to name that number.
        file[4] = static_cast<std::uint8_t>(v);
        const TWalkReport r = walk(file);
        EXPECT_TRUE(r.records.empty());
        EXPECT_NE(FileNoteText(r.note).find(std::to_string(v)), std::string::npos) << FileNoteText(r.note);
    }
}

// ---- damage and remnants -----------------------------------------------------------

TEST(RecordWalkTest, DamageIsReportedPerRecordAndTheRestStays) {
    test::TFullCache cache;
    test::TFullRecord good{0x10, u"10", test::MakePng(2, 2)};
    test::TFullRecord badHead = good;
    badHead.hash = 0x20;
    badHead.badHeaderChecksum = true;
    test::TFullRecord badData = good;
    badData.hash = 0x30;
    badData.badDataChecksum = true;
    // Wrong checksums leave the sizes intact, so the chain runs on through both damaged records to
    // the last good one. The free record at the end makes five.
    cache.records = {good, badHead, badData, good};
    const TWalkReport r = walk(test::BuildFullCache(cache));
    ASSERT_EQ(r.records.size(), 5u);
    EXPECT_FALSE(r.records[1].HeaderChecksumOk());
    EXPECT_TRUE(r.records[1].DataChecksumOk());
    // The tests look for parts of the German note texts, so changing the wording in the reader
    // means changing it here too.
    EXPECT_NE(r.records[1].notes.Text().find("Kopfprüfsumme"), std::string::npos);
    EXPECT_TRUE(r.records[2].HeaderChecksumOk());
    EXPECT_FALSE(r.records[2].DataChecksumOk());
    EXPECT_NE(r.records[2].notes.Text().find("Datenprüfsumme"), std::string::npos);
    EXPECT_EQ(r.records[3].notes.Text(), "");
}

TEST(RecordWalkTest, CutFilesEndTheChainWithANote) {
    test::TFullCache cache;
    // Without free space the second record ends the file, and even a cut of one byte damages it.
    cache.freeSpan = 0;
    cache.records = {{0x10, u"10", test::MakePng(2, 2)}, {0x20, u"20", test::MakePng(3, 3)}};
    std::vector<std::size_t> offsets;
    const Bytes whole = test::BuildFullCache(cache, &offsets);
    struct Case {
        std::size_t cutAt;
        std::size_t records;
        const char* note;
    };
    // The cuts fall in the last byte of the record, just behind its header, and inside the header.
    // In each case the cut record is still listed, carries the note, and leaves the first record
    // untouched.
    const Case cases[] = {
        {whole.size() - 1, 2, "Datensatz reicht über das Dateiende hinaus"},
        {offsets[1] + 60, 2, "Datensatz reicht über das Dateiende hinaus"},
        {offsets[1] + 20, 2, "Datensatzkopf vom Dateiende abgeschnitten"},
    };
    for (const auto& c : cases) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.cutAt));
        const TWalkReport r = walk(cut);
        ASSERT_EQ(r.records.size(), c.records) << c.cutAt;
        EXPECT_NE(r.records.back().notes.Text().find(c.note), std::string::npos) << r.records.back().notes.Text();
        EXPECT_EQ(r.records[0].notes.Text(), "");
    }
}

TEST(RecordWalkTest, ScanFindsOnlyChecksumVerifiedRecordsPastTheChain) {
    test::TFullCache cache;
    cache.records = {{0x10, u"10", test::MakePng(2, 2)}};
    cache.freeSpan = 8192;
    const test::TFullRecord lost{0xABCDEF, u"abcdef", test::MakeBmp(8, 8, 3)};
    test::TFullRecord forged = lost;
    forged.badHeaderChecksum = true;
    // The two hidden records differ only in the header checksum. The one at 100 must be passed
    // over and the one at 2000 found, which shows that the checksum decides and not the signature.
    cache.hidden = {{100, forged}, {2000, lost}};
    Bytes file = test::BuildFullCache(cache);
    const char junk[] = "CMMMCMMMCMM"; // signatures without a record
    // Copies 11 characters without the closing zero: two whole signatures and a cut one. They end
    // nine bytes before the end of the file, so the scan also meets signatures with no room for a
    // header behind them.
    std::copy(junk, junk + 11, file.end() - 20);
    const TWalkReport r = walk(file);
    // The chain gives the first record and the free one; the scan adds one more, numbered on from
    // them.
    ASSERT_EQ(r.records.size(), 3u);
    const TRecordInfo& found = r.records[2];
    EXPECT_EQ(found.origin, TRecordOrigin::Scan);
    EXPECT_EQ(found.record, 2u);
    EXPECT_EQ(found.header->hash, 0xABCDEFu);
    EXPECT_EQ(found.identifier, u"abcdef");
    EXPECT_TRUE(found.DataChecksumOk());

    // A chain broken by a bad entry size: the scan picks up the records behind it.
    test::TFullCache broken;
    broken.records = {{0x10, u"10", test::MakePng(2, 2)}, {0x20, u"20", test::MakePng(2, 2)}};
    std::vector<std::size_t> offsets;
    Bytes b = test::BuildFullCache(broken, &offsets);
    b[offsets[0] + 4] = 8; // entry size below the header size; its checksum now fails too
    const TWalkReport rb = walk(b);
    // Only a lower bound, since the checks below need just the first two entries: the damaged
    // record from the chain, then the intact one behind it. The latter now counts as a scan result
    // because the chain no longer leads to it.
    ASSERT_GE(rb.records.size(), 3u);
    EXPECT_NE(rb.records[0].notes.Text().find("kleiner als der Kopf"), std::string::npos);
    EXPECT_EQ(rb.records[1].origin, TRecordOrigin::Scan);
    EXPECT_EQ(rb.records[1].header->hash, 0x20u);
}

TEST(RecordWalkTest, IdentifiersThatAreNotUtf16AreReplacedAndNoted) {
    struct Case {
        Bytes bytes;
        std::u16string text;
        bool valid;
    };
    // Units are read low byte first: 3D D8 00 DE is D83D DE00, the surrogate pair for U+1F600. A
    // lone surrogate or a single byte left over becomes one U+FFFD, and the text around it is kept
    // even when the result is false.
    const Case cases[] = {
        {{'a', 0, 'b', 0}, u"ab", true},           {{0x3D, 0xD8, 0x00, 0xDE}, u"\U0001F600", true},
        {{0x3D, 0xD8, 'a', 0}, u"\uFFFDa", false}, // lone high surrogate
        {{0x00, 0xDC}, u"\uFFFD", false},          // lone low surrogate
        {{'a', 0, 'b'}, u"a\uFFFD", false},        // odd byte count
    };
    for (const auto& c : cases) {
        std::u16string out;
        EXPECT_EQ(DecodeIdentifier(c.bytes, out), c.valid);
        EXPECT_EQ(out, c.text);
    }
}

TEST(RecordWalkTest, HostileSizesNeitherCrashNorAllocate) {
    test::TFullCache cache;
    cache.records = {{0x10, u"10", test::MakePng(2, 2)}};
    std::vector<std::size_t> offsets;
    const Bytes base = test::BuildFullCache(cache, &offsets);
    for (const std::size_t field : {4u, 16u, 20u, 24u}) { // entry, identifier, padding, data size
        Bytes b = base;
        // Sets the field to 4294967295. Added to a header of 56 bytes in 32 bits this would wrap
        // round to 55 and look harmless, so a size check has to calculate in a wider type or
        // compare with the bytes left.
        for (int k = 0; k < 4; ++k)
            b[offsets[0] + field + static_cast<std::size_t>(k)] = 0xFF;
        const TWalkReport r = walk(b);
        // The record must still be listed with a note, not silently dropped.
        ASSERT_FALSE(r.records.empty()) << field;
        EXPECT_NE(r.records[0].notes.Text(), "") << field;
    }
}

// ---- index files -------------------------------------------------------------------

TEST(IdxTest, EveryVersionRoundTripsItsSlots) {
    for (const std::uint32_t v : {20u, 21u, 30u, 31u, 32u}) {
        SCOPED_TRACE(v);
        // With 13 slots, two hashes that are 13 apart leave the same remainder and compete for one
        // slot. Both must be found again with their own offsets.
        const std::vector<test::TIdxSlotSpec> slots = {
            {0x0924bc51f9b84ee8ull, 0x08006002, false, {{2, 680}}},
            {0x0924bc51f9b84ee8ull + 13, 0, true, {{0, 24}, {3, 152}}}, // lands on the slot above, probes on
        };
        const Bytes file = test::BuildIdx(v, 13, slots);
        const auto idx = fmt::ParseIdx(file);
        ASSERT_TRUE(idx);
        EXPECT_EQ(idx->version, v);
        EXPECT_EQ(idx->slotsTotal, 13u);
        EXPECT_EQ(idx->slotsUsed, 2u);
        EXPECT_EQ(idx->note, "");
        ASSERT_EQ(idx->slots.size(), 2u);
        // Probing decides where a slot ends up in the table, so the checks look slots up by hash
        // and not by position.
        std::map<std::uint64_t, fmt::TIdxSlot> byHash;
        for (const auto& s : idx->slots)
            byHash[s.hash] = s;
        const auto& a = byHash.at(0x0924bc51f9b84ee8ull);
        // Each slot has one offset per cache type of its version, and the type number is the
        // index: offset 680 was written for type 2 and is read at [2].
        ASSERT_EQ(a.offsets.size(), fmt::CacheTypeCount(v));
        EXPECT_EQ(a.offsets[2], 680u);
        EXPECT_EQ(byHash.at(0x0924bc51f9b84ee8ull + 13).offsets[3], 152u);
        EXPECT_EQ(a.flags, 0x08006002u);
    }
}

TEST(IdxTest, FlagsGiveTheLargestCopysSize) {
    struct Case {
        std::uint32_t version, flags;
        std::optional<std::uint32_t> width, height;
        std::optional<bool> noImage;
    };
    // In version 21, 0x08006002 shifted right by 19 is 256, and its lower half 0x6002 shifted
    // right by 7 is 192; 0x03002401 gives 96 and 72 the same way. In version 32 the lower half
    // 0x0060 is 96 directly. The same flags under version 31 give no values at all, not zeros.
    const Case cases[] = {
        {32, 0x00060060, 96, 96, std::nullopt},
        {21, 0x08006002, 256, 192, false},
        {21, 0x03002401, 96, 72, false},
        {21, 0x80000002, 0, 0, true},
        {31, 0x00060060, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        fmt::TIdxSlot s;
        s.flags = c.flags;
        fmt::DecodeIdxFlags(c.version, s);
        EXPECT_EQ(s.width, c.width) << c.version << " " << c.flags;
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.noImage, c.noImage);
    }
}

TEST(IdxTest, ForeignOrShortFilesAreRefusedOrNoted) {
    EXPECT_FALSE(fmt::ParseIdx(ascii("CMMM\x20\0\0\0")));
    EXPECT_FALSE(fmt::ParseIdx({}));
    Bytes cut = test::BuildIdx(32, 10, {{5, 0, false, {{4, 24}}}});
    // The header survives this cut and only the table loses its end. Such a file is still parsed,
    // with a note, whereas the two inputs above give no result.
    cut.resize(cut.size() - 100);
    const auto idx = fmt::ParseIdx(cut);
    ASSERT_TRUE(idx);
    EXPECT_NE(idx->note, "");
}

// ---- the public Windows 10 set -----------------------------------------------------

class PublicSetTest : public ::testing::Test {
protected:
    const fs::path dir = fs::path(ORV_TESTDATA_DIR) / "search-win10";
    // Only the index file is looked for; the cache files are expected beside it. Without the set
    // the tests are skipped and do not fail.
    void SetUp() override {
        if (!fs::exists(dir / "thumbcache_idx.db"))
            GTEST_SKIP() << "test data not reachable from here: " << dir.string();
    }
};

// Checks the index and the caches against each other: file sizes, record counts, and for each slot
// that the offset leads to a record with the slot's hash.
TEST_F(PublicSetTest, EveryChecksumHoldsAndTheIndexPointsAtRecordsOfTheSameHash) {
    const Bytes idxBytes = test::ReadFile(dir / "thumbcache_idx.db");
    const auto idx = fmt::ParseIdx(idxBytes);
    ASSERT_TRUE(idx);
    EXPECT_EQ(idx->slotsUsed, 126u);
    EXPECT_EQ(idx->slotsTotal, 202u);
    EXPECT_EQ(idx->tableStart, 0x90u);
    EXPECT_EQ(idx->slots.size(), 126u);
    EXPECT_EQ(idx->note, "");
    const std::map<std::string, std::uint32_t> types = {{"16", 0}, {"32", 1}, {"48", 2}, {"96", 3}, {"256", 4}};
    for (const auto& [name, type] : types) {
        SCOPED_TRACE(name);
        const Bytes file = test::ReadFile(dir / ("thumbcache_" + name + ".db"));
        const TWalkReport r = walk(file);
        ASSERT_TRUE(r.fileHeader);
        EXPECT_EQ(r.fileHeader->cacheType, type);
        EXPECT_EQ(idx->cacheSizes.at(type), file.size());
        // Maps the start of each live record to its hash, so the index offsets can be checked
        // after the walk. Free records stay out, as no slot may point at one.
        std::map<std::uint64_t, std::uint64_t> hashAt;
        std::uint32_t live = 0;
        for (const auto& rec : r.records) {
            EXPECT_TRUE(rec.HeaderChecksumOk()) << rec.offset;
            EXPECT_TRUE(rec.DataChecksumOk()) << rec.offset;
            EXPECT_EQ(rec.notes.Text(), "") << rec.offset;
            EXPECT_EQ(rec.origin, TRecordOrigin::Chain);
            if (rec.IsFree())
                continue;
            ++live;
            hashAt[rec.offset] = rec.header->hash;
            // A hex identifier is the hash without leading zeros.
            const std::string id(rec.identifier.begin(), rec.identifier.end());
            // Not every identifier is a hash in hex, so others are passed over. The limit of 16
            // digits keeps std::stoull within 64 bits; a longer text would make it throw.
            if (!id.empty() && id.size() <= 16 && id.find_first_not_of("0123456789abcdef") == std::string::npos) {
                EXPECT_EQ(std::stoull(id, nullptr, 16), rec.header->hash) << id;
            }
        }
        EXPECT_EQ(live, idx->cacheCounts.at(type));
        for (const auto& slot : idx->slots) {
            const std::uint32_t off = slot.offsets.at(type);
            // Both values mean that this cache holds no record for the slot. Offset 0 cannot be a
            // record, since the file header stands there.
            if (off == 0 || off == fmt::kIdxOffsetAbsent)
                continue;
            // Checked before the lookup below, because operator[] would insert a hash of 0 for an
            // unknown offset.
            ASSERT_TRUE(hashAt.count(off)) << off;
            EXPECT_EQ(hashAt[off], slot.hash);
        }
    }
}

// Real records as vectors for the engine the other test did not take.
TEST_F(PublicSetTest, EveryChecksumHoldsWithTheTablesAlone) {
    // Set before the first walk, so that the walks and the checks after them both run on the
    // tables.
    fmt::SetCrc64TableOnlyForTesting(true);
    for (const char* name : {"16", "32", "48", "96", "256"}) {
        SCOPED_TRACE(name);
        const TWalkReport r = walk(test::ReadFile(dir / (std::string("thumbcache_") + name + ".db")));
        ASSERT_FALSE(r.records.empty());
        for (const auto& rec : r.records) {
            EXPECT_TRUE(rec.HeaderChecksumOk()) << rec.offset;
            EXPECT_TRUE(rec.DataChecksumOk()) << rec.offset;
        }
    }
    fmt::SetCrc64TableOnlyForTesting(false);
}

TEST_F(PublicSetTest, KnownRecordOfThe48PixelCache) {
    const TWalkReport r = walk(test::ReadFile(dir / "thumbcache_48.db"));
    ASSERT_FALSE(r.records.empty());
    const TRecordInfo& rec = r.records[0];
    EXPECT_EQ(rec.offset, 24u);
    EXPECT_EQ(rec.header->hash, 0x14689f01a6e63900ull);
    EXPECT_EQ(rec.identifier, u"14689f01a6e63900");
    // The record starts at 24; 56 bytes of header, 32 of identifier and 2 of padding lead to 114.
    EXPECT_EQ(rec.dataOffset, 114u);
    EXPECT_EQ(rec.header->paddingSize, 2u);
    EXPECT_EQ(rec.header->dataSize, 9366u);
    EXPECT_EQ(rec.header->width, 48u);
    EXPECT_EQ(rec.header->height, 48u);
    EXPECT_EQ(rec.header->dataChecksum, 0x8BBCF1ED8BA047C2ull);
    EXPECT_EQ(rec.header->headerChecksum, 0x6846804A41416C86ull);
}

} // namespace
} // namespace orv
