/*
 * Gives a fuzz target its scratch folder and the hooks that watch or steer the code under test.
 * Env builds the whole set-up on its first call, and the helpers that touch the folder go through
 * it, so a target needs no separate start-up step.
 */
#include "FuzzSupport.h"

#include "FileIO.h"
#include "VLBaseUtils.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace orv::fuzz {

namespace {

void removeScratch() {
    std::error_code ec;
    fs::remove_all(Env().root, ec);
}

} // namespace

TFuzzEnv& Env() {
    // The object is never deleted, so the exit handler and the beep hook can still use it while
    // the process ends.
    static TFuzzEnv* env = [] {
        auto* e = new TFuzzEnv;
        // RAM-backed where there is one: every input is written once per run.
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        e->root = base / ("orvanta-fuzz-" + std::to_string(::getpid()));
        // An abort runs no exit handlers, so a crashed process with the same id may have left its
        // folder behind.
        fs::remove_all(e->root);
        fs::create_directories(e->root / "tmp");
        e->tmp = e->root / "tmp";
        e->cache = e->root / "thumbcache_256.db";
        ::setenv("TMPDIR", e->tmp.c_str(), 1);
        SetBeepHook([e] { ++e->beeps; });
        // QCoreApplication keeps a reference to argc and needs argv for its whole life, hence the
        // static storage.
        static int argc = 1;
        static char name[] = "orvanta-fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // lives for the whole process
        std::atexit(removeScratch);
        return e;
    }();
    return *env;
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
    TFuzzEnv& e = Env();
    const int fd = ::open(e.cache.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail("cannot write the input file");
    std::size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than offered; the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            Fail("cannot write the input file");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    e.beeps = 0;
}

std::size_t TempFileCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Env().tmp))
        ++n;
    return n;
}

TScopedLock::TScopedLock(const fs::path& p) {
    // Compares the paths as written, so another spelling of the same file is not denied.
    SetOpenDenyHookForTesting([p](const fs::path& q) { return q == p; });
}

// Clears whichever hook is set, so two locks must not overlap.
TScopedLock::~TScopedLock() { SetOpenDenyHookForTesting(nullptr); }

void Fail(const char* what) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::uint32_t Le32(std::span<const std::uint8_t> d, std::size_t at) {
    if (at + 4 > d.size())
        return 0;
    // Lowest byte first: 2C E6 68 9F gives 0x9F68E62C. The casts keep the top byte out of the sign
    // bit of int.
    return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
           static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

} // namespace orv::fuzz
