#include "platform/host/host_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "mtrr/register_map.h"
#include "platform/host/host_files.h"
#include "platform/host/host_machine.h"
#include "platform/host/msr_device.h"
#include "platform/linux/hex_text.h"

namespace {

const uint64_t DEF_TYPE_MEANING = 0xFF | DEF_TYPE_ENABLE_BITS; // the type (bits 7..0), FE, E
// MTRRcap's count of variable ranges is bits 7..0; the Pentium Pro's never
// exceeds 8, later processors' may.
const uint64_t CAP_COUNT = 0xFF;
const uint64_t PAGE_FRAME = ~0xFFFull;
const uint64_t BASE_TYPE = 0xFF;
const uint8_t DEFAULT_ADDRESS_BITS = 36; // without CPUID leaf 80000008h
const uint32_t EXTENDED_LEAVES = 0x80000000;
const uint32_t ADDRESS_SIZE_LEAF = 0x80000008;

// The physical address width, as the program reads it: CPUID 80000008h
// where the highest extended leaf reaches it, else 36 bits.
uint8_t physical_address_bits() {
    CpuidRegisters regs;
    if (host_cpuid(EXTENDED_LEAVES, regs) && regs.eax >= ADDRESS_SIZE_LEAF &&
        host_cpuid(ADDRESS_SIZE_LEAF, regs)) {
        uint8_t bits = static_cast<uint8_t>(regs.eax);
        if (bits >= 32 && bits <= 64) {
            return bits;
        }
    }
    return DEFAULT_ADDRESS_BITS;
}

std::string register_name(uint32_t index) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", index);
    return text;
}

// The registers compared and what of each counts, from processor 0's
// MTRRcap.
struct Compared {
    uint32_t index;
    uint64_t meaning;
    bool variable; // one of a variable pair, which counts only where valid
};

bool read_all(MsrDevice& device, const std::vector<uint32_t>& indexes,
              std::vector<uint64_t>& values, std::string& failure) {
    values.clear();
    for (uint32_t index : indexes) {
        uint64_t value = 0;
        int error = 0;
        MsrRead read = host_msr_read(device, index, value, error);
        if (read != MsrRead::Value) {
            failure = register_name(index) + " cannot be read" +
                      (read == MsrRead::Failed ? std::string(": ") + std::strerror(error) : "");
            return false;
        }
        values.push_back(value);
    }
    return true;
}

} // namespace

std::string host_difference_line(const HostDifference& difference) {
    return "processor " + std::to_string(difference.processor) +
           " differs: " + register_name(difference.index) + " = " + hex_text(difference.value, 16) +
           " (processor 0: " + hex_text(difference.reference, 16) + ")";
}

bool host_has_raw_io_right() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return ::geteuid() == 0;
    }
    return (data[CAP_SYS_RAWIO / 32].effective & (1u << (CAP_SYS_RAWIO % 32))) != 0;
}

int host_check_access(bool raw_io, std::string& message) {
    if (!host_is_x86()) {
        message = "--host runs only on an x86 PC";
        return 69;
    }
    if (!raw_io) {
        message = "--host needs root (CAP_SYS_RAWIO) to read the MSRs: run it with sudo";
        return 77;
    }
    MsrDevice device;
    if (!host_msr_open(0, device)) {
        int error = errno;
        if (error == EACCES || error == EPERM) {
            message = "--host needs root (CAP_SYS_RAWIO) to read the MSRs: run it with sudo";
            return 77;
        }
        message =
            "--host needs the msr module: /dev/cpu/0/msr: " + std::string(std::strerror(error)) +
            " (load it with 'modprobe msr')";
        return 69;
    }
    host_msr_close(device);
    return 0;
}

HostDifferences host_processor_differences() {
    HostDifferences result;
    std::vector<int> cpus = host_online_processors();
    MsrDevice first;
    uint64_t cap = 0;
    int error = 0;
    if (!host_msr_open(0, first) || host_msr_read(first, MTRR_CAP, cap, error) != MsrRead::Value) {
        host_msr_close(first);
        return result; // the run itself has said what it could not read
    }
    // A variable pair means its type and the address bits within the width
    // (the base), its valid bit and the same address bits (the mask); the
    // processor ignores the rest.
    uint8_t bits = physical_address_bits();
    uint64_t address = (bits >= 64 ? ~0ull : (1ull << bits) - 1) & PAGE_FRAME;
    std::vector<Compared> compared = {{MTRR_DEF_TYPE, DEF_TYPE_MEANING, false}};
    if ((cap & MTRR_CAP_FIXED) != 0) {
        for (const FixedRangeRegister& reg : FIXED_RANGE_REGISTERS) {
            compared.push_back({reg.msr, ~0ull, false});
        }
    }
    for (uint32_t n = 0; n < (cap & CAP_COUNT); ++n) {
        compared.push_back({mtrr_phys_base(n), BASE_TYPE | address, true});
        compared.push_back({mtrr_phys_mask(n), PHYS_MASK_VALID | address, true});
    }
    std::vector<uint32_t> indexes;
    for (const Compared& c : compared) {
        indexes.push_back(c.index);
    }
    std::vector<uint64_t> reference;
    std::string failure;
    if (!read_all(first, indexes, reference, failure)) {
        host_msr_close(first);
        result.not_compared.push_back("processor 0: " + failure);
        return result;
    }
    host_msr_close(first);

    for (int cpu : cpus) {
        if (cpu == 0) {
            continue;
        }
        MsrDevice device;
        std::vector<uint64_t> values;
        std::string name = "processor " + std::to_string(cpu);
        if (!host_msr_open(cpu, device)) {
            result.not_compared.push_back(name + ": /dev/cpu/" + std::to_string(cpu) +
                                          "/msr: " + std::strerror(errno));
            continue;
        }
        bool read = read_all(device, indexes, values, failure);
        host_msr_close(device);
        if (!read) {
            result.not_compared.push_back(name + ": " + failure);
            continue;
        }
        for (size_t i = 0; i < compared.size(); ++i) {
            uint32_t index = compared[i].index;
            if (compared[i].variable) {
                // A pair whose valid bit is clear on both does not differ.
                size_t mask_at = (index & 1) == 0 ? i + 1 : i;
                if ((reference[mask_at] & PHYS_MASK_VALID) == 0 &&
                    (values[mask_at] & PHYS_MASK_VALID) == 0) {
                    continue;
                }
            }
            uint64_t meaning = compared[i].meaning;
            if ((values[i] & meaning) != (reference[i] & meaning)) {
                result.differences.push_back({cpu, index, values[i], reference[i]});
            }
        }
    }
    return result;
}
