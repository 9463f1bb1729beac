// The host end of platform/write_timing.h: the clock is CLOCK_MONOTONIC_RAW
// in nanoseconds; the text memory is reached through /dev/mem (the kernel
// allows the first megabyte), the frame buffer through the sysfs file of
// the PCI region that holds it (resourceN). The kernel maps both UC- (an
// uncached mapping that the MTRRs' WC turns into write-combining), or WC
// where a driver has reserved the range write-combining. A fault while the
// block is touched (SIGBUS: the region went away) is caught and reported.
#include "platform/write_timing.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/host/host_machine.h"
#include "platform/host/sysfs_pci.h"
#include "platform/linux/hardware_ends.h"
#include "platform/linux/hex_text.h"

namespace {

const uint64_t PAGE = 4096;
const uint64_t FIRST_MEGABYTE = 0x100000;

// The one block W has open.
int block_fd = -1;
uint8_t* mapped = nullptr;
size_t mapped_length = 0;
volatile uint8_t* block_bytes = nullptr;
std::string refusal;
std::string mapping_type;

sigjmp_buf fault_jump;
volatile sig_atomic_t guarding = 0;

void on_fault(int signal) {
    if (guarding != 0) {
        siglongjmp(fault_jump, 1);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Runs `body` with SIGBUS and SIGSEGV caught: false when one came.
template <typename Body> bool guarded(Body body) {
    struct sigaction action = {}, old_bus = {}, old_segv = {};
    action.sa_handler = on_fault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &old_bus);
    sigaction(SIGSEGV, &action, &old_segv);
    // Volatile: its value must survive the jump back.
    volatile bool completed = false;
    if (sigsetjmp(fault_jump, 1) == 0) {
        guarding = 1;
        body();
        completed = true;
    }
    guarding = 0;
    sigaction(SIGBUS, &old_bus, nullptr);
    sigaction(SIGSEGV, &old_segv, nullptr);
    return completed;
}

const char* refuse(const std::string& what, int error) {
    refusal = what + ": " + std::strerror(error);
    host_trace("write timing: " + refusal);
    return refusal.c_str();
}

// The file and offset that reach `address`: /dev/mem below 1 MB, else the
// resourceN file of the PCI region that holds the whole block.
bool locate(const MemoryBlock& block, std::string& path, uint64_t& offset) {
    if (static_cast<uint64_t>(block.address) + block.size <= FIRST_MEGABYTE) {
        path = "/dev/mem";
        offset = block.address;
        return true;
    }
    std::vector<HostPciFunction> functions;
    if (!host_pci_functions(functions)) {
        return false;
    }
    for (const HostPciFunction& f : functions) {
        for (int n = 0; n < HOST_PCI_REGIONS; ++n) {
            uint64_t start = f.region_start[n], size = f.region_size[n];
            if (size != 0 && block.address >= start && block.address + block.size <= start + size) {
                path = "/sys/bus/pci/devices/" + f.name + "/resource" + std::to_string(n);
                offset = block.address - start;
                return true;
            }
        }
    }
    errno = ENXIO;
    return false;
}

// A driver's write-combining reservation of the range, as the kernel's
// page-attribute list in debugfs shows it (where it can be read): a UC-
// mapping of a reserved range gets the reservation's type.
bool reserved_write_combining(const MemoryBlock& block) {
    std::string list;
    if (!host_read_text("/sys/kernel/debug/x86/pat_memtype_list", list)) {
        return false;
    }
    size_t at = 0;
    while ((at = list.find("[mem 0x", at)) != std::string::npos) {
        unsigned long long start = 0, end = 0;
        char type[32] = {};
        if (std::sscanf(list.c_str() + at, "[mem 0x%llx-0x%llx] %31s", &start, &end, type) == 3 &&
            block.address >= start && block.address + block.size <= end &&
            std::strcmp(type, "write-combining") == 0) {
            return true;
        }
        ++at;
    }
    return false;
}

std::string block_text(const MemoryBlock& block, uint16_t offset, uint16_t count) {
    return hex_text(static_cast<uint64_t>(block.address) + offset, 8) + " " +
           std::to_string(count) + " bytes";
}

void close_block() {
    if (mapped != nullptr) {
        munmap(mapped, mapped_length);
        mapped = nullptr;
    }
    if (block_fd >= 0) {
        ::close(block_fd);
        block_fd = -1;
    }
    block_bytes = nullptr;
}

} // namespace

void host_write_timing_close() {
    close_block();
}

namespace host_end {

const char* write_clock_start(WriteClock& clock) {
    clock.rate_khz = 1000000; // nanoseconds
    clock.modelled = false;
    return nullptr;
}

uint32_t write_clock_read() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000000000u +
                                 static_cast<uint64_t>(now.tv_nsec));
}

const char* memory_block_open(MemoryBlock& block) {
    close_block();
    std::string path;
    uint64_t offset = 0;
    if (!locate(block, path, offset)) {
        return refuse(errno == ENXIO ? "no PCI region holds it" : "/sys/bus/pci/devices", errno);
    }
    // A resource file by its own name: the line is short, the device known.
    std::string name = path.compare(0, 5, "/sys/") == 0 ? path.substr(path.rfind('/') + 1) : path;
    block_fd = ::open(host_path(path).c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
    if (block_fd < 0) {
        return refuse(name, errno);
    }
    uint64_t start = offset & ~(PAGE - 1);
    mapped_length = static_cast<size_t>(offset - start + block.size + PAGE - 1) & ~(PAGE - 1);
    void* at = mmap(nullptr, mapped_length, PROT_READ | PROT_WRITE, MAP_SHARED, block_fd,
                    static_cast<off_t>(start));
    if (at == MAP_FAILED) {
        int error = errno;
        close_block();
        return refuse(name + ": mmap", error);
    }
    mapped = static_cast<uint8_t*>(at);
    block_bytes = mapped + (offset - start);
    mapping_type = reserved_write_combining(block) ? "WC" : "UC-";
    block.mapping = mapping_type.c_str();
    host_trace("write timing: " + path + " mapped at " + hex_text(offset, 8) + ", " + mapping_type);
    return nullptr;
}

bool memory_block_read(const MemoryBlock& block, uint16_t offset, uint8_t* bytes, uint16_t count) {
    bool done = guarded([&] {
        for (uint16_t i = 0; i < count; ++i) {
            bytes[i] = block_bytes[offset + i];
        }
    });
    host_trace("memory read " + block_text(block, offset, count) + (done ? "" : " faults"));
    return done;
}

bool memory_block_write(const MemoryBlock& block, uint16_t offset, const uint8_t* bytes,
                        uint16_t count) {
    bool done = guarded([&] {
        for (uint16_t i = 0; i < count; ++i) {
            block_bytes[offset + i] = bytes[i];
        }
    });
    host_trace("memory write " + block_text(block, offset, count) + (done ? "" : " faults"));
    return done;
}

bool memory_block_fill(const MemoryBlock& block, uint32_t pattern, WriteMethod method) {
    volatile uint32_t* dwords = reinterpret_cast<volatile uint32_t*>(block_bytes);
    size_t count = block.size / 4;
    bool done = guarded([&] {
        if (method == WRITE_MOVES) {
            for (size_t i = 0; i < count; ++i) {
                dwords[i] = pattern;
            }
            return;
        }
#if defined(__i386__) || defined(__x86_64__)
        void* at = const_cast<uint32_t*>(dwords);
        size_t n = count;
        asm volatile("cld\n\trep stosl" : "+D"(at), "+c"(n) : "a"(pattern) : "memory");
#else
        for (size_t i = 0; i < count; ++i) {
            dwords[i] = pattern;
        }
#endif
    });
    if (host_tracing()) {
        host_trace("fill " + block_text(block, 0, block.size) + " := " + hex_text(pattern, 8) +
                   (method == WRITE_MOVES ? " by mov" : " by rep stosd") + (done ? "" : " faults"));
    }
    return done;
}

void memory_block_close(MemoryBlock&) {
    close_block();
}

} // namespace host_end

extern const WriteTimingEnd HOST_WRITE_TIMING;
const WriteTimingEnd HOST_WRITE_TIMING = {
    .clock_start = host_end::write_clock_start,
    .clock_read = host_end::write_clock_read,
    .block_open = host_end::memory_block_open,
    .block_read = host_end::memory_block_read,
    .block_write = host_end::memory_block_write,
    .block_fill = host_end::memory_block_fill,
    .block_close = host_end::memory_block_close,
};
