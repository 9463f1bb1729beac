// Every file of the running machine that the host end opens: /dev/cpu/N/msr,
// /proc/mtrr and the PCI devices in /sys. Each path is put together here,
// under a root folder that is "/" except in the tests, which point it at a
// fake tree of plain files.
#pragma once

#include <string>

// Tests only: the folder that stands for "/" from now on ("" for "/").
void host_set_root_for_tests(const std::string& root);
// Where register N lies in /dev/cpu/K/msr: at byte N of the device, at byte
// 8 * N of a test tree's plain file (which cannot hold overlapping 8-byte
// values at consecutive offsets, as the device does).
uint64_t host_msr_offset(uint32_t index);
// `absolute` ("/proc/mtrr") below the root folder.
std::string host_path(const std::string& absolute);

// The whole of a small text file (sysfs and proc files, one read each);
// false with errno set when it cannot be opened or read.
bool host_read_text(const std::string& absolute, std::string& text);
