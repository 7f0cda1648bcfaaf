// "Update Check...", the restart with administrator rights and the update's resumption in
// the elevated process. Which step follows which answer is the window layer's (UpdateFlow).
#include "MainWindow.h"

#include "Ids.h"
#include "UpdateWizard.h"

#include "Elevation.h"
#include "UCheckPrivileges.h"
#include "UDirectories.h"
#include "UpdateFlow.h"
#include "VLBaseUtils.h"

#include <shellapi.h>

namespace orv::win {

namespace {

TUiMessage infoBox(const char* text) {
    return {TMessageIcon::Information, "Orvanta", text, TMessageButtons::Ok, false};
}

// The file's own folder, where the update installs and the restart starts.
std::wstring folderOf(const std::wstring& file) {
    // "C:\App\a.exe" gives "C:\App". A name without a separator gives an empty string, which
    // startProgram turns into no working folder.
    const std::size_t slash = file.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash);
}

// What became of a start. Process can be null even after a successful one, so callers test it
// separately; when it is set, the caller has to close it.
struct TStarted {
    bool Started = false;
    bool Refused = false; // the user said no to the system's prompt
    HANDLE Process = nullptr;
};

// ShellExecuteExW with "runas" for the rights, else "open"; the working folder is the
// program's. params is already one quoted argument list.
TStarted startProgram(const std::wstring& file, const std::wstring& params, bool elevate) {
    const std::wstring dir = folderOf(file);
    // info holds bare pointers into this string and dir, so both must live until the call has
    // returned.
    const std::wstring spaced = L" " + params;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Asks for the process handle, which RestartElevated needs for waiting.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = ::GetForegroundWindow();
    info.lpVerb = elevate ? L"runas" : L"open";
    info.lpFile = file.c_str();
    info.lpParameters = params.empty() ? nullptr : spaced.c_str();
    info.lpDirectory = dir.empty() ? nullptr : dir.c_str();
    info.nShow = SW_SHOWNORMAL;
    TStarted s;
    if (!::ShellExecuteExW(&info)) {
        // ERROR_CANCELLED is the user's refusal; it is kept apart from other failures because it
        // leads to a different answer later.
        s.Refused = ::GetLastError() == ERROR_CANCELLED;
        return s;
    }
    s.Started = true;
    s.Process = info.hProcess;
    return s;
}

// A path that does not fit fills the buffer completely, and the call then returns the buffer's
// size. So a smaller result is the whole path, and otherwise the buffer doubles, from 260 to 520
// characters and so on.
std::wstring programFileName() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

} // namespace

// Empty means there is no elevated command to carry out; a number means the command is done and
// gives its result. It works without a main window, so its messages have no owner.
std::optional<int> RunElevatedCommand() {
    std::u16string value;
    if (!GetCmdLineValue(value, u"elev", true))
        return std::nullopt;
    switch (StartupStep(Utf8(Wide(value)), ORVANTA_SELF_UPDATE != 0, IsAdministrator())) {
    case TStartupStep::Nothing: return std::nullopt;
    case TStartupStep::NoteNewVersion: ShowUiMessage(nullptr, infoBox(NewVersionAvailableText)); return 0;
    case TStartupStep::RunWizard: break;
    }
    TWinUpdate update;
    update.Url = UpdateControlUrl(true);
    const std::wstring program = programFileName();
    update.InstallFolder = std::filesystem::path(folderOf(program));
    update.TempDirectory = GetTempDir();
    ::SetCurrentDirectoryW(folderOf(program).c_str());
    // RestartElevated, waiting in the process without these rights, passes the exit code on to
    // ElevatedProcessEnded, which decides whether the new version is started there.
    return RunUpdateWizard(nullptr, update) ? ElevatedUpdateRestart : 0;
}

// The rights are read once here, and the later steps decide by FbIsAdmin.
void TMainWindow::InitUpdate() {
    FbIsAdmin = IsAdministrator();
    FElevationCommand.clear();
    FUpdate.Url = UpdateControlUrl(true);
    FUpdate.InstallFolder = std::filesystem::path(folderOf(FExeName));
}

// The command is available only when this build updates itself and the program does not run as
// mobile; otherwise it is greyed out.
void TMainWindow::EnableUpdateCommand() {
    ::EnableMenuItem(pmMain, CmdUpdateCheck,
                     MF_BYCOMMAND | (!FbIsMobile && ORVANTA_SELF_UPDATE != 0 ? MF_ENABLED : MF_GRAYED));
}

// Also catches what the check, the wizard or the saving of settings throws further down, and shows
// it in the window.
void TMainWindow::miUpdateCheckClick() {
    try {
        switch (UpdateCommandStep(ORVANTA_SELF_UPDATE != 0, FbIsAdmin)) {
        case TUpdateCommandStep::Nothing: return;
        case TUpdateCommandStep::Check: CheckForUpdate(false); return;
        case TUpdateCommandStep::OfferElevation: ElevationOffer(); return;
        }
    } catch (const std::exception& e) {
        ShowException(Hwnd, e);
    }
}

void TMainWindow::ElevationOffer() {
    // Windows can always ask for the rights ("runas").
    if (!ShowUiMessage(Hwnd, ElevationOfferMessage(true)))
        return;
    const std::string before = FElevationCommand;
    // Set before the restart because RestartElevated builds the new process's argument from it. If
    // no new version takes over, the previous command comes back.
    FElevationCommand = ElevationCommandUpdateText;
    if (!RestartElevated())
        FElevationCommand = before;
}

// The handle is set to null after closing, so a second call does nothing.
void TMainWindow::ReleaseInstanceMutex() {
    if (InstanceMutex) {
        ::CloseHandle(InstanceMutex);
        InstanceMutex = nullptr;
    }
}

// Starts the program again with administrator rights, waits for it and acts on its exit code. True
// means this window has been asked to close in favour of the new version; false means it goes on
// working.
bool TMainWindow::RestartElevated() {
    SaveSettings(); // an error here stops the restart
    const TStarted started = startProgram(FExeName, Wide(ElevationArgument(FElevationCommand)), true);
    std::optional<int> exitCode;
    if (started.Process) {
        // The window repaints meanwhile but takes no clicks or keys; it keeps its lock.
        ::EnableWindow(Hwnd, FALSE);
        const HCURSOR before = ::SetCursor(::LoadCursorW(nullptr, IDC_APPSTARTING));
        bool quit = false;
        for (;;) {
            const DWORD w = ::MsgWaitForMultipleObjects(1, &started.Process, FALSE, INFINITE, QS_ALLINPUT);
            // With one handle, WAIT_OBJECT_0 + 1 means that messages have arrived. Any other
            // result, the end of the process or a failed wait, leaves the loop.
            if (w != WAIT_OBJECT_0 + 1)
                break;
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    // PeekMessageW has taken WM_QUIT off the queue, so it is posted again after
                    // the cleanup; otherwise the main loop would never see it.
                    quit = true;
                    break;
                }
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            if (quit)
                break;
        }
        DWORD code = 0;
        // The code counts only if the process has really ended. After a quit it may still be
        // running, and exitCode then stays empty.
        if (::WaitForSingleObject(started.Process, 0) == WAIT_OBJECT_0 && ::GetExitCodeProcess(started.Process, &code))
            exitCode = static_cast<int>(code);
        ::CloseHandle(started.Process);
        ::SetCursor(before);
        ::EnableWindow(Hwnd, TRUE);
        ::SetForegroundWindow(Hwnd);
        if (quit)
            ::PostQuitMessage(0);
    }
    const TElevatedEnd end = started.Refused ? ElevatedProcessEnded(true, ElevationRefusedExit)
                                             : ElevatedProcessEnded(started.Started, exitCode);
    if (end.StartNewVersion) {
        // With the user's own rights, never the elevated ones.
        ReleaseInstanceMutex();
        // The mutex is given up before this start, so that the new instance does not find it held
        // by this one.
        const TStarted fresh = startProgram(FExeName, L"", false);
        if (fresh.Process)
            ::CloseHandle(fresh.Process);
        ::PostMessageW(Hwnd, WM_CLOSE, 0, 0);
        return true;
    }
    if (end.Warning)
        ShowUiMessage(Hwnd, {TMessageIcon::Warning, "Orvanta", *end.Warning, TMessageButtons::Ok, false});
    return false;
}

// The check runs on the window's thread, so the window waits for the answer under the hourglass
// cursor. reportUpToDate goes into the decision whether "nothing new" is worth a message.
void TMainWindow::CheckForUpdate(bool reportUpToDate) {
    const HCURSOR before = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    const TCheckResult r = FUpdate.Check();
    ::SetCursor(before);
    switch (CheckAnswerStep(r, FbIsAdmin, reportUpToDate)) {
    case TCheckAnswerStep::Nothing: return;
    case TCheckAnswerStep::ReportUpToDate: ShowUiMessage(Hwnd, infoBox(UpToDateText)); return;
    case TCheckAnswerStep::AskDownload:
        if (ShowUiMessage(Hwnd,
                          {TMessageIcon::Question, "Orvanta", NewVersionAvailableText, TMessageButtons::YesNo, true}))
            RunUpdateWizard();
        return;
    }
}

void TMainWindow::RunUpdateWizard() {
    FUpdate.TempDirectory = GetTempDir();
    ::SetCurrentDirectoryW(folderOf(FExeName).c_str());
    // The win:: is needed: inside the class the plain name would find this member, which takes no
    // arguments. False leaves the running program as it is.
    if (!win::RunUpdateWizard(Hwnd, FUpdate))
        return;
    // The new program: the same file, now replaced in the program folder.
    SaveSettings();
    // Settings are saved and the mutex is released before the start, so the new instance can read
    // the one and take the other. The start uses the ordinary verb and asks for no rights.
    ReleaseInstanceMutex();
    const TStarted fresh = startProgram(FExeName, L"", false);
    if (fresh.Process)
        ::CloseHandle(fresh.Process);
    ::PostMessageW(Hwnd, WM_CLOSE, 0, 0);
}

// The same decision as in RunElevatedCommand, with the command's text fixed and the main window as
// owner of the messages.
void TMainWindow::UpdateAfterElevation() {
    switch (StartupStep(ElevationCommandUpdateText, ORVANTA_SELF_UPDATE != 0, FbIsAdmin)) {
    case TStartupStep::Nothing: return;
    case TStartupStep::NoteNewVersion: ShowUiMessage(Hwnd, infoBox(NewVersionAvailableText)); return;
    case TStartupStep::RunWizard: RunUpdateWizard(); return;
    }
}

} // namespace orv::win
