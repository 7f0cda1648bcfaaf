#include "VLBaseUtils.h"

#include "FileIO.h"
#include "PlatformFiles.h"
#include "PlatformSystem.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <utility>

namespace orv {

namespace {

// One generator per process, seeded once from the system's entropy source: reseeding
// from a clock on every call repeats names drawn within one clock tick.
std::mt19937_64& generator() {
    static std::mt19937_64 gen = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    return gen;
}

bool isAlnum(unsigned c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::unique_ptr<std::uint8_t[]> g_WipeBuffer;

std::mutex g_CmdLineMutex;
std::optional<std::u16string> g_CmdLineForTesting;

// Both return 0 for equal; IgnoreCase folds A-Z/a-z and nothing else.
int compareExact(std::u16string_view a, std::u16string_view b) { return a.compare(b); }
int compareAsciiNoCase(std::u16string_view a, std::u16string_view b) {
    auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
constexpr int (*kNameCompare[2])(std::u16string_view, std::u16string_view) = {compareExact, compareAsciiNoCase};

constexpr std::size_t kMaxCmdLineValue = 666;

TBeepHook& beepHook() {
    static TBeepHook hook;
    return hook;
}

} // namespace

std::u16string RandomAlphaNumString(std::int32_t Len) {
    static std::mutex m;
    const std::lock_guard<std::mutex> lock(m);
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::u16string s;
    do {
        const unsigned c = byte(generator());
        if (isAlnum(c))
            s.push_back(static_cast<char16_t>(c));
    } while (static_cast<std::int64_t>(s.size()) < Len);
    return s;
}

std::u16string UserDecimalSeparator() {
    std::u16string sep = platform::DecimalSeparator();
    return sep.empty() ? std::u16string(u".") : sep;
}

std::u16string FormatByteSize(std::int64_t Size, bool PreferNextUnit) {
    double x = static_cast<double>(Size);
    std::size_t i = 0;
    while (i < 6 && x >= 1024) {
        ++i;
        x /= 1024;
    }
    if (PreferNextUnit && i < 6 && x >= 1000) {
        ++i;
        x /= 1024;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
    const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::u16string sep = UserDecimalSeparator();
    std::u16string out;
    for (const char c : digits) {
        if (c == '.')
            out += sep;
        else
            out += static_cast<char16_t>(c);
    }
    out += u' ';
    out += SizeUnits[i];
    return out;
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view CmdLine) {
    std::vector<std::u16string> args;
    std::size_t i = 0;
    const std::size_t n = CmdLine.size();
    while (i < n) {
        while (i < n && CmdLine[i] <= u' ')
            ++i;
        if (i >= n)
            break;
        std::u16string arg;
        bool quoted = false;
        for (; i < n && (quoted || CmdLine[i] > u' '); ++i) {
            if (CmdLine[i] == u'"')
                quoted = !quoted;
            else
                arg += CmdLine[i];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

void SetCommandLineArgs(int argc, const char* const* argv) { platform::SetProcessArgs(argc, argv); }

void SetCommandLineForTesting(std::optional<std::u16string> CmdLine) {
    const std::lock_guard<std::mutex> lock(g_CmdLineMutex);
    g_CmdLineForTesting = std::move(CmdLine);
}

bool GetCmdLineValue(std::u16string& Value, std::u16string_view Name, bool IgnoreCase) {
    Value.clear();
    std::vector<std::u16string> args;
    {
        const std::lock_guard<std::mutex> lock(g_CmdLineMutex);
        args = g_CmdLineForTesting ? SplitCommandLine(*g_CmdLineForTesting) : platform::ProcessCommandLine();
    }
    const auto compare = kNameCompare[IgnoreCase ? 1 : 0];
    for (std::size_t k = 1; k < args.size(); ++k) {
        const std::u16string& arg = args[k];
        if (arg.empty() || (arg[0] != u'-' && arg[0] != u'/'))
            continue;
        const std::u16string_view rest = std::u16string_view(arg).substr(1);
        const std::size_t eq = rest.find(u'=');
        if (eq == std::u16string_view::npos)
            continue;
        if (compare(Name, rest.substr(0, eq)) == 0) {
            Value = std::u16string(rest.substr(eq + 1, kMaxCmdLineValue));
            return true;
        }
    }
    return false;
}

bool GetCmdLineFileArg(std::u16string& Value) {
    Value.clear();
    std::vector<std::u16string> args;
    {
        const std::lock_guard<std::mutex> lock(g_CmdLineMutex);
        args = g_CmdLineForTesting ? SplitCommandLine(*g_CmdLineForTesting) : platform::ProcessCommandLine();
    }
    for (std::size_t k = 1; k < args.size(); ++k) {
        const std::u16string& arg = args[k];
        if (arg.empty() || arg[0] == u'-')
            continue;
        if (arg[0] == u'/') {
            // An absolute POSIX path also starts with '/': an option's name holds no delimiter.
            const std::size_t eq = arg.find(u'=');
            const std::size_t delim = arg.find_first_of(u"/\\", 1);
            if (eq != std::u16string::npos && (delim == std::u16string::npos || delim > eq))
                continue;
        }
        Value = arg;
        return true;
    }
    return false;
}

Path IncludeTrailingPathDelimiter(const Path& p) {
    if (p.empty())
        return p;
    Path::string_type s = p.native();
    auto isSep = [](Path::value_type c) { return c == Path::preferred_separator || c == Path::value_type('/'); };
    while (!s.empty() && isSep(s.back()))
        s.pop_back();
    s += Path::preferred_separator;
    return Path(std::move(s));
}

Path GetShellFolder(std::int32_t CSIDL, void* Owner) {
    return IncludeTrailingPathDelimiter(platform::ShellFolder(CSIDL, Owner));
}

Path GetRoamingAppDataDir() { return GetShellFolder(CsidlAppData, nullptr); }

Path GetLocalAppDataDir() { return GetShellFolder(CsidlLocalAppData, nullptr); }

Path GetTempDir() { return platform::TempPath(); }

std::int32_t GetClusterSize(const Path& PathOnDrive) { return platform::ClusterSize(PathOnDrive); }

std::int64_t FileSizeOf(const Path& FileName, bool RoundToClusters) {
    if (FileName.empty())
        return 0;
    std::int64_t size = platform::DirectorySize(FileName);
    if (size <= 0)
        return 0;
    if (RoundToClusters) {
        const std::int64_t c = GetClusterSize(FileName);
        if (c > 0 && size % c != 0)
            size += c - size % c;
    }
    return size;
}

bool IsPlainFile(const Path& FileName) {
    try {
        return !FileName.empty() && platform::PlainFile(FileName);
    } catch (...) {
        return false;
    }
}

const std::uint8_t* WipeBuffer() { return g_WipeBuffer.get(); }

namespace {

bool haveWipeBuffer() {
    if (!g_WipeBuffer) {
        std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[WipeBufferSize]);
        if (!buf)
            return false;
        std::fill_n(buf.get(), WipeBufferSize, WipePattern);
        g_WipeBuffer = std::move(buf);
    }
    return true;
}

// One pass of the pattern over size bytes from the start; false when a whole block
// could not be written.
bool overwrite(platform::TExclusiveWriter& w, std::int64_t size) {
    const std::int64_t whole = size / static_cast<std::int64_t>(WipeBufferSize);
    for (std::int64_t i = 0; i < whole; ++i) {
        if (!w.Write(g_WipeBuffer.get(), WipeBufferSize))
            return false;
    }
    const auto rest = static_cast<std::size_t>(size % static_cast<std::int64_t>(WipeBufferSize));
    if (rest > 0)
        (void)w.Write(g_WipeBuffer.get(), rest);
    w.Flush();
    return true;
}

bool deleteQuietly(const Path& FileName) {
    try {
        return PlainDeleteFile(FileName);
    } catch (...) {
        return false;
    }
}

} // namespace

bool WipeAndDeleteFile(const Path& FileName) {
    if (!IsPlainFile(FileName))
        return false;
    if (!haveWipeBuffer())
        return PlainDeleteFile(FileName);
    const std::int64_t size = FileSizeOf(FileName, false);
    if (size <= 0)
        return PlainDeleteFile(FileName);

    platform::TExclusiveWriter w;
    if (!w.Open(FileName))
        return false;
    const bool wrote = overwrite(w, size);
    w.Close();
    const bool deleted = deleteQuietly(FileName);
    return wrote && deleted;
}

bool WipeAndDeleteFile(const Path& FileName, const TFileId& Expected) {
    if (!IsPlainFile(FileName) || !haveWipeBuffer())
        return false;
    // Opened first and checked through the handle: a file put in place of ours is
    // neither overwritten nor deleted, and the size is that of the file we hold.
    platform::TExclusiveWriter w;
    if (!w.Open(FileName, &Expected))
        return false;
    const std::int64_t size = w.Size();
    const bool wrote = size >= 0 && overwrite(w, size);
    w.Close();
    const bool deleted = deleteQuietly(FileName);
    return wrote && deleted;
}

std::string RandomHexTag(int digits) {
    std::random_device rd;
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < digits; ++i)
        s.push_back(hex[rd() & 0xF]);
    return s;
}

// ---- the private folder for temporary copies -------------------------------------------

namespace {

struct TPrivateDir {
    std::mutex lock;
    Path base; // the temporary folder it was made in
    Path dir;  // empty: none made yet
    TFileId id;
    int users = 0;                // handed out and not yet released: a copy may be on its way in
    platform::TDirOwnerMark mark; // held while the folder exists: a later start leaves it alone
};

constexpr const char* kPrivateDirPrefix = "orvanta-copy-";
// A folder without an owner mark may be one a process has just made, or one an earlier
// version (which made no mark) still uses: only one untouched for a day is a leftover.
constexpr int kMinutesWithoutMark = 24 * 60;

TPrivateDir& privateDir() {
    static TPrivateDir d;
    return d;
}

} // namespace

Path PrivateTempDir() {
    TPrivateDir& d = privateDir();
    const std::lock_guard guard(d.lock);
    const Path base = GetTempDir();
    if (d.dir.empty() || d.base != base || !platform::IsPrivateDir(d.dir, d.id)) {
        // None yet, or the one we had is gone or no longer ours alone: a fresh one.
        d.mark.Abandon(); // the old folder may be someone else's now
        d.base = base;
        d.dir = platform::MakePrivateDir(base, d.id);
        if (!d.dir.empty())
            (void)d.mark.Hold(d.dir); // without it the folder is only safe from others for a while
    }
    if (!d.dir.empty())
        ++d.users;
    return d.dir;
}

void ReleasePrivateTempDir() {
    TPrivateDir& d = privateDir();
    const std::lock_guard guard(d.lock);
    if (d.users > 0)
        --d.users;
    // Another thread may have the folder's name and be about to copy into it.
    if (d.dir.empty() || d.users > 0)
        return;
    if (!platform::IsPrivateDir(d.dir, d.id))
        return;
    d.mark.Drop();
    std::error_code ec;
    if (std::filesystem::is_empty(d.dir, ec) && !ec && std::filesystem::remove(d.dir, ec))
        d.dir.clear();
    else
        (void)d.mark.Hold(d.dir); // something is still in it: still ours
}

std::size_t WipeLeftoverCopies() {
    // This process's own folder, if it has one, is held by its mark like any running one's,
    // so the folder state is not touched here (nor made, as a static, at start).
    std::size_t wiped = 0;
    std::error_code ec;
    const Path base = GetTempDir();
    std::vector<Path> leftovers;
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const Path p = it->path();
        if (p.filename().string().rfind(kPrivateDirPrefix, 0) != 0)
            continue;
        if (platform::IsOwnPrivateDir(p) && !platform::IsHeldByRunningProcess(p, kMinutesWithoutMark))
            leftovers.push_back(p);
    }
    for (const Path& dir : leftovers) {
        std::vector<Path> files;
        std::error_code ec2;
        for (std::filesystem::directory_iterator it(dir, ec2), end; !ec2 && it != end; it.increment(ec2))
            files.push_back(it->path());
        for (const Path& f : files)
            if (IsPlainFile(f) && WipeAndDeleteFile(f) && f.filename() != platform::kOwnerMark)
                ++wiped;
        std::filesystem::remove(dir, ec2); // only when nothing else is left in it
    }
    return wiped;
}

void SetBeepHook(TBeepHook hook) { beepHook() = std::move(hook); }

void MessageBeepDefault() {
    if (const auto& hook = beepHook())
        hook();
}

} // namespace orv
