// The kernel's /proc/mtrr: reading lists the valid variable ranges; writing
// one line adds a range (the kernel checks it, chooses a free register and
// changes every processor at once under its cache-disable protocol) or
// frees one. A refusal is the write's errno; the kernel's reason goes to its
// log only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProcMtrrRange {
    int reg = 0;
    uint64_t base = 0;
    uint64_t size = 0;
    int count = 0;
    std::string type; // the kernel's name: "write-combining"
};

// The kernel's lines, e.g.
//   reg01: base=0x0fd000000 ( 4048MB), size=   16MB, count=1: write-combining
// Lines in another form are skipped.
std::vector<ProcMtrrRange> host_parse_proc_mtrr(const std::string& text);
// Reads /proc/mtrr: 0, or the errno (ENOENT: the kernel offers no MTRR
// interface).
int host_read_proc_mtrr(std::vector<ProcMtrrRange>& ranges);

// The kernel's name of a memory type ("uncachable", "write-combining", ...),
// nullptr for a code it has no name for.
const char* host_kernel_type_name(uint8_t type);
// The lines written: "base=0x... size=0x... type=NAME" and "disable=N".
std::string host_proc_mtrr_add_line(uint64_t base, uint64_t size, uint8_t type);
std::string host_proc_mtrr_disable_line(int reg);
// Writes one line in one write: 0 or the errno.
int host_write_proc_mtrr(const std::string& line);
