// The simulated processors and the ports the processor probes reach: the
// master interrupt controller's mask (21h) and the Cyrix configuration pair
// (22h index, 23h data).
#include "platform/sim/processor_models.h"

#include <cstring>

namespace {

// Answers, for one chosen x86 processor, what CPUID returns, which flags a compare or a divide
// leaves behind, and what port reads and writes do. The queries go through sim_processor, which
// picks the definition afresh on each call, so the constant model data stays apart from the
// changing state in SimMachine. sim_reset_processor has to run before port traffic: it loads the
// interrupt mask, the Cyrix index and the Cyrix registers that sim_port_read and sim_port_write
// then share. The two flag functions rewrite machine.flags in place and also return it.
const char* const INTEL = "GenuineIntel";
const char* const AMD = "AuthenticAMD";
const char* const CYRIX = "CyrixInstead";

// CPUID leaf 1 EDX. The Pentium Pro's APIC bit reads 0 with the local APIC
// disabled by the BIOS, as on most uniprocessor boards.
const uint32_t PPRO_FEATURES = 0x0000F9FF;
// The Pentium Pro word plus bit 23 (MMX): 0000F9FFh + 00800000h = 0080F9FFh.
const uint32_t PENTIUM_II_FEATURES = 0x0080F9FF;
const uint32_t PENTIUM_4_FEATURES = 0x3FEBFBFF;
const uint32_t P5_FEATURES = 0x000001BF;
// The P5 word plus bit 9 (APIC): 1BFh + 200h = 3BFh. The P55C word below adds bit 23 (MMX) to this
// one.
const uint32_t P54C_FEATURES = 0x000003BF;
const uint32_t P55C_FEATURES = 0x008003BF;
const uint32_t FPU_ONLY = 0x00000001;

// Both flag functions clear exactly these bits before setting their own, so the other bits, such
// as the interrupt flag, keep their values.
const uint16_t ARITHMETIC_FLAGS = 0x08D5; // CF PF AF ZF SF OF
const uint16_t FLAG_PF = 0x0004;
const uint16_t FLAG_AF = 0x0010;
const uint16_t FLAG_ZF = 0x0040;

// What port 21h reads after a reset, until a write replaces it.
const uint8_t PIC_RESET_MASK = 0xB8;
const uint64_t IBM_OPERATION_REGISTER = 0x0000000000000080;

using P = SimPortPair;

// What a model leaves out is false or 0: no RDMSR, no MTRRs, ports 22h/23h
// floating.
const SimProcessorDefinition MODELS[] = {
    {.name = "ppro",
     .description = "Intel Pentium Pro, family 6 model 1 stepping 9 (the default)",
     .vendor = INTEL,
     .signature = 0x0619,
     .features = PPRO_FEATURES,
     .rdmsr = true,
     .mtrrs = true},
    {.name = "ppro-sa1",
     .description = "Intel Pentium Pro, family 6 model 1 stepping 7 (sA1)",
     .vendor = INTEL,
     .signature = 0x0617,
     .features = PPRO_FEATURES,
     .rdmsr = true,
     .mtrrs = true},
    {.name = "pentium2",
     .description = "Intel Pentium II (Klamath), family 6 model 3 stepping 4",
     .vendor = INTEL,
     .signature = 0x0634,
     .features = PENTIUM_II_FEATURES,
     .rdmsr = true,
     .mtrrs = true},
    {.name = "pentium4",
     .description = "Intel Pentium 4 (Willamette), family 15 model 0 stepping 7",
     .vendor = INTEL,
     .signature = 0x0F07,
     .features = PENTIUM_4_FEATURES,
     .rdmsr = true},
    {.name = "pentium",
     .description = "Intel Pentium (P54C), model 2 stepping 5: C2 step",
     .vendor = INTEL,
     .signature = 0x0525,
     .features = P54C_FEATURES,
     .rdmsr = true},
    {.name = "pentium-b1",
     .description = "Intel Pentium (P54C), model 2 stepping 1: B1 step",
     .vendor = INTEL,
     .signature = 0x0521,
     .features = P54C_FEATURES,
     .rdmsr = true},
    {.name = "pentium-b3",
     .description = "Intel Pentium (P54C), model 2 stepping 2: B3 step",
     .vendor = INTEL,
     .signature = 0x0522,
     .features = P54C_FEATURES,
     .rdmsr = true},
    {.name = "pentium-b5",
     .description = "Intel Pentium (P54C), model 2 stepping 4: B5 step",
     .vendor = INTEL,
     .signature = 0x0524,
     .features = P54C_FEATURES,
     .rdmsr = true},
    {.name = "pentium-s6",
     .description = "Intel Pentium (P54C), model 2 stepping 6: no step name",
     .vendor = INTEL,
     .signature = 0x0526,
     .features = P54C_FEATURES,
     .rdmsr = true},
    {.name = "pentium-odp",
     .description = "Intel Pentium OverDrive (P54C), type 2 model 2 stepping 5",
     .vendor = INTEL,
     .signature = 0x2525,
     .features = P54C_FEATURES,
     .rdmsr = true},
    {.name = "p5",
     .description = "Intel Pentium (P5, 60/66 MHz), model 1 stepping 3: B1 step",
     .vendor = INTEL,
     .signature = 0x0513,
     .features = P5_FEATURES,
     .rdmsr = true},
    {.name = "p5-c1",
     .description = "Intel Pentium (P5), model 1 stepping 5: C1 step",
     .vendor = INTEL,
     .signature = 0x0515,
     .features = P5_FEATURES,
     .rdmsr = true},
    {.name = "p5-d1",
     .description = "Intel Pentium (P5), model 1 stepping 7: D1 step",
     .vendor = INTEL,
     .signature = 0x0517,
     .features = P5_FEATURES,
     .rdmsr = true},
    {.name = "p5-odp",
     .description = "Intel Pentium OverDrive (P5), type 2 model 1 stepping 3",
     .vendor = INTEL,
     .signature = 0x2513,
     .features = P5_FEATURES,
     .rdmsr = true},
    {.name = "pentium-mmx",
     .description = "Intel Pentium MMX (P55C), model 4 stepping 3",
     .vendor = INTEL,
     .signature = 0x0543,
     .features = P55C_FEATURES,
     .rdmsr = true},
    {.name = "i486dx4",
     .description = "Intel i486DX4 with CPUID, family 4 model 8",
     .vendor = INTEL,
     .signature = 0x0480,
     .features = FPU_ONLY},
    {.name = "am5x86",
     .description = "AMD Am5x86 (x4, write-through), family 4 model 14",
     .vendor = AMD,
     .signature = 0x04E4,
     .features = FPU_ONLY},
    {.name = "am5x86-wb",
     .description = "AMD Am5x86 (x4, write-back), family 4 model 15",
     .vendor = AMD,
     .signature = 0x04F4,
     .features = FPU_ONLY},
    {.name = "am486dx4",
     .description = "AMD Am486DX4, family 4 model 8",
     .vendor = AMD,
     .signature = 0x0484,
     .features = FPU_ONLY},
    {.name = "k5",
     .description = "AMD K5 (5k86), family 5 model 1",
     .vendor = AMD,
     .signature = 0x0511,
     .features = 0x000021BF,
     .rdmsr = true},
    {.name = "k6",
     .description = "AMD K6, family 5 model 6",
     .vendor = AMD,
     .signature = 0x0562,
     .features = 0x008001BF,
     .rdmsr = true},
    {.name = "umc",
     .description = "UMC U5D, family 4 model 1",
     .vendor = "UMC UMC UMC ",
     .signature = 0x0412,
     .features = FPU_ONLY},
    {.name = "nexgen",
     .description = "NexGen Nx586, family 5 (vendor not mapped)",
     .vendor = "NexGenDriven",
     .signature = 0x0502,
     .features = 0x00000000},
    {.name = "winchip",
     .description = "IDT WinChip C6, family 5 model 4 (vendor not mapped)",
     .vendor = "CentaurHauls",
     .signature = 0x0541,
     .features = 0x008000B5,
     .rdmsr = true},
    {.name = "via-c3",
     .description = "VIA Cyrix III (Samuel), family 6 model 6 (vendor not mapped)",
     .vendor = "CentaurHauls",
     .signature = 0x0665,
     .features = 0x00803135,
     .rdmsr = true},
    {.name = "cyrix-6x86",
     .description = "Cyrix 6x86 with CPUID on (CyrixInstead), DIR0 31h",
     .vendor = CYRIX,
     .signature = 0x0520,
     .features = FPU_ONLY,
     .division_keeps_flags = true,
     .ports = P::CyrixRegisters,
     .answering = 16,
     .dir0 = 0x31,
     .dir1 = 0x16},
    {.name = "cx5x86-nocpuid",
     .description = "Cyrix 5x86 without CPUID, DIR0 29h",
     .vendor = nullptr,
     .division_keeps_flags = true,
     .ports = P::CyrixRegisters,
     .answering = 16,
     .dir0 = 0x29,
     .dir1 = 0x04},
    {.name = "cx486-nocpuid",
     .description = "Cyrix Cx486DX without CPUID, DIR0 1Ah",
     .vendor = nullptr,
     .division_keeps_flags = true,
     .ports = P::CyrixRegisters,
     .answering = 16,
     .dir0 = 0x1A,
     .dir1 = 0x05},
    {.name = "cx486slc",
     .description = "Cyrix Cx486SLC without CPUID: no configuration register answers",
     .vendor = nullptr,
     .division_keeps_flags = true},
    {.name = "i486-mirror",
     .description = "Intel 486 without CPUID; ports 22h/23h mirror the interrupt controller",
     .vendor = nullptr,
     .ports = P::PicMirror},
    {.name = "i486-float",
     .description = "Intel 486 without CPUID; ports 22h/23h float (FFh)",
     .vendor = nullptr},
    {.name = "ibm-nocpuid",
     .description = "IBM 486SLC2 without CPUID, with MSR 1000h",
     .vendor = nullptr,
     .rdmsr = true,
     .ibm_msr = true},
};

// Packs four vendor bytes starting at first into a register, lowest address in the lowest byte, as
// CPUID returns them. Walking i from 3 down shifts the last byte to the top: "Genu" (47h 65h 6Eh
// 75h) gives 756E6547h. sim_cpuid calls it with first up to 8, so a custom definition's vendor
// must have at least 12 readable bytes.
uint32_t vendor_register(const char* vendor, int first) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        // The cast to an unsigned byte matters: where char is signed, a byte of 80h or more would
        // sign-extend and set the bits already gathered above it.
        value = (value << 8) | static_cast<uint8_t>(vendor[first + i]);
    }
    return value;
}

// A Cyrix processor decodes 22h/23h only for its own indexes (C0h up). Every
// data access at 23h needs a fresh index at 22h: a second access without one
// goes off-chip (reads FFh, writes are lost), which index 00h stands for.
const uint8_t FIRST_ON_CHIP_INDEX = 0xC0;
// Any value below C0h would fail the range checks in the port functions in the same way; 00h
// serves as the marker for a used-up index.
const uint8_t NO_INDEX = 0x00;

// Reads and clears the index in one step, so one write to 22h pays for a single access at 23h.
// Reads and writes of the data port both go through here, so a read also uses up the index a later
// write would have needed.
uint8_t take_cyrix_index(SimMachine& machine) {
    uint8_t index = machine.cyrix_index;
    machine.cyrix_index = NO_INDEX;
    return index;
}

bool even_parity(uint8_t value) {
    int bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits += (value >> i) & 1;
    }
    return bits % 2 == 0;
}

} // namespace

// Returns a pointer into the constant MODELS table, so it stays valid for the whole run and must
// not be freed. Names match exactly, including case. The pointer comparison is only a shortcut for
// a name taken from the table itself; any other name reaches strcmp and so must be a terminated
// string, not null.
const SimProcessorDefinition* sim_processor_definition(const char* name) {
    for (const SimProcessorDefinition& model : MODELS) {
        if (name == model.name || std::strcmp(name, model.name) == 0) {
            return &model;
        }
    }
    return nullptr;
}

// The custom definition wins over machine.cpu and is returned by reference, so it must outlive its
// use by the machine. Because the lookup is repeated on each call, a new machine.cpu changes CPUID
// and port decoding at once, but the Cyrix registers still hold the old contents until
// sim_reset_processor runs.
const SimProcessorDefinition& sim_processor(const SimMachine& machine) {
    if (machine.custom_processor != nullptr) {
        return *machine.custom_processor;
    }
    const SimProcessorDefinition* model = sim_processor_definition(machine.cpu);
    // The fallback is tied to position: the row placed first in MODELS is the default processor.
    return model != nullptr ? *model : MODELS[0];
}

// The list is built on the first call, in table order, and the same vector is returned afterwards,
// so callers may keep the reference.
const std::vector<SimProcessorModel>& sim_processor_models() {
    static const std::vector<SimProcessorModel> models = [] {
        std::vector<SimProcessorModel> list;
        for (const SimProcessorDefinition& model : MODELS) {
            list.push_back({model.name, model.description});
        }
        return list;
    }();
    return models;
}

// Lets a caller detect a misspelt name, which sim_processor would silently turn into the default
// model.
bool sim_processor_exists(const std::string& name) {
    return sim_processor_definition(name.c_str()) != nullptr;
}

// Puts the processor-dependent state into its reset condition for the definition now in force, so
// choose the processor first. Only MSR 1000h is touched among the MSRs, and only for a model with
// ibm_msr.
void sim_reset_processor(SimMachine& machine) {
    const SimProcessorDefinition& cpu = sim_processor(machine);
    machine.pic_mask = PIC_RESET_MASK;
    machine.cyrix_index = NO_INDEX;
    // Zeroed for each model, so register values from a previously selected Cyrix processor do not
    // linger in the machine.
    for (uint8_t& r : machine.cyrix_registers) {
        r = 0;
    }
    if (cpu.ports == SimPortPair::CyrixRegisters) {
        // Unimplemented indexes float; the answering configuration registers
        // hold small values (never FFh), DIR0 and DIR1 the identification.
        for (uint8_t& r : machine.cyrix_registers) {
            r = 0xFF;
        }
        // C0h gets 10h, C3h gets 13h and CFh gets 1Fh. The limit of 16 keeps a larger answering
        // count in a custom definition from running past CFh.
        for (int i = 0; i < cpu.answering && i < 16; ++i) {
            machine.cyrix_registers[0xC0 + i] = static_cast<uint8_t>(0x10 + i);
        }
        // Has to follow the FFh fill, which would otherwise erase the identification. For
        // cyrix-6x86, FEh then reads 31h and FFh reads 16h.
        machine.cyrix_registers[0xFE] = cpu.dir0;
        machine.cyrix_registers[0xFF] = cpu.dir1;
    }
    if (cpu.ibm_msr) {
        machine.msrs[0x1000] = IBM_OPERATION_REGISTER;
    }
}

SimFault sim_cpuid(SimMachine& machine, uint32_t leaf, CpuidRegisters& regs) {
    const SimProcessorDefinition& cpu = sim_processor(machine);
    // Returns before regs is cleared, so on SIM_UD the caller's registers keep their old contents.
    if (cpu.vendor == nullptr) {
        return SIM_UD;
    }
    // A leaf above 1 still returns SIM_OK, with these four zeros as its answer.
    regs = {0, 0, 0, 0};
    if (leaf == 0) {
        regs.eax = 1; // highest standard leaf
        regs.ebx = vendor_register(cpu.vendor, 0);
        // The vendor text runs through EBX, EDX, ECX in that order, so bytes 4 to 7 go to EDX, not
        // ECX.
        regs.edx = vendor_register(cpu.vendor, 4);
        regs.ecx = vendor_register(cpu.vendor, 8);
    } else if (leaf == 1) {
        regs.eax = cpu.signature;
        regs.edx = cpu.features;
    }
    return SIM_OK;
}

// Starting from flags 0202h, the result is 0246h. The outcome does not depend on the processor
// model.
uint16_t sim_flags_after_compare(SimMachine& machine) {
    // CMP AX,AX with AX = 0: ZF and PF set, CF, AF, SF and OF clear.
    machine.flags = static_cast<uint16_t>((machine.flags & ~ARITHMETIC_FLAGS) | FLAG_ZF | FLAG_PF);
    return machine.flags;
}

// Sets the flags only; the quotient and remainder are not returned. With DX = 0, AX = 7 and
// divisor 2 the quotient is 3, whose two set bits are even parity, so flags 0246h become 0216h.
// With AX = 5 the quotient 2 has one set bit, PF stays clear and the result is 0212h. A model that
// keeps its flags returns them before any of this.
uint16_t sim_flags_after_divide(SimMachine& machine, uint16_t dx, uint16_t ax, uint16_t divisor) {
    if (sim_processor(machine).division_keeps_flags) {
        return machine.flags;
    }
    // Intel leaves the flags undefined after DIV; this model's pattern: CF,
    // ZF, SF and OF clear, AF set, PF from the quotient's low byte.
    uint32_t dividend = (static_cast<uint32_t>(dx) << 16) | ax;
    // A zero divisor raises no fault here; it counts as quotient 0, which has even parity and so
    // sets PF.
    uint32_t quotient = divisor != 0 ? dividend / divisor : 0;
    uint16_t result = FLAG_AF;
    if (even_parity(static_cast<uint8_t>(quotient))) {
        result |= FLAG_PF;
    }
    machine.flags = static_cast<uint16_t>((machine.flags & ~ARITHMETIC_FLAGS) | result);
    return machine.flags;
}

// Timer ports are tried first and port 21h next, so both work the same whatever the processor. On
// cyrix-6x86 after a reset, writing C3h to 22h makes the next read of 23h give 13h, and a second
// read gives FFh because the first used up the index. Reading 22h there gives FFh and leaves the
// index alone.
uint8_t sim_port_read(SimMachine& machine, uint16_t port) {
    if (sim_timer_port(port)) {
        return sim_timer_port_read(machine, port);
    }
    SimPortPair pair = sim_processor(machine).ports;
    if (port == 0x21) {
        return machine.pic_mask;
    }
    if (pair == SimPortPair::PicMirror) {
        // 22h reads as 20h (the request register, nothing pending), 23h as 21h.
        return port == 0x23 ? machine.pic_mask : port == 0x22 ? 0x00 : 0xFF;
    }
    if (pair == SimPortPair::CyrixRegisters && port == 0x23) {
        uint8_t index = take_cyrix_index(machine);
        return index >= FIRST_ON_CHIP_INDEX ? machine.cyrix_registers[index] : 0xFF;
    }
    return 0xFF;
}

// A write that matches no branch is dropped without a report, such as 22h on a mirroring board.
// With PicMirror, 23h and 21h change the same mask, so a value written through one reads back
// through the other.
void sim_port_write(SimMachine& machine, uint16_t port, uint8_t value) {
    SimPortPair pair = sim_processor(machine).ports;
    if (sim_timer_port(port)) {
        sim_timer_port_write(machine, port, value);
    } else if (port == 0x21 || (pair == SimPortPair::PicMirror && port == 0x23)) {
        machine.pic_mask = value;
    } else if (pair == SimPortPair::CyrixRegisters && port == 0x22) {
        machine.cyrix_index = value;
    } else if (pair == SimPortPair::CyrixRegisters && port == 0x23) {
        uint8_t index = take_cyrix_index(machine);
        // The index is already used up at this point, so a write with an index below C0h is lost
        // and the next access needs a new one.
        if (index >= FIRST_ON_CHIP_INDEX) {
            machine.cyrix_registers[index] = value;
        }
    }
}

bool sim_has_rdmsr(const SimMachine& machine) {
    return sim_processor(machine).rdmsr;
}

// A separate setting, not derived from the CPUID features or from rdmsr: pentium4 has RDMSR and
// reports feature bit 12 (MTRR), yet answers false here.
bool sim_processor_has_mtrrs(const SimMachine& machine) {
    return sim_processor(machine).mtrrs;
}
