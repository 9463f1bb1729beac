// The state file's format: the simulated machine's state <-> JSON text.
//
// Reading is the cost of every run, so the text is parsed by RapidJSON into
// one pooled tree, and checked on that. nlohmann's parser only words the
// message for a text that is not valid JSON, so that those messages read as
// they always have. Writing builds the text directly.
#include "platform/sim/state_format.h"
#include "platform/linux/hex_text.h"

#include <bit>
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

// The text grows in one string, in the layout memtap has always written:
// two blanks an indent level, the fields in a fixed order, the registers
// sorted, so that a changed register shows as one changed line.
class StateText {
  public:
    explicit StateText(size_t capacity) { text_.reserve(capacity); }
    void put(const char* s) { text_ += s; }
    void hex(uint64_t value, int digits) {
        put_hex(room(static_cast<size_t>(digits)), value, digits);
    }
    void hex_bytes(const uint8_t* bytes, size_t count) {
        char* at = room(2 * count);
        for (size_t i = 0; i < count; ++i) {
            put_hex(at + 2 * i, bytes[i], 2);
        }
    }
    void number(unsigned value) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) {
            text_ += digits[--n];
        }
    }
    // "name": "hex digits", and the line's end.
    void register_field(const char* name, uint64_t value, int digits) {
        put("  \"");
        put(name);
        put("\": \"");
        hex(value, digits);
        put("\",\n");
    }
    // An object's member at the second level: ",\n" between members, and
    // the object's braces around them ("{}" for none).
    void member(bool first) { put(first ? "{\n    \"" : ",\n    \""); }
    void end_object(bool empty) { put(empty ? "{},\n" : "\n  },\n"); }
    std::string take() { return std::move(text_); }

  private:
    char* room(size_t count) {
        size_t at = text_.size();
        text_.resize(at + count);
        return text_.data() + at;
    }
    std::string text_;
};

} // namespace

std::string state_file_text(const SimMachine& machine) {
    // Each configuration space takes 512 digits and some 70 bytes around.
    StateText text(2048 + 600 * machine.pci.size());
    text.put("{\n  \"version\": ");
    text.number(STATE_VERSION);
    // The names are those of the tables of profiles and processors: plain
    // ASCII that JSON takes as it is.
    text.put(",\n  \"profile\": \"");
    text.put(machine.profile);
    text.put("\",\n  \"cpu\": \"");
    text.put(machine.cpu);
    text.put("\",\n");
    text.register_field("msw", machine.msw, 4);
    text.register_field("cr0", machine.cr0, 8);
    text.register_field("cr3", machine.cr3, 8);
    text.register_field("flags", machine.flags, 4);
    text.put("  \"msrs\": ");
    for (const SimMsr& msr : machine.msrs) {
        text.member(&msr == machine.msrs.begin());
        text.hex(msr.index, 8);
        text.put("\": \"");
        text.hex(msr.value, 16);
        text.put("\"");
    }
    text.end_object(machine.msrs.empty());
    text.register_field("pic_mask", machine.pic_mask, 2);
    text.register_field("cyrix_index", machine.cyrix_index, 2);
    text.put("  \"cyrix_registers\": \"");
    text.hex_bytes(machine.cyrix_registers, 256);
    text.put("\",\n  \"vectors\": ");
    bool none = true;
    for (int v = 0; v < 256; ++v) {
        const FarPointer& vector = machine.vectors[v];
        if (!far_pointer_equal(vector, sim_reset_vector(v))) {
            text.member(none);
            none = false;
            text.hex(static_cast<uint64_t>(v), 2);
            text.put("\": \"");
            text.hex(vector.segment, 4);
            text.put(":");
            text.hex(vector.offset, 4);
            text.put("\"");
        }
    }
    text.end_object(none);
    text.put("  \"pci\": [");
    for (const SimPciFunction& f : machine.pci) {
        text.put(&f == machine.pci.begin() ? "\n    {\n      \"bus\": "
                                           : ",\n    {\n      \"bus\": ");
        text.number(f.bus);
        text.put(",\n      \"device\": ");
        text.number(f.device);
        text.put(",\n      \"function\": ");
        text.number(f.function);
        text.put(",\n      \"config\": \"");
        text.hex_bytes(f.config, 256);
        text.put("\"\n    }");
    }
    text.put(machine.pci.empty() ? "]\n}\n" : "\n  ]\n}\n");
    return text.take();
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

// Eight hex digits, the first in the word's low byte, to the four bytes
// they spell, the first in the low byte; false for anything but hex digits.
// Each byte of the word is tested and converted at once: with the top bits
// clear no sum below carries into the next byte.
bool hex_word(uint64_t word, uint32_t& bytes) {
    const uint64_t ONES = 0x0101010101010101ull;
    const uint64_t TOPS = 0x8080808080808080ull;
    if ((word & TOPS) != 0) {
        return false;
    }
    // At or above the range's first character, and not beyond its last.
    uint64_t digit = (word + (0x80 - '0') * ONES) & ~(word + (0x7F - '9') * ONES) & TOPS;
    uint64_t lower = word | 0x20 * ONES; // A..F as a..f
    uint64_t letter = (lower + (0x80 - 'a') * ONES) & ~(lower + (0x7F - 'f') * ONES) & TOPS;
    if ((digit | letter) != TOPS) {
        return false;
    }
    uint64_t nibbles = (word & 0x0F * ONES) + (letter >> 7) * 9;
    // Each pair of bytes to one: the first digit is the high nibble.
    uint64_t pairs = (nibbles << 4 | nibbles >> 8) & 0x00FF00FF00FF00FFull;
    pairs = (pairs | pairs >> 8) & 0x0000FFFF0000FFFFull;
    bytes = static_cast<uint32_t>(pairs | pairs >> 16);
    return true;
}

// Exactly 2 * count hex digits.
bool parse_hex_bytes(std::string_view text, uint8_t* bytes, size_t count) {
    if (text.size() != count * 2) {
        return false;
    }
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t word;
        std::memcpy(&word, text.data() + 2 * i, 8);
        uint32_t four;
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        if (!hex_word(word, four)) {
            return false;
        }
        if constexpr (std::endian::native == std::endian::big) {
            four = __builtin_bswap32(four);
        }
        std::memcpy(bytes + i, &four, 4);
    }
    unsigned bad = 0;
    for (; i < count; ++i) {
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

// Where a field of `names` lies, for a message: the file itself (-1) or the
// PCI function of that number.
std::string field_place(int pci_index) {
    return pci_index < 0 ? "" : " in \"pci\"[" + std::to_string(pci_index) + "]";
}

// Gives false with `problem` for a field not in `names` or given twice (the
// first in the text) or one missing (the first in `names`). A name given
// twice is a damaged file, not the last value: JSON readers differ in which
// one they take, so an edit may not mean what the next run reads.
template <size_t N>
bool read_fields(const Value& object, const char* const (&names)[N], int pci_index, Fields& fields,
                 std::string& problem) {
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
            problem = "unknown field " + in_quotes(name) + field_place(pci_index);
            return false;
        }
        if (fields.values[i] != nullptr) {
            problem = "field " + in_quotes(name) + " is given twice" + field_place(pci_index);
            return false;
        }
        fields.values[i] = &member->value;
    }
    for (size_t i = 0; i < N; ++i) {
        if (fields.values[i] == nullptr) {
            problem = "missing field " + in_quotes(names[i]) + field_place(pci_index);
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
//
// Each value is read on the way that a file memtap wrote takes; the message
// of a value that does not pass is worded only then.

// A register held as a string of hex digits whose value fits in `digits`
// (leading zeros aside).
bool register_value(const Value& value, int digits, uint64_t& out) {
    if (!value.IsString() || value.GetStringLength() == 0) {
        return false;
    }
    const char* text = value.GetString();
    size_t length = value.GetStringLength();
    // Leading zeros beyond the register's digits are allowed.
    while (length > static_cast<size_t>(digits) && *text == '0') {
        ++text;
        --length;
    }
    if (length > static_cast<size_t>(digits)) {
        return false;
    }
    uint64_t result = 0;
    unsigned bad = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned d = HEX_DIGITS.value[static_cast<uint8_t>(text[i])];
        bad |= d;
        result = result << 4 | (d & 0xF);
    }
    if ((bad & 0xF0) != 0) {
        return false;
    }
    out = result;
    return true;
}

// Why register_value refuses `value`.
std::string register_problem(const Value& value, const std::string& name, int digits) {
    if (!value.IsString()) {
        return in_quotes(name) + " must be a string of hex digits, not " + json_kind(value);
    }
    std::string_view text = text_of(value);
    bool all_hex = !text.empty();
    for (char c : text) {
        all_hex = all_hex && hex_digit(c) >= 0;
    }
    if (!all_hex) {
        return in_quotes(name) + ": " + in_quotes(text) + " is not a hex number";
    }
    return in_quotes(name) + ": " + in_quotes(text) + " is out of range (at most " +
           std::to_string(digits) + " hex digits)";
}

bool read_register(const Value& value, const char* name, int digits, uint64_t& out,
                   std::string& problem) {
    if (register_value(value, digits, out)) {
        return true;
    }
    problem = register_problem(value, name, digits);
    return false;
}

// `count` bytes as 2 * count hex digits.
bool read_bytes(const Value& value, const char* name, uint8_t* bytes, size_t count,
                std::string& problem) {
    if (value.IsString() && parse_hex_bytes(text_of(value), bytes, count)) {
        return true;
    }
    if (!value.IsString()) {
        problem = in_quotes(name) + " must be a string of " + std::to_string(count * 2) +
                  " hex digits, not " + json_kind(value);
    } else {
        problem = in_quotes(name) + " must be " + std::to_string(count * 2) + " hex digits (" +
                  std::to_string(count) + " bytes)";
    }
    return false;
}

// A whole number 0..limit.
bool read_small_number(const Value& value, const std::string& name, uint64_t limit, uint64_t& out,
                       std::string& problem) {
    if (value.IsUint64() && value.GetUint64() <= limit) {
        out = value.GetUint64();
        return true;
    }
    if (!is_whole_number(value)) {
        problem = in_quotes(name) + " must be a whole number, not " + json_kind(value);
    } else {
        // Whatever is not an unsigned number is negative.
        problem = in_quotes(name) + " is out of range (0.." + std::to_string(limit) + ")";
    }
    return false;
}

std::string pci_location(uint8_t bus, uint8_t device, uint8_t function) {
    return hex_text(bus, 2) + ":" + hex_text(device, 2) + "." + std::to_string(function);
}

// The MSRs over those of `machine`, which holds their reset values. A value
// that differs from the reset value must be one the processor takes: a
// WRMSR of it succeeds and reads back unchanged (no reserved bits, not a
// read-only register).
bool read_msrs(const Value& value, SimMachine& machine, std::string& problem) {
    if (!value.IsObject()) {
        problem = "\"msrs\" must be an object, not " + json_kind(value);
        return false;
    }
    return each_numbered_field(
        value, 8, "msrs", "register", " is not a register number (hex)", problem,
        [&](uint64_t number, const Value& item) {
            uint32_t index = static_cast<uint32_t>(number);
            SimMsr* msr = machine.msrs.find(index);
            if (msr == machine.msrs.end()) {
                problem = "\"msrs\": " + hex_text(index, 8) +
                          " is not a register of the processor " + machine.cpu;
                return false;
            }
            uint64_t held = 0;
            if (!register_value(item, 16, held)) {
                problem = register_problem(item, "msrs." + hex_text(index, 8), 16);
                return false;
            }
            if (held != msr->value) {
                uint32_t low = static_cast<uint32_t>(held),
                         high = static_cast<uint32_t>(held >> 32);
                uint32_t read_low = 0, read_high = 0;
                if (sim_msr_write(machine, index, low, high) != SIM_OK ||
                    sim_msr_read(machine, index, read_low, read_high) != SIM_OK ||
                    read_low != low || read_high != high) {
                    problem = "\"msrs." + hex_text(index, 8) + "\": the register cannot hold " +
                              hex_text(held, 16) + " (reserved or read-only bits)";
                    return false;
                }
            }
            msr->value = held;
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

// The first register where `config` differs from the function's bytes in
// a read-only bit, or -1. Eight bytes at a time first: that is all a file
// memtap wrote takes.
int first_read_only_change(const uint8_t* config, const SimPciFunction& f) {
    uint64_t fixed_changes = 0;
    for (size_t i = 0; i < sizeof f.config; i += 8) {
        uint64_t a, b, writable;
        std::memcpy(&a, config + i, 8);
        std::memcpy(&b, f.config + i, 8);
        std::memcpy(&writable, f.writable + i, 8);
        fixed_changes |= (a ^ b) & ~writable;
    }
    for (int r = 0; fixed_changes != 0 && r < 256; ++r) {
        if (((config[r] ^ f.config[r]) & ~f.writable[r]) != 0) {
            return r;
        }
    }
    return -1;
}

// The configuration spaces over those of `machine`, which holds the
// profile's functions at reset: the same functions in the same places, and
// only their writable bits may differ from the reset values.
bool read_pci(const Value& value, SimMachine& machine, std::string& problem) {
    if (!value.IsArray()) {
        problem = "\"pci\" must be an array, not " + json_kind(value);
        return false;
    }
    if (value.Size() != machine.pci.size()) {
        problem = "\"pci\" holds " + std::to_string(value.Size()) + " functions, but the profile " +
                  machine.profile + " has " + std::to_string(machine.pci.size());
        return false;
    }
    for (size_t i = 0; i < value.Size(); ++i) {
        const Value& entry = value[static_cast<rapidjson::SizeType>(i)];
        SimPciFunction& target = machine.pci[i];
        std::string number = std::to_string(i);
        if (!entry.IsObject()) {
            problem = "\"pci\"[" + number + "] must be an object, not " + json_kind(entry);
            return false;
        }
        Fields fields;
        if (!read_fields(entry, PCI_FIELDS, static_cast<int>(i), fields, problem)) {
            return false;
        }
        uint64_t bus = 0, device = 0, function = 0;
        std::string prefix = "pci[" + number + "].";
        if (!read_small_number(fields["bus"], prefix + "bus", 255, bus, problem) ||
            !read_small_number(fields["device"], prefix + "device", 31, device, problem) ||
            !read_small_number(fields["function"], prefix + "function", 7, function, problem)) {
            return false;
        }
        if (bus != target.bus || device != target.device || function != target.function) {
            problem = "\"pci\"[" + number + "] is " +
                      pci_location(static_cast<uint8_t>(bus), static_cast<uint8_t>(device),
                                   static_cast<uint8_t>(function)) +
                      ", but the profile " + machine.profile + " has " +
                      pci_location(target.bus, target.device, target.function) + " there";
            return false;
        }
        uint8_t config[256];
        if (!read_bytes(fields["config"], (prefix + "config").c_str(), config, 256, problem)) {
            return false;
        }
        int r = first_read_only_change(config, target);
        if (r >= 0) {
            problem = "\"" + prefix + "config\": register " +
                      hex_text(static_cast<uint64_t>(r), 2) + " of " +
                      pci_location(target.bus, target.device, target.function) +
                      " differs from the device in read-only bits (" + hex_text(config[r], 2) +
                      ", the device has " + hex_text(target.config[r], 2) + " with writable bits " +
                      hex_text(target.writable[r], 2) + ")";
            return false;
        }
        std::memcpy(target.config, config, sizeof config);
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
    if (!read_fields(tree, FIELDS, -1, file, problem)) {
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

    // The machine at reset, with the file's values laid over it: it says
    // which registers and functions there are and what a read-only part
    // holds.
    SimMachine loaded = sim_machine_at_reset(profile, cpu);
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
        !read_msrs(file["msrs"], loaded, problem) ||
        !read_vectors(file["vectors"], loaded, problem) ||
        !read_pci(file["pci"], loaded, problem)) {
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
