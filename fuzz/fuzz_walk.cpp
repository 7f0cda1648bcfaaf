// The walk over arbitrary bytes, both ways: streamed (CreateBuffered) and from memory
// (Create). They must agree, and a locked file read through its copy must give the
// same index and leave no copy behind. The examiner's walk (every record, the scan past
// the chain) and the index-file parser run over the same bytes.
#include "FuzzSupport.h"
#include "RecordWalk.h"
#include "ThumbFormat.h"
#include "VLThumbsDB.h"

#include <vector>

using namespace orv;
using namespace orv::fuzz;

namespace {

// Runs the same bytes through several readers and compares their answers. The report walk and the
// index-file parser work on the bytes in memory, while TVLThumbsDB reads them from the file
// WriteInput made. The entries found by CreateBuffered on the readable file are the reference:
// Create and the read under a lock must both give the same list. Each database object lives in its
// own scope, so it is gone before the next reader starts or temporary files are counted.
void checkEntries(const TVLThumbsDB& db, std::span<const std::uint8_t> in) {
    const std::uint32_t version = Le32(in, 4);
    const std::uint64_t firstData = ThumbFileHeaderSize + (version == ThumbVersionWin7 ? 48u : 56u);
    for (const auto& e : db.ThumbnailImages) {
        Require(e.Datasize > 0, "entry with data length 0");
        Require(e.ThumbVersion == version, "entry version differs from the header");
        Require(e.fileOffset >= firstData, "data offset inside the file header");
    }
}

// Walks the bytes with a callback that adds up the data handed out, then checks the finished
// report in record order. The total is complete only once WalkCache has returned.
void checkReport(std::span<const std::uint8_t> in) {
    std::uint64_t seenData = 0;
    TWalkOptions options;
    options.onData = [&](const TRecordInfo& r, fmt::ByteSpan data) {
        Require(r.dataInFile && r.dataOffset + data.size() <= in.size(), "data handed out beyond the file");
        seenData += data.size();
    };
    const TWalkReport report = WalkCache(TSpanSource(in), options);
    Require(report.chainEnd <= in.size(), "chain ends beyond the file");
    // lastScan also tells whether the scan has begun: 0 means no scan record yet. That works
    // because a scan record must lie above offset 0 to pass its own order check. Chain offsets of
    // 24 and 100 followed by a scan record at 300 pass; another chain record after that fails.
    std::uint64_t lastChain = 0, lastScan = 0;
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        const TRecordInfo& r = report.records[i];
        Require(r.record == i, "record numbers not consecutive");
        Require(r.offset < in.size(), "record beyond the file");
        if (r.origin == TRecordOrigin::Chain) {
            Require(lastScan == 0, "chain record after a scan record");
            Require(i == 0 || r.offset > lastChain, "chain goes backwards");
            lastChain = r.offset;
        } else {
            Require(r.HeaderChecksumOk(), "scan accepted a record whose header checksum fails");
            Require(r.offset > lastScan, "scan records out of order");
            lastScan = r.offset;
        }
    }
    // Allows each record up to the whole file's length, plus one length more: 1000 bytes with 3
    // records may hand out 4000.
    Require(seenData <= in.size() * report.records.size() + in.size(), "data handed out without bound");

    if (const auto idx = fmt::ParseIdx(in)) {
        Require(idx->slots.size() <= idx->slotsTotal, "more used slots than the table has");
        for (const auto& slot : idx->slots) {
            Require(slot.hash != 0, "an empty slot reported as used");
            Require(slot.offsets.size() == fmt::CacheTypeCount(idx->version), "offsets per slot differ from the types");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzEnv& env = Env();
    WriteInput(data, size);
    const std::span<const std::uint8_t> in(data, size);

    checkReport(in);

    std::vector<TThumbCacheImageEntry> streamed;
    int beeps = 0;
    {
        const auto db = TVLThumbsDB::CreateBuffered(env.cache);
        Require(!db->IsTemp(), "readable file read through a copy");
        checkEntries(*db, in);
        streamed = db->ThumbnailImages;
        // Taken before Create runs, so that it reflects CreateBuffered alone.
        beeps = env.beeps;
    }
    bool raised = false;
    try {
        const auto db = TVLThumbsDB::Create(env.cache);
        // Skipped when Create throws; the check on raised covers that case.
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
        // Counted after the inner scope ends, because the copy is in use while db exists.
        Require(TempFileCount() == 0, "CreateBuffered left its copy behind");
        // Under the lock Create may succeed or raise; either is accepted, and only a leftover copy
        // counts as a failure.
        try {
            (void)TVLThumbsDB::Create(env.cache);
        } catch (const EThumbDBError&) {
        }
        Require(TempFileCount() == 0, "Create left its copy behind");
    }
    return 0;
}
