// The chipset blocks and the frame-buffer line of the status screen, against
// golden screens in tests/golden/pci_*.txt. MEMTAP_UPDATE_GOLDEN=1 rewrites
// the files from the current output instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/golden.h"
#include "support/test_machine.h"

namespace {

const int BLOCK_FIRST_ROW = 3; // 1-based: under the banner and the asterisks
const int BLOCK_LAST_ROW = 12; // the Orion block's last line
const int BLOCK_COLUMNS = 39;  // the MTRR window starts at column 40
const int FRAME_ROW = 12;
const int FRAME_COLUMN = 40;
const int LAST_COLUMN = 80;

std::string cells_text(const ScreenModel& screen, int row, int first_column, int last_column) {
    std::string text;
    for (int column = first_column; column <= last_column; ++column) {
        text += cp437_to_utf8(screen.cells[row - 1][column - 1].character);
    }
    return text.erase(text.find_last_not_of(' ') + 1);
}

// The left columns of rows 3..12, then the frame-buffer line from column 40
// of row 12.
std::string chipset_part(const ScreenModel& screen) {
    std::string text;
    for (int row = BLOCK_FIRST_ROW; row <= BLOCK_LAST_ROW; ++row) {
        text += cells_text(screen, row, 1, BLOCK_COLUMNS) + "\n";
    }
    return text + cells_text(screen, FRAME_ROW, FRAME_COLUMN, LAST_COLUMN) + "\n";
}

} // namespace

TEST(ChipsetScreen, BlocksMatchTheGoldenScreens) {
    struct Case {
        const char* profile;
        std::vector<std::string> params;
        const char* golden;
    };
    const Case cases[] = {
        {"natoma", {"Z"}, "pci_natoma_en.txt"},
        {"natoma", {"L", "Z"}, "pci_natoma_de.txt"},
        {"orion", {"Z"}, "pci_orion_en.txt"},
        {"orion", {"L", "Z"}, "pci_orion_de.txt"},
        // Switched, with the size probe on: every state of every item shows.
        {"natoma", {"S15", "R23", "P", "Z"}, "pci_natoma_switched_en.txt"},
        {"orion", {"L", "S1678", "R2345", "P", "Z"}, "pci_orion_switched_de.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        SimMachine machine = fresh_machine(c.profile);
        Outcome outcome = run_params(machine, c.params);
        EXPECT_EQ(outcome.result.status, 0);
        compare_with_golden(c.golden, chipset_part(outcome.model));
    }
}

TEST(ChipsetScreen, NoBlockForOtherBridges) {
    // Another Intel host bridge gets one line; a Natoma-numbered bridge of
    // another vendor gets nothing, and S and R leave it alone.
    struct Case {
        const char* profile;
        std::vector<std::string> params;
        const char* row_3;
    };
    const Case cases[] = {
        {"other-intel-bridge", {"Z"}, "unknown PPro Chipset"},
        {"other-intel-bridge", {"L", "Z"}, "Unbekannter Intel PPro-Chipsatz"},
        {"foreign-natoma", {"Z"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row_3);
        SimMachine machine = fresh_machine(c.profile);
        Outcome outcome = run_params(machine, c.params);
        std::string expected = std::string(c.row_3) + "\n" + std::string(BLOCK_LAST_ROW - 3, '\n') +
                               "** Framebuffer Startadr : E0000000\n";
        EXPECT_EQ(chipset_part(outcome.model), expected);
    }
}

TEST(ChipsetScreen, AnOrionWithoutItsMemoryControllerHasNoSwitch1) {
    // Item 1 gives up the blanks before its colon to keep to the left half;
    // the other items show as on the Orion.
    for (bool german : {false, true}) {
        SimMachine machine = fresh_machine("orion-no-mc");
        Outcome outcome = run_params(machine, german ? std::vector<std::string>{"L", "Z"}
                                                     : std::vector<std::string>{"Z"});
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(cells_text(outcome.model, 5, 1, BLOCK_COLUMNS),
                  german ? "1) Read-Around-Write: nicht verfügbar"
                         : "1) Read-Around-Write: not available");
        EXPECT_EQ(cells_text(outcome.model, 6, 1, BLOCK_COLUMNS),
                  german ? "2) PCI Burst Write Combining: ein"
                         : "2) PCI Burst Write Combining: on");
    }
}

TEST(ChipsetScreen, RevisionInDecimal) {
    // Revision 11h: written as 17, right after the colon.
    struct Case {
        const char* profile;
        uint8_t bridge_device;
        const char* header;
    };
    const Case cases[] = {
        {"natoma", 0x00, " Natoma Chipset (82C440FX), Rev:17"},
        {"orion", 0x19, "Orion Chipset (82C450), Rev:17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        for (SimPciFunction& f : machine.pci) {
            if (f.bus == 0 && f.device == c.bridge_device && f.function == 0) {
                f.config[0x08] = 0x11;
            }
        }
        Outcome outcome = run_params(machine, {"Z"});
        EXPECT_EQ(cells_text(outcome.model, BLOCK_FIRST_ROW, 1, BLOCK_COLUMNS), c.header);
    }
}

TEST(ChipsetScreen, FrameBufferLine) {
    struct Case {
        const char* profile;
        std::vector<std::string> params;
        const char* line; // from column 40 of row 12; empty: none
    };
    const Case cases[] = {
        {"natoma", {"Z"}, "** Framebuffer Startadr : E0000000"},
        {"natoma", {"P", "Z"}, "** Framebuffer Startadr : E0000000,4MB"},
        {"fb-80000000-1g", {"P", "Z"}, "** Framebuffer Startadr : 80000000,1024MB"},
        {"fb-small", {"P", "Z"}, "** Framebuffer Startadr : E0000000,1MB"},
        {"fb-f8000000-128m", {"P", "Z"}, "** Framebuffer Startadr : F8000000"},
        {"fb-bar-zero", {"P", "Z"}, "** Framebuffer Startadr : 00000000"},
        // The frame buffer in register 1, the first prefetchable one.
        {"fb-io-bar", {"Z"}, "** Framebuffer Startadr : E0000000"},
        {"fb-control-16m", {"P", "Z"}, "** Framebuffer Startadr : E0000000,32MB"},
        {"fb-aperture-16k", {"P", "Z"}, "** Framebuffer Startadr : E0000000,8MB"},
        {"fb-io-svga", {"P", "Z"}, "** Framebuffer Startadr : E0000000,16MB"},
        {"fb-64bit", {"P", "Z"}, "** Framebuffer Startadr : E0000000,32MB"},
        {"fb-one-register", {"P", "Z"}, "** Framebuffer Startadr : E0000000,64MB"},
        {"fb-no-vbe", {"P", "Z"}, "** Framebuffer Startadr : E0000000,4MB"},
        {"fb-vbe12", {"Z"}, "** Framebuffer Startadr : E0000000"},
        {"fb-control-16m-no-vbe", {"P", "Z"}, "** Framebuffer Startadr : E0000000,32MB"},
        {"fb-aperture-16k-no-vbe", {"P", "Z"}, "** Framebuffer Startadr : E0000000,8MB"},
        {"fb-io-svga-no-vbe", {"P", "Z"}, "** Framebuffer Startadr : E0000000,16MB"},
        {"fb-one-register-vbe12", {"P", "Z"}, "** Framebuffer Startadr : E0000000,64MB"},
        {"fb-64bit-no-vbe", {"P", "Z"}, "** Framebuffer Startadr : E0000000,32MB"},
        {"no-display", {"P", "Z"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        Outcome outcome = run_params(machine, c.params);
        std::string right = cells_text(outcome.model, FRAME_ROW, FRAME_COLUMN, LAST_COLUMN);
        EXPECT_EQ(right.rfind("** Framebuffer", 0) == 0 ? right : "", c.line);
    }
}

TEST(ChipsetScreen, EnglishOffKeepsItsTrailingBlank) {
    SimMachine machine = fresh_machine("natoma");
    RunSetup setup;
    setup.params = {"Z"};
    setup.redirected = true;
    Outcome outcome = run(machine, setup);
    EXPECT_NE(outcome.stream.find("\n1) Read-Around-Write        : off \n2) PCI Burst Write "
                                  "Combining: on\n"),
              std::string::npos)
        << outcome.stream;
}
