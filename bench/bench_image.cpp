// orvanta-cli on disk images, each beside its yardstick in the same run:
// - discovery (report), carving the free clusters and carving every byte, against `cat` of
//   the whole image, with each run's wall time and the bytes it read (rchar of
//   /proc/PID/io, taken before the child is reaped), so that discovery is seen to read a
//   small part of the volume and carving to go through it once; carving's rate is the free
//   space it scanned per second, from the page cache;
// - report on a raw image that holds the 50,000-entry cache against report on that cache as
//   a loose file, and on the same image as E01 (ewfacquire's default compression) against
//   the raw image;
// - with NTFS_FILES > 0 (root and FUSE: the volume is filled through an ntfs-3g mount):
//   discovery in a 20 GiB sparse NTFS volume holding that many small files besides one
//   profile's cache.
//   orv_bench_image [SIZE_GIB] [ROUNDS] [NTFS_FILES] (2, 5, 0; medians)
// The images are written once into orvanta-bench/ under $TMPDIR (else /tmp): one FAT32
// volume with one cache in a profile and 256 MiB of random bytes in a deleted file, and a
// FAT32 volume holding the large cache in a profile (raw and E01).
#include "LargeCache.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool sh(const std::string& cmd) { return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0; }

struct TResult {
    double seconds = 0;
    unsigned long long bytesRead = 0;
};

TResult measure(const std::vector<std::string>& args) {
    std::cout.flush();
    std::fflush(stdout); // the child must not write our buffered lines again
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    TResult r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        unsigned long long v = 0;
        io >> v;
        if (key == "rchar:")
            r.bytesRead = v;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

// Median wall time and bytes read of rounds runs (after one that warms the page cache).
TResult median(const std::vector<std::string>& args, int rounds) {
    measure(args);
    std::vector<TResult> all;
    for (int k = 0; k < rounds; ++k)
        all.push_back(measure(args));
    std::sort(all.begin(), all.end(), [](const TResult& a, const TResult& b) { return a.seconds < b.seconds; });
    return all[all.size() / 2];
}

// A FAT32 volume of 1 GiB under an MBR whose one profile holds the cache, and its E01.
bool buildCacheImage(const fs::path& cache, const fs::path& raw, const fs::path& e01) {
    const std::string i = raw.string(), m = "MTOOLS_SKIP_CHECK=1 ", on = " -i " + i + "@@1M ";
    std::string path, cmd = "truncate -s 1G " + i + " && printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q " + i +
                            " && mkfs.fat -F 32 --offset 2048 " + i + " " + std::to_string(1024 * 1024 - 1024);
    for (const char* part : {"Users", "alice", "AppData", "Local", "Microsoft", "Windows", "Explorer"}) {
        path += std::string("/") + part;
        cmd += " && " + m + "mmd" + on + "::" + path;
    }
    cmd += " && " + m + "mcopy" + on + cache.string() + " ::" + path + "/thumbcache_256.db";
    fs::path target = e01;
    target.replace_extension();
    cmd += " && ewfacquire -u -q -t " + target.string() + " " + i + " </dev/null";
    if (sh(cmd))
        return true;
    fs::remove(raw);
    fs::remove(e01);
    return false;
}

// A 20 GiB sparse NTFS volume with files small files in folders of 1000 (resident in their
// file records, as most of a system volume's files are not, but the file table is what
// discovery reads) and alice's cache, filled through an ntfs-3g mount.
bool buildLargeNtfs(const fs::path& vol, int files) {
    const fs::path mnt = vol.string() + ".mnt";
    fs::create_directories(mnt);
    const std::string v = vol.string(), m = mnt.string();
    if (!sh("truncate -s 20G " + v + " && mkntfs -F -Q -q " + v))
        return false;
    const std::string script = "ntfs-3g -o no_detach " + v + " " + m + " & echo $! > " + m + ".pid";
    if (std::system(script.c_str()) != 0)
        return false;
    for (int i = 0; i < 100 && !sh("mountpoint -q " + m); ++i)
        sh("sleep 0.05");
    bool ok = sh("mountpoint -q " + m);
    if (ok) {
        const fs::path explorer = mnt / "Users/alice/AppData/Local/Microsoft/Windows/Explorer";
        fs::create_directories(explorer);
        fs::copy_file(ORVANTA_SOURCE_DIR "/tests/data/search-win10/thumbcache_48.db", explorer / "thumbcache_48.db");
        for (int i = 0; i < files; ++i) {
            const fs::path d = mnt / "Windows/WinSxS" / ("d" + std::to_string(i / 1000));
            if (i % 1000 == 0)
                fs::create_directories(d);
            std::ofstream(d / ("f" + std::to_string(i) + ".dll")) << 'x';
        }
    }
    // The unmount is done once ntfs-3g has ended: every byte is in the volume file then.
    ok = sh("umount " + m + " && while kill -0 $(cat " + m + ".pid) 2>/dev/null; do sleep 0.1; done") && ok;
    fs::remove(m + ".pid");
    fs::remove(mnt);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const int gib = argc > 1 ? std::atoi(argv[1]) : 2;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const int ntfsFiles = argc > 3 ? std::atoi(argv[3]) : 0;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no window: only the encoders are used
    QGuiApplication app(argc, argv);             // the large cache's encoders, on its first generation
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "orvanta-bench";
    fs::create_directories(dir);
    const fs::path img = dir / ("image-" + std::to_string(gib) + "g.raw");
    if (!fs::exists(img)) {
        const std::string i = img.string(), m = "MTOOLS_SKIP_CHECK=1 ";
        const std::string on = " -i " + i + "@@1M ";
        std::string path, cmd = "truncate -s " + std::to_string(gib) + "G " + i +
                                " && printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q " + i +
                                " && mkfs.fat -F 32 --offset 2048 " + i + " " +
                                std::to_string(static_cast<long long>(gib) * 1024 * 1024 - 1024);
        for (const char* part : {"Users", "alice", "AppData", "Local", "Microsoft", "Windows", "Explorer"}) {
            path += std::string("/") + part;
            cmd += " && " + m + "mmd" + on + "::" + path;
        }
        const std::string fill = (dir / "fill.bin").string();
        cmd += " && " + m + "mcopy" + on + ORVANTA_SOURCE_DIR "/tests/data/search-win10/thumbcache_48.db ::" + path +
               "/ && head -c 256M /dev/urandom > " + fill + " && " + m + "mmd" + on + "::/junk && " + m + "mcopy" + on +
               fill + " ::/junk/ && " + m + "mdel" + on + "::/junk/fill.bin && rm " + fill;
        if (!sh(cmd)) {
            std::cerr << "orv_bench_image: the image could not be built (sfdisk, mkfs.fat, mtools?)\n";
            fs::remove(img);
            return 1;
        }
    }
    const std::string cli = ORVANTA_CLI_EXE, i = img.string();
    std::cout << "image: " << i << " (" << gib << " GiB, sparse), medians of " << rounds << " runs\n";
    std::cout << "what\tseconds\tMiB read\tMiB/s read\n";
    struct TCase {
        const char* what;
        std::vector<std::string> args;
    };
    for (const TCase& c : std::vector<TCase>{{"cat (yardstick)", {"cat", i}},
                                             {"report (discovery + walk)", {cli, "report", i}},
                                             {"carve (free clusters)", {cli, "carve", i}},
                                             {"carve --all-space", {cli, "carve", "--all-space", i}}}) {
        const TResult r = median(c.args, rounds);
        const double mib = static_cast<double>(r.bytesRead) / (1 << 20);
        std::printf("%s\t%.2f\t%.1f\t%.0f\n", c.what, r.seconds, mib, mib / r.seconds);
    }

    const orv::bench::TLargeCache cache = orv::bench::EnsureLargeCache(50000);
    const fs::path raw = dir / "cache50k.raw", e01 = dir / "cache50k.E01";
    if ((!fs::exists(raw) || !fs::exists(e01)) && !buildCacheImage(cache.file, raw, e01)) {
        std::cerr << "orv_bench_image: the cache image could not be built (sfdisk, mkfs.fat, mtools, ewfacquire?)\n";
        return 1;
    }
    std::cout << "\nthe " << cache.entries << "-entry cache (" << cache.fileBytes / (1 << 20)
              << " MiB) loose, in a raw image and in an E01\n";
    std::cout << "what\tseconds\tratio\tgoal\n";
    const TResult loose = median({cli, "report", cache.file.string()}, rounds);
    const TResult inRaw = median({cli, "report", raw.string()}, rounds);
    const TResult inE01 = median({cli, "report", e01.string()}, rounds);
    std::printf("report loose cache (yardstick)\t%.2f\t\t\n", loose.seconds);
    std::printf("report raw image\t%.2f\t%.2f\t<= 1.3 x loose\n", inRaw.seconds, inRaw.seconds / loose.seconds);
    std::printf("report E01 image\t%.2f\t%.2f\t<= 2 x raw\n", inE01.seconds, inE01.seconds / inRaw.seconds);

    if (ntfsFiles > 0) {
        const fs::path big = dir / ("ntfs-" + std::to_string(ntfsFiles) + ".raw");
        if (!fs::exists(big) && !buildLargeNtfs(big, ntfsFiles)) {
            fs::remove(big);
            std::cerr << "orv_bench_image: the NTFS volume could not be built (root, FUSE, ntfs-3g?)\n";
            return 1;
        }
        const TResult r = median({cli, "report", big.string()}, rounds);
        std::cout << "\ndiscovery in a 20 GiB sparse NTFS volume with " << ntfsFiles << " files\n";
        std::cout << "what\tseconds\tMiB read\tgoal\n";
        std::printf("report\t%.2f\t%.1f\t< 3 s\n", r.seconds, static_cast<double>(r.bytesRead) / (1 << 20));
    }
    return 0;
}
