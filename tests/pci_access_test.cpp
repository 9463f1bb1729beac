// PCI configuration access over the BIOS register contract, and the lookups
// of the host bridge and the display adapter.
#include <gtest/gtest.h>

#include "pci/pci_access.h"
#include "support/test_machine.h"

namespace {

// The "pci ..." log lines of `body`, run inside the program.
std::vector<std::string> pci_lines_of(SimMachine& machine, const std::function<void()>& body) {
    size_t mark = 0;
    run_body(machine, [&] {
        mark = sim->log.size();
        body();
    });
    std::vector<std::string> tail(machine.log.begin() + static_cast<long>(mark), machine.log.end());
    return lines_starting_with(tail, "pci ");
}

bool same_location(PciLocation a, PciLocation b) {
    return a.bus == b.bus && a.device == b.device && a.function == b.function;
}

} // namespace

TEST(PciConfigAccess, ReadsCutEcxToTheWidth) {
    // The BIOS leaves the rest of the register's dword in ECX: the byte at 08h
    // comes with the class code above it, the word at 02h with the vendor ID.
    struct Case {
        PciWidth width;
        uint16_t reg;
        uint32_t value;
        const char* log;
    };
    const Case cases[] = {
        {PCI_BYTE, 0x08, 0x02, "pci read byte 00:00.0 reg 08 -> ah=00 value=00000002"},
        {PCI_WORD, 0x00, 0x8086, "pci read word 00:00.0 reg 00 -> ah=00 value=00008086"},
        {PCI_WORD, 0x02, 0x1237, "pci read word 00:00.0 reg 02 -> ah=00 value=00001237"},
        {PCI_DWORD, 0x08, 0x06000002, "pci read dword 00:00.0 reg 08 -> ah=00 value=06000002"},
        {PCI_BYTE, 0x0B, 0x06, "pci read byte 00:00.0 reg 0B -> ah=00 value=00000006"},
    };
    for (const Case& c : cases) {
        SimMachine machine = fresh_machine("natoma");
        uint32_t value = 0xDEADBEEF;
        uint8_t code = 0xFF;
        std::vector<std::string> lines = pci_lines_of(machine, [&] {
            code = pci_read_config(c.width, PciLocation{0, 0, 0}, c.reg, value);
        });
        EXPECT_EQ(code, 0) << c.log;
        EXPECT_EQ(value, c.value) << c.log;
        EXPECT_EQ(lines, std::vector<std::string>{c.log});
    }
}

TEST(PciConfigAccess, LocationGoesToBhAndBlAndTheReturnCodeComesFromAh) {
    SimMachine machine = fresh_machine("display-behind-bridge");
    uint32_t value = 0;
    uint8_t misaligned = 0, written = 0xFF;
    std::vector<std::string> lines = pci_lines_of(machine, [&] {
        pci_read_config_dword(PciLocation{1, 4, 1}, 0x00, value);
        misaligned = pci_read_config(PCI_WORD, PciLocation{1, 4, 1}, 0x03, value);
        written = pci_write_config(PCI_BYTE, PciLocation{1, 4, 1}, 0x3C, 0x1234560A);
    });
    EXPECT_EQ(misaligned, 0x87);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "pci read dword 01:04.1 reg 00 -> ah=00 value=051A102B",
                         "pci read word 01:04.1 reg 03 -> ah=87",
                         "pci write byte 01:04.1 reg 3C := 0000000A -> ah=00",
                     }));
    // The display function is the second function at 01:04 (the first is a
    // capture function); the byte write reached only its register 3Ch.
    const SimPciFunction& display = machine.pci.back();
    ASSERT_EQ(display.function, 1);
    EXPECT_EQ(display.config[0x3C], 0x0A);
    EXPECT_EQ(display.config[0x3D], 0x01);
}

TEST(PciFindClassCode, DecodesTheLocationFromBhAndBl) {
    SimMachine machine = fresh_machine("display-behind-bridge");
    PciLocation found = {};
    uint8_t code = 0xFF;
    std::vector<std::string> lines =
        pci_lines_of(machine, [&] { code = pci_find_class_code(0x03, 0x00, 0x00, 0, found); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(same_location(found, PciLocation{1, 4, 1}));
    EXPECT_EQ(lines, std::vector<std::string>{
                         "pci find class 030000 index 0 -> ah=00 bus=01 device=04 function=1"});
}

TEST(PciLookups, HostBridgeAndDisplayAdapterOfEachBoard) {
    struct Case {
        const char* profile;
        PciLocation bridge_at;
        uint16_t bridge_vendor, bridge_device;
        uint8_t bridge_revision;
        PciLocation display_at;
        uint16_t display_vendor;
    };
    const Case cases[] = {
        {"natoma", {0, 0x00, 0}, 0x8086, 0x1237, 2, {0, 0x0D, 0}, 0x102B},
        {"orion", {0, 0x19, 0}, 0x8086, 0x84C4, 4, {0, 0x0D, 0}, 0x102B},
        {"other-intel-bridge", {0, 0x00, 0}, 0x8086, 0x122D, 2, {0, 0x0D, 0}, 0x102B},
        {"foreign-natoma", {0, 0x00, 0}, 0x10B9, 0x1237, 2, {0, 0x0D, 0}, 0x102B},
        {"display-behind-bridge", {0, 0x00, 0}, 0x8086, 0x1237, 2, {1, 0x04, 1}, 0x102B},
        {"no-display", {0, 0x00, 0}, 0x8086, 0x1237, 2, {}, 0},
        // A display controller of class 03h/80h/00h is not VGA-compatible.
        {"display-class-80", {0, 0x00, 0}, 0x8086, 0x1237, 2, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        Outcome outcome = run_body(machine, [] {
            // What an earlier pass found must not survive a failed search.
            display_adapter = {{9, 9, 9}, 0xFFFF, 0xFFFF, 0xFF};
            find_host_bridge();
            find_display_adapter();
        });
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_TRUE(same_location(host_bridge.location, c.bridge_at));
        EXPECT_EQ(host_bridge.vendor_id, c.bridge_vendor);
        EXPECT_EQ(host_bridge.device_id, c.bridge_device);
        EXPECT_EQ(host_bridge.revision, c.bridge_revision);
        EXPECT_EQ(display_adapter.vendor_id, c.display_vendor);
        if (c.display_vendor != 0) {
            EXPECT_TRUE(same_location(display_adapter.location, c.display_at));
            EXPECT_EQ(display_adapter.device_id, 0x051A);
            EXPECT_EQ(display_adapter.revision, 2);
        } else {
            EXPECT_EQ(display_adapter.device_id, 0);
            EXPECT_EQ(display_adapter.revision, 0);
        }
    }
}

TEST(PciLookups, ADisplayAdapterAtAHighFunctionNumberIsReachedThere) {
    // Function 5 of a multi-function card at 00:0Dh: the BIOS's BL holds
    // device 0Dh in bits 7..3 and 5 in bits 2..0, and every later access
    // goes to that function, so FRAME reads its base address register.
    SimMachine machine = fresh_machine();
    SimPciFunction& display = machine.pci.back();
    ASSERT_EQ(display.device, 0x0D);
    display.function = 5;
    display.config[0x0E] |= 0x80;
    Outcome outcome = run_params(machine, {"FRAME"});
    EXPECT_EQ(outcome.result.status, 0);
    EXPECT_TRUE(same_location(display_adapter.location, {0, 0x0D, 5}));
    std::vector<std::string> found = lines_starting_with(outcome.log, "pci find class 030000");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), "pci find class 030000 index 0 -> ah=00 bus=00 device=0D function=5");
    for (const std::string& line : lines_starting_with(outcome.log, "pci read")) {
        if (line.find(" 00:0D.") != std::string::npos) {
            EXPECT_NE(line.find(" 00:0D.5 "), std::string::npos) << line;
            EXPECT_NE(line.find("ah=00"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(machine.msrs[0x202], 0xE0000001u); // variable range 1: the frame buffer, WC
}

TEST(PciLookups, IdentityIsReadFromRegisters00h02hAnd08h) {
    SimMachine machine = fresh_machine("orion");
    std::vector<std::string> lines = pci_lines_of(machine, [] { find_host_bridge(); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "pci find class 060000 index 0 -> ah=00 bus=00 device=19 function=0",
                         "pci read word 00:19.0 reg 00 -> ah=00 value=00008086",
                         "pci read word 00:19.0 reg 02 -> ah=00 value=000084C4",
                         "pci read byte 00:19.0 reg 08 -> ah=00 value=00000004",
                     }));
}

TEST(PciLookups, EveryPassLooksBothUpAgainBeforeItsCommand) {
    // S1 then R1: each pass finds and identifies the host bridge and the
    // display adapter afresh, and only then switches.
    const std::vector<std::string> lookups = {
        "pci find class 060000 index 0 -> ah=00 bus=00 device=00 function=0",
        "pci read word 00:00.0 reg 00 -> ah=00 value=00008086",
        "pci read word 00:00.0 reg 02 -> ah=00 value=00001237",
        "pci read byte 00:00.0 reg 08 -> ah=00 value=00000002",
        "pci find class 030000 index 0 -> ah=00 bus=00 device=0D function=0",
        "pci read word 00:0D.0 reg 00 -> ah=00 value=0000102B",
        "pci read word 00:0D.0 reg 02 -> ah=00 value=0000051A",
        "pci read byte 00:0D.0 reg 08 -> ah=00 value=00000002",
    };
    std::vector<std::string> expected = lookups;
    expected.push_back("pci read byte 00:00.0 reg 53 -> ah=00 value=0000008E");
    expected.push_back("pci write byte 00:00.0 reg 53 := 0000008F -> ah=00");
    expected.insert(expected.end(), lookups.begin(), lookups.end());
    expected.push_back("pci read byte 00:00.0 reg 53 -> ah=00 value=0000008F");
    expected.push_back("pci write byte 00:00.0 reg 53 := 0000008E -> ah=00");

    SimMachine machine = fresh_machine("natoma");
    Outcome outcome = run_params(machine, {"S1", "R1"});
    EXPECT_EQ(outcome.result.status, 0);
    EXPECT_EQ(lines_starting_with(outcome.log, "pci "), expected);
}

TEST(PciLookups, TheFirstOfTwoHostBridgesIsUsed) {
    SimMachine machine = fresh_machine("natoma");
    // A second host bridge after the Natoma in the BIOS's order.
    SimPciFunction second = machine.pci.front();
    second.device = 0x01;
    second.config[0x02] = 0x2D;
    second.config[0x03] = 0x12;
    machine.pci.insert(machine.pci.begin() + 1, second);
    std::vector<std::string> lines = pci_lines_of(machine, [] { find_host_bridge(); });
    EXPECT_EQ(host_bridge.device_id, 0x1237);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("00:01.0"), std::string::npos) << line;
    }
}

TEST(PciLookups, NoHostBridgeStopsWithOneGermanLine) {
    SimMachine machine = fresh_machine("no-host-bridge");
    bool returned = false;
    RunRequest request;
    request.machine = &machine;
    request.console.output = ConsoleOutput::RedirectedToMemory;
    RunResult result = run_in_program(request, [&] {
        find_host_bridge();
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(linux_redirected_text(), "Hostbridge nicht gefunden\n");
}

TEST(PciLookups, NoHostBridgeLineIsGermanInBothLanguagesAndAloneOnTheScreen) {
    // Interactive start on the console, English or German: no banner, no
    // status screen, no prompt; the one line in row 1 and exit status 3.
    for (int16_t country : {1, 49}) {
        SCOPED_TRACE(country);
        SimMachine machine = fresh_machine("no-host-bridge");
        RunSetup setup;
        setup.country = country;
        setup.input = "Z\n";
        Outcome outcome = run(machine, setup);
        EXPECT_EQ(outcome.result.status, 3);
        EXPECT_EQ(outcome.screen, "Hostbridge nicht gefunden" + std::string(25, '\n'));
        EXPECT_EQ(lines_starting_with(outcome.log, "pci "),
                  std::vector<std::string>{"pci find class 060000 index 0 -> ah=86"});
    }
}
