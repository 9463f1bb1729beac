// The program on the host end (--host) against a fake device tree: two
// processors' register files, /proc/mtrr and a Natoma PC's PCI functions in
// sysfs, with CPUID answered by a stand-in. What the screen shows, what
// reaches /proc/mtrr and the config files, and what is refused with nothing
// written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <linux/capability.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_run.h"
#include "platform/linux/hardware_ends.h"
#include "platform/linux/json_report.h"
#include "support/host_tree.h"
#include "support/test_machine.h"

namespace fs = std::filesystem;

namespace {

const char* const BRIDGE = "/sys/bus/pci/devices/0000:00:00.0";
const char* const DISPLAY = "/sys/bus/pci/devices/0000:00:02.0";

// A Pentium Pro by its CPUID: GenuineIntel, family 6 model 1 stepping 9,
// MTRRs (EDX bit 12), no extended leaves.
void pentium_pro_cpuid(uint32_t leaf, CpuidRegisters& regs) {
    regs = {0, 0, 0, 0};
    if (leaf == 0) {
        regs = {1, 0x756E6547, 0x49656E69, 0x6C65746E};
    } else if (leaf == 1) {
        regs = {0x0619, 0, 0x0000F9FF, 0};
    }
}

class HostEnd : public HostTree {
  protected:
    void SetUp() override {
        HostTree::SetUp();
        host_set_cpuid_for_tests(pentium_pro_cpuid);
        msrs = {
            {0x0FE, 0x508},                 // WC, fixed ranges, 8 variable pairs
            {0x2FF, 0xC00},                 // MTRRs and fixed ranges on, default UC
            {0x250, 0x0606060606060606ull}, // 0..512K WB
            {0x258, 0x0606060606060606ull}, // 512K..640K WB
            {0x200, 0x006},                 // 0..64 MB WB
            {0x201, 0xFFC000800ull},
            {0x202, 0x100000006ull}, // 4 GB..8 GB WB, above 4 GB
            {0x203, 0xF00000800ull},
        };
        write_msrs(0, msrs, msr_file_bytes());
        write_msrs(1, msrs, msr_file_bytes());
        write_file("/sys/devices/system/cpu/online", "0-1\n");
        write_file("/proc/mtrr", "");
        // 82441FX (Natoma) rev 2, register 53h = 0Eh.
        std::string bridge = config(0x8086, 0x1237, 0x02, 0x060000);
        bridge[0x53] = 0x0E;
        write_file(std::string(BRIDGE) + "/config", bridge);
        write_file(std::string(BRIDGE) + "/resource", resource({}));
        // A display adapter: register 0 a 16 MB prefetchable frame buffer at
        // E0000000, register 1 a 4 KB control window.
        std::string display = config(0x1234, 0x1111, 0x00, 0x030000);
        put32(display, 0x10, 0xE0000008);
        put32(display, 0x14, 0xFEBF0000);
        write_file(std::string(DISPLAY) + "/config", display);
        write_file(std::string(DISPLAY) + "/resource",
                   resource({{0xE0000000, 0xE0FFFFFF}, {0xFEBF0000, 0xFEBF0FFF}}));
    }
    void TearDown() override {
        host_set_cpuid_for_tests(nullptr);
        HostTree::TearDown();
    }

    static void put32(std::string& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>(value >> (8 * i));
        }
    }
    static std::string config(uint16_t vendor, uint16_t device, uint8_t revision,
                              uint32_t class_code) {
        std::string bytes(256, '\0');
        put32(bytes, 0x00, static_cast<uint32_t>(device) << 16 | vendor);
        put32(bytes, 0x08, class_code << 8 | revision);
        return bytes;
    }
    static std::string resource(const std::vector<std::pair<uint64_t, uint64_t>>& regions) {
        std::ostringstream text;
        for (int r = 0; r < 13; ++r) {
            uint64_t start = r < static_cast<int>(regions.size()) ? regions[r].first : 0;
            uint64_t end = r < static_cast<int>(regions.size()) ? regions[r].second : 0;
            text << std::hex << "0x" << start << " 0x" << end << " 0x" << (start ? 0x40200 : 0)
                 << "\n";
        }
        return text.str();
    }
    // Registers up to 2FFh; anything above (1000h, IBM's probe) is refused.
    static uint32_t msr_file_bytes() { return static_cast<uint32_t>(host_msr_offset(0x300)); }
    Outcome run_host(const std::vector<std::string>& params, const std::string& input = "") {
        RunSetup setup;
        setup.params = params;
        setup.input = input;
        host_reset(false);
        Outcome outcome = run_on_host(setup);
        host_close();
        return outcome;
    }

    std::map<uint32_t, uint64_t> msrs;
};

TEST_F(HostEnd, TheScreenShowsProcessorZerosRegistersAndTheHostBridge) {
    Outcome outcome = run_host({}, "\n");
    EXPECT_EQ(outcome.result.status, 0);
    EXPECT_NE(outcome.screen.find("Natoma Chipset (82C440FX), Rev:2"), std::string::npos);
    EXPECT_NE(outcome.screen.find("PPro, Model:1, Step:9"), std::string::npos);
    EXPECT_NE(outcome.screen.find("Default Memory Type       : UC"), std::string::npos);
    EXPECT_NE(outcome.screen.find("Framebuffer Startadr : E0000000"), std::string::npos);
    EXPECT_NE(outcome.screen.find("0:00000000..03FFFFFF: WB    0 MB ..    64 MB"),
              std::string::npos)
        << outcome.screen;
    // Above 4 GB: the whole address, nothing cut to 32 bits.
    EXPECT_NE(outcome.screen.find("1:100000000..1FFFFFFFF: WB  4096 MB ..  8192 MB"),
              std::string::npos)
        << outcome.screen;
    EXPECT_EQ(outcome.screen.find("2:"), std::string::npos) << "range 2 is not valid";
    EXPECT_TRUE(host_processor_differences().differences.empty());
}

TEST_F(HostEnd, ChangesGoThroughProcMtrrAndTheBridgesConfigFile) {
    struct Case {
        std::vector<std::string> params;
        std::string proc_mtrr;
    };
    const Case cases[] = {
        {{"E0000000,4M"}, "base=0xe0000000 size=0x400000 type=write-combining\n"},
        {{"10000000,256M:UC"}, "base=0x10000000 size=0x10000000 type=uncachable\n"},
        // FRAME's size from the resource file, no probe of the register.
        {{"FRAME"}, "base=0xe0000000 size=0x1000000 type=write-combining\n"},
        {{"FRAME,8M:WT"}, "base=0xe0000000 size=0x800000 type=write-through\n"},
        {{"1/0,0"}, "disable=1\n"},
        // 64-bit ranges, up to the physical address width (36 bits), inside
        // range 1's 4 GB..8 GB WB.
        {{"100000000,1G:UC"}, "base=0x100000000 size=0x40000000 type=uncachable\n"},
        {{"4G,1G:UC"}, "base=0x100000000 size=0x40000000 type=uncachable\n"},
        {{"5G,1G:UC"}, "base=0x140000000 size=0x40000000 type=uncachable\n"},
        {{"C00000000,16G"}, "base=0xc00000000 size=0x400000000 type=write-combining\n"},
    };
    std::string display = read_file(std::string(DISPLAY) + "/config");
    for (const Case& c : cases) {
        write_file("/proc/mtrr", "");
        Outcome outcome = run_host(c.params);
        EXPECT_EQ(outcome.result.status, 0) << c.params[0] << "\n" << outcome.screen;
        EXPECT_EQ(read_file("/proc/mtrr"), c.proc_mtrr) << c.params[0];
        EXPECT_EQ(read_file(std::string(DISPLAY) + "/config"), display) << c.params[0];
    }
    // S1 sets bit 0 of the Natoma's register 53h through its config file.
    std::string bridge = read_file(std::string(BRIDGE) + "/config");
    EXPECT_EQ(run_host({"S1"}).result.status, 0);
    bridge[0x53] = 0x0F;
    EXPECT_EQ(read_file(std::string(BRIDGE) + "/config"), bridge);
}

TEST_F(HostEnd, IListsEveryFunctionWithTheKernelsSizesAndWritesNothing) {
    // Behind a bridge on bus 1, a card with a 64-bit 8 GB register above 4 GB
    // and 64 I/O ports.
    const char* const CARD = "/sys/bus/pci/devices/0000:01:00.0";
    std::string card = config(0x10DE, 0x1234, 0xA1, 0x030200);
    put32(card, 0x10, 0x0000000C);
    put32(card, 0x14, 0x00000008);
    put32(card, 0x18, 0x0000C001);
    write_file(std::string(CARD) + "/config", card);
    write_file(std::string(CARD) + "/resource",
               resource({{0x800000000ull, 0x9FFFFFFFFull}, {0, 0}, {0xC000, 0xC03F}}));
    // IDE: register 0 reads 0 where the kernel lists the legacy ports
    // 1F0h..1F7h (not the register's); 8 ports at 170h in register 2.
    const char* const IDE = "/sys/bus/pci/devices/0000:00:01.1";
    std::string ide = config(0x8086, 0x7010, 0x00, 0x010180);
    put32(ide, 0x18, 0x00000171);
    write_file(std::string(IDE) + "/config", ide);
    write_file(std::string(IDE) + "/resource", resource({{0x1F0, 0x1F7}, {0, 0}, {0x170, 0x177}}));
    // Function 1 is found only under a multi-function function 0.
    write_file("/sys/bus/pci/devices/0000:00:01.0/config", config(0x8086, 0x7000, 0, 0x060100));
    write_file("/sys/bus/pci/devices/0000:00:01.0/resource", resource({}));
    std::string isa = read_file("/sys/bus/pci/devices/0000:00:01.0/config");
    isa[0x0E] = static_cast<char>(0x80);
    write_file("/sys/bus/pci/devices/0000:00:01.0/config", isa);
    std::string display = read_file(std::string(DISPLAY) + "/config");
    Outcome outcome = run_host({"I"});
    EXPECT_EQ(outcome.result.status, 0);
    EXPECT_EQ(outcome.screen.substr(0, outcome.screen.find("\n\n")),
              "00:00.0 8086:1237 class 060000\n"
              "00:01.0 8086:7000 class 060100\n"
              "00:01.1 8086:7010 class 010180\n"
              "  18h I/O                          00000170,8\n"
              "00:02.0 1234:1111 class 030000\n"
              "  10h memory 32-bit   prefetchable E0000000,16M FRAME\n"
              "  14h memory 32-bit                FEBF0000,4K\n"
              "01:00.0 10DE:1234 class 030200\n"
              "  10h memory 64-bit   prefetchable 0000000800000000,8G\n"
              "  18h I/O                          0000C000,40");
    EXPECT_EQ(read_file(std::string(CARD) + "/config"), card);
    EXPECT_EQ(read_file(std::string(IDE) + "/config"), ide);
    EXPECT_EQ(read_file(std::string(DISPLAY) + "/config"), display);
}

TEST_F(HostEnd, RefusedCommandsWriteNothing) {
    struct Case {
        std::vector<std::string> params;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"V"}, 14, "No operating system interface for V, M and below 1 MB: refused"},
        {{"V:UC"}, 14, "No operating system interface"},
        {{"C0000,8000:UC"}, 14, "No operating system interface"},
        {{"M"}, 14, "No operating system interface"},
        {{"Moff"}, 14, "No operating system interface"},
        {{"2/E0000000,4M"}, 15, "The operating system chooses the variable range: leave out n/"},
        {{"E0000000,3M"}, 16, "The size must be a power of two, 4 KB or more"},
        {{"E0100000,2M"}, 17, "The base must be a multiple of the size"},
        {{"2000000,16M:WC"}, 18, "Overlaps variable range 0 (WB)"},
        {{"3/0,0"}, 19, "Variable range 3 is not in use"},
        // Beyond the 36-bit physical address width, or beyond 64 bits.
        {{"1000000000,4K"}, 1, "Input Error"},
        {{"1000000000,64G"}, 1, "Input Error"},
        {{"10000000000000000,4K"}, 1, "Input Error"},
        {{"4294967296G,1G"}, 1, "Input Error"},
        // The kernel's size of the frame buffer is known without P.
        {{"FRAME,32M"}, 21, "Size 32 MB is larger than the frame buffer (16 MB)"},
    };
    std::string display = read_file(std::string(DISPLAY) + "/config");
    std::string bridge = read_file(std::string(BRIDGE) + "/config");
    std::string registers = read_file("/dev/cpu/0/msr");
    for (const Case& c : cases) {
        Outcome outcome = run_host(c.params);
        EXPECT_EQ(outcome.result.status, c.status) << c.params[0];
        EXPECT_NE(outcome.screen.find(c.message), std::string::npos) << c.params[0] << "\n"
                                                                     << outcome.screen;
        EXPECT_EQ(read_file("/proc/mtrr"), "") << c.params[0];
        EXPECT_EQ(read_file(std::string(DISPLAY) + "/config"), display) << c.params[0];
        EXPECT_EQ(read_file(std::string(BRIDGE) + "/config"), bridge) << c.params[0];
        EXPECT_EQ(read_file("/dev/cpu/0/msr"), registers) << c.params[0];
    }
}

TEST_F(HostEnd, TheKernelsCountAndTheRangesThatHoldOrCoverANewOne) {
    // Range 1 held twice: disable=1 drops one reference, once, and the
    // range stays on.
    const std::string listing =
        "reg00: base=0x000000000 (    0MB), size=   64MB, count=1: write-back\n"
        "reg01: base=0x100000000 ( 4096MB), size= 4096MB, count=2: write-back\n";
    write_file("/proc/mtrr", listing);
    Outcome outcome = run_host({"1/0,0"});
    EXPECT_EQ(outcome.result.status, 22);
    EXPECT_NE(
        outcome.screen.find("Variable range 1 is still held (count 2): one reference dropped"),
        std::string::npos)
        << outcome.screen;
    EXPECT_EQ(read_file("/proc/mtrr"), listing + "disable=1\n");

    // Range 2 UC over 80000000..FFFFFFFF, as firmware leaves it.
    msrs[0x204] = 0x80000000;
    msrs[0x205] = 0xF80000800ull;
    write_msrs(0, msrs, msr_file_bytes());
    struct Case {
        std::string command;
        std::string proc_mtrr;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"E0000000,4M",
         "base=0xe0000000 size=0x400000 type=write-combining\n",
         {"E0000000..E03FFFFF (variable range 3, WC) stays UC: variable range 2 (UC) covers it"}},
        {"FRAME",
         "base=0xe0000000 size=0x1000000 type=write-combining\n",
         {"E0000000..E0FFFFFF (variable range 3, WC) stays UC: variable range 2 (UC) covers it"}},
        {"90000000,256M:UC",
         "",
         {"90000000..9FFFFFFF (UC): variable range 2 (UC) already holds it, nothing written"}},
    };
    for (const Case& c : cases) {
        write_file("/proc/mtrr", "");
        outcome = run_host({c.command});
        EXPECT_EQ(outcome.result.status, 0) << c.command << "\n" << outcome.screen;
        EXPECT_EQ(read_file("/proc/mtrr"), c.proc_mtrr) << c.command;
        EXPECT_EQ(outcome.result.notices, c.notices) << c.command;
    }
}

TEST_F(HostEnd, ThePentiumProErrataAreMemtapsRefusalsNotTheKernels) {
    // Stepping 7 (sA1).
    host_set_cpuid_for_tests([](uint32_t leaf, CpuidRegisters& regs) {
        pentium_pro_cpuid(leaf, regs);
        if (leaf == 1) {
            regs.eax = 0x0617;
        }
    });
    for (auto [command, status] : {std::pair{"E0200000,2M", 11}, {"70000000,256K", 12}}) {
        Outcome outcome = run_host({command});
        EXPECT_EQ(outcome.result.status, status) << command;
        EXPECT_NE(outcome.screen.find("Pentium Pro up to stepping 7"), std::string::npos)
            << outcome.screen;
        EXPECT_EQ(read_file("/proc/mtrr"), "") << command;
    }
}

TEST_F(HostEnd, AKernelRefusalShowsItsText) {
    fs::remove(root + "/proc/mtrr");
    Outcome outcome = run_host({"E0000000,4M"});
    EXPECT_EQ(outcome.result.status, 20);
    EXPECT_NE(outcome.screen.find("Refused by the operating system: no /proc/mtrr"),
              std::string::npos)
        << outcome.screen;
}

// The file's rights count for root too while CAP_DAC_OVERRIDE is out of
// the effective set: a read-only config file refuses the write (EACCES), as
// for a process with CAP_SYS_RAWIO that is not root.
class WithoutDacOverride {
  public:
    WithoutDacOverride() {
        header = {_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capget, &header, saved);
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        syscall(SYS_capset, &header, lowered);
    }
    ~WithoutDacOverride() { syscall(SYS_capset, &header, saved); }

  private:
    __user_cap_header_struct header;
    __user_cap_data_struct saved[2] = {};
};

TEST_F(HostEnd, AConfigAccessThatFailsIsAnErrorNeverASuccess) {
    const std::string config = std::string(BRIDGE) + "/config";
    const std::string bridge = read_file(config);
    {
        // S1 through a file that refuses the write.
        fs::permissions(root + config,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        WithoutDacOverride lowered;
        Outcome outcome = run_host({"S1"});
        EXPECT_EQ(outcome.result.status, 20);
        EXPECT_NE(
            outcome.screen.find("Refused by the operating system: 00:00.0 53h: Permission denied"),
            std::string::npos)
            << outcome.screen;
    }
    fs::permissions(root + config, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(read_file(config), bridge);
    // The first 64 bytes only, as the kernel gives them without
    // CAP_SYS_ADMIN: register 53h comes back short.
    write_file(config, bridge.substr(0, 64));
    for (const char* command : {"Z", "S1"}) {
        Outcome outcome = run_host({command});
        EXPECT_EQ(outcome.result.status, 20) << command;
        EXPECT_NE(
            outcome.screen.find(
                "Refused by the operating system: 00:00.0 50h: short read, needs CAP_SYS_ADMIN"),
            std::string::npos)
            << outcome.screen;
        EXPECT_EQ(read_file(config), bridge.substr(0, 64)) << command;
    }
}

TEST_F(HostEnd, AProcessorWithoutMtrrsEndsWithError6AndAnAmdOneIsShown) {
    host_set_cpuid_for_tests([](uint32_t leaf, CpuidRegisters& regs) {
        pentium_pro_cpuid(leaf, regs);
        regs.edx &= ~0x1000u;
    });
    EXPECT_EQ(run_host({}, "\n").result.status, 6);
    // AuthenticAMD, family 0Fh with extended family 8 (Zen), 48 address bits.
    host_set_cpuid_for_tests([](uint32_t leaf, CpuidRegisters& regs) {
        regs = {0, 0, 0, 0};
        if (leaf == 0) {
            regs = {0x10, 0x68747541, 0x69746E65, 0x444D4163};
        } else if (leaf == 1) {
            regs = {0x00830F10, 0, 0x178BFBFF, 0};
        } else if (leaf == 0x80000000) {
            regs = {0x80000008, 0, 0, 0};
        } else if (leaf == 0x80000008) {
            regs = {0x3030, 0, 0, 0};
        }
    });
    Outcome outcome = run_host({}, "\n");
    EXPECT_EQ(outcome.result.status, 0) << outcome.screen;
    EXPECT_NE(outcome.screen.find("0:00000000..03FFFFFF: WB"), std::string::npos) << outcome.screen;
}

std::vector<std::string> difference_lines(const HostDifferences& found) {
    std::vector<std::string> lines;
    for (const HostDifference& difference : found.differences) {
        lines.push_back(host_difference_line(difference));
    }
    return lines;
}

TEST_F(HostEnd, DifferencesOfMeaningAreReportedByProcessorAndRegister) {
    // Bits the processor ignores, and a pair that is off on both, differ in
    // nothing.
    std::map<uint32_t, uint64_t> other = msrs;
    other[0x2FF] |= 0x100;     // reserved bit 8
    other[0x20C] = 0x12345006; // pair 6: its valid bit clear on both
    // Valid pair 0: reserved bits 8..11 of the base and 0..10 of the mask,
    // and bits above the 36-bit width in both halves.
    other[0x200] |= 0xF00 | 0xFFFFFFF000000000ull;
    other[0x201] |= 0x7FF | 0x0000FFF000000000ull;
    write_msrs(1, other, msr_file_bytes());
    EXPECT_TRUE(host_processor_differences().differences.empty());

    other = msrs;
    other[0x259] = 0x0101010100000000ull;       // only the high half: B0000..BFFFF WC
    other[0x2FF] = 0x806;                       // fixed ranges off, default WB
    other[0x20F] = 0xFFF000800ull;              // pair 7 valid on processor 1 only
    other[0x202] = 0x100000000ull | 0x10000006; // pair 1's base: an address bit below 4 GB
    write_msrs(1, other, msr_file_bytes());
    HostDifferences found = host_processor_differences();
    EXPECT_EQ(difference_lines(found),
              (std::vector<std::string>{
                  "processor 1 differs: 2FFh = 0000000000000806 (processor 0: 0000000000000C00)",
                  "processor 1 differs: 259h = 0101010100000000 (processor 0: 0000000000000000)",
                  "processor 1 differs: 202h = 0000000110000006 (processor 0: 0000000100000006)",
                  "processor 1 differs: 20Fh = 0000000FFF000800 (processor 0: 0000000000000000)",
              }));
    EXPECT_TRUE(found.not_compared.empty());

    // The width from CPUID 80000008h, also where it is the highest
    // extended leaf: with 40 bits, mask bit 38 counts.
    other = msrs;
    other[0x201] |= 1ull << 38;
    write_msrs(1, other, msr_file_bytes());
    EXPECT_TRUE(host_processor_differences().differences.empty()) << "36 bits";
    host_set_cpuid_for_tests([](uint32_t leaf, CpuidRegisters& regs) {
        pentium_pro_cpuid(leaf, regs);
        if (leaf == 0x80000000) {
            regs = {0x80000008, 0, 0, 0};
        } else if (leaf == 0x80000008) {
            regs = {0x3028, 0, 0, 0}; // 40 bits physical
        }
    });
    EXPECT_EQ(difference_lines(host_processor_differences()),
              std::vector<std::string>{
                  "processor 1 differs: 201h = 0000004FFC000800 (processor 0: 0000000FFC000800)"});

    fs::remove(root + "/dev/cpu/1/msr");
    found = host_processor_differences();
    EXPECT_TRUE(found.differences.empty());
    ASSERT_EQ(found.not_compared.size(), 1u);
    EXPECT_EQ(found.not_compared[0].rfind("processor 1: /dev/cpu/1/msr: ", 0), 0u);
}

// What only a real PC gives: the frame buffer's size from sysfs, a type
// byte that names no type (the simulated processor refuses one), and the
// processors that differ.
TEST_F(HostEnd, JsonHasTheKernelsFrameSizeTypeNumbersAndTheDifferences) {
    msrs[0x258] = 0x0606060606060602ull; // 80000h..83FFFh: byte 02h
    write_msrs(0, msrs, msr_file_bytes());
    std::map<uint32_t, uint64_t> other = msrs;
    other[0x259] = 0x0101010100000000ull;
    write_msrs(1, other, msr_file_bytes());
    RunRequest request;
    request.end = &HOST_MACHINE;
    host_reset(false);
    JsonReport report = json_report_run(request, {});
    host_close();
    ASSERT_EQ(report.run.status, 0) << report.run.error;
    using Json = nlohmann::ordered_json;
    Json json = Json::parse(json_text(report));
    EXPECT_EQ(json["display"]["frame_buffer"],
              Json::parse(R"({"register": 0, "base": 3758096384, "size": 16777216,
                  "prefetchable": true, "effective": [{"start": 3758096384, "end": 3774873599,
                  "type": "UC", "decided_by": "default_type"}]})"));
    EXPECT_EQ(json["mtrr"]["fixed"][1],
              Json::parse(R"({"start": 524288, "end": 540671, "type": 2, "register": 600})"));
    EXPECT_EQ(json["mtrr"]["variable"][1]["base"], 0x100000000ull);
    EXPECT_EQ(json["mtrr"]["variable"][1]["size"], 0x100000000ull);
    EXPECT_EQ(json["chipset"]["name"], "Natoma Chipset (82C440FX)");
    EXPECT_FALSE(json.contains("differences"));

    std::vector<HostDifference> differences = host_processor_differences().differences;
    EXPECT_EQ(Json::parse(json_text(report, &differences))["differences"],
              Json::parse(R"([{"processor": 1, "register": 601,
                  "value": "0101010100000000", "processor_0": "0000000000000000"}])"));
}

TEST_F(HostEnd, RightsAndTheMsrModuleAreCheckedFirst) {
    std::string message;
    EXPECT_EQ(host_check_access(true, message), 0);
    EXPECT_EQ(host_check_access(false, message), 77);
    EXPECT_NE(message.find("CAP_SYS_RAWIO"), std::string::npos);
    fs::remove_all(root + "/dev/cpu");
    EXPECT_EQ(host_check_access(true, message), 69);
    EXPECT_NE(message.find("modprobe msr"), std::string::npos);
}

} // namespace

// W on the host: the text memory through /dev/mem, the frame buffer through
// the resource file of the region that holds it, each mapped and put back
// byte for byte; the mapping's type beside the MTRRs' where they differ.
TEST_F(HostEnd, WriteSpeedThroughDevMemAndTheResourceFile) {
    std::string low(0x100000, '\0'), frame(0x80000, '\0');
    for (size_t i = 0; i < low.size(); ++i) {
        low[i] = static_cast<char>(i * 7 + 1);
    }
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<char>(i * 11 + 3);
    }
    write_file("/dev/mem", low);
    write_file(std::string(DISPLAY) + "/resource0", frame);
    msrs[0x204] = 0xE0000001; // range 2: the frame buffer WC
    msrs[0x205] = 0xFFF000800ull;
    write_msrs(0, msrs, msr_file_bytes());
    write_msrs(1, msrs, msr_file_bytes());
    Outcome outcome = run_host({"W"});
    EXPECT_EQ(outcome.result.status, 0) << outcome.screen;
    std::istringstream lines(outcome.screen);
    std::vector<std::string> measured;
    for (std::string line; std::getline(lines, line);) {
        // "... REP STOSD   2868.0 MB/s": the line without its figure, which
        // has one decimal.
        const std::string unit = " MB/s";
        if (line.size() > unit.size() &&
            line.compare(line.size() - unit.size(), unit.size(), unit) == 0) {
            std::string rest = line.substr(0, line.size() - unit.size());
            std::string figure = rest.substr(rest.rfind(' ') + 1);
            EXPECT_EQ(figure.find_first_not_of("0123456789."), std::string::npos) << line;
            EXPECT_EQ(figure.find('.'), figure.size() - 2) << line;
            rest.erase(rest.find_last_not_of(' ', rest.rfind(' ')) + 1);
            measured.push_back(rest);
        }
    }
    EXPECT_EQ(measured, (std::vector<std::string>{
                            "Text memory   000B9000 UC  REP STOSD",
                            "Text memory   000B9000 UC  MOV",
                            "Frame buffer  E0040000 WC, mapped UC-  REP STOSD",
                            "Frame buffer  E0040000 WC, mapped UC-  MOV",
                        }))
        << outcome.screen;
    EXPECT_EQ(outcome.screen.find("(model)"), std::string::npos);
    EXPECT_TRUE(read_file("/dev/mem") == low);
    EXPECT_TRUE(read_file(std::string(DISPLAY) + "/resource0") == frame);
}

TEST_F(HostEnd, WriteSpeedSaysWhyABlockCannotBeReached) {
    // No /dev/mem, and the resource file a folder: mmap is never reached.
    write_file(std::string(DISPLAY) + "/resource0/x", "");
    Outcome outcome = run_host({"W"});
    EXPECT_EQ(outcome.result.status, 0);
    EXPECT_NE(outcome.screen.find("Text memory   000B9000: /dev/mem: No such file or directory"),
              std::string::npos)
        << outcome.screen;
    EXPECT_NE(outcome.screen.find("Frame buffer  E0040000: resource0: Is a directory"),
              std::string::npos)
        << outcome.screen;
}

// A region that goes away under the mapping (SIGBUS, here a file that ends
// before the block): error 23, and the run ends as any error does.
TEST_F(HostEnd, WriteSpeedFaultIsErrorTwentyThree) {
    write_file("/dev/mem", std::string(0x100000, '\x55'));
    write_file(std::string(DISPLAY) + "/resource0", std::string(0x40000, '\x66'));
    Outcome outcome = run_host({"W"});
    EXPECT_EQ(outcome.result.status, 23);
    EXPECT_EQ(outcome.result.error, "Fault while measuring the write speed: memory restored");
    EXPECT_TRUE(read_file("/dev/mem") == std::string(0x100000, '\x55'));
}
