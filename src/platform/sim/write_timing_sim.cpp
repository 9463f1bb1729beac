// The simulated machine's end of platform/write_timing.h: its time-stamp
// counter, the PIT's channel 2, and the memory W writes, timed on the bus
// model (SimBusModel, docs/dos.md). The counter advances only by what the
// model charges: an I/O port access, and each 32-byte line a fill writes,
// at the cost its memory type and way of writing take. So W's calibration
// and timing loop give the model's figures as they give a real machine's.
#include "platform/write_timing.h"

#include <cstring>

#include "mtrr/memory_type_rules.h"
#include "mtrr/register_map.h"
#include "platform/linux/hardware_ends.h"
#include "platform/sim/machine.h"

namespace {

const uint64_t PAGE = 4096;
const uint32_t PIT_HZ = 1193182;
const uint16_t LINE = 32;

SimMachine& m() {
    return *sim;
}

// What a byte of memory holds before a run writes it: any fixed,
// address-dependent value shows a restore that is not byte for byte.
uint8_t power_on_byte(uint64_t address) {
    return static_cast<uint8_t>(address * 37 + (address >> 8) * 11 + 5);
}

// Whether memory answers at the address: the VGA's text memory
// (B8000h..BFFFFh in a colour mode) and the memory base address registers
// of the PCI functions (the display adapter's only when it decodes its
// frame buffer).
bool decoded(const SimMachine& machine, uint64_t address) {
    if (address >= 0xB8000 && address < 0xC0000) {
        return true;
    }
    for (const SimPciFunction& f : machine.pci) {
        bool display = f.config[0x0B] == 0x03;
        for (int reg = 0x10; reg <= 0x24; reg += 4) {
            uint32_t bar = sim_config_dword(f, reg);
            // The bits a write can change: the address bits of the region.
            uint32_t mask = static_cast<uint32_t>(f.writable[reg]) | f.writable[reg + 1] << 8 |
                            f.writable[reg + 2] << 16 |
                            static_cast<uint32_t>(f.writable[reg + 3]) << 24;
            if ((bar & 1) != 0 || (mask & 0xFFFFFFF0u) == 0 || (bar & 0xFFFFFFF0u) == 0) {
                continue; // I/O, not implemented, or not placed
            }
            uint64_t base = bar & 0xFFFFFFF0u;
            uint64_t size = static_cast<uint64_t>(~(mask | 0xFu)) + 1;
            if (address >= base && address < base + size) {
                return !display || machine.frame_buffer_decodes;
            }
        }
    }
    return false;
}

SimMemoryPage* page_of(SimMachine& machine, uint64_t address, bool create) {
    uint64_t start = address & ~(PAGE - 1);
    for (SimMemoryPage& page : machine.memory) {
        if (page.address == start) {
            return &page;
        }
    }
    if (!create) {
        return nullptr;
    }
    if (machine.memory.size() == SIM_MEMORY_PAGES) {
        throw std::length_error("a simulated machine holds no more of these");
    }
    SimMemoryPage& page = machine.memory.emplace_back();
    page.address = start;
    for (uint64_t i = 0; i < PAGE; ++i) {
        page.bytes[i] = power_on_byte(start + i);
    }
    return &page;
}

uint8_t read_byte(SimMachine& machine, uint64_t address) {
    if (!decoded(machine, address)) {
        return 0xFF; // nothing answers: the bus reads all ones
    }
    SimMemoryPage* page = page_of(machine, address, false);
    return page != nullptr ? page->bytes[address & (PAGE - 1)] : power_on_byte(address);
}

void write_byte(SimMachine& machine, uint64_t address, uint8_t value) {
    if (decoded(machine, address)) {
        page_of(machine, address, true)->bytes[address & (PAGE - 1)] = value;
    }
}

// A test's injected fault on this access: logged, nothing changed.
bool faults(const std::string& access) {
    if (m().inject_fault_at_memory_access > 0 && --m().inject_fault_at_memory_access == 0) {
        sim_log(m(), access + " faults (injected)");
        return true;
    }
    return false;
}

// Core clocks for the whole fill: each line costs what the slower of the
// processor and the bus takes.
uint64_t fill_cycles(const SimMachine& machine, uint64_t address, uint16_t size, WriteMethod method,
                     std::string& how) {
    const SimBusModel& bus = machine.bus;
    const SimMsr* control = machine.msrs.find(FAST_STRING_CONTROL);
    bool fast = control == machine.msrs.end() || (control->value & FAST_STRINGS_OFF) == 0;
    uint64_t processor = method == WRITE_MOVES ? bus.move_cycles
                         : fast                ? bus.fast_string_cycles
                                               : bus.string_cycles;
    uint8_t type = sim_memory_type(machine, address);
    uint64_t pci_clocks = type == 6   ? 0
                          : type == 1 ? bus.combined_pci_clocks
                                      : bus.uncached_pci_clocks;
    uint64_t lines = size / LINE;
    uint64_t on_bus = lines * pci_clocks * bus.core_hz / bus.pci_hz;
    uint64_t in_processor = lines * processor;
    how = std::string(method == WRITE_MOVES ? "mov"
                      : fast                ? "rep stosd (fast strings)"
                                            : "rep stosd") +
          ", type " + hex_text(type, 2);
    return on_bus > in_processor ? on_bus : in_processor;
}

std::string block_text(const MemoryBlock& block, uint16_t offset, uint16_t count) {
    return hex_text(static_cast<uint64_t>(block.address) + offset, 8) + " " +
           std::to_string(count) + " bytes";
}

} // namespace

bool sim_timer_port(uint16_t port) {
    return port == 0x42 || port == 0x43 || port == 0x61;
}

uint8_t sim_timer_port_read(SimMachine& machine, uint16_t port) {
    if (port != 0x61) {
        return 0xFF; // the count's read-back is not modelled
    }
    // OUT2 rises when channel 2 has counted its count down (mode 0).
    bool out = false;
    if (machine.pit_counting) {
        uint64_t elapsed = machine.tsc - machine.pit_loaded_at;
        uint64_t count = machine.pit_count == 0 ? 65536 : machine.pit_count;
        out = elapsed * PIT_HZ >= count * machine.bus.core_hz;
    }
    return static_cast<uint8_t>((machine.port_61 & 0x03) | (out ? 0x20 : 0x00));
}

void sim_timer_port_write(SimMachine& machine, uint16_t port, uint8_t value) {
    if (port == 0x61) {
        machine.port_61 = value;
    } else if (port == 0x43) {
        // Channel 2, low byte then high byte: the count starts again.
        if ((value & 0xC0) == 0x80) {
            machine.pit_bytes_written = 0;
            machine.pit_counting = false;
        }
    } else {
        if (machine.pit_bytes_written == 0) {
            machine.pit_count = value;
            machine.pit_bytes_written = 1;
        } else {
            machine.pit_count = static_cast<uint16_t>(machine.pit_count | value << 8);
            machine.pit_bytes_written = 0;
            // Mode 0 counts from the high byte on while the gate is high.
            machine.pit_counting = (machine.port_61 & 0x01) != 0;
            machine.pit_loaded_at = machine.tsc;
        }
    }
}

uint8_t sim_memory_type(const SimMachine& machine, uint64_t address) {
    auto msr = [&](uint32_t index) {
        const SimMsr* r = machine.msrs.find(index);
        return r == machine.msrs.end() ? 0 : r->value;
    };
    MtrrRegisters registers = {};
    registers.address_bits = 36;
    uint64_t cap = msr(MTRR_CAP), def = msr(MTRR_DEF_TYPE);
    registers.enabled = (def & DEF_TYPE_E) != 0;
    registers.default_type = static_cast<MemoryType>(def);
    bool fixed = (cap & MTRR_CAP_FIXED) != 0;
    registers.fixed_enabled = fixed && registers.enabled && (def & DEF_TYPE_FE) != 0;
    for (int r = 0; r < FIXED_RANGE_REGISTER_COUNT && fixed; ++r) {
        uint64_t value = msr(FIXED_RANGE_REGISTERS[r].msr);
        registers.fixed_low[r] = static_cast<uint32_t>(value);
        registers.fixed_high[r] = static_cast<uint32_t>(value >> 32);
    }
    registers.variable.count = static_cast<uint8_t>(cap & MTRR_CAP_VARIABLE_COUNT);
    for (uint8_t n = 0; n < registers.variable.count; ++n) {
        uint64_t base = msr(mtrr_phys_base(n)), mask = msr(mtrr_phys_mask(n));
        VariableRange& range = registers.variable.ranges[n];
        range.valid = (mask & PHYS_MASK_VALID) != 0;
        range.mask = mask & ~0xFFFull;
        range.base = base & ~0xFFFull;
        range.type = static_cast<MemoryType>(base);
    }
    MemoryTypePart part;
    memory_type_part(registers, address, part);
    return part.type;
}

namespace sim_end {

const char* write_clock_start(WriteClock& clock) {
    clock.rate_khz = 0; // the time-stamp counter: calibrated by the program
    clock.modelled = true;
    return nullptr;
}

uint32_t write_clock_read() {
    if (sim_logging(m())) {
        sim_log(m(), "rdtsc -> " + hex_text(m().tsc, 16));
    }
    sim_step(m(), 2);
    return static_cast<uint32_t>(m().tsc);
}

const char* memory_block_open(MemoryBlock& block) {
    block.mapping = nullptr; // real mode: no mapping of its own
    return nullptr;
}

bool memory_block_read(const MemoryBlock& block, uint16_t offset, uint8_t* bytes, uint16_t count) {
    if (faults("memory read " + block_text(block, offset, count))) {
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        bytes[i] = read_byte(m(), block.address + offset + i);
    }
    sim_log(m(), "memory read " + block_text(block, offset, count));
    return true;
}

bool memory_block_write(const MemoryBlock& block, uint16_t offset, const uint8_t* bytes,
                        uint16_t count) {
    if (faults("memory write " + block_text(block, offset, count))) {
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        write_byte(m(), block.address + offset + i, bytes[i]);
    }
    sim_log(m(), "memory write " + block_text(block, offset, count));
    return true;
}

bool memory_block_fill(const MemoryBlock& block, uint32_t pattern, WriteMethod method) {
    if (faults("fill " + block_text(block, 0, block.size))) {
        return false;
    }
    for (uint16_t i = 0; i < block.size; ++i) {
        write_byte(m(), block.address + i, static_cast<uint8_t>(pattern >> (8 * (i & 3))));
    }
    std::string how;
    uint64_t cycles = fill_cycles(m(), block.address, block.size, method, how);
    m().tsc += cycles;
    sim_log(m(), "fill " + block_text(block, 0, block.size) + " := " + hex_text(pattern, 8) +
                     " by " + how + ": " + std::to_string(cycles) + " cycles");
    return true;
}

void memory_block_close(MemoryBlock&) {}

} // namespace sim_end

extern const WriteTimingEnd SIM_WRITE_TIMING;
const WriteTimingEnd SIM_WRITE_TIMING = {
    .clock_start = sim_end::write_clock_start,
    .clock_read = sim_end::write_clock_read,
    .block_open = sim_end::memory_block_open,
    .block_read = sim_end::memory_block_read,
    .block_write = sim_end::memory_block_write,
    .block_fill = sim_end::memory_block_fill,
    .block_close = sim_end::memory_block_close,
};
