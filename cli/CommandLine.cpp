#include "CommandLine.h"

#include "CliCommon.h"
#include "TextUtils.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace orv::cli {

namespace {

// A wrong value, found while the arguments are read: its German message.
struct TWrongValue : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool looksLikeOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

} // namespace

int UsageError(std::ostream& err, const std::string& what) {
    err << "orvanta-cli: " << what << "\n(orvanta-cli --help zeigt den Aufruf)\n";
    return ExitUsage;
}

struct TCommandLine::TImpl {
    explicit TImpl(std::string c) : command(std::move(c)), app("", "orvanta-cli " + command) {
        // Our own German help; CLI11's stays unused.
        app.set_help_flag();
        app.add_flag("-h,--help", help);
        // Unknown options are collected and named in German, in the order given.
        app.allow_extras();
        app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }

    std::string command;
    CLI::App app;
    bool help = false;
    std::string* format = nullptr;
    std::vector<std::string> formats;
    bool* safeCsv = nullptr;
    std::vector<std::string>* paths = nullptr;
    std::size_t minPaths = 0, maxPaths = 0;
    std::string pathsWhat;
    std::vector<std::pair<std::string, std::string>> missing; // option, message without its value
    std::vector<std::string> flags;                           // names without the dashes
    std::vector<std::pair<std::string, bool*>> given;
    std::vector<std::string> seen; // the values given, by option

    // What a CLI11 error about one of ours means, in German: a value that is missing.
    std::string germanText(const CLI::ParseError& e) const {
        const std::string what = e.what();
        for (const auto& [name, text] : missing)
            if (what.rfind(name + ":", 0) == 0)
                return text;
        return TerminalText(what);
    }
};

TCommandLine::TCommandLine(std::string command) : F(std::make_unique<TImpl>(std::move(command))) {}
TCommandLine::~TCommandLine() = default;

TCommandLine& TCommandLine::Format(std::string& into, std::initializer_list<const char*> formats) {
    F->format = &into;
    F->formats.assign(formats.begin(), formats.end());
    return Value("--format", into, "--format braucht einen Wert", true);
}

TCommandLine& TCommandLine::SafeCsv(bool& into) {
    F->safeCsv = &into;
    return Flag("--safe-csv", into);
}

TCommandLine& TCommandLine::Out(std::string& into) { return Value("--out", into, "--out braucht eine DATEI"); }

TCommandLine& TCommandLine::Force(bool& into) { return Flag("--force", into); }

TCommandLine& TCommandLine::SearchIndex(std::string& into) {
    return Value("--search-index", into, "--search-index braucht eine DATEI");
}

TCommandLine& TCommandLine::Flag(const std::string& name, bool& into) {
    F->app.add_flag(name, into);
    F->flags.push_back(name.substr(2));
    return *this;
}

TCommandLine& TCommandLine::Value(const std::string& name, std::string& into, const std::string& missing,
                                  bool emptyAllowed,
                                  std::function<std::optional<std::string>(const std::string&)> check) {
    // Checked as read, so that the first wrong argument is the one named.
    F->app
        .add_option_function<std::string>(
            name,
            [&into, name, missing, emptyAllowed, check = std::move(check), impl = F.get()](const std::string& v) {
                impl->seen.push_back(name);
                if (v.empty() && !emptyAllowed)
                    throw TWrongValue(missing);
                if (check)
                    if (auto wrong = check(v))
                        throw TWrongValue(*wrong);
                into = v;
            })
        ->trigger_on_parse();
    F->missing.emplace_back(name, missing);
    return *this;
}

TCommandLine& TCommandLine::Given(const std::string& name, bool& into) {
    F->given.emplace_back(name, &into);
    return *this;
}

TCommandLine& TCommandLine::Paths(std::vector<std::string>& into, std::size_t min, std::size_t max, std::string what) {
    F->paths = &into;
    F->minPaths = min;
    F->maxPaths = max;
    F->pathsWhat = std::move(what);
    F->app.add_option("PFAD", into);
    return *this;
}

std::optional<int> TCommandLine::Parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::vector<std::string> given(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    // An empty value written with '=' stays a value (--format= is the empty format), where
    // CLI11 would take the next argument for it. A flag with a value (--all=1) is no option
    // we know: CLI11 would take it, so it goes in under a name nobody gives.
    const auto isFlag = [&](const std::string& a) {
        const std::size_t eq = a.find('=');
        return a.rfind("--", 0) == 0 && eq != std::string::npos &&
               std::find(F->flags.begin(), F->flags.end(), a.substr(2, eq - 2)) != F->flags.end();
    };
    const auto placeholder = [](std::size_t i) { return "--orvanta-unknown-argument-" + std::to_string(i); };
    std::vector<std::string> split;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string& a = given[i];
        const bool emptyValue =
            a.size() > 3 && a.back() == '=' && std::any_of(F->missing.begin(), F->missing.end(), [&](const auto& m) {
                return a.size() == m.first.size() + 1 && a.compare(0, m.first.size(), m.first) == 0;
            });
        if (emptyValue) {
            split.push_back(a.substr(0, a.size() - 1));
            split.emplace_back();
        } else {
            split.push_back(isFlag(a) ? placeholder(i) : a);
        }
    }
    std::vector<std::string> reversed(split.rbegin(), split.rend()); // CLI11 reads from the back
    // Unknown options come first when they stood before what went wrong.
    auto unknown = [&]() -> std::optional<std::string> {
        for (const std::string& r : F->app.remaining()) {
            for (std::size_t i = 0; i < given.size(); ++i)
                if (r == placeholder(i))
                    return given[i];
            if (looksLikeOption(r) && r != "--")
                return r;
        }
        // "-5" is a number to CLI11, and a path after "--"; otherwise an option we do not know.
        if (F->paths && std::find(given.begin(), given.end(), "--") == given.end())
            for (const std::string& p : *F->paths)
                if (looksLikeOption(p))
                    return p;
        return std::nullopt;
    };
    // The help wins over a wrong call, and an unknown option over what went wrong after it.
    const auto finish = [&](std::optional<std::string> wrong) -> std::optional<int> {
        if (F->help) {
            out << UsageText();
            return ExitOk;
        }
        if (const auto u = unknown())
            return UsageError(err, "unbekannte Option: " + TerminalText(*u));
        if (wrong)
            return UsageError(err, *wrong);
        return std::nullopt;
    };
    try {
        F->app.parse(reversed);
    } catch (const TWrongValue& e) {
        return finish(e.what());
    } catch (const CLI::ParseError& e) {
        return finish(F->germanText(e));
    }
    if (const auto rc = finish(std::nullopt))
        return rc;
    for (auto& [name, into] : F->given)
        *into = std::find(F->seen.begin(), F->seen.end(), name) != F->seen.end();
    if (F->paths && (F->paths->size() < F->minPaths || (F->maxPaths > 0 && F->paths->size() > F->maxPaths)))
        return UsageError(err, F->pathsWhat);
    if (F->format) {
        if (std::find(F->formats.begin(), F->formats.end(), *F->format) == F->formats.end())
            return UsageError(err, "unbekanntes Format: " + TerminalText(*F->format));
        if (F->safeCsv && *F->safeCsv && *F->format != "csv")
            return UsageError(err, "--safe-csv gilt nur für --format csv");
    }
    return std::nullopt;
}

} // namespace orv::cli
