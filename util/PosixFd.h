// Small helpers shared by the POSIX bodies.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace orv::detail {

// Writes all bytes, retrying after signals; 0 or the error.
inline int WriteAllToFd(int fd, const void* data, std::size_t len) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, p + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace orv::detail
