// On a running Linux machine the kernel owns the MTRRs: it changes every
// processor at once under its cache-disable protocol, which user space can
// execute no part of, and a bare write to one processor's MSR would change
// that one behind the kernel's back. So the host end changes memory types
// only through /proc/mtrr, where the kernel chooses the register.
#include "platform/memory_type_changes.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_machine.h"
#include "platform/host/proc_mtrr.h"
#include "platform/linux/hardware_ends.h"

namespace {

// The refusal's text, kept until the program has shown it.
std::string refusal;

const char* refused(int error) {
    if (error == ENOENT) {
        refusal = "no /proc/mtrr (the kernel was built without MTRR support)";
    } else {
        refusal = std::strerror(error);
    }
    return refusal.c_str();
}

bool changed_by_platform() {
    return true;
}

const char* add_variable_range(uint64_t base, uint64_t size, MemoryType type) {
    std::string line = host_proc_mtrr_add_line(base, size, type);
    host_trace("/proc/mtrr := " + line.substr(0, line.size() - 1));
    int error = host_write_proc_mtrr(line);
    return error == 0 ? nullptr : refused(error);
}

// The kernel counts the references to each range (count= in /proc/mtrr:
// every add of a range it already holds, by a driver, the X server or a
// user, raises it) and disable=n drops one. Which of them is memtap's it
// cannot tell, so the line is written once; the listing after it says
// whether the range is still on.
const char* remove_variable_range(uint8_t index, uint16_t& still_held) {
    std::string line = host_proc_mtrr_disable_line(index);
    host_trace("/proc/mtrr := " + line.substr(0, line.size() - 1));
    still_held = 0;
    if (int error = host_write_proc_mtrr(line); error != 0) {
        return refused(error);
    }
    std::vector<ProcMtrrRange> ranges;
    if (int error = host_read_proc_mtrr(ranges); error != 0) {
        refusal = std::string("/proc/mtrr: ") + std::strerror(error);
        return refusal.c_str();
    }
    for (const ProcMtrrRange& range : ranges) {
        if (range.reg == index) {
            still_held = static_cast<uint16_t>(range.count < 1        ? 1
                                               : range.count > 0xFFFF ? 0xFFFF
                                                                      : range.count);
            host_trace("/proc/mtrr: reg" + std::to_string(index) +
                       " still listed, count=" + std::to_string(range.count));
        }
    }
    return nullptr;
}

} // namespace

extern const MemoryTypeChangesEnd HOST_MEMORY_TYPE_CHANGES;
const MemoryTypeChangesEnd HOST_MEMORY_TYPE_CHANGES = {
    .changed_by_platform = changed_by_platform,
    .add_variable_range = add_variable_range,
    .remove_variable_range = remove_variable_range,
};
