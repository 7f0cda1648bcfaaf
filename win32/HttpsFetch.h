// The update's transport on Windows: one HTTPS GET over WinHTTP. Certificates are checked
// by WinHTTP's defaults, a redirect to http is refused, and the body is capped.
#pragma once

#include "UpdateControl.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orv::win {

struct THttpsRequest {
    std::wstring Url; // https only
    std::wstring Agent;
    std::uint64_t MaxBytes = 0;
    int ConnectTimeoutMs = 15000;
    int ReceiveTimeoutMs = 30000; // without any byte
    std::uint64_t DeadlineMs = 0; // the whole fetch; 0: none
};

// Takes the bytes as they come: false when they could not be kept.
using THttpsSink = std::function<bool(const char* data, std::size_t size)>;
// Told the bytes so far; false cancels.
using THttpsProgress = std::function<bool(std::uint64_t received)>;

TFetchOutcome HttpsGet(const THttpsRequest& request, const THttpsSink& sink, const THttpsProgress& progress = {});

namespace detail {

// Reads n bytes into buf: the count (0 at the end), none on failure.
using TBodyRead = std::function<std::optional<std::size_t>(char* buf, std::size_t n)>;
// The body under the cap: a declared length above it is refused before any byte, and the
// read stops as soon as one byte more than the cap has come.
TFetchOutcome ReadCappedBody(const TBodyRead& read, std::optional<std::uint64_t> declaredLength, std::uint64_t maxBytes,
                             const THttpsSink& sink, const THttpsProgress& progress,
                             const std::function<bool()>& pastDeadline);

} // namespace detail

} // namespace orv::win
