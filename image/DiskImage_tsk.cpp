// The image layers through libtsk: image (raw, split raw, and E01, VHD, VHDX, VMDK through
// the libyal libraries Debian's libtsk is built with), volume system, file system. libtsk's
// objects are not made for concurrent use: every call into them holds the image's lock.
#include "DiskImage.h"

#include "FileIO.h"
#include "TextUtils.h"

#ifdef ORVANTA_HAVE_LIBEWF
#include <libewf.h>
#endif
#include <tsk/libtsk.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <type_traits>

// Exported by libtsk, not declared in its public headers: the lock that tsk_img_open_external
// initialised must be released by the close it calls.
extern "C" void tsk_deinit_lock(tsk_lock_t* lock);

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

#ifdef ORVANTA_HAVE_LIBEWF
// libewf handles of one E01, each used by one reader at a time: files of the image are read
// through them in parallel rather than one after another through libtsk's single handle.
class TEwfHandles {
public:
    explicit TEwfHandles(std::vector<std::string> names) : FNames(std::move(names)) {}
    ~TEwfHandles() {
        for (auto& s : FSlots) {
            libewf_handle_close(s->handle, nullptr);
            libewf_handle_free(&s->handle, nullptr);
        }
    }
    TEwfHandles(const TEwfHandles&) = delete;
    TEwfHandles& operator=(const TEwfHandles&) = delete;

    // Opens a handle (none when libewf cannot).
    static libewf_handle_t* OpenHandle(std::vector<std::string>& names) {
        std::vector<char*> argv;
        argv.reserve(names.size());
        for (auto& n : names)
            argv.push_back(n.data());
        libewf_handle_t* h = nullptr;
        if (libewf_handle_initialize(&h, nullptr) != 1)
            return nullptr;
        if (libewf_handle_open(h, argv.data(), static_cast<int>(argv.size()), LIBEWF_OPEN_READ, nullptr) != 1) {
            libewf_handle_free(&h, nullptr);
            return nullptr;
        }
        return h;
    }
    void Adopt(libewf_handle_t* h) {
        const std::lock_guard g(FGrow);
        FSlots.push_back(std::make_unique<TSlot>());
        FSlots.back()->handle = h;
    }

    std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) {
        std::vector<TSlot*> slots;
        {
            const std::lock_guard g(FGrow);
            for (auto& s : FSlots)
                slots.push_back(s.get());
        }
        for (TSlot* s : slots) {
            std::unique_lock l(s->lock, std::try_to_lock);
            if (l.owns_lock())
                return read(s->handle, offset, buf, len);
        }
        if (TSlot* fresh = grow())
            return read(fresh->handle, offset, buf, len, &fresh->lock);
        const std::lock_guard l(slots.front()->lock);
        return read(slots.front()->handle, offset, buf, len);
    }

private:
    struct TSlot {
        std::mutex lock;
        libewf_handle_t* handle = nullptr;
    };
    static constexpr std::size_t kMaxHandles = 4;

    static std::int64_t read(libewf_handle_t* h, std::uint64_t offset, void* buf, std::size_t len,
                             std::mutex* lock = nullptr) {
        std::unique_lock<std::mutex> l;
        if (lock)
            l = std::unique_lock(*lock);
        const ssize_t n = libewf_handle_read_random(h, buf, len, static_cast<off64_t>(offset), nullptr);
        return n < 0 ? -1 : static_cast<std::int64_t>(n);
    }

    // One more handle while there are fewer than the bound; none when that many are open.
    TSlot* grow() {
        const std::lock_guard g(FGrow);
        if (FSlots.size() >= kMaxHandles || FFailed)
            return nullptr;
        libewf_handle_t* h = OpenHandle(FNames);
        if (!h) {
            FFailed = true;
            return nullptr;
        }
        FSlots.push_back(std::make_unique<TSlot>());
        FSlots.back()->handle = h;
        return FSlots.back().get();
    }

    std::vector<std::string> FNames;
    std::mutex FGrow;
    std::vector<std::unique_ptr<TSlot>> FSlots;
    bool FFailed = false;
};
#endif

struct TState {
    std::mutex lock;
    std::shared_ptr<const TReadSource> disk; // what an image from a source reads
    TReadOnlyFile raw;                       // a raw image of one file: read directly, no lock
#ifdef ORVANTA_HAVE_LIBEWF
    std::unique_ptr<TEwfHandles> ewf; // an intact E01: read through handles of our own
#endif
    TSK_IMG_INFO* img = nullptr;
    TSK_VS_INFO* vs = nullptr;
    std::vector<TSK_FS_INFO*> fss; // parallel to the volumes
    // A file's bytes at an image offset, past libtsk; false where only libtsk reads.
    bool Direct() const {
#ifdef ORVANTA_HAVE_LIBEWF
        if (ewf)
            return true;
#endif
        return raw.IsOpen();
    }
    std::int64_t ReadDirect(std::uint64_t offset, void* buf, std::size_t len) const {
#ifdef ORVANTA_HAVE_LIBEWF
        if (ewf)
            return ewf->ReadAt(offset, buf, len);
#endif
        return raw.ReadAt(offset, buf, len);
    }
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

// A folder's names; why set when the folder's record cannot be read as a folder.
std::vector<TName> listDir(TSK_FS_INFO* fsi, TSK_INUM_T dir, std::string* why = nullptr) {
    std::vector<TName> names;
    TSK_FS_DIR* d = tsk_fs_dir_open_meta(fsi, dir);
    if (!d) {
        const std::string e = tskError();
        if (why)
            *why = e.empty() ? "unbekannter Fehler" : e;
        return names;
    }
    const std::size_t n = tsk_fs_dir_getsize(d);
    for (std::size_t i = 0; i < n; ++i) {
        const TSK_FS_NAME* nm = tsk_fs_dir_get_name(d, i);
        if (!nm || !nm->name)
            continue;
        TName t;
        t.name = nm->name;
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

// Every allocated entry of that name in any case (a volume written outside Windows may
// hold "Users" and "users" side by side).
std::vector<TName> children(const std::vector<TName>& names, const std::string& name, bool wantDir) {
    const std::string want = lower(name);
    std::vector<TName> found;
    for (const auto& n : names)
        if (n.allocated && n.dir == wantDir && lower(n.name) == want)
            found.push_back(n);
    return found;
}

std::optional<TName> child(TSK_FS_INFO* fsi, TSK_INUM_T dir, const std::string& name, bool wantDir) {
    auto found = children(listDir(fsi, dir), name, wantDir);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

TImageProblem fault(std::string text) {
    TImageProblem p;
    p.text = std::move(text);
    return p;
}

// A place in the folder walk: the entry and its path from the volume's root.
struct TStep {
    TName name;
    std::string path;
};

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

// One entry of a partition table as it is written, in sectors of 512 bytes.
struct TRawEntry {
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
    bool reserved = false; // GPT's Microsoft reserved partition: never holds a file system
};
struct TTable {
    bool found = false;
    bool gpt = false;
    bool noSignature = false; // an MBR without its signature: entries only where sound
    bool gptDamaged = false;  // a checksum of the GPT at the disk's start is wrong
    bool backupUsed = false;  // the entries are those of the copy at the disk's end
    // The damaged header claims more or larger entries than a GPT holds: libtsk, which
    // checks nothing, would walk them all (quadratic in their number), so it is not asked.
    bool gptImplausible = false;
    std::vector<TRawEntry> entries;   // by start
    std::set<std::uint64_t> reserved; // their start sectors
};

// The GPT header at sector lba and its entries, when the checksums of both verify;
// alternate gets the header's word for where its copy lies (even when it does not verify);
// implausible is set when the header's entries could not be a GPT's.
std::optional<std::vector<TRawEntry>> readGpt(TSK_IMG_INFO* img, std::uint64_t lba, std::uint64_t* alternate,
                                              bool* implausible = nullptr) {
    std::array<std::uint8_t, 512> h{};
    if (tsk_img_read(img, static_cast<TSK_OFF_T>(lba * 512), reinterpret_cast<char*>(h.data()), h.size()) !=
        static_cast<ssize_t>(h.size())) {
        tsk_error_reset();
        return std::nullopt;
    }
    if (std::memcmp(h.data(), "EFI PART", 8) != 0)
        return std::nullopt;
    if (alternate)
        *alternate = le64(h.data() + 32);
    // Its geometry first: a header that fails its checksum may still be handed to libtsk,
    // but only when its entries could be a GPT's.
    const std::uint64_t at = le64(h.data() + 72);
    const std::uint32_t count = le32(h.data() + 80);
    const std::uint32_t size = le32(h.data() + 84);
    if (size < 128 || size > 4096 || count > 1024 || at > static_cast<std::uint64_t>(img->size) / 512) {
        if (implausible)
            *implausible = true;
        return std::nullopt;
    }
    const std::uint32_t headerSize = le32(h.data() + 12);
    if (headerSize < 92 || headerSize > h.size())
        return std::nullopt;
    std::array<std::uint8_t, 512> zeroed = h;
    std::fill(zeroed.begin() + 16, zeroed.begin() + 20, 0);
    if (crc32(0, zeroed.data(), headerSize) != le32(h.data() + 16))
        return std::nullopt;
    std::vector<std::uint8_t> all(std::size_t{count} * size);
    if (tsk_img_read(img, static_cast<TSK_OFF_T>(at * 512), reinterpret_cast<char*>(all.data()), all.size()) !=
        static_cast<ssize_t>(all.size())) {
        tsk_error_reset();
        return std::nullopt;
    }
    if (crc32(0, all.data(), static_cast<uInt>(all.size())) != le32(h.data() + 88))
        return std::nullopt;
    // E3C9E316-0B5C-4DB8-817D-F92DF00215AE as GPT stores it.
    static constexpr std::array<std::uint8_t, 16> kReserved{0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                                                            0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};
    std::vector<TRawEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = all.data() + std::size_t{i} * size;
        if (std::all_of(e, e + 16, [](std::uint8_t b) { return b == 0; }))
            continue;
        const std::uint64_t first = le64(e + 32), last = le64(e + 40);
        if (last < first)
            continue;
        entries.push_back({first, last - first + 1, std::equal(kReserved.begin(), kReserved.end(), e)});
    }
    return entries;
}

// The table read by hand, checksums and signature aside: the entries libtsk would refuse
// whole for one bad one, and which GPT entries are reserved (libtsk does not say).
TTable readTable(TSK_IMG_INFO* img) {
    TTable t;
    std::array<std::uint8_t, 1024> head{};
    if (tsk_img_read(img, 0, reinterpret_cast<char*>(head.data()), head.size()) != static_cast<ssize_t>(head.size())) {
        tsk_error_reset();
        return t;
    }
    if (std::memcmp(head.data() + 512, "EFI PART", 8) == 0) {
        t.found = t.gpt = true;
        std::uint64_t alternate = 0;
        if (auto primary = readGpt(img, 1, &alternate, &t.gptImplausible)) {
            t.entries = std::move(*primary);
        } else {
            // libtsk checks no checksum and never reads the copy at the disk's end.
            t.gptDamaged = true;
            const std::uint64_t last = static_cast<std::uint64_t>(img->size) / 512 - 1;
            for (const std::uint64_t at : {alternate, last})
                if (at > 1 && at <= last && !t.backupUsed)
                    if (auto backup = readGpt(img, at, nullptr)) {
                        t.entries = std::move(*backup);
                        t.backupUsed = true;
                    }
        }
        for (const auto& e : t.entries)
            if (e.reserved)
                t.reserved.insert(e.start);
    } else {
        // Without its signature a table is still read when an entry makes sense: the rest of
        // the sector is then no boot code of a volume.
        t.found = head[510] == 0x55 && head[511] == 0xAA;
        t.noSignature = !t.found;
        const auto sectors = static_cast<std::uint64_t>(img->size) / 512;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::uint8_t* e = head.data() + 446 + 16 * i;
            const std::uint8_t type = e[4];
            // Extended partitions hold a chain of further tables: libtsk's to follow.
            if (type == 0 || type == 0x05 || type == 0x0F || type == 0x85 || le32(e + 12) == 0)
                continue;
            if (t.noSignature && ((e[0] != 0 && e[0] != 0x80) || le32(e + 8) == 0 || le32(e + 8) >= sectors))
                continue;
            t.entries.push_back({le32(e + 8), le32(e + 12), false});
        }
    }
    std::sort(t.entries.begin(), t.entries.end(),
              [](const TRawEntry& a, const TRawEntry& b) { return a.start < b.start; });
    return t;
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

// Where a file's bytes lie in a raw image: runs of the file in image bytes (sparse ones
// none), so reads need neither libtsk nor its lock.
struct TPlacedRun {
    std::uint64_t fileOffset = 0, length = 0;
    std::optional<std::uint64_t> imageOffset; // none: sparse, reads as zeros
};

// The runs of a plain non-resident file, when nothing about it needs libtsk's reading
// (compression, encryption, a tail past the initialised size, runs not yet known).
std::optional<std::vector<TPlacedRun>> placedRuns(TSK_FS_INFO* fsi, TSK_FS_FILE* file) {
    const TSK_FS_ATTR* a = tsk_fs_file_attr_get(file);
    if (!a) {
        tsk_error_reset();
        return std::nullopt;
    }
    if (!(a->flags & TSK_FS_ATTR_NONRES) || (a->flags & (TSK_FS_ATTR_COMP | TSK_FS_ATTR_ENC)) || a->nrd.skiplen ||
        a->nrd.initsize != a->size || !file->meta || a->size != file->meta->size)
        return std::nullopt;
    const std::uint64_t bs = fsi->block_size;
    std::vector<TPlacedRun> runs;
    std::uint64_t covered = 0;
    for (const TSK_FS_ATTR_RUN* r = a->nrd.run; r && covered < static_cast<std::uint64_t>(a->size); r = r->next) {
        if ((r->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_ENCRYPTED)) || r->offset * bs != covered ||
            r->len == 0)
            return std::nullopt;
        TPlacedRun p;
        p.fileOffset = covered;
        p.length = r->len * bs;
        if (!(r->flags & TSK_FS_ATTR_RUN_FLAG_SPARSE))
            p.imageOffset = static_cast<std::uint64_t>(fsi->offset) + r->addr * bs;
        covered += p.length;
        runs.push_back(p);
    }
    if (covered < static_cast<std::uint64_t>(a->size))
        return std::nullopt;
    return runs;
}

class TTskFile final : public TReadSource {
public:
    TTskFile(std::shared_ptr<TState> st, TSK_FS_FILE* f, std::optional<std::vector<TPlacedRun>> runs)
        : FState(std::move(st)), FFile(f), FSize(f->meta ? static_cast<std::int64_t>(f->meta->size) : -1),
          FRuns(std::move(runs)) {}
    ~TTskFile() override {
        const std::lock_guard g(FState->lock);
        tsk_fs_file_close(FFile);
    }
    std::int64_t Size() const override { return FSize; }
    std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) const override {
        if (FSize < 0)
            return -1;
        if (offset >= static_cast<std::uint64_t>(FSize))
            return 0;
        len = static_cast<std::size_t>(std::min<std::uint64_t>(len, static_cast<std::uint64_t>(FSize) - offset));
        return FRuns ? readPlaced(offset, static_cast<std::uint8_t*>(buf), len) : readTsk(offset, buf, len);
    }

private:
    std::int64_t readPlaced(std::uint64_t offset, std::uint8_t* out, std::size_t len) const {
        auto run = std::upper_bound(FRuns->begin(), FRuns->end(), offset,
                                    [](std::uint64_t at, const TPlacedRun& r) { return at < r.fileOffset; });
        std::size_t done = 0;
        for (--run; done < len && run != FRuns->end(); ++run) {
            const std::uint64_t at = offset + done, within = at - run->fileOffset;
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(len - done, run->length - within));
            if (!run->imageOffset) {
                std::memset(out + done, 0, n);
            } else if (FState->ReadDirect(*run->imageOffset + within, out + done, n) != static_cast<std::int64_t>(n)) {
                return done ? static_cast<std::int64_t>(done) : -1;
            }
            done += n;
        }
        return static_cast<std::int64_t>(done);
    }

    std::int64_t readTsk(std::uint64_t offset, void* buf, std::size_t len) const {
        const std::lock_guard g(FState->lock);
        std::size_t done = 0;
        while (done < len) {
            const ssize_t n = tsk_fs_file_read(FFile, static_cast<TSK_OFF_T>(offset + done),
                                               static_cast<char*>(buf) + done, len - done, TSK_FS_FILE_READ_FLAG_NONE);
            if (n <= 0) {
                tsk_error_reset();
                return done ? static_cast<std::int64_t>(done) : -1;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(done);
    }

    std::shared_ptr<TState> FState;
    TSK_FS_FILE* FFile;
    std::int64_t FSize;
    std::optional<std::vector<TPlacedRun>> FRuns; // read directly from the raw image
};

class TTskImage final : public TDiskImage {
public:
    explicit TTskImage(std::shared_ptr<TState> st) : FState(std::move(st)) {}

    void findVolumes() {
        TSK_IMG_INFO* img = FState->img;
        if (TSK_IMG_TYPE_ISEWF(img->itype))
            checkEwf(Files()); // every segment libtsk found
        if (img->size <= 0) {
            damage("das Image enthält keine lesbaren Daten (Größe 0)");
            return;
        }
        const TTable table = readTable(img);
        // A GPT whose checksums fail is read from its copy, which libtsk never reads.
        FState->vs = table.backupUsed || (table.gptDamaged && table.gptImplausible)
                         ? nullptr
                         : tsk_vs_open(img, 0, TSK_VS_TYPE_DETECT);
        if (table.gptDamaged && !table.backupUsed)
            damage("Partitionstabelle (GPT) beschädigt (Prüfsumme falsch), ihre Sicherungskopie auch");
        if (FState->vs) {
            unsigned number = 0;
            for (TSK_PNUM_T i = 0; i < FState->vs->part_count; ++i) {
                const TSK_VS_PART_INFO* p = tsk_vs_part_get(FState->vs, i);
                if (!p || !(p->flags & TSK_VS_PART_FLAG_ALLOC))
                    continue;
                ++number;
                const std::uint64_t bs = FState->vs->block_size;
                const std::uint64_t start = FState->vs->offset + p->start * bs;
                addVolume(number, start, p->len * bs, table.reserved.count(start / 512) > 0);
            }
            return;
        }
        tsk_error_reset();
        // A volume's own boot sector ends in the table's signature too.
        if ((!table.found && table.entries.empty()) || (!table.backupUsed && volumeAtStart())) {
            addVolume(0, 0, static_cast<std::uint64_t>(img->size), false);
            return;
        }
        // libtsk refuses the whole table for one bad entry (or a bad signature): its entries
        // are tried one by one, so the volumes that are intact are still read.
        if (table.backupUsed)
            damage(
                "Partitionstabelle (GPT) beschädigt (Prüfsumme falsch); ihre Sicherungskopie am Ende des Datenträgers "
                "wird gelesen");
        else if (!table.gptDamaged)
            damage(std::string("Partitionstabelle (") + (table.gpt ? "GPT" : "MBR") +
                   (table.noSignature ? ") ohne gültige Signatur" : ") beschädigt") +
                   "; ihre Einträge werden einzeln gelesen");
        unsigned number = 0;
        for (const TRawEntry& e : table.entries) {
            ++number;
            if (e.start * 512 >= static_cast<std::uint64_t>(img->size)) {
                damage("p" + std::to_string(number) +
                       ": der Eintrag der Partitionstabelle beginnt hinter dem Ende des Images (Sektor " +
                       std::to_string(e.start) + ")");
                continue;
            }
            addVolume(number, e.start * 512, e.sectors * 512, e.reserved);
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

    TDiscovery Survey() const override {
        TDiscovery out;
        const std::lock_guard g(FState->lock);
        for (std::size_t k = 0; k < FVolumes.size(); ++k) {
            TSK_FS_INFO* fsi = FState->fss[k];
            const TVolume& v = FVolumes[k];
            const std::string where = "p" + std::to_string(v.partition) + ":";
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
                out.files.push_back(std::move(f));
            };
            // A folder's names; a folder that exists but cannot be read is a problem, one that
            // is missing is not (most profiles have no cache folder).
            auto names = [&](const TStep& at) -> std::optional<std::vector<TName>> {
                std::string why;
                auto list = listDir(fsi, at.name.meta, &why);
                if (!why.empty()) {
                    std::string text = where;
                    text += at.path.empty() ? "/" : at.path;
                    text += ": Ordner nicht lesbar (" + why + ")";
                    out.problems.push_back(fault(std::move(text)));
                    return std::nullopt;
                }
                return list;
            };
            // Down the named folders from at; none when one is missing, unreadable, or one
            // already on the way (a loop in damaged folder records).
            auto walk = [&](TStep at, std::initializer_list<const char*> parts,
                            std::set<TSK_INUM_T> seen) -> std::optional<TStep> {
                for (const char* part : parts) {
                    const auto list = names(at);
                    if (!list)
                        return std::nullopt;
                    const auto next = children(*list, part, true);
                    if (next.empty())
                        return std::nullopt;
                    at.name = next.front();
                    at.path += "/" + at.name.name;
                    if (!seen.insert(at.name.meta).second) {
                        out.problems.push_back(fault(where + at.path +
                                                     ": Ordnerschleife im Dateisystem (Dateieintrag " +
                                                     std::to_string(at.name.meta) + " liegt schon auf dem Weg)"));
                        return std::nullopt;
                    }
                }
                return at;
            };
            const TStep root{TName{"", fsi->root_inum, 0, true, true}, ""};
            const auto rootNames = names(root);
            if (!rootNames)
                continue;
            for (const TName& users : children(*rootNames, "Users", true)) {
                const TStep usersAt{users, "/" + users.name};
                const auto profiles = names(usersAt);
                if (!profiles)
                    continue;
                for (const TName& u : *profiles) {
                    if (!u.allocated || !u.dir || u.meta == users.meta || u.meta == fsi->root_inum)
                        continue;
                    const auto at =
                        walk({u, usersAt.path + "/" + u.name}, {"AppData", "Local", "Microsoft", "Windows", "Explorer"},
                             {fsi->root_inum, users.meta, u.meta});
                    if (!at)
                        continue;
                    const auto files = names(*at);
                    if (!files)
                        continue;
                    for (const TName& n : *files) {
                        if (n.dir)
                            continue;
                        const bool deleted = !n.allocated;
                        const auto kind = cacheKind(n.name, deleted);
                        if (!kind || (deleted && !recoverable(fsi, n)))
                            continue;
                        add(*kind, at->path + "/" + n.name, u.name, n, deleted);
                    }
                }
            }
            const auto at =
                walk(root, {"ProgramData", "Microsoft", "Search", "Data", "Applications", "Windows"}, {fsi->root_inum});
            if (!at)
                continue;
            const auto files = names(*at);
            if (!files)
                continue;
            for (const char* name : {"Windows.edb", "Windows.db"}) {
                const auto n = children(*files, name, false);
                if (!n.empty())
                    add(TFoundKind::SearchIndex, at->path + "/" + n.front().name, "", n.front(), false);
            }
        }
        return out;
    }

    const std::vector<TImageProblem>& Problems() const override { return FProblems; }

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
        // libtsk reads clusters past the end of a cut image as zeros.
        if (pastEnd(fsi, file)) {
            why = "Datei reicht über das Ende des Images hinaus (Image abgeschnitten), nicht gelesen";
            tsk_fs_file_close(file);
            return nullptr;
        }
        auto runs = FState->Direct() ? placedRuns(fsi, file) : std::nullopt;
        return std::make_shared<TTskFile>(FState, file, std::move(runs));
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
    void damage(std::string text) { FProblems.push_back(fault(std::move(text))); }

    // Whether a file system starts at byte 0 (an image of one volume).
    bool volumeAtStart() const {
        TSK_FS_INFO* f = tsk_fs_open_img(FState->img, 0, TSK_FS_TYPE_DETECT);
        if (!f) {
            tsk_error_reset();
            return false;
        }
        tsk_fs_close(f);
        return true;
    }

    // A volume of the table, or the whole image without one. reserved: a partition that
    // holds no file system by design, so none is no problem.
    void addVolume(unsigned number, std::uint64_t offset, std::uint64_t length, bool reserved) {
        TSK_IMG_INFO* img = FState->img;
        const auto size = static_cast<std::uint64_t>(img->size);
        const std::string where = "p" + std::to_string(number) + " (ab Byte " + std::to_string(offset) + ")";
        const bool cut = offset + length > size;
        if (cut)
            damage(where +
                   ": reicht über das Ende des Images hinaus (Image abgeschnitten?): der Datenträger endet bei Byte " +
                   std::to_string(offset + length) + ", das Image bei Byte " + std::to_string(size));
        TSK_FS_INFO* f = tsk_fs_open_img(img, static_cast<TSK_OFF_T>(offset), TSK_FS_TYPE_DETECT);
        if (!f) {
            const std::string why = tskError();
            if (reserved)
                return;
            std::array<std::uint8_t, 512> boot{};
            const ssize_t got =
                tsk_img_read(img, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(boot.data()), boot.size());
            if (got < 0)
                tsk_error_reset();
            const bool whole = got == static_cast<ssize_t>(boot.size());
            TImageProblem p;
            p.unread = TByteRun{offset, std::min(length, size - offset)};
            p.partition = number;
            if (whole && std::memcmp(boot.data() + 3, "-FVE-FS-", 8) == 0) {
                p.text = where + ": mit BitLocker verschlüsselt, nicht lesbar";
            } else if (whole && std::memcmp(boot.data() + 3, "NTFS    ", 8) == 0) {
                p.text = where + ": NTFS-Dateisystem beschädigt, nicht lesbar" + (why.empty() ? "" : " (" + why + ")");
            } else if (whole && std::all_of(boot.begin(), boot.end(), [](std::uint8_t b) { return b == 0; })) {
                p.text = where + ": leer, kein Dateisystem";
                p.damage = false;
            } else {
                p.text = where + ": kein lesbares Dateisystem (weder NTFS noch FAT oder exFAT)";
            }
            FProblems.push_back(std::move(p));
            return;
        }
        if (!cut && f->last_block_act < f->last_block)
            damage(where + ": im Image abgeschnitten, der Datenträger reicht über das Ende des Images hinaus");
        TVolume v;
        v.partition = number;
        v.offset = offset;
        v.length = length;
        v.fileSystem = tsk_fs_type_toname(f->ftype);
        FVolumes.push_back(v);
        FState->fss.push_back(f);
    }

    // libtsk reads a section whose checksum is wrong as zeros and says nothing of it;
    // libewf, asked directly, knows.
    void checkEwf(const std::vector<fs::path>& parts) {
#ifdef ORVANTA_HAVE_LIBEWF
        std::vector<std::string> names;
        names.reserve(parts.size());
        for (const auto& p : parts)
            names.push_back(Utf16ToUtf8(p.u16string()));
        libewf_handle_t* h = TEwfHandles::OpenHandle(names);
        if (!h) {
            damage("E01-Abbild beschädigt: libewf kann es nicht öffnen");
            return;
        }
        if (libewf_handle_segment_files_corrupted(h, nullptr) == 1) {
            damage("E01-Abbild beschädigt: ein Abschnitt hat eine falsche Prüfsumme oder fehlt (Segment "
                   "abgeschnitten?); was er beschreibt, liest sich als Nullen");
            libewf_handle_close(h, nullptr);
            libewf_handle_free(&h, nullptr);
            return; // libtsk alone reads it
        }
        FState->ewf = std::make_unique<TEwfHandles>(std::move(names));
        FState->ewf->Adopt(h);
#else
        (void)parts;
#endif
    }

    // Whether a file's clusters lie past the end of a cut image.
    static bool pastEnd(TSK_FS_INFO* fsi, TSK_FS_FILE* file) {
        if (fsi->last_block_act >= fsi->last_block)
            return false;
        const TSK_FS_ATTR* a = tsk_fs_file_attr_get(file);
        if (!a) {
            tsk_error_reset();
            return false;
        }
        if (!(a->flags & TSK_FS_ATTR_NONRES))
            return false;
        for (const TSK_FS_ATTR_RUN* r = a->nrd.run; r; r = r->next)
            if (!(r->flags & (TSK_FS_ATTR_RUN_FLAG_SPARSE | TSK_FS_ATTR_RUN_FLAG_FILLER)) && r->len &&
                r->addr + r->len - 1 > fsi->last_block_act)
                return true;
        return false;
    }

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
    std::vector<TImageProblem> FProblems;
};

// libtsk's image over a byte source: its own structure first, as libtsk expects of an
// external image, which it then fills in and hands back to close.
struct TSourceImg {
    TSK_IMG_INFO info;
    const TReadSource* disk;
};
static_assert(std::is_standard_layout_v<TSourceImg>);

ssize_t sourceRead(TSK_IMG_INFO* img, TSK_OFF_T off, char* buf, size_t len) {
    const std::int64_t n = reinterpret_cast<TSourceImg*>(img)->disk->ReadAt(static_cast<std::uint64_t>(off), buf, len);
    return n < 0 ? -1 : static_cast<ssize_t>(n);
}
void sourceClose(TSK_IMG_INFO* img) {
    tsk_deinit_lock(&img->cache_lock);
    delete reinterpret_cast<TSourceImg*>(img);
}
void sourceStat(TSK_IMG_INFO*, FILE*) {}

} // namespace

std::unique_ptr<TDiskImage> TDiskImage::FromSource(std::shared_ptr<const TReadSource> disk, std::string& why) {
    const std::int64_t size = disk ? disk->Size() : -1;
    if (size <= 0) {
        why = "das Image enthält keine lesbaren Daten (Größe 0)";
        return nullptr;
    }
    auto st = std::make_shared<TState>();
    auto* ext = new TSourceImg{};
    ext->disk = disk.get();
    st->disk = std::move(disk);
    st->img = tsk_img_open_external(ext, size, 512, sourceRead, sourceClose, sourceStat);
    if (!st->img) {
        delete ext;
        why = "Image kann nicht geöffnet werden: " + tskError();
        return nullptr;
    }
    auto img = std::make_unique<TTskImage>(std::move(st));
    img->findVolumes();
    return img;
}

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
    std::vector<const char*> argv;
    argv.reserve(names.size());
    for (const auto& n : names)
        argv.push_back(n.c_str());
    auto st = std::make_shared<TState>();
    st->img = tsk_img_open_utf8(static_cast<int>(argv.size()), argv.data(), TSK_IMG_TYPE_DETECT, 0);
    if (!st->img) {
        why = "Image kann nicht geöffnet werden: " + tskError();
        return nullptr;
    }
    if (st->img->itype == TSK_IMG_TYPE_RAW && parts.size() == 1) {
        std::error_code ec;
        if (!st->raw.Open(file, ec))
            st->raw.Close(); // libtsk reads it then
    }
    auto img = std::make_unique<TTskImage>(std::move(st));
    img->findVolumes();
    return img;
}

} // namespace orv::image
