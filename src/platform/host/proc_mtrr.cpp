/*
 * Converts between the text of /proc/mtrr and ProcMtrrRange records, and writes command lines to
 * that file. Reading parses each listed range; a change is a line built by one of the two line
 * functions and then passed to host_write_proc_mtrr. The read and write functions return 0 or an
 * errno value.
 */
#include "platform/host/proc_mtrr.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "platform/host/host_files.h"

namespace {

const char* const PROC_MTRR = "/proc/mtrr";
// Index = memory type code, as the kernel names them.
const char* const KERNEL_TYPE_NAMES[7] = {"uncachable",    "write-combining", nullptr,     nullptr,
                                          "write-through", "write-protect",   "write-back"};

} // namespace

std::vector<ProcMtrrRange> host_parse_proc_mtrr(const std::string& text) {
    std::vector<ProcMtrrRange> ranges;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        ProcMtrrRange range;
        uint64_t base = 0, megabytes = 0, size = 0;
        char unit = 0;
        int type_at = 0;
        // %n is not counted in the six conversions, so type_at still being 0 is what shows that
        // the text after the count did not match. Such lines are skipped, not reported.
        if (std::sscanf(line.c_str(),
                        "reg%d: base=0x%" SCNx64 " (%" SCNu64 "MB), size=%" SCNu64
                        "%cB, count=%d: %n",
                        &range.reg, &base, &megabytes, &size, &unit, &range.count, &type_at) != 6 ||
            type_at == 0 || (unit != 'K' && unit != 'M')) {
            continue;
        }
        range.base = base;
        // K shifts by 10 and M by 20, so 256MB becomes 10000000h bytes.
        range.size = size << (unit == 'K' ? 10 : 20);
        range.type = line.substr(static_cast<size_t>(type_at));
        ranges.push_back(range);
    }
    return ranges;
}

int host_read_proc_mtrr(std::vector<ProcMtrrRange>& ranges) {
    std::string text;
    if (!host_read_text(PROC_MTRR, text)) {
        return errno;
    }
    ranges = host_parse_proc_mtrr(text);
    return 0;
}

// Null for codes 2 and 3 as well as for those above 6, so callers must check it.
const char* host_kernel_type_name(uint8_t type) {
    return type < 7 ? KERNEL_TYPE_NAMES[type] : nullptr;
}

std::string host_proc_mtrr_add_line(uint64_t base, uint64_t size, uint8_t type) {
    const char* name = host_kernel_type_name(type);
    char line[96];
    std::snprintf(line, sizeof line, "base=0x%" PRIx64 " size=0x%" PRIx64 " type=%s\n", base, size,
                  name != nullptr ? name : "?");
    return line;
}

// The newline ends the command, and callers drop that last character when they trace the line.
std::string host_proc_mtrr_disable_line(int reg) {
    return "disable=" + std::to_string(reg) + "\n";
}

int host_write_proc_mtrr(const std::string& line) {
    // Appended: the kernel takes the line wherever it lands, and a plain
    // file in its place (a test's tree) keeps the ranges it lists.
    int fd = ::open(host_path(PROC_MTRR).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    // A partial write counts as EIO, since the command must arrive whole in one call; the rest is
    // not sent separately.
    int error = n < 0 ? errno : (static_cast<size_t>(n) == line.size() ? 0 : EIO);
    // An error from close is reported only when the write succeeded, so the first failure is kept.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}
