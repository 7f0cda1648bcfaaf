// The update transport's refusals that need no network: other schemes than https, and
// bodies above their cap.
#include "HttpsFetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orv::win::test {
namespace {

// Exercises the two parts of a download that work without a connection: HttpsGet's early refusal
// of a URL, and detail::ReadCappedBody, which pulls chunks from a reader and hands them to a sink
// while it enforces a cap. The body tests feed it from serve, an in-memory reader, so the declared
// length, read errors, a refusing sink, cancel and deadline can each be set on their own. The
// expected outcome tells a cancel from a failure and a body that is too large from both.
TEST(HttpsFetch, OnlyHttpsIsAsked) {
    for (const wchar_t* url : {L"http://www.velmora.de/Orvanta/control.inf", L"ftp://www.velmora.de/control.inf",
                               L"file:///C:/control.inf", L"www.velmora.de/Orvanta/control.inf", L""}) {
        bool written = false;
        THttpsRequest r;
        r.Url = url;
        r.Agent = L"Velmora Orvanta";
        r.MaxBytes = 1024;
        // The sink assigns on purpose: one delivered chunk would leave written true for the check
        // below.
        EXPECT_EQ(HttpsGet(r, [&](const char*, std::size_t) { return written = true; }), TFetchOutcome::Failed);
        EXPECT_FALSE(written);
    }
}

// A body served in chunks of the given size.
detail::TBodyRead serve(const std::string& body, std::size_t chunk) {
    // The position is captured by value in a mutable lambda, so it lives in the reader and
    // advances with each call.
    return [body, chunk, at = std::size_t(0)](char* buf, std::size_t n) mutable -> std::optional<std::size_t> {
        // At the end of the body k becomes 0, which tells the caller that it is complete: 1000
        // bytes in chunks of 100 give ten reads and then 0.
        const std::size_t k = std::min({chunk, n, body.size() - at});
        body.copy(buf, k, at);
        at += k;
        return k;
    };
}

TEST(HttpsFetch, TheBodyStaysUnderItsCap) {
    const std::string body(1000, 'x');
    struct Case {
        const char* name;
        std::optional<std::uint64_t> declared;
        std::uint64_t cap;
        TFetchOutcome outcome;
        // An upper bound, because the split of the last chunk is left open: under a cap of 999,
        // nine chunks make 900 bytes and the tenth crosses the cap.
        std::size_t keptAtMost;
    };
    const Case cases[] = {
        {"exactly the cap", 1000, 1000, TFetchOutcome::Ok, 1000},
        {"undeclared, exactly the cap", std::nullopt, 1000, TFetchOutcome::Ok, 1000},
        {"declared too large", 1000, 999, TFetchOutcome::TooLarge, 0},
        {"undeclared, one byte over", std::nullopt, 999, TFetchOutcome::TooLarge, 999},
        {"declared small, sent more", 10, 999, TFetchOutcome::TooLarge, 999},
    };
    for (const Case& c : cases) {
        std::string kept;
        const TFetchOutcome got = detail::ReadCappedBody(serve(body, 100), c.declared, c.cap,
                                                         [&](const char* d, std::size_t n) {
                                                             kept.append(d, n);
                                                             return true;
                                                         },
                                                         {}, {});
        EXPECT_EQ(got, c.outcome) << c.name;
        EXPECT_LE(kept.size(), c.keptAtMost) << c.name;
        if (c.outcome == TFetchOutcome::Ok) {
            EXPECT_EQ(kept, body) << c.name;
        }
    }
}

TEST(HttpsFetch, ReadErrorsCancelAndDeadlineEndTheBody) {
    auto keep = [](const char*, std::size_t) { return true; };
    const auto failing = [](char*, std::size_t) -> std::optional<std::size_t> { return std::nullopt; };
    EXPECT_EQ(detail::ReadCappedBody(failing, std::nullopt, 100, keep, {}, {}), TFetchOutcome::Failed);
    EXPECT_EQ(detail::ReadCappedBody(serve("abc", 1), std::nullopt, 100, [](const char*, std::size_t) { return false; },
                                     {}, {}),
              TFetchOutcome::Failed);
    // The progress callback refuses once its count reaches 4. That counts as Cancelled, while the
    // sink's refusal above counts as Failed.
    EXPECT_EQ(detail::ReadCappedBody(serve("abcdef", 2), std::nullopt, 100, keep,
                                     [](std::uint64_t got) { return got < 4; }, {}),
              TFetchOutcome::Cancelled);
    // The last callback reports the deadline as passed from the start, which ends the body as
    // Failed and not as Cancelled.
    EXPECT_EQ(detail::ReadCappedBody(serve("abcdef", 2), std::nullopt, 100, keep, {}, [] { return true; }),
              TFetchOutcome::Failed);
}

} // namespace
} // namespace orv::win::test
