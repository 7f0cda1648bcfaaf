/*
 * Turns error codes into German texts in two steps: a code is first reduced to a portable
 * std::errc, then looked up in a fixed table. Codes that fail either step keep the system's own
 * message with the number added. The message function builds on the reason function and only has
 * to separate the caller's prefix from the system text inside what().
 */
#include "SystemErrorText.h"

#include "PlatformSystem.h"
#include "TextUtils.h"

#include <optional>
#include <string_view>

namespace orv {

namespace {

// The views point at string literals, so they stay valid after the return. A condition missing
// here makes GermanErrorReason fall back to the system's text.
std::optional<std::u16string_view> germanFor(std::errc e) {
    switch (e) {
    case std::errc::permission_denied: return u"Zugriff verweigert";
    case std::errc::operation_not_permitted: return u"Vorgang nicht zulässig";
    case std::errc::read_only_file_system: return u"Schreibgeschütztes Dateisystem";
    case std::errc::no_space_on_device: return u"Nicht genügend Speicherplatz auf dem Datenträger";
    case std::errc::file_exists: return u"Die Datei existiert bereits";
    case std::errc::no_such_file_or_directory: return u"Datei oder Verzeichnis nicht gefunden";
    case std::errc::filename_too_long: return u"Dateiname zu lang";
    case std::errc::io_error: return u"Ein-/Ausgabefehler";
    case std::errc::file_too_large: return u"Datei zu groß";
    case std::errc::not_a_directory: return u"Kein Verzeichnis";
    case std::errc::is_a_directory: return u"Ist ein Verzeichnis";
    case std::errc::directory_not_empty: return u"Verzeichnis nicht leer";
    case std::errc::device_or_resource_busy: return u"Gerät oder Ressource belegt";
    case std::errc::text_file_busy: return u"Datei wird verwendet";
    case std::errc::too_many_files_open: return u"Zu viele offene Dateien";
    case std::errc::too_many_files_open_in_system: return u"Zu viele offene Dateien im System";
    case std::errc::not_enough_memory: return u"Nicht genügend Arbeitsspeicher";
    case std::errc::invalid_argument: return u"Ungültiges Argument";
    case std::errc::cross_device_link: return u"Verschieben über Laufwerksgrenzen nicht möglich";
    case std::errc::too_many_symbolic_link_levels: return u"Zu viele Ebenen symbolischer Verknüpfungen";
    case std::errc::no_such_device: return u"Gerät nicht gefunden";
    case std::errc::no_such_device_or_address: return u"Gerät oder Adresse nicht gefunden";
    case std::errc::timed_out: return u"Zeitüberschreitung";
    default: return std::nullopt;
    }
}

// The portable condition of a code: errno values as they are, Windows codes through
// the platform's table.
std::optional<std::errc> conditionOf(const std::error_code& ec) {
    // Generic codes already are errno values, which is what std::errc enumerates, so the cast
    // needs no table.
    if (ec.category() == std::generic_category())
        return static_cast<std::errc>(ec.value());
    if (ec.category() == std::system_category()) {
        // Asked before the standard library's mapping, so the platform table wins where both know
        // the code. Without an entry the code goes on to the default condition below.
        if (const auto e = platform::ErrcOfSystemError(ec.value()))
            return e;
    }
    // The library maps the system codes it knows to the generic category. A category without such
    // a mapping yields a condition of its own category, whose number must not be read as an errno
    // value.
    const std::error_condition cond = ec.default_error_condition();
    if (cond.category() == std::generic_category())
        return static_cast<std::errc>(cond.value());
    return std::nullopt;
}

} // namespace

std::u16string GermanErrorReason(const std::error_code& ec) {
    if (const auto e = conditionOf(ec)) {
        if (const auto text = germanFor(*e))
            return std::u16string(*text);
    }
    return Utf8ToUtf16(ec.message()) + u" (Code " + Utf8ToUtf16(std::to_string(ec.value())) + u")";
}

std::u16string GermanErrorMessage(const std::system_error& e) {
    // what() is "<what_arg>: <system text>" or the system text alone.
    const std::string what = e.what();
    const std::string system = e.code().message();
    std::string arg;
    // The size test comes first because the subtraction would wrap around if what() were shorter
    // than the system text.
    const bool endsWithSystemText =
        what.size() >= system.size() && what.compare(what.size() - system.size(), system.size(), system) == 0;
    if (endsWithSystemText) {
        // With "open: Permission denied" and the system text "Permission denied", this leaves
        // "open: ", and the next step cuts it to "open". If what() is the system text alone, arg
        // stays empty and only the reason is returned.
        arg = what.substr(0, what.size() - system.size());
        if (arg.size() >= 2 && arg.compare(arg.size() - 2, 2, ": ") == 0)
            arg.resize(arg.size() - 2);
    } else {
        // The system text is not at the end, so nothing can be cut off safely; the whole text is
        // kept and the reason is added after it.
        arg = what;
    }
    const std::u16string reason = GermanErrorReason(e.code());
    return arg.empty() ? reason : Utf8ToUtf16(arg) + u": " + reason;
}

} // namespace orv
