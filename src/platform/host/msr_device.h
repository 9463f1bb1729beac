// The processors' model-specific registers through the msr module's
// /dev/cpu/N/msr: an 8-byte pread at the register number reads processor
// N's register. The kernel executes RDMSR on that processor under its own
// fault handler and answers a general-protection fault with EIO.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The online processors, from /sys/devices/system/cpu/online ("0-3,6");
// only processor 0 when the file is not there.
std::vector<int> host_online_processors();
// Parses the kernel's list format; false for anything else.
bool host_parse_cpu_list(const std::string& text, std::vector<int>& cpus);

enum class MsrRead {
    Value,   // the register's 64 bits
    Refused, // EIO, or fewer than 8 bytes: the processor's #GP on RDMSR
    Failed,  // any other error (errno in `error`)
};

struct MsrDevice {
    int cpu = -1;
    int fd = -1;
};

// Opens /dev/cpu/N/msr for reading; false with errno (ENOENT or ENXIO: the
// module is not loaded or the processor is gone; EACCES or EPERM: no
// CAP_SYS_RAWIO).
bool host_msr_open(int cpu, MsrDevice& device);
void host_msr_close(MsrDevice& device);
MsrRead host_msr_read(const MsrDevice& device, uint32_t index, uint64_t& value, int& error);
