// Saving records under their entry names (<stem>_<record>_<hash>.<kind>) with a manifest
// row each: every record whose data lies in the cache, saved in the pass that reads it,
// read back and hashed. The command line's extract --names entry and the window's save-all
// with entry names both go through here.
#pragma once

#include "CacheReport.h"
#include "OutputStack.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::report {

enum class TSaveOutcome { Pending, NotTaken, Saved, Exists, ReadFailed, WriteFailed };

// What became of one record's bytes.
struct TSavedEntry {
    const TReportRow* row = nullptr;
    TSaveOutcome outcome = TSaveOutcome::Pending; // stays so when the run stopped first
    std::string savedName;
    std::string sha256;
    bool verified = false;
    std::string why; // German
};

// Writes the bytes under name, or under a random name drawn again while taken when there
// is none, and reads them back; the outcome lands in entry. False when the run must stop
// (a write failed for another reason than an existing name).
bool SaveAndCheck(const out::TOutputFolder& folder, std::span<const std::uint8_t> data, const std::string* name,
                  std::vector<std::uint8_t>& back, TSavedEntry& entry);
// Called with each saved file before it is read back (tests change it there).
void SetReadBackHookForTesting(std::function<void(const std::filesystem::path&)> hook);

// Whether a record's stored bytes are saved: with entry names every record whose data lies
// in the file, chain and scan alike; else the window's entries only.
bool HasStoredData(const TReportRow& row, bool entryNames);

struct TNamedSave {
    std::string prefix;                         // before each name, to keep caches apart
    std::function<bool(fmt::ByteSpan)> decodes; // unset: every record with data is saved
    TJob* job = nullptr;                        // cancel: no further record is saved
    std::function<void()> onRecord;             // after each record, on any thread
};
// Reads the cache and saves each record under its entry name as its hash is known; entries
// gets one element per record with data, in file order. stopped: a write failed and the
// saving stopped. None, with why, when the cache cannot be read.
std::optional<TFileReport> SaveNamedEntries(const TInput& in, const out::TOutputFolder& folder, const TNamedSave& how,
                                            std::vector<TSavedEntry>& entries, bool& stopped, std::string& why);

// The manifest rows of the saved entries of one cache, in file order.
void AppendManifestRows(std::string& manifest, const TFileReport& file, const std::vector<TSavedEntry>& entries,
                        bool safeForSpreadsheet);

} // namespace orv::report
