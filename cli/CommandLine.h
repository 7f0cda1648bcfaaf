// One parser for every command's options (CLI11 underneath), with the German messages
// of a wrong call. The options several commands share are declared here once.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orv::cli {

// The German help, the same for orvanta-cli --help and orvanta-cli COMMAND --help.
std::string UsageText();

// A wrong call: the message and where the help is; returns ExitUsage.
int UsageError(std::ostream& err, const std::string& what);

class TCommandLine {
public:
    // command names the command in the messages about its paths ("index erwartet ...").
    explicit TCommandLine(std::string command);
    ~TCommandLine();
    TCommandLine(const TCommandLine&) = delete;
    TCommandLine& operator=(const TCommandLine&) = delete;

    // ---- The shared options ----
    // --format, one of formats; checked after the paths.
    TCommandLine& Format(std::string& into, std::initializer_list<const char*> formats);
    // --safe-csv; with Format declared, only for --format csv.
    TCommandLine& SafeCsv(bool& into);
    TCommandLine& Out(std::string& into);
    TCommandLine& Force(bool& into);
    TCommandLine& SearchIndex(std::string& into);

    // ---- A command's own ----
    TCommandLine& Flag(const std::string& name, bool& into);
    // --name VALUE or --name=VALUE; missing names what it needs ("braucht eine DATEI"),
    // and an empty value gets that message too unless emptyAllowed. check, when given,
    // runs as the value is read and returns a message for a wrong one.
    TCommandLine& Value(const std::string& name, std::string& into, const std::string& missing,
                        bool emptyAllowed = false,
                        std::function<std::optional<std::string>(const std::string&)> check = {});
    // Set when the option was given at all.
    TCommandLine& Given(const std::string& name, bool& into);
    // The arguments that are no options, min to max of them (max 0: no limit); wrong: what.
    TCommandLine& Paths(std::vector<std::string>& into, std::size_t min, std::size_t max, std::string what);

    // Reads args (args[0] is the command). nullopt when the command goes on; else its exit
    // code, with the help written to out or the wrong call to err.
    std::optional<int> Parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

} // namespace orv::cli
