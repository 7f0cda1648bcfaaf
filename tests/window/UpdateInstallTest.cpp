// The update's installer without a toolkit: all files or none, and nothing of a refused
// install left behind. The POSIX rules (links, modes, folders of others) are exercised
// through the Qt window's adapter in tests/update/InstallerTest.cpp.
#include "UpdateInstall.h"

#include "CacheWriter.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace orv::test {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below folder, '/' separated, sorted.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory())
            names.push_back(fs::relative(e.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string rawSha256(const std::string& bytes) {
    const TSha256Digest d = Sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return {d.begin(), d.end()};
}

struct UpdateInstallTest : ::testing::Test {
    TScratchDir dir;
    fs::path downloads = dir / "downloads";
    fs::path target = dir / "program";
    int counter = 0;

    void SetUp() override {
        fs::create_directories(downloads);
        fs::create_directories(target);
    }

    // A downloaded file whose control-file entry declares `declared`.
    TStagedUpdateFile staged(const std::string& name, const std::string& downloaded, const std::string& declared) {
        const fs::path path = downloads / std::to_string(counter++);
        writeText(path, downloaded);
        return {{name, std::int64_t(declared.size()), rawSha256(declared)}, path};
    }
    TStagedUpdateFile staged(const std::string& name, const std::string& content) {
        return staged(name, content, content);
    }
};

TEST_F(UpdateInstallTest, ReplacesAndAddsFilesAndLeavesNoHelpers) {
    writeText(target / "orvanta", "old program");
    writeText(target / "keep.txt", "not in the update");
    std::string error;
    ASSERT_TRUE(
        InstallUpdateFiles(target, {staged("orvanta", "new program"), staged("Themes/Dark.vsf", "style")}, &error))
        << error;
    EXPECT_EQ(readText(target / "orvanta"), "new program");
    EXPECT_EQ(readText(target / "Themes" / "Dark.vsf"), "style");
    EXPECT_EQ(listing(target), (std::vector<std::string>{"Themes/Dark.vsf", "keep.txt", "orvanta"}));
}

// Whether the refusal comes from the checks before any write or from a replacement that
// fails half-way, the folder ends as it began.
TEST_F(UpdateInstallTest, ARefusedInstallLeavesEverythingAsItWas) {
    writeText(target / "orvanta", "old program");
    writeText(target / "lib.so", "old lib");
    writeText(target / "Themes" / "inside", "x");
    const std::vector<std::string> before = listing(target);
    const struct {
        const char* what;
        TStagedUpdateFile bad;
        const char* error;
    } cases[] = {
        {"same size, other bytes", staged("lib.so", "new lIb", "new lib"), "digest mismatch: lib.so"},
        {"longer", staged("lib.so", "new lib!", "new lib"), "digest mismatch: lib.so"},
        {"shorter", staged("lib.so", "new li", "new lib"), "digest mismatch: lib.so"},
        {"download missing", {{"lib.so", 3, std::string(32, '\0')}, downloads / "nothing"}, "digest mismatch: lib.so"},
        {"out of the folder", staged("../x", "evil"), "unsafe name: ../x"},
        {"absolute", staged("/x", "evil"), "unsafe name: /x"},
        {"a helper's name", staged("lib.so.orvold", "evil"), "unsafe name: lib.so.orvold"},
        // Checked and staged, then the second replacement fails: the first is put back.
        {"a folder where the file goes", staged("Themes", "new"), "cannot replace: "},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(
            InstallUpdateFiles(target, {staged("orvanta", "new program"), staged("added", "new"), c.bad}, &error))
            << c.what;
        EXPECT_TRUE(error.starts_with(c.error)) << c.what << ": " << error;
        EXPECT_EQ(readText(target / "orvanta"), "old program") << c.what;
        EXPECT_EQ(readText(target / "lib.so"), "old lib") << c.what;
        EXPECT_EQ(listing(target), before) << c.what;
        EXPECT_FALSE(fs::exists(dir / "x")) << c.what;
    }
}

#ifdef _WIN32
// What keeps a file in use: a handle, or a mapped program image as the loader keeps it
// for a running program (its own handle closed).
struct THolder {
    HANDLE File = INVALID_HANDLE_VALUE;
    HANDLE Section = nullptr;
    const void* View = nullptr;
    void Release() {
        if (View)
            ::UnmapViewOfFile(View);
        if (Section)
            ::CloseHandle(Section);
        if (File != INVALID_HANDLE_VALUE)
            ::CloseHandle(File);
        *this = {};
    }
    ~THolder() { Release(); }
};

enum class THold { Runs, HandleSharingDeletion, HandleNotSharingDeletion };

bool hold(THolder& h, const fs::path& p, THold how) {
    const DWORD share = how == THold::HandleNotSharingDeletion ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_DELETE;
    h.File = ::CreateFileW(p.c_str(), GENERIC_READ | GENERIC_EXECUTE, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h.File == INVALID_HANDLE_VALUE || how != THold::Runs)
        return h.File != INVALID_HANDLE_VALUE;
    h.Section = ::CreateFileMappingW(h.File, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr);
    h.View = h.Section ? ::MapViewOfFile(h.Section, FILE_MAP_READ, 0, 0, 0) : nullptr;
    ::CloseHandle(h.File);
    h.File = INVALID_HANDLE_VALUE;
    return h.View != nullptr;
}

// Windows replaces no file in use; one whose holders share deletion, a running program
// among them, can still be moved aside.
TEST_F(UpdateInstallTest, AFileInUseIsMovedAsideWhereItsHoldersShareDeletion) {
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::string program = readText(self); // a real image to map
    const struct {
        const char* what;
        THold how;
        bool installs;
        bool oldStaysWhileHeld; // a running program's image cannot be removed, and that fails nothing
    } cases[] = {
        {"a running program", THold::Runs, true, true},
        {"open, sharing deletion", THold::HandleSharingDeletion, true, false},
        {"open, not sharing deletion", THold::HandleNotSharingDeletion, false, false},
    };
    for (const auto& c : cases) {
        writeText(target / "orvanta.exe", program);
        writeText(target / "lib.dll", "old lib");
        THolder holder;
        ASSERT_TRUE(hold(holder, target / "orvanta.exe", c.how)) << c.what;
        std::string error;
        // The library comes first, so a refusal must put it back.
        const bool ok = InstallUpdateFiles(
            target, {staged("lib.dll", "new lib"), staged("orvanta.exe", "new program"), staged("added", "new")},
            &error);
        EXPECT_EQ(ok, c.installs) << c.what << ": " << error;
        if (holder.File != INVALID_HANDLE_VALUE) {
            // Whatever the outcome, the holder still has the old program's bytes.
            std::string head(16, '\0');
            DWORD got = 0;
            EXPECT_TRUE(::ReadFile(holder.File, head.data(), DWORD(head.size()), &got, nullptr)) << c.what;
            EXPECT_EQ(head.substr(0, got), program.substr(0, 16)) << c.what;
        }
        if (c.installs) {
            EXPECT_TRUE(readText(target / "orvanta.exe") == "new program") << c.what; // no binary in the log
            EXPECT_EQ(readText(target / "lib.dll"), "new lib") << c.what;
            EXPECT_TRUE(!c.oldStaysWhileHeld || fs::exists(target / "orvanta.exe.orvold")) << c.what;
        } else {
            EXPECT_TRUE(readText(target / "orvanta.exe") == program) << c.what;
            EXPECT_EQ(readText(target / "lib.dll"), "old lib") << c.what;
            EXPECT_EQ(listing(target), (std::vector<std::string>{"lib.dll", "orvanta.exe"})) << c.what;
        }
        holder.Release();
        // Once it ran out, the next update leaves nothing of the old one.
        if (c.installs) {
            ASSERT_TRUE(InstallUpdateFiles(target, {staged("orvanta.exe", "newer program")}, &error))
                << c.what << ": " << error;
            EXPECT_EQ(listing(target), (std::vector<std::string>{"added", "lib.dll", "orvanta.exe"})) << c.what;
        }
        fs::remove_all(target);
        fs::create_directories(target);
    }
}
#endif

} // namespace
} // namespace orv::test
