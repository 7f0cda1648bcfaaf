/*
 * Holds the test switches that the file code consults and the buffering behind TNewFileStream.
 * Characters put into the stream collect in a TBuf, which passes them to a TNewFile whenever the
 * buffer fills, on a flush and on Commit. A failed write is remembered, so Commit throws it later
 * even if the caller ignored the stream's state.
 */
#include "FileIO.h"

#include <system_error>
#include <utility>
#include <vector>

namespace orv {

namespace {
std::function<bool(const Path&)>& denyHook() {
    static std::function<bool(const Path&)> hook;
    return hook;
}
std::function<bool(const Path&)>& unreadableHook() {
    static std::function<bool(const Path&)> hook;
    return hook;
}
bool& unnamedFilesDisabled() {
    static bool disabled = false;
    return disabled;
}
} // namespace

void SetUnnamedFilesForTesting(bool allowed) { unnamedFilesDisabled() = !allowed; }

void SetOpenDenyHookForTesting(std::function<bool(const Path&)> hook) { denyHook() = std::move(hook); }
void SetUnreadableHookForTesting(std::function<bool(const Path&)> hook) { unreadableHook() = std::move(hook); }

namespace detail {
bool OpenDeniedForTesting(const Path& path) {
    const auto& hook = denyHook();
    return hook && hook(path);
}
bool UnreadableForTesting(const Path& path) {
    const auto& hook = unreadableHook();
    return hook && hook(path);
}
bool UnnamedFilesDisabledForTesting() { return unnamedFilesDisabled(); }
} // namespace detail

class TNewFileStream::TBuf : public std::streambuf {
public:
    // The put area spans all 65536 bytes, so after a successful flush overflow has room for the
    // character that did not fit.
    TBuf(const Path& path, bool replace) : FFile(path, replace), FBuffer(1 << 16) {
        setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
    }
    void Commit() {
        if (!flushBuffer() || FError)
            throw std::system_error(FError);
        FFile.Commit();
    }

protected:
    int_type overflow(int_type ch) override {
        if (!flushBuffer())
            return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return flushBuffer() ? 0 : -1; }

private:
    // The first error sticks: later calls fail without writing again, so bytes after a gap cannot
    // reach the file and Commit cannot name it.
    bool flushBuffer() {
        if (FError)
            return false;
        try {
            FFile.Write(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        } catch (const std::system_error& e) {
            FError = e.code();
            return false;
        }
        setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
        return true;
    }

    TNewFile FFile;
    std::vector<char> FBuffer;
    std::error_code FError;
};

// The base is built before FBuf exists, so it starts with a null buffer; rdbuf() installs the real
// one and clears the badbit the null one caused.
TNewFileStream::TNewFileStream(const Path& path, bool replace)
    : std::ostream(nullptr), FBuf(std::make_unique<TBuf>(path, replace)) {
    rdbuf(FBuf.get());
}

TNewFileStream::~TNewFileStream() = default;

void TNewFileStream::Commit() { FBuf->Commit(); }

} // namespace orv
