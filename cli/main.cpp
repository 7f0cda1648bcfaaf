#include "OrvantaCli.h"

#include <iostream>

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

int main(int argc, char** argv) {
#if defined(__GLIBC__) && defined(__linux__)
    tuneHeap();
#endif
    // Output goes through std::cout only; unsynchronised it is written in large blocks.
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    const int rc = orv::cli::Run(args, std::cout, std::cerr);
    std::cout.flush();
    return rc;
}
