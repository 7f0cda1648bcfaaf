/*
 * Decides whether a fetched control file offers an update worth installing. TUpdateCheck::Answer
 * takes the fetch outcome and the body, ParseControlData checks the signature on the last line and
 * only then reads the "Key: value" lines before it, and the version found is compared with the
 * running one. The offer is stored only when all of this succeeds and at least one file is listed.
 * BeforeFetch comes first, as it can settle the check without any network access.
 */
#include "UpdateControl.h"

#include "Ed25519Verify.h"

#include <algorithm>
#include <set>

namespace orv {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The length test must come first: with a shorter s the start of the compared range would lie
// before its beginning.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), s.end() - std::ptrdiff_t(suffix.size()),
                      [](char a, char b) { return lower(a) == lower(b); });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Windows opens the device, not a file, for these names with any extension ("NUL.txt").
bool isWindowsDeviceName(std::string_view part) {
    // Cuts at the first dot, not the last, so "nul.tar.gz" is reduced to "NUL" and recognised.
    std::string stem(part.substr(0, part.find('.')));
    std::transform(stem.begin(), stem.end(), stem.begin(), upper);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    // Exactly four characters: "COM1" is a device name, "COM10" is not.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && isDigit(stem[3]);
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Standard base64, padding optional; none on any other character.
std::optional<std::string> fromBase64(std::string_view text) {
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::string out;
    // acc collects six bits per character and bits counts those not yet written out. After two
    // characters there are 12: one byte leaves and 4 bits wait for the next. Older bits shift out
    // of the unsigned acc harmlessly, and the mask hides the rest.
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (isDigit(c))
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    // Leftover bits that fill no byte are dropped. A 64-byte signature takes 86 characters, that
    // is 516 bits, of which the last 4 are ignored.
    return out;
}

int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr std::string_view SignatureKey = "Signature:";

// Value after "Key:" with one optional blank removed.
std::string valueOf(std::string_view line, std::size_t keyLen) {
    std::string_view v = line.substr(keyLen);
    if (v.starts_with(' '))
        v.remove_prefix(1);
    return std::string(v);
}

// May leave f partly filled when it returns false, so the caller must discard the entry then.
bool parseFileLine(std::string_view value, TUpdateFileEntry& f) {
    // "<size> <sha256 hex> <name>": the name is the rest of the line and may hold blanks
    const std::size_t s1 = value.find(' ');
    // Without a first blank s2 becomes npos as well, so the one test below covers both missing
    // separators.
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : value.find(' ', s1 + 1);
    if (s2 == std::string_view::npos)
        return false;
    const std::string_view size = value.substr(0, s1);
    const std::string_view hex = value.substr(s1 + 1, s2 - s1 - 1);
    // Ten digits are enough for the limit of 2147483648 and keep stoll from overflowing; signs and
    // blanks fail the digit test.
    if (size.empty() || size.size() > 10 || !std::all_of(size.begin(), size.end(), isDigit))
        return false;
    f.Size = std::stoll(std::string(size));
    if (f.Size > MaxUpdateFileSize || hex.size() != 64)
        return false;
    f.Sha256.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // Two hex digits make one raw byte: "9f" gives 9 * 16 + 15 = 159. The 64 digits become 32
        // bytes.
        f.Sha256.push_back(char(hi * 16 + lo));
    }
    f.Name = std::string(value.substr(s2 + 1));
    return IsSafeUpdateName(f.Name);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

} // namespace

bool VerifyEd25519Signature(std::string_view message, std::string_view signature, std::string_view publicKey) {
    // libcrypto where the build has OpenSSL; else (Windows) libsodium's code compiled in.
#if ORVANTA_ED25519_LIBCRYPTO
    return VerifyEd25519WithLibcrypto(message, signature, publicKey);
#else
    return VerifyEd25519WithLibsodium(message, signature, publicKey);
#endif
}

// Each round takes the part up to the next dot. "1.2" gives {1, 2, 0, 0}, since v starts zeroed;
// "1.2." fails on its empty last part and "1.2.3.4.5" when i reaches 4.
std::optional<TVersion> ParseVersionText(std::string_view text) {
    TVersion v{};
    std::size_t i = 0;
    for (std::size_t start = 0;; ++i) {
        const std::size_t dot = text.find('.', start);
        const std::string_view p = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // At most five digits reach stoul, so it cannot throw; the range test below then refuses
        // 65536 to 99999.
        if (i >= 4 || p.empty() || p.size() > 5 || !std::all_of(p.begin(), p.end(), isDigit))
            return std::nullopt;
        const unsigned long n = std::stoul(std::string(p));
        if (n > 65535)
            return std::nullopt;
        v[i] = std::uint32_t(n);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return v;
}

bool IsNewerVersionText(std::string_view offered, std::string_view current) {
    const auto o = ParseVersionText(offered);
    const auto c = ParseVersionText(current);
    return o && c && *o > *c;
}

bool IsSafeUpdateName(std::string_view name) {
    if (name.empty() || name.size() > 240)
        return false;
    // The installer's own helper files: an offered file by such a name would be
    // overwritten or removed by the install itself.
    for (const char* suffix : {UpdateStagingSuffix, UpdateBackupSuffix})
        if (endsWithNoCase(name, suffix))
            return false;
    // Checks one component per round. A leading or trailing slash or a double one leaves an empty
    // part and fails; ".." fails on its first dot. Backslash and colon are not in the allowed set,
    // so drive letters and Windows separators are refused too.
    for (std::size_t start = 0;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty() || part.front() == '.' || part.front() == ' ' || part.back() == ' ' || part.back() == '.' ||
            isWindowsDeviceName(part))
            return false;
        for (const char c : part) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '.' || c == '_' ||
                            c == '-' || c == '+' || c == ' ';
            if (!ok)
                return false;
        }
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

namespace {

// Fills info as it goes and may return with it half filled; ParseControlData hides that from
// callers. Repeated WhatsNew and License lines add up in file order, while a repeated Date
// replaces the one before.
TControlStatus parseInto(std::string_view data, std::string_view publicKey, TControlData& info) {
    if (data.size() > MaxControlFileSize)
        return TControlStatus::Malformed;

    // The signature line is the last line: find where it starts.
    std::string_view all = data;
    // Line ends after the signature are ignored here and are not part of the signed bytes.
    while (!all.empty() && (all.back() == '\n' || all.back() == '\r'))
        all.remove_suffix(1);
    const std::size_t lastNl = all.rfind('\n');
    const std::size_t sigStart = lastNl == std::string_view::npos ? 0 : lastNl + 1;
    const std::string_view sigLine = all.substr(sigStart);
    // sigStart of 0 means the signature line stands alone with nothing before it to sign, which
    // counts as unsigned.
    if (!sigLine.starts_with(SignatureKey) || sigStart == 0)
        return TControlStatus::Unsigned;
    const auto decoded = fromBase64(trimmed(sigLine.substr(SignatureKey.size())));
    if (!decoded || decoded->size() != 64)
        return TControlStatus::BadSignature;
    // The signed bytes run up to and including the line feed before the signature line. They are
    // taken from data unchanged, so converting line ends after signing breaks the signature.
    const std::string_view message = data.substr(0, sigStart);
    if (!VerifyEd25519Signature(message, *decoded, publicKey))
        return TControlStatus::BadSignature;

    // Signed: now read it.
    std::vector<std::string_view> lines;
    for (std::string_view rest = message; !rest.empty();) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        // Accepts files signed with CRLF line ends; the carriage return would otherwise end up in
        // the values and spoil the magic line.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
    }
    if (lines.empty() || lines.front() != ControlFileMagic)
        return TControlStatus::Malformed;

    std::vector<std::string> whatsNew, license;
    bool haveVersion = false;
    std::set<std::string> names; // without case: one name must not mean two files on Windows
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty())
            continue;
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos)
            return TControlStatus::Malformed;
        const std::string_view key = line.substr(0, colon);
        const std::string value = valueOf(line, colon + 1);
        if (key == "Version") {
            // The version must appear exactly once: a second one is refused here, a missing one
            // after the loop.
            if (haveVersion || !ParseVersionText(value))
                return TControlStatus::Malformed;
            info.Version = value;
            haveVersion = true;
        } else if (key == "Date") {
            info.Date = value;
        } else if (key == "WhatsNew") {
            whatsNew.push_back(value);
        } else if (key == "License") {
            license.push_back(value);
        } else if (key == "File") {
            TUpdateFileEntry f;
            if (!parseFileLine(value, f))
                return TControlStatus::Malformed;
            std::string folded = f.Name;
            std::transform(folded.begin(), folded.end(), folded.begin(), lower);
            // "Readme.txt" and "README.TXT" fold to the same text, and the second rejects the
            // whole control file.
            if (!names.insert(folded).second)
                return TControlStatus::Malformed;
            info.Files.push_back(std::move(f));
        }
        // Other keys are left for later versions of the program.
    }
    if (!haveVersion)
        return TControlStatus::Malformed;
    info.WhatsNew = joined(whatsNew);
    info.License = joined(license);
    return TControlStatus::Ok;
}

} // namespace

TControlStatus ParseControlData(std::string_view data, std::string_view publicKey, TControlData& info) {
    // A file that is not read whole leaves nothing half read behind.
    TControlData parsed;
    const TControlStatus status = parseInto(data, publicKey, parsed);
    // Whatever info held before the call is replaced in either case, so an old offer cannot
    // outlive a failed parse.
    info = status == TControlStatus::Ok ? std::move(parsed) : TControlData{};
    return status;
}

std::optional<TCheckResult> TUpdateCheck::BeforeFetch() const {
    if (!FSelfUpdate)
        return TCheckResult::NoUpdateOnServer; // not even asked
    return std::nullopt;
}

TCheckResult TUpdateCheck::Answer(TFetchOutcome fetched, std::string_view body, std::string_view publicKey,
                                  std::string_view currentVersion) {
    // Clears the result of an earlier check first, because each early return below leaves Offer()
    // and Status() as set here.
    FOffer = {};
    FStatus = TControlStatus::Unsigned;
    if (const auto early = BeforeFetch())
        return *early;
    // An oversized file is treated like one that does not parse, so the user hears of no update.
    // Failed and Cancelled both fall to the default.
    switch (fetched) {
    case TFetchOutcome::Ok: break;
    case TFetchOutcome::NotFound: return TCheckResult::NoUpdateOnServer;
    case TFetchOutcome::TooLarge: return TCheckResult::UpToDate;
    default: return TCheckResult::CannotConnect;
    }
    TControlData info;
    FStatus = ParseControlData(body, publicKey, info);
    if (FStatus != TControlStatus::Ok || !IsNewerVersionText(info.Version, currentVersion))
        return TCheckResult::UpToDate;
    // Reached only for a verified, newer version; FOffer stays empty, though Status() is Ok.
    if (info.Files.empty())
        return TCheckResult::NoFilesFound;
    FOffer = std::move(info);
    return TCheckResult::NewVersion;
}

} // namespace orv
