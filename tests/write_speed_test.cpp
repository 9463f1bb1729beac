// W on the simulated machine: the four lines on the bus model, the figures
// through the calibration, and the memory W writes put back byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "measure/write_speed.h"
#include "support/test_machine.h"

namespace {

const uint64_t TEXT_BLOCK = 0xB9000, FRAME_BLOCK = 0xE0040000;

Outcome run_w(SimMachine& machine, const std::vector<std::string>& before = {},
              int16_t country = 1) {
    RunSetup setup;
    setup.params = before;
    setup.params.push_back("W");
    setup.redirected = true;
    setup.country = country;
    return run(machine, setup);
}

// The figure of a line, in MB/s ("101.7 MB/s").
double figure(const std::string& line) {
    size_t at = line.find(" MB/s");
    size_t start = line.rfind(' ', at - 1);
    std::string number = line.substr(start + 1, at - start - 1);
    for (char& c : number) {
        c = c == ',' ? '.' : c;
    }
    return std::atof(number.c_str());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A page of memory with bytes of its own, put in before the run.
SimMemoryPage page_at(uint64_t address, uint8_t seed) {
    SimMemoryPage page;
    page.address = address;
    for (int i = 0; i < 4096; ++i) {
        page.bytes[i] = static_cast<uint8_t>(i * 13 + seed + (i >> 7));
    }
    return page;
}

TEST(WriteSpeed, FourLinesOnTheBusModel) {
    struct Case {
        std::vector<std::string> commands;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{},
         {"Text memory   000B9000 UC  REP STOSD     42.4 MB/s (model)",
          "Text memory   000B9000 UC  MOV           42.4 MB/s (model)",
          "Frame buffer  E0040000 UC  REP STOSD     42.4 MB/s (model)",
          "Frame buffer  E0040000 UC  MOV           42.4 MB/s (model)"}},
        {{"E0000000,4M"},
         {"Text memory   000B9000 UC  REP STOSD     42.4 MB/s (model)",
          "Text memory   000B9000 UC  MOV           42.4 MB/s (model)",
          "Frame buffer  E0040000 WC  REP STOSD    101.7 MB/s (model)",
          "Frame buffer  E0040000 WC  MOV          101.7 MB/s (model)"}},
        {{"E0000000,4M", "Moff"},
         {"Text memory   000B9000 UC  REP STOSD     42.4 MB/s (model)",
          "Text memory   000B9000 UC  MOV           42.4 MB/s (model)",
          "Frame buffer  E0040000 WC  REP STOSD    101.7 MB/s (model)",
          "Frame buffer  E0040000 WC  MOV          101.7 MB/s (model)"}},
        {{"E0000000,4M:WB"},
         {"Text memory   000B9000 UC  REP STOSD     42.4 MB/s (model)",
          "Text memory   000B9000 UC  MOV           42.4 MB/s (model)",
          "Frame buffer  E0040000 WB  REP STOSD   1526.1 MB/s (model)",
          "Frame buffer  E0040000 WB  MOV          381.5 MB/s (model)"}},
        {{"E0000000,4M:WB", "Moff"},
         {"Text memory   000B9000 UC  REP STOSD     42.4 MB/s (model)",
          "Text memory   000B9000 UC  MOV           42.4 MB/s (model)",
          "Frame buffer  E0040000 WB  REP STOSD    763.1 MB/s (model)",
          "Frame buffer  E0040000 WB  MOV          381.5 MB/s (model)"}},
        // The VGA window written back (V:WB): its text memory is cached.
        {{"V:WB", "Moff"},
         {"Text memory   000B9000 WB  REP STOSD    763.1 MB/s (model)",
          "Text memory   000B9000 WB  MOV          381.5 MB/s (model)",
          "Frame buffer  E0040000 UC  REP STOSD     42.4 MB/s (model)",
          "Frame buffer  E0040000 UC  MOV           42.4 MB/s (model)"}},
    };
    for (const Case& c : cases) {
        SimMachine machine = fresh_machine();
        Outcome outcome = run_w(machine, c.commands);
        SCOPED_TRACE(outcome.stream);
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(lines_of(outcome.stream), c.lines);
    }
}

TEST(WriteSpeed, GermanLines) {
    SimMachine machine = fresh_machine();
    Outcome outcome = run_w(machine, {"E0000000,4M"}, 49);
    EXPECT_EQ(
        lines_of(outcome.stream),
        (std::vector<std::string>{"Textspeicher  000B9000 UC  REP STOSD     42,4 MB/s (Modell)",
                                  "Textspeicher  000B9000 UC  MOV           42,4 MB/s (Modell)",
                                  "Framebuffer   E0040000 WC  REP STOSD    101,7 MB/s (Modell)",
                                  "Framebuffer   E0040000 WC  MOV          101,7 MB/s (Modell)"}));
}

// The figures come out of the calibration against the PIT and the timed
// loop, never from a constant: a bus twice as slow halves them, a processor
// twice as fast leaves the bus-bound ones as they were and doubles the
// cached one.
TEST(WriteSpeed, FiguresFollowTheModelThroughTheCalibration) {
    auto figures = [](void (*change)(SimBusModel&), const std::vector<std::string>& commands) {
        SimMachine machine = fresh_machine();
        if (change != nullptr) {
            change(machine.bus);
        }
        std::vector<double> values;
        for (const std::string& line : lines_of(run_w(machine, commands).stream)) {
            values.push_back(figure(line));
        }
        return values;
    };
    std::vector<double> wc = figures(nullptr, {"E0000000,4M"});
    std::vector<double> slow_burst =
        figures([](SimBusModel& bus) { bus.combined_pci_clocks = 20; }, {"E0000000,4M"});
    std::vector<double> slow_single =
        figures([](SimBusModel& bus) { bus.uncached_pci_clocks = 48; }, {"E0000000,4M"});
    std::vector<double> fast_core =
        figures([](SimBusModel& bus) { bus.core_hz = 400000000; }, {"E0000000,4M:WB"});
    std::vector<double> wb = figures(nullptr, {"E0000000,4M:WB"});
    ASSERT_EQ(wc.size(), 4u);
    ASSERT_EQ(fast_core.size(), 4u);
    for (int line = 0; line < 4; ++line) {
        bool frame = line >= 2;
        EXPECT_NEAR(slow_burst[line], frame ? wc[line] / 2 : wc[line], 0.1) << line;
        EXPECT_NEAR(slow_single[line], frame ? wc[line] : wc[line] / 2, 0.1) << line;
        EXPECT_NEAR(fast_core[line], frame ? wb[line] * 2 : wb[line], frame ? 0.5 : 0.1) << line;
    }
}

// An emulator may answer a port read in nanoseconds, so the 2 ms of the
// calibration take far more than 65536 polls: the clock is the same.
TEST(WriteSpeed, ACalibrationOfManyFastPollsGivesTheSameFigures) {
    auto lines = [](uint16_t port_access_ns) {
        SimMachine machine = fresh_machine();
        machine.bus.port_access_ns = port_access_ns;
        return lines_of(run_w(machine, {"E0000000,4M"}).stream);
    };
    std::vector<std::string> isa = lines(1000);
    ASSERT_EQ(isa.size(), 4u);
    EXPECT_EQ(lines(20), isa); // 100,000 polls a calibration
}

// Every byte W wrote holds what it held, the screen's page was never
// touched, and a fault anywhere in the middle ends with error 23 after the
// block is put back.
TEST(WriteSpeed, PutsBackEveryByteAlsoAfterAFault) {
    // The accesses of one line: the save, the check pattern, its 64 reads,
    // the put-back, then five runs of save, fill and put-back.
    const int per_line = 1 + 1 + 64 + 1 + 5 * 3;
    const int faults_at[] = {
        0, 1, 2, 3, 66, 67, 68, 69, 70, per_line, per_line + 2, 3 * per_line + 40, 4 * per_line};
    for (int at : faults_at) {
        SCOPED_TRACE("fault at access " + std::to_string(at));
        SimMachine machine = fresh_machine();
        machine.memory.push_back(page_at(0xB8000, 1));
        machine.memory.push_back(page_at(TEXT_BLOCK, 2));
        machine.memory.push_back(page_at(FRAME_BLOCK, 3));
        SimMachine before = machine;
        machine.inject_fault_at_memory_access = at;
        Outcome outcome = run_w(machine);
        EXPECT_EQ(outcome.result.status, at == 0 ? 0 : 23);
        if (at != 0) {
            EXPECT_EQ(outcome.result.error,
                      "Fault while measuring the write speed: memory restored");
        }
        ASSERT_EQ(machine.memory.size(), before.memory.size());
        for (size_t p = 0; p < before.memory.size(); ++p) {
            EXPECT_EQ(machine.memory[p].address, before.memory[p].address);
            EXPECT_EQ(0, std::memcmp(machine.memory[p].bytes, before.memory[p].bytes, 4096))
                << std::hex << before.memory[p].address;
        }
        EXPECT_TRUE(machine.same_state(before));
        for (const std::string& line : outcome.log) {
            EXPECT_EQ(line.find(" 000B8"), std::string::npos) << line;
        }
    }
}

TEST(WriteSpeed, WithoutAFrameBufferTheTextLinesAndOneLineWhy) {
    struct Case {
        const char* profile;
        bool decodes;
        std::vector<std::string> frame_lines;
    };
    const Case cases[] = {
        {"no-display", true, {"Frame buffer  no display adapter"}},
        {"fb-bar-zero", true, {"Frame buffer  base address 0"}},
        {"natoma",
         false,
         {"Frame buffer  E0040000 UC  REP STOSD  does not read back: skipped",
          "Frame buffer  E0040000 UC  MOV        does not read back: skipped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        machine.frame_buffer_decodes = c.decodes;
        Outcome outcome = run_w(machine);
        EXPECT_EQ(outcome.result.status, 0);
        std::vector<std::string> lines = lines_of(outcome.stream);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Text memory   000B9000 UC  REP STOSD     42.4 MB/s (model)");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.frame_lines);
    }
}

// The text page is one the screen does not show; a frame buffer in range 1
// of the card is measured there.
TEST(WriteSpeed, ChoosesItsBlocks) {
    struct Case {
        const char* what;
        uint8_t mode;
        uint16_t active;
        std::vector<std::string> commands;
        std::string text_line, frame_line;
    };
    const Case cases[] = {
        {"page 7 shown: page 6", 3, 0x7000, {}, "Text memory   000BE000 UC  REP STOSD", ""},
        {"monochrome: B1000h, which a colour VGA does not decode",
         7,
         0,
         {},
         "Text memory   000B1000 UC  REP STOSD  does not read back: skipped",
         ""},
        {"range 1 at 1 MB into the card, its size probed",
         3,
         0,
         {"P", "E0100000,1M"},
         "",
         "Frame buffer  E0140000 WC  REP STOSD    101.7 MB/s (model)"},
        {"range 1 inside the card, its size not known: the register's base",
         3,
         0,
         {"E0100000,1M"},
         "",
         "Frame buffer  E0040000 UC  REP STOSD     42.4 MB/s (model)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine machine = fresh_machine();
        machine.video_mode = c.mode;
        machine.video_page_offset = c.active;
        Outcome outcome = run_w(machine, c.commands);
        EXPECT_EQ(outcome.result.status, 0);
        std::string text = outcome.stream.substr(outcome.stream.find("Text memory"));
        std::vector<std::string> lines = lines_of(text);
        ASSERT_EQ(lines.size(), 4u) << text;
        if (!c.text_line.empty()) {
            EXPECT_EQ(lines[0].substr(0, c.text_line.size()), c.text_line);
        }
        if (!c.frame_line.empty()) {
            EXPECT_EQ(lines[2], c.frame_line);
        }
    }
}

TEST(WriteSpeed, TakesNoParameter) {
    SimMachine machine = fresh_machine();
    Outcome outcome = run_params(machine, {"WX"});
    EXPECT_EQ(outcome.result.status, 1);
}

TEST(WriteSpeed, RoundedQuotient) {
    struct Case {
        uint64_t n;
        uint32_t d;
        uint32_t q;
    };
    const Case cases[] = {
        {10, 4, 3},
        {9, 4, 2},
        {0, 7, 0},
        {0xFFFFFFFFull * 3, 3, 0xFFFFFFFFu},
        {0xFFFFFFFFull * 3 + 2, 3, 0xFFFFFFFFu}, // rounds past 32 bits
        {1ull << 40, 1, 0xFFFFFFFFu},
        {5, 0, 0xFFFFFFFFu},
        {4771556ull * 1193182, 2386000, 2386142},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rounded_quotient(c.n, c.d), c.q) << c.n << " / " << c.d;
    }
}

} // namespace

namespace {

// A frame buffer in a 64-bit register above 4 GB: never reached, and the
// card's register 0 (its control registers) never written in its place.
TEST(WriteSpeed, AFrameBufferAbove4GbIsNotWritten) {
    for (bool control_in_0 : {false, true}) {
        SCOPED_TRACE(control_in_0 ? "control registers in register 0" : "I/O in register 0");
        SimMachine machine = fresh_machine("fb-64bit");
        SimPciFunction& display = display_function(machine);
        set_config_dword(display, 0x18, 0x00000001); // the high half: 1_E0000000h
        if (control_in_0) {
            set_config_dword(display, 0x10, 0xD0000000); // memory, not prefetchable
        }
        Outcome outcome = run_w(machine);
        EXPECT_EQ(outcome.result.status, 0);
        std::vector<std::string> lines = lines_of(outcome.stream);
        ASSERT_EQ(lines.size(), 3u) << outcome.stream;
        EXPECT_EQ(lines[2], "Frame buffer  above 4 GB");
        EXPECT_TRUE(lines_starting_with(outcome.log, "fill D").empty());
    }
}

} // namespace
