/*
 * Implements the file layer with Win32 handles. Reads go to an attached source if there is one,
 * else to the handle, and each carries its own offset. New files are written under a temporary
 * name in the target's folder, closed and then moved to the final name; WriteNewFile and
 * TNewFileFolder both go through TNewFile for this. A null FHandle means not open, so
 * INVALID_HANDLE_VALUE is kept out of that field.
 */
#include "FileIO.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

namespace orv {

namespace {
HANDLE h(void* p) { return static_cast<HANDLE>(p); }

// Call this straight after the failing call, since another system call may overwrite the thread's
// last error.
std::error_code lastError() {
    const DWORD e = ::GetLastError();
    // Callers test for "exists" portably.
    if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    return {static_cast<int>(e), std::system_category()};
}
} // namespace

TReadOnlyFile::~TReadOnlyFile() { Close(); }

// The exchange leaves other with a null handle, so its destructor does not close the one taken
// over.
TReadOnlyFile::TReadOnlyFile(TReadOnlyFile&& other) noexcept
    : FSource(std::move(other.FSource)), FHandle(std::exchange(other.FHandle, nullptr)) {}

TReadOnlyFile& TReadOnlyFile::operator=(TReadOnlyFile&& other) noexcept {
    if (this != &other) {
        // The old handle must be closed before it is overwritten, or it would leak; the self-check
        // keeps this from closing the very handle to be kept.
        Close();
        FSource = std::move(other.FSource);
        FHandle = std::exchange(other.FHandle, nullptr);
    }
    return *this;
}

bool TReadOnlyFile::Open(const Path& path, std::error_code& ec) {
    Close();
    ec.clear();
    if (detail::OpenDeniedForTesting(path) || detail::UnreadableForTesting(path)) {
        ec = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    // Deny none: the owner of the cache may go on reading, writing and deleting it.
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        ec = lastError();
        return false;
    }
    // CreateFileW also opens devices and pipes, which have no fixed size or offsets to read at, so
    // only disk files pass.
    if (::GetFileType(f) != FILE_TYPE_DISK) {
        ::CloseHandle(f);
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // Stored only after the checks, so a failed Open leaves the object closed, even if it was open
    // before.
    FHandle = f;
    return true;
}

bool TReadOnlyFile::IsOpen() const { return FSource || FHandle != nullptr; }

void TReadOnlyFile::Attach(std::shared_ptr<const TReadSource> source) {
    Close();
    FSource = std::move(source);
}

void TReadOnlyFile::Close() {
    FSource.reset();
    if (FHandle) {
        ::CloseHandle(h(FHandle));
        FHandle = nullptr;
    }
}

std::int64_t TReadOnlyFile::Size() const {
    if (FSource)
        return FSource->Size();
    LARGE_INTEGER size{};
    if (!FHandle || !::GetFileSizeEx(h(FHandle), &size))
        return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

// Repeats reads until len bytes are in or the end is reached. An error returns -1 even if earlier
// rounds already filled part of buf.
std::int64_t TReadOnlyFile::ReadAt(std::uint64_t offset, void* buf, std::size_t len) const {
    if (FSource)
        return FSource->ReadAt(offset, buf, len);
    if (!FHandle)
        return -1;
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < len) {
        const std::uint64_t at = offset + done;
        // The offset travels in two 32-bit halves: 0x100000010 gives OffsetHigh 1 and Offset 0x10.
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        // ReadFile takes a 32-bit count. Without the 1 GiB cap a 4 GiB request would be cut to 0
        // and look like the end of the file; with it, 3 GiB takes three rounds.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(len - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(h(FHandle), p + done, want, &got, &ov)) {
            // With an explicit offset, a read at or past the end fails with this code; that is a
            // short read, not an error.
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

// A name whose attributes cannot be read, for whatever reason, counts as not existing.
bool FileExists(const Path& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<TFolderEntry> ListFolder(const Path& folder, std::error_code& ec) {
    ec.clear();
    std::vector<TFolderEntry> entries;
    WIN32_FIND_DATAW found{};
    const Path pattern = folder / L"*";
    // FindExInfoBasic leaves out the short 8.3 names, which are not used here.
    HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD why = ::GetLastError();
        if (why != ERROR_FILE_NOT_FOUND) // an empty drive root has not even . and ..
            ec = std::error_code(static_cast<int>(why), std::system_category());
        return entries;
    }
    do {
        const std::wstring name = found.cFileName;
        // In a do-while, continue goes on to the condition, so the search still advances to the
        // next entry.
        if (name == L"." || name == L"..")
            continue;
        TFolderEntry e;
        e.path = folder / name;
        DWORD attributes = found.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link counts as what it points to, as on Linux; a dangling one as neither.
            attributes = INVALID_FILE_ATTRIBUTES;
            // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows the link to its target;
            // FILE_FLAG_BACKUP_SEMANTICS is needed because the target may be a folder. If this
            // fails, both flags of the entry stay false but it is still listed.
            HANDLE target = ::CreateFileW(e.path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            BY_HANDLE_FILE_INFORMATION info{};
            if (target != INVALID_HANDLE_VALUE) {
                if (::GetFileInformationByHandle(target, &info))
                    attributes = info.dwFileAttributes;
                ::CloseHandle(target);
            }
        }
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            e.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            e.regular = !e.directory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
        }
        entries.push_back(std::move(e));
    } while (::FindNextFileW(h, &found));
    // Read before FindClose, which could change it. Any code but ERROR_NO_MORE_FILES means the
    // listing broke off; the entries found so far are returned along with ec.
    const DWORD last = ::GetLastError();
    ::FindClose(h);
    if (last != ERROR_NO_MORE_FILES)
        ec = std::error_code(static_cast<int>(last), std::system_category());
    return entries;
}

bool CopyFileNoReplace(const Path& src, const Path& dst, TFileId* made) {
    // Fail-if-exists: an existing file (or link) at dst is never replaced.
    if (detail::UnreadableForTesting(src))
        return false;
    if (!::CopyFileW(src.c_str(), dst.c_str(), TRUE))
        return false;
    if (!made)
        return true;
    // Access 0 is enough to query the identity, and FILE_FLAG_OPEN_REPARSE_POINT opens the name
    // itself rather than a link's target. The file index is joined from two halves: high 2 and low
    // 7 give 0x200000007.
    HANDLE f = ::CreateFileW(dst.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = f != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(f, &info);
    if (f != INVALID_HANDLE_VALUE)
        ::CloseHandle(f);
    // A caller that asked for the identity gets either copy and identity or neither, so the fresh
    // copy is removed again.
    if (!known) {
        ::DeleteFileW(dst.c_str());
        return false;
    }
    *made = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

bool FolderOpenToOthers(const Path&) { return false; }

// If Write or Commit throws, the destructor of file removes the temporary file.
void WriteNewFile(const Path& path, const void* data, std::size_t len) {
    TNewFile file(path);
    file.Write(data, len);
    file.Commit();
}

TNewFile::TNewFile(const Path& path, bool replace) : FPath(path), FReplace(replace) {
    auto fail = [&](std::error_code ec) { throw std::system_error(ec, path.string()); };
    // Checked early so a long write is not wasted; the move checks again.
    if (!replace && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        fail(std::make_error_code(std::errc::file_exists));
    // The temporary file must share the target's folder, because the final move is not allowed to
    // copy across volumes. A bare name such as a.txt has no parent, so the current folder is used.
    const Path dir = path.has_parent_path() ? path.parent_path() : Path(".");
    HANDLE f = INVALID_HANDLE_VALUE;
    // The number keeps several unfinished files of one process apart: while the name ending in
    // -0.part exists, CREATE_NEW refuses it and the next try uses -1.part. Only that refusal leads
    // to another try; other errors are thrown at once.
    for (int attempt = 0; attempt < 100 && f == INVALID_HANDLE_VALUE; ++attempt) {
        FTemp = dir / (".orvanta-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".part");
        // CREATE_NEW: never an existing file or what a link points to; the folder's default ACL.
        f = ::CreateFileW(FTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            fail(lastError());
    }
    if (f == INVALID_HANDLE_VALUE) {
        FTemp.clear();
        fail(std::make_error_code(std::errc::file_exists));
    }
    FHandle = f;
}

TNewFile::~TNewFile() { discard(); }

// Closes before deleting, since the handle was opened without sharing and would block the delete.
// Both fields are reset, so a second call, such as the destructor's after Commit, does nothing.
void TNewFile::discard() {
    if (FHandle) {
        ::CloseHandle(h(FHandle));
        FHandle = nullptr;
    }
    if (!FTemp.empty()) {
        ::DeleteFileW(FTemp.c_str());
        FTemp.clear();
    }
}

void TNewFile::Write(const void* data, std::size_t len) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < len) {
        // WriteFile also takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB,
        // each starting after the bytes already written.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(len - done, 1u << 30));
        DWORD wrote = 0;
        if (!FHandle || !::WriteFile(h(FHandle), p + done, want, &wrote, nullptr))
            throw std::system_error(FHandle ? lastError() : std::make_error_code(std::errc::bad_file_descriptor),
                                    FPath.string());
        done += wrote;
    }
}

// The file must be closed first, as its unshared handle would make the move fail. The handle is
// given up whatever happens, so a second Commit throws bad_file_descriptor.
void TNewFile::Commit() {
    std::error_code err;
    if (!FHandle || !::CloseHandle(h(FHandle)))
        err = FHandle ? lastError() : std::make_error_code(std::errc::bad_file_descriptor);
    FHandle = nullptr;
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing target.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (FReplace ? MOVEFILE_REPLACE_EXISTING : 0);
    // Once moved, the temporary name is no longer ours; clearing it keeps discard from deleting a
    // file that has taken it since. After a failure it stays set, so discard removes the temporary
    // file before the throw.
    if (!err && ::MoveFileExW(FTemp.c_str(), FPath.c_str(), flags))
        FTemp.clear();
    else if (!err)
        err = lastError();
    discard();
    if (err)
        throw std::system_error(err, FPath.string());
}

bool PlainDeleteFile(const Path& path) { return ::DeleteFileW(path.c_str()) != FALSE; }

// No handle is kept here: the folder is checked once and later calls build full paths. For a plain
// file is_directory answers false without an error, hence the not_a_directory fallback.
TNewFileFolder::TNewFileFolder(const Path& folder) : FFolder(folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw std::system_error(ec ? ec : std::make_error_code(std::errc::not_a_directory), folder.string());
}

TNewFileFolder::~TNewFileFolder() = default;

// Nothing to switch here, as WriteNew uses a temporary name and a move instead of links.
void SetLinkByDescriptorForTesting(bool) {}

void TNewFileFolder::WriteNew(const Path& name, const void* data, std::size_t len) const {
    WriteNewFile(FFolder / name, data, len);
}

// Goes through TReadOnlyFile::Open, so the test hooks apply here too and Open fills ec when it
// fails.
std::int64_t TNewFileFolder::ReadBack(const Path& name, void* buf, std::size_t len, std::error_code& ec) const {
    TReadOnlyFile f;
    if (!f.Open(FFolder / name, ec))
        return -1;
    std::size_t done = 0;
    while (done < len) {
        const std::int64_t n = f.ReadAt(done, static_cast<char*>(buf) + done, len - done);
        if (n < 0) {
            // ReadAt reports failure only as -1, without a code, so a general I/O error stands for
            // it.
            ec = std::make_error_code(std::errc::io_error);
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

} // namespace orv
