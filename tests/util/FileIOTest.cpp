#include "CacheWriter.h"
#include "FileIO.h"
#include "UtilTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class FileIOTest : public ::testing::Test {
protected:
    test::TScratchDir dir;
    const Bytes data = Bytes{0, 1, 2, 0x3E, 0xFF, 'x'};
};

TEST_F(FileIOTest, CopyNeverReplacesAnExistingFile) {
    const fs::path src = dir / u"quelle_\u65e5\u672c_\U0001F600.db";
    const fs::path dst = dir / u"ziel_\u00e9.db";
    test::WriteFile(src, data);
    ASSERT_TRUE(CopyFileNoReplace(src, dst));
    EXPECT_EQ(test::ReadFile(dst), data);

    test::WriteFile(dst, Bytes{'o', 'l', 'd'});
    EXPECT_FALSE(CopyFileNoReplace(src, dst));
    EXPECT_EQ(test::ReadFile(dst), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(CopyFileNoReplace(dir / "missing", dir / "other"));
    EXPECT_FALSE(fs::exists(dir / "other"));
}

TEST_F(FileIOTest, WriteNewFileRefusesAnExistingNameAndLeavesNothingBehind) {
    // Every way of writing: an unnamed file linked into place (by descriptor or through
    // /proc), and a hidden temporary name for file systems without unnamed files; each
    // by full path and within a folder kept open.
    struct Way {
        const char* what;
        bool unnamed, byDescriptor, openFolder;
    };
    const Way ways[] = {
        {"unnamed file", true, true, false},
        {"temporary name", false, true, false},
        {"open folder, linked by descriptor", true, true, true},
        {"open folder, linked through /proc", true, false, true},
        {"open folder, temporary name", false, true, true},
    };
    int n = 0;
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        SetUnnamedFilesForTesting(w.unnamed);
        SetLinkByDescriptorForTesting(w.byDescriptor);
        const fs::path sub = dir / std::to_string(n++);
        fs::create_directory(sub);
        const fs::path name = u"bild_\u00c4\u65e5.png";
        const TNewFileFolder folder(sub);
        auto write = [&](const fs::path& nm, const void* d, std::size_t len) {
            if (w.openFolder)
                folder.WriteNew(nm, d, len);
            else
                WriteNewFile(sub / nm, d, len);
        };
        write(name, data.data(), data.size());
        EXPECT_EQ(test::ReadFile(sub / name), data);
        try {
            write(name, "zz", 2);
            ADD_FAILURE() << "an existing file was replaced";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::file_exists);
        }
        EXPECT_EQ(test::ReadFile(sub / name), data);
        EXPECT_THROW(write(fs::path("missing") / "x.png", "zz", 2), std::system_error);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(sub))
            ++files;
        EXPECT_EQ(files, 1u) << "no half-written helper file may stay";

        // Read back whole, short of a longer ask, and not at all once gone.
        Bytes back(data.size() + 1, 0);
        std::error_code ec;
        EXPECT_EQ(folder.ReadBack(name, back.data(), back.size(), ec), static_cast<std::int64_t>(data.size()));
        back.pop_back();
        EXPECT_EQ(back, data);
        fs::remove(sub / name);
        EXPECT_EQ(folder.ReadBack(name, back.data(), back.size(), ec), -1);
        EXPECT_TRUE(ec);
    }
    SetUnnamedFilesForTesting(true);
    SetLinkByDescriptorForTesting(true);
    EXPECT_THROW(TNewFileFolder(dir / "missing"), std::system_error);
}

// The output stack's create: no link at the name is followed, an existing name is
// replaced only when asked to (and then the name itself, not what a link points to), the
// file appears under its name only complete, and it is the owner's alone.
TEST_F(FileIOTest, NewFileFollowsNoLinkReplacesOnlyWhenAskedAndAppearsComplete) {
    enum class TPlant { None, File, Link, DanglingLink };
    struct Case {
        const char* what;
        TPlant plant;
        bool replace;
        bool refused;
    };
    const Case cases[] = {
        {"free name", TPlant::None, false, false},
        {"existing file", TPlant::File, false, true},
        {"planted link", TPlant::Link, false, true},
        {"planted dangling link", TPlant::DanglingLink, false, true},
        {"existing file, replace", TPlant::File, true, false},
        {"planted link, replace", TPlant::Link, true, false},
    };
#ifndef _WIN32
    const mode_t oldMask = ::umask(0);
#endif
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path sub = dir / std::to_string(n++);
        fs::create_directory(sub);
        const fs::path victim = sub / "victim.db";
        const fs::path name = sub / u"bericht_\u00fc.csv";
        if (c.plant != TPlant::DanglingLink)
            test::WriteFile(victim, Bytes{'v'});
        if (c.plant == TPlant::File)
            test::WriteFile(name, Bytes{'o'});
        if (c.plant == TPlant::Link || c.plant == TPlant::DanglingLink) {
#ifdef _WIN32
            continue; // links are POSIX's worry here; Windows creates with CREATE_NEW
#endif
            std::error_code ec;
            fs::create_symlink(victim, name, ec);
            if (ec)
                continue; // Windows without the right to make links
        }
        try {
            TNewFile file(name, c.replace);
            file.Write("ne", 2);
            file.Write("w", 1);
            EXPECT_FALSE(c.refused) << "refusal comes before any write";
            if (c.plant == TPlant::None) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << "visible before it is complete";
            }
            file.Commit();
        } catch (const std::system_error& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_EQ(e.code(), std::errc::file_exists);
        }
        if (c.plant != TPlant::DanglingLink)
            EXPECT_EQ(test::ReadFile(victim), Bytes{'v'}) << "a link's target is never written";
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "nor made";
        if (c.refused) {
            EXPECT_EQ(fs::is_symlink(name), c.plant != TPlant::File);
        } else {
            EXPECT_FALSE(fs::is_symlink(name));
            EXPECT_EQ(test::ReadFile(name), (Bytes{'n', 'e', 'w'}));
#ifndef _WIN32
            EXPECT_EQ(fs::status(name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
        }
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(sub))
            ++files;
        EXPECT_EQ(files, c.plant == TPlant::DanglingLink ? 1u : 2u) << "no temporary file may stay";
    }
    {
        TNewFile dropped(dir / "dropped.csv");
        dropped.Write("x", 1);
    }
    EXPECT_FALSE(fs::exists(dir / "dropped.csv"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), n)
        << "an uncommitted file leaves nothing";
#ifndef _WIN32
    ::umask(oldMask);
#endif

    // The stream form: written in pieces larger than its buffer.
    const std::string big(200000, 'z');
    {
        TNewFileStream s(dir / "big.json");
        s << big << big;
        EXPECT_FALSE(fs::exists(dir / "big.json"));
        s.Commit();
    }
    EXPECT_EQ(test::ReadFile(dir / "big.json").size(), 2 * big.size());
    EXPECT_THROW(TNewFileStream(dir / "big.json"), std::system_error);
}

#ifndef _WIN32
// Reading evidence or an index changes not even its access time where the kernel lets us
// say so (for the file's owner and root): neither our reads nor the private copy's.
TEST_F(FileIOTest, EvidenceReadsLeaveTheAccessTimeAlone) {
    const fs::path p = dir / "Windows.edb";
    test::WriteFile(p, data);
    constexpr time_t kOld = 1000000000;
    auto makeOld = [&] {
        const struct timespec t[2] = {{kOld, 0}, {0, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    };
    auto accessed = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_atim.tv_sec;
    };
    makeOld();
    {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        char c = 0;
        EXPECT_EQ(::read(fd, &c, 1), 1);
        ::close(fd);
    }
    if (accessed() == kOld)
        GTEST_SKIP() << "this file system records no access times";

    makeOld();
    {
        TReadOnlyFile f;
        std::error_code ec;
        ASSERT_TRUE(f.Open(p, ec));
        char c = 0;
        EXPECT_EQ(f.ReadAt(0, &c, 1), 1);
    }
    EXPECT_EQ(accessed(), kOld) << "read-only open";
    makeOld();
    ASSERT_TRUE(CopyFileNoReplace(p, dir / "copy.edb"));
    EXPECT_EQ(test::ReadFile(dir / "copy.edb"), data);
    EXPECT_EQ(accessed(), kOld) << "private copy";
}
#endif

TEST_F(FileIOTest, ReadOnlyOpenReadsWhileAnotherWriterHasTheFile) {
    const fs::path p = dir / u"offen_\u00df.db";
    test::WriteFile(p, data);
#ifdef _WIN32
    // The owner keeps writing, sharing reading and writing.
    HANDLE owner = ::CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(owner, INVALID_HANDLE_VALUE);
#endif
    TReadOnlyFile f;
    std::error_code ec;
    ASSERT_TRUE(f.Open(p, ec)) << ec.message();
    EXPECT_EQ(f.Size(), static_cast<std::int64_t>(data.size()));
    Bytes buf(10, 0);
    EXPECT_EQ(f.ReadAt(3, buf.data(), buf.size()), 3);
    EXPECT_EQ(buf[0], 0x3E);
    EXPECT_EQ(f.ReadAt(100, buf.data(), 4), 0) << "past the end reads nothing";
#ifdef _WIN32
    f.Close();
    ::CloseHandle(owner);
#endif
    TReadOnlyFile d;
    EXPECT_FALSE(d.Open(dir.path(), ec)) << "a folder is no file";
    EXPECT_FALSE(d.Open(dir / "missing", ec));
    EXPECT_TRUE(ec);
}

#ifdef _WIN32
// Share mode 0 held by another: our shared open and the platform copy both fail with a
// sharing violation, and a plain delete too.
TEST_F(FileIOTest, ExclusiveHolderRefusesOpenCopyAndDelete) {
    const fs::path p = dir / u"gesperrt_\u65e5.db";
    test::WriteFile(p, data);
    test::THeldFile lock(p);
    ASSERT_TRUE(lock.Held());
    TReadOnlyFile f;
    std::error_code ec;
    EXPECT_FALSE(f.Open(p, ec));
    EXPECT_EQ(ec.value(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(CopyFileNoReplace(p, dir / "copy"));
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_FALSE(PlainDeleteFile(p));
    lock.Release();
    EXPECT_TRUE(f.Open(p, ec));
    f.Close();
    EXPECT_TRUE(PlainDeleteFile(p));
}
#endif

} // namespace
} // namespace orv

namespace orv {
namespace {

// Folder listings: files and folders told apart, links taken as what they point to, a
// dangling link as neither, names past 260 characters, and a missing folder as an error.
TEST(ListFolderTest, TellsFilesFoldersAndLinksApart) {
    const test::TScratchDir dir;
    const std::filesystem::path deep = dir / std::u16string(130, u'd') / std::u16string(140, u'e');
    std::filesystem::create_directories(deep / u"Ordner Ω");
    test::WriteFile(deep / u"datei ä.db", {1, 2, 3});
    bool links = true;
    std::error_code linkEc;
    std::filesystem::create_symlink(deep / u"datei ä.db", deep / u"link", linkEc);
    std::filesystem::create_symlink(deep / u"fehlt", deep / u"dangling", linkEc);
    if (linkEc)
        links = false; // Windows without the right to make links

    std::error_code ec;
    std::map<std::u16string, std::pair<bool, bool>> seen; // name -> regular, directory
    for (const TFolderEntry& e : ListFolder(deep, ec))
        seen[e.path.filename().u16string()] = {e.regular, e.directory};
    ASSERT_FALSE(ec) << ec.message();
    std::map<std::u16string, std::pair<bool, bool>> expected{{u"datei ä.db", {true, false}},
                                                             {u"Ordner Ω", {false, true}}};
    if (links) {
        expected[u"link"] = {true, false};
        expected[u"dangling"] = {false, false};
    }
    EXPECT_EQ(seen, expected);

    EXPECT_TRUE(ListFolder(deep / u"Ordner Ω", ec).empty());
    EXPECT_FALSE(ec);
    EXPECT_TRUE(ListFolder(dir / u"gibt es nicht", ec).empty());
    EXPECT_TRUE(ec);
}

} // namespace
} // namespace orv
