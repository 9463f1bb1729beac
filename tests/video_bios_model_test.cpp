// The simulated video BIOS: the VBE answers that the frame-buffer tests rely
// on, as a real VBE BIOS gives them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/state_format.h"
#include "platform/video_bios.h"
#include "support/test_machine.h"

namespace {

uint16_t word_at(const uint8_t* bytes, int offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t dword_at(const uint8_t* bytes, int offset) {
    return word_at(bytes, offset) | static_cast<uint32_t>(word_at(bytes, offset + 2)) << 16;
}

} // namespace

TEST(VideoBiosModel, ControllerInformationPerProfile) {
    // The block is 512 bytes when "VBE2" asks a VBE 2.0 BIOS for it, else
    // 256; a BIOS without VBE services leaves AX and the buffer as they were.
    struct Case {
        const char* profile;
        bool ask_vbe2;
        uint16_t ax;
        uint16_t version;
        int written;
    };
    const Case cases[] = {
        {"natoma", true, 0x004F, 0x0200, 512},   {"natoma", false, 0x004F, 0x0200, 256},
        {"fb-vbe12", true, 0x004F, 0x0102, 256}, {"fb-no-vbe", true, 0x4F00, 0, 0},
        {"no-display", true, 0x4F00, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.ask_vbe2 ? " VBE2" : ""));
        SimMachine machine = fresh_machine(c.profile);
        uint8_t buffer[520];
        std::memset(buffer, 0xAA, sizeof buffer);
        if (c.ask_vbe2) {
            std::memcpy(buffer, "VBE2", 4);
        }
        VideoBiosRegisters regs = {0x4F00, 0, 0, 0};
        sim_video_bios(machine, regs, buffer, 512);
        EXPECT_EQ(regs.ax, c.ax);
        if (c.written == 0) {
            EXPECT_EQ(buffer[4], 0xAA);
            continue;
        }
        EXPECT_EQ(std::memcmp(buffer, "VESA", 4), 0);
        EXPECT_EQ(word_at(buffer, 4), c.version);
        EXPECT_EQ(dword_at(buffer, 0x0E), 0xC0007E00u); // segment C000h, offset 7E00h
        EXPECT_EQ(buffer[c.written - 1], 0x00);
        EXPECT_EQ(buffer[c.written], 0xAA);
    }
}

TEST(VideoBiosModel, TheModeListLiesInTheRomAndEndsWithFFFFh) {
    SimMachine machine = fresh_machine("natoma");
    uint8_t bytes[12];
    sim_read_memory(machine, {0x7E00, 0xC000}, bytes, 12);
    const uint8_t list[12] = {0x02, 0x01, 0x01, 0x01, 0x03, 0x01,
                              0x11, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(bytes, list, 12), 0);
    EXPECT_EQ(machine.log.back(), "read memory C000:7E00 -> 02 01 01 01 03 01 11 01 FF FF FF FF");
    // The same address written another way; memory that holds nothing
    // modelled reads FFh.
    sim_read_memory(machine, {0x0002, 0xC7E0}, bytes, 2);
    EXPECT_EQ(word_at(bytes, 0), 0x0101);
    sim_read_memory(machine, {0x0000, 0x0000}, bytes, 2);
    EXPECT_EQ(word_at(bytes, 0), 0xFFFF);
}

TEST(VideoBiosModel, ModeInformation) {
    // A linear mode of VBE 2.0 gives the frame buffer's register at reset in
    // PhysBasePtr; the planar mode and every VBE 1.2 mode have no linear
    // frame buffer, and VBE 1.2 leaves PhysBasePtr as the buffer held it.
    struct Case {
        const char* profile;
        uint16_t mode;
        uint16_t ax;
        uint16_t attributes;
        uint32_t phys_base;
    };
    const Case cases[] = {
        {"natoma", 0x101, 0x004F, 0x009F, 0xE0000000},
        {"natoma", 0x102, 0x004F, 0x001F, 0x00000000},
        {"natoma", 0x105, 0x014F, 0xAAAA, 0xAAAAAAAA}, // not in the list
        {"fb-io-svga", 0x111, 0x004F, 0x009F, 0xE0000000},
        {"fb-aperture-16k", 0x101, 0x004F, 0x009F, 0xE0000000},
        {"fb-64bit", 0x101, 0x004F, 0x009F, 0xE0000000},
        {"fb-vbe12", 0x101, 0x004F, 0x001F, 0xAAAAAAAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + hex_text(c.mode, 4));
        SimMachine machine = fresh_machine(c.profile);
        uint8_t buffer[256];
        std::memset(buffer, 0xAA, sizeof buffer);
        VideoBiosRegisters regs = {0x4F01, 0, c.mode, 0};
        sim_video_bios(machine, regs, buffer, sizeof buffer);
        EXPECT_EQ(regs.ax, c.ax);
        EXPECT_EQ(word_at(buffer, 0), c.attributes);
        EXPECT_EQ(dword_at(buffer, 0x28), c.phys_base);
    }
}

TEST(VideoBiosModel, ABufferSmallerThanTheBlockCrashesTheMachine) {
    SimMachine machine = fresh_machine("natoma");
    Outcome outcome = run_body(machine, [] {
        uint8_t buffer[64] = {'V', 'B', 'E', '2'};
        VideoBiosRegisters regs = {0x4F00, 0, 0, 0};
        video_bios_interrupt(regs, buffer, sizeof buffer);
    });
    EXPECT_TRUE(outcome.result.crashed);
}

TEST(VideoBiosModel, AMachineFromTheStateFileHasItsProfilesVideoBios) {
    for (const char* profile : {"natoma", "fb-io-svga", "fb-no-vbe", "fb-vbe12"}) {
        SCOPED_TRACE(profile);
        SimMachine saved = fresh_machine(profile);
        SimMachine loaded;
        std::string problem;
        ASSERT_TRUE(state_from_text(state_file_text(saved), loaded, problem)) << problem;
        EXPECT_EQ(loaded.video_bios.version, saved.video_bios.version);
        ASSERT_EQ(loaded.video_bios.modes.size(), saved.video_bios.modes.size());
        for (size_t i = 0; i < saved.video_bios.modes.size(); ++i) {
            EXPECT_EQ(loaded.video_bios.modes[i].phys_base, saved.video_bios.modes[i].phys_base);
        }
    }
}
