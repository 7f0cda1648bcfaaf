#include "CliCommon.h"

#include "FileIO.h"
#include "SystemErrorText.h"
#include "TextUtils.h"

#include <atomic>
#include <streambuf>

namespace orv::cli {

const char* const kNotADatabase = "Entweder handelt es sich um keine gültige Datenbank mit Miniaturansichten "
                                  "oder das Format wird nicht unterstützt.";

std::filesystem::path PathArg(const std::string& utf8) { return std::filesystem::path(Utf8ToUtf16(utf8)); }

std::string PathText(const std::filesystem::path& p) { return Utf16ToUtf8(p.u16string()); }

std::unique_ptr<TVLThumbsDB> OpenDatabase(const std::filesystem::path& file, std::ostream& err,
                                          std::vector<TThumbKind>* kinds) {
    if (!FileExists(file)) {
        err << "orvanta-cli: Datei nicht gefunden: " << TerminalText(PathText(file)) << "\n";
        return nullptr;
    }
    std::error_code readError;
    if (!TVLThumbsDB::IsKnownThumbDB(file, readError)) {
        if (readError)
            err << "orvanta-cli: Die Datei kann nicht gelesen werden: " << Utf16ToUtf8(GermanErrorReason(readError))
                << ": " << TerminalText(PathText(file)) << "\n";
        else
            err << kNotADatabase << "\n";
        return nullptr;
    }
    return TVLThumbsDB::CreateBuffered(file, kinds);
}

namespace {
std::atomic<bool> gOutputIsTerminal{false};
} // namespace

void SetOutputIsTerminal(bool terminal) { gOutputIsTerminal = terminal; }
bool OutputIsTerminal() { return gOutputIsTerminal; }

class TTerminalOut::TBuf : public std::streambuf {
public:
    TBuf(std::ostream& out, TTerminalLayout layout) : FOut(out), FFilter(layout) {
        setp(FBuffer, FBuffer + sizeof FBuffer);
    }
    void Finish() {
        pass();
        FOut << FFilter.Finish();
        FOut.flush();
    }

protected:
    int_type overflow(int_type ch) override {
        pass();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override {
        pass();
        FOut.flush();
        return FOut ? 0 : -1;
    }

private:
    void pass() {
        FOut << FFilter.Feed(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
        setp(FBuffer, FBuffer + sizeof FBuffer);
    }
    std::ostream& FOut;
    TTerminalFilter FFilter;
    char FBuffer[1 << 14];
};

TTerminalOut::TTerminalOut(std::ostream& out, TTerminalLayout layout) : FOut(out) {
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
        return r.note.empty() ? "keine Miniaturansichten-Datenbank" : r.note;
    return "Version " + std::to_string(r.header->version) + " (" + fmt::VersionWindowsName(r.header->version) +
           ") wird nicht unterstützt";
}

} // namespace orv::cli
