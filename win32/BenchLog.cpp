#include "BenchLog.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace orv::win {

namespace {

const auto Started = std::chrono::steady_clock::now();

std::FILE* logFile() {
    static std::FILE* f = [] {
        const wchar_t* name = _wgetenv(L"ORVANTA_BENCH_LOG");
        return name && *name ? _wfopen(name, L"a") : nullptr;
    }();
    return f;
}

void write(const char* event, long long micros, bool withMicros) {
    std::FILE* f = logFile();
    if (!f)
        return;
    static std::mutex lock;
    const std::lock_guard guard(lock);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Started).count();
    if (withMicros)
        std::fprintf(f, "%.1f %s %lld\n", ms, event, micros);
    else
        std::fprintf(f, "%.1f %s\n", ms, event);
    std::fflush(f);
}

} // namespace

void BenchMark(const char* event) { write(event, 0, false); }
void BenchMark(const char* event, long long micros) { write(event, micros, true); }

} // namespace orv::win
