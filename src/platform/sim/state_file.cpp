// The state file of the simulated machine.
#include "platform/sim/state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/fd_io.h"

using Json = nlohmann::ordered_json;

namespace {

// Written into the file and compared for equality on reading, so a change of this number makes
// state_from_text refuse every file saved before it.
const int STATE_VERSION = 1;
// A state file is a few kilobytes; anything near this is something else.
const off_t STATE_FILE_LIMIT = 1 << 20;

// Both the permitted and the required names: state_from_text refuses a file with a name outside
// this list or without one of its names. A field added to state_file_text must be added here too,
// or memtap could not read back its own file.
const char* const FIELDS[] = {
    "version",     "profile",         "cpu",     "msw", "cr0", "cr3", "flags", "msrs", "pic_mask",
    "cyrix_index", "cyrix_registers", "vectors", "pci"};
// The same rule for one entry of "pci". read_pci passes the count 4 as a literal, so the two
// change together.
const char* const PCI_FIELDS[] = {"bus", "device", "function", "config"};

// Fills the text from its right end, one nibble a step, so the width is fixed and short values get
// leading zeros: hex(0x1A, 4) puts A at index 3, 1 at index 2 and gives "001A". Bits above the
// requested digits are dropped, so the caller picks a width that covers the type.
std::string hex(uint64_t value, int digits) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[static_cast<size_t>(i)] = DIGITS[value & 0xF];
        value >>= 4;
    }
    return text;
}

std::string hex_bytes(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text += hex(bytes[i], 2);
    }
    return text;
}

// Gives -1 for anything but a hex digit, which callers test before they shift the result into a
// value. Both letter cases are read, though hex writes capitals.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// 1..max_digits hex digits.
bool parse_hex(const std::string& text, size_t max_digits, uint64_t& value) {
    if (text.empty() || text.size() > max_digits) {
        return false;
    }
    // Set only after the length check, so a text of the wrong length leaves the caller's value
    // alone, while a bad digit further on leaves the digits read before it.
    value = 0;
    for (char c : text) {
        int d = hex_digit(c);
        if (d < 0) {
            return false;
        }
        value = value << 4 | static_cast<uint64_t>(d);
    }
    return true;
}

// Exactly 2 * count hex digits.
bool parse_hex_bytes(const std::string& text, uint8_t* bytes, size_t count) {
    if (text.size() != count * 2) {
        return false;
    }
    // Two characters make one byte, the first being the high nibble: "3F" gives 3 << 4 | 15 =
    // 0x3F. Bytes ahead of a bad pair are already stored when this returns false, so the target
    // must be one the caller can throw away.
    for (size_t i = 0; i < count; ++i) {
        int high = hex_digit(text[2 * i]);
        int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

std::string in_quotes(const std::string& text) {
    return "\"" + text + "\"";
}

// Words the "not ..." half of the type messages. Whole numbers and fractions both come out as "a
// number", so a bus of 1.5 is reported as "must be a whole number, not a number".
std::string json_kind(const Json& value) {
    if (value.is_null()) {
        return "null";
    }
    if (value.is_boolean()) {
        return "a boolean";
    }
    if (value.is_number()) {
        return "a number";
    }
    if (value.is_string()) {
        return "a string";
    }
    if (value.is_array()) {
        return "an array";
    }
    return "an object";
}

// A register held as a string of hex digits whose value fits in `digits`.
bool read_register(const Json& value, const std::string& name, int digits, uint64_t& out,
                   std::string& problem) {
    if (!value.is_string()) {
        problem = in_quotes(name) + " must be a string of hex digits, not " + json_kind(value);
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    // An empty string counts as no number, and the whole text is tested before its length, so a
    // long text with a stray letter is reported as not hex rather than as out of range.
    bool all_hex = !text.empty();
    for (char c : text) {
        all_hex = all_hex && hex_digit(c) >= 0;
    }
    if (!all_hex) {
        problem = in_quotes(name) + ": " + in_quotes(text) + " is not a hex number";
        return false;
    }
    // Leading zeros don't count towards the width. With digits = 2, "0000001F" shrinks to "1F" and
    // passes, while "100" keeps three digits and is refused. A text of zeros alone has no first
    // significant digit and becomes "0".
    size_t first = text.find_first_not_of('0');
    std::string significant = first == std::string::npos ? "0" : text.substr(first);
    if (significant.size() > static_cast<size_t>(digits)) {
        problem = in_quotes(name) + ": " + in_quotes(text) + " is out of range (at most " +
                  std::to_string(digits) + " hex digits)";
        return false;
    }
    // Cannot fail here: the digits are known to be hex, and there are between 1 and `digits` of
    // them, which the callers keep at 16 or less.
    parse_hex(significant, 16, out);
    return true;
}

// The length must match exactly, unlike read_register, because a missing or extra digit would
// shift every byte after it. On failure the target may be partly overwritten.
bool read_bytes(const Json& value, const std::string& name, uint8_t* bytes, size_t count,
                std::string& problem) {
    if (!value.is_string()) {
        problem = in_quotes(name) + " must be a string of " + std::to_string(count * 2) +
                  " hex digits, not " + json_kind(value);
        return false;
    }
    if (!parse_hex_bytes(value.get_ref<const std::string&>(), bytes, count)) {
        problem = in_quotes(name) + " must be " + std::to_string(count * 2) + " hex digits (" +
                  std::to_string(count) + " bytes)";
        return false;
    }
    return true;
}

// Accepts 0..limit, both ends included; limit itself must not be negative, since it is cast to
// unsigned for the first comparison.
bool read_small_number(const Json& value, const std::string& name, int64_t limit, int64_t& out,
                       std::string& problem) {
    if (!value.is_number_integer()) {
        problem = in_quotes(name) + " must be a whole number, not " + json_kind(value);
        return false;
    }
    // Large unsigned values are compared before the conversion to int64_t, where
    // 18446744073709551615 would turn into -1.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(limit)) {
        problem = in_quotes(name) + " is out of range (0.." + std::to_string(limit) + ")";
        return false;
    }
    out = value.get<int64_t>();
    if (out < 0 || out > limit) {
        problem = in_quotes(name) + " is out of range (0.." + std::to_string(limit) + ")";
        return false;
    }
    return true;
}

// Passes only when the object's names are exactly those in `fields`, in whatever order. The
// readers rely on this to index the object without testing for absent members.
bool only_known_fields(const Json& object, const char* const* fields, size_t count,
                       const std::string& where, std::string& problem) {
    // Unknown names are looked for before missing ones, so a mistyped "cr9" in place of "cr0" is
    // reported by the name the user typed and not as a missing "cr0".
    for (const auto& item : object.items()) {
        bool known = false;
        for (size_t i = 0; i < count; ++i) {
            known = known || item.key() == fields[i];
        }
        if (!known) {
            problem = "unknown field " + in_quotes(item.key()) + where;
            return false;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (!object.contains(fields[i])) {
            problem = "missing field " + in_quotes(fields[i]) + where;
            return false;
        }
    }
    return true;
}

// Bus and device in hex, function as one decimal digit: bus 0, device 31, function 2 gives
// "00:1F.2". read_pci compares these texts as well as showing them, so the limits it sets on the
// three numbers must hold before the casts to uint8_t.
std::string pci_location(uint8_t bus, uint8_t device, uint8_t function) {
    return hex(bus, 2) + ":" + hex(device, 2) + "." + std::to_string(function);
}

// An MSR value that differs from the reset value must be one the processor
// takes: a WRMSR of it succeeds and reads back unchanged (no reserved bits,
// not a read-only register).
bool msr_value_possible(const SimMachine& fresh, uint32_t index, uint64_t value) {
    // The trial write goes to a copy, so that the reset machine stays a valid reference for the
    // registers checked after this one.
    SimMachine scratch = fresh;
    uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    if (sim_msr_write(scratch, index, low, high) != SIM_OK) {
        return false;
    }
    uint32_t read_low = 0, read_high = 0;
    // A write that reports success is not enough: if some bits were dropped on the way, only the
    // comparison with what is read back shows it.
    return sim_msr_read(scratch, index, read_low, read_high) == SIM_OK && read_low == low &&
           read_high == high;
}

// Lays the file's MSRs over `machine`, which starts as a copy of `fresh`; a register the file
// leaves out therefore keeps its reset value. `fresh` also decides which registers exist, so the
// file cannot add one.
bool read_msrs(const Json& value, SimMachine& machine, const SimMachine& fresh,
               std::string& problem) {
    if (!value.is_object()) {
        problem = "\"msrs\" must be an object, not " + json_kind(value);
        return false;
    }
    for (const auto& item : value.items()) {
        uint64_t index = 0;
        if (!parse_hex(item.key(), 8, index)) {
            problem = "\"msrs\": " + in_quotes(item.key()) + " is not a register number (hex)";
            return false;
        }
        // Messages name the register in eight digits however the file spells it: a key "1b" is
        // reported as msrs.0000001B. At most eight digits were accepted, so the casts of index to
        // 32 bits lose nothing.
        std::string name = "msrs." + hex(index, 8);
        auto reset_value = fresh.msrs.find(static_cast<uint32_t>(index));
        if (reset_value == fresh.msrs.end()) {
            problem =
                "\"msrs\": " + hex(index, 8) + " is not a register of the processor " + fresh.cpu;
            return false;
        }
        uint64_t msr = 0;
        if (!read_register(item.value(), name, 16, msr, problem)) {
            return false;
        }
        // The reset value is taken without a trial write. A register that refuses writes still
        // appears in a saved file, and that file must load again.
        if (msr != reset_value->second &&
            !msr_value_possible(fresh, static_cast<uint32_t>(index), msr)) {
            problem = in_quotes(name) + ": the register cannot hold " + hex(msr, 16) +
                      " (reserved or read-only bits)";
            return false;
        }
        machine.msrs[static_cast<uint32_t>(index)] = msr;
    }
    return true;
}

// Takes exactly SSSS:OOOO: "F000:FFF0" gives segment 0xF000 and offset 0xFFF0. Shorter parts such
// as "0:400" are refused by the length of nine, and the pointer is written only once both halves
// have parsed.
bool read_far_pointer(const std::string& text, FarPointer& pointer) {
    uint64_t segment = 0, offset = 0;
    if (text.size() != 9 || text[4] != ':' || !parse_hex(text.substr(0, 4), 4, segment) ||
        !parse_hex(text.substr(5), 4, offset)) {
        return false;
    }
    pointer.segment = static_cast<uint16_t>(segment);
    pointer.offset = static_cast<uint16_t>(offset);
    return true;
}

bool read_vectors(const Json& value, SimMachine& machine, std::string& problem) {
    if (!value.is_object()) {
        problem = "\"vectors\" must be an object, not " + json_kind(value);
        return false;
    }
    for (const auto& item : value.items()) {
        uint64_t vector = 0;
        // The limit of two digits is also what keeps the index within the 256 vectors below.
        if (!parse_hex(item.key(), 2, vector)) {
            problem = "\"vectors\": " + in_quotes(item.key()) + " is not a vector number (00..FF)";
            return false;
        }
        const Json& address = item.value();
        if (!address.is_string() ||
            !read_far_pointer(address.get_ref<const std::string&>(), machine.vectors[vector])) {
            problem = "\"vectors." + hex(vector, 2) + "\" must be a string SSSS:OOOO (hex)";
            return false;
        }
    }
    return true;
}

// The file may change the contents of the configuration spaces but not the set of devices: count,
// order and location must match the profile's machine at reset. Entries are matched by position,
// so the same functions in another order are refused.
bool read_pci(const Json& value, SimMachine& machine, const SimMachine& fresh,
              std::string& problem) {
    if (!value.is_array()) {
        problem = "\"pci\" must be an array, not " + json_kind(value);
        return false;
    }
    if (value.size() != fresh.pci.size()) {
        problem = "\"pci\" holds " + std::to_string(value.size()) + " functions, but the profile " +
                  fresh.profile + " has " + std::to_string(fresh.pci.size());
        return false;
    }
    for (size_t i = 0; i < value.size(); ++i) {
        const Json& entry = value[i];
        const SimPciFunction& reset = fresh.pci[i];
        std::string where = " in \"pci\"[" + std::to_string(i) + "]";
        if (!entry.is_object()) {
            problem =
                "\"pci\"[" + std::to_string(i) + "] must be an object, not " + json_kind(entry);
            return false;
        }
        // Must come before the lookups below: entry is const, and indexing a const JSON object by
        // an absent name is undefined.
        if (!only_known_fields(entry, PCI_FIELDS, 4, where, problem)) {
            return false;
        }
        int64_t bus = 0, device = 0, function = 0;
        std::string prefix = "pci[" + std::to_string(i) + "].";
        if (!read_small_number(entry["bus"], prefix + "bus", 255, bus, problem) ||
            !read_small_number(entry["device"], prefix + "device", 31, device, problem) ||
            !read_small_number(entry["function"], prefix + "function", 7, function, problem)) {
            return false;
        }
        std::string location = pci_location(static_cast<uint8_t>(bus), static_cast<uint8_t>(device),
                                            static_cast<uint8_t>(function));
        std::string expected = pci_location(reset.bus, reset.device, reset.function);
        if (location != expected) {
            problem = "\"pci\"[" + std::to_string(i) + "] is " + location + ", but the profile " +
                      fresh.profile + " has " + expected + " there";
            return false;
        }
        SimPciFunction& target = machine.pci[i];
        // The bytes land in the target before the read-only check. That is harmless because
        // state_from_text passes a working copy, which it drops on failure.
        if (!read_bytes(entry["config"], prefix + "config", target.config, 256, problem)) {
            return false;
        }
        for (int r = 0; r < 256; ++r) {
            // Bits that are 0 in the writable mask must equal the reset value. With a mask of 07
            // and a reset value of 00, fixed is F8: a stored 06 differs only in writable bits and
            // passes, while 10 differs in a fixed bit and is refused.
            uint8_t fixed = static_cast<uint8_t>(~reset.writable[r]);
            if (((target.config[r] ^ reset.config[r]) & fixed) != 0) {
                problem = "\"" + prefix + "config\": register " + hex(static_cast<uint64_t>(r), 2) +
                          " of " + location + " differs from the device in read-only bits (" +
                          hex(target.config[r], 2) + ", the device has " + hex(reset.config[r], 2) +
                          " with writable bits " + hex(reset.writable[r], 2) + ")";
                return false;
            }
        }
    }
    return true;
}

std::string errno_text(int error) {
    return std::strerror(error);
}

// Gives "a" for "a/s.json", "." for a bare name and "/" for "/s.json", so the result is never
// empty and can be opened or created as it stands.
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string state_file_text(const SimMachine& machine) {
    // Serves only as the reference for the vectors: those equal to their reset value are left out,
    // and loading takes them from a machine reset in the same way.
    SimMachine fresh = sim_machine_at_reset(machine.profile, machine.cpu);
    // The ordered JSON type keeps members in the order they are assigned, so the order of these
    // statements is the order of the lines in the file.
    Json file;
    file["version"] = STATE_VERSION;
    file["profile"] = machine.profile;
    file["cpu"] = machine.cpu;
    file["msw"] = hex(machine.msw, 4);
    file["cr0"] = hex(machine.cr0, 8);
    file["cr3"] = hex(machine.cr3, 8);
    file["flags"] = hex(machine.flags, 4);
    Json msrs = Json::object();
    for (const auto& [index, value] : machine.msrs) {
        msrs[hex(index, 8)] = hex(value, 16);
    }
    file["msrs"] = msrs;
    file["pic_mask"] = hex(machine.pic_mask, 2);
    file["cyrix_index"] = hex(machine.cyrix_index, 2);
    file["cyrix_registers"] = hex_bytes(machine.cyrix_registers, 256);
    // Made an object explicitly: a default JSON value is null, and with no changed vector the file
    // would say null, which read_vectors refuses.
    Json vectors = Json::object();
    for (int v = 0; v < 256; ++v) {
        if (!far_pointer_equal(machine.vectors[v], fresh.vectors[v])) {
            vectors[hex(static_cast<uint64_t>(v), 2)] =
                hex(machine.vectors[v].segment, 4) + ":" + hex(machine.vectors[v].offset, 4);
        }
    }
    file["vectors"] = vectors;
    Json pci = Json::array();
    for (const SimPciFunction& f : machine.pci) {
        Json entry;
        entry["bus"] = f.bus;
        entry["device"] = f.device;
        entry["function"] = f.function;
        entry["config"] = hex_bytes(f.config, 256);
        pci.push_back(entry);
    }
    file["pci"] = pci;
    return file.dump(2) + "\n";
}

bool state_from_text(const std::string& text, SimMachine& machine, std::string& problem) {
    Json file;
    try {
        file = Json::parse(text);
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        // The library's text starts with a tag in square brackets that means nothing to a user;
        // what follows the first "] " is kept, or the whole text if there is no tag.
        size_t bracket = what.find("] ");
        problem =
            "not valid JSON: " + (bracket == std::string::npos ? what : what.substr(bracket + 2));
        return false;
    }
    if (!file.is_object()) {
        problem = "not a memtap state file: expected a JSON object, found " + json_kind(file);
        return false;
    }
    if (!only_known_fields(file, FIELDS, sizeof FIELDS / sizeof FIELDS[0], "", problem)) {
        return false;
    }
    const Json& version = file["version"];
    if (!version.is_number_integer()) {
        problem = "\"version\" must be a whole number, not " + json_kind(version);
        return false;
    }
    if (version.get<int64_t>() != STATE_VERSION || version.get<uint64_t>() != STATE_VERSION) {
        problem = "unknown version " + version.dump() + " (this memtap reads version " +
                  std::to_string(STATE_VERSION) + ")";
        return false;
    }
    for (const char* name : {"profile", "cpu"}) {
        if (!file[name].is_string()) {
            problem = in_quotes(name) + " must be a string, not " + json_kind(file[name]);
            return false;
        }
    }
    // Both are references into `file`. They stay valid because the field check has shown that the
    // names used below exist, so no later file[...] inserts a member.
    const std::string& profile = file["profile"].get_ref<const std::string&>();
    const std::string& cpu = file["cpu"].get_ref<const std::string&>();
    if (!sim_profile_exists(profile)) {
        problem = "unknown profile " + in_quotes(profile) + " (memtap --profile=list names them)";
        return false;
    }
    if (!sim_processor_exists(cpu)) {
        problem = "unknown cpu " + in_quotes(cpu) + " (memtap --cpu=list names them)";
        return false;
    }

    SimMachine fresh = sim_machine_at_reset(profile, cpu);
    // Everything is read into this copy, so an early return leaves the caller's machine as it was.
    // `fresh` stays untouched as the measure of what may differ.
    SimMachine loaded = fresh;
    uint64_t value = 0;
    if (!read_register(file["msw"], "msw", 4, value, problem)) {
        return false;
    }
    // Here and for the registers below, the digit limit given to read_register matches the width
    // of the cast: 4 digits for 16 bits, 8 for 32, 2 for 8.
    loaded.msw = static_cast<uint16_t>(value);
    if (!read_register(file["cr0"], "cr0", 8, value, problem)) {
        return false;
    }
    loaded.cr0 = static_cast<uint32_t>(value);
    // CR0 can only hold what MOV CR0 accepts: NW (bit 29) without CD (bit 30)
    // would make the processor fault on the next write of CR0.
    if ((loaded.cr0 & 0x60000000) == 0x20000000) {
        // A stored 20000011 ends here; 40000011 (CD alone) and 60000011 (both) pass.
        problem = "\"cr0\": \"" + hex(loaded.cr0, 8) +
                  "\" sets NW without CD, which the processor refuses";
        return false;
    }
    if (!read_register(file["cr3"], "cr3", 8, value, problem)) {
        return false;
    }
    loaded.cr3 = static_cast<uint32_t>(value);
    if (!read_register(file["flags"], "flags", 4, value, problem)) {
        return false;
    }
    loaded.flags = static_cast<uint16_t>(value);
    if (!read_register(file["pic_mask"], "pic_mask", 2, value, problem)) {
        return false;
    }
    loaded.pic_mask = static_cast<uint8_t>(value);
    if (!read_register(file["cyrix_index"], "cyrix_index", 2, value, problem)) {
        return false;
    }
    loaded.cyrix_index = static_cast<uint8_t>(value);
    if (!read_bytes(file["cyrix_registers"], "cyrix_registers", loaded.cyrix_registers, 256,
                    problem) ||
        !read_msrs(file["msrs"], loaded, fresh, problem) ||
        !read_vectors(file["vectors"], loaded, problem) ||
        !read_pci(file["pci"], loaded, fresh, problem)) {
        return false;
    }

    // Keep what is not part of the state: the log and the test hooks.
    loaded.log = std::move(machine.log);
    loaded.trace = machine.trace;
    loaded.instruction_pointer = machine.instruction_pointer;
    loaded.inject_gp_at_wrmsr = machine.inject_gp_at_wrmsr;
    // No check comes after the log is moved out of `machine`, so a refused text cannot cost the
    // caller its log.
    machine = std::move(loaded);
    return true;
}

// Sorts failures by what the caller can do about them: path and file type first, then size, then
// reading, and only then the contents. `message` is not touched when the file is missing or loads.
StateLoad state_file_load(const std::string& path, SimMachine& machine, std::string& message) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        int error = errno;
        // stat follows symbolic links, so a link whose target is gone counts as missing too.
        if (error == ENOENT) {
            return StateLoad::Missing;
        }
        message = path + ": " + errno_text(error);
        return error == EACCES || error == ENOTDIR ? StateLoad::Unreadable : StateLoad::IoError;
    }
    if (S_ISDIR(info.st_mode)) {
        message = path + ": is a directory, not a state file";
        return StateLoad::Unreadable;
    }
    // Tested before the open, since opening a named pipe for reading would block until something
    // opened it for writing.
    if (!S_ISREG(info.st_mode)) {
        message = path + ": is not a regular file";
        return StateLoad::Unreadable;
    }
    if (info.st_size > STATE_FILE_LIMIT) {
        message = path + ": too large for a memtap state file (" + std::to_string(info.st_size) +
                  " bytes)";
        return StateLoad::Damaged;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        message = path + ": cannot be read: " + errno_text(error);
        return error == EACCES || error == EPERM ? StateLoad::Unreadable : StateLoad::IoError;
    }
    std::string text;
    char buffer[65536];
    // One read may return less than the file holds, so reading goes on until it returns 0. A read
    // interrupted by a signal is repeated.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Kept before the close, which may set errno itself.
            int error = errno;
            ::close(fd);
            message = path + ": read error: " + errno_text(error);
            return StateLoad::IoError;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // Answered here so that the message says the file is empty instead of quoting a JSON syntax
    // error.
    if (text.empty()) {
        message = path + ": the file is empty (not a memtap state file)";
        return StateLoad::Damaged;
    }
    std::string problem;
    if (!state_from_text(text, machine, problem)) {
        message = path + ": " + problem;
        return StateLoad::Damaged;
    }
    return StateLoad::Loaded;
}

int state_file_save(const std::string& path, const SimMachine& machine, std::string& message) {
    // The text is complete before the disk is touched. Until the rename, only the temporary file
    // is written, so a failure on the way leaves the old state in place.
    std::string text = state_file_text(machine);
    std::string temporary = path + ".tmp";
    struct stat info;
    bool existed = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);

    // A fresh file of our own: whatever a crashed run (or anyone else) left
    // under the temporary name, a symbolic link included, is never written
    // through.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        message = temporary + ": cannot be removed: " + errno_text(errno);
        return STATE_IO_ERROR;
    }
    // O_EXCL makes the open fail if the name has appeared again since the unlink, instead of
    // writing into a file someone else made.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        message = temporary + ": cannot be created: " + errno_text(errno);
        return STATE_IO_ERROR;
    }
    // Shared clean-up for the steps below. It saves errno first, because close and unlink may
    // overwrite the reason for the failure, and it sees fd by reference, so it skips the close
    // once fd is -1.
    auto fail = [&](const std::string& what) {
        int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        message = path + ": " + what + ": " + errno_text(error);
        return STATE_IO_ERROR;
    };
    if (!write_all(fd, text)) {
        return fail("cannot be written");
    }
    // The rename puts a new file in the old one's place, so the old permissions have to be copied
    // over. The mask strips the file type: a mode of 0100640 becomes 0640. A first save keeps what
    // the umask left of 0666.
    if (existed && ::fchmod(fd, info.st_mode & 07777) != 0) {
        return fail("cannot keep its permissions");
    }
    // Has to precede the rename: otherwise, after a power failure, the final name could refer to a
    // file whose contents never reached the disk.
    if (::fsync(fd) != 0) {
        return fail("cannot be written to the disk");
    }
    int closed = ::close(fd);
    // Set even when close reports an error, since the descriptor is released all the same on
    // Linux, and a second close could hit a file that has since been given the same number.
    fd = -1;
    if (closed != 0) {
        return fail("cannot be written");
    }
    // Replaces the old file in one step: a reader sees either the old state or the new one. It
    // needs both names on one file system, which the shared folder is there to give.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail("cannot be replaced");
    }
    // The rename lasts once the folder is on the disk.
    int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return STATE_OK;
}

int state_file_make_folders(const std::string& path, std::string& message) {
    std::string folder = folder_of(path);
    // Creates the folders from the top down. For "/a/b/s.json" the prefixes are "/a" and then
    // "/a/b", the last one when no further slash is found. The search starts at 1 so that a
    // leading slash does not give an empty prefix.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string prefix = slash == std::string::npos ? folder : folder.substr(0, slash);
        // An existing name is no error, which lets the loop pass over folders already there and
        // over "." and "/".
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            message = prefix + ": cannot create the folder: " + errno_text(errno);
            return STATE_IO_ERROR;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat info;
    // mkdir also reports EEXIST when the name belongs to a plain file, so the result is checked to
    // be a folder; stat accepts a link to one.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        message = folder + ": is not a folder";
        return STATE_IO_ERROR;
    }
    return STATE_OK;
}

// The lock sits on a file of its own because state_file_save replaces the state file: a lock on
// that would stay with the old file, and a process opening the new one would not meet it.
int state_file_lock(const std::string& path, StateLock& lock, std::string& message) {
    std::string lock_path = path + ".lock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        message = lock_path + ": cannot create the lock file: " + errno_text(errno);
        return STATE_IO_ERROR;
    }
    // The first attempt does not block, only so that the user can be told about the wait before
    // the blocking call below.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            message = lock_path + ": cannot lock: " + errno_text(errno);
            ::close(fd);
            return STATE_IO_ERROR;
        }
        std::fprintf(stderr, "memtap: waiting for another memtap using %s\n", path.c_str());
        // A signal can interrupt the wait, and then the lock is not yet held, so the call is
        // repeated.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                message = lock_path + ": cannot lock: " + errno_text(errno);
                ::close(fd);
                return STATE_IO_ERROR;
            }
        }
    }
    // Set only once the lock is held; on a failure the caller's StateLock is unchanged and
    // unlocking it does nothing new.
    lock.fd = fd;
    return STATE_OK;
}

// Closing the descriptor releases the lock, and -1 makes a second call harmless. The lock file
// stays on the disk: if it were removed, a waiting process could hold the old file's lock while a
// newcomer locked a new one.
void state_file_unlock(StateLock& lock) {
    if (lock.fd >= 0) {
        ::close(lock.fd);
        lock.fd = -1;
    }
}
