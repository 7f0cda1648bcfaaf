#include "WinUpdate.h"

#include "HttpsFetch.h"
#include "Text.h"

#include "Sha256.h"
#include "UpdateInstall.h"

#include <windows.h>

#include <fstream>
#include <random>
#include <system_error>
#include <vector>

namespace orv::win {

namespace {

constexpr char ControlPathFirstInstance[] = "/files/Orvanta/control.inf";
constexpr char ControlPathDesign[] = "/Orvanta/control.inf";
constexpr char UpdateAgent[] = "Velmora Orvanta";
constexpr std::uint64_t ControlFetchDeadlineMs = 60000;

// The configured key is base64; a key that does not decode to 32 bytes verifies nothing.
std::string decodeBase64(std::string_view text) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return {};
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

THttpsRequest requestFor(const std::string& url, std::uint64_t maxBytes) {
    THttpsRequest r;
    r.Url = Wide(url);
    r.Agent = Tx(UpdateAgent);
    r.MaxBytes = maxBytes;
    return r;
}

} // namespace

std::string UpdateControlUrl(bool firstInstance) {
    return std::string(ORVANTA_UPDATE_HOST) + (firstInstance ? ControlPathFirstInstance : ControlPathDesign);
}

TCheckResult TWinUpdate::Check() {
    FOffer = {};
    TUpdateCheck check(ORVANTA_SELF_UPDATE != 0);
    if (const auto early = check.BeforeFetch())
        return *early;
    std::string body;
    THttpsRequest request = requestFor(Url, MaxControlFileSize);
    request.DeadlineMs = ControlFetchDeadlineMs;
    const TFetchOutcome fetched = HttpsGet(request, [&](const char* d, std::size_t n) {
        body.append(d, n);
        return true;
    });
    static const std::string key = decodeBase64(ORVANTA_UPDATE_PUBLIC_KEY);
    const TCheckResult result = check.Answer(fetched, body, key, CurrentVersion);
    FOffer = check.Offer();
    return result;
}

TDownloadResult TWinUpdate::DownloadAndInstall(const TProgress& progress) {
    if (FOffer.Files.empty() || ORVANTA_SELF_UPDATE == 0)
        return TDownloadResult::Failed;
    std::error_code ec;
    std::filesystem::path work;
    std::random_device rd;
    for (int tries = 0; tries < 10 && work.empty(); ++tries) {
        const std::filesystem::path candidate = TempDirectory / (L"OrvantaUpdate-" + std::to_wstring(rd()));
        if (std::filesystem::create_directory(candidate, ec))
            work = candidate;
    }
    if (work.empty())
        return TDownloadResult::Failed;
    struct TRemove {
        std::filesystem::path P;
        ~TRemove() {
            std::error_code e;
            std::filesystem::remove_all(P, e);
        }
    } removeWork{work};

    std::uint64_t total = 0, before = 0;
    for (const TUpdateFileEntry& f : FOffer.Files)
        total += std::uint64_t(f.Size);
    std::vector<TStagedUpdateFile> staged;
    for (std::size_t i = 0; i < FOffer.Files.size(); ++i) {
        const TUpdateFileEntry& f = FOffer.Files[i];
        const std::filesystem::path local = work / std::to_wstring(i);
        std::ofstream out(local, std::ios::binary | std::ios::trunc);
        if (!out)
            return TDownloadResult::Failed;
        // The digest is taken as the bytes arrive; the file is only a staging copy.
        TSha256 hash;
        std::uint64_t got = 0;
        const TFetchOutcome r = HttpsGet(
            requestFor(UpdateFileUrl(Url, f.Name), std::uint64_t(f.Size)),
            [&](const char* d, std::size_t n) {
                hash.Update({reinterpret_cast<const std::uint8_t*>(d), n});
                got += n;
                return bool(out.write(d, std::streamsize(n)));
            },
            [&](std::uint64_t received) { return !progress || progress(i, received, before + received, total); });
        out.close();
        if (r == TFetchOutcome::Cancelled)
            return TDownloadResult::Cancelled;
        const TSha256Digest digest = hash.Final();
        if (r != TFetchOutcome::Ok || !out || got != std::uint64_t(f.Size) ||
            std::string(digest.begin(), digest.end()) != f.Sha256)
            return TDownloadResult::Failed;
        before += std::uint64_t(f.Size);
        staged.push_back({f, local});
    }
    return InstallUpdateFiles(InstallFolder, staged) ? TDownloadResult::Ok : TDownloadResult::Failed;
}

} // namespace orv::win
