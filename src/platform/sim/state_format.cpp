// The state file's format: the simulated machine's state <-> JSON text.
#include "platform/sim/state_format.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

const int STATE_VERSION = 1;

const char* const FIELDS[] = {
    "version",     "profile",         "cpu",     "msw", "cr0", "cr3", "flags", "msrs", "pic_mask",
    "cyrix_index", "cyrix_registers", "vectors", "pci"};
const char* const PCI_FIELDS[] = {"bus", "device", "function", "config"};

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
    bool all_hex = !text.empty();
    for (char c : text) {
        all_hex = all_hex && hex_digit(c) >= 0;
    }
    if (!all_hex) {
        problem = in_quotes(name) + ": " + in_quotes(text) + " is not a hex number";
        return false;
    }
    size_t first = text.find_first_not_of('0');
    std::string significant = first == std::string::npos ? "0" : text.substr(first);
    if (significant.size() > static_cast<size_t>(digits)) {
        problem = in_quotes(name) + ": " + in_quotes(text) + " is out of range (at most " +
                  std::to_string(digits) + " hex digits)";
        return false;
    }
    parse_hex(significant, 16, out);
    return true;
}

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

bool read_small_number(const Json& value, const std::string& name, int64_t limit, int64_t& out,
                       std::string& problem) {
    if (!value.is_number_integer()) {
        problem = in_quotes(name) + " must be a whole number, not " + json_kind(value);
        return false;
    }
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

bool only_known_fields(const Json& object, const char* const* fields, size_t count,
                       const std::string& where, std::string& problem) {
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

std::string pci_location(uint8_t bus, uint8_t device, uint8_t function) {
    return hex(bus, 2) + ":" + hex(device, 2) + "." + std::to_string(function);
}

// An MSR value that differs from the reset value must be one the processor
// takes: a WRMSR of it succeeds and reads back unchanged (no reserved bits,
// not a read-only register).
bool msr_value_possible(const SimMachine& fresh, uint32_t index, uint64_t value) {
    SimMachine scratch = fresh;
    uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    if (sim_msr_write(scratch, index, low, high) != SIM_OK) {
        return false;
    }
    uint32_t read_low = 0, read_high = 0;
    return sim_msr_read(scratch, index, read_low, read_high) == SIM_OK && read_low == low &&
           read_high == high;
}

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
        if (!read_bytes(entry["config"], prefix + "config", target.config, 256, problem)) {
            return false;
        }
        for (int r = 0; r < 256; ++r) {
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

} // namespace

std::string state_file_text(const SimMachine& machine) {
    SimMachine fresh = sim_machine_at_reset(machine.profile, machine.cpu);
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

namespace {

// The library's message without its "[json.exception...] " tag.
std::string library_message(const Json::exception& e) {
    std::string what = e.what();
    size_t bracket = what.find("] ");
    return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

// Control characters (C0, DEL, and C1 as UTF-8) as \u escapes: a message
// quotes the file, and the file must not drive the terminal it is shown on.
std::string shown_escaped(const std::string& text) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned code = static_cast<uint8_t>(text[i]);
        bool c1 = code == 0xC2 && i + 1 < text.size() &&
                  (static_cast<uint8_t>(text[i + 1]) & 0xE0) == 0x80;
        if (c1) {
            code = static_cast<uint8_t>(text[++i]);
        }
        if (code < 0x20 || code == 0x7F || c1) {
            shown += "\\u00";
            shown += DIGITS[code >> 4];
            shown += DIGITS[code & 0xF];
        } else {
            shown += text[i];
        }
    }
    return shown;
}

bool read_state(const std::string& text, SimMachine& machine, std::string& problem) {
    Json file;
    try {
        file = Json::parse(text);
    } catch (const Json::parse_error& e) {
        problem = "not valid JSON: " + library_message(e);
        return false;
    } catch (const Json::out_of_range& e) {
        // A number beyond what a double holds (1e400).
        problem = library_message(e);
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
    SimMachine loaded = fresh;
    uint64_t value = 0;
    if (!read_register(file["msw"], "msw", 4, value, problem)) {
        return false;
    }
    loaded.msw = static_cast<uint16_t>(value);
    if (!read_register(file["cr0"], "cr0", 8, value, problem)) {
        return false;
    }
    loaded.cr0 = static_cast<uint32_t>(value);
    // CR0 can only hold what MOV CR0 accepts: NW (bit 29) without CD (bit 30)
    // would make the processor fault on the next write of CR0.
    if ((loaded.cr0 & 0x60000000) == 0x20000000) {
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
    machine = std::move(loaded);
    return true;
}

} // namespace

bool state_from_text(const std::string& text, SimMachine& machine, std::string& problem) {
    if (read_state(text, machine, problem)) {
        return true;
    }
    problem = shown_escaped(problem);
    return false;
}
