// The image layers through libtsk: image (raw, split raw, and E01, VHD, VHDX, VMDK through
// the libyal libraries Debian's libtsk is built with), volume system, file system. libtsk's
// objects are not made for concurrent use: every call into them holds the image's lock.
#include "DiskImage.h"

#include "FileIO.h"
#include "TextUtils.h"

#include <tsk/libtsk.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace orv::image {

// DiskImage.h declares this extern, so each build has to define it, this one included.
const char* const kNoImageSupport = "Dieses Programm wurde ohne Unterstützung für Disk-Images gebaut";

bool ImagesSupported() { return true; }

namespace {

namespace fs = std::filesystem;

// Folds byte by byte. The unsigned char parameter matters: passing a negative char to std::tolower
// is undefined, and UTF-8 names contain such bytes.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Takes the pending libtsk error as text and clears it. The text is copied before the reset
// because the pointer refers to libtsk's own buffer. Without a pending error the result is empty.
std::string tskError() {
    const char* e = tsk_error_get();
    std::string s = e ? e : "";
    tsk_error_reset();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// A raw image split as .001, .002, ...: every segment in order. Other images: the file.
std::vector<fs::path> segments(const fs::path& first) {
    std::vector<fs::path> all{first};
    const std::string ext = Utf16ToUtf8(first.extension().u16string());
    if (ext != ".001")
        return all;
    // Counts up from .002 and stops at the first number that is not there, so segments after a gap
    // are left out. The format pads to three digits but does not limit them: .999 is followed by
    // .1000.
    for (unsigned n = 2; n < 10000; ++n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%03u", n);
        fs::path next = first;
        next.replace_extension(buf);
        if (!FileExists(next))
            break;
        all.push_back(std::move(next));
    }
    return all;
}

// The open libtsk handles and the lock that guards them. The image and each file opened from it
// share ownership, so the handles close only when the last of them is gone.
struct TState {
    std::mutex lock;
    TSK_IMG_INFO* img = nullptr;
    TSK_VS_INFO* vs = nullptr;
    std::vector<TSK_FS_INFO*> fss; // parallel to the volumes
    // Closes in reverse order of opening, since file systems and the volume system read through
    // the image handle. Handles that were never opened are null and skipped, which covers an Open
    // that failed halfway.
    ~TState() {
        for (TSK_FS_INFO* f : fss)
            if (f)
                tsk_fs_close(f);
        if (vs)
            tsk_vs_close(vs);
        if (img)
            tsk_img_close(img);
    }
};

// A directory entry copied out of libtsk's memory, so that it outlives the directory handle. seq
// is the sequence number the name recorded for its file record; recoverable compares it with the
// record's own.
struct TName {
    std::string name;
    TSK_INUM_T meta = 0;
    std::uint32_t seq = 0;
    bool dir = false;
    bool allocated = false;
};

// Lists deleted names as well as allocated ones; callers filter by the allocated flag. A folder
// that cannot be opened gives an empty list, just like an empty folder. The caller must hold the
// image's lock.
std::vector<TName> listDir(TSK_FS_INFO* fsi, TSK_INUM_T dir) {
    std::vector<TName> names;
    TSK_FS_DIR* d = tsk_fs_dir_open_meta(fsi, dir);
    if (!d) {
        tsk_error_reset();
        return names;
    }
    const std::size_t n = tsk_fs_dir_getsize(d);
    for (std::size_t i = 0; i < n; ++i) {
        const TSK_FS_NAME* nm = tsk_fs_dir_get_name(d, i);
        if (!nm || !nm->name)
            continue;
        TName t;
        t.name = nm->name;
        // Both entries lead back to this folder or its parent, not to a child.
        if (t.name == "." || t.name == "..")
            continue;
        t.meta = nm->meta_addr;
        t.seq = nm->meta_seq;
        t.dir = TSK_FS_IS_DIR_NAME(nm->type);
        t.allocated = (nm->flags & TSK_FS_NAME_FLAG_ALLOC) != 0;
        names.push_back(std::move(t));
    }
    tsk_fs_dir_close(d);
    return names;
}

// Finds an allocated entry by name, ignoring case, and returns it in the volume's own spelling,
// which callers use to build paths. A file never matches when a folder is wanted, nor the reverse.
// The caller must hold the lock.
std::optional<TName> child(TSK_FS_INFO* fsi, TSK_INUM_T dir, const std::string& name, bool wantDir) {
    const std::string want = lower(name);
    for (auto& n : listDir(fsi, dir))
        if (n.allocated && n.dir == wantDir && lower(n.name) == want)
            return n;
    return std::nullopt;
}

// compare cuts the range at the end of s, so a string shorter than p compares unequal instead of
// throwing.
bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// thumbcache_*.db and iconcache_*.db; a deleted FAT name has lost its first letter.
std::optional<TFoundKind> cacheKind(const std::string& name, bool deleted) {
    std::string n = lower(name);
    if (n.size() < 4 || n.substr(n.size() - 3) != ".db")
        return std::nullopt;
    // For a deleted name the first character is ignored on both sides: "_humbcache_96.db" is
    // compared as "humbcache_" and still counts as a thumbcache. An allocated name has to match in
    // full.
    const auto family = [&](const std::string& stem) {
        return startsWith(n, stem) || (deleted && n.size() > 1 && startsWith(n.substr(1), stem.substr(1)));
    };
    if (!family("thumbcache_") && !family("iconcache_"))
        return std::nullopt;
    // The family test above ensures that the name is longer than seven characters, which this
    // substr needs. "thumbcache_idx.db" ends in "_idx.db" and is an index; "thumbcache_96.db" is a
    // cache.
    return n.substr(n.size() - 7) == "_idx.db" ? TFoundKind::CacheIndex : TFoundKind::Cache;
}

// A file read in place through libtsk. It owns the file handle and shares the state, so it stays
// readable after the TDiskImage it came from is destroyed.
class TTskFile final : public TReadSource {
public:
    TTskFile(std::shared_ptr<TState> st, TSK_FS_FILE* f) : FState(std::move(st)), FFile(f) {}
    // The handle is closed under the lock while FState still keeps the file system open. The guard
    // is released at the end of this body, before the FState member is destroyed and possibly
    // takes the mutex with it.
    ~TTskFile() override {
        const std::lock_guard g(FState->lock);
        tsk_fs_file_close(FFile);
    }
    std::int64_t Size() const override { return FFile->meta ? static_cast<std::int64_t>(FFile->meta->size) : -1; }
    // Clamps the request to the file's size, then repeats the libtsk call until all of it is read.
    // With size 100, offset 90 and len 50 it reads 10 bytes; at or beyond the end it returns 0.
    std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) const override {
        const std::int64_t size = Size();
        if (size < 0)
            return -1;
        if (offset >= static_cast<std::uint64_t>(size))
            return 0;
        len = static_cast<std::size_t>(std::min<std::uint64_t>(len, static_cast<std::uint64_t>(size) - offset));
        const std::lock_guard g(FState->lock);
        std::size_t done = 0;
        while (done < len) {
            const ssize_t n = tsk_fs_file_read(FFile, static_cast<TSK_OFF_T>(offset + done),
                                               static_cast<char*>(buf) + done, len - done, TSK_FS_FILE_READ_FLAG_NONE);
            if (n <= 0) {
                tsk_error_reset();
                // Bytes read before the failure are reported as a short count; -1 means that
                // nothing was read. Callers therefore have to compare the count with what they
                // asked for.
                return done ? static_cast<std::int64_t>(done) : -1;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(done);
    }

private:
    std::shared_ptr<TState> FState;
    TSK_FS_FILE* FFile;
};

class TTskImage final : public TDiskImage {
public:
    explicit TTskImage(std::shared_ptr<TState> st) : FState(std::move(st)) {}

    // Fills FVolumes and the file system handles. It takes no lock, so it must run before the
    // image is handed to a caller, as Open does.
    void findVolumes() {
        TSK_IMG_INFO* img = FState->img;
        auto addVolume = [&](unsigned number, std::uint64_t offset, std::uint64_t length) {
            TSK_FS_INFO* f = tsk_fs_open_img(img, static_cast<TSK_OFF_T>(offset), TSK_FS_TYPE_DETECT);
            // No file system recognised here: the volume is left out and the search goes on. The
            // error is cleared so that a later message does not carry it.
            if (!f) {
                tsk_error_reset();
                return;
            }
            TVolume v;
            v.partition = number;
            v.offset = offset;
            v.length = length;
            v.fileSystem = tsk_fs_type_toname(f->ftype);
            // Both lists grow together, because Discover and fsOf use one index for the two.
            FVolumes.push_back(v);
            FState->fss.push_back(f);
        };
        FState->vs = tsk_vs_open(img, 0, TSK_VS_TYPE_DETECT);
        if (!FState->vs) {
            tsk_error_reset();
            // Without a partition table the whole image is tried as a single volume, numbered 0.
            addVolume(0, 0, static_cast<std::uint64_t>(img->size));
            return;
        }
        unsigned number = 0;
        for (TSK_PNUM_T i = 0; i < FState->vs->part_count; ++i) {
            const TSK_VS_PART_INFO* p = tsk_vs_part_get(FState->vs, i);
            // libtsk also lists gaps and the table's own sectors as entries; only allocated
            // partitions are counted.
            if (!p || !(p->flags & TSK_VS_PART_FLAG_ALLOC))
                continue;
            // Counted before the file system is tried, so an unreadable partition keeps its
            // number. If the second of three cannot be read, the volumes are p1 and p3, and
            // addresses still match the table.
            ++number;
            const std::uint64_t bs = FState->vs->block_size;
            // Partition start and length are in blocks of the volume system: start 2048 with
            // 512-byte blocks lies 1048576 bytes after the system's offset.
            addVolume(number, FState->vs->offset + p->start * bs, p->len * bs);
        }
    }

    std::vector<fs::path> Files() const override {
        std::vector<fs::path> files;
        for (int i = 0; i < FState->img->num_img; ++i)
            if (FState->img->images && FState->img->images[i])
                files.emplace_back(FState->img->images[i]);
        return files;
    }

    std::uint64_t Size() const override { return static_cast<std::uint64_t>(FState->img->size); }

    // Makes one libtsk call after clamping to the image's size, so the count may be smaller than
    // len. An offset at or past the end gives 0, a failed read -1.
    std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) const override {
        if (offset >= Size())
            return 0;
        len = static_cast<std::size_t>(std::min<std::uint64_t>(len, Size() - offset));
        const std::lock_guard g(FState->lock);
        const ssize_t n = tsk_img_read(FState->img, static_cast<TSK_OFF_T>(offset), static_cast<char*>(buf), len);
        if (n < 0)
            tsk_error_reset();
        return n;
    }

    const std::vector<TVolume>& Volumes() const override { return FVolumes; }

    // Follows two fixed folder chains on each volume: one below every user profile for the caches,
    // one below ProgramData for the search index. The lock is held throughout. It is not
    // recursive, so listDir, child, recoverable and fsOf must not take it themselves.
    std::vector<TFoundFile> Discover() const override {
        std::vector<TFoundFile> found;
        const std::lock_guard g(FState->lock);
        for (std::size_t k = 0; k < FVolumes.size(); ++k) {
            TSK_FS_INFO* fsi = FState->fss[k];
            const TVolume& v = FVolumes[k];
            auto add = [&](TFoundKind kind, const std::string& path, const std::string& user, const TName& n,
                           bool deleted) {
                TFoundFile f;
                f.kind = kind;
                f.partition = v.partition;
                f.volumeOffset = v.offset;
                f.path = path;
                f.user = user;
                f.deleted = deleted;
                f.meta = n.meta;
                found.push_back(std::move(f));
            };
            if (const auto users = child(fsi, fsi->root_inum, "Users", true)) {
                for (const TName& u : listDir(fsi, users->meta)) {
                    if (!u.allocated || !u.dir)
                        continue;
                    // Descends one folder at a time from the profile. A missing step leaves at
                    // empty, and the profile is skipped.
                    std::optional<TName> at = u;
                    std::string path = "/" + users->name + "/" + u.name;
                    for (const char* part : {"AppData", "Local", "Microsoft", "Windows", "Explorer"}) {
                        at = child(fsi, at->meta, part, true);
                        if (!at)
                            break;
                        path += "/" + at->name;
                    }
                    if (!at)
                        continue;
                    for (const TName& n : listDir(fsi, at->meta)) {
                        if (n.dir)
                            continue;
                        const bool deleted = !n.allocated;
                        const auto kind = cacheKind(n.name, deleted);
                        // The name is checked first because recoverable has to open the file
                        // record. Deleted caches are listed only if that record still belongs to
                        // them.
                        if (!kind || (deleted && !recoverable(fsi, n)))
                            continue;
                        add(*kind, path + "/" + n.name, u.name, n, deleted);
                    }
                }
            }
            // A made-up entry for the root folder, so that the first step of the loop works like
            // the others.
            std::optional<TName> at = TName{"", fsi->root_inum, 0, true, true};
            std::string path;
            for (const char* part : {"ProgramData", "Microsoft", "Search", "Data", "Applications", "Windows"}) {
                at = child(fsi, at->meta, part, true);
                if (!at)
                    break;
                path += "/" + at->name;
            }
            if (!at)
                continue;
            // A volume may hold both files, and then both are reported. child returns only
            // allocated names, so deleted search indexes are not listed.
            for (const char* name : {"Windows.edb", "Windows.db"})
                if (const auto n = child(fsi, at->meta, name, false))
                    add(TFoundKind::SearchIndex, path + "/" + n->name, "", *n, false);
        }
        return found;
    }

    // Opens by record number rather than by path, which is what lets a deleted file be opened. An
    // unknown partition leaves file null and ends in the same error branch. On success the handle
    // belongs to the TTskFile.
    std::shared_ptr<const TReadSource> OpenFile(const TFoundFile& f, std::string& why) const override {
        const std::lock_guard g(FState->lock);
        TSK_FS_INFO* fsi = fsOf(f.partition);
        TSK_FS_FILE* file = fsi ? tsk_fs_file_open_meta(fsi, nullptr, f.meta) : nullptr;
        if (!file || !file->meta) {
            why = "Datei im Image nicht lesbar: " + tskError();
            if (file)
                tsk_fs_file_close(file);
            return nullptr;
        }
        return std::make_shared<TTskFile>(FState, file);
    }

    std::optional<TFoundFile> FindPath(unsigned partition, const std::string& path, std::string& why) const override {
        const std::lock_guard g(FState->lock);
        TSK_FS_INFO* fsi = fsOf(partition);
        if (!fsi) {
            why = "Das Image hat keinen lesbaren Datenträger p" + std::to_string(partition);
            return std::nullopt;
        }
        std::vector<std::string> parts;
        // Splits at '/' and drops empty pieces, so leading, doubled and trailing slashes do not
        // matter. "/a//b" gives "a" and "b".
        for (std::size_t s = 0, e = 0; s <= path.size(); s = e + 1) {
            e = path.find('/', s);
            if (e == std::string::npos)
                e = path.size();
            if (e > s)
                parts.push_back(path.substr(s, e - s));
        }
        if (parts.empty()) {
            why = "Pfad im Image fehlt";
            return std::nullopt;
        }
        TSK_INUM_T dir = fsi->root_inum;
        std::string user;
        // Every part but the last must be an allocated folder; only the file itself may be
        // deleted.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const auto d = child(fsi, dir, parts[i], true);
            if (!d) {
                why = "Ordner im Image nicht gefunden: " + parts[i];
                return std::nullopt;
            }
            // The second part names the profile only when the first is the Users folder and the
            // second is itself a folder: "/Users/x/y.db" gives user "x", in the volume's spelling.
            if (i == 1 && lower(parts[0]) == "users")
                user = d->name;
            dir = d->meta;
        }
        // The allocated file first; else a deleted one of that name whose record is still its own.
        const std::string want = lower(parts.back());
        const auto names = listDir(fsi, dir);
        for (int pass = 0; pass < 2; ++pass)
            for (const TName& n : names) {
                // Pass 0 accepts only allocated names and pass 1 only deleted ones, so a deleted
                // file cannot hide a live one of the same name listed after it.
                if (n.dir || lower(n.name) != want || n.allocated != (pass == 0))
                    continue;
                if (pass == 1 && !recoverable(fsi, n))
                    continue;
                TFoundFile f;
                // A name that fits no cache pattern is still returned, with Cache as its kind.
                f.kind = cacheKind(n.name, pass == 1).value_or(TFoundKind::Cache);
                f.partition = partition;
                f.volumeOffset = static_cast<std::uint64_t>(fsi->offset);
                f.path = path;
                f.user = user;
                f.deleted = pass == 1;
                f.meta = n.meta;
                return f;
            }
        why = "Datei im Image nicht gefunden: " + path;
        return std::nullopt;
    }

    std::vector<TByteRun> Unallocated(const TVolume& v) const override {
        struct TCtx {
            std::vector<TByteRun> runs;
            std::uint64_t base = 0;
            std::uint64_t bs = 0;
        } ctx;
        const std::lock_guard g(FState->lock);
        TSK_FS_INFO* fsi = fsOf(v.partition);
        if (!fsi)
            return {};
        ctx.base = static_cast<std::uint64_t>(fsi->offset);
        ctx.bs = fsi->block_size;
        // Captures nothing, since libtsk takes a plain function pointer; the state travels through
        // the void pointer instead.
        const auto cb = [](const TSK_FS_BLOCK* b, void* p) -> TSK_WALK_RET_ENUM {
            auto& c = *static_cast<TCtx*>(p);
            const std::uint64_t at = c.base + b->addr * c.bs;
            // A block that starts where the last run ends extends it. With base 0 and 4096-byte
            // blocks, blocks 10, 11 and 13 become the runs 40960+8192 and 53248+4096. This joins
            // all neighbours only because the walk goes in ascending order.
            if (!c.runs.empty() && c.runs.back().offset + c.runs.back().length == at)
                c.runs.back().length += c.bs;
            else
                c.runs.push_back({at, c.bs});
            return TSK_WALK_CONT;
        };
        // Asks for addresses only, so no block content is read here. last_block_act is the last
        // block the image really holds, which matters when the image is shorter than its file
        // system. If the walk fails, the runs gathered so far are returned.
        if (tsk_fs_block_walk(
                fsi, fsi->first_block, fsi->last_block_act,
                static_cast<TSK_FS_BLOCK_WALK_FLAG_ENUM>(TSK_FS_BLOCK_WALK_FLAG_UNALLOC | TSK_FS_BLOCK_WALK_FLAG_AONLY),
                cb, &ctx) != 0)
            tsk_error_reset();
        return ctx.runs;
    }

private:
    // Looks up by partition number, not by index, because numbers can have gaps and may start at 0
    // or 1. Null when the partition has no readable file system. The caller must hold the lock.
    TSK_FS_INFO* fsOf(unsigned partition) const {
        for (std::size_t k = 0; k < FVolumes.size(); ++k)
            if (FVolumes[k].partition == partition)
                return FState->fss[k];
        return nullptr;
    }

    // A deleted name whose file record is unallocated and still this file's (NTFS keeps a
    // sequence number per record): its clusters are still named.
    static bool recoverable(TSK_FS_INFO* fsi, const TName& n) {
        TSK_FS_FILE* f = tsk_fs_file_open_meta(fsi, nullptr, n.meta);
        if (!f) {
            tsk_error_reset();
            return false;
        }
        bool ok = f->meta && (f->meta->flags & TSK_FS_META_FLAG_UNALLOC) && f->meta->size > 0;
        // NTFS raises a record's sequence number when the file is deleted. A name that recorded 5
        // therefore fits a record at 5 or 6; at 7 the record has been reused by another file.
        // Other file systems are judged by the unallocated flag and size alone.
        if (ok && TSK_FS_TYPE_ISNTFS(fsi->ftype))
            ok = f->meta->seq == n.seq || f->meta->seq == n.seq + 1;
        tsk_fs_file_close(f);
        return ok;
    }

    std::shared_ptr<TState> FState;
    std::vector<TVolume> FVolumes;
};

} // namespace

std::unique_ptr<TDiskImage> TDiskImage::Open(const fs::path& file, std::string& why) {
    if (!FileExists(file)) {
        why = "Image nicht gefunden";
        return nullptr;
    }
    const auto parts = segments(file);
    std::vector<std::string> names;
    names.reserve(parts.size());
    for (const auto& p : parts)
        names.push_back(Utf16ToUtf8(p.u16string()));
    // argv points into the strings of names, so names must be complete before the first pointer is
    // taken and must outlive the open call.
    std::vector<const char*> argv;
    argv.reserve(names.size());
    for (const auto& n : names)
        argv.push_back(n.c_str());
    auto st = std::make_shared<TState>();
    // The final 0 leaves the sector size to libtsk.
    st->img = tsk_img_open_utf8(static_cast<int>(argv.size()), argv.data(), TSK_IMG_TYPE_DETECT, 0);
    if (!st->img) {
        why = "Image kann nicht geöffnet werden: " + tskError();
        return nullptr;
    }
    auto img = std::make_unique<TTskImage>(std::move(st));
    // An image without any readable file system still opens, with an empty volume list; its raw
    // bytes can be read all the same.
    img->findVolumes();
    return img;
}

} // namespace orv::image
