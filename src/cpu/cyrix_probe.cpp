// Cyrix detection without CPUID. Two signs: a Cyrix processor leaves the
// arithmetic flags untouched by an unsigned division, and it answers on its
// configuration register pair at ports 22h (index) and 23h (data). On some
// boards 22h/23h only mirror the interrupt controller's 20h/21h, so a read
// of 23h returns the interrupt mask; that is told apart before counting.
#include "cpu/identify.h"
#include "platform/text_helpers.h"

namespace {

// CF, PF, AF, ZF, SF and OF.
const uint16_t ARITHMETIC_FLAGS = 0x08D5;

const uint8_t FIRST_CONFIG_INDEX = 0xC0;
const uint8_t LAST_CONFIG_INDEX = 0xCF;
const uint8_t DIR0_INDEX = 0xFE;
const uint8_t DIR1_INDEX = 0xFF;
const uint8_t FLOATING_BUS = 0xFF;
const uint8_t ALL_LINES_MASKED = 0xFF;
// More than this many answering configuration indexes mean a Cyrix processor.
const uint16_t ANSWER_THRESHOLD = 4;

// By DIR0: the first and the last value an entry covers, then its name and
// a 0, the entries one after the other (fixed-size entries would pad the
// shorter names to the longest, 12 characters).
// clang-format off
const char CYRIX_NAMES[] =
    "\x00\x00" "Cx486??\0"
    "\x01\x01" "Cx486DLC\0"
    "\x02\x02" "Cx486SLC2\0"
    "\x03\x03" "Cx486DLC2\0"
    "\x04\x04" "Cx486SRx\0"
    "\x05\x05" "Cx486DRx\0"
    "\x06\x06" "Cx486SRx2\0"
    "\x07\x07" "Cx486DRx2\0"
    "\x10\x10" "Cx486S (B)\0"
    "\x11\x11" "Cx486S2 (B)\0"
    "\x12\x12" "Cx486Se (B)\0"
    "\x13\x13" "CX486S2e (B)\0"
    "\x1A\x1A" "CX486DX\0"
    "\x1B\x1B" "CX486DX2\0"
    "\x1F\x1F" "CX486DX4\0"
    "\x28\x2F" "C5x86\0"
    "\x30\x3F" "C6x86\0"
    "\x40\x4F" "C7x86\0"
    "\x50\x5F" "C8x86\0"
    "\x8F\x8F" "TIdx4\0"
    "\xFD\xFD" "Cx486SLC/DLC\0"
    "\xFE\xFE" "Cx486S (A)\0"
    "\xFF\xFF" "Cx486SLC\0";
// clang-format on

// Counted empty loops between an index write and the data read: the
// configuration registers need a moment, and a volatile counter keeps the
// compiler from dropping the loop.
void wait_from(uint8_t first) {
    volatile uint8_t counter = first;
    while (counter < 100) {
        counter = static_cast<uint8_t>(counter + 1);
    }
}

// The configuration register `index`, read after wait_from(`wait`) (the
// default: no wait at all). One copy, not one at each read.
const uint8_t NO_WAIT = 100;
[[gnu::noinline]] uint8_t read_config(uint8_t index, uint8_t wait = NO_WAIT) {
    port_write(CYRIX_INDEX_PORT, index);
    wait_from(wait);
    return port_read(CYRIX_DATA_PORT);
}

// True when the division leaves all six arithmetic flags as the compare set them.
bool division_keeps_flags() {
    uint16_t before = cpu_flags_after_compare();
    uint16_t after = cpu_flags_after_divide(0, 0xFFFF, 4);
    return (before & ARITHMETIC_FLAGS) == (after & ARITHMETIC_FLAGS);
}

// True when port 23h turns out to be the interrupt mask register. Leaves
// interrupts disabled when the first read already differs from the mask;
// after the second look they are enabled again and the mask is back.
bool data_port_mirrors_mask(uint8_t saved_pic_mask) {
    cpu_disable_interrupts();
    uint8_t value = read_config(FIRST_CONFIG_INDEX, 1);
    if (value != saved_pic_mask) {
        return false;
    }
    // Mask every line: a mirror then reads FFh, a configuration register not.
    port_write(PIC_MASK_PORT, ALL_LINES_MASKED);
    wait_from(1);
    value = read_config(FIRST_CONFIG_INDEX, 1);
    cpu_enable_interrupts();
    port_write(PIC_MASK_PORT, saved_pic_mask);
    return value == ALL_LINES_MASKED;
}

uint16_t count_answering_registers(uint8_t saved_pic_mask) {
    uint16_t answer_count = 0;
    uint8_t snapshot[LAST_CONFIG_INDEX - FIRST_CONFIG_INDEX + 1];
    cpu_disable_interrupts();
    for (uint16_t index = FIRST_CONFIG_INDEX; index <= LAST_CONFIG_INDEX; ++index) {
        snapshot[index - FIRST_CONFIG_INDEX] = read_config(static_cast<uint8_t>(index), 0);
        if (snapshot[index - FIRST_CONFIG_INDEX] != FLOATING_BUS) {
            ++answer_count;
        }
    }
    cpu_enable_interrupts();
    port_write(PIC_MASK_PORT, saved_pic_mask);
    return answer_count;
}

void name_cyrix() {
    ProcessorInfo& w = working_info;
    text_assign(w.vendor_code, "CYR");
    text_clear(w.detail);
    uint8_t dir0 = read_config(DIR0_INDEX);
    uint8_t dir1 = read_config(DIR1_INDEX);

    name_processor("Cyrix ");
    text_append(w.name, hex_byte(dir0));
    // The last byte of CYRIX_NAMES is the literal's own 0.
    for (const char* entry = CYRIX_NAMES; entry < CYRIX_NAMES + sizeof CYRIX_NAMES - 1;) {
        const char* name = entry + 2;
        if (dir0 >= static_cast<uint8_t>(entry[0]) && dir0 <= static_cast<uint8_t>(entry[1])) {
            name_processor(name);
        }
        entry = name;
        while (*entry++ != 0) {
        }
    }
    if (dir0 == 0xFF) {
        text_assign(w.detail, "/DLC/S");
    }
    w.model = dir0;
    w.stepping = dir1;
    // The family is the digit in the name's second place (C5x86 .. C8x86).
    char digit = w.name.chars[1];
    w.family = (digit >= '5' && digit <= '8') ? static_cast<uint8_t>(digit - '0') : 4;
}

} // namespace

bool probe_cyrix() {
    // The probe enables interrupts where it is done with the ports; a caller
    // that had them off gets them off again.
    bool interrupts_were_on = interrupts_on();
    bool cyrix_seen = division_keeps_flags();
    uint8_t saved_pic_mask = port_read(PIC_MASK_PORT);
    bool mirror = !cyrix_seen && data_port_mirrors_mask(saved_pic_mask);
    if (!mirror && count_answering_registers(saved_pic_mask) > ANSWER_THRESHOLD) {
        cyrix_seen = true;
    }
    if (cyrix_seen) {
        name_cyrix();
    }
    if (!interrupts_were_on) {
        cpu_disable_interrupts();
    }
    return cyrix_seen;
}
