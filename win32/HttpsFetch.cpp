/*
 * Fetches one https address and streams the body to a sink in pieces. HttpsGet splits the URL,
 * sets up the session, sends the request and checks the final address and the status before it
 * reads any body. It then wraps WinHttpReadData and the deadline in two functions for
 * ReadCappedBody, which knows nothing of WinHTTP and decides the outcome. The sink may already
 * hold part of the body when the result is not Ok, so the caller has to discard it then.
 */
#include "HttpsFetch.h"

#include <windows.h>

#include <winhttp.h>

#include <cwchar>
#include <vector>

namespace orv::win {

namespace detail {

TFetchOutcome ReadCappedBody(const TBodyRead& read, std::optional<std::uint64_t> declaredLength, std::uint64_t maxBytes,
                             const THttpsSink& sink, const THttpsProgress& progress,
                             const std::function<bool()>& pastDeadline) {
    if (declaredLength && *declaredLength > maxBytes)
        return TFetchOutcome::TooLarge;
    std::vector<char> buf(64 * 1024);
    std::uint64_t received = 0;
    for (;;) {
        const std::optional<std::size_t> n = read(buf.data(), buf.size());
        if (!n)
            return TFetchOutcome::Failed;
        if (*n == 0)
            return TFetchOutcome::Ok;
        // Counted before the sink sees the piece, so the sink never gets more than maxBytes. With
        // a cap of 100 and pieces of 60 and 50, the first is passed on, and the second makes 110
        // and ends as TooLarge.
        received += *n;
        if (received > maxBytes)
            return TFetchOutcome::TooLarge;
        if (!sink(buf.data(), *n))
            return TFetchOutcome::Failed;
        if (progress && !progress(received))
            return TFetchOutcome::Cancelled;
        // Looked at only after a piece has arrived; a read that hangs is ended by the receive
        // timeout instead.
        if (pastDeadline && pastDeadline())
            return TFetchOutcome::Failed;
    }
}

} // namespace detail

namespace {

// Closes its handle on every return. In HttpsGet the destructors run in reverse order: request,
// connection, session. Copying is off, as two owners would close the same handle twice.
struct THandle {
    HINTERNET H = nullptr;
    explicit THandle(HINTERNET h) : H(h) {}
    ~THandle() {
        if (H)
            ::WinHttpCloseHandle(H);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
};

} // namespace

TFetchOutcome HttpsGet(const THttpsRequest& request, const THttpsSink& sink, const THttpsProgress& progress) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 with a null pointer asks WinHttpCrackUrl for a pointer into request.Url and
    // the length of that part. The parts do not end in a null, so the strings below are built with
    // their lengths.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (request.Url.empty() || !::WinHttpCrackUrl(request.Url.c_str(), 0, 0, &parts) ||
        parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0)
        return TFetchOutcome::Failed;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query is cracked apart from the path: "/a?b=1" comes as "/a" and "?b=1", and the request
    // needs both.
    if (parts.lpszExtraInfo)
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty())
        path = L"/";

    // Taken before the session opens, so connecting and redirects count towards DeadlineMs.
    const ULONGLONG started = ::GetTickCount64();
    THandle session(::WinHttpOpen(request.Agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.H)
        return TFetchOutcome::Failed;
    ::WinHttpSetTimeouts(session.H, request.ConnectTimeoutMs, request.ConnectTimeoutMs, request.ReceiveTimeoutMs,
                         request.ReceiveTimeoutMs);
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
    // Systems without TLS 1.3 refuse the whole set: then TLS 1.2 alone.
    DWORD withTls13 = protocols | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!::WinHttpSetOption(session.H, WINHTTP_OPTION_SECURE_PROTOCOLS, &withTls13, sizeof(withTls13)))
#endif
        ::WinHttpSetOption(session.H, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    if (!::WinHttpSetOption(session.H, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof(redirects)))
        return TFetchOutcome::Failed;

    THandle connection(::WinHttpConnect(session.H, host.c_str(), parts.nPort, 0));
    if (!connection.H)
        return TFetchOutcome::Failed;
    THandle req(::WinHttpOpenRequest(connection.H, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!req.H)
        return TFetchOutcome::Failed;
    if (!::WinHttpSendRequest(req.H, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(req.H, nullptr))
        return TFetchOutcome::Failed;

    // Where the answer came from at last: https, whatever the redirects.
    DWORD urlBytes = 0;
    ::WinHttpQueryOption(req.H, WINHTTP_OPTION_URL, nullptr, &urlBytes);
    // The first query only reports the size in bytes. A URL of 20 characters needs 42 bytes with
    // its null, giving 42 / 2 + 1 = 22 characters here.
    std::wstring finalUrl(urlBytes / sizeof(wchar_t) + 1, L'\0');
    if (!urlBytes || !::WinHttpQueryOption(req.H, WINHTTP_OPTION_URL, finalUrl.data(), &urlBytes) ||
        finalUrl.compare(0, 8, L"https://") != 0)
        return TFetchOutcome::Failed;

    DWORD status = 0, size = sizeof(status);
    if (!::WinHttpQueryHeaders(req.H, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return TFetchOutcome::Failed;
    // Kept apart from other failures, so the caller can tell a missing file from a fetch that went
    // wrong.
    if (status == 404 || status == 410)
        return TFetchOutcome::NotFound;
    if (status != 200)
        return TFetchOutcome::Failed;

    // Stays empty when the server sends no length; the running count then enforces the cap alone.
    // The header is read as text because the numeric query yields just 32 bits. A number too big
    // for 64 bits becomes the largest value.
    std::optional<std::uint64_t> declared;
    wchar_t lengthText[32] = {};
    DWORD lengthBytes = sizeof(lengthText);
    if (::WinHttpQueryHeaders(req.H, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, lengthText,
                              &lengthBytes, WINHTTP_NO_HEADER_INDEX))
        declared = std::wcstoull(lengthText, nullptr, 10);

    auto read = [&](char* buf, std::size_t n) -> std::optional<std::size_t> {
        DWORD got = 0;
        if (!::WinHttpReadData(req.H, buf, static_cast<DWORD>(n), &got))
            return std::nullopt;
        return got;
    };
    auto pastDeadline = [&] { return request.DeadlineMs > 0 && ::GetTickCount64() - started > request.DeadlineMs; };
    return detail::ReadCappedBody(read, declared, request.MaxBytes, sink, progress, pastDeadline);
}

} // namespace orv::win
