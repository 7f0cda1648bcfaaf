// Thin platform layer for the file operations the core needs. Portable callers use
// only this header; the bodies live in FileIO_posix.cpp and FileIO_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <system_error>
#include <vector>

namespace orv {

using Path = std::filesystem::path;

// Bytes that are no file of their own, such as a file inside a disk image: a TReadOnlyFile
// attached to one reads them as it would read a file. Reads may come from several threads.
class TReadSource {
public:
    virtual ~TReadSource() = default;
    virtual std::int64_t Size() const = 0;
    // As TReadOnlyFile::ReadAt.
    virtual std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) const = 0;
};

// Read-only handle that shares reading, writing and deleting with other processes
// (the cache may stay in use by its owner while we read it). Never writes.
class TReadOnlyFile {
public:
    TReadOnlyFile() = default;
    ~TReadOnlyFile();
    TReadOnlyFile(TReadOnlyFile&& other) noexcept;
    TReadOnlyFile& operator=(TReadOnlyFile&& other) noexcept;
    TReadOnlyFile(const TReadOnlyFile&) = delete;
    TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

    // Opens for reading; on failure returns false and sets ec.
    bool Open(const Path& path, std::error_code& ec);
    // Reads source instead of a file from now on, until Close.
    void Attach(std::shared_ptr<const TReadSource> source);
    bool IsOpen() const;
    void Close();

    // Size in bytes, or -1 on failure.
    std::int64_t Size() const;
    // Reads up to len bytes at offset; returns the count read (short at end of file),
    // or -1 on failure. Does not move any shared position.
    std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) const;

private:
    std::shared_ptr<const TReadSource> FSource;
#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FFd = -1;
#endif
};

bool FileExists(const Path& path);

// One name in a folder. regular: a file (links followed); directory: a folder.
struct TFolderEntry {
    Path path;
    bool regular = false;
    bool directory = false;
};
// The entries of folder, without . and .., in no set order. On Windows it lists through the
// system's wide calls, which take paths past 260 characters where the runtime's do not.
std::vector<TFolderEntry> ListFolder(const Path& folder, std::error_code& ec);

// Which file a name stood for when we made it (device and inode; volume serial and file
// index on Windows), so a later overwrite can make sure it still has that file.
struct TFileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const TFileId&, const TFileId&) = default;
};

// Copies src to dst; fails (and leaves dst alone) if dst exists. Links at dst are not
// followed, a partial copy is removed. The copy's identity goes to made when given.
bool CopyFileNoReplace(const Path& src, const Path& dst, TFileId* made = nullptr);

// True when the folder lets others than the user interfere with files saved in it: it is
// writable by others and either belongs to someone else or lacks the sticky bit (which
// keeps others from removing or renaming what is not theirs). Always false on Windows,
// where the folder's ACL decides and the user's own folders are private.
bool FolderOpenToOthers(const Path& folder);

// Writes data to a new file at path. The bytes go to an unnamed file (where the file
// system has them) or a hidden temporary file in the same folder first and reach the
// final name only when complete, so nothing half-written is ever left under it; an existing file is never replaced
// (errc::file_exists). On POSIX the file is readable and writable by its owner only
// (0600), whatever the umask. Throws std::system_error carrying the system's error.
void WriteNewFile(const Path& path, const void* data, std::size_t len);

// A new file written in pieces: the bytes go to a hidden temporary file in the target's
// folder and reach the final name only through Commit, so nothing half-written is ever
// seen under it; without Commit they are removed. The temporary file is created new and
// never through a link, readable and writable by its owner only (0600 on POSIX; on
// Windows the folder's default ACL). Commit never replaces an existing name
// (errc::file_exists) unless replace is set, and then it replaces the name itself, never
// what a link there points to. Throws std::system_error carrying the system's error.
class TNewFile {
public:
    explicit TNewFile(const Path& path, bool replace = false);
    ~TNewFile();
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    void Write(const void* data, std::size_t len);
    void Commit();

private:
    void discard();
    Path FPath;
    Path FTemp;
    bool FReplace = false;
#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FFd = -1;
#endif
};

// TNewFile as a buffered output stream. A failed write sets badbit; Commit flushes and
// names the file, or throws the error that stopped it.
class TNewFileStream : public std::ostream {
public:
    explicit TNewFileStream(const Path& path, bool replace = false);
    ~TNewFileStream() override;
    void Commit();

private:
    class TBuf;
    std::unique_ptr<TBuf> FBuf;
};

// A folder that receives many new files: it stays open, so each name is resolved within
// it rather than walked from the root again.
class TNewFileFolder {
public:
    // Throws std::system_error when the folder cannot be opened.
    explicit TNewFileFolder(const Path& folder);
    ~TNewFileFolder();
    TNewFileFolder(const TNewFileFolder&) = delete;
    TNewFileFolder& operator=(const TNewFileFolder&) = delete;

    const Path& Folder() const { return FFolder; }
    // As WriteNewFile(Folder() / name, ...), for a plain file name.
    void WriteNew(const Path& name, const void* data, std::size_t len) const;
    // Reads the file now under name from its start: up to len bytes into buf. The count
    // read (short at its end), or -1 with ec set.
    std::int64_t ReadBack(const Path& name, void* buf, std::size_t len, std::error_code& ec) const;

private:
    Path FFolder;
#ifndef _WIN32
    int FFd = -1;
#endif
};

// Plain delete of one file by name.
bool PlainDeleteFile(const Path& path);

// Test seam: when set, TReadOnlyFile::Open fails with "permission denied" for every
// path for which the hook answers true, as if another process held the file locked.
// The copy made by CopyFileNoReplace is not affected, as with a locked cache on Windows.
void SetOpenDenyHookForTesting(std::function<bool(const Path&)> hook);

// Test seam: when set, TReadOnlyFile::Open and CopyFileNoReplace fail with "permission
// denied" for every path for which the hook answers true, as for a file the user may
// not read at all (which root could still read, so tests need this).
void SetUnreadableHookForTesting(std::function<bool(const Path&)> hook);

// Test seam: false makes WriteNewFile take the path for file systems without unnamed
// files (a hidden temporary name) where it would otherwise create an unnamed file.
void SetUnnamedFilesForTesting(bool allowed);

// Test seam: false makes TNewFileFolder name its unnamed files through /proc, as it must
// for users without the capability to link them by descriptor.
void SetLinkByDescriptorForTesting(bool allowed);

namespace detail {
bool OpenDeniedForTesting(const Path& path);
bool UnreadableForTesting(const Path& path);
bool UnnamedFilesDisabledForTesting();
} // namespace detail

} // namespace orv
