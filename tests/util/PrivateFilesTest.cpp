// What other local users can do to our temporary copies and saved files, and why it
// fails. POSIX only: on Windows the user's temporary folder and its ACLs decide.
#ifndef _WIN32
#include "CacheWriter.h"
#include "FileIO.h"
#include "TestEnv.h"
#include "VLBaseUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
protected:
    test::TScratchDir dir;
    fs::path tmp = dir / "tmp";
    std::optional<test::TScopedTempDir> tmpEnv;

    void SetUp() override {
        fs::create_directory(tmp);
        fs::permissions(tmp, fs::perms::all); // a shared temporary folder without the sticky bit
        tmpEnv.emplace(tmp);
    }
    void TearDown() override { ReleasePrivateTempDir(); }
};

TEST_F(PrivateFilesTest, CopiesGoIntoAFolderOnlyWeCanEnter) {
    const fs::path own = PrivateTempDir();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.parent_path(), tmp);
    EXPECT_EQ(modeOf(own), 0700u);
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(PrivateTempDir(), own) << "one folder while it stays ours";

    // Another user renames ours away (possible without the sticky bit) and puts a folder
    // or a link of their own in its place: neither is used.
    const fs::path theirs = dir / "theirs";
    fs::create_directory(theirs);
    fs::rename(own, dir / "moved");
    fs::create_directory_symlink(theirs, own);
    const fs::path fresh = PrivateTempDir();
    EXPECT_NE(fresh, own);
    EXPECT_EQ(modeOf(fresh), 0700u);
    EXPECT_EQ(PrivateTempDir(), fresh);

    // Released once every user has let go and it is empty, not before.
    for (int i = 0; i < 3; ++i)
        ReleasePrivateTempDir(); // the calls above but one
    EXPECT_TRUE(fs::exists(fresh)) << "one user still has it";
    test::WriteFile(fresh / "copy", {1});
    ReleasePrivateTempDir();
    EXPECT_TRUE(fs::exists(fresh)) << "a copy is still in it";
    fs::remove(fresh / "copy");
    ReleasePrivateTempDir();
    EXPECT_FALSE(fs::exists(fresh));

    // One user done while another has the name and is about to copy into it (another thread).
    const fs::path shared = PrivateTempDir();
    ASSERT_EQ(PrivateTempDir(), shared);
    ReleasePrivateTempDir();
    EXPECT_TRUE(fs::exists(shared));
    ReleasePrivateTempDir();
    EXPECT_FALSE(fs::exists(shared));
}

// The wipe goes only to the file we made: a file or a link put in its place (the name
// is all another process could change) is neither overwritten nor deleted.
TEST_F(PrivateFilesTest, WipeTouchesOnlyTheFileWeMade) {
    const fs::path src = dir / "thumbcache_32.db";
    test::WriteFile(src, Bytes(5000, 0x11));
    const fs::path copy = PrivateTempDir() / "thumbcache_32.db";
    TFileId made;
    ASSERT_TRUE(CopyFileNoReplace(src, copy, &made));

    const fs::path witness = dir / "witness";
    fs::create_hard_link(copy, witness);
    fs::remove(copy);
    test::WriteFile(copy, Bytes(7, 0x22)); // another file under the same name
    EXPECT_FALSE(WipeAndDeleteFile(copy, made));
    EXPECT_EQ(test::ReadFile(copy), Bytes(7, 0x22));

    fs::remove(copy);
    fs::create_symlink(witness, copy); // a link to the very file we made
    EXPECT_FALSE(WipeAndDeleteFile(copy, made));
    EXPECT_EQ(test::ReadFile(witness), Bytes(5000, 0x11));
    fs::remove(copy);

    fs::create_hard_link(witness, copy); // ours again: wiped through the handle, then gone
    EXPECT_TRUE(WipeAndDeleteFile(copy, made));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(test::ReadFile(witness), Bytes(5000, 0x3E));
}

// A run killed while its copies were in its private folder: the next start wipes and
// removes them. A folder a running process holds, and one just made (no mark yet), stay.
TEST_F(PrivateFilesTest, LeftoversOfAKilledRunAreWipedAtTheNextStart) {
    const fs::path src = dir / "Windows.db";
    test::WriteFile(src, Bytes(3000, 0x55));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The killed run: copies, names its folder, ends without any clean-up.
        const fs::path own = PrivateTempDir();
        TFileId id;
        const bool ok = !own.empty() && CopyFileNoReplace(src, own / "orvanta-1234-Windows.db", &id);
        const std::string name = own.string();
        (void)!::write(ends[1], name.data(), name.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(ends[1]);
    char buf[4096];
    const ssize_t n = ::read(ends[0], buf, sizeof buf);
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(n, 0);
    const fs::path killed(std::string(buf, static_cast<std::size_t>(n)));
    ASSERT_EQ(killed.parent_path(), tmp);
    const fs::path witness = dir / "witness";
    fs::create_hard_link(killed / "orvanta-1234-Windows.db", witness);

    // This run's own folder, in use.
    const fs::path live = PrivateTempDir();
    test::WriteFile(live / "copy", Bytes(10, 0x11));
    // Another running process's folder: its mark is locked (by an open file of its own).
    const fs::path other = tmp / "orvanta-copy-other";
    fs::create_directory(other);
    fs::permissions(other, fs::perms::owner_all);
    test::WriteFile(other / ".orvanta-owner", {});
    test::WriteFile(other / "copy", Bytes(10, 0x22));
    const int held = ::open((other / ".orvanta-owner").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Folders without a mark: one just made by a starting process, one long forgotten.
    const fs::path young = tmp / "orvanta-copy-young", old = tmp / "orvanta-copy-old";
    for (const fs::path& p : {young, old}) {
        fs::create_directory(p);
        fs::permissions(p, fs::perms::owner_all);
        test::WriteFile(p / "copy", Bytes(10, 0x33));
    }
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(25));

    EXPECT_EQ(WipeLeftoverCopies(), 2u);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_EQ(test::ReadFile(witness), Bytes(3000, 0x3E)) << "overwritten before it went";
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(test::ReadFile(live / "copy"), Bytes(10, 0x11));
    EXPECT_EQ(test::ReadFile(other / "copy"), Bytes(10, 0x22));
    EXPECT_EQ(test::ReadFile(young / "copy"), Bytes(10, 0x33));

    ::close(held);
    fs::remove(live / "copy");
    for (const fs::path& p : {other, young})
        fs::remove_all(p);
}

TEST_F(PrivateFilesTest, SavedFilesAreTheOwnersAloneWhateverTheUmask) {
    const mode_t old = ::umask(0);
    for (const bool unnamed : {true, false}) {
        SetUnnamedFilesForTesting(unnamed);
        const fs::path p = dir / (unnamed ? "a.png" : "b.png");
        WriteNewFile(p, "png", 3);
        EXPECT_EQ(modeOf(p), 0600u) << (unnamed ? "unnamed file" : "temporary name");
    }
    SetUnnamedFilesForTesting(true);
    ::umask(old);
}

TEST_F(PrivateFilesTest, FoldersOpenToOthersAreNamed) {
    struct Case {
        const char* what;
        fs::perms mode;
        bool foreignOwner;
        bool open;
    };
    using P = fs::perms;
    const Case cases[] = {
        {"own, private", P::owner_all, false, false},
        {"own, readable by all", P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec, false,
         false},
        {"own, group may write (a private user group)", P::owner_all | P::group_all, false, false},
        {"own, all may write, no sticky bit", P::all, false, true},
        {"own, all may write, sticky bit", P::all | P::sticky_bit, false, false},
        {"someone else's, all may write, sticky bit", P::all | P::sticky_bit, true, true},
        {"someone else's, all may write", P::all, true, true},
        {"someone else's, closed to others", P::owner_all | P::group_all, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path f = dir / ("f" + std::to_string(n++));
        fs::create_directory(f);
        fs::permissions(f, c.mode);
        if (c.foreignOwner && (::geteuid() != 0 || ::chown(f.c_str(), 65534, 65534) != 0)) {
            std::cout << "skipped (needs root to give a folder away): " << c.what << "\n";
            continue;
        }
        EXPECT_EQ(FolderOpenToOthers(f), c.open) << c.what;
    }
    EXPECT_FALSE(FolderOpenToOthers(dir / "missing"));
}

} // namespace
} // namespace orv
#endif
