// Processor identification. Three methods in a fixed order: CPUID (under an
// invalid-opcode trap, since a processor without it raises #UD), the Cyrix
// configuration registers (cyrix_probe.cpp) and IBM's register 1000h.
#include "cpu/identify.h"

#include "platform/text_helpers.h"

ProcessorInfo processor_info;
ProcessorInfo working_info;

// One copy of the assignment that most names take.
[[gnu::noinline]] void name_processor(const char* name) {
    text_assign(working_info.name, name);
}

namespace {

FarPointer saved_trap_vector;      // vector 06h before the trap went in
uint8_t trap_skip_length;          // bytes invalid_opcode_trap steps over
volatile bool invalid_opcode_seen; // set by invalid_opcode_trap, on 06h or 0Dh

FarPointer saved_probe_fault_vector; // vector 0Dh before the IBM probe

const uint8_t INVALID_OPCODE_VECTOR = 0x06;
const uint8_t GENERAL_PROTECTION_VECTOR = 0x0D;
// CPUID (0Fh A2h) and RDMSR (0Fh 32h) are both two bytes long: the trap
// steps over that many.
const uint8_t PROBED_INSTRUCTION_LENGTH = 2;

// The short texts kept in the entries: four-byte pointers and the texts
// apart would take more.
struct VendorPrefix {
    char prefix[4]; // upper-cased first three characters of the vendor string
    char code[4];
};

const VendorPrefix VENDOR_PREFIXES[] = {
    {"UMC", "UMC"}, {"GEN", "INT"}, {"AUT", "AMD"}, {"CYR", "CYR"}, {"IBM", "IBM"},
};

// By vendor code: the code (three characters) and a 0, the name and a 0, the entries one after
// the other (fixed-size entries would pad the names to the longest); the
// literal's own 0 ends the table. SGS, TEX and NEX are never produced by
// the vendor mapping; their names are kept so that the tables stay
// complete.
// clang-format off
const char FAMILY_4_NAMES[] =
    "UMC\0" "UM486\0"
    "INT\0" "i486\0"
    "AMD\0" "am486\0"
    "CYR\0" "Cx486\0"
    "IBM\0" "IBM486\0"
    "SGS\0" "ST486\0"
    "TEX\0" "TI486\0";
const char FAMILY_5_NAMES[] =
    "UMC\0" "UM586\0"
    "INT\0" "Pentium\0"
    "CYR\0" "CYR-M1\0"
    "IBM\0" "IBM586\0"
    "SGS\0" "ST586\0"
    "TEX\0" "TI586\0";
const char FAMILY_6_NAMES[] =
    "UMC\0" "UM686\0"
    "INT\0" "PPro\0"
    "CYR\0" "CYR-M1\0"
    "AMD\0" "AMD-K6\0"
    "SGS\0" "ST586\0"
    "TEX\0" "TI586\0"
    "NEX\0" "Nx686\0";
// clang-format on

// Suffixes of the 486 models 0 to 9, each with its 0, one after the other;
// an empty entry has none, nor has a later model.
const char FAMILY_4_SUFFIXES[] = "\0DX\0SX\0DX2\0SL\0SX2\0\0DX2-WB\0DX4\0DX4-WB";
const uint8_t FAMILY_4_SUFFIX_COUNT = 10;

// A stepping's name, as in " B1-Step".
struct SteppingName {
    uint8_t model;
    uint8_t stepping;
    char name[2];
};

const SteppingName PENTIUM_STEPPINGS[] = {
    {1, 3, {'B', '1'}}, {1, 5, {'C', '1'}}, {1, 7, {'D', '1'}}, {2, 1, {'B', '1'}},
    {2, 2, {'B', '3'}}, {2, 4, {'B', '5'}}, {2, 5, {'C', '2'}},
};

void name_by_vendor(const char* table) {
    for (const char* code = table; *code != 0;) {
        const char* name = code + 4; // three characters and the 0
        if (text_equals(working_info.vendor_code, code)) {
            name_processor(name);
            return;
        }
        code = name;
        while (*code++ != 0) {
        }
    }
}

// The detail of a family without names of its own: the family, the model
// and the stepping in hexadecimal, each after its label.
void detail_numbers(const char* const (&labels)[3]) {
    ProcessorInfo& w = working_info;
    const uint8_t values[3] = {w.family, w.model, w.stepping};
    text_clear(w.detail);
    for (uint8_t i = 0; i < 3; ++i) {
        text_append(w.detail, labels[i]);
        text_append(w.detail, hex_byte(values[i]));
    }
}

void name_family_4() {
    ProcessorInfo& w = working_info;
    name_processor("486");
    name_by_vendor(FAMILY_4_NAMES);
    if (text_equals(w.vendor_code, "AMD") && (w.model == 14 || w.model == 15)) {
        name_processor(w.model == 14 ? "Am5x86 (x4 WT)" : "Am5x86 (x4 WB)");
    } else {
        if (w.model < FAMILY_4_SUFFIX_COUNT) {
            const char* suffix = FAMILY_4_SUFFIXES;
            for (uint8_t m = 0; m < w.model; ++m) {
                while (*suffix++ != 0) {
                }
            }
            text_append(w.name, suffix);
        }
    }
    text_assign(w.detail, "/SLe");
}

void name_family_5() {
    ProcessorInfo& w = working_info;
    name_processor("586");
    if (text_equals(w.vendor_code, "AMD")) {
        name_processor(w.model >= 6 ? "AMD 6k86" : "AMD 5k86");
    } else {
        name_by_vendor(FAMILY_5_NAMES);
    }
    if (!text_equals(w.name, "Pentium")) {
        return;
    }
    if (w.model == 1) {
        text_assign(w.detail, " P5");
    } else if (w.model == 2) {
        text_assign(w.detail, "P54C");
    } else {
        return;
    }
    if (w.processor_type == 2) {
        text_append(w.detail, " ODP");
    }
    for (const SteppingName& s : PENTIUM_STEPPINGS) {
        if (s.model == w.model && s.stepping == w.stepping) {
            text_append(w.detail, " ");
            text_append(w.detail, s.name, 2);
            text_append(w.detail, "-Step");
            return;
        }
    }
    text_append(w.detail, "Step ");
    text_append(w.detail, int_to_text(w.stepping));
}

void name_family_6() {
    // Without a vendor of its own the name keeps whatever it held.
    name_by_vendor(FAMILY_6_NAMES);
    static const char* const LABELS[3] = {" Fam:", " Mod:", " Step:"};
    detail_numbers(LABELS);
}

void name_other_family() {
    name_processor("unbekannt");
    static const char* const LABELS[3] = {"Fam:", " Mod: ", " Step:"};
    detail_numbers(LABELS);
}

// Puts `handler` on `vector`; `found` keeps what the vector held.
void take_vector(uint8_t vector, TrapHandler handler, FarPointer& found) {
    found = get_interrupt_vector(vector);
    set_interrupt_vector(vector, trap_entry(vector, handler));
}

} // namespace

void invalid_opcode_trap(TrapFrame* frame) {
    invalid_opcode_seen = true;
    frame->ip = static_cast<uint16_t>(frame->ip + trap_skip_length);
}

void run_cpuid(uint32_t leaf, CpuidRegisters& regs, bool& available) {
    take_vector(INVALID_OPCODE_VECTOR, invalid_opcode_trap, saved_trap_vector);
    trap_skip_length = PROBED_INSTRUCTION_LENGTH;
    invalid_opcode_seen = false;
    regs = {0, 0, 0, 0}; // what a refused CPUID leaves
    cpu_cpuid(leaf, regs);
    set_interrupt_vector(INVALID_OPCODE_VECTOR, saved_trap_vector);
    available = !invalid_opcode_seen;
}

bool identify_with_cpuid() {
    ProcessorInfo& w = working_info;
    text_clear(w.detail);
    CpuidRegisters regs;
    bool available = false;
    run_cpuid(0, regs, available);
    if (!available) {
        text_assign(w.vendor_string, "NONE");
        name_processor("unbekannt");
        text_assign(w.detail, "no CPUID");
        return false;
    }
    // EBX, EDX, ECX byte for byte, the lowest first: a zero byte is a
    // character like any other.
    const uint32_t words[3] = {regs.ebx, regs.edx, regs.ecx};
    for (uint8_t i = 0; i < sizeof w.vendor_string.chars; ++i) {
        w.vendor_string.chars[i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
    }
    w.vendor_string.length = sizeof w.vendor_string.chars;

    run_cpuid(1, regs, available);
    w.stepping = static_cast<uint8_t>(regs.eax & 0x0F);
    w.model = static_cast<uint8_t>((regs.eax >> 4) & 0x0F);
    w.family = static_cast<uint8_t>((regs.eax >> 8) & 0x0F);
    w.processor_type = static_cast<uint8_t>((regs.eax >> 12) & 0x0F);
    w.feature_flags = regs.edx;

    char prefix[3];
    upper_case(w.vendor_string.chars, 3, prefix);
    text_assign(w.vendor_code, "???");
    for (const VendorPrefix& v : VENDOR_PREFIXES) {
        if (prefix[0] == v.prefix[0] && prefix[1] == v.prefix[1] && prefix[2] == v.prefix[2]) {
            text_assign(w.vendor_code, v.code);
        }
    }

    switch (w.family) {
    case 3:
        name_processor("i386");
        break;
    case 4:
        name_family_4();
        break;
    case 5:
        name_family_5();
        break;
    case 6:
        name_family_6();
        break;
    default:
        name_other_family();
        break;
    }
    return true;
}

bool probe_ibm() {
    take_vector(INVALID_OPCODE_VECTOR, invalid_opcode_trap, saved_trap_vector);
    // In real mode vector 0Dh also serves IRQ 5: interrupts stay off while
    // the probe's handler is on it.
    bool interrupts_were_on = disable_interrupts();
    take_vector(GENERAL_PROTECTION_VECTOR, invalid_opcode_trap, saved_probe_fault_vector);
    trap_skip_length = PROBED_INSTRUCTION_LENGTH;
    invalid_opcode_seen = false;

    uint32_t low; // only whether the read traps counts, not what it reads
    uint32_t high;
    cpu_rdmsr(IBM_PROBE_MSR, low, high);

    set_interrupt_vector(GENERAL_PROTECTION_VECTOR, saved_probe_fault_vector);
    restore_interrupts(interrupts_were_on);
    set_interrupt_vector(INVALID_OPCODE_VECTOR, saved_trap_vector);

    if (invalid_opcode_seen) {
        return false;
    }
    name_processor("IBM");
    text_assign(working_info.vendor_code, "IBM");
    return true;
}

void identify_processor(ProcessorInfo& info) {
    text_assign(info.name, "unbekannt");
    text_clear(info.vendor_code);
    text_clear(info.detail);
    info.family = 0;
    info.feature_flags = 0;
    if (identify_with_cpuid() && !text_equals(working_info.vendor_code, "CYR")) {
        info = working_info;
    } else if (probe_cyrix()) {
        info = working_info;
    } else if (probe_ibm()) {
        info = working_info;
    }
}

void reset_processor_identification() {
    working_info = ProcessorInfo();
    processor_info = ProcessorInfo();
}
