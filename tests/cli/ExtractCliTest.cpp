// orvanta-cli extract with provenance: files named after their record, the exact stored
// bytes, names kept apart across inputs, nothing replaced, and a manifest whose every
// row traces a file to its record and says whether the file read back unchanged.
#include "CacheWriter.h"
#include "ExtractCommand.h"
#include "FileSizeLimit.h"
#include "FormatWriter.h"
#include "OrvantaCli.h"
#include "Sha256.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Runs the extract command in process through cli::Run and compares its exit code, German
// messages, saved files and CSV manifest with a cache that the test itself has written. writeCache
// fills the fixture's layout and offsets, and recordOffset, rec and row read them to work out what
// the run must produce, so they describe the cache written last. A test writes its cache first,
// then calls run, and then looks at the folder through namesIn and at the manifest through
// csvLines. Tests that need a damaged file or a refused write set up a hook or a size limit around
// the run.
struct TRun {
    int rc;
    std::string out, err;
};

TRun run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int rc = cli::Run(args, out, err);
    return {rc, out.str(), err.str()};
}

// Reads in binary so that no platform turns CRLF into LF before the check. A file that cannot be
// opened gives no lines, which the callers' size checks catch. The split knows nothing of quotes,
// so an identifier holding a line break would come out as two lines.
std::vector<std::string> csvLines(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find("\r\n", pos);
        // EXPECT_NE records the failure but does not leave the function, so the break below is
        // needed: npos + 2 wraps round to 1 and the loop would start again near the beginning of
        // the text.
        EXPECT_NE(end, std::string::npos) << "every line ends in CRLF";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// A set, because directory_iterator gives names in no fixed order. Only the top level is read, and
// folders count as names too.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::string sha(const Bytes& b) { return DigestHex(Sha256(b)); }

// Six path columns follow "verified". The rows here end in six commas after true or false, that is
// six empty fields.
const char* const kHeader =
    "saved_name,file,record,entry,offset,data_offset,hash,identifier,data_size,sha256,verified,path,path_modified,"
    "path_created,path_accessed,path_size,path_indexed";

class ExtractCliTest : public ::testing::Test {
protected:
    test::TScratchDir dir;
    // Must stay below dir: members are built in the order they are declared, and this one and out
    // both use dir in their initialisers.
    test::TScopedTempDir tmpEnv{dir.path()};
    test::TFullCache layout;
    std::vector<std::size_t> offsets; // per chain record, the free record last
    fs::path out = dir / "out";

    // A v32 "_256" cache: pictures that decode, stored bytes that do not, data of no
    // known kind, a record without data, and a picture found past the chain.
    fs::path writeCache(const fs::path& file, std::uint8_t seed = 1) {
        // Starting from an empty layout keeps a second cache in the same test from inheriting
        // anything from the first.
        layout = {};
        layout.version = 32;
        layout.cacheType = 4;
        // The first identifier has characters that Windows forbids in file names, the second a
        // comma and quotes that CSV must escape. Record 2 starts with a JPEG's first bytes but
        // holds no picture. The seed goes into the data of records 0 to 3, so caches written with
        // different seeds can be told apart by content.
        layout.records = {{0x0904aefe9f68e62cull, u"a?b:c\\d", test::MakePng(3, 3, seed), 6},
                          {0x11ull, u"we,ird \"id\"", test::MakeBmp(2, 2, seed)},
                          {0x22ull, u"broken", Bytes{0xFF, 0xD8, 0xFF, 0, seed}},
                          {0x33ull, u"text", Bytes{'h', 'i', seed}},
                          {0x44ull, u"empty", {}}};
        // The chain holds records 0 to 4 and the free record is 5, so this one past the chain is
        // expected as record 6.
        layout.hidden = {{400, {0xDEADull, u"dead", test::MakePng(2, 1, seed)}}};
        fs::create_directories(file.parent_path());
        test::WriteFile(file, test::BuildFullCache(layout, &offsets));
        return file;
    }
    fs::path cache() { return writeCache(dir / "thumbcache_256.db"); }

    // For 0 to 4 this is the chain offset. Any other index means the hidden record, 400 bytes
    // after the start of the free record at offsets[5]; so pass 6 for it, as 5 would give the same
    // answer.
    std::size_t recordOffset(std::size_t record) const {
        return record < layout.records.size() ? offsets[record] : offsets[layout.records.size()] + 400;
    }
    // The reference points into layout and the next writeCache replaces what it refers to, so a
    // test that writes several caches copies the data first.
    const test::TFullRecord& rec(std::size_t record) const {
        return record < layout.records.size() ? layout.records[record] : layout.hidden[0].second;
    }
    // The manifest row the run must write for a record.
    std::string row(const std::string& saved, const std::string& file, std::size_t record, const std::string& entry,
                    const std::string& id) const {
        const auto& r = rec(record);
        // 16 hex digits and the terminating zero. The padding with zeros matters: 0x11 must read
        // 0000000000000011, the same form as in the file name.
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(r.hash));
        // The data start 56 bytes after the record's offset, plus two bytes for each UTF-16 unit
        // of the identifier, plus the padding. For record 0, with 7 units, that is 56 + 14 = 70
        // and the padding. Only id may need CSV quotes, and the caller passes it already quoted.
        return saved + "," + file + "," + std::to_string(record) + "," + entry + "," +
               std::to_string(recordOffset(record)) + "," +
               std::to_string(recordOffset(record) + 56 + 2 * r.identifier.size() + r.padding) + "," + hash + "," + id +
               "," + std::to_string(r.data.size()) + "," + sha(r.data) + ",true,,,,,,";
    }

    void SetUp() override { fs::create_directory(out); }
    // The hook a test sets captures that test's locals by reference, so it must not outlive the
    // test.
    void TearDown() override { cli::SetReadBackHookForTesting(nullptr); }
};

TEST_F(ExtractCliTest, EntryNamesAndTheManifestTraceEachPictureToItsRecord) {
    const fs::path c = cache();
    const fs::path m = dir / "manifest.csv";
    const TRun r = run({"extract", c.string(), out.string(), "--names", "entry", "--manifest", m.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Five records have data: 0, 1 and 6 decode and are saved, 2 and 3 are skipped. Record 4 has
    // no data and counts as neither.
    EXPECT_EQ(r.out, "3 Bilder gespeichert, 2 übersprungen\n") << "the broken JPEG and the text do not decode";

    // What decodes, chain and scan alike; never the identifier in a name.
    const std::string png0 = "thumbcache_256_0_0904aefe9f68e62c.png", bmp1 = "thumbcache_256_1_0000000000000011.bmp",
                      png6 = "thumbcache_256_6_000000000000dead.png";
    // Comparing the whole folder also catches a file that should not be there, such as a leftover
    // temporary one.
    EXPECT_EQ(namesIn(out), (std::set<std::string>{png0, bmp1, png6}));
    EXPECT_EQ(test::ReadFile(out / png0), rec(0).data);
    EXPECT_EQ(test::ReadFile(out / bmp1), rec(1).data);
    EXPECT_EQ(test::ReadFile(out / png6), rec(6).data);

    const auto lines = csvLines(m);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(lines[1], row(png0, c.string(), 0, "0", "a?b:c\\d"));
    // The comma puts the field in quotes, and each quote inside it is doubled.
    EXPECT_EQ(lines[2], row(bmp1, c.string(), 1, "1", "\"we,ird \"\"id\"\"\""));
    EXPECT_EQ(lines[3], row(png6, c.string(), 6, "", "dead")) << "a record found by the scan has no entry";
}

TEST_F(ExtractCliTest, AllSavesTheExactStoredBytesOfEveryRecordWithData) {
    const fs::path c = cache();
    const fs::path m = dir / "m.csv";
    // Also covers the other way to write the arguments: options before the paths, and values
    // joined with an equals sign.
    const TRun r = run({"extract", "--all", "--names=entry", "--manifest=" + m.string(), c.string(), out.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "5 Bilder gespeichert, 0 übersprungen\n");
    // The ending follows the stored bytes, not whether they decode: record 2 becomes .jpg for its
    // first bytes, and the text of record 3, of no known kind, becomes .bin.
    const std::vector<std::pair<std::string, std::size_t>> expected = {{"thumbcache_256_0_0904aefe9f68e62c.png", 0},
                                                                       {"thumbcache_256_1_0000000000000011.bmp", 1},
                                                                       {"thumbcache_256_2_0000000000000022.jpg", 2},
                                                                       {"thumbcache_256_3_0000000000000033.bin", 3},
                                                                       {"thumbcache_256_6_000000000000dead.png", 6}};
    std::set<std::string> names;
    for (const auto& [name, record] : expected) {
        names.insert(name);
        EXPECT_EQ(test::ReadFile(out / name), rec(record).data) << name;
    }
    EXPECT_EQ(namesIn(out), names) << "the record without data gives no file";
    const auto lines = csvLines(m);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], row(expected[2].first, c.string(), 2, "2", "broken"));
    EXPECT_EQ(lines[4], row(expected[3].first, c.string(), 3, "3", "text"));
}

// Two folders with the same cache names: the later input's files carry its position.
// Names are compared without case, as Windows would.
TEST_F(ExtractCliTest, SameNamesFromALaterInputGetItsPosition) {
    const fs::path a = writeCache(dir / "a" / "thumbcache_256.db", 1);
    // Copied now, because the next writeCache overwrites the layout that rec reads.
    const Bytes a0 = rec(0).data;
    // An index file beside the cache adds no pictures: four caches with five records that hold
    // data give the 20 files expected below.
    test::WriteFile(dir / "a" / "thumbcache_idx.db", test::BuildIdx(32, 16, {}));
    const fs::path b = writeCache(dir / "b" / "thumbcache_256.db", 2);
    const Bytes b0 = rec(0).data;
    const fs::path b32 = writeCache(dir / "b" / "thumbcache_32.db", 3);
    const Bytes b32data = rec(0).data;
    const fs::path c = writeCache(dir / "c" / "Thumbcache_256.db", 4);
    const Bytes c0 = rec(0).data;
    const fs::path m = dir / "m.csv";
    const TRun r = run({"extract", (dir / "a").string(), (dir / "b").string(), c.string(), out.string(), "--all",
                        "--names", "entry", "--manifest", m.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "20 Bilder gespeichert, 0 übersprungen\n");
    EXPECT_EQ(test::ReadFile(out / "thumbcache_256_0_0904aefe9f68e62c.png"), a0);
    // The prefix is the position of the input on the command line, not of the cache. Folder b is
    // input 2 and holds two caches, so the fourth cache, given as input 3, gets "3-".
    EXPECT_EQ(test::ReadFile(out / "2-thumbcache_256_0_0904aefe9f68e62c.png"), b0);
    EXPECT_EQ(test::ReadFile(out / "thumbcache_32_0_0904aefe9f68e62c.png"), b32data) << "no clash, no prefix";
    EXPECT_EQ(test::ReadFile(out / "3-Thumbcache_256_0_0904aefe9f68e62c.png"), c0);
    EXPECT_EQ(namesIn(out).size(), 20u);

    const auto lines = csvLines(m);
    ASSERT_EQ(lines.size(), 21u);
    // The cast is for Windows, where the preferred separator is a wchar_t.
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    EXPECT_EQ(lines[6].rfind("2-thumbcache_256_0_0904aefe9f68e62c.png," + (dir / "b").string() + sep +
                                 "thumbcache_256.db,0,0,",
                             0),
              0u)
        << lines[6];
    EXPECT_EQ(lines[16].rfind("3-Thumbcache_256_0_0904aefe9f68e62c.png," + c.string() + ",", 0), 0u) << lines[16];
}

TEST_F(ExtractCliTest, AnInputThatGivesNoFilesTakesNoName) {
    // A file of that name that is no cache saves nothing, so it pushes no prefix onto
    // the cache of the same name that follows.
    fs::create_directories(dir / "x");
    test::WriteFile(dir / "x" / "thumbcache_256.db", Bytes{'n', 'o'});
    const fs::path a = writeCache(dir / "a" / "thumbcache_256.db", 1);
    const TRun r = run(
        {"extract", (dir / "x" / "thumbcache_256.db").string(), a.string(), out.string(), "--all", "--names", "entry"});
    // One bad input fails the exit code but does not stop the run: the cache after it is still
    // saved.
    EXPECT_EQ(r.rc, 1) << "the file that is no cache";
    EXPECT_TRUE(fs::exists(out / "thumbcache_256_0_0904aefe9f68e62c.png")) << r.err;
}

TEST_F(ExtractCliTest, ExistingFilesAndManifestsAreNeverReplaced) {
    const fs::path c = cache();
    const std::string taken = "thumbcache_256_1_0000000000000011.bmp";
    test::WriteFile(out / taken, {'k'});
    const fs::path m = dir / "m.csv";
    TRun r = run({"extract", c.string(), out.string(), "--names", "entry", "--manifest", m.string()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("Datei besteht bereits, nicht ersetzt: " + taken), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadFile(out / taken), Bytes{'k'});
    // The file that was there before, and records 0 and 6.
    EXPECT_EQ(namesIn(out).size(), 3u) << "the others are saved";
    auto lines = csvLines(m);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("thumbcache_256_0_", 0), 0u);
    EXPECT_EQ(lines[2].rfind("thumbcache_256_6_", 0), 0u) << "only what this run wrote is listed";

    // The manifest is evidence of a run too: a second run does not overwrite it.
    const fs::path empty = dir / "empty";
    // A fresh, empty output folder leaves the manifest as the only thing that can clash.
    fs::create_directory(empty);
    const Bytes before = test::ReadFile(m);
    r = run({"extract", c.string(), empty.string(), "--names", "entry", "--manifest", m.string()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("Manifest besteht bereits"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadFile(m), before);
    EXPECT_TRUE(fs::is_empty(empty)) << "nothing is saved when the manifest cannot be written";
}

// A medium that changes what was written: the file under its final name is read back,
// and every way it can differ fails the run with the reason.
TEST_F(ExtractCliTest, AFileThatReadsBackDifferentlyFailsTheRun) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a changed byte",
         [](const fs::path& p) {
             Bytes b = test::ReadFile(p);
             // Flips one bit and keeps the length, so only the hash can tell the difference.
             b[b.size() / 2] ^= 0x01;
             fs::remove(p);
             test::WriteFile(p, b);
         },
         "zurückgelesen mit anderem SHA-256"},
        {"a byte more", [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << 'x'; },
         "zurückgelesen: mehr als"},
        {"cut short", [](const fs::path& p) { fs::resize_file(p, 1); }, "zurückgelesen: 1 statt"},
        {"gone", [](const fs::path& p) { fs::remove(p); }, "kann nicht zurückgelesen werden"},
    };
    const fs::path c = cache();
    const std::string victim = "thumbcache_256_1_0000000000000011.bmp";
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The increment is in the second declarator, so both names of a round carry the same
        // number: o0 and m0.csv, then o1 and m1.csv.
        const fs::path o = dir / ("o" + std::to_string(n)), m = dir / ("m" + std::to_string(n++) + ".csv");
        fs::create_directory(o);
        // Only the victim is damaged, so the other rows must still say true. Each round replaces
        // the hook, whose references to k and victim hold while run is under way.
        cli::SetReadBackHookForTesting([&](const fs::path& p) {
            if (p.filename() == victim)
                k.damage(p);
        });
        const TRun r = run({"extract", c.string(), o.string(), "--names", "entry", "--manifest", m.string()});
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("Prüfung fehlgeschlagen: " + victim + " " + k.reason), std::string::npos) << r.err;
        const auto lines = csvLines(m);
        // A failed check does not stop the run: record 6 comes after the victim and is still
        // saved, checked and listed.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1].substr(lines[1].size() - 11), ",true,,,,,,");
        EXPECT_EQ(lines[2].rfind(victim, 0), 0u);
        EXPECT_EQ(lines[2].substr(lines[2].size() - 12), ",false,,,,,,") << "the row keeps the stored bytes' hash";
        EXPECT_NE(lines[2].find(sha(rec(1).data)), std::string::npos);
        EXPECT_EQ(lines[3].substr(lines[3].size() - 11), ",true,,,,,,");
    }
}

// A disk that refuses a write stops the run at once, saying why in German.
TEST_F(ExtractCliTest, AFailedWriteStopsTheRunWithTheReason) {
    const fs::path c = cache();
    TRun r;
    {
        // Eight bytes are fewer than the first picture or the manifest's header needs, so both
        // writes must fail. The block ends the limit's life before the results are checked.
        test::TFileSizeLimit full(8);
        r = run(
            {"extract", "--all", c.string(), out.string(), "--names", "entry", "--manifest", (dir / "m.csv").string()});
    }
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("Datensatz 0 konnte nicht gespeichert werden: Datei zu groß ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Manifest konnte nicht geschrieben werden: Datei zu groß"), std::string::npos) << r.err;
    // The record that failed counts neither as saved nor as skipped.
    EXPECT_EQ(r.out, "0 Bilder gespeichert, 0 übersprungen (abgebrochen)\n");
    EXPECT_TRUE(fs::is_empty(out)) << "nothing half-written is left";
}

// Without --names entry the saving stays as it was: random names, the window's entries;
// a folder stands for its caches, and a manifest can be asked for as well.
TEST_F(ExtractCliTest, RandomNamesStayTheDefaultForFilesAndFolders) {
    cache();
    TRun r = run({"extract", dir.path().string(), out.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The chain has four entries with data: records 0 and 1 decode, 2 and 3 do not.
    EXPECT_EQ(r.out, "2 Bilder gespeichert, 2 übersprungen\n") << "the remnant past the chain is no entry";
    const std::regex random("[A-Za-z0-9]{12}\\.(png|bmp)");
    for (const auto& name : namesIn(out))
        EXPECT_TRUE(std::regex_match(name, random)) << name;

    const fs::path o = dir / "with-manifest", m = dir / "m.csv";
    fs::create_directory(o);
    r = run({"extract", "--all", (dir / "thumbcache_256.db").string(), o.string(), "--manifest", m.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "4 Bilder gespeichert, 0 übersprungen\n");
    const auto lines = csvLines(m);
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string name = lines[i].substr(0, lines[i].find(','));
        // Unlike with entry names, .bin is not among the endings allowed here, although record 3
        // holds plain text.
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9]{12}\\.(png|jpg|bmp)"))) << name;
        // A random name says nothing about its record, so the row is the only link between them.
        // Records 0 to 3 are all saved in order, which makes row i belong to record i - 1.
        EXPECT_EQ(sha(test::ReadFile(o / name)), sha(rec(i - 1).data)) << i;
        EXPECT_EQ(lines[i].substr(lines[i].size() - 11), ",true,,,,,,");
    }
}

// Needs no fixture: these arguments must be refused as wrong usage, with 2, where a run that fails
// gives 1. The last set has only one path, so input and output cannot both be given.
TEST(ExtractCliUsage, WrongNamingOrManifestArgumentsExitTwo) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"extract", "a", "b", "--names", "hash"},
                                                                  {"extract", "a", "b", "--names"},
                                                                  {"extract", "a", "b", "--manifest"},
                                                                  {"extract", "a", "--names", "entry"}}) {
        const TRun r = run(args);
        EXPECT_EQ(r.rc, 2) << args.back();
    }
}

} // namespace
} // namespace orv
