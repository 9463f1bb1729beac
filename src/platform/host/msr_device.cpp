/*
 * Turns the kernel's list of online processors into numbers, and reads one processor's MSRs
 * through a descriptor that the caller opens and closes. A read goes through host_msr_open,
 * host_msr_read and host_msr_close in that order, with the descriptor carried in MsrDevice.
 * Failures come back as results, so the caller decides whether to go on.
 */
#include "platform/host/msr_device.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host/host_files.h"

bool host_parse_cpu_list(const std::string& text, std::vector<int>& cpus) {
    cpus.clear();
    std::string list = text;
    while (!list.empty() && (list.back() == '\n' || list.back() == ' ')) {
        list.pop_back();
    }
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string item = list.substr(at, end - at);
        size_t dash = item.find('-');
        char* rest = nullptr;
        long first = std::strtol(item.c_str(), &rest, 10);
        long last = first;
        if (item.empty() || rest == item.c_str()) {
            return false;
        }
        if (dash != std::string::npos) {
            const char* second = item.c_str() + dash + 1;
            last = std::strtol(second, &rest, 10);
            if (rest == second) {
                return false;
            }
        }
        // Checked before the range is expanded, so a reversed range or a huge number adds nothing;
        // items parsed earlier stay in `cpus` even when the result is false.
        if (*rest != '\0' || first < 0 || last < first || last > 65535) {
            return false;
        }
        for (long cpu = first; cpu <= last; ++cpu) {
            cpus.push_back(static_cast<int>(cpu));
        }
        // Steps past the comma; after the last item this is size + 1, which ends the loop.
        at = end + 1;
    }
    return !cpus.empty();
}

std::vector<int> host_online_processors() {
    std::string text;
    std::vector<int> cpus;
    if (host_read_text("/sys/devices/system/cpu/online", text) && host_parse_cpu_list(text, cpus)) {
        return cpus;
    }
    return {0};
}

bool host_msr_open(int cpu, MsrDevice& device) {
    std::string path = host_path("/dev/cpu/" + std::to_string(cpu) + "/msr");
    device.cpu = cpu;
    device.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return device.fd >= 0;
}

void host_msr_close(MsrDevice& device) {
    if (device.fd >= 0) {
        ::close(device.fd);
    }
    device.fd = -1;
}

MsrRead host_msr_read(const MsrDevice& device, uint32_t index, uint64_t& value, int& error) {
    unsigned char bytes[8];
    ssize_t n;
    do {
        n = ::pread(device.fd, bytes, sizeof bytes, static_cast<off_t>(host_msr_offset(index)));
    } while (n < 0 && errno == EINTR);
    // A short read leaves `error` at 0 though the result is Refused; `value` is written only on
    // the path that returns Value.
    error = n < 0 ? errno : 0;
    if (n < 0 && errno != EIO) {
        return MsrRead::Failed;
    }
    if (n != static_cast<ssize_t>(sizeof bytes)) {
        return MsrRead::Refused;
    }
    value = 0;
    // Highest byte first: bytes 06 0C followed by six zeros give 0C06h.
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[i]; // the device gives the value little-endian
    }
    return MsrRead::Value;
}
