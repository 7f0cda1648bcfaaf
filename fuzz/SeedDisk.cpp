/*
 * Makes small FAT and NTFS volumes by running command line tools through the shell, then stores
 * them as sparse records. WriteDiskSeeds builds one cache file, copies it into each volume, and
 * hands the finished images to seed, which encodes them; inTable first wraps a volume in a
 * partition table where one is wanted. All of this happens in a work folder that is deleted at the
 * end. If the tools for one file system fail, a message is printed and the other is still tried.
 */
#include "SeedDisk.h"

#include "CacheWriter.h"
#include "DiskInput.h"
#include "FormatWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orv::fuzz {

namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The parentheses make the redirection cover a whole chain of commands, not just its last one. The
// tools' own messages are lost, so the result is all a caller learns.
bool sh(const std::string& cmd) { return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0; }

// Quoted so that a path with spaces stays one shell word.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The volume file placed at 1 MiB of a disk under an MBR or GPT table.
bool inTable(const fs::path& vol, const fs::path& disk, const std::string& label) {
    // Counts whole MiB, so the volume must be a multiple of that. A 1 MiB volume gives a 3 MiB
    // disk: one before it, and one after it where GPT keeps its backup table. Start 2048 in
    // 512-byte sectors is the same 1 MiB as dd's seek=1, and notrunc stops dd from cutting the
    // disk off behind the volume.
    const auto mib = fs::file_size(vol) >> 20;
    const std::string type = label == "gpt" ? "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" : "7";
    return sh("truncate -s " + std::to_string(mib + 2) + "M " + q(disk) + " && printf 'label: " + label +
              "\\nstart=2048, size=" + std::to_string(mib * 2048) + ", type=" + type + "\\n' | sfdisk -q " + q(disk) +
              " && dd if=" + q(vol) + " of=" + q(disk) + " bs=1M seek=1 conv=notrunc status=none");
}

void seed(const fs::path& dir, const std::string& name, const fs::path& image) {
    const Bytes bytes = test::ReadFile(image);
    test::WriteFile(dir / name, EncodeSparseDisk(bytes));
}

} // namespace

void WriteDiskSeeds(const fs::path& dir) {
    fs::create_directories(dir);
    // Beside the corpus folder, not in it: for "disk" this is "disk-work", so unfinished images
    // never count as seeds.
    const fs::path work = dir.parent_path() / (dir.filename().string() + "-work");
    fs::create_directories(work);
    test::TFullCache c;
    c.records = {{0x0904aefe9f68e62cull, u"904aefe9f68e62c", test::MakePng(4, 4, 1)}};
    c.freeSpan = 512;
    test::WriteFile(work / "cache.db", test::BuildFullCache(c));
    const std::string explorer = "Users/alice/AppData/Local/Microsoft/Windows/Explorer";

    // FAT: the whole profile path, a cache, a deleted one, and the search index's folder.
    const fs::path fat = work / "fat.vol";
    // A variable set this way holds for one command, so each mtools call gets the prefix again.
    const std::string m = "MTOOLS_SKIP_CHECK=1 ";
    std::string make = "truncate -s 1M " + q(fat) + " && mkfs.fat -F 12 " + q(fat);
    std::string path;
    // mmd needs the parent to exist, so the path grows one level at a time. The levels must match
    // explorer above, where mcopy puts the files.
    for (const std::string part : {"Users", "alice", "AppData", "Local", "Microsoft", "Windows", "Explorer"}) {
        path += "/" + part;
        make += " && " + m + "mmd -i " + q(fat) + " ::" + path;
    }
    make += " && " + m + "mcopy -i " + q(fat) + " " + q(work / "cache.db") + " ::/" + explorer + "/thumbcache_32.db";
    make += " && " + m + "mcopy -i " + q(fat) + " " + q(work / "cache.db") + " ::/" + explorer + "/thumbcache_96.db";
    // Deleting on FAT marks the directory entry and frees the clusters but leaves the contents;
    // nothing is written afterwards that could reuse them.
    make += " && " + m + "mdel -i " + q(fat) + " ::/" + explorer + "/thumbcache_96.db";
    if (sh(make)) {
        seed(dir, "fat-volume", fat);
        for (const char* label : {"dos", "gpt"})
            if (inTable(fat, work / "disk", label))
                seed(dir, std::string("fat-") + label, work / "disk");
    } else {
        std::fprintf(stderr, "fuzz_seeds: mtools or mkfs.fat missing, no FAT disk seeds\n");
    }

    // NTFS (files at its root only: folders need a mount). Its case table is zeroed: libtsk
    // does not read it, and the seed stays small.
    const fs::path ntfs = work / "ntfs.vol";
    if (sh("truncate -s 2M " + q(ntfs) + " && mkntfs -F -Q -q " + q(ntfs) + " && ntfscp -f " + q(ntfs) + " " +
           q(work / "cache.db") + " thumbcache_32.db")) {
        Bytes v = test::ReadFile(ntfs);
        // The table maps each of 65536 UTF-16 units to its upper case, 0x20000 bytes in all. The
        // first eight map to themselves, which gives this pattern to search for.
        const Bytes upcase{0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0};
        for (std::size_t at = 0; at + 0x20000 <= v.size(); at += 4096)
            if (std::equal(upcase.begin(), upcase.end(), v.begin() + static_cast<std::ptrdiff_t>(at))) {
                // Zeroed sectors cost no record in the sparse form.
                std::fill(v.begin() + static_cast<std::ptrdiff_t>(at),
                          v.begin() + static_cast<std::ptrdiff_t>(at + 0x20000), 0);
                break;
            }
        test::WriteFile(ntfs, v);
        seed(dir, "ntfs-volume", ntfs);
        if (inTable(ntfs, work / "disk", "dos"))
            seed(dir, "ntfs-dos", work / "disk");
    } else {
        std::fprintf(stderr, "fuzz_seeds: mkntfs or ntfscp missing, no NTFS disk seeds\n");
    }
    fs::remove_all(work);
}

} // namespace orv::fuzz
