// The update on Windows: the signed control file and the offered files over HTTPS
// (WinHTTP), checked and installed by the window layer.
#pragma once

#include "UpdateControl.h"
#include "UpdateFlow.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace orv::win {

// The control file's address: the first instance's, or the design's for any other window.
std::string UpdateControlUrl(bool firstInstance);

class TWinUpdate {
public:
    std::string Url = UpdateControlUrl(false);
    std::string CurrentVersion = ORVANTA_VERSION_TEXT;
    std::filesystem::path InstallFolder; // the executable's folder
    std::filesystem::path TempDirectory; // the user's temporary folder

    // Fetches and checks the control file; waits for the answer.
    TCheckResult Check();
    // The offer of the last check that found a newer version; empty otherwise.
    const TControlData& Offer() const { return FOffer; }

    // File index, bytes of that file so far, bytes of all files so far, bytes in all;
    // false cancels.
    using TProgress = std::function<bool(std::size_t, std::uint64_t, std::uint64_t, std::uint64_t)>;
    // Each offered file into a fresh folder, its size and digest checked as it comes,
    // then all installed, or none.
    TDownloadResult DownloadAndInstall(const TProgress& progress);

private:
    TControlData FOffer;
};

} // namespace orv::win
