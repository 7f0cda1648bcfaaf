#include "EntryExport.h"

#include "Job.h"
#include "SystemErrorText.h"
#include "TextUtils.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace orv::report {

namespace {

std::function<void(const std::filesystem::path&)>& readBackHook() {
    static std::function<void(const std::filesystem::path&)> hook;
    return hook;
}

} // namespace

void SetReadBackHookForTesting(std::function<void(const std::filesystem::path&)> hook) {
    readBackHook() = std::move(hook);
}

bool SaveAndCheck(const out::TOutputFolder& folder, std::span<const std::uint8_t> data, const std::string* name,
                  std::vector<std::uint8_t>& back, TSavedEntry& entry) {
    try {
        if (name) {
            entry.savedName = *name;
            folder.Write(*name, data);
        } else {
            entry.savedName = folder.WriteRandom(data);
        }
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::file_exists) {
            entry.outcome = TSaveOutcome::Exists;
            return true;
        }
        entry.outcome = TSaveOutcome::WriteFailed;
        entry.why = Utf16ToUtf8(GermanErrorReason(e.code()));
        return false;
    }
    entry.outcome = TSaveOutcome::Saved;
    if (const auto& hook = readBackHook())
        hook(folder.Folder() / entry.savedName);
    if (auto why = folder.Check(entry.savedName, data, back))
        entry.why = std::move(*why);
    else
        entry.verified = true;
    return true;
}

bool HasStoredData(const TReportRow& row, bool entryNames) {
    if (!row.header || row.header->dataSize == 0 || !row.dataCrcComputed)
        return false;
    return entryNames || row.entry.has_value();
}

std::optional<TFileReport> SaveNamedEntries(const TInput& in, const out::TOutputFolder& folder, const TNamedSave& how,
                                            std::vector<TSavedEntry>& entries, bool& stopped, std::string& why) {
    std::mutex lock;
    std::unordered_map<std::uint64_t, TSavedEntry> done;
    std::atomic<bool> stop{false};
    TReportOptions ro;
    // A cancel saves no further record, but the walk goes on to its end: the manifest needs
    // the rows of the files already saved.
    ro.onRecordData = [&](const TReportOptions::TRecordData& d) {
        if (stop.load(std::memory_order_relaxed) || (how.job && how.job->Cancelled()))
            return;
        TSavedEntry entry;
        if (how.decodes && !how.decodes(d.data)) {
            entry.outcome = TSaveOutcome::NotTaken;
        } else {
            entry.sha256 = *d.sha256;
            const std::string name = how.prefix + EntryFileName(in.path, d.record, d.hash, SignatureKind(d.data));
            thread_local std::vector<std::uint8_t> back;
            if (!SaveAndCheck(folder, d.data, &name, back, entry))
                stop = true;
        }
        {
            const std::lock_guard<std::mutex> guard(lock);
            done.emplace(d.record, std::move(entry));
        }
        if (how.onRecord)
            how.onRecord();
    };
    std::optional<TFileReport> r = BuildInputReport(in, ro, why);
    stopped = stop.load();
    static const std::vector<TReportRow> none;
    for (const TReportRow& row : r && r->Supported() ? r->rows : none) {
        if (HasStoredData(row, true)) {
            auto it = done.find(row.record);
            entries.push_back(it != done.end() ? std::move(it->second) : TSavedEntry{});
        } else if (row.header && row.header->dataSize > 0 && row.notes.Has(TRecordNote::DataUnreadable)) {
            entries.emplace_back();
            entries.back().outcome = TSaveOutcome::ReadFailed;
            entries.back().why = "Lesefehler";
        } else {
            continue;
        }
        entries.back().row = &row;
    }
    return r;
}

void AppendManifestRows(std::string& manifest, const TFileReport& file, const std::vector<TSavedEntry>& entries,
                        bool safeForSpreadsheet) {
    out::TManifestRow mr;
    mr.file = file.file;
    for (const TSavedEntry& e : entries) {
        if (e.outcome != TSaveOutcome::Saved)
            continue;
        const TReportRow& row = *e.row;
        mr.savedName = e.savedName;
        mr.record = row.record;
        mr.entry = row.entry;
        mr.offset = row.offset;
        mr.dataOffset = row.dataOffset;
        mr.hash = row.header->hash;
        mr.identifier = row.identifier;
        mr.dataSize = row.header->dataSize;
        mr.sha256 = e.sha256;
        mr.verified = e.verified;
        mr.path = row.path;
        mr.pathModified = row.pathModified;
        mr.pathCreated = row.pathCreated;
        mr.pathAccessed = row.pathAccessed;
        mr.pathSize = row.pathSize;
        mr.pathIndexed = row.pathIndexed;
        out::AppendManifestRow(manifest, mr, safeForSpreadsheet);
    }
}

} // namespace orv::report
