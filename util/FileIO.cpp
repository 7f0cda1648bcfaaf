#include "FileIO.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace orv {

namespace {
// The window reads beside itself on other threads while a test sets or clears a hook:
// each is swapped whole under a lock, and a caller runs the one it took.
using THook = std::function<bool(const Path&)>;
struct THookSlot {
    std::mutex lock;
    std::shared_ptr<const THook> hook;
    std::atomic<bool> set{false}; // every open asks: without a hook, no lock is taken

    void Set(THook h) {
        auto next = h ? std::make_shared<const THook>(std::move(h)) : nullptr;
        const std::lock_guard<std::mutex> guard(lock);
        set = next != nullptr;
        hook = std::move(next);
    }
    bool Ask(const Path& path) {
        if (!set.load(std::memory_order_acquire))
            return false;
        std::shared_ptr<const THook> h;
        {
            const std::lock_guard<std::mutex> guard(lock);
            h = hook;
        }
        return h && (*h)(path);
    }
};
THookSlot& denyHook() {
    static THookSlot slot;
    return slot;
}
THookSlot& unreadableHook() {
    static THookSlot slot;
    return slot;
}
std::atomic<bool>& unnamedFilesDisabled() {
    static std::atomic<bool> disabled{false};
    return disabled;
}
} // namespace

void SetUnnamedFilesForTesting(bool allowed) { unnamedFilesDisabled() = !allowed; }

void SetOpenDenyHookForTesting(std::function<bool(const Path&)> hook) { denyHook().Set(std::move(hook)); }
void SetUnreadableHookForTesting(std::function<bool(const Path&)> hook) { unreadableHook().Set(std::move(hook)); }

namespace detail {
bool OpenDeniedForTesting(const Path& path) { return denyHook().Ask(path); }
bool UnreadableForTesting(const Path& path) { return unreadableHook().Ask(path); }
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
