/*
 * Lists the machine's PCI functions from sysfs and reads or writes their configuration space. The
 * listing turns each folder name into numbers, adds the regions from that folder's resource text
 * and sorts the result. The name stored while parsing later forms the path to the config file, so
 * a function passed to the accessors must carry it. No descriptor is kept between calls: each
 * access opens and closes the file itself.
 */
#include "platform/host/sysfs_pci.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <tuple>
#include <unistd.h>

#include "platform/host/host_files.h"

namespace {

const char* const PCI_DEVICES = "/sys/bus/pci/devices";

std::string function_file(const HostPciFunction& function, const char* file) {
    return host_path(std::string(PCI_DEVICES) + "/" + function.name + "/" + file);
}

int config_access(const HostPciFunction& function, uint16_t offset, void* bytes, size_t length,
                  bool write) {
    int fd = ::open(function_file(function, "config").c_str(),
                    (write ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    ssize_t n;
    do {
        n = write ? ::pwrite(fd, bytes, length, offset) : ::pread(fd, bytes, length, offset);
    } while (n < 0 && errno == EINTR);
    // errno is taken before close, which may overwrite it. A short transfer sets no errno, so it
    // gets the negative HOST_PCI_SHORT, which no errno value equals.
    int error = n < 0 ? errno : (static_cast<size_t>(n) == length ? 0 : HOST_PCI_SHORT);
    ::close(fd);
    return error;
}

} // namespace

bool host_parse_pci_name(const std::string& name, HostPciFunction& function) {
    unsigned domain = 0, bus = 0, device = 0, fn = 0;
    int used = 0;
    // %x accepts fewer digits than its width and sscanf ignores trailing text, hence the checks on
    // the length and on where parsing stopped. 0000:00:1f.7 gives device 31, function 7;
    // 0000:00:20.0 is refused, as 20h is 32. A refused name leaves the function unchanged.
    if (name.size() != 12 ||
        std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%n", &domain, &bus, &device, &fn, &used) != 4 ||
        used != 12 || device > 31 || fn > 7) {
        return false;
    }
    function.name = name;
    function.domain = static_cast<uint16_t>(domain);
    function.bus = static_cast<uint8_t>(bus);
    function.device = static_cast<uint8_t>(device);
    function.function = static_cast<uint8_t>(fn);
    return true;
}

bool host_parse_pci_resource(const std::string& text, HostPciFunction& function) {
    std::istringstream lines(text);
    std::string line;
    for (int r = 0; r < HOST_PCI_REGIONS; ++r) {
        if (!std::getline(lines, line)) {
            return false;
        }
        uint64_t start = 0, end = 0, flags = 0;
        if (std::sscanf(line.c_str(), "%" SCNx64 " %" SCNx64 " %" SCNx64, &start, &end, &flags) !=
            3) {
            return false;
        }
        function.region_start[r] = start;
        // The end address is inclusive: fd000000 to fdffffff gives 1000000h, 16 MB. Without the
        // test for zeros an unused line would count as a region of one byte.
        function.region_size[r] = start == 0 && end == 0 ? 0 : end - start + 1;
    }
    return true;
}

bool host_pci_functions(std::vector<HostPciFunction>& functions) {
    functions.clear();
    DIR* folder = ::opendir(host_path(PCI_DEVICES).c_str());
    if (folder == nullptr) {
        return false;
    }
    while (dirent* entry = ::readdir(folder)) {
        HostPciFunction function;
        // Entries that are not function names, such as "." and "..", are dropped here.
        if (!host_parse_pci_name(entry->d_name, function)) {
            continue;
        }
        std::string text;
        // The result is not checked: a function whose resource text is missing or cut short is
        // still listed, and the regions not parsed keep size 0.
        if (host_read_text(std::string(PCI_DEVICES) + "/" + function.name + "/resource", text)) {
            host_parse_pci_resource(text, function);
        }
        functions.push_back(function);
    }
    ::closedir(folder);
    // sysfs lists the folders in no particular order; the kernel found the
    // functions bus by bus, device by device.
    std::sort(functions.begin(), functions.end(),
              [](const HostPciFunction& a, const HostPciFunction& b) {
                  return std::tie(a.domain, a.bus, a.device, a.function) <
                         std::tie(b.domain, b.bus, b.device, b.function);
              });
    return true;
}

int host_pci_read_config(const HostPciFunction& function, uint16_t offset, void* bytes,
                         size_t length) {
    return config_access(function, offset, bytes, length, false);
}

int host_pci_write_config(const HostPciFunction& function, uint16_t offset, const void* bytes,
                          size_t length) {
    // The cast only fits the helper's shared signature; pwrite does not change the buffer.
    return config_access(function, offset, const_cast<void*>(bytes), length, true);
}
