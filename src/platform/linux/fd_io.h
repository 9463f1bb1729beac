// Whole writes to a file descriptor, across short writes and signals.
#pragma once

#include <cerrno>
#include <string>
#include <unistd.h>

inline bool write_all(int fd, const std::string& bytes,
                      ssize_t (*write_call)(int, const void*, size_t) = ::write) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write_call(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
