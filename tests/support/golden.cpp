/*
 * Compares a text with a stored file under MEMTAP_SOURCE_DIR or, when MEMTAP_UPDATE_GOLDEN is set
 * to any value, even an empty one, writes the text there and returns without comparing.
 */
#include "support/golden.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

void compare_with_golden(const std::string& name, const std::string& actual) {
    std::string path = std::string(MEMTAP_SOURCE_DIR) + "/tests/golden/" + name;
    if (std::getenv("MEMTAP_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << path << " is missing; MEMTAP_UPDATE_GOLDEN=1 writes it";
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "golden file " << path;
}
