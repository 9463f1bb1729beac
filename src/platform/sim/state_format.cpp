// The state file's format: the simulated machine's state <-> JSON text.
//
// Reading is the cost of every run, so the text is parsed by RapidJSON into
// one pooled tree, and checked on that. nlohmann's parser, which the writer
// uses, only words the message for a text that is not valid JSON, so that
// those messages read as they always have.
#include "platform/sim/state_format.h"
#include "platform/linux/hex_text.h"

#include <cstring>
#include <nlohmann/json.hpp>
#if defined(__SSE2__)
#define RAPIDJSON_SSE2 // strings and blanks 16 bytes at a time
#endif
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <string_view>

using Json = nlohmann::ordered_json;
using Value = rapidjson::Value;

namespace {

const int STATE_VERSION = 1;

std::string hex_bytes(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text += hex_text(bytes[i], 2);
    }
    return text;
}

} // namespace

std::string state_file_text(const SimMachine& machine) {
    SimMachine fresh = sim_machine_at_reset(machine.profile, machine.cpu);
    Json file;
    file["version"] = STATE_VERSION;
    file["profile"] = machine.profile;
    file["cpu"] = machine.cpu;
    file["msw"] = hex_text(machine.msw, 4);
    file["cr0"] = hex_text(machine.cr0, 8);
    file["cr3"] = hex_text(machine.cr3, 8);
    file["flags"] = hex_text(machine.flags, 4);
    Json msrs = Json::object();
    for (const auto& [index, value] : machine.msrs) {
        msrs[hex_text(index, 8)] = hex_text(value, 16);
    }
    file["msrs"] = msrs;
    file["pic_mask"] = hex_text(machine.pic_mask, 2);
    file["cyrix_index"] = hex_text(machine.cyrix_index, 2);
    file["cyrix_registers"] = hex_bytes(machine.cyrix_registers, 256);
    Json vectors = Json::object();
    for (int v = 0; v < 256; ++v) {
        if (!far_pointer_equal(machine.vectors[v], fresh.vectors[v])) {
            vectors[hex_text(static_cast<uint64_t>(v), 2)] =
                hex_text(machine.vectors[v].segment, 4) + ":" +
                hex_text(machine.vectors[v].offset, 4);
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

// ---- Hex digits ----

// The value of each hex digit, 0xFF for every other byte.
struct HexDigits {
    uint8_t value[256];
    constexpr HexDigits() : value() {
        for (int c = 0; c < 256; ++c) {
            value[c] = c >= '0' && c <= '9'   ? static_cast<uint8_t>(c - '0')
                       : c >= 'A' && c <= 'F' ? static_cast<uint8_t>(c - 'A' + 10)
                       : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
                                              : 0xFF;
        }
    }
};
constexpr HexDigits HEX_DIGITS;

int hex_digit(char c) {
    uint8_t d = HEX_DIGITS.value[static_cast<uint8_t>(c)];
    return d == 0xFF ? -1 : d;
}

// 1..max_digits hex digits.
bool parse_hex(std::string_view text, size_t max_digits, uint64_t& value) {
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
bool parse_hex_bytes(std::string_view text, uint8_t* bytes, size_t count) {
    if (text.size() != count * 2) {
        return false;
    }
    unsigned bad = 0;
    for (size_t i = 0; i < count; ++i) {
        unsigned high = HEX_DIGITS.value[static_cast<uint8_t>(text[2 * i])];
        unsigned low = HEX_DIGITS.value[static_cast<uint8_t>(text[2 * i + 1])];
        bad |= (high | low) & 0xF0;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bad == 0;
}

// ---- The tree ----

std::string_view text_of(const Value& value) {
    return {value.GetString(), value.GetStringLength()};
}

std::string in_quotes(std::string_view text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

std::string json_kind(const Value& value) {
    if (value.IsNull()) {
        return "null";
    }
    if (value.IsBool()) {
        return "a boolean";
    }
    if (value.IsNumber()) {
        return "a number";
    }
    if (value.IsString()) {
        return "a string";
    }
    if (value.IsArray()) {
        return "an array";
    }
    return "an object";
}

bool is_whole_number(const Value& value) {
    return value.IsInt64() || value.IsUint64();
}

// The fields of an object, looked up by name.
struct Fields {
    static const size_t MOST = 16;
    const char* const* names;
    size_t count;
    const Value* values[MOST] = {};

    const Value& operator[](const char* name) const {
        for (size_t i = 0; i < count; ++i) {
            if (std::strcmp(names[i], name) == 0) {
                return *values[i];
            }
        }
        static const Value NONE;
        return NONE;
    }
};

// Gives false with `problem` for a field not in `names` or given twice (the
// first in the text) or one missing (the first in `names`). A name given
// twice is a damaged file, not the last value: JSON readers differ in which
// one they take, so an edit may not mean what the next run reads.
template <size_t N>
bool read_fields(const Value& object, const char* const (&names)[N], const std::string& where,
                 Fields& fields, std::string& problem) {
    static_assert(N <= Fields::MOST);
    fields.names = names;
    fields.count = N;
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        std::string_view name = text_of(member->name);
        size_t i = 0;
        while (i < N && name != names[i]) {
            ++i;
        }
        if (i == N) {
            problem = "unknown field " + in_quotes(name) + where;
            return false;
        }
        if (fields.values[i] != nullptr) {
            problem = "field " + in_quotes(name) + " is given twice" + where;
            return false;
        }
        fields.values[i] = &member->value;
    }
    for (size_t i = 0; i < N; ++i) {
        if (fields.values[i] == nullptr) {
            problem = "missing field " + in_quotes(names[i]) + where;
            return false;
        }
    }
    return true;
}

// Calls visit(name, number, value) for each field of `object`, in the
// order of the text, whose name is a hex number of 1..`digits` digits (the
// MSRs, the vectors). A name that is no such number gives `not_a_number`; two
// names for one number (given twice, or in another letter case or with other
// leading zeros: "2ff" and "000002FF") are a damaged file, as a field given
// twice is. memtap writes the names sorted, so a number above every earlier
// one is new at once; only a hand-edited file is searched.
template <typename Visit>
bool each_numbered_field(const Value& object, size_t digits, const char* table, const char* noun,
                         const char* not_a_number, std::string& problem, Visit visit) {
    uint64_t highest = 0;
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
        std::string_view name = text_of(m->name);
        uint64_t number = 0;
        if (!parse_hex(name, digits, number)) {
            problem = in_quotes(table) + ": " + in_quotes(name) + not_a_number;
            return false;
        }
        if (m != object.MemberBegin() && number <= highest) {
            for (auto e = object.MemberBegin(); e != m; ++e) {
                uint64_t earlier = 0;
                parse_hex(text_of(e->name), digits, earlier);
                if (earlier == number) {
                    problem = in_quotes(table) + ": " + noun + " " + hex_text(number, digits) +
                              " is given twice (" + in_quotes(text_of(e->name)) + ", " +
                              in_quotes(name) + ")";
                    return false;
                }
            }
        }
        highest = number > highest ? number : highest;
        if (!visit(number, m->value)) {
            return false;
        }
    }
    return true;
}

// ---- Values ----

// A register held as a string of hex digits whose value fits in `digits`.
bool read_register(const Value& value, const std::string& name, int digits, uint64_t& out,
                   std::string& problem) {
    if (!value.IsString()) {
        problem = in_quotes(name) + " must be a string of hex digits, not " + json_kind(value);
        return false;
    }
    std::string_view text = text_of(value);
    bool all_hex = !text.empty();
    for (char c : text) {
        all_hex = all_hex && hex_digit(c) >= 0;
    }
    if (!all_hex) {
        problem = in_quotes(name) + ": " + in_quotes(text) + " is not a hex number";
        return false;
    }
    size_t first = text.find_first_not_of('0');
    std::string_view significant = first == std::string_view::npos ? "0" : text.substr(first);
    if (significant.size() > static_cast<size_t>(digits)) {
        problem = in_quotes(name) + ": " + in_quotes(text) + " is out of range (at most " +
                  std::to_string(digits) + " hex digits)";
        return false;
    }
    parse_hex(significant, 16, out);
    return true;
}

bool read_bytes(const Value& value, const std::string& name, uint8_t* bytes, size_t count,
                std::string& problem) {
    if (!value.IsString()) {
        problem = in_quotes(name) + " must be a string of " + std::to_string(count * 2) +
                  " hex digits, not " + json_kind(value);
        return false;
    }
    if (!parse_hex_bytes(text_of(value), bytes, count)) {
        problem = in_quotes(name) + " must be " + std::to_string(count * 2) + " hex digits (" +
                  std::to_string(count) + " bytes)";
        return false;
    }
    return true;
}

bool read_small_number(const Value& value, const std::string& name, int64_t limit, int64_t& out,
                       std::string& problem) {
    if (!is_whole_number(value)) {
        problem = in_quotes(name) + " must be a whole number, not " + json_kind(value);
        return false;
    }
    // Whatever is not an unsigned number is negative.
    if (!value.IsUint64() || value.GetUint64() > static_cast<uint64_t>(limit)) {
        problem = in_quotes(name) + " is out of range (0.." + std::to_string(limit) + ")";
        return false;
    }
    out = static_cast<int64_t>(value.GetUint64());
    return true;
}

std::string pci_location(uint8_t bus, uint8_t device, uint8_t function) {
    return hex_text(bus, 2) + ":" + hex_text(device, 2) + "." + std::to_string(function);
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

bool read_msrs(const Value& value, SimMachine& machine, const SimMachine& fresh,
               std::string& problem) {
    if (!value.IsObject()) {
        problem = "\"msrs\" must be an object, not " + json_kind(value);
        return false;
    }
    return each_numbered_field(
        value, 8, "msrs", "register", " is not a register number (hex)", problem,
        [&](uint64_t index, const Value& item) {
            std::string name = "msrs." + hex_text(index, 8);
            auto reset_value = fresh.msrs.find(static_cast<uint32_t>(index));
            if (reset_value == fresh.msrs.end()) {
                problem = "\"msrs\": " + hex_text(index, 8) +
                          " is not a register of the processor " + fresh.cpu;
                return false;
            }
            uint64_t msr = 0;
            if (!read_register(item, name, 16, msr, problem)) {
                return false;
            }
            if (msr != reset_value->second &&
                !msr_value_possible(fresh, static_cast<uint32_t>(index), msr)) {
                problem = in_quotes(name) + ": the register cannot hold " + hex_text(msr, 16) +
                          " (reserved or read-only bits)";
                return false;
            }
            machine.msrs[static_cast<uint32_t>(index)] = msr;
            return true;
        });
}

bool read_far_pointer(std::string_view text, FarPointer& pointer) {
    uint64_t segment = 0, offset = 0;
    if (text.size() != 9 || text[4] != ':' || !parse_hex(text.substr(0, 4), 4, segment) ||
        !parse_hex(text.substr(5), 4, offset)) {
        return false;
    }
    pointer.segment = static_cast<uint16_t>(segment);
    pointer.offset = static_cast<uint16_t>(offset);
    return true;
}

bool read_vectors(const Value& value, SimMachine& machine, std::string& problem) {
    if (!value.IsObject()) {
        problem = "\"vectors\" must be an object, not " + json_kind(value);
        return false;
    }
    return each_numbered_field(
        value, 2, "vectors", "vector", " is not a vector number (00..FF)", problem,
        [&](uint64_t vector, const Value& address) {
            if (!address.IsString() ||
                !read_far_pointer(text_of(address), machine.vectors[vector])) {
                problem =
                    "\"vectors." + hex_text(vector, 2) + "\" must be a string SSSS:OOOO (hex)";
                return false;
            }
            return true;
        });
}

const char* const PCI_FIELDS[] = {"bus", "device", "function", "config"};

bool read_pci(const Value& value, SimMachine& machine, const SimMachine& fresh,
              std::string& problem) {
    if (!value.IsArray()) {
        problem = "\"pci\" must be an array, not " + json_kind(value);
        return false;
    }
    if (value.Size() != fresh.pci.size()) {
        problem = "\"pci\" holds " + std::to_string(value.Size()) + " functions, but the profile " +
                  fresh.profile + " has " + std::to_string(fresh.pci.size());
        return false;
    }
    for (size_t i = 0; i < value.Size(); ++i) {
        const Value& entry = value[static_cast<rapidjson::SizeType>(i)];
        const SimPciFunction& reset = fresh.pci[i];
        std::string where = " in \"pci\"[" + std::to_string(i) + "]";
        if (!entry.IsObject()) {
            problem =
                "\"pci\"[" + std::to_string(i) + "] must be an object, not " + json_kind(entry);
            return false;
        }
        Fields fields;
        if (!read_fields(entry, PCI_FIELDS, where, fields, problem)) {
            return false;
        }
        int64_t bus = 0, device = 0, function = 0;
        std::string prefix = "pci[" + std::to_string(i) + "].";
        if (!read_small_number(fields["bus"], prefix + "bus", 255, bus, problem) ||
            !read_small_number(fields["device"], prefix + "device", 31, device, problem) ||
            !read_small_number(fields["function"], prefix + "function", 7, function, problem)) {
            return false;
        }
        if (bus != reset.bus || device != reset.device || function != reset.function) {
            problem = "\"pci\"[" + std::to_string(i) + "] is " +
                      pci_location(static_cast<uint8_t>(bus), static_cast<uint8_t>(device),
                                   static_cast<uint8_t>(function)) +
                      ", but the profile " + fresh.profile + " has " +
                      pci_location(reset.bus, reset.device, reset.function) + " there";
            return false;
        }
        SimPciFunction& target = machine.pci[i];
        if (!read_bytes(fields["config"], prefix + "config", target.config, 256, problem)) {
            return false;
        }
        for (int r = 0; r < 256; ++r) {
            uint8_t fixed = static_cast<uint8_t>(~reset.writable[r]);
            if (((target.config[r] ^ reset.config[r]) & fixed) != 0) {
                problem =
                    "\"" + prefix + "config\": register " + hex_text(static_cast<uint64_t>(r), 2) +
                    " of " + pci_location(reset.bus, reset.device, reset.function) +
                    " differs from the device in read-only bits (" + hex_text(target.config[r], 2) +
                    ", the device has " + hex_text(reset.config[r], 2) + " with writable bits " +
                    hex_text(reset.writable[r], 2) + ")";
                return false;
            }
        }
    }
    return true;
}

// ---- The whole text ----

// nlohmann's message without its "[json.exception...] " tag.
std::string library_message(const Json::exception& e) {
    std::string what = e.what();
    size_t bracket = what.find("] ");
    return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

// Why `text` is not JSON, in nlohmann's words; empty when nlohmann reads it.
std::string json_fault(const std::string& text) {
    try {
        Json parsed = Json::parse(text);
    } catch (const Json::parse_error& e) {
        return "not valid JSON: " + library_message(e);
    } catch (const Json::out_of_range& e) {
        // A number beyond what a double holds (1e400).
        return library_message(e);
    }
    return "";
}

// Only ASCII without escapes or NUL: what memtap writes, and all that the
// fast parse takes on trust (a NUL would end the parse in place early).
bool plain_ascii(const std::string& text) {
    // Eight bytes at a time: only the top bits count.
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        bits |= word;
    }
    for (; i < text.size(); ++i) {
        bits |= static_cast<uint8_t>(text[i]);
    }
    return (bits & 0x8080808080808080ull) == 0 &&
           std::memchr(text.data(), '\\', text.size()) == nullptr &&
           std::memchr(text.data(), 0, text.size()) == nullptr;
}

// Parses `text` into `tree` (in place, in `buffer`); on a fault gives false
// and `problem`.
bool parse_json(const std::string& text, std::string& buffer, rapidjson::Document& tree,
                std::string& problem) {
    // The SSE2 scan loads the aligned 16 bytes around the terminating NUL:
    // they must all lie inside the buffer.
    buffer.reserve(text.size() + 16);
    buffer = text;
    buffer.append(15, '\0');
    if (plain_ascii(text)) {
        tree.ParseInsitu<rapidjson::kParseIterativeFlag>(buffer.data());
        if (!tree.HasParseError()) {
            return true;
        }
    } else {
        // RapidJSON takes an escaped lone low surrogate (\uDC00) that
        // nlohmann refuses: a text with escapes or UTF-8 is asked there first.
        problem = json_fault(text);
        if (!problem.empty()) {
            return false;
        }
        // nlohmann also skips a byte order mark.
        size_t start = buffer.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        tree.ParseInsitu<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
            buffer.data() + start);
        if (!tree.HasParseError()) {
            return true;
        }
    }
    problem = json_fault(text);
    if (problem.empty()) {
        problem = std::string("not valid JSON: ") +
                  rapidjson::GetParseError_En(tree.GetParseError()) + " (at byte " +
                  std::to_string(tree.GetErrorOffset()) + ")";
    }
    return false;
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

const char* const FIELDS[] = {
    "version",     "profile",         "cpu",     "msw", "cr0", "cr3", "flags", "msrs", "pic_mask",
    "cyrix_index", "cyrix_registers", "vectors", "pci"};

// The registers held as hex strings: field, digits, where in the machine.
struct RegisterField {
    const char* name;
    int digits;
    void (*store)(SimMachine& machine, uint64_t value);
};
const RegisterField REGISTER_FIELDS[] = {
    {"msw", 4, [](SimMachine& m, uint64_t v) { m.msw = static_cast<uint16_t>(v); }},
    {"cr0", 8, [](SimMachine& m, uint64_t v) { m.cr0 = static_cast<uint32_t>(v); }},
    {"cr3", 8, [](SimMachine& m, uint64_t v) { m.cr3 = static_cast<uint32_t>(v); }},
    {"flags", 4, [](SimMachine& m, uint64_t v) { m.flags = static_cast<uint16_t>(v); }},
    {"pic_mask", 2, [](SimMachine& m, uint64_t v) { m.pic_mask = static_cast<uint8_t>(v); }},
    {"cyrix_index", 2, [](SimMachine& m, uint64_t v) { m.cyrix_index = static_cast<uint8_t>(v); }},
};

bool read_state(const std::string& text, SimMachine& machine, std::string& problem) {
    std::string buffer;
    // The tree of a state file takes a few kilobytes: a first block on the
    // stack spares the pool's 64 KB default block (fresh pages, each a fault).
    char first_block[8192];
    rapidjson::MemoryPoolAllocator<> pool(first_block, sizeof first_block);
    rapidjson::Document tree(&pool);
    if (!parse_json(text, buffer, tree, problem)) {
        return false;
    }
    if (!tree.IsObject()) {
        problem = "not a memtap state file: expected a JSON object, found " + json_kind(tree);
        return false;
    }
    Fields file;
    if (!read_fields(tree, FIELDS, "", file, problem)) {
        return false;
    }
    const Value& version = file["version"];
    if (!is_whole_number(version)) {
        problem = "\"version\" must be a whole number, not " + json_kind(version);
        return false;
    }
    if (!version.IsUint64() || version.GetUint64() != STATE_VERSION) {
        problem = "unknown version " +
                  (version.IsUint64() ? std::to_string(version.GetUint64())
                                      : std::to_string(version.GetInt64())) +
                  " (this memtap reads version " + std::to_string(STATE_VERSION) + ")";
        return false;
    }
    for (const char* name : {"profile", "cpu"}) {
        if (!file[name].IsString()) {
            problem = in_quotes(name) + " must be a string, not " + json_kind(file[name]);
            return false;
        }
    }
    std::string profile(text_of(file["profile"]));
    std::string cpu(text_of(file["cpu"]));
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
    for (const RegisterField& field : REGISTER_FIELDS) {
        uint64_t value = 0;
        if (!read_register(file[field.name], field.name, field.digits, value, problem)) {
            return false;
        }
        field.store(loaded, value);
        // CR0 can only hold what MOV CR0 accepts: NW (bit 29) without CD
        // (bit 30) would make the processor fault on the next write of CR0.
        if (std::strcmp(field.name, "cr0") == 0 && (loaded.cr0 & 0x60000000) == 0x20000000) {
            problem = "\"cr0\": \"" + hex_text(loaded.cr0, 8) +
                      "\" sets NW without CD, which the processor refuses";
            return false;
        }
    }
    if (!read_bytes(file["cyrix_registers"], "cyrix_registers", loaded.cyrix_registers, 256,
                    problem) ||
        !read_msrs(file["msrs"], loaded, fresh, problem) ||
        !read_vectors(file["vectors"], loaded, problem) ||
        !read_pci(file["pci"], loaded, fresh, problem)) {
        return false;
    }

    // Keep what is not part of the state: the log and the test hooks.
    loaded.log = std::move(machine.log);
    loaded.keep_log = machine.keep_log;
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
