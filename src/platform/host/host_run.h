// What the memtap command does around a run on the PC it runs on (--host):
// the checks before anything is drawn, and the comparison of every online
// processor's MTRRs with processor 0's after the screen.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

// Whether this process holds CAP_SYS_RAWIO, which the msr module asks of
// every open of /dev/cpu/N/msr.
bool host_has_raw_io_right();

// 0 when the run can start; else the exit status and a one-line message:
// 69 on a machine that is not x86, 77 without the right (`raw_io`), 69
// without /dev/cpu/0/msr (the msr module not loaded).
int host_check_access(bool raw_io, std::string& message);

// One line for each register of another online processor whose meaning
// differs from processor 0's: the default type and its enable bits
// (2FFh bits 7..0, 10, 11), each fixed-range register (when MTRRcap has
// them), each variable pair of which either processor has the valid bit set:
// its type, its valid bit and its address bits within the physical address
// width, in both halves of each register. A processor whose registers cannot be read gives a line
// saying so.
struct HostDifference {
    int processor;
    uint32_t index;     // the register
    uint64_t value;     // the processor's
    uint64_t reference; // processor 0's
};
struct HostDifferences {
    std::vector<HostDifference> differences;
    std::vector<std::string> not_compared;
};
// "processor 1 differs: 259h = VALUE (processor 0: VALUE)", each value in
// 16 hexadecimal digits.
std::string host_difference_line(const HostDifference& difference);
HostDifferences host_processor_differences();
