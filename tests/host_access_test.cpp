// The host end's access to the running machine, against a fake device tree
// of plain files under a test folder: /dev/cpu/N/msr, /proc/mtrr and the
// PCI functions in /sys.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/host/msr_device.h"
#include "platform/host/proc_mtrr.h"
#include "platform/host/sysfs_pci.h"
#include "support/host_tree.h"

namespace fs = std::filesystem;

namespace {

using HostFakeTree = HostTree;

// Ranges take in both ends, so "0,2-3,6" gives 0, 2, 3, 6. An empty text, a range without its end,
// a falling range, a letter and an empty item between commas each make the parse fail.
TEST(HostCpuList, ParsesTheKernelsListFormat) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<int> cpus;
    };
    const Case cases[] = {
        {"0\n", true, {0}}, {"0-3\n", true, {0, 1, 2, 3}}, {"0,2-3,6\n", true, {0, 2, 3, 6}},
        {"", false, {}},    {"1-\n", false, {}},           {"3-1\n", false, {}},
        {"a\n", false, {}}, {"0,,1\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> cpus;
        EXPECT_EQ(host_parse_cpu_list(c.text, cpus), c.ok);
        // After a failed parse the content of the list is left open; only the false result is
        // checked.
        if (c.ok) {
            EXPECT_EQ(cpus, c.cpus);
        }
    }
}

// The order matters: the first call runs before the online file exists and must fall back to
// processor 0. The gap in "0-1,3" shows that the list is numbers, not a count.
TEST_F(HostFakeTree, OnlineProcessorsComeFromSysfsOrAreProcessorZero) {
    EXPECT_EQ(host_online_processors(), std::vector<int>{0});
    write_file("/sys/devices/system/cpu/online", "0-1,3\n");
    EXPECT_EQ(host_online_processors(), (std::vector<int>{0, 1, 3}));
}

// Register n lies at byte n * 8 of the plain file that stands for the device: 259h at 12C8h, 2FFh
// at 17F8h. The file ends at 17F9h, so the read of 2FFh finds one byte of its eight.
TEST_F(HostFakeTree, MsrReadsEightBytesAtTheRegisterNumber) {
    write_msrs(1, {{0xFE, 0x508}, {0x2FF, 0x0000000100000C06ull}, {0x259, 0x0102030405060708ull}},
               0x2FF * 8 + 1);
    MsrDevice device;
    ASSERT_TRUE(host_msr_open(1, device));
    struct Case {
        uint32_t index;
        MsrRead result;
        uint64_t value;
    };
    const Case cases[] = {
        {0xFE, MsrRead::Value, 0x508},
        {0x2FF, MsrRead::Refused, 0}, // only 1 byte before the end of the file
        {0x259, MsrRead::Value, 0x0102030405060708ull},
        {0x1000, MsrRead::Refused, 0}, // past the end: no such register
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        uint64_t value = 0;
        // Starts at -1 so that the 0 expected after a good read must have been stored by the call.
        int error = -1;
        EXPECT_EQ(host_msr_read(device, c.index, value, error), c.result);
        if (c.result == MsrRead::Value) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(error, 0);
        }
    }
    host_msr_close(device);
    EXPECT_EQ(device.fd, -1);
}

TEST_F(HostFakeTree, MsrOpenTellsAMissingModuleFromMissingRights) {
    MsrDevice device;
    // Cleared first, so that the ENOENT checked below can only come from the open.
    errno = 0;
    EXPECT_FALSE(host_msr_open(0, device));
    EXPECT_EQ(errno, ENOENT);
    // A folder where the device should be cannot be read as registers.
    fs::create_directories(root + "/dev/cpu/0/msr");
    // Linux lets a folder be opened for reading only, so the open succeeds and the trouble appears
    // at the first read. That read is Failed with its errno, apart from Refused, which stands for
    // a register that cannot be read.
    ASSERT_TRUE(host_msr_open(0, device));
    uint64_t value = 0;
    int error = 0;
    EXPECT_EQ(host_msr_read(device, 0xFE, value, error), MsrRead::Failed);
    EXPECT_EQ(error, EISDIR);
    host_msr_close(device);
}

// The fields are hexadecimal: "1f" is device 31, the highest that five bits hold. Device 20h and
// function 8 are out of range, a missing function or trailing text is refused, and so are "." and
// "..", which are no functions.
TEST(HostPciNames, ParseDomainBusDeviceFunction) {
    HostPciFunction f;
    ASSERT_TRUE(host_parse_pci_name("0001:02:1f.7", f));
    EXPECT_EQ(f.domain, 1);
    EXPECT_EQ(f.bus, 2);
    EXPECT_EQ(f.device, 0x1F);
    EXPECT_EQ(f.function, 7);
    for (const char* bad :
         {"0000:00:20.0", "0000:00:02.8", "0000:00:02", "0000:00:02.0x", ".", ".."}) {
        EXPECT_FALSE(host_parse_pci_name(bad, f)) << bad;
    }
}

// The end address is the last byte, so a size is end - start + 1: FDFFFFFF - FD000000 + 1 =
// 1000000h. An all-zero line is an unused region and must give 0, where the sum alone would give
// 1. Region 4 needs 64 bits for both start and size.
TEST(HostPciResource, SizesComeFromStartAndEnd) {
    HostPciFunction f;
    const std::string text = "0x00000000fd000000 0x00000000fdffffff 0x0000000000042208\n"
                             "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
                             "0x00000000febf0000 0x00000000febf0fff 0x0000000000040200\n"
                             "0x000000000000c000 0x000000000000c01f 0x0000000000040101\n"
                             "0x0000000800000000 0x0000000bffffffff 0x000000000014220c\n"
                             "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
                             "0x00000000000c0000 0x00000000000dffff 0x0000000000000212\n";
    ASSERT_TRUE(host_parse_pci_resource(text, f));
    EXPECT_EQ(f.region_start[0], 0xFD000000u);
    EXPECT_EQ(f.region_size[0], 0x1000000u);
    EXPECT_EQ(f.region_size[1], 0u);
    EXPECT_EQ(f.region_size[2], 0x1000u);
    EXPECT_EQ(f.region_size[3], 0x20u);
    EXPECT_EQ(f.region_start[4], 0x800000000ull);
    EXPECT_EQ(f.region_size[4], 0x400000000ull);
    // One line is too few for the regions of a function, so the parse fails instead of taking the
    // rest as unused.
    EXPECT_FALSE(host_parse_pci_resource("0x0 0x0 0x0\n", f));
}

TEST_F(HostFakeTree, PciFunctionsInTheKernelsOrderWithTheirConfigurationSpace) {
    const std::string none = "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
    std::string six;
    for (int r = 0; r < 6; ++r) {
        six += none;
    }
    // Created out of order, so that the sorted result below cannot come from the order of
    // creation.
    for (const char* name : {"0000:00:1f.0", "0000:01:00.0", "0000:00:02.0", "0000:00:00.0"}) {
        write_file(std::string("/sys/bus/pci/devices/") + name + "/resource", six);
        write_file(std::string("/sys/bus/pci/devices/") + name + "/config", std::string(256, '\0'));
    }
    // The name is not a PCI address: the entry is passed over and the listing still succeeds.
    write_file("/sys/bus/pci/devices/stray/resource", six);
    std::vector<HostPciFunction> functions;
    ASSERT_TRUE(host_pci_functions(functions));
    std::vector<std::string> names;
    for (const HostPciFunction& f : functions) {
        names.push_back(f.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"0000:00:00.0", "0000:00:02.0", "0000:00:1f.0",
                                               "0000:01:00.0"}));

    const HostPciFunction& bridge = functions[0];
    const unsigned char value[2] = {0x12, 0x34};
    // Two bytes at an odd offset land on 53h and 54h. Reading four from 52h finds them in the
    // middle, at back[1] and back[2].
    EXPECT_EQ(host_pci_write_config(bridge, 0x53, value, 2), 0);
    unsigned char back[4] = {};
    EXPECT_EQ(host_pci_read_config(bridge, 0x52, back, 4), 0);
    EXPECT_EQ(back[1], 0x12);
    EXPECT_EQ(back[2], 0x34);
    // Past the end of what the file holds (64 bytes for a reader without
    // CAP_SYS_ADMIN of a real device).
    EXPECT_EQ(host_pci_read_config(bridge, 0xFE, back, 4), HOST_PCI_SHORT);
    // The read at FEh still gets two of its four bytes, this one none; reading nothing must not
    // pass for success either.
    EXPECT_EQ(host_pci_read_config(bridge, 0x100, back, 4), HOST_PCI_SHORT);
    // A write the file takes only in part (here: a file size limit at 54h).
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered; with the hard limit untouched, the old value can be set
    // again below.
    limit.rlim_cur = 0x54;
    // A write that starts at the limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write return EFBIG.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // From 53h one of the two bytes fits below 54h, a short write; the next call starts at the
    // limit and gets an errno instead.
    int short_write = host_pci_write_config(bridge, 0x53, value, 2);
    int no_write = host_pci_write_config(bridge, 0x54, value, 1);
    // The limit holds for the whole process, so both results are kept and checked only after it is
    // lifted. It goes before the signal handler comes back, so that no write can meet the limit
    // with the default action.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(short_write, HOST_PCI_SHORT);
    EXPECT_EQ(no_write, EFBIG);
    HostPciFunction gone;
    // Parsing looks at the text alone, so a function without a folder can be built; its read then
    // returns the errno of the missing file.
    ASSERT_TRUE(host_parse_pci_name("0000:07:00.0", gone));
    EXPECT_EQ(host_pci_read_config(gone, 0, back, 4), ENOENT);
}

TEST_F(HostFakeTree, NoPciFolderIsAnError) {
    std::vector<HostPciFunction> functions;
    EXPECT_FALSE(host_pci_functions(functions));
}

// Bases are hexadecimal, sizes decimal in KB or MB: 128KB is 20000h, and 65536MB is 1000000000h,
// which 32 bits would cut to 0. A line of another form is skipped without losing the ranges before
// it.
TEST(HostProcMtrr, ParsesTheKernelsLines) {
    const std::string text =
        "reg00: base=0x080000000 ( 2048MB), size= 2048MB, count=1: uncachable\n"
        "reg01: base=0x0fd000000 ( 4048MB), size=   16MB, count=2: write-combining\n"
        "reg02: base=0x000c0000 (    0MB), size=  128KB, count=1: write-protect\n"
        "reg03: base=0x1000000000 (65536MB), size=65536MB, count=1: write-back\n"
        "something else\n";
    std::vector<ProcMtrrRange> ranges = host_parse_proc_mtrr(text);
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(ranges[0].base, 0x80000000u);
    EXPECT_EQ(ranges[0].size, 0x80000000u);
    EXPECT_EQ(ranges[0].type, "uncachable");
    EXPECT_EQ(ranges[1].reg, 1);
    EXPECT_EQ(ranges[1].size, 0x1000000u);
    EXPECT_EQ(ranges[1].count, 2);
    EXPECT_EQ(ranges[1].type, "write-combining");
    EXPECT_EQ(ranges[2].size, 0x20000u);
    EXPECT_EQ(ranges[3].base, 0x1000000000ull);
    EXPECT_EQ(ranges[3].size, 0x1000000000ull);
}

TEST(HostProcMtrr, WritesTheKernelsLineFormat) {
    EXPECT_EQ(host_proc_mtrr_add_line(0xE0000000, 0x400000, 1),
              "base=0xe0000000 size=0x400000 type=write-combining\n");
    EXPECT_EQ(host_proc_mtrr_add_line(0x100000000ull, 0x40000000, 0),
              "base=0x100000000 size=0x40000000 type=uncachable\n");
    EXPECT_EQ(host_proc_mtrr_disable_line(3), "disable=3\n");
    // Indexed by the MTRR type number: 0 UC, 1 WC, 4 WT, 5 WP, 6 WB. The numbers 2, 3 and 7 name
    // no type and must give null.
    const char* names[] = {"uncachable",    "write-combining", nullptr,      nullptr,
                           "write-through", "write-protect",   "write-back", nullptr};
    for (uint8_t t = 0; t < 8; ++t) {
        const char* name = host_kernel_type_name(t);
        // Null becomes an empty string on both sides, since a std::string cannot be made from a
        // null pointer and comparing the bare pointers would compare addresses, not text.
        EXPECT_EQ(name == nullptr ? std::string() : name,
                  names[t] == nullptr ? std::string() : names[t]);
    }
}

TEST_F(HostFakeTree, ProcMtrrReadAndWrite) {
    std::vector<ProcMtrrRange> ranges;
    // Both calls come before the file is written: they return the errno itself, and 0 means
    // success.
    EXPECT_EQ(host_read_proc_mtrr(ranges), ENOENT);
    EXPECT_EQ(host_write_proc_mtrr("disable=1\n"), ENOENT);
    write_file("/proc/mtrr",
               "reg00: base=0x000000000 (    0MB), size=  256MB, count=1: write-back\n");
    EXPECT_EQ(host_read_proc_mtrr(ranges), 0);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].size, 0x10000000u);
    // Each line written in one write, appended (the kernel's file takes it
    // anywhere; a plain one keeps its listing before it).
    EXPECT_EQ(host_write_proc_mtrr("disable=0\n"), 0);
    EXPECT_EQ(read_file("/proc/mtrr"),
              "reg00: base=0x000000000 (    0MB), size=  256MB, count=1: write-back\n"
              "disable=0\n");
}

} // namespace
