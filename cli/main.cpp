#include "OrvantaCli.h"

#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // A report holds a row per record: growing tables from the heap, and keeping what
    // was freed, costs far fewer fresh pages than mapping each large block anew.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    // Output goes through std::cout only; unsynchronised it is written in large blocks.
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    const int rc = orv::cli::Run(args, std::cout, std::cerr);
    std::cout.flush();
    return rc;
}
