// I: the list of every PCI function and its base address registers on the
// machine profiles, the size probe's accesses with P on (and none with it
// off), which functions and registers the scan takes, and the paging.
#include <gtest/gtest.h>

#include "pci/device_list.h"
#include "pci/pci_access.h"
#include "platform/linux/hex_text.h"
#include "support/test_machine.h"

namespace {

Outcome list(SimMachine& machine, std::vector<std::string> params, int16_t country = 1) {
    RunSetup setup;
    setup.params = std::move(params);
    setup.redirected = true;
    setup.country = country;
    return run(machine, setup);
}

SimPciFunction& function_at(SimMachine& machine, uint8_t bus, uint8_t device, uint8_t function) {
    for (SimPciFunction& f : machine.pci) {
        if (f.bus == bus && f.device == device && f.function == function) {
            return f;
        }
    }
    throw std::runtime_error("no such function");
}

// The block of the first function of class 03h/00h/00h and what comes after.
const char COMMON[] = "00:00.0 8086:1237 class 060000\n"
                      "00:07.0 8086:7000 class 060100\n"
                      "00:07.1 8086:7010 class 010180\n";

} // namespace

TEST(DeviceList, EveryFunctionAndRegisterOfTheProfiles) {
    struct Case {
        const char* profile;
        bool probe;
        const char* after_common;
    };
    const Case cases[] = {
        {"natoma", false,
         "00:0D.0 102B:051A class 030000\n"
         "  10h memory 32-bit   prefetchable E0000000 FRAME\n"},
        {"natoma", true,
         "00:0D.0 102B:051A class 030000\n"
         "  10h memory 32-bit   prefetchable E0000000,4M FRAME\n"},
        // An I/O register, a 64-bit one taking slots 1 and 2, a 64 KB one.
        {"fb-64bit", true,
         "00:0D.0 102B:051A class 030000\n"
         "  10h I/O                          0000D000,100\n"
         "  14h memory 64-bit   prefetchable E0000000,32M FRAME\n"
         "  1Ch memory 32-bit                E2000000,64K\n"},
        {"fb-io-svga", false,
         "00:0D.0 15AD:0405 class 030000\n"
         "  10h I/O                          0000D000\n"
         "  14h memory 32-bit   prefetchable E0000000 FRAME\n"
         "  18h memory 32-bit   prefetchable E1000000\n"},
        // The bridge at 00:0E.0 and, behind it on bus 1, a two-function card:
        // a multimedia function 0 and the VGA function 1.
        {"display-behind-bridge", true,
         "00:0E.0 1011:0021 class 060400\n"
         "01:04.0 102B:0520 class 040000\n"
         "01:04.1 102B:051A class 030000\n"
         "  10h memory 32-bit   prefetchable E0000000,4M FRAME\n"},
        // A 3D card of the multimedia class: listed, sized, never FRAME's.
        {"addon-3d", true,
         "00:0D.0 102B:051A class 030000\n"
         "  10h memory 32-bit   prefetchable E0000000,4M FRAME\n"
         "00:0F.0 121A:0001 class 040000\n"
         "  10h memory 32-bit   prefetchable E1000000,16M\n"},
        // Register 0 reads 0 but takes 16 MB: listed only once sized.
        {"fb-bar-zero", false, "00:0D.0 102B:051A class 030000\n"},
        {"fb-bar-zero", true,
         "00:0D.0 102B:051A class 030000\n"
         "  10h memory 32-bit                00000000,16M\n"},
        {"no-display", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.probe ? " P" : ""));
        SimMachine machine = fresh_machine(c.profile);
        // P draws the status screen first: only the list after it counts.
        Outcome outcome = list(machine, c.probe ? std::vector<std::string>{"P", "I"}
                                                : std::vector<std::string>{"I"});
        std::string text = outcome.stream.substr(outcome.stream.rfind("00:00.0 8086"));
        EXPECT_EQ(text, std::string(COMMON) + c.after_common);
        EXPECT_EQ(outcome.result.status, 0);
    }
}

TEST(DeviceList, InGermanAndAfterTheOtherCommands) {
    SimMachine machine = fresh_machine("fb-64bit");
    std::string text = list(machine, {"I"}, 49).stream;
    EXPECT_NE(text.find("00:0D.0 102B:051A Klasse 030000\n"
                        "  10h I/O                          0000D000\n"
                        "  14h Speicher 64 Bit prefetchable E0000000 FRAME\n"
                        "  1Ch Speicher 32 Bit              E2000000\n"),
              std::string::npos)
        << text;
}

// The configuration accesses of one run of I on the simulated machine.
std::vector<std::string> list_accesses(SimMachine& machine, bool probe) {
    std::vector<std::string> log =
        list(machine, probe ? std::vector<std::string>{"P", "I"} : std::vector<std::string>{"I"})
            .log;
    // From the BIOS's last bus on: what I itself does.
    size_t start = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind("pci bios present", 0) == 0) {
            start = i;
        }
    }
    std::vector<std::string> accesses;
    for (size_t i = start; i < log.size(); ++i) {
        if (log[i].rfind("pci ", 0) == 0 || log[i] == "cli" || log[i] == "sti") {
            accesses.push_back(log[i]);
        }
    }
    return accesses;
}

TEST(DeviceList, WithPOffNothingIsWritten) {
    for (const char* profile : {"natoma", "fb-64bit", "addon-3d", "display-behind-bridge"}) {
        SCOPED_TRACE(profile);
        SimMachine machine = fresh_machine(profile);
        std::vector<std::string> accesses = list_accesses(machine, false);
        ASSERT_FALSE(accesses.empty());
        for (const std::string& line : accesses) {
            EXPECT_EQ(line.find("pci write"), std::string::npos) << line;
            EXPECT_NE(line, "cli");
        }
    }
}

TEST(DeviceList, TheProbeTurnsDecodingOffAndRestoresEveryRegister) {
    // fb-64bit's adapter: I/O in 10h, 64-bit memory in 14h/18h, memory in
    // 1Ch, nothing in 20h and 24h. Its command register reads 0007h.
    SimMachine machine = fresh_machine("fb-64bit");
    SimPciFunctions before = machine.pci;
    std::vector<std::string> accesses = list_accesses(machine, true);
    auto at = [](int reg) { return " 00:0D.0 reg " + hex_text(reg, 2); };
    auto write = [&](int reg, uint32_t value) {
        return "pci write dword" + at(reg) + " := " + hex_text(value, 8) + " -> ah=00";
    };
    auto read = [&](int reg, uint32_t value) {
        return "pci read dword" + at(reg) + " -> ah=00 value=" + hex_text(value, 8);
    };
    std::vector<std::string> expected = {
        "cli",
        "pci read word" + at(0x04) + " -> ah=00 value=00000007",
        "pci write word" + at(0x04) + " := 00000004 -> ah=00",
        write(0x10, 0xFFFFFFFF),
        read(0x10, 0xFFFFFF01),
        write(0x10, 0x0000D001),
        // The high half first, and back last.
        write(0x18, 0xFFFFFFFF),
        write(0x14, 0xFFFFFFFF),
        read(0x14, 0xFE00000C),
        read(0x18, 0xFFFFFFFF),
        write(0x14, 0xE000000C),
        write(0x18, 0x00000000),
        write(0x1C, 0xFFFFFFFF),
        read(0x1C, 0xFFFF0000),
        write(0x1C, 0xE2000000),
        write(0x20, 0xFFFFFFFF),
        read(0x20, 0x00000000),
        write(0x20, 0x00000000),
        write(0x24, 0xFFFFFFFF),
        read(0x24, 0x00000000),
        write(0x24, 0x00000000),
        "pci write word" + at(0x04) + " := 00000007 -> ah=00",
        "sti",
    };
    // Only the adapter's accesses from the first write on: every other
    // function (bridges, the ISA bridge, IDE) is only read.
    std::vector<std::string> probe;
    bool started = false;
    for (const std::string& line : accesses) {
        started = started || line == "cli";
        if (line.find("write") != std::string::npos) {
            EXPECT_NE(line.find(" 00:0D.0 "), std::string::npos) << line;
        }
        if (started &&
            (line.find(" 00:0D.0 ") != std::string::npos || line == "cli" || line == "sti")) {
            probe.push_back(line);
        }
        started = started && line != "sti";
    }
    EXPECT_EQ(probe, expected);
    // Every function's configuration space is as it was.
    ASSERT_EQ(machine.pci.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.pci[i].config), 256),
                  std::string(reinterpret_cast<const char*>(before[i].config), 256));
    }
}

TEST(DeviceList, HeaderTypesFunctionsAndBuses) {
    // The scan reads every device of buses 0 up to the BIOS's last one, no
    // further.
    SimMachine machine = fresh_machine("display-behind-bridge");
    std::vector<std::string> accesses = list_accesses(machine, false);
    EXPECT_EQ(accesses.front(), "pci bios present -> ah=00 last bus=01");
    bool bus_1_read = false;
    for (const std::string& line : accesses) {
        EXPECT_EQ(line.find(" 02:"), std::string::npos) << line;
        bus_1_read = bus_1_read || line.find(" 01:1F.0 reg 00") != std::string::npos;
    }
    EXPECT_TRUE(bus_1_read);

    // A bridge (header type 1): only 10h and 14h, not its bus numbers and
    // windows. Header type 2: no registers. Without bit 7 in function 0's
    // header type, functions 1..7 are not looked at.
    machine = fresh_machine("display-behind-bridge");
    SimPciFunction& bridge = function_at(machine, 0, 0x0E, 0);
    set_config_dword(bridge, 0x10, 0xE4000000);
    set_config_dword(bridge, 0x14, 0x0000E001);
    set_config_dword(function_at(machine, 1, 4, 0), 0x10, 0xE5000000);
    function_at(machine, 1, 4, 0).config[0x0E] = 0x02; // still no bit 7
    function_at(machine, 0, 7, 0).config[0x0E] = 0x00;
    EXPECT_EQ(list(machine, {"I"}).stream, "00:00.0 8086:1237 class 060000\n"
                                           "00:07.0 8086:7000 class 060100\n"
                                           "00:0E.0 1011:0021 class 060400\n"
                                           "  10h memory 32-bit                E4000000\n"
                                           "  14h I/O                          0000E000\n"
                                           "01:04.0 102B:0520 class 040000\n");
}

// natoma (5 lines) with four more functions on bus 0 and memory registers
// in them: `lines` lines in all, from 9 to 29.
SimMachine machine_with_lines(int lines) {
    SimMachine machine = fresh_machine("natoma");
    SimPciFunction f = function_at(machine, 0, 7, 1);
    f.function = 0;
    int registers = lines - 9;
    for (uint8_t n = 0; n < 4; ++n) {
        f.device = static_cast<uint8_t>(0x10 + n);
        for (int slot = 0; slot < 6; ++slot) {
            bool used = slot < registers - 6 * n;
            set_config_dword(f, 0x10 + 4 * slot, used ? 0xE4000000u + 0x100000u * slot : 0);
        }
        machine.pci.push_back(f);
    }
    return machine;
}

// Line `n` (from 1) of a text.
std::string line_of(const std::string& text, int n) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        start = text.find('\n', start) + 1;
    }
    return text.substr(start, text.find('\n', start) - start);
}

std::string screen_of_list(SimMachine& machine) {
    return run_body(machine,
                    [] {
                        find_host_bridge();
                        find_display_adapter();
                        list_pci_devices();
                    })
        .screen;
}

TEST(DeviceList, InteractiveUsePagesAndWaits) {
    // 24 lines fill one page (the key line on row 25 is blanked by the end
    // of the run, as the help page's is).
    SimMachine machine = machine_with_lines(24);
    std::string all = list(machine, {"I"}).stream;
    EXPECT_EQ(line_of(all, 25), "");
    std::string screen = screen_of_list(machine);
    EXPECT_EQ(line_of(screen, 1), line_of(all, 1));
    EXPECT_EQ(line_of(screen, 24), line_of(all, 24));
    EXPECT_EQ(line_of(screen, 25), "");
    // One line more: after a key the last line stands alone on a new page.
    machine = machine_with_lines(25);
    all = list(machine, {"I"}).stream;
    EXPECT_EQ(screen_of_list(machine), line_of(all, 25) + "\n" + std::string(24, '\n'));

    // At the prompt: I, a key for each of the two pages, then L and Q. One
    // key fewer would run x as a command (error 1), one more would take L.
    machine = machine_with_lines(25);
    RunSetup setup;
    setup.input = "I\nx\nx\nL\nQ\n";
    Outcome outcome = run(machine, setup);
    EXPECT_EQ(outcome.result.status, 0);
    EXPECT_NE(outcome.screen.find("Natoma Konfiguration"), std::string::npos) << outcome.screen;

    // As a parameter or redirected, every line and no wait: the next
    // parameter (L) is not taken as a key.
    machine = machine_with_lines(25);
    setup = RunSetup();
    setup.input = "I\nL\nQ\n";
    setup.redirected = true;
    outcome = run(machine, setup);
    EXPECT_NE(outcome.stream.find(line_of(all, 25)), std::string::npos);
    EXPECT_EQ(outcome.stream.find("Hit any key"), std::string::npos);
    EXPECT_NE(outcome.stream.rfind("Natoma Konfiguration"), std::string::npos);
}
