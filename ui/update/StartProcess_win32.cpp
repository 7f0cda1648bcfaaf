// Windows body: ShellExecuteExW with the verb "runas" or "open"; the process handle is
// kept for the caller, who closes it.
#include "ProcessLaunch.h"

#include <windows.h>
#include <shellapi.h>

namespace orv::detail {

std::optional<TRawProcess> LaunchProcess(const TLaunchRequest& request) {
    const std::u16string params = WindowsParameters(request.Args);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Asks the shell to leave the new process's handle in hProcess. The caller then owns it, and
    // without it there would be nothing to query later.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = GetForegroundWindow();
    info.lpVerb = request.Elevate ? L"runas" : L"open";
    info.lpFile = reinterpret_cast<LPCWSTR>(request.File.c_str());
    info.lpParameters = reinterpret_cast<LPCWSTR>(params.c_str());
    info.lpDirectory = reinterpret_cast<LPCWSTR>(request.Directory.c_str());
    info.nShow = request.ShowCmd;
    info.hInstApp = nullptr;
    if (!ShellExecuteExW(&info))
        return std::nullopt;
    TRawProcess p;
    p.Handle = info.hProcess;
    // The call can succeed without a handle, for instance when a document is passed to a program
    // already running. Pid is then 0 and QueryRawProcess leaves the state unknown.
    p.Pid = info.hProcess ? static_cast<std::int64_t>(GetProcessId(info.hProcess)) : 0;
    return p;
}

TProcessStatus QueryRawProcess(TRawProcess& process) {
    TProcessStatus status;
    if (!process.Handle)
        return status;
    // A zero timeout asks without blocking. The exit code is read only after the handle is
    // signalled, because a running process yields 259 (STILL_ACTIVE), which looks like a code.
    const DWORD wait = WaitForSingleObject(process.Handle, 0);
    DWORD code = 0;
    if (wait == WAIT_TIMEOUT) {
        status.Known = true;
    } else if (wait == WAIT_OBJECT_0 && GetExitCodeProcess(process.Handle, &code)) {
        status.Known = true;
        status.Exited = true;
        status.ExitCode = static_cast<int>(code);
    }
    return status;
}

std::u16string ElevationHelperPath() { return u"runas"; }

void SetElevationHelperForTesting(std::optional<std::u16string>) {}

void CloseRawProcess(TRawProcess& process) {
    if (process.Handle)
        CloseHandle(process.Handle);
    // Clears the handle too, so a second call closes nothing.
    process = {};
}

} // namespace orv::detail
