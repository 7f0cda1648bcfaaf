#include "FileIO.h"

#include <utility>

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

} // namespace orv
