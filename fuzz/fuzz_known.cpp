// Recognition over arbitrary bytes: the answer follows the header rule alone, for a
// readable and for a locked file, and the locked case leaves no copy behind.
#include "FuzzSupport.h"
#include "VLThumbsDB.h"

#include <cstring>

using namespace orv;
using namespace orv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzEnv& env = Env();
    WriteInput(data, size);
    const std::span<const std::uint8_t> in(data, size);
    const std::uint32_t version = Le32(in, 4);
    const bool expected =
        size >= 24 && std::memcmp(data, "CMMM", 4) == 0 && (version == 21 || version == 32) && Le32(in, 20) > 0;

    Require(TVLThumbsDB::IsKnownThumbDB(env.cache) == expected, "recognition differs from the header rule");
    Require(IsKnownThumbHeader(in.first(std::min<std::size_t>(size, 30))) == expected,
            "header test differs from the header rule");
    {
        const TScopedLock lock(env.cache);
        Require(TVLThumbsDB::IsKnownThumbDB(env.cache) == expected, "recognition of a locked file differs");
    }
    Require(TempFileCount() == 0, "recognition left its copy behind");
    return 0;
}
