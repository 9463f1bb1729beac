// I: every PCI function on every bus the PCI BIOS reports, with the memory
// and I/O its base address registers decode. An add-on 3D card (a
// multimedia device, which FRAME never takes), a second display card or one
// behind an AGP bridge shows here where and how much it decodes, and whether
// it is prefetchable: the base and size that base,size:WC needs.
//
// A size is found by the usual method: decoding off, all ones written, the
// address bits the register keeps read back, the register and the command
// register restored, interrupts off all the while. Only with P on and only
// for display and multimedia devices (classes 03h and 04h), whose registers
// hold nothing a running program needs during the few accesses; every
// other device is only read. Where the platform answers from the system's
// own record of the registers (a running Linux), the register writes are
// held by the platform and nothing reaches the device: every size is shown
// there, and decoding is left alone.
#include "pci/device_list.h"

#include "pci/frame_buffer_register.h"
#include "pci/pci_access.h"
#include "platform/console.h"
#include "platform/memory_type_changes.h"
#include "platform/output_routing.h"
#include "platform/parameters.h"
#include "platform/processor.h"
#include "platform/program_flags.h"
#include "platform/text_helpers.h"

namespace {

const uint8_t COMMAND_REGISTER = 0x04; // a word: the status register above it clears on write
const uint32_t DECODING_BITS = 0x0003; // I/O and memory space
const uint8_t CLASS_REGISTER = 0x08;
const uint8_t HEADER_TYPE_REGISTER = 0x0E;
const uint8_t MULTI_FUNCTION = 0x80;
const uint32_t ALL_ONES = 0xFFFFFFFFul;
const uint8_t DISPLAY_CLASS = 0x03;
const uint8_t MULTIMEDIA_CLASS = 0x04;
const uint8_t PAGE_ROWS = 24; // the 25th holds the key line

// One base address register: its configuration register, its halves (a
// 64-bit one takes the next slot for the high half), and the region's size
// as a power of two, 0 when unknown.
struct BaseRegister {
    uint8_t reg;
    bool wide;
    uint32_t half[2];
    uint8_t size_bit;
};

// The function being listed, the configuration register of FRAME's on the
// display adapter (0 for none) and the one to mark on the function listed,
// and the line being built: one write a line keeps the DOS program small.
PciLocation at;
uint8_t frame_reg;
uint8_t marked_reg;
bool paging;
uint8_t page_rows;
Text<80> line;

uint32_t config(PciWidth width, uint16_t reg) {
    return pci_config(width, at, reg);
}

void set_config(PciWidth width, uint8_t reg, uint32_t value) {
    pci_write_config(width, at, reg, value);
}

void put_char(char c) {
    if (line.length < sizeof line.chars) {
        line.chars[line.length++] = c;
    }
}

// The last `digits` hexadecimal digits of `value`.
void put_hex(uint32_t value, uint8_t digits) {
    while (digits > 0) {
        put_char(hex_digit(static_cast<uint8_t>(value >> (4 * --digits))));
    }
}

// `format` (a text of the program, platform/program_text.h) onto the line;
// `%n` is the lowest n hexadecimal digits of `value`, which then moves on
// by them for the next `%`.
void put(const char* format, uint32_t value = 0) {
    TextReader r = text_reader(format);
    for (char c = next_text_char(r); c != 0; c = next_text_char(r)) {
        if (c == '%') {
            uint8_t digits = static_cast<uint8_t>(next_text_char(r) - '0');
            put_hex(value, digits);
            // In two steps: eight digits would shift by the full 32 bits.
            value >>= 2 * digits;
            value >>= 2 * digits;
        } else {
            put_char(c);
        }
    }
}

void wait_for_key() {
    write_text(GERMAN_ENGLISH("Weiter mit beliebiger Taste", "Hit any key to continue"));
    read_key();
}

// Writes the line. Paging, a full page first waits for a key, and the line
// starts the next page on a cleared screen.
void end_line() {
    if (paging && page_rows == PAGE_ROWS) {
        wait_for_key();
        clear_window();
        page_rows = 0;
    }
    write_text(line);
    write_newline();
    ++page_rows;
    line.length = 0;
}

// An I/O register: bit 0 set, bit 1 reserved. A memory register: bits 3..0
// are space, type and prefetchable.
uint32_t address_mask(const BaseRegister& r) {
    return BASE_ADDRESS_MASK | (r.half[0] & 1) * 0xCu; // bits 3..2 address bits in an I/O one
}

uint32_t address_bits(const BaseRegister& r) {
    return r.half[0] & address_mask(r);
}

// Each register of `first` up to `end`.
void probe_sizes(BaseRegister* first, const BaseRegister* end) {
    bool held = memory_types_changed_by_platform();
    bool interrupts_were_on = false;
    uint32_t command = 0;
    if (!held) {
        interrupts_were_on = disable_interrupts();
        command = config(PCI_WORD, COMMAND_REGISTER);
        set_config(PCI_WORD, COMMAND_REGISTER, command & ~DECODING_BITS);
    }
    for (BaseRegister* probed = first; probed != end; ++probed) {
        BaseRegister& r = *probed;
        uint8_t high = static_cast<uint8_t>(r.reg + 4);
        // A 64-bit register's high half moves first and comes back last, so
        // that its address never passes through the low 4 GB.
        if (r.wide) {
            set_config(PCI_DWORD, high, ALL_ONES);
        }
        set_config(PCI_DWORD, r.reg, ALL_ONES);
        uint32_t kept[2] = {config(PCI_DWORD, r.reg), r.wide ? config(PCI_DWORD, high) : 0};
        set_config(PCI_DWORD, r.reg, r.half[0]);
        if (r.wide) {
            set_config(PCI_DWORD, high, r.half[1]);
        }
        // The lowest address bit the register kept gives the size.
        uint32_t bits = kept[0] & address_mask(r);
        uint8_t bit = 0;
        if (bits == 0) {
            bits = kept[1];
            bit = 32;
        }
        if (bits != 0) {
            r.size_bit = static_cast<uint8_t>(bit + __builtin_ctz(bits));
        }
    }
    if (!held) {
        set_config(PCI_WORD, COMMAND_REGISTER, command);
        restore_interrupts(interrupts_were_on);
    }
}

// `value` in `base` (10 or 16), without leading zeros.
void put_digits(uint32_t value, uint8_t base) {
    if (value >= base) {
        put_digits(value / base, base);
    }
    put_char(hex_digit(static_cast<uint8_t>(value % base)));
}

// A size as the commands take it: decimal with K, M or G from 1 KB up,
// else hexadecimal (`unit` 0).
void put_size(uint8_t bit) {
    put_char(',');
    uint8_t unit = bit >= 30 ? 3 : bit >= 20 ? 2 : bit >= 10 ? 1 : 0;
    put_digits(1ul << ((bit - 10 * unit) & 31), unit == 0 ? 16 : 10);
    if (unit != 0) {
        put_char(" KMG"[unit]);
    }
}

void list_register(const BaseRegister& r) {
    put("  %2h ", r.reg);
    // The digits of 64h and 32h name the width. The texts fill the columns:
    // the kind to column 22, a memory register's prefetchable bit to 35.
    put((r.half[0] & 1) != 0 ? "I/O" TEXT_RUN(13, " "_text)
                             : GERMAN_ENGLISH("Speicher %2 Bit ", "memory %2-bit   "),
        r.wide ? 0x64 : 0x32);
    put((r.half[0] & 9) == 8 ? "prefetchable "_text : TEXT_RUN(13, " "_text));
    if (r.half[1] != 0) {
        put("%8", r.half[1]);
    }
    put("%8", address_bits(r));
    if (r.size_bit != 0) {
        put_size(r.size_bit);
    }
    if (r.reg == marked_reg) {
        put(" FRAME");
    }
    end_line();
}

void list_function(uint32_t id, uint8_t header_type) {
    uint32_t class_code = config(PCI_DWORD, CLASS_REGISTER) >> 8;

    // Header type 0: six registers; 1, a PCI-to-PCI bridge: two (the rest
    // of its header is bus numbers and windows); any other: none.
    uint8_t layout = header_type & 0x7F;
    uint8_t slots = layout == 0 ? 6 : layout == 1 ? 2 : 0;
    uint8_t end = static_cast<uint8_t>(base_address_register(slots));
    BaseRegister registers[6];
    // The registers read, up to `read_end`.
    BaseRegister* read_end = registers;
    for (uint8_t reg = static_cast<uint8_t>(base_address_register(0)); reg < end; ++read_end) {
        BaseRegister& r = *read_end;
        r.reg = reg;
        r.half[0] = config(PCI_DWORD, reg);
        reg += 4;
        r.half[1] = 0;
        r.size_bit = 0;
        // Memory type 10b in bits 2..1: 64 bits wide, the high half in the
        // next slot (none in the last).
        r.wide = (r.half[0] & 7) == 4 && reg < end;
        if (r.wide) {
            r.half[1] = config(PCI_DWORD, reg);
            reg += 4;
        }
    }
    uint8_t base_class = static_cast<uint8_t>(class_code >> 16);
    if (memory_types_changed_by_platform() ||
        (frame_size_probe && (base_class == DISPLAY_CLASS || base_class == MULTIMEDIA_CLASS))) {
        probe_sizes(registers, read_end);
    }

    marked_reg = 0;
    if (at.bus == display_adapter.location.bus && at.device == display_adapter.location.device &&
        at.function == display_adapter.location.function) {
        marked_reg = frame_reg;
    }
    put("%2:%2.%1 ",
        at.bus | static_cast<uint32_t>(at.device) << 8 | static_cast<uint32_t>(at.function) << 16);
    put("%4:%4", id);
    put(GERMAN_ENGLISH(" Klasse %6", " class %6"), class_code);
    end_line();
    for (const BaseRegister* listed = registers; listed != read_end; ++listed) {
        // A register that reads 0 and took no size decodes nothing.
        if (address_bits(*listed) != 0 || listed->half[1] != 0 || listed->size_bit != 0) {
            list_register(*listed);
        }
    }
}

} // namespace

void list_pci_devices() {
    paging = param_count() == 0 && !output_redirected;
    page_rows = 0;
    if (paging) {
        clear_window();
    }
    frame_reg = 0;
    if (display_adapter.vendor_id != 0) {
        FrameRegister frame = choose_frame_register(display_adapter.location);
        if (frame.address != 0) {
            frame_reg = static_cast<uint8_t>(base_address_register(frame.number));
        }
    }
    // Bus in the high byte, device and function in the low one, as the
    // BIOS numbers them.
    uint16_t end = static_cast<uint16_t>((pci_last_bus() + 1) << 8);
    for (uint16_t where = 0; where != end; ++where) {
        at = {static_cast<uint8_t>(where >> 8), static_cast<uint8_t>(where >> 3 & 0x1F),
              static_cast<uint8_t>(where & 7)};
        uint32_t id = config(PCI_DWORD, 0x00);
        uint8_t header_type = static_cast<uint8_t>(config(PCI_BYTE, HEADER_TYPE_REGISTER));
        // Vendor FFFFh: nobody answers there.
        bool absent = static_cast<uint16_t>(id) == 0xFFFF;
        if (!absent) {
            list_function(id, header_type);
        }
        // Functions 1..7 only where function 0 is there and says it has
        // more.
        if (at.function == 0 && (absent || (header_type & MULTI_FUNCTION) == 0)) {
            where |= 7;
        }
    }
    if (paging) {
        wait_for_key();
    }
}
