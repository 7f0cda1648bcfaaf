// What the commands share: paths from and to UTF-8 arguments, and opening a cache the
// way the window opens it, with the German message when it is none.
#pragma once

#include "CacheReport.h"
#include "TextUtils.h"
#include "VLThumbsDB.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orv::cli {

extern const char* const kNotADatabase;

std::filesystem::path PathArg(const std::string& utf8);
// UTF-8, as given; shown on a terminal through TerminalText.
std::string PathText(const std::filesystem::path& p);

// nullptr (with the message printed) when the file is no cache; kinds, when given, gets
// each entry's kind from the same pass.
std::unique_ptr<TVLThumbsDB> OpenDatabase(const std::filesystem::path& file, std::ostream& err,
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

} // namespace orv::cli
