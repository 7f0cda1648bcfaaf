// The walk over arbitrary bytes, both ways: streamed (CreateBuffered) and from memory
// (Create). They must agree, and a locked file read through its copy must give the
// same index and leave no copy behind.
#include "FuzzSupport.h"
#include "VLThumbsDB.h"

#include <vector>

using namespace orv;
using namespace orv::fuzz;

namespace {

void checkEntries(const TVLThumbsDB& db, std::span<const std::uint8_t> in) {
    const std::uint32_t version = Le32(in, 4);
    const std::uint64_t firstData = ThumbFileHeaderSize + (version == ThumbVersionWin7 ? 48u : 56u);
    for (const auto& e : db.ThumbnailImages) {
        Require(e.Datasize > 0, "entry with data length 0");
        Require(e.ThumbVersion == version, "entry version differs from the header");
        Require(e.fileOffset >= firstData, "data offset inside the file header");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzEnv& env = Env();
    WriteInput(data, size);
    const std::span<const std::uint8_t> in(data, size);

    std::vector<TThumbCacheImageEntry> streamed;
    int beeps = 0;
    {
        const auto db = TVLThumbsDB::CreateBuffered(env.cache);
        Require(!db->IsTemp(), "readable file read through a copy");
        checkEntries(*db, in);
        streamed = db->ThumbnailImages;
        beeps = env.beeps;
    }
    bool raised = false;
    try {
        const auto db = TVLThumbsDB::Create(env.cache);
        Require(db->ThumbnailImages == streamed, "Create and CreateBuffered disagree");
    } catch (const EThumbDBError&) {
        raised = true;
    }
    Require(raised == (beeps > 0), "Create raised where CreateBuffered did not beep, or the reverse");

    // One input in four again as a locked file.
    if (size % 4 == 0) {
        const TScopedLock lock(env.cache);
        {
            const auto db = TVLThumbsDB::CreateBuffered(env.cache);
            Require(db->IsTemp(), "locked file not read through a copy");
            Require(db->ThumbnailImages == streamed, "copy gives another index");
        }
        Require(TempFileCount() == 0, "CreateBuffered left its copy behind");
        try {
            (void)TVLThumbsDB::Create(env.cache);
        } catch (const EThumbDBError&) {
        }
        Require(TempFileCount() == 0, "Create left its copy behind");
    }
    return 0;
}
