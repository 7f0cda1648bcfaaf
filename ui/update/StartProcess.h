// Starting a file through the system, with or without administrator rights.
#pragma once

#include "ProcessLaunch.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orv {

inline constexpr quint16 SW_SHOWNORMAL_CMD = 1;

// Handle of a started process; closed when the object goes (the program never waits).
class TProcessHandle {
public:
    explicit TProcessHandle(detail::TRawProcess p) : FProcess(p) {}
    TProcessHandle(TProcessHandle&& other) noexcept : FProcess(other.FProcess) { other.FProcess = {}; }
    TProcessHandle& operator=(TProcessHandle&&) = delete;
    TProcessHandle(const TProcessHandle&) = delete;
    ~TProcessHandle() { detail::CloseRawProcess(FProcess); }
    qint64 Pid() const { return FProcess.Pid; }
    // Running, ended (with its exit code) or unknown; asks without waiting.
    detail::TProcessStatus Status() {
        if (!FStatus.Exited)
            FStatus = detail::QueryRawProcess(FProcess);
        return FStatus;
    }

private:
    detail::TRawProcess FProcess;
    detail::TProcessStatus FStatus;
};

// Whether this system can ask for administrator rights at all: Windows always can
// ("runas"); elsewhere it takes pkexec.
inline bool ElevationAvailable() { return !detail::ElevationHelperPath().empty(); }

// Starts FileName with Params, each element one argument: no shell sees them, so no
// path or value can add a command. Elevate asks for administrator rights ("runas" on
// Windows, pkexec elsewhere). The working folder is FileName's folder. None when
// FileName is empty, missing (unless SkipExistCheck) or the system started nothing.
std::optional<TProcessHandle> StartProcess(const QString& FileName, const QStringList& Params, quint16 ShowCmd,
                                           bool Elevate, bool SkipExistCheck);

// The request StartProcess hands to the system, for inspection.
detail::TLaunchRequest MakeLaunchRequest(const QString& FileName, const QStringList& Params, quint16 ShowCmd,
                                         bool Elevate);

} // namespace orv
