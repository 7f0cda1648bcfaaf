// Windows-only behaviour of the utilities: the process's own wide command line and the
// shell's item-id lists.
#ifdef _WIN32
#include "CacheWriter.h"
#include "TextUtils.h"
#include "UDirectories.h"
#include "UtilTestSupport.h"
#include "VLBaseUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <shlobj.h>
#include <string>

namespace orv {
namespace {

namespace fs = std::filesystem;

// Run only as the child of the test below, which passes these arguments on its command
// line; the marker file proves that the child got this far.
TEST(WindowsCmdLine, DISABLED_ChildReadsItsOwnCommandLine) {
    std::u16string v;
    ASSERT_TRUE(GetCmdLineValue(v, u"\u00e9lev", false));
    EXPECT_EQ(v, u"a b \u65e5\u672c");
    ASSERT_TRUE(GetCmdLineValue(v, u"ELEV", true));
    EXPECT_EQ(v, u"upd");
    EXPECT_FALSE(GetCmdLineValue(v, u"ELEV", false));
    std::u16string marker;
    ASSERT_TRUE(GetCmdLineValue(marker, u"marker", true));
    if (!::testing::Test::HasFailure())
        test::WriteFile(fs::path(marker), test::Bytes{'o', 'k'});
}

TEST(WindowsCmdLine, SplitsTheProcesssWideCommandLine) {
    test::TScratchDir dir;
    const fs::path marker = dir / u"marker \u00e4\U0001F600";
    wchar_t exe[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::wstring cmd = L"\"" + std::wstring(exe) +
                       L"\" --gtest_also_run_disabled_tests --gtest_filter=WindowsCmdLine.DISABLED_* "
                       L"\"-\u00e9lev=a b \u65e5\u672c\" /elev=upd \"-marker=" +
                       marker.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(fs::exists(marker)) << "the child did not find its parameters";
}

TEST(ItemIdLists, PathsAndTheShellsAllocator) {
    PIDLIST_ABSOLUTE pidl = nullptr;
    ASSERT_EQ(::SHGetSpecialFolderLocation(nullptr, CsidlAppData, &pidl), S_OK);
    const fs::path viaList = PathFromIDList(pidl);
    EXPECT_FALSE(viaList.empty());
    EXPECT_EQ(IncludeTrailingPathDelimiter(viaList), GetRoamingAppDataDir());
    EXPECT_EQ(GetSpecialFolderPath(CsidlAppData), viaList);
    EXPECT_EQ(GetSpecialFolderPath(CsidlLocalAppData).native() + L"\\", GetLocalAppDataDir().native());

    _ITEMIDLIST* list = pidl;
    EXPECT_TRUE(FreeIDList(list));
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(FreeIDList(list)) << "nothing to release counts as released";

    // Memory the shell's allocator does not own is left alone.
    static USHORT notFromTheShell[8] = {};
    _ITEMIDLIST* foreign = reinterpret_cast<_ITEMIDLIST*>(notFromTheShell);
    EXPECT_FALSE(FreeIDList(foreign));
    EXPECT_EQ(foreign, reinterpret_cast<_ITEMIDLIST*>(notFromTheShell));

    EXPECT_EQ(PathFromIDList(nullptr), fs::path());
    EXPECT_EQ(GetSpecialFolderPath(-1), fs::path());
}

} // namespace
} // namespace orv
#endif
