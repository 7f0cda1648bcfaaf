// Runs a piece of test code in a child process with a wall-clock bound and, where the
// platform allows, a cap on the address space, so a hang or a huge allocation shows up
// as a failed test instead of a stuck or swapping test run.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <cstdlib>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace orv::test {

// Sanitizers reserve terabytes of address space up front; no cap is possible there.
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceCapAvailable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kAddressSpaceCapAvailable = false;
#else
inline constexpr bool kAddressSpaceCapAvailable = true;
#endif
#else
inline constexpr bool kAddressSpaceCapAvailable = true;
#endif

struct TBounds {
    int seconds = 60;    // generous: only a hang should ever reach it
    long extraMiB = 256; // address space allowed beyond what the process maps already
};

struct TBoundedResult {
    std::optional<std::string> answer; // what the body returned, if it finished
    std::string failure;               // why it did not: crash, time-out, exception
};

// Runs body and returns its answer. On POSIX the body runs in a forked child under the
// bounds (an exception escaping the body counts as a failure); on Windows it runs in
// this process without bounds.
inline TBoundedResult RunBounded(const std::function<std::string()>& body, TBounds bounds = {}) {
#ifdef _WIN32
    (void)bounds; // no child process to limit here
    try {
        return {body(), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, std::string("exception: ") + e.what()};
    }
#else
    int fds[2];
    if (::pipe(fds) != 0)
        return {std::nullopt, "pipe failed"};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return {std::nullopt, "fork failed"};
    if (pid == 0) {
        ::close(fds[0]);
        if (kAddressSpaceCapAvailable) {
            long pages = 0;
            if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(f);
            }
            const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                               static_cast<rlim_t>(bounds.extraMiB) * 1024 * 1024;
            const rlimit lim{cap, cap};
            if (pages == 0 || ::setrlimit(RLIMIT_AS, &lim) != 0)
                ::_exit(90);
        }
        std::string out;
        int code = 0;
        try {
            out = body();
        } catch (const std::exception& e) {
            out = std::string("exception: ") + e.what();
            code = 91;
        } catch (...) {
            out = "exception";
            code = 91;
        }
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                ::_exit(92);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string out;
    bool timedOut = false;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        const long leftMs = bounds.seconds * 1000L - elapsedMs;
        if (leftMs <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(leftMs));
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // child closed its end: finished or died
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        return {std::nullopt, "did not finish within " + std::to_string(bounds.seconds) + " s"};
    if (WIFSIGNALED(status))
        return {std::nullopt, std::string("killed by signal ") + ::strsignal(WTERMSIG(status))};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return {std::nullopt, code == 91 ? out : "exit code " + std::to_string(code) + ": " + out};
    }
    return {out, {}};
#endif
}

// Whether the cap is really applied. A user-mode emulator (qemu-user) accepts the limit
// but does not enforce it, since it would bind the emulator's own memory as well.
inline bool AddressSpaceCapHolds() {
    static const bool holds = [] {
        if (!kAddressSpaceCapAvailable)
            return false;
        const TBoundedResult r = RunBounded([] {
            void* p = std::malloc(std::size_t{1} << 30); // four times the default allowance
            if (p)
                static_cast<volatile char*>(p)[0] = 1; // keep the allocation from being elided
            std::free(p);
            return std::string(p ? "ignored" : "held");
        });
        return r.answer && *r.answer == "held";
    }();
    return holds;
}

} // namespace orv::test
