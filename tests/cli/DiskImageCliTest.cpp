// orvanta-cli on disk images: every container kind, discovery of each profile's caches and
// the volume's search index, addresses, deleted caches, carving, and that nothing is
// written to or beside an image. The images are built here from Debian's tools (sfdisk,
// mkfs.fat and mtools, mkntfs and ntfscp, qemu-img, ewfacquirestream): nothing is mounted.
#include "CacheWriter.h"
#include "DiskImage.h"
#include "DiskImageTestSupport.h"
#include "FormatWriter.h"
#include "OrvantaCli.h"
#include "Sha256.h"
#include "WindowsDbFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using namespace test::images;

// One file to put on a test volume. buildDisk reads these in list order, and on a FAT volume that
// order matters, because a later file lands in the clusters after an earlier one; the carving
// records rely on this.
struct TPlaced {
    // For a FAT volume it starts with '/', and buildDisk makes the folders along it; for an NTFS
    // volume it is a bare name, since ntfscp gets it as it stands.
    std::string path; // from the volume's root
    Bytes bytes;
    // Acted on for FAT volumes, where the file is copied in and then removed again; the NTFS
    // branch of buildDisk does not look at it.
    bool deleted = false;
};
// One volume of the disk. Its place in the vector gives its number in the addresses: parts[0]
// becomes p1, parts[1] becomes p2. An empty file list still gives a formatted volume.
struct TPartition {
    bool ntfs = false;
    std::vector<TPlaced> files;
};

constexpr std::uint64_t kMiB = 1 << 20;
// Partition k starts at 1 + 20 * k MiB, so p1 lies at byte 1048576 and p2 at 21 MiB, 22020096. The
// expected volume columns follow from this.
constexpr std::uint64_t kPartMiB = 20;
// Must agree with the -s 4 given to mkfs.fat: 4 sectors of 512 bytes. The junk files of the
// fixture are sized in this unit so that a record can end exactly at a cluster's edge.
constexpr std::uint32_t kCluster = 2048; // mkfs.fat -s 4

// A raw disk: a partition table (dos or gpt) with one volume per partition, each 20 MiB
// from 1 MiB on; FAT volumes filled with mtools, NTFS ones (files at the root only) with
// ntfscp on a volume file of their own that is then copied into place.
fs::path buildDisk(const fs::path& dir, const std::string& name, const std::string& label,
                   const std::vector<TPartition>& parts) {
    // The steps report through EXPECT, because gtest's ASSERT macros need a function that returns
    // void. A failed tool therefore shows up as a failure here while the building goes on.
    const fs::path disk = dir / name;
    const fs::path work = dir / (name + ".work");
    fs::create_directories(work);
    // One MiB before the first partition for the table and one after the last, where gpt keeps its
    // second copy. Two partitions give 42 MiB.
    const std::uint64_t size = (2 + kPartMiB * parts.size()) * kMiB;
    EXPECT_TRUE(sh("truncate -s " + std::to_string(size) + " " + disk.string()));
    // A script for sfdisk, one line per partition, with start and size in sectors of 512 bytes,
    // 2048 to the MiB. For k = 1 the line begins "start=43008, size=40960".
    std::string table = "label: " + label + "\n";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // A gpt label takes the same type GUID for both file systems; a dos label takes a number
        // that depends on the ntfs flag.
        const std::string type = label == "gpt" ? "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" : parts[k].ntfs ? "7" : "6";
        table += "start=" + std::to_string((1 + kPartMiB * k) * 2048) + ", size=" + std::to_string(kPartMiB * 2048) +
                 ", type=" + type + "\n";
    }
    test::WriteFile(work / "table", Bytes(table.begin(), table.end()));
    EXPECT_TRUE(sh("sfdisk -q " + disk.string() + " < " + (work / "table").string()));
    // Numbers the source files across all partitions, since they share one work folder.
    int n = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // In bytes. Each tool below wants another unit: dd gets MiB, mkfs.fat --offset gets
        // sectors, mtools gets bytes after "@@".
        const std::uint64_t start = (1 + kPartMiB * k) * kMiB;
        if (parts[k].ntfs) {
            const fs::path vol = work / ("ntfs" + std::to_string(k));
            EXPECT_TRUE(sh("truncate -s " + std::to_string(kPartMiB * kMiB) + " " + vol.string() +
                           " && mkntfs -F -Q -q " + vol.string()));
            for (const auto& f : parts[k].files) {
                const fs::path src = work / ("f" + std::to_string(n++));
                test::WriteFile(src, f.bytes);
                EXPECT_TRUE(sh("ntfscp -f " + vol.string() + " " + src.string() + " " + f.path));
            }
            // notrunc keeps dd from cutting the disk off where it starts to write, which would
            // lose whatever lies behind this volume. The seek counts blocks of 1 MiB, so the
            // second partition is written at 21.
            EXPECT_TRUE(sh("dd if=" + vol.string() + " of=" + disk.string() +
                           " bs=1M seek=" + std::to_string(start / kMiB) + " conv=notrunc"));
            continue;
        }
        // The last argument is the volume's size in blocks of 1 KiB, 20480 here. It has to be
        // given, as the file goes on after the partition.
        EXPECT_TRUE(sh("mkfs.fat -F 16 -s 4 --offset " + std::to_string(start / 512) + " " + disk.string() + " " +
                       std::to_string(kPartMiB * 1024)));
        // The "%s" is replaced by the tool's name, so "m%s" turns into mmd, mcopy or mdel. It
        // stands before the disk's path, so the first match is the right one. The check mtools
        // makes of the disk geometry is switched off.
        const std::string img = "MTOOLS_SKIP_CHECK=1 m%s -i " + disk.string() + "@@" + std::to_string(start) + " ";
        auto mtool = [&](const char* tool, const std::string& args) {
            std::string cmd = img;
            cmd.replace(cmd.find("%s"), 2, tool);
            EXPECT_TRUE(sh(cmd + args)) << tool << " " << args;
        };
        // Folders already made on this volume; a second mmd for a shared parent such as /Users
        // would fail.
        std::set<std::string> made;
        for (const auto& f : parts[k].files) {
            // Cuts the path at each '/' after the first character, so parents are made before
            // their children: "/junk/free.bin" gives "/junk", and the file name itself is left
            // out.
            for (std::size_t s = f.path.find('/', 1); s != std::string::npos; s = f.path.find('/', s + 1))
                if (made.insert(f.path.substr(0, s)).second)
                    mtool("md", "::" + f.path.substr(0, s));
            const fs::path src = work / ("f" + std::to_string(n++));
            test::WriteFile(src, f.bytes);
            mtool("copy", src.string() + " ::" + f.path);
        }
        // Deleting waits until every file is copied. Done earlier, a later copy could take the
        // freed clusters and overwrite the bytes that the deleted-cache and carving tests look
        // for.
        for (const auto& f : parts[k].files)
            if (f.deleted)
                mtool("del", "::" + f.path);
    }
    fs::remove_all(work);
    return disk;
}

// Begins and ends with '/', so it fits between "/Users/<name>" and a file name.
const std::string kExplorer = "/AppData/Local/Microsoft/Windows/Explorer/";
// Distinct values, so a row can be traced to the record it came from. kBobHash is the exception:
// it also sits in a cache under Documents, which the discovery test tells apart by its file.
constexpr std::uint64_t kAliceHash = 0x1111222233334444ull;
constexpr std::uint64_t kBobHash = 0x5555666677778888ull;
constexpr std::uint64_t kGoneHash = 0x9999aaaabbbbccccull;
constexpr std::uint64_t kFreeHash = 0xc0ffee0000000001ull;
constexpr std::uint64_t kCutHash = 0xc0ffee0000000002ull;

// A whole cache with one record. The hash's low byte also goes into the picture, 0x44 for alice
// and 0x88 for bob, so that the data differs as well. With offsets given, BuildFullCache reports
// where the record starts, which the index file needs.
Bytes cacheWith(std::uint64_t hash, std::vector<std::size_t>* offsets = nullptr) {
    test::TFullCache c;
    c.records.push_back({hash, u"aa11bb22", test::MakePng(8, 8, static_cast<std::uint8_t>(hash))});
    return test::BuildFullCache(c, offsets);
}

// Builds one disk for the whole suite, as the tools are slow to run for each test. The tests share
// it and must leave it unchanged; one that needs another layout builds its own image in a scratch
// folder.
class DiskImageCli : public ::testing::Test {
protected:
    // Returning early leaves FDir null, and SetUp turns that into a skip for each test. Everything
    // the tests compare with is kept in the static members, as the tests do not look at the parts
    // again.
    static void SetUpTestSuite() {
        if (!image::ImagesSupported() || !haveTools())
            return;
        // Held by a plain pointer so that the folder goes when TearDownTestSuite deletes it, not
        // at some point during the program's exit.
        FDir = new test::TScratchDir();
        std::vector<std::size_t> offsets;
        FAliceCache = cacheWith(kAliceHash, &offsets);
        // The index entry carries the offset at which alice's record really starts; the discovery
        // test expects the state "current" for that row.
        const Bytes idx =
            test::BuildIdx(32, 16, {{kAliceHash, 0, false, {{4, static_cast<std::uint32_t>(offsets[0])}}}});
        FNtfsCache = cacheWith(0x0123456789abcdefull);
        // Carving: one record whole in a deleted file, one that starts in the last bytes of a
        // deleted file's only cluster and goes on in the next cluster, which a file holds.
        const Bytes whole = test::BuildFullRecord(32, {kFreeHash, u"free", test::MakePng(6, 6, 3)});
        // The first 100 bytes fill the end of first.bin, bytes 1948 to 2047 of its single cluster,
        // and the rest opens second.bin. The two files are copied one after the other and
        // first.bin is deleted later, so the record begins in a free cluster and goes on in a used
        // one.
        const Bytes cut = test::BuildFullRecord(32, {kCutHash, u"cut", test::MakePng(6, 6, 4)});
        Bytes free(2 * kCluster, 0), first(kCluster, 0), second(kCluster, 0);
        std::copy(whole.begin(), whole.end(), free.begin() + 100);
        // Long enough that the carving test can expect a valid header checksum, and shorter than
        // the record, so that data is left over for the next cluster.
        const std::size_t head = 100;
        std::copy(cut.begin(), cut.begin() + head, first.end() - head);
        std::copy(cut.begin() + head, cut.end(), second.begin());
        const fs::path index = FDir->path() / "Windows.db";
        {
            // The inner block ends the fixture's life before the database file is read into the
            // disk's file list.
            test::TWindowsDbFixture db(index);
            db.StandardProperties();
            // Only alice's hash gets an item, so the same report shows one row with a path and,
            // for bob, one with an empty path.
            db.Item(1, kAliceHash, "C:\\Users\\alice\\Pictures\\urlaub.png");
        }
        // The first volume is FAT with all profiles and junk files; the second is NTFS with one
        // cache at its root, outside any profile, which is reached by its address and not by
        // discovery.
        std::vector<TPartition> parts(2);
        parts[0].files = {
            {"/Users/alice" + kExplorer + "thumbcache_256.db", FAliceCache},
            {"/Users/alice" + kExplorer + "thumbcache_idx.db", idx},
            {"/Users/bob" + kExplorer + "thumbcache_96.db", cacheWith(kBobHash)},
            {"/Users/bob" + kExplorer + "thumbcache_32.db", cacheWith(kGoneHash), true},
            {"/Users/bob/Documents/thumbcache_48.db", cacheWith(kBobHash)}, // not a profile's cache folder
            {"/ProgramData/Microsoft/Search/Data/Applications/Windows/Windows.db", test::ReadFile(index)},
            {"/junk/free.bin", free, true},
            {"/junk/first.bin", first, true},
            {"/junk/second.bin", second},
        };
        // Leaves the copy inside the image as the one search index there is, so a path in the
        // report must have come from there.
        fs::remove(index);
        parts[1].ntfs = true;
        parts[1].files = {{"thumbcache_1024.db", FNtfsCache}};
        // A folder of its own, so that the test that compares its listing before and after sees
        // the images and not the fixture's other files.
        FImages = FDir->path() / "images";
        fs::create_directories(FImages);
        FRaw = buildDisk(FImages, "case.raw", "dos", parts);
    }
    // Runs after a skipped suite too; deleting a null pointer does nothing.
    static void TearDownTestSuite() {
        delete FDir;
        FDir = nullptr;
    }
    // Asks for the library support first, because FDir is null in both cases and the skip should
    // name the right reason. A skip in SetUp keeps the test body from running.
    void SetUp() override {
        if (!image::ImagesSupported())
            GTEST_SKIP() << "build without image libraries";
        if (!FDir)
            GTEST_SKIP() << "image tools missing (scripts/setup installs them)";
    }
    static std::string raw() { return FRaw.string(); }

    // Null means that the suite's disk was not built.
    static inline test::TScratchDir* FDir = nullptr;
    static inline fs::path FImages, FRaw;
    static inline Bytes FAliceCache, FNtfsCache;
};

// Runs a report on the bare image, without an address, so that the program has to find the caches
// itself. The set of files is compared as a whole: the cache under Documents, the one at the NTFS
// root and the index file must not turn up as sources of records.
TEST_F(DiskImageCli, DiscoveryFindsEveryUsersCachesTheIndexAndTheSearchIndex) {
    const TRun r = run({"report", raw()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("Suchindex im Image gefunden und verwendet: " + raw() +
                         "#p1:/ProgramData/Microsoft/Search/Data/Applications/Windows/Windows.db"),
              std::string::npos)
        << r.err;
    // A later row of the same file replaces an earlier one, which loses nothing here: cacheWith
    // puts one record into each cache, and free records are skipped.
    std::map<std::string, std::map<std::string, std::string>> byFile; // data rows by file, hash
    std::set<std::string> files;
    for (const auto& row : csvRows(r.out)) {
        if (row.at("hash").empty() || row.at("hash") == "0000000000000000")
            continue; // free records
        files.insert(row.at("file"));
        byFile[row.at("file")] = row;
        EXPECT_EQ(row.at("image"), raw());
        EXPECT_EQ(row.at("volume"), "p1@1048576");
    }
    const std::string alice = raw() + "#p1:/Users/alice" + kExplorer + "thumbcache_256.db";
    const std::string bob = raw() + "#p1:/Users/bob" + kExplorer + "thumbcache_96.db";
    const std::string gone = raw() + "#p1:/Users/bob" + kExplorer + "thumbcache_32.db";
    // The deleted cache counts among the finds, next to the two live ones.
    EXPECT_EQ(files, (std::set<std::string>{alice, bob, gone}));
    // Stops before the look-up below: operator[] would add an empty row for an absent file, and
    // at() would then throw instead of giving a readable failure.
    ASSERT_TRUE(byFile.count(alice));
    const auto& a = byFile[alice];
    EXPECT_EQ(a.at("user"), "alice");
    EXPECT_EQ(a.at("hash"), hex(kAliceHash));
    EXPECT_EQ(a.at("state"), "current") << "the index file beside it, inside the image, was read";
    EXPECT_EQ(a.at("path"), "C:\\Users\\alice\\Pictures\\urlaub.png");
    EXPECT_EQ(a.at("origin"), "chain");
    EXPECT_EQ(byFile[bob].at("user"), "bob");
    EXPECT_EQ(byFile[bob].at("path"), "");
}

// Passes the caches in an order that is not grouped, then reads the user of each data row back
// from the page and checks that the users come out sorted.
TEST_F(DiskImageCli, TheHtmlReportGroupsTheCachesByUser) {
    test::TScratchDir out;
    // Lies outside any image, so its user is empty and sorts before "alice" and "bob".
    const fs::path loose = out / "loose" / "thumbcache_16.db";
    fs::create_directories(loose.parent_path());
    test::WriteFile(loose, cacheWith(0x77));
    const fs::path page = out / "page" / "report.html";
    fs::create_directories(page.parent_path());
    // Given bob, alice, bob's other cache, a loose file: listed loose, alice, bob, bob.
    const TRun r = run({"report", "--format", "html", "--out", page.string(),
                        raw() + "#p1:/Users/bob" + kExplorer + "thumbcache_96.db",
                        raw() + "#p1:/Users/alice" + kExplorer + "thumbcache_256.db",
                        raw() + "#p1:/Users/bob" + kExplorer + "thumbcache_32.db", loose.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    const Bytes html = test::ReadFile(page);
    const std::string text(html.begin(), html.end());
    // Each row: [file index,"image","volume","user",record,...
    std::vector<std::string> order;
    // Finds the data rows in the page's text: a line that starts with '[', digits and then ,". A
    // '[' at the start of some other line is passed over.
    for (std::size_t at = text.find("\n["); at != std::string::npos; at = text.find("\n[", at + 1)) {
        std::size_t p = at + 2;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])))
            ++p;
        if (p == at + 2 || text.compare(p, 2, ",\"") != 0)
            continue;
        // Takes the next three quoted strings, image, volume and user. It looks for plain quotes
        // and knows no escapes, so the names used here must not contain a quote.
        std::string fields[3];
        for (auto& f : fields) {
            const std::size_t open = text.find('"', p);
            const std::size_t close = text.find('"', open + 1);
            f = text.substr(open + 1, close - open - 1);
            p = close + 1;
        }
        order.push_back(fields[2]);
    }
    ASSERT_FALSE(order.empty()) << text;
    // Sorted, with "" first, "bob" last and alice in between, means that bob's two caches stand
    // together. Left in the order given, the users would read bob, alice, bob, "" and fail.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << ::testing::PrintToString(order);
    EXPECT_EQ(order.front(), "");
    EXPECT_EQ(order.back(), "bob");
    EXPECT_NE(std::find(order.begin(), order.end(), "alice"), order.end());
}

TEST_F(DiskImageCli, ADeletedCacheIsReportedAsSuchWithItsRecords) {
    const TRun r = run({"report", raw()});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Origin and note are checked on every row of the deleted file, free records included; the
    // count is for the one real record, so an empty report cannot pass.
    std::size_t found = 0;
    for (const auto& row : csvRows(r.out)) {
        if (row.at("file").find("thumbcache_32.db") == std::string::npos)
            continue;
        EXPECT_EQ(row.at("origin"), "deleted-file");
        EXPECT_NE(row.at("note").find("Cluster können inzwischen andere Daten enthalten"), std::string::npos);
        if (row.at("hash") == hex(kGoneHash)) {
            ++found;
            EXPECT_EQ(row.at("header_crc_ok"), "true");
            EXPECT_EQ(row.at("data_crc_ok"), "true");
        }
    }
    EXPECT_EQ(found, 1u);
    // The deleted junk files are no caches and do not add to this number.
    EXPECT_NE(r.err.find("davon 1 gelöscht"), std::string::npos) << r.err;
}

// Runs info on one address per file system and compares digest and size with the bytes the fixture
// put in, so a file read too short or too long fails.
TEST_F(DiskImageCli, AnAddressReadsJustThatFileOnAnyVolume) {
    struct TCase {
        std::string address;
        Bytes expected;
    };
    // The first address is written in other letter case than the file was stored with and must
    // still be found on the FAT volume.
    for (const TCase& c : std::vector<TCase>{
             {raw() + "#p1:/users/ALICE/appdata/local/microsoft/windows/explorer/THUMBCACHE_256.DB", FAliceCache},
             {raw() + "#p2:/thumbcache_1024.db", FNtfsCache},
         }) {
        const TRun r = run({"info", c.address});
        ASSERT_EQ(r.rc, 0) << c.address << "\n" << r.err;
        EXPECT_NE(r.out.find("sha256: " + DigestHex(Sha256(c.expected)) + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("size: " + std::to_string(c.expected.size()) + "\n"), std::string::npos) << r.out;
    }
    // Two different failures with the same exit code: the volume exists but not the file, and the
    // volume itself does not exist. The second message has to name the volume asked for.
    const TRun missing = run({"info", raw() + "#p1:/Users/carol" + kExplorer + "thumbcache_256.db"});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.err.find("nicht gefunden"), std::string::npos) << missing.err;
    const TRun noVolume = run({"info", raw() + "#p7:/x.db"});
    EXPECT_EQ(noVolume.rc, 1);
    EXPECT_NE(noVolume.err.find("p7"), std::string::npos) << noVolume.err;
}

// Converts the raw disk with outside tools and compares the report on each kind with the raw
// image's own. What is compared is the reading of the container, since the volumes inside are the
// same bytes.
TEST_F(DiskImageCli, EveryContainerKindGivesTheRawImagesRows) {
    const fs::path dir = FImages / "kinds";
    fs::create_directories(dir);
    const std::string r = raw();
    struct TKind {
        std::string file;
        std::string make;
    };
    // split and ewfacquirestream cut at 1 MiB, so the 42 MiB disk spans many segments and no cache
    // fits the first one. The report gets the first segment's name and has to find the others.
    const std::vector<TKind> kinds{
        {"split.001", "split -b 1M -d -a 3 --numeric-suffixes=1 " + r + " " + (dir / "split.").string()},
        {"case.E01", "ewfacquirestream -q -c none -S 1048576 -t " + (dir / "case").string() + " < " + r},
        {"disk.vhd", "qemu-img convert -f raw -O vpc " + r + " " + (dir / "disk.vhd").string()},
        {"disk.vhdx", "qemu-img convert -f raw -O vhdx " + r + " " + (dir / "disk.vhdx").string()},
        {"disk.vmdk", "qemu-img convert -f raw -O vmdk " + r + " " + (dir / "disk.vmdk").string()},
    };
    // Without the columns that name the image, every kind must give the raw image's rows.
    auto body = [](const std::string& csv) {
        // A multiset ignores the order of the rows but still notices one that is doubled or lost.
        std::multiset<std::string> rows;
        for (auto row : csvRows(csv)) {
            const std::string f = row.at("file");
            // Keeps the address from "#p" on, so "/x/disk.vhd#p1:/Users/..." and the raw image's
            // own address become equal.
            row["file"] = f.substr(f.find("#p"));
            row.erase("image");
            std::string line;
            for (const auto& [k, v] : row)
                line += k + "=" + v + ";";
            rows.insert(line);
        }
        return rows;
    };
    const TRun reference = run({"report", r});
    ASSERT_EQ(reference.rc, 0) << reference.err;
    for (const auto& k : kinds) {
        ASSERT_TRUE(sh(k.make)) << k.make;
        const TRun got = run({"report", (dir / k.file).string()});
        ASSERT_EQ(got.rc, 0) << k.file << "\n" << got.err;
        EXPECT_EQ(body(got.out), body(reference.out)) << k.file;
        // Checks what body leaves out: the row must name this container as its image.
        EXPECT_NE(got.out.find("," + (dir / k.file).string() + ",p1@1048576,alice,"), std::string::npos) << k.file;
    }
    // Split images are one image: the first segment holds only the partition table.
    EXPECT_TRUE(fs::exists(dir / "split.003"));
    // Shows that the cutting really gave several segments; with a single file the comparison would
    // prove nothing about joining them.
    EXPECT_TRUE(fs::exists(dir / "case.E03"));
    // The folder lies among the suite's shared images, so it is cleared for the tests that follow.
    fs::remove_all(dir);
}

// Covers the numbers in an address: taken from the partition table where there is one, and 0 for a
// volume that fills the whole file.
TEST_F(DiskImageCli, PartitionsAreNumberedByTheirTableAndAVolumeWithoutOneIsP0) {
    test::TScratchDir dir;
    // The first partition stays without files, so p2 must come from the table and not from
    // counting the volumes that hold caches.
    std::vector<TPartition> parts(2);
    parts[1].files = {{"/Users/dora" + kExplorer + "thumbcache_256.db", FAliceCache}};
    const fs::path gpt = buildDisk(dir.path(), "gpt.img", "gpt", parts);
    const TRun r = run({"report", gpt.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find(gpt.string() + "#p2:/Users/dora" + kExplorer + "thumbcache_256.db," + gpt.string() + ",p2@" +
                         std::to_string((1 + kPartMiB) * kMiB) + ",dora,"),
              std::string::npos)
        << r.out;

    // A volume on its own (a partition's image): no table, volume 0 at offset 0.
    const fs::path vol = dir / "volume.dd";
    ASSERT_TRUE(sh("truncate -s 20M " + vol.string() + " && mkfs.fat -F 16 -s 4 " + vol.string()));
    std::string path;
    // mmd makes one level at a time, so the path grows step by step. Afterwards it names the whole
    // folder and is used for the copy and for the expected row.
    for (const std::string part : {"Users", "eve", "AppData", "Local", "Microsoft", "Windows", "Explorer"}) {
        path += "/" + part;
        ASSERT_TRUE(sh("MTOOLS_SKIP_CHECK=1 mmd -i " + vol.string() + " ::" + path));
    }
    test::WriteFile(dir / "c.db", FAliceCache);
    ASSERT_TRUE(sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + vol.string() + " " + (dir / "c.db").string() + " ::" + path +
                   "/thumbcache_256.db"));
    const TRun v = run({"report", vol.string()});
    ASSERT_EQ(v.rc, 0) << v.err;
    EXPECT_NE(v.out.find(vol.string() + "#p0:" + path + "/thumbcache_256.db," + vol.string() + ",p0@0,eve,"),
              std::string::npos)
        << v.out;
}

// A file whose clusters lie in two pieces (it filled the hole a deleted file left first):
// its bytes come back whole and in order, read straight from the raw image.
TEST_F(DiskImageCli, AFragmentedFileReadsWhole) {
    test::TScratchDir dir;
    const fs::path vol = dir / "frag.img";
    // 20000 bytes take 10 clusters of 2048, 20480 bytes. Deleting hole frees these, while keep
    // holds the clusters right behind them.
    Bytes hole(20000, 0x11), keep(20000, 0x22);
    test::TFullCache c;
    for (std::uint64_t k = 0; k < 12; ++k)
        c.records.push_back({0x4400 + k, u"frag", test::MakePng(40, 30, static_cast<std::uint8_t>(k))});
    const Bytes cache = test::BuildFullCache(c);
    // The cache has to be larger than the hole, or it would fit in one piece and the test would
    // show nothing.
    ASSERT_GT(cache.size(), hole.size() + 2 * kCluster);
    test::WriteFile(dir / "hole", hole);
    test::WriteFile(dir / "keep", keep);
    test::WriteFile(dir / "cache", cache);
    const std::string m = "MTOOLS_SKIP_CHECK=1 ", on = " -i " + vol.string() + " ";
    ASSERT_TRUE(sh("truncate -s 20M " + vol.string() + " && mkfs.fat -F 16 -s 4 " + vol.string() + " && " + m +
                   "mcopy" + on + (dir / "hole").string() + " ::hole && " + m + "mcopy" + on + (dir / "keep").string() +
                   " ::keep && " + m + "mdel" + on + "::hole && " + m + "mcopy" + on + (dir / "cache").string() +
                   " ::thumbcache_256.db"));
    const Bytes image = test::ReadFile(vol);
    // Proves the layout instead of trusting the copy tool: the cache's bytes must not occur in one
    // run anywhere in the image.
    ASSERT_EQ(std::search(image.begin(), image.end(), cache.begin(), cache.end()), image.end()) << "not fragmented";
    const TRun r = run({"info", vol.string() + "#p0:/thumbcache_256.db"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("sha256: " + DigestHex(Sha256(cache)) + "\n"), std::string::npos) << r.out;
    // Record by record, reads start inside the pieces too.
    auto records = [](const std::string& csv) {
        std::vector<std::string> rows;
        for (const auto& row : csvRows(csv))
            rows.push_back(row.at("record") + " " + row.at("hash") + " " + row.at("sha256") + " " +
                           row.at("data_crc_ok"));
        return rows;
    };
    // The same bytes are read once through the image and once as a plain file; file and image
    // columns differ by nature, so records compares the rest, in order.
    const TRun inImage = run({"report", vol.string() + "#p0:/thumbcache_256.db"});
    const TRun loose = run({"report", (dir / "cache").string()});
    ASSERT_EQ(inImage.rc, 0) << inImage.err;
    EXPECT_EQ(records(inImage.out), records(loose.out));
    EXPECT_EQ(records(loose.out).size(), c.records.size() + 1); // and the free record
}

TEST_F(DiskImageCli, CarvingFindsRecordsInFreeClustersAndReportsAStraddlingOneAsCut) {
    test::TScratchDir out;
    const TRun r = run({"carve", raw(), "--out", out.path().string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::map<std::string, std::map<std::string, std::string>> byHash;
    for (const auto& row : csvRows(r.out)) {
        EXPECT_EQ(row.at("origin"), "carved");
        EXPECT_EQ(row.at("volume").substr(0, 3), "p1@") << "the NTFS volume has no record in its free space";
        byHash[row.at("hash")] = row;
    }
    ASSERT_TRUE(byHash.count(hex(kFreeHash))) << r.out;
    const auto& whole = byHash[hex(kFreeHash)];
    EXPECT_EQ(whole.at("header_crc_ok"), "true");
    EXPECT_EQ(whole.at("data_crc_ok"), "true");
    EXPECT_EQ(whole.at("kind"), "png");
    EXPECT_EQ(whole.at("identifier"), "free");
    // The offset is the image's: the record's signature is there.
    EXPECT_EQ(bytesAt(FRaw, std::stoull(whole.at("offset")), 4), "CMMM");
    // Cut: never pieced together from the cluster another file holds.
    ASSERT_TRUE(byHash.count(hex(kCutHash))) << r.out;
    const auto& cut = byHash[hex(kCutHash)];
    EXPECT_EQ(cut.at("header_crc_ok"), "true");
    EXPECT_EQ(cut.at("sha256"), "");
    EXPECT_EQ(cut.at("data_crc_ok"), "");
    EXPECT_NE(cut.at("note").find("abgeschnitten"), std::string::npos);
    // The deleted cache's records lie in free clusters too.
    EXPECT_TRUE(byHash.count(hex(kGoneHash)));

    // Saved under offset and hash, with a manifest; the cut record is not saved.
    const std::string saved = "case_" + whole.at("offset") + "_" + hex(kFreeHash) + ".png";
    ASSERT_TRUE(fs::exists(out / saved)) << r.err;
    const Bytes data = test::ReadFile(out / saved);
    EXPECT_EQ(DigestHex(Sha256(data)), whole.at("sha256"));
    const Bytes manifest = test::ReadFile(out / "carve-manifest.csv");
    const std::string m(manifest.begin(), manifest.end());
    EXPECT_NE(m.find(saved + ","), std::string::npos) << m;
    EXPECT_EQ(m.find(hex(kCutHash)), std::string::npos) << m;

    // Every byte: the straddling record's bytes lie one after the other in the image.
    const TRun all = run({"carve", raw(), "--all-space"});
    ASSERT_EQ(all.rc, 0) << all.err;
    // Rows from this run carry no volume, because the bytes are read without regard to the file
    // systems.
    bool wholeThere = false;
    for (const auto& row : csvRows(all.out))
        if (row.at("hash") == hex(kCutHash))
            wholeThere = row.at("data_crc_ok") == "true" && row.at("volume").empty();
    EXPECT_TRUE(wholeThere) << all.out;
}

// Puts three records of different versions into one plain file at odd offsets, with no cache
// header to name the version, and expects each to be recognised by its own layout.
TEST_F(DiskImageCli, CarvingAnyRawFileFindsItsRecordsUnderTheirOwnLayout) {
    // Versions 20 and 30 keep the header checksum over the same bytes: both layouts verify
    // either record, and the sizes and the data checksum tell them apart.
    struct TCase {
        std::uint32_t version;
        std::size_t at;
        const char* note;
    };
    const std::vector<TCase> cases{{20, 777, "Datensatzaufbau von Version 20"},
                                   {21, 3001, "Datensatzaufbau von Version 21"},
                                   {32, 6007, "Datensatzaufbau der Versionen 30 bis 32"}};
    test::TScratchDir dir;
    // The filler is one repeated byte. The offsets leave 2224, 3006 and 2993 bytes for the
    // records, so they must stay smaller than that to neither overlap nor run past the end.
    Bytes blob(9000, 0x5a);
    for (const auto& c : cases) {
        // Adding the version keeps the hashes apart: version 20 gives a hash ending in 15, version
        // 32 one ending in 21 (hexadecimal).
        test::TFullRecord rec{kFreeHash + c.version, u"id", test::MakePng(5, 5, static_cast<std::uint8_t>(c.version))};
        if (c.version == 20)
            rec.extension = u".png";
        const Bytes bytes = test::BuildFullRecord(c.version, rec);
        std::copy(bytes.begin(), bytes.end(), blob.begin() + static_cast<std::ptrdiff_t>(c.at));
    }
    test::WriteFile(dir / "pagefile.sys", blob);
    const TRun r = run({"carve", (dir / "pagefile.sys").string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto rows = csvRows(r.out);
    // The exact count matters: a record that passes under two layouts must not be reported twice.
    ASSERT_EQ(rows.size(), cases.size()) << r.out;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(rows[k].at("offset"), std::to_string(cases[k].at));
        EXPECT_EQ(rows[k].at("hash"), hex(kFreeHash + cases[k].version));
        EXPECT_EQ(rows[k].at("note"), cases[k].note);
        EXPECT_EQ(rows[k].at("data_crc_ok"), "true");
        EXPECT_EQ(rows[k].at("identifier"), "id");
        EXPECT_EQ(rows[k].at("image"), "");
    }
}

// Takes the state of the image folder, runs each command that reads or saves, then two that must
// be refused, and compares the state at the end.
TEST_F(DiskImageCli, NothingIsWrittenToOrBesideTheImage) {
    // Names with digests, so a new file, a lost one and a changed one all show. Folders are listed
    // by name without their content.
    auto listing = [] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(FImages))
            files[e.path().filename().string()] = e.is_regular_file() ? fileSha(e.path()) : std::string("dir");
        return files;
    };
    const auto before = listing();
    // Catches a rewrite with the same bytes, which the digests would not show.
    const auto modified = fs::last_write_time(FRaw);
    test::TScratchDir out;
    const fs::path html = out / "report.html";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"report", raw(), "--format", "json"},
             {"report", raw(), "--format", "html", "--out", html.string()},
             {"info", raw()},
             {"extract", raw(), out.path().string(), "--names", "entry", "--manifest", (out / "m.csv").string()},
             {"extract", raw(), out.path().string(), "--all"},
             {"carve", raw(), "--out", (out / "carved").string()},
         }) {
        if (args[0] == "carve")
            fs::create_directories(out / "carved");
        const TRun r = run(args);
        EXPECT_EQ(r.rc, 0) << args[0] << "\n" << r.err;
    }
    // Not even when asked to replace: an output never takes an input's name.
    const TRun over = run({"report", raw(), "--out", raw(), "--force"});
    EXPECT_EQ(over.rc, 1);
    EXPECT_NE(over.err.find("würde eine Eingabe überschreiben"), std::string::npos) << over.err;
    const TRun beside = run({"carve", raw(), "--out", FImages.string()});
    EXPECT_EQ(beside.rc, 1);
    EXPECT_NE(beside.err.find("neben Beweismitteln wird nichts gespeichert"), std::string::npos) << beside.err;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(fs::last_write_time(FRaw), modified);
    // And the extract read the image's caches: their records were saved.
    EXPECT_TRUE(fs::exists(out / ("thumbcache_256_0_" + hex(kAliceHash) + ".png")));
}

} // namespace
} // namespace orv
