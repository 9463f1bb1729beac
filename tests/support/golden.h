// Golden files in tests/golden/: what a person sees, compared byte for byte.
// MEMTAP_UPDATE_GOLDEN=1 writes them anew from the actual text.
#pragma once

#include <string>

void compare_with_golden(const std::string& name, const std::string& actual);
