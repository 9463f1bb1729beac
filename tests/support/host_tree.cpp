/*
 * Gives a test a temporary folder and maps absolute paths into it by putting root in front, so
 * /proc/mtrr becomes root + "/proc/mtrr". SetUp() has to fill root before a test reads or writes
 * files.
 */
#include "support/host_tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/host_files.h"

namespace fs = std::filesystem;

void HostTree::SetUp() {
    char pattern[] = "/tmp/memtap-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    host_set_root_for_tests(root);
}

void HostTree::TearDown() {
    host_set_root_for_tests("");
    fs::remove_all(root);
}

void HostTree::write_file(const std::string& absolute, const std::string& bytes) {
    fs::path path = root + absolute;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string HostTree::read_file(const std::string& absolute) {
    std::ifstream in(root + absolute, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void HostTree::write_msrs(int cpu, const std::map<uint32_t, uint64_t>& values, uint32_t bytes) {
    std::string file(bytes, '\0');
    for (const auto& [index, value] : values) {
        // The bound is tested before each byte, so a register that starts 4 bytes before the end
        // keeps just its low 4 bytes.
        for (uint32_t i = 0; i < 8 && host_msr_offset(index) + i < bytes; ++i) {
            file[host_msr_offset(index) + i] = static_cast<char>(value >> (8 * i));
        }
    }
    write_file("/dev/cpu/" + std::to_string(cpu) + "/msr", file);
}
