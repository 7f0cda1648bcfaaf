// German texts for system errors, as the window's boxes and orvanta-cli show them.
#include "SystemErrorText.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace orv {
namespace {

// Pins the texts users read when a system call fails. GermanErrorReason turns an error code into a
// German reason, and GermanErrorMessage puts the subject of a system_error in front of it. Codes
// from the generic and the system category must give the same wording.
TEST(SystemErrorText, CommonReasonsAreGerman) {
    const struct {
        std::errc code;
        const char16_t* text;
    } cases[] = {
        {std::errc::permission_denied, u"Zugriff verweigert"},
        {std::errc::operation_not_permitted, u"Vorgang nicht zulässig"},
        {std::errc::read_only_file_system, u"Schreibgeschütztes Dateisystem"},
        {std::errc::no_space_on_device, u"Nicht genügend Speicherplatz auf dem Datenträger"},
        {std::errc::file_exists, u"Die Datei existiert bereits"},
        {std::errc::no_such_file_or_directory, u"Datei oder Verzeichnis nicht gefunden"},
        {std::errc::filename_too_long, u"Dateiname zu lang"},
        {std::errc::io_error, u"Ein-/Ausgabefehler"},
        {std::errc::file_too_large, u"Datei zu groß"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GermanErrorReason(std::make_error_code(c.code)), c.text) << int(c.code);
#ifndef _WIN32
    // What the system's own calls report (errno in the system category) reads the same.
    EXPECT_EQ(GermanErrorReason(std::error_code(EACCES, std::system_category())), u"Zugriff verweigert");
#endif
}

// A code without a German text of its own falls back to the system's message plus its number. Both
// can differ between platforms, so the expected text is built from the code itself.
TEST(SystemErrorText, OtherCodesKeepTheSystemTextWithTheCode) {
    const std::error_code ec = std::make_error_code(std::errc::protocol_error);
    EXPECT_EQ(GermanErrorReason(ec), Utf8ToUtf16(ec.message() + " (Code " + std::to_string(ec.value()) + ")"));
}

// what() of a system_error joins the given subject and the system's own reason, so the German
// message has to keep the first and replace the second.
TEST(SystemErrorText, AnErrorsMessageKeepsItsSubjectAndGetsTheGermanReason) {
    const std::system_error withPath(std::make_error_code(std::errc::operation_not_permitted), "/tmp/x/cFRK.jpg");
    EXPECT_EQ(GermanErrorMessage(withPath), u"/tmp/x/cFRK.jpg: Vorgang nicht zulässig");
    // Without a subject the reason stands alone, with no colon in front.
    const std::system_error bare(std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(GermanErrorMessage(bare), u"Nicht genügend Speicherplatz auf dem Datenträger");
    // The subject holds an umlaut of its own, which must survive the change to UTF-16.
    const std::system_error umlaut(std::make_error_code(std::errc::permission_denied),
                                   "Datei kann nicht geöffnet werden");
    EXPECT_EQ(GermanErrorMessage(umlaut), u"Datei kann nicht geöffnet werden: Zugriff verweigert");
}

#ifdef _WIN32
// These are raw system numbers rather than errno values, but they must read the same as
// permission_denied, no_space_on_device and file_exists in the first test.
TEST(SystemErrorText, WindowsCodesMapToTheSameReasons) {
    EXPECT_EQ(GermanErrorReason(std::error_code(5, std::system_category())), u"Zugriff verweigert");
    EXPECT_EQ(GermanErrorReason(std::error_code(112, std::system_category())),
              u"Nicht genügend Speicherplatz auf dem Datenträger");
    EXPECT_EQ(GermanErrorReason(std::error_code(183, std::system_category())), u"Die Datei existiert bereits");
}
#endif

} // namespace
} // namespace orv
