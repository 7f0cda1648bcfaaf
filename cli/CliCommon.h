// What the commands share: paths from and to UTF-8 arguments, and opening a cache the
// way the window opens it, with the German message when it is none.
#pragma once

#include "CacheReport.h"
#include "Job.h"
#include "TextUtils.h"
#include "VLThumbsDB.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace orv::cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;
// Stopped by Ctrl+C (the shell's code for SIGINT): what was complete stays.
inline constexpr int ExitCancelled = 130;

// The running command's job: Ctrl+C cancels it, long loops report into it. Run sets it
// for the time of a command; outside one it is a job nobody cancels.
TJob& CommandJob();
class TCommandJobScope {
public:
    explicit TCommandJobScope(TJob& job);
    ~TCommandJobScope();
    TCommandJobScope(const TCommandJobScope&) = delete;
    TCommandJobScope& operator=(const TCommandJobScope&) = delete;

private:
    TJob* FPrevious;
};

// The line on stderr that shows a job's progress while it runs: "<phase> <done> von
// <total>", redrawn in place with '\r' at most ten times a second, and only when stderr is
// a terminal (nothing at all into a file or a pipe). Update may be called from any thread.
class TProgressLine {
public:
    TProgressLine(std::ostream& err, const TJob& job, bool enabled);
    // Enabled when stderr is a terminal.
    TProgressLine(std::ostream& err, const TJob& job);
    ~TProgressLine() { Clear(); }
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    void Update();
    // Removes the line, before other output and at the end.
    void Clear();
    bool Enabled() const { return FEnabled; }

private:
    std::ostream& FErr;
    const TJob& FJob;
    const bool FEnabled;
    std::mutex FMutex;
    std::chrono::steady_clock::time_point FLast{};
    std::size_t FShown = 0; // characters of the line on screen
};

// Redraws a line on a thread of its own while a loop that cannot call Update runs (a
// cache's walk, an index read); the line is cleared when it ends. Meanwhile nothing else
// may write to stderr.
class TProgressTicker {
public:
    explicit TProgressTicker(TProgressLine& line);
    ~TProgressTicker();
    TProgressTicker(const TProgressTicker&) = delete;
    TProgressTicker& operator=(const TProgressTicker&) = delete;

private:
    TProgressLine& FLine;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

extern const char* const kNotADatabase;

// Now, UTC, ISO 8601 to the second: the time a report names.
std::string UtcNow();

std::filesystem::path PathArg(const std::string& utf8);
// UTF-8, as given; shown on a terminal through TerminalText.
std::string PathText(const std::filesystem::path& p);

// nullptr (with the message printed) when the file is no cache; kinds, when given, gets
// each entry's kind from the same pass.
std::unique_ptr<TVLThumbsDB> OpenDatabase(const std::filesystem::path& file, std::ostream& err,
                                          std::vector<TThumbKind>* kinds = nullptr);

// The same for an input that may lie inside a disk image (read through its open).
std::unique_ptr<TVLThumbsDB> OpenDatabase(const report::TInput& in, std::ostream& err,
                                          std::vector<TThumbKind>* kinds = nullptr);

// Whether standard output is a terminal (a console on Windows); main sets it, in-process
// callers get files' output.
void SetOutputIsTerminal(bool terminal);
bool OutputIsTerminal();

// out as the terminal should get it: CSV or JSON through a TTerminalFilter when standard
// output is a terminal, out itself otherwise (files keep every value exactly).
class TTerminalOut {
public:
    TTerminalOut(std::ostream& out, TTerminalLayout layout);
    ~TTerminalOut();
    TTerminalOut(const TTerminalOut&) = delete;
    TTerminalOut& operator=(const TTerminalOut&) = delete;
    std::ostream& Stream() { return FStream ? *FStream : FOut; }

private:
    class TBuf;
    std::ostream& FOut;
    std::unique_ptr<TBuf> FBuf;
    std::unique_ptr<std::ostream> FStream;
};

// Saving into a folder others may change files in goes ahead (a script asked for it), but
// never silently.
void WarnIfFolderOpenToOthers(const std::filesystem::path& folder, std::ostream& err);

// Versions 26 and 28 (pre-release Windows 8): skipped with a line, not a failure.
bool IsPreRelease(const report::TFileReport& r);
// Why a file gives no records, in German.
std::string UnsupportedText(const report::TFileReport& r);

// What a command does with one cache's report, as every command that reads caches does:
// Use it; Skip it (the reason on err, rc set unless it is a pre-release cache); Stop
// (the job was cancelled, nothing more is read).
enum class TReportUse { Use, Skip, Stop };
TReportUse CheckBuiltReport(const std::optional<report::TFileReport>& r, const std::string& given,
                            const std::string& why, const TJob& job, std::ostream& err, int& rc);

} // namespace orv::cli
