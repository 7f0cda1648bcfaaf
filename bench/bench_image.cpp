// orvanta-cli on a disk image: discovery (report), carving the free clusters, carving every
// byte, against `cat` of the whole image. Each run's wall time and the bytes it read
// (rchar of /proc/PID/io, taken before the child is reaped), so that discovery is seen to
// read a small part of the volume and carving to go through it once.
//   orv_bench_image [SIZE_GIB] (2)
// The image is written once into orvanta-bench/ under $TMPDIR (else /tmp): one FAT32
// volume with one cache in a profile, and 256 MiB of random bytes in a deleted file.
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

} // namespace

int main(int argc, char** argv) {
    const int gib = argc > 1 ? std::atoi(argv[1]) : 2;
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
    std::cout << "image: " << i << " (" << gib << " GiB, sparse)\n";
    std::cout << "what\tseconds\tMiB read\n";
    struct TCase {
        const char* what;
        std::vector<std::string> args;
    };
    for (const TCase& c : std::vector<TCase>{{"cat (yardstick)", {"cat", i}},
                                             {"report (discovery + walk)", {cli, "report", i}},
                                             {"carve (free clusters)", {cli, "carve", i}},
                                             {"carve --all-space", {cli, "carve", "--all-space", i}}}) {
        measure(c.args); // warm the page cache
        const TResult r = measure(c.args);
        std::printf("%s\t%.2f\t%.1f\n", c.what, r.seconds, static_cast<double>(r.bytesRead) / (1 << 20));
    }
    return 0;
}
