// orvanta-cli on NTFS volumes as Windows leaves them: profile folders in any case, caches of
// several versions with their index file, the volume's Windows.edb, a deleted cache whose
// file record still names it, and one whose file record was taken by a new file. The volume
// is filled through an ntfs-3g mount (root and FUSE needed; elsewhere these tests skip), then
// placed in MBR and GPT tables and converted into every container kind. Also damaged images:
// each failure is named in German and the rest of the image is still reported.
#include "BoundedRun.h" // kAddressSpaceCapAvailable
#include "CacheWriter.h"
#include "DiskImage.h"
#include "DiskImageTestSupport.h"
#include "EseWriter.h"
#include "FormatWriter.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using namespace test::images;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kVolMiB = 32;

const std::string kAliceDir = "/Users/alice/AppData/Local/Microsoft/Windows/Explorer";
// As a profile may spell it: discovery must not care.
const std::string kBobDir = "/Users/Bob/appdata/LOCAL/microsoft/WINDOWS/explorer";
const std::string kIndexPath = "/ProgramData/Microsoft/Search/Data/Applications/Windows/Windows.edb";
constexpr std::uint64_t kAliceFirst = 0x0a11ce0000000001ull;

struct TCacheFile {
    std::string dir, name, user;
    std::uint32_t version;
    std::vector<test::TFullRecord> records;
    Bytes bytes;
};

TCacheFile cache(const std::string& dir, const std::string& name, const std::string& user, std::uint32_t version,
                 std::uint64_t firstHash, std::size_t count) {
    TCacheFile c{dir, name, user, version, {}, {}};
    test::TFullCache full;
    full.version = version;
    for (std::size_t k = 0; k < count; ++k) {
        test::TFullRecord r{firstHash + k, u"id" + std::u16string(1, static_cast<char16_t>(u'a' + k)),
                            test::MakePng(6 + static_cast<int>(k), 5, static_cast<std::uint8_t>(firstHash + k))};
        if (version == 20)
            r.extension = u".png";
        full.records.push_back(r);
    }
    c.records = full.records;
    c.bytes = test::BuildFullCache(full);
    return c;
}

bool canMount(std::string& why) {
    if (geteuid() != 0)
        why = "not root: an ntfs-3g mount is needed to build the NTFS test volume";
    else if (!fs::exists("/dev/fuse"))
        why = "no /dev/fuse: an ntfs-3g mount is needed to build the NTFS test volume";
    else if (!sh("command -v ntfs-3g && command -v mkntfs && command -v mountpoint"))
        why = "ntfs-3g or mkntfs missing (scripts/setup installs them)";
    else
        return true;
    return false;
}

// Runs a shell script with the volume mounted at $m; ntfs-3g stays in the foreground so the
// unmount is waited for and every byte is in the volume file afterwards.
bool withMounted(const fs::path& vol, const fs::path& work, const std::string& body) {
    const fs::path mnt = work / "mnt";
    fs::create_directories(mnt);
    const std::string script = "set -e\nm='" + mnt.string() + "'\nntfs-3g -o no_detach '" + vol.string() +
                               "' \"$m\" & pid=$!\n"
                               "trap 'mountpoint -q \"$m\" && umount \"$m\"; wait $pid || true' EXIT\n"
                               "for i in $(seq 200); do mountpoint -q \"$m\" && break; sleep 0.05; done\n"
                               "mountpoint -q \"$m\"\n" +
                               body + "\nsync\n";
    test::WriteFile(work / "fill.sh", Bytes(script.begin(), script.end()));
    return sh("bash " + (work / "fill.sh").string());
}

// A disk with the volume at 1 MiB under an MBR or GPT table (GPT: a small reserved partition
// first, as Windows lays it out); extra partitions after it stay zero.
bool placeVolume(const fs::path& vol, const fs::path& disk, const std::string& label, unsigned extraMiB = 0) {
    const std::uint64_t mib = 1 + (label == "gpt" ? 1 : 0) + kVolMiB + extraMiB + 1;
    std::string table = "label: " + label + "\n";
    std::uint64_t at = 1;
    if (label == "gpt") {
        table += "start=2048, size=2048, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE\n";
        at = 2;
    }
    const std::uint64_t volAt = at;
    const std::string basic = label == "gpt" ? "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" : "7";
    table +=
        "start=" + std::to_string(at * 2048) + ", size=" + std::to_string(kVolMiB * 2048) + ", type=" + basic + "\n";
    at += kVolMiB;
    if (extraMiB)
        table += "start=" + std::to_string(at * 2048) + ", size=" + std::to_string(extraMiB * 2048) +
                 ", type=" + basic + "\n";
    const fs::path t = disk.string() + ".table";
    test::WriteFile(t, Bytes(table.begin(), table.end()));
    const bool ok = sh("truncate -s " + std::to_string(mib * kMiB) + " '" + disk.string() + "' && sfdisk -q '" +
                       disk.string() + "' < '" + t.string() + "' && dd if='" + vol.string() + "' of='" + disk.string() +
                       "' bs=1M seek=" + std::to_string(volAt) + " conv=notrunc,sparse status=none");
    fs::remove(t);
    return ok;
}

// A report row by what must not depend on where the cache was read from.
using TRowKey = std::string;

void patch(const fs::path& file, std::uint64_t at, const Bytes& bytes) {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(static_cast<std::streamoff>(at));
    io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(io.good()) << file;
}

std::uint64_t le(const std::string& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Where an NTFS volume's file records lie, from its boot sector.
struct TMft {
    std::uint64_t start = 0, recordSize = 0;
};
TMft mftOf(const fs::path& disk, std::uint64_t volume) {
    const std::string boot = bytesAt(disk, volume, 512);
    const std::uint64_t cluster = le(boot, 0x0b, 2) * le(boot, 0x0d, 1);
    const auto c = static_cast<std::int8_t>(boot[0x40]);
    return {volume + le(boot, 0x30, 8) * cluster, c > 0 ? c * cluster : std::uint64_t{1} << -c};
}

// The folder entry that names alice's "Explorer" in her "Windows" folder's record: the
// name in UTF-16 with the key length of an index entry 72 bytes before it.
std::uint64_t explorerEntry(const fs::path& disk, const TMft& mft) {
    const std::string zone = bytesAt(disk, mft.start, static_cast<std::size_t>(256 * mft.recordSize));
    const std::string name("E\0x\0p\0l\0o\0r\0e\0r\0", 16);
    for (std::size_t at = zone.find(name); at != std::string::npos; at = zone.find(name, at + 1))
        if (at >= 82 && le(zone, at - 72, 2) == 82 && zone[at - 2] == 8)
            return mft.start + at - 82;
    return 0;
}

// What one side has and the other lacks, for a readable failure.
std::string difference(const std::multiset<TRowKey>& got, const std::multiset<TRowKey>& want) {
    std::string text;
    for (const auto& k : got)
        if (!want.count(k))
            text += "  only in the image: " + k + "\n";
    for (const auto& k : want)
        if (!got.count(k))
            text += "  only in the loose files: " + k + "\n";
    return text;
}

class NtfsImageCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!image::ImagesSupported() || !haveTools() || !canMount(FSkip)) {
            if (FSkip.empty())
                FSkip = "image tools missing (scripts/setup installs them)";
            return;
        }
        FDir = new test::TScratchDir();
        const fs::path work = FDir->path() / "work";
        const fs::path tree = work / "tree";
        FCaches = {
            cache(kAliceDir, "thumbcache_256.db", "alice", 32, kAliceFirst, 3),
            cache(kAliceDir, "thumbcache_96.db", "alice", 31, 0x0a11ce0000000100ull, 2),
            cache(kBobDir, "THUMBCACHE_96.DB", "Bob", 21, 0x0b0b000000000001ull, 2),
            cache(kBobDir, "thumbcache_256.db", "Bob", 20, 0x0b0b000000000100ull, 1),
            cache(kBobDir, "thumbcache_32.db", "Bob", 21, 0x0b0b000000000200ull, 2), // deleted, record kept
        };
        FOverwritten = cache(kAliceDir, "thumbcache_48.db", "alice", 32, 0x0a11ce0000000200ull, 4);
        std::vector<test::TIdxSlotSpec> slots;
        for (const auto& r : FCaches[0].records)
            slots.push_back({r.hash, 0, false, {}});
        const Bytes idx = test::BuildIdx(32, 16, slots);
        const Bytes edb = test::ese::BuildEdb({{1, kAliceFirst, "C:\\Users\\alice\\Pictures\\urlaub.png"},
                                               {2, 0x0b0b000000000001ull, "C:\\Users\\Bob\\Bilder\\hund.png"}});
        FLoose = FDir->path() / "loose";
        auto place = [&](const std::string& path, const Bytes& bytes) {
            fs::create_directories((tree / path.substr(1)).parent_path());
            test::WriteFile(tree / path.substr(1), bytes);
        };
        for (const auto& c : FCaches) {
            place(c.dir + "/" + c.name, c.bytes);
            fs::create_directories(FLoose / c.user);
            test::WriteFile(FLoose / c.user / c.name, c.bytes);
        }
        place(kAliceDir + "/thumbcache_idx.db", idx);
        test::WriteFile(FLoose / "alice" / "thumbcache_idx.db", idx);
        place(FOverwritten.dir + "/" + FOverwritten.name, FOverwritten.bytes);
        place("/Users/Bob/Documents/thumbcache_16.db", FCaches[2].bytes); // not a cache folder
        place(kIndexPath, edb);
        test::WriteFile(FLoose / "Windows.edb", edb);
        fs::create_directories(tree / "Users/alice/Documents");

        const fs::path vol = work / "ntfs.vol";
        const std::string m = "\"$m\"";
        // A fresh mount gives a new file the lowest free file record: the one the deleted
        // cache had. Bob's cache is deleted after that, so its record stays its own.
        const std::string fill =
            "cp -r '" + tree.string() + "/.' " + m + "/\nsync\nrm " + m + kAliceDir + "/" + FOverwritten.name;
        const std::string reuse =
            "echo note > " + m + "/Users/alice/Documents/note.txt\nsync\nrm " + m + kBobDir + "/thumbcache_32.db";
        if (!sh("truncate -s " + std::to_string(kVolMiB * kMiB) + " '" + vol.string() + "' && mkntfs -F -Q -q '" +
                vol.string() + "'") ||
            !withMounted(vol, work, fill) || !withMounted(vol, work, reuse)) {
            FSkip = "the NTFS volume could not be built through ntfs-3g";
            return;
        }
        FImages = FDir->path() / "images";
        fs::create_directories(FImages);
        FMbr = FImages / "case.raw";
        FGpt = FImages / "gpt.img";
        FVolume = vol;
        EXPECT_TRUE(placeVolume(vol, FMbr, "dos"));
        EXPECT_TRUE(placeVolume(vol, FGpt, "gpt"));
    }
    static void TearDownTestSuite() {
        delete FDir;
        FDir = nullptr;
    }
    void SetUp() override {
        if (!FDir || !FSkip.empty())
            GTEST_SKIP() << FSkip;
    }

    static TRowKey key(const std::map<std::string, std::string>& row, bool fromImage) {
        const std::string file = row.at("file");
        const fs::path p = fromImage ? fs::path(file.substr(file.find(":/") + 1)) : fs::path(file);
        std::string k =
            (fromImage ? row.at("user") : p.parent_path().filename().string()) + "/" + p.filename().string();
        for (const char* column : {"record", "hash", "sha256", "state", "path", "header_crc_ok", "data_crc_ok"})
            k += std::string(" ") + column + "=" + row.at(column);
        return k;
    }

    // The loose files' report: each cache in its user's folder, the index beside, the edb given.
    static std::multiset<TRowKey> looseRows() {
        std::vector<std::string> args{"report", "--search-index", (FLoose / "Windows.edb").string()};
        for (const auto& c : FCaches)
            args.push_back((FLoose / c.user / c.name).string());
        const TRun r = run(args);
        EXPECT_EQ(r.rc, 0) << r.err;
        std::multiset<TRowKey> rows;
        for (const auto& row : csvRows(r.out))
            rows.insert(key(row, false));
        return rows;
    }

    static inline std::string FSkip;
    static inline test::TScratchDir* FDir = nullptr;
    static inline fs::path FImages, FMbr, FGpt, FLoose, FVolume;
    static inline std::vector<TCacheFile> FCaches;
    static inline TCacheFile FOverwritten;
};

TEST_F(NtfsImageCli, DiscoveryFindsEveryProfilesCachesInAnyCaseAndUsesTheVolumesIndex) {
    const std::string img = FMbr.string();
    const TRun r = run({"report", img});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("Suchindex im Image gefunden und verwendet: " + img + "#p1:" + kIndexPath), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("5 Caches in Benutzerprofilen (davon 1 gelöscht)"), std::string::npos) << r.err;
    std::set<std::string> files;
    std::map<std::string, std::string> pathOf;
    for (const auto& row : csvRows(r.out)) {
        files.insert(row.at("file"));
        EXPECT_EQ(row.at("volume"), "p1@1048576");
        pathOf[row.at("hash")] = row.at("path");
        const bool gone = row.at("file").find("thumbcache_32.db") != std::string::npos;
        EXPECT_EQ(row.at("origin") == "deleted-file", gone) << row.at("file");
    }
    std::set<std::string> expected;
    for (const auto& c : FCaches)
        expected.insert(img + "#p1:" + c.dir + "/" + c.name);
    // Not the cache outside a profile's cache folder, not the one whose file record is gone.
    EXPECT_EQ(files, expected);
    EXPECT_EQ(pathOf[hex(kAliceFirst)], "C:\\Users\\alice\\Pictures\\urlaub.png");
    EXPECT_EQ(pathOf[hex(0x0b0b000000000001ull)], "C:\\Users\\Bob\\Bilder\\hund.png");

    // An address in any case reads that one file.
    const TRun one = run({"info", img + "#p1:/users/BOB/AppData/Local/Microsoft/Windows/Explorer/thumbcache_96.db"});
    ASSERT_EQ(one.rc, 0) << one.err;
    EXPECT_NE(one.out.find("sha256: " + DigestHex(Sha256(FCaches[2].bytes)) + "\n"), std::string::npos) << one.out;
}

TEST_F(NtfsImageCli, EveryContainerKindGivesTheLooseFilesRows) {
    const std::multiset<TRowKey> loose = looseRows();
    ASSERT_FALSE(loose.empty());
    const fs::path dir = FImages / "kinds";
    fs::create_directories(dir);
    const std::string r = FMbr.string();
    struct TKind {
        std::string file, make;
    };
    const std::vector<TKind> kinds{
        {FMbr.string(), ""},
        {FGpt.string(), ""},
        {(dir / "split.001").string(),
         "split -b 8M -d -a 3 --numeric-suffixes=1 '" + r + "' '" + (dir / "split.").string() + "'"},
        {(dir / "case.E01").string(),
         "ewfacquire -u -q -c fast -S 16MiB -t '" + (dir / "case").string() + "' '" + r + "' </dev/null"},
        {(dir / "disk.vhd").string(),
         "qemu-img convert -f raw -O vpc '" + r + "' '" + (dir / "disk.vhd").string() + "'"},
        {(dir / "disk.vhdx").string(),
         "qemu-img convert -f raw -O vhdx '" + r + "' '" + (dir / "disk.vhdx").string() + "'"},
        {(dir / "disk.vmdk").string(),
         "qemu-img convert -f raw -O vmdk '" + r + "' '" + (dir / "disk.vmdk").string() + "'"},
    };
    for (const auto& k : kinds) {
        if (!k.make.empty()) {
            ASSERT_TRUE(sh(k.make)) << k.make;
        }
        const TRun got = run({"report", k.file});
        ASSERT_EQ(got.rc, 0) << k.file << "\n" << got.err;
        std::multiset<TRowKey> rows;
        for (const auto& row : csvRows(got.out)) {
            EXPECT_EQ(row.at("image"), k.file);
            rows.insert(key(row, true));
        }
        EXPECT_EQ(rows, loose) << k.file << "\n" << difference(rows, loose);
    }
    EXPECT_TRUE(fs::exists(dir / "split.004")) << "a split image is read as one";
    fs::remove_all(dir);
}

TEST_F(NtfsImageCli, CarvingFindsEveryRecordOfADeletedCacheWhoseFileRecordWasTaken) {
    const TRun r = run({"carve", FMbr.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::map<std::string, std::map<std::string, std::string>> byHash;
    for (const auto& row : csvRows(r.out))
        byHash[row.at("hash")] = row;
    for (const auto& rec : FOverwritten.records) {
        ASSERT_TRUE(byHash.count(hex(rec.hash))) << hex(rec.hash) << "\n" << r.out;
        const auto& row = byHash[hex(rec.hash)];
        EXPECT_EQ(row.at("origin"), "carved");
        EXPECT_EQ(row.at("volume"), "p1@1048576");
        EXPECT_EQ(row.at("data_crc_ok"), "true");
        EXPECT_EQ(row.at("sha256"), DigestHex(Sha256(rec.data)));
        EXPECT_EQ(bytesAt(FMbr, std::stoull(row.at("offset")), 4), "CMMM");
    }
    // Allocated caches are not free space.
    EXPECT_FALSE(byHash.count(hex(kAliceFirst)));
}

// Each damage is named in German, naming the image and what failed; what is intact is
// still reported. Every run is bounded: a hang or a crash fails the case, not the suite.
TEST_F(NtfsImageCli, DamagedImagesNameWhatFailedAndTheRestIsStillReported) {
    const fs::path dir = FImages / "bad";
    fs::create_directories(dir);
    // Two copies of the volume (p1, p2) and a small third partition (p3), all MBR.
    const fs::path two = dir / "two.raw";
    ASSERT_TRUE(placeVolume(FVolume, two, "dos", 2 * kVolMiB + 1 - kVolMiB));
    {
        // placeVolume made p1 the volume and p2 an empty one of the same size: fill p2, add p3.
        const std::string table = "label: dos\nstart=2048, size=65536, type=7\nstart=67584, size=65536, type=7\n"
                                  "start=133120, size=4096, type=7\n";
        test::WriteFile(dir / "t", Bytes(table.begin(), table.end()));
        ASSERT_TRUE(sh("truncate -s 68M '" + two.string() + "' && sfdisk -q '" + two.string() + "' < '" +
                       (dir / "t").string() + "' && dd if='" + FVolume.string() + "' of='" + two.string() +
                       "' bs=1M seek=33 conv=notrunc,sparse status=none"));
    }
    const std::uint64_t p1 = kMiB, p2 = 33 * kMiB, p3 = 65 * kMiB;
    const TMft mft = mftOf(two, p1);
    const std::uint64_t entry = explorerEntry(two, mft);
    ASSERT_NE(entry, 0u) << "alice's Explorer folder entry not found";
    const std::uint64_t explorerRecord = le(bytesAt(two, entry, 6), 0, 6);
    const std::uint64_t windowsRecord = (entry - mft.start) / mft.recordSize;

    const std::set<std::string> p1All{"p1:alice/thumbcache_256.db", "p1:alice/thumbcache_96.db",
                                      "p1:Bob/THUMBCACHE_96.DB", "p1:Bob/thumbcache_256.db", "p1:Bob/thumbcache_32.db"};
    auto on = [](const std::string& p, const std::set<std::string>& of) {
        std::set<std::string> s;
        for (const auto& f : of)
            s.insert(p + f.substr(2));
        return s;
    };
    auto join = [](std::set<std::string> a, const std::set<std::string>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const std::set<std::string> p1Bob{"p1:Bob/THUMBCACHE_96.DB", "p1:Bob/thumbcache_256.db", "p1:Bob/thumbcache_32.db"};
    Bytes noise(64 * 1024);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
    Bytes self(6);
    for (int i = 0; i < 6; ++i)
        self[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(windowsRecord >> (8 * i));

    struct TCase {
        std::string name;
        std::function<void(const fs::path&)> damage;
        std::vector<std::string> errors; // each in stderr, after "IMAGE: "
        std::set<std::string> reported;  // caches with rows: pN:user/name
        int rc;
    };
    const std::vector<TCase> cases{
        {"empty.raw",
         [](const fs::path&) {},
         {"p3 (ab Byte 68157440): leer, kein Dateisystem"},
         join(p1All, on("p2", p1All)),
         0},
        {"foreign.raw",
         [&](const fs::path& f) { patch(f, p3, noise); },
         {"p3 (ab Byte 68157440): kein lesbares Dateisystem"},
         join(p1All, on("p2", p1All)),
         1},
        {"cut.raw",
         [&](const fs::path& f) { fs::resize_file(f, p2 + 6 * kMiB); },
         {"p2 (ab Byte 34603008): reicht über das Ende des Images hinaus (Image abgeschnitten?)"},
         p1All,
         1},
        {"table.raw",
         [&](const fs::path& f) {
             patch(f, 446 + 16 + 8, {0x00, 0xff, 0xff, 0x7f});
         },
         {"Partitionstabelle (MBR) beschädigt",
          "p3: der Eintrag der Partitionstabelle beginnt hinter dem Ende des Images"},
         p1All,
         1},
        {"signature.raw",
         [&](const fs::path& f) {
             patch(f, 510, {0, 0});
         },
         {"Partitionstabelle (MBR) ohne gültige Signatur"},
         join(p1All, on("p2", p1All)),
         1},
        {"mft.raw",
         [&](const fs::path& f) { patch(f, mft.start, Bytes(mft.recordSize, 0)); },
         {"p1 (ab Byte 1048576): NTFS-Dateisystem beschädigt, nicht lesbar"},
         on("p2", p1All),
         1},
        {"record.raw",
         [&](const fs::path& f) { patch(f, mft.start + explorerRecord * mft.recordSize, Bytes(mft.recordSize, 0)); },
         {"p1:/Users/alice/AppData/Local/Microsoft/Windows/Explorer: Ordner nicht lesbar"},
         join(p1Bob, on("p2", p1All)),
         1},
        {"loop.raw",
         [&](const fs::path& f) { patch(f, entry, self); },
         {"p1:/Users/alice/AppData/Local/Microsoft/Windows/Explorer: Ordnerschleife im Dateisystem"},
         join(p1Bob, on("p2", p1All)),
         1},
    };
    // The program itself, under a time and memory bound: a hang or a crash fails the case.
    auto runBounded = [&](const fs::path& image) -> std::optional<TRun> {
        const std::string limit = test::kAddressSpaceCapAvailable ? "ulimit -v 2097152; " : "";
        const fs::path o = dir / "out", e = dir / "err";
        const int status = std::system((limit + "timeout -s KILL 120 '" + std::string(ORVANTA_CLI_EXE) + "' report '" +
                                        image.string() + "' >'" + o.string() + "' 2>'" + e.string() + "'")
                                           .c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 2)
            return std::nullopt;
        const Bytes out = test::ReadFile(o), err = test::ReadFile(e);
        return TRun{WEXITSTATUS(status), std::string(out.begin(), out.end()), std::string(err.begin(), err.end())};
    };
    for (const auto& c : cases) {
        const fs::path f = dir / c.name;
        ASSERT_TRUE(sh("cp --sparse=always '" + two.string() + "' '" + f.string() + "'"));
        c.damage(f);
        const auto r = runBounded(f);
        ASSERT_TRUE(r) << c.name << ": crashed or hung";
        const std::string &err = r->err, &out = r->out;
        EXPECT_EQ(r->rc, c.rc) << c.name << "\n" << err;
        for (const auto& e : c.errors)
            EXPECT_NE(err.find("orvanta-cli: " + f.string() + ": " + e), std::string::npos) << c.name << "\n" << err;
        std::set<std::string> reported;
        for (const auto& row : csvRows(out)) {
            const std::string file = row.at("file");
            const std::string part = file.substr(file.rfind("#p") + 1, 2);
            reported.insert(part + ":" + row.at("user") + "/" +
                            fs::path(file.substr(file.find(":/") + 1)).filename().string());
        }
        EXPECT_EQ(reported, c.reported) << c.name << "\n" << err;
        fs::remove(f);
    }

    // A GPT whose entries at the disk's start were overwritten: read from its copy at the end.
    const fs::path gpt = dir / "gpt.img";
    ASSERT_TRUE(sh("cp --sparse=always '" + FGpt.string() + "' '" + gpt.string() + "'"));
    patch(gpt, 2 * 512, Bytes(32 * 512, 0));
    const auto g = runBounded(gpt);
    ASSERT_TRUE(g) << "crashed or hung";
    EXPECT_EQ(g->rc, 1);
    EXPECT_NE(g->err.find("orvanta-cli: " + gpt.string() +
                          ": Partitionstabelle (GPT) beschädigt (Prüfsumme falsch); ihre Sicherungskopie am Ende "
                          "des Datenträgers wird gelesen"),
              std::string::npos)
        << g->err;
    std::set<std::string> gptFiles;
    for (const auto& row : csvRows(g->out))
        gptFiles.insert(row.at("file").substr(row.at("file").rfind("#p")));
    EXPECT_EQ(gptFiles.size(), FCaches.size()) << g->err;
    EXPECT_TRUE(gptFiles.count("#p2:" + kAliceDir + "/thumbcache_256.db")) << "numbered as in the intact table";

    // Both GPT headers claim a billion entries: no volume is taken from them (libtsk, asked
    // anyway, made one of garbage at byte 512 after walking them for half a minute).
    const fs::path huge = dir / "gpt-huge.img";
    ASSERT_TRUE(sh("cp --sparse=always '" + FGpt.string() + "' '" + huge.string() + "'"));
    const std::uint64_t lastSector = fs::file_size(huge) / 512 - 1;
    for (const std::uint64_t header : {std::uint64_t{1}, lastSector})
        patch(huge, header * 512 + 80, {0x00, 0x00, 0x54, 0x48});
    const auto h = runBounded(huge);
    ASSERT_TRUE(h) << "crashed or hung";
    EXPECT_EQ(h->rc, 1);
    EXPECT_NE(h->err.find(huge.string() + ": Partitionstabelle (GPT) beschädigt (Prüfsumme falsch), ihre "
                                          "Sicherungskopie auch"),
              std::string::npos)
        << h->err;
    EXPECT_EQ(h->err.find("(ab Byte 512)"), std::string::npos) << h->err;

    // An E01 whose table section has a wrong checksum: libewf reads its chunks as zeros.
    ASSERT_TRUE(sh("ewfacquire -u -q -c fast -t '" + (dir / "e").string() + "' '" + FMbr.string() + "' </dev/null"));
    const std::string e01 = bytesAt(dir / "e.E01", 0, 1 << 20);
    const std::size_t table = e01.find(std::string("table\0", 6));
    ASSERT_NE(table, std::string::npos);
    patch(dir / "e.E01", table + 72, {static_cast<std::uint8_t>(~e01[table + 72])});
    const auto r = runBounded(dir / "e.E01");
    ASSERT_TRUE(r) << "crashed or hung";
    EXPECT_EQ(r->rc, 1);
    EXPECT_NE(r->err.find("orvanta-cli: " + (dir / "e.E01").string() +
                          ": E01-Abbild beschädigt: ein Abschnitt hat eine falsche Prüfsumme"),
              std::string::npos)
        << r->err;
    fs::remove_all(dir);
}

} // namespace
} // namespace orv
