// The video BIOS of the simulated display adapter: its VBE services
// (interrupt 10h, AX = 4F00h controller information, 4F01h mode information)
// and the mode list in its ROM at C000h. What the BIOS noted of its card at
// start-up, the frame buffer's address among it, stays as it was when the
// card's registers move later.
#include <cstring>

#include "platform/linux/hardware_ends.h"
#include "platform/sim/machine.h"
#include "platform/video_bios.h"

namespace {

const uint16_t VIDEO_ROM_SEGMENT = 0xC000;
const uint16_t MODE_LIST_OFFSET = 0x7E00;
const uint16_t OEM_STRING_OFFSET = 0x7F00;
const uint16_t VBE_SUCCESS = 0x004F;
const uint16_t VBE_FAILED = 0x014F;
const uint16_t LIST_END = 0xFFFF;

// ModeAttributes: supported, optional information, BIOS text output, colour,
// graphics; bit 7 a linear frame buffer.
const uint16_t BANKED = 0x001F;
const uint16_t LINEAR = 0x009F;

uint32_t linear(FarPointer p) {
    return static_cast<uint32_t>(p.segment) << 4 | p.offset;
}

void put16(uint8_t* bytes, int offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* bytes, int offset, uint32_t value) {
    put16(bytes, offset, static_cast<uint16_t>(value));
    put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

std::string registers_text(const VideoBiosRegisters& regs) {
    return "ax=" + hex_text(regs.ax, 4);
}

// The block a BIOS writes is its own size, whatever the caller gave it: a
// smaller buffer would be overwritten past its end. sim_crash does not
// return, so the caller must hold no string yet, and the reason is static.
void need_buffer(uint16_t size, uint16_t written, const char* function) {
    static std::string reason;
    if (size < written) {
        reason = std::string("the buffer for INT 10h AX=") + function + " holds " +
                 std::to_string(size) + " bytes; the video BIOS writes " + std::to_string(written);
        sim_crash(reason);
    }
}

void controller_info(SimMachine& m, VideoBiosRegisters& regs, uint8_t* buffer, uint16_t size) {
    const SimVideoBios& bios = m.video_bios;
    // "VBE2" in the buffer asks a VBE 2.0 BIOS for the 512-byte block.
    bool vbe2_asked = size >= 4 && std::memcmp(buffer, "VBE2", 4) == 0;
    uint16_t written = vbe2_asked && bios.version >= 0x0200 ? 512 : 256;
    need_buffer(size, written, "4F00h");
    std::memset(buffer, 0, written);
    std::memcpy(buffer, "VESA", 4);
    put16(buffer, 0x04, bios.version);
    put16(buffer, 0x06, OEM_STRING_OFFSET);
    put16(buffer, 0x08, VIDEO_ROM_SEGMENT);
    put16(buffer, 0x0E, bios.mode_list.offset);
    put16(buffer, 0x10, bios.mode_list.segment);
    put16(buffer, 0x12, 0x0040); // 4 MB of video memory, in 64 KB units
    regs.ax = VBE_SUCCESS;
    // Lines are built only where they go somewhere (every status screen
    // makes these calls; the memtap command keeps no log).
    if (sim_logging(m)) {
        sim_log(m, std::string("int 10 ax=4F00") + (vbe2_asked ? " \"VBE2\"" : "") + " -> " +
                       registers_text(regs) + " \"VESA\" version=" + hex_text(bios.version, 4) +
                       " modes=" + hex_text(bios.mode_list.segment, 4) + ":" +
                       hex_text(bios.mode_list.offset, 4));
    }
}

void mode_info(SimMachine& m, VideoBiosRegisters& regs, uint8_t* buffer, uint16_t size) {
    const SimVideoBios& bios = m.video_bios;
    for (const SimVbeMode& mode : bios.modes) {
        if (mode.number != regs.cx) {
            continue;
        }
        need_buffer(size, 256, "4F01h");
        uint16_t asked = regs.cx;
        // A VBE 1.2 BIOS fills the block up to the fields it knows; the
        // rest, PhysBasePtr among it, keeps whatever the buffer held.
        std::memset(buffer, 0, bios.version >= 0x0200 ? 256 : 0x1F);
        put16(buffer, 0x00, mode.attributes);
        buffer[0x02] = 0x07; // window A: exists, readable, writable
        put16(buffer, 0x04, 64);
        put16(buffer, 0x06, 64);
        put16(buffer, 0x08, 0xA000);
        put16(buffer, 0x10, static_cast<uint16_t>(mode.width * ((mode.bits_per_pixel + 7) / 8)));
        put16(buffer, 0x12, mode.width);
        put16(buffer, 0x14, mode.height);
        buffer[0x16] = 8;
        buffer[0x17] = 16;
        buffer[0x18] = mode.bits_per_pixel == 4 ? 4 : 1;
        buffer[0x19] = mode.bits_per_pixel;
        buffer[0x1B] = mode.bits_per_pixel == 4 ? 3 : mode.bits_per_pixel == 8 ? 4 : 6;
        if (bios.version >= 0x0200) {
            put32(buffer, 0x28, mode.phys_base);
        }
        regs.ax = VBE_SUCCESS;
        if (sim_logging(m)) {
            sim_log(m, "int 10 ax=4F01 cx=" + hex_text(asked, 4) + " -> " + registers_text(regs) +
                           " attributes=" + hex_text(mode.attributes, 4) +
                           " base=" + hex_text(mode.phys_base, 8));
        }
        return;
    }
    uint16_t asked = regs.cx;
    regs.ax = VBE_FAILED;
    if (sim_logging(m)) {
        sim_log(m, "int 10 ax=4F01 cx=" + hex_text(asked, 4) + " -> " + registers_text(regs));
    }
}

} // namespace

void sim_reset_video_bios(SimMachine& machine) {
    machine.video_bios = SimVideoBios();
    const SimProfile& profile = sim_profile(machine);
    if (profile.display == SimDisplay::None || profile.vbe == SimVbe::None) {
        return;
    }
    // The BIOS takes the frame buffer's address from its card at start-up.
    uint32_t base = 0;
    for (const SimPciFunction& f : machine.pci) {
        if (f.config[0x0B] == 0x03) {
            int reg = 0x10 + 4 * sim_display_frame_register(profile.display);
            base = sim_config_dword(f, reg) & 0xFFFFFFF0u;
            break;
        }
    }
    SimVideoBios& bios = machine.video_bios;
    bios.mode_list = {MODE_LIST_OFFSET, VIDEO_ROM_SEGMENT};
    if (profile.vbe == SimVbe::Vbe12) {
        bios.version = 0x0102;
        bios.modes = {{0x100, BANKED, 640, 400, 8, 0},
                      {0x101, BANKED, 640, 480, 8, 0},
                      {0x102, BANKED, 800, 600, 4, 0},
                      {0x103, BANKED, 800, 600, 8, 0}};
        return;
    }
    // The planar 16-colour mode first: it has no linear frame buffer.
    bios.version = 0x0200;
    bios.modes = {{0x102, BANKED, 800, 600, 4, 0},
                  {0x101, LINEAR, 640, 480, 8, base},
                  {0x103, LINEAR, 800, 600, 8, base},
                  {0x111, LINEAR, 640, 480, 16, base}};
}

void sim_video_bios(SimMachine& machine, VideoBiosRegisters& regs, uint8_t* buffer, uint16_t size) {
    if (machine.video_bios.version != 0 && regs.ax == 0x4F00) {
        controller_info(machine, regs, buffer, size);
    } else if (machine.video_bios.version != 0 && regs.ax == 0x4F01) {
        mode_info(machine, regs, buffer, size);
    } else {
        // No VBE services, or a function not modelled: AX comes back as it
        // went in, which says "not supported" (AL is not 4Fh).
        if (sim_logging(machine)) {
            sim_log(machine, "int 10 " + registers_text(regs) + " -> " + registers_text(regs));
        }
    }
}

void sim_read_memory(SimMachine& machine, FarPointer at, uint8_t* bytes, uint16_t count) {
    const SimVideoBios& bios = machine.video_bios;
    uint32_t list = linear(bios.mode_list);
    bool logging = sim_logging(machine);
    std::string line;
    if (logging) {
        line = "read memory " + far_text(at) + " ->";
    }
    for (uint16_t i = 0; i < count; ++i) {
        FarPointer p = {static_cast<uint16_t>(at.offset + i), at.segment};
        uint32_t offset = linear(p) - list;
        uint8_t value = 0xFF;
        uint32_t address = linear(p);
        // The BIOS data area's video fields: the mode (449h), the page's
        // length (44Ch) and the active page's offset (44Eh).
        if (address == 0x449) {
            value = machine.video_mode;
        } else if (address >= 0x44C && address < 0x450) {
            uint16_t word = address < 0x44E ? 0x1000 : machine.video_page_offset;
            value = static_cast<uint8_t>(address % 2 == 0 ? word : word >> 8);
        } else if (bios.version != 0 && linear(p) >= list && offset < 2 * (bios.modes.size() + 1)) {
            uint16_t number =
                offset / 2 < bios.modes.size() ? bios.modes[offset / 2].number : LIST_END;
            value = static_cast<uint8_t>(offset % 2 == 0 ? number : number >> 8);
        }
        bytes[i] = value;
        if (logging) {
            line += ' ';
            line += hex_text(value, 2);
        }
    }
    if (logging) {
        sim_log(machine, line);
    }
}

namespace sim_end {

// The primitives of platform/video_bios.h on this adapter.
void video_bios_interrupt(VideoBiosRegisters& regs, uint8_t* buffer, uint16_t size) {
    sim_video_bios(*sim, regs, buffer, size);
    sim_step(*sim, 2);
}

void read_real_memory(FarPointer at, uint8_t* bytes, uint16_t count) {
    sim_read_memory(*sim, at, bytes, count);
}

} // namespace sim_end

extern const VideoBiosEnd SIM_VIDEO_BIOS;
const VideoBiosEnd SIM_VIDEO_BIOS = {
    .interrupt = sim_end::video_bios_interrupt,
    .read_real_memory = sim_end::read_real_memory,
};
