/*
 * Puts one root prefix before every path; while it is empty, paths and register offsets are those
 * of the real machine.
 */
#include "platform/host/host_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string host_root;

} // namespace

void host_set_root_for_tests(const std::string& root) {
    host_root = root;
    // Paths bring their own leading slash. A root of "/" becomes empty and so also selects the
    // device's offsets.
    while (!host_root.empty() && host_root.back() == '/') {
        host_root.pop_back();
    }
}

uint64_t host_msr_offset(uint32_t index) {
    return host_root.empty() ? index : 8ull * index;
}

std::string host_path(const std::string& absolute) {
    return host_root + absolute;
}

bool host_read_text(const std::string& absolute, std::string& text) {
    int fd = ::open(host_path(absolute).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    text.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // close may change errno, which the caller is promised. `text` can hold a partial read
            // here.
            int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}
