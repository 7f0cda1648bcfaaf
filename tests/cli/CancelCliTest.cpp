// Ctrl+C and the progress line of orvanta-cli: a cancelled command keeps every file it
// completed and lists it in the manifest, leaves no partial file, and says so in a German
// line and its exit code; the progress line appears only on a terminal.
#include "CacheWriter.h"
#include "CliCommon.h"
#include "ExtractCommand.h"
#include "Job.h"
#include "OrvantaCli.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// count records, each with a few distinct bytes of data (saved with --all).
fs::path writeCache(const fs::path& file, int count) {
    test::TCacheLayout layout;
    Bytes bytes = test::BuildHeader(layout);
    for (int i = 0; i < count; ++i) {
        const test::TRecordLayout r(u"r" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)),
                                    Bytes{'x', static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                          static_cast<std::uint8_t>(i)});
        test::AppendRecord(bytes, r, layout.version);
    }
    test::WriteFile(file, bytes);
    return file;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// The saved names the manifest lists (its first column; our names need no quoting).
std::set<std::string> manifestNames(const fs::path& manifest) {
    std::set<std::string> names;
    std::istringstream in(readText(manifest));
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line))
        if (!line.empty())
            names.insert(line.substr(0, line.find(',')));
    return names;
}

// "Abgebrochen: N Dateien gespeichert." -> N; -1 when the line is missing.
long cancelledCount(const std::string& err) {
    std::smatch m;
    static const std::regex line("Abgebrochen: ([0-9]+) Dateien gespeichert\\.\n");
    return std::regex_search(err, m, line) ? std::stol(m[1]) : -1;
}

class CancelCli : public ::testing::Test {
protected:
    test::TScratchDir dir;
    fs::path out = dir / "out";
    void SetUp() override { fs::create_directory(out); }
    void TearDown() override { cli::SetReadBackHookForTesting(nullptr); }
};

// A cancel while files are being written: every worker ends the file in hand and starts
// no other, and the manifest lists exactly the files on disk.
TEST_F(CancelCli, ExtractStopsAfterTheFilesInHandAndTheManifestListsExactlyThem) {
    const fs::path cache = writeCache(dir / "thumbcache_256.db", 2000);
    for (const char* names : {"entry", "random"}) {
        SCOPED_TRACE(names);
        fs::remove_all(out);
        fs::create_directory(out);
        const fs::path manifest = dir / (std::string("manifest-") + names + ".csv");
        TJob job;
        std::atomic<int> written{0};
        // Called with each file once it is complete under its name: the third one cancels.
        cli::SetReadBackHookForTesting([&](const fs::path&) {
            if (++written == 3)
                job.Cancel();
        });
        std::ostringstream o, e;
        const int rc = cli::Run(
            {"extract", "--all", "--names", names, "--manifest", manifest.string(), cache.string(), out.string()}, o, e,
            &job);
        EXPECT_EQ(rc, cli::ExitCancelled) << e.str();
        const std::set<std::string> files = namesIn(out);
        EXPECT_GE(files.size(), 3u);
        EXPECT_LT(files.size(), 100u) << "the run went on after the cancel";
        EXPECT_EQ(files.size(), static_cast<std::size_t>(written.load())) << "every file was complete";
        EXPECT_EQ(manifestNames(manifest), files);
        EXPECT_EQ(cancelledCount(e.str()), static_cast<long>(files.size())) << e.str();
        EXPECT_NE(o.str().find(" (abgebrochen)\n"), std::string::npos) << o.str();
        EXPECT_EQ(e.str().find('\r'), std::string::npos) << "no progress line where stderr is no terminal";
    }
}

// Cancelled before any file: nothing is written, and a report is whole or not there.
TEST_F(CancelCli, ACommandCancelledBeforeItsFirstFileLeavesNothing) {
    const fs::path cache = writeCache(dir / "thumbcache_96.db", 50);
    struct Case {
        std::vector<std::string> args;
        std::string errLine;
    };
    const std::string page = (out / "report.html").string();
    const std::vector<Case> cases = {
        {{"extract", "--all", cache.string(), out.string()}, "Abgebrochen: 0 Dateien gespeichert.\n"},
        {{"extract", "--all", "--names", "entry", cache.string(), out.string()},
         "Abgebrochen: 0 Dateien gespeichert.\n"},
        {{"report", "--format", "html", "--out", page, cache.string()}, "Abgebrochen: kein Bericht gespeichert.\n"},
        {{"report", "--format", "json", "--out", (out / "r.json").string(), cache.string()},
         "Abgebrochen: kein Bericht gespeichert.\n"},
        {{"index", cache.string()}, "Abgebrochen: Liste unvollständig.\n"},
        {{"info", cache.string()}, "Abgebrochen.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        TJob job;
        job.Cancel();
        std::ostringstream o, e;
        EXPECT_EQ(cli::Run(c.args, o, e, &job), cli::ExitCancelled);
        EXPECT_NE(e.str().find(c.errLine), std::string::npos) << e.str();
        EXPECT_TRUE(namesIn(out).empty());
    }
    // A wrong call stays one, cancelled or not.
    TJob job;
    job.Cancel();
    std::ostringstream o, e;
    EXPECT_EQ(cli::Run({"extract", cache.string()}, o, e, &job), cli::ExitUsage);
}

TEST(ProgressLine, DrawsInPlaceAtMostTenTimesASecondAndClearsItself) {
    TJob job;
    std::ostringstream s;
    {
        cli::TProgressLine line(s, job, true);
        job.StartPhase("Bild", 10);
        job.SetDone(3);
        line.Update();
        EXPECT_EQ(s.str(), "\rBild 3 von 10");
        job.SetDone(4);
        line.Update(); // too soon: the line stays as it is
        EXPECT_EQ(s.str(), "\rBild 3 von 10");
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        job.StartPhase("x.db: Datensatz");
        job.SetDone(7);
        line.Update(); // longer; no total known
        EXPECT_EQ(s.str(), "\rBild 3 von 10\rx.db: Datensatz 7");
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        job.StartPhase("Bild", 9);
        line.Update(); // shorter: the rest of the old line is blanked
        EXPECT_EQ(s.str(), "\rBild 3 von 10\rx.db: Datensatz 7\rBild 0 von 9     \rBild 0 von 9");
        s.str("");
    }
    EXPECT_EQ(s.str(), "\r" + std::string(12, ' ') + "\r") << "the end clears the line";

    // One screen line: a long phase is cut at 79 characters, between UTF-8 sequences.
    std::string phase;
    for (int i = 0; i < 50; ++i)
        phase += "ä";
    job.StartPhase(phase + phase, 0);
    std::ostringstream l;
    {
        cli::TProgressLine line(l, job, true);
        line.Update();
        EXPECT_EQ(l.str(), "\r" + phase + std::string(phase, 0, 29 * 2));
    }

    std::ostringstream none;
    {
        cli::TProgressLine off(none, job, false);
        off.Update();
        off.Clear();
    }
    EXPECT_EQ(none.str(), "") << "nothing into a file or a pipe";
}

// ---- the real program and a real Ctrl+C ----------------------------------------------------

struct TChild {
    int status = -1;
    bool timedOut = false;
};

// Starts orvanta-cli with stdout and stderr into files; once a file appears in watch,
// sends SIGINT; waits for the end (killed after a generous bound).
TChild interruptAfterFirstFile(const std::vector<std::string>& args, const fs::path& watch, const fs::path& outFile,
                               const fs::path& errFile) {
    // Everything the child needs is made before the fork: it only redirects and execs.
    std::vector<std::string> argv = {ORVANTA_CLI_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> p;
    for (auto& a : argv)
        p.push_back(a.data());
    p.push_back(nullptr);
    const int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(p[0], p.data());
        ::_exit(127);
    }
    ::close(o);
    ::close(e);
    TChild r;
    const auto start = std::chrono::steady_clock::now();
    bool sent = false;
    for (;;) {
        const pid_t done = ::waitpid(pid, &r.status, WNOHANG);
        if (done == pid)
            return r;
        std::error_code ec;
        if (!sent && fs::directory_iterator(watch, ec) != fs::directory_iterator()) {
            ::kill(pid, SIGINT);
            sent = true;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &r.status, 0);
            r.timedOut = true;
            return r;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

TEST_F(CancelCli, CtrlCStopsTheProgramCleanlyWithItsOwnExitCode) {
    // Large enough that no run ends before the signal reaches it.
    const fs::path cache = writeCache(dir / "thumbcache_1024.db", 200000);
    const fs::path manifest = dir / "manifest.csv";
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"default", {"extract", "--all", cache.string(), out.string()}},
        {"manifest", {"extract", "--all", "--manifest", manifest.string(), cache.string(), out.string()}},
        {"entry names", {"extract", "--all", "--names", "entry", cache.string(), out.string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::create_directory(out);
        fs::remove(manifest);
        const TChild child = interruptAfterFirstFile(c.args, out, dir / "stdout", dir / "stderr");
        ASSERT_FALSE(child.timedOut);
        ASSERT_TRUE(WIFEXITED(child.status)) << "ended by the signal instead of stopping";
        EXPECT_EQ(WEXITSTATUS(child.status), cli::ExitCancelled);
        const std::string err = readText(dir / "stderr");
        const std::set<std::string> files = namesIn(out);
        EXPECT_GE(files.size(), 1u);
        EXPECT_LT(files.size(), 200000u);
        EXPECT_EQ(cancelledCount(err), static_cast<long>(files.size())) << err;
        EXPECT_EQ(err.find('\r'), std::string::npos) << "stderr is a file: no progress line";
        for (const std::string& f : files)
            EXPECT_EQ(fs::file_size(out / f), 4u) << f << ": every file is whole";
        if (fs::exists(manifest)) {
            EXPECT_EQ(manifestNames(manifest), files);
        }
    }
}

} // namespace
} // namespace orv
