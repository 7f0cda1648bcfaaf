// German texts for the system's error codes, so that every message the user or a
// script sees reads in one language, whatever the system's own locale.
#pragma once

#include <string>
#include <system_error>

namespace orv {

// The reason in German, e.g. "Zugriff verweigert". A code without a German text gives
// the system's own text with the code: "Some error (Code 123)".
std::u16string GermanErrorReason(const std::error_code& ec);

// The message of a std::system_error with the system's text replaced by the German
// reason: "<what_arg>: <reason>", or the reason alone when there was no what_arg.
std::u16string GermanErrorMessage(const std::system_error& e);

} // namespace orv
