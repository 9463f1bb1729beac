// A fake device tree of plain files in a test folder, which the host end
// takes for "/" (host_set_root_for_tests): register files for
// /dev/cpu/N/msr, /proc/mtrr and the PCI functions' sysfs files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

class HostTree : public ::testing::Test {
  protected:
    // A fresh folder, the host end pointed at it.
    void SetUp() override;
    // The host end back at "/", the folder removed.
    void TearDown() override;

    void write_file(const std::string& absolute, const std::string& bytes);
    std::string read_file(const std::string& absolute);
    // Processor `cpu`'s register file, `bytes` long: each MSR of `values`
    // little-endian at host_msr_offset(index) (cut at the file's end), zeros
    // elsewhere.
    void write_msrs(int cpu, const std::map<uint32_t, uint64_t>& values, uint32_t bytes);

    std::string root;
};
