/*
 * Gives the commands what they share: the current job, a progress line, the opening of a cache
 * with its error texts, and output filtered for a terminal. A command takes its job from
 * CommandJob, which a TCommandJobScope sets for as long as it lives, and shows it through a
 * TProgressLine that a TProgressTicker redraws from its own thread. TTerminalOut asks once, when
 * constructed, whether output goes to a terminal, so SetOutputIsTerminal has to be called before
 * that.
 */
#include "CliCommon.h"

#include "Console.h"
#include "FileIO.h"
#include "SystemErrorText.h"
#include "TextUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <streambuf>

namespace orv::cli {

const char* const kNotADatabase = "Entweder handelt es sich um keine gültige Datenbank mit Miniaturansichten "
                                  "oder das Format wird nicht unterstützt.";

namespace {

// Returns the pointer by reference so that the scope can replace it. It is not atomic, so set it
// before other threads ask for the job.
TJob*& currentJob() {
    static TJob* job = nullptr;
    return job;
}

} // namespace

// Outside any scope all callers share one idle job, so a command can use the result without a null
// check.
TJob& CommandJob() {
    static TJob idle;
    TJob* job = currentJob();
    return job ? *job : idle;
}

// Keeps the job it replaces, so scopes can be nested as long as they end in reverse order. The job
// must outlive its scope.
TCommandJobScope::TCommandJobScope(TJob& job) : FPrevious(currentJob()) { currentJob() = &job; }
TCommandJobScope::~TCommandJobScope() { currentJob() = FPrevious; }

TProgressLine::TProgressLine(std::ostream& err, const TJob& job, bool enabled)
    : FErr(err), FJob(job), FEnabled(enabled) {}

TProgressLine::TProgressLine(std::ostream& err, const TJob& job) : TProgressLine(err, job, StderrIsTerminal()) {}

void TProgressLine::Update() {
    if (!FEnabled)
        return;
    const std::unique_lock<std::mutex> lock(FMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return; // another thread draws it right now
    const auto now = std::chrono::steady_clock::now();
    // With nothing on screen the first drawing is immediate; after that at least 100 ms lie
    // between two.
    if (FShown > 0 && now - FLast < std::chrono::milliseconds(100))
        return;
    FLast = now;
    const TJob::TSnapshot s = FJob.Snapshot();
    std::string line = s.phase + " " + std::to_string(s.done);
    if (s.total > 0)
        line += " von " + std::to_string(s.total);
    // One screen line, or '\r' cannot take it back: at most 79 characters, cut between
    // UTF-8 sequences.
    std::size_t chars = 0, cut = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so "ä" is two bytes
        // but one character. The cut thus falls on the first byte of the 80th character.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80)
            continue;
        if (++chars > 79) {
            cut = i;
            break;
        }
    }
    line.resize(cut);
    // The loop stops with the count at 80 when it cuts, though only 79 characters are left.
    chars = std::min<std::size_t>(chars, 79);
    FErr << '\r' << line;
    // Spaces cover the rest of a longer line: after 40 characters, a line of 30 needs ten. It is
    // then written again so that the cursor ends behind the text.
    if (chars < FShown)
        FErr << std::string(FShown - chars, ' ') << '\r' << line;
    FErr << std::flush;
    FShown = chars;
}

// Waits for the lock, unlike Update, since a skipped clearing would leave the line standing.
// Setting FShown to 0 also lets the next Update draw at once.
void TProgressLine::Clear() {
    if (!FEnabled)
        return;
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FShown == 0)
        return;
    FErr << '\r' << std::string(FShown, ' ') << '\r' << std::flush;
    FShown = 0;
}

TProgressTicker::TProgressTicker(TProgressLine& line) : FLine(line) {
    if (!FLine.Enabled())
        return; // nothing to draw: no thread either
    FThread = std::thread([this] {
        std::unique_lock<std::mutex> lock(FMutex);
        // The wait gives false on each timeout, which draws, and true once FStop is set, which
        // ends the thread. The first drawing comes after 100 ms, so short work shows nothing.
        while (!FWake.wait_for(lock, std::chrono::milliseconds(100), [this] { return FStop; }))
            FLine.Update();
    });
}

TProgressTicker::~TProgressTicker() {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        // Set under the lock, or the wake-up could fall between the thread's test of FStop and its
        // sleep.
        FStop = true;
    }
    FWake.notify_all();
    // No thread was started if the line is disabled. The join comes before the clearing, or the
    // thread could draw the line again.
    if (FThread.joinable())
        FThread.join();
    FLine.Clear();
}

std::filesystem::path PathArg(const std::string& utf8) { return std::filesystem::path(Utf8ToUtf16(utf8)); }

std::string PathText(const std::filesystem::path& p) { return Utf16ToUtf8(p.u16string()); }

// Gives null after writing the reason to err, so callers need no message of their own.
std::unique_ptr<TVLThumbsDB> OpenDatabase(const std::filesystem::path& file, std::ostream& err,
                                          std::vector<TThumbKind>* kinds) {
    if (!FileExists(file)) {
        err << "orvanta-cli: Datei nicht gefunden: " << TerminalText(PathText(file)) << "\n";
        return nullptr;
    }
    // One opening, one copy of a locked cache, for the check and the index alike.
    TEvidenceAttempt attempt;
    auto evidence = TEvidenceFile::Open(file, attempt);
    // Starts with the error of the opening, so a file that could not be opened is reported with
    // its cause and not as an unknown format.
    std::error_code readError = attempt.openError;
    if (!evidence || !TVLThumbsDB::IsKnownThumbDB(*evidence, readError)) {
        if (readError)
            err << "orvanta-cli: Die Datei kann nicht gelesen werden: " << Utf16ToUtf8(GermanErrorReason(readError))
                << ": " << TerminalText(PathText(file)) << "\n";
        else
            err << kNotADatabase << "\n";
        return nullptr;
    }
    return TVLThumbsDB::CreateBuffered(std::move(evidence), kinds);
}

std::string UtcNow() {
    using namespace std::chrono;
    // Splits the time into whole days and a remainder: 90,061 s after the epoch are one day and
    // 3,661 s, which prints as 1970-01-02T01:01:01Z.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day ymd(day);
    const hh_mm_ss hms(now - day);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

// An input without an open function is a plain file and goes by its path. Otherwise that function
// supplies the evidence or the reason for its absence, and messages name the input as it was
// given.
std::unique_ptr<TVLThumbsDB> OpenDatabase(const report::TInput& in, std::ostream& err, std::vector<TThumbKind>* kinds) {
    if (!in.open)
        return OpenDatabase(in.path, err, kinds);
    std::string why;
    auto evidence = in.open(why);
    std::error_code readError;
    if (!evidence) {
        err << "orvanta-cli: " << TerminalText(in.given) << ": " << why << "\n";
        return nullptr;
    }
    if (!TVLThumbsDB::IsKnownThumbDB(*evidence, readError)) {
        if (readError)
            err << "orvanta-cli: Die Datei kann nicht gelesen werden: " << Utf16ToUtf8(GermanErrorReason(readError))
                << ": " << TerminalText(in.given) << "\n";
        else
            err << kNotADatabase << "\n";
        return nullptr;
    }
    return TVLThumbsDB::CreateBuffered(std::move(evidence), kinds);
}

namespace {
std::atomic<bool> gOutputIsTerminal{false};
} // namespace

void SetOutputIsTerminal(bool terminal) { gOutputIsTerminal = terminal; }
bool OutputIsTerminal() { return gOutputIsTerminal; }

// Collects output in 16 KiB pieces and sends each through the filter to the real stream.
class TTerminalOut::TBuf : public std::streambuf {
public:
    TBuf(std::ostream& out, TTerminalLayout layout) : FOut(out), FFilter(layout) {
        setp(FBuffer, FBuffer + sizeof FBuffer);
    }
    // Ends the filter, so it comes once and after the last output.
    void Finish() {
        pass();
        FOut << FFilter.Finish();
        FOut.flush();
    }

protected:
    int_type overflow(int_type ch) override {
        // Empties the buffer first, which makes room for the character that did not fit.
        pass();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    // Passes on what is buffered but does not finish the filter, so a flush halfway through does
    // no harm to later output.
    int sync() override {
        pass();
        FOut.flush();
        return FOut ? 0 : -1;
    }

private:
    void pass() {
        // A piece can end anywhere, even inside a UTF-8 sequence, so all pieces go in order to the
        // same filter.
        FOut << FFilter.Feed(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
        setp(FBuffer, FBuffer + sizeof FBuffer);
    }
    std::ostream& FOut;
    TTerminalFilter FFilter;
    char FBuffer[1 << 14];
};

TTerminalOut::TTerminalOut(std::ostream& out, TTerminalLayout layout) : FOut(out) {
    // Without a terminal no buffer is made, and the destructor has nothing to finish.
    if (!OutputIsTerminal())
        return;
    FBuf = std::make_unique<TBuf>(out, layout);
    FStream = std::make_unique<std::ostream>(FBuf.get());
}

TTerminalOut::~TTerminalOut() {
    if (FBuf)
        FBuf->Finish();
}

void WarnIfFolderOpenToOthers(const std::filesystem::path& folder, std::ostream& err) {
    // An empty path stands for the current folder, which the check needs spelled out.
    if (FolderOpenToOthers(folder.empty() ? std::filesystem::path(".") : folder))
        err << "orvanta-cli: Warnung: Andere Benutzer dürfen im Zielordner schreiben, und er gehört "
               "nicht Ihnen oder hat kein Sticky-Bit; sie könnten die gespeicherten Bilder löschen oder "
               "austauschen: "
            << TerminalText(PathText(folder.empty() ? std::filesystem::path(".") : folder)) << "\n";
}

bool IsPreRelease(const report::TFileReport& r) {
    return r.header && (r.header->version == fmt::kVersionWin8Pre26 || r.header->version == fmt::kVersionWin8Pre28);
}

std::string UnsupportedText(const report::TFileReport& r) {
    if (!r.header)
        return FileNoteText(r.note.value_or(TFileNote{TFileNoteCode::NotACache}));
    return FileNoteText(TFileNote{TFileNoteCode::UnsupportedVersion, r.header->version});
}

// Decides whether a command uses a report, skips the input or stops. rc is only ever raised to a
// failure here, so an earlier one survives later good inputs.
TReportUse CheckBuiltReport(const std::optional<report::TFileReport>& r, const std::string& given,
                            const std::string& why, const TJob& job, std::ostream& err, int& rc) {
    // Asked first, because a cancelled build gives no report either and is not to be announced as
    // an error.
    if (!r && job.Cancelled())
        return TReportUse::Stop;
    if (!r) {
        err << "orvanta-cli: " << TerminalText(given) << ": " << why << "\n";
        rc = ExitFailure;
        return TReportUse::Skip;
    }
    if (!r->Supported()) {
        err << "orvanta-cli: " << TerminalText(given) << ": " << UnsupportedText(*r) << " (übersprungen)\n";
        // Pre-release Windows 8 caches are skipped with a message but leave the exit code alone.
        if (!IsPreRelease(*r))
            rc = ExitFailure; // not a cache at all, or of a version nobody knows
        return TReportUse::Skip;
    }
    return TReportUse::Use;
}

} // namespace orv::cli
