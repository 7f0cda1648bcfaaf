#include "CliCommon.h"
#include "Console.h"
#include "Job.h"
#include "OrvantaCli.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

#ifndef _WIN32
#include <unistd.h>
#endif

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A report holds a row per record, tens of megabytes for a large cache, and each page of
// it faulted in on its own costs more than the row's contents. So the heap grows in
// large steps, is kept once grown, and its first step is backed by huge pages.
void tuneHeap() {
    constexpr std::size_t kStep = 64u << 20;
    constexpr std::uintptr_t kHuge = 2u << 20;
    mallopt(M_TOP_PAD, static_cast<int>(kStep));
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kStep));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kStep));
    // Grows the heap by one step (untouched, so it costs nothing until used) and keeps it.
    void* probe = std::malloc(kStep / 2);
    const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(probe) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = top & ~(kHuge - 1);
    if (probe && to > from && to - from <= 2 * kStep)
        (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); // a hint; refusal is fine
    std::free(probe);
}

} // namespace
#endif

#ifdef _WIN32
#include "TextUtils.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace {

// The arguments as Windows has them, UTF-16, into UTF-8: argv holds them in the ANSI
// code page, which loses every character outside it.
std::vector<std::string> wideArguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(orv::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(wide[i]))));
    ::LocalFree(wide);
    return args;
}

// The console's code page before the program set UTF-8: put back on every way out,
// Ctrl+C, Ctrl+Break and closing the console included.
UINT savedCodePage = 0;

BOOL WINAPI restoreCodePage(DWORD) {
    if (savedCodePage != 0)
        ::SetConsoleOutputCP(savedCodePage);
    return FALSE; // the default handling (ending the program) follows
}

// Output is UTF-8 with bare line feeds, byte for byte as on Linux: the streams are binary,
// and a console shows UTF-8 while the program runs.
class TConsoleOutput {
public:
    TConsoleOutput() {
        (void)_setmode(_fileno(stdout), _O_BINARY);
        (void)_setmode(_fileno(stderr), _O_BINARY);
        savedCodePage = ::GetConsoleOutputCP(); // 0 without a console
        if (savedCodePage != 0 && savedCodePage != CP_UTF8) {
            ::SetConsoleCtrlHandler(restoreCodePage, TRUE);
            ::SetConsoleOutputCP(CP_UTF8);
        } else {
            savedCodePage = 0;
        }
    }
    TConsoleOutput(const TConsoleOutput&) = delete;
    TConsoleOutput& operator=(const TConsoleOutput&) = delete;
    ~TConsoleOutput() { (void)restoreCodePage(CTRL_C_EVENT); }
};

} // namespace
#endif

namespace {

// Where standard output is shown: a terminal (a console on Windows) gets escapes for
// control and direction characters. ORVANTA_CLI_TERMINAL=1 or 0 decides it for tests.
bool outputIsTerminal() {
    if (const char* forced = std::getenv("ORVANTA_CLI_TERMINAL"); forced && *forced)
        return std::string_view(forced) == "1";
#ifdef _WIN32
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return ::isatty(STDOUT_FILENO) != 0;
#endif
}

} // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#if defined(__GLIBC__) && defined(__linux__)
    tuneHeap();
#endif
    // Output goes through std::cout only; unsynchronised it is written in large blocks.
    std::ios::sync_with_stdio(false);
#ifdef _WIN32
    const TConsoleOutput console;
    const std::vector<std::string> args = wideArguments();
#else
    const std::vector<std::string> args(argv + 1, argv + argc);
#endif
    orv::TJob job;
    const orv::cli::TCancelOnInterrupt interrupt(job); // Ctrl+C stops the command cleanly
    orv::cli::SetOutputIsTerminal(outputIsTerminal());
    const int rc = orv::cli::Run(args, std::cout, std::cerr, &job);
    std::cout.flush();
    return rc;
}
