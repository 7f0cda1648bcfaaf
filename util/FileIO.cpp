#include "FileIO.h"

#include <utility>

namespace orv {

namespace {
std::function<bool(const Path&)>& denyHook() {
    static std::function<bool(const Path&)> hook;
    return hook;
}
} // namespace

void SetOpenDenyHookForTesting(std::function<bool(const Path&)> hook) { denyHook() = std::move(hook); }

namespace detail {
bool OpenDeniedForTesting(const Path& path) {
    const auto& hook = denyHook();
    return hook && hook(path);
}
} // namespace detail

} // namespace orv
