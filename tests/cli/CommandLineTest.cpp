/*
 * Calls cli::Run inside the test process and checks how command lines are judged before a command
 * does its work. One table holds wrong calls with the exact German message each must give, another
 * holds valid calls that must get past the parser. The valid ones name files that do not exist, so
 * the error they end in shows who answered: a usage error comes from the parser, a missing file
 * from the command. The last test compares the help text across the ways of asking for it.
 */
#include "CliCommon.h"
#include "OrvantaCli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

struct TRun {
    int rc;
    std::string out, err;
};

// Run() writes into string streams, so both outputs can be compared whole, apart from each other.
TRun run(const std::vector<std::string>& args) {
    std::ostringstream o, e;
    const int rc = cli::Run(args, o, e);
    return {rc, o.str(), e.str()};
}

// Each wrong call names the first thing wrong in German, whatever the parser underneath
// makes of it, and points to the help.
TEST(CommandLine, WrongCallsGiveTheirGermanMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The paths "a" and "b" are mere words here: the complaint about the call has to come before
    // any look for a file.
    const Case cases[] = {
        // Values: missing, empty, with '=', and one that looks like an option.
        {{"index", "a", "--format"}, "--format braucht einen Wert"},
        {{"index", "a", "--format="}, "unbekanntes Format: "},
        {{"index", "a", "--format=xml"}, "unbekanntes Format: xml"},
        {{"index", "a", "--format", "--safe-csv"}, "unbekanntes Format: --safe-csv"},
        {{"search-index", "a", "--format", "html"}, "unbekanntes Format: html"},
        {{"report", "a", "--out"}, "--out braucht eine DATEI"},
        {{"report", "a", "--out="}, "--out braucht eine DATEI"},
        {{"report", "a", "--out", ""}, "--out braucht eine DATEI"},
        {{"report", "a", "--search-index="}, "--search-index braucht eine DATEI"},
        {{"report", "a", "--examiner"}, "--examiner braucht einen TEXT"},
        {{"report", "a", "--case="}, "--case und --examiner gibt es nur mit --format html"},
        {{"extract", "a", "b", "--names="}, "--names braucht einen Wert"},
        {{"extract", "a", "b", "--names", "--all"}, "unbekannte Benennung: --all"},
        {{"extract", "a", "b", "--manifest"}, "--manifest braucht eine DATEI"},
        // Unknown options, a flag with a value among them; the first wrong argument wins.
        {{"index", "a", "--bogus"}, "unbekannte Option: --bogus"},
        {{"index", "a", "-5"}, "unbekannte Option: -5"},
        {{"report", "a", "--decode=1"}, "unbekannte Option: --decode=1"},
        {{"extract", "a", "b", "--all=true"}, "unbekannte Option: --all=true"},
        {{"info", "a", "--bogus", "--format"}, "unbekannte Option: --bogus"},
        {{"extract", "a", "b", "--bogus", "--names", "hash"}, "unbekannte Option: --bogus"},
        {{"extract", "--names", "hash", "a"}, "unbekannte Benennung: hash"},
        // Paths.
        {{"index", "a", "b"}, "index erwartet genau eine DATEI"},
        {{"search-index"}, "search-index erwartet genau eine DATEI"},
        {{"extract", "a", "--names", "entry"}, "extract erwartet PFAD... und ORDNER"},
        {{"report", "--format", "csv"}, "report erwartet mindestens einen PFAD"},
        // The shared options' rules.
        {{"index", "a", "--format", "json", "--safe-csv"}, "--safe-csv gilt nur für --format csv"},
        {{"report", "a", "--format", "html", "--out", "r.html", "--safe-csv"}, "--safe-csv gilt nur für --format csv"},
        {{"report", "a", "--force"}, "--force gilt nur mit --out DATEI und --format csv oder json"},
        {{"extract", "a", "b", "--safe-csv"},
         "--safe-csv gilt nur mit --manifest (der CSV-Datei, die extract schreibt)"},
    };
    for (const Case& c : cases) {
        const TRun r = run(c.args);
        EXPECT_EQ(r.rc, cli::ExitUsage) << c.message;
        // Compared whole, so a second message or text from the parser underneath fails the test
        // too.
        EXPECT_EQ(r.err, std::string("orvanta-cli: ") + c.message + "\n(orvanta-cli --help zeigt den Aufruf)\n");
        EXPECT_EQ(r.out, "");
    }
}

// Calls the parser must let through to the command: it then looks for the file.
TEST(CommandLine, RightCallsReachTheCommand) {
    // The first call proves that the later --format wins: --safe-csv goes only with csv, so if
    // json counted, the result would be a usage error.
    const std::vector<std::vector<std::string>> calls = {
        {"index", "/nirgends/a.db", "--format", "json", "--format", "csv", "--safe-csv"}, // the last one counts
        {"index", "--format=csv", "/nirgends/a.db"},
        {"report", "/nirgends/a.db", "--out", "/nirgends/r.csv", "--force", "--decode"},
        {"info", "--", "/nirgends/-a.db"}, // after "--" a dash starts a path
        {"info", "-"},
    };
    for (const auto& args : calls) {
        const TRun r = run(args);
        // ExitFailure instead of ExitUsage is the proof that the parser accepted the call.
        EXPECT_EQ(r.rc, cli::ExitFailure) << args[1] << ": " << r.err;
        EXPECT_NE(r.err.find("Datei nicht gefunden"), std::string::npos) << r.err;
    }
}

TEST(CommandLine, HelpAfterACommandIsTheHelp) {
    const TRun help = run({"--help"});
    ASSERT_EQ(help.rc, cli::ExitOk);
    EXPECT_NE(help.out.find("orvanta-cli report PFAD..."), std::string::npos);
    // The second call lacks nothing but a real file "a": help must win before that path is looked
    // for.
    for (const auto& args : std::vector<std::vector<std::string>>{{"index", "--help"}, {"report", "a", "-h"}}) {
        const TRun r = run(args);
        EXPECT_EQ(r.rc, cli::ExitOk) << args[0];
        EXPECT_EQ(r.out, help.out);
        EXPECT_EQ(r.err, "");
    }
    // No command at all is a usage error, so the help goes to stderr behind the message, not to
    // stdout.
    const TRun none = run({});
    EXPECT_EQ(none.rc, cli::ExitUsage);
    EXPECT_EQ(none.err, "orvanta-cli: kein Befehl angegeben\n\n" + help.out);
}

} // namespace
} // namespace orv
