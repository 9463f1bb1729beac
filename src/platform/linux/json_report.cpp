#include "platform/linux/json_report.h"

#include <cstdint>
#include <cstdio>

#include "cpu/identify.h"
#include "driver/program.h"
#include "mtrr/memory_types.h"
#include "mtrr/msr_access.h"
#include "pci/chipset.h"
#include "pci/frame_buffer.h"
#include "pci/frame_buffer_register.h"
#include "pci/pci_access.h"
#include "platform/linux/fd_io.h"
#include "platform/linux/hex_text.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/options.h"
#include "platform/linux/type_of.h"
#include "platform/program_text.h"

// What one run reads, in plain records: a terminate() inside the run jumps
// over the frames that fill it, so nothing there may own memory. The JSON
// is built from it after the run.
struct MachineReading {
    ProcessorInfo processor;
    MtrrRegisters registers;
    uint32_t cap;          // MTRRcap's low half: the counts and flags
    uint32_t default_type; // MTRRdefType's low half: E and FE as the register holds them
    HostBridge bridge;
    const char* chipset; // the chipset's title on the screen; null for another host bridge
    ChipsetSwitch switches[MAX_CHIPSET_SWITCHES];
    uint8_t switch_count;
    DisplayAdapter display;
    FrameRegister frame;
    bool frame_prefetchable;
    uint32_t frame_size; // 0: not known
    bool fast_strings_available;
    uint32_t fast_string_control;
};

static void read_machine(MachineReading& reading) {
    // As every pass of the command loop: the processor checked and
    // identified, the host bridge (none ends the run with status 3) and the
    // display adapter found.
    check_processor();
    find_host_bridge();
    find_display_adapter();
    reading.processor = processor_info;
    read_mtrr_registers(reading.registers);
    uint32_t high = 0;
    read_msr(MTRR_CAP, reading.cap, high);
    read_msr(MTRR_DEF_TYPE, reading.default_type, high);
    reading.fast_strings_available =
        read_msr_if_implemented(FAST_STRING_CONTROL, reading.fast_string_control, high);
    reading.bridge = host_bridge;
    reading.chipset = read_chipset_switches(reading.switches, reading.switch_count);
    reading.display = display_adapter;
    if (display_adapter.vendor_id != 0) {
        reading.frame = choose_frame_register(display_adapter.location);
        uint32_t value = 0;
        pci_read_config_dword(display_adapter.location, base_address_register(reading.frame.number),
                              value);
        reading.frame_prefetchable = (value & PREFETCHABLE_BIT) != 0;
        reading.frame_size = reading.frame.address != 0 ? known_frame_size() : 0;
    }
}

namespace {

// JSON text as memtap writes it: two blanks an indent level, each member of
// an object and each item of an array on a line of its own, and the small
// records (a part, a run, a switch, a location) on one line:
// {"start": 0, "end": 524287, "type": "WB", "register": 592}.
class JsonText {
  public:
    // An object ('{') or an array ('[') as the next value, on one line with
    // everything inside it where `one_line`.
    JsonText& open(char bracket, bool one_line = false) {
        value_start();
        text_ += bracket;
        levels_.push_back({bracket == '{' ? '}' : ']', one_line || in_one_line(), true});
        return *this;
    }
    JsonText& close() {
        Level level = levels_.back();
        levels_.pop_back();
        if (!level.empty && !level.one_line) {
            new_line();
        }
        text_ += level.close;
        return *this;
    }
    // The next member of an object, whose value follows.
    JsonText& key(const char* name) {
        value_start();
        put_string(name);
        text_ += ": ";
        after_key_ = true;
        return *this;
    }
    JsonText& number(uint64_t value) {
        value_start();
        text_ += std::to_string(value);
        return *this;
    }
    JsonText& boolean(bool value) {
        value_start();
        text_ += value ? "true" : "false";
        return *this;
    }
    JsonText& null() {
        value_start();
        text_ += "null";
        return *this;
    }
    JsonText& string(const std::string& value) {
        value_start();
        put_string(value);
        return *this;
    }
    std::string take() { return std::move(text_) + "\n"; }

  private:
    struct Level {
        char close;
        bool one_line;
        bool empty;
    };
    bool in_one_line() const { return !levels_.empty() && levels_.back().one_line; }
    void new_line() {
        text_ += '\n';
        text_.append(2 * levels_.size(), ' ');
    }
    // The comma and the line before a value (a member's is before its key).
    void value_start() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (levels_.empty()) {
            return;
        }
        Level& level = levels_.back();
        if (!level.empty) {
            text_ += level.one_line ? ", " : ",";
        }
        if (!level.one_line) {
            new_line();
        }
        level.empty = false;
    }
    // UTF-8 as it is; the quote, the backslash and control characters
    // escaped.
    void put_string(const std::string& value) {
        text_ += '"';
        for (char c : value) {
            if (c == '"' || c == '\\') {
                text_ += '\\';
                text_ += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                text_ += "\\u00" + hex_text(static_cast<unsigned char>(c), 2);
            } else {
                text_ += c;
            }
        }
        text_ += '"';
    }
    std::vector<Level> levels_;
    bool after_key_ = false;
    std::string text_;
};

template <uint16_t Capacity> std::string utf8(const Text<Capacity>& text) {
    return cp437_to_utf8(std::string(text.chars, text.length));
}

// A type byte of a register: its name, or the number of a byte that names
// no type.
void register_type(JsonText& json, uint8_t type) {
    if (is_memory_type(type)) {
        json.string(memory_type_name(type));
    } else {
        json.number(type);
    }
}

void write_part(JsonText& json, const MemoryTypePart& part) {
    json.open('{', true).key("start").number(part.start).key("end").number(part.end).key("type");
    // Null where the processor leaves the combination undefined.
    if (part.type == TYPE_UNDEFINED) {
        json.null();
    } else {
        register_type(json, part.type);
    }
    static const char* const RULES[] = {"mtrrs_off", "fixed", "variable", "default_type"};
    json.key("decided_by").string(RULES[part.decided_by]);
    if (part.decided_by == DECIDED_BY_FIXED_RANGE) {
        json.key("fixed_register").number(part.fixed_msr);
    } else if (part.decided_by == DECIDED_BY_VARIABLE_RANGES) {
        json.key("variable_ranges").open('[');
        for (int n = 0; n < VARIABLE_RANGE_SLOTS; ++n) {
            if ((part.matched >> n & 1) != 0) {
                json.number(static_cast<uint64_t>(n));
            }
        }
        json.close();
    }
    json.close();
}

// The parts of ADDR..ADDR+SIZE-1 (SIZE 0: the part around ADDR) as the
// core's rules give them; null where the range goes beyond the physical
// address width.
void write_parts(JsonText& json, const MtrrRegisters& registers, uint64_t address, uint64_t size) {
    std::vector<MemoryTypePart> parts;
    if (!for_each_type_part(registers, address, size,
                            [&](const MemoryTypePart& part) { parts.push_back(part); })) {
        json.null();
        return;
    }
    json.open('[');
    for (const MemoryTypePart& part : parts) {
        write_part(json, part);
    }
    json.close();
}

void write_function(JsonText& json, const PciFunctionId& id) {
    json.key("location")
        .open('{', true)
        .key("bus")
        .number(id.location.bus)
        .key("device")
        .number(id.location.device)
        .key("function")
        .number(id.location.function)
        .close();
    json.key("vendor_id").number(id.vendor_id).key("device_id").number(id.device_id);
    json.key("revision").number(id.revision);
}

// The fixed ranges as the screen's map has them: one run per stretch of
// neighbouring sub-ranges of one register with the same type byte.
void write_fixed_runs(JsonText& json, const MtrrRegisters& registers) {
    json.open('[');
    for (int r = 0; registers.variable.fixed_supported && r < FIXED_RANGE_REGISTER_COUNT; ++r) {
        const FixedRangeRegister& reg = FIXED_RANGE_REGISTERS[r];
        uint8_t k = 0;
        while (k < 8) {
            uint8_t type = fixed_type_byte(registers.fixed_low[r], registers.fixed_high[r], k);
            uint8_t first = k;
            while (k < 8 &&
                   fixed_type_byte(registers.fixed_low[r], registers.fixed_high[r], k) == type) {
                ++k;
            }
            json.open('{', true).key("start").number(reg.start + first * reg.step);
            json.key("end").number(reg.start + k * reg.step - 1).key("type");
            register_type(json, type);
            json.key("register").number(reg.msr).close();
        }
    }
    json.close();
}

// Each variable range the processor has. A valid one with its base and
// size as the screen shows them and the parts --type-of gives it.
void write_variable_ranges(JsonText& json, const MtrrRegisters& registers) {
    json.open('[');
    for (uint8_t n = 0; n < registers.variable.count; ++n) {
        const VariableRange& range = registers.variable.ranges[n];
        // One not valid is a line of nulls.
        json.open('{', !range.valid).key("index").number(n).key("valid").boolean(range.valid);
        if (!range.valid) {
            json.key("base").null().key("size").null().key("type").null();
            json.key("effective").null().close();
            continue;
        }
        uint64_t base = variable_range_base(range);
        // A mask without a bit from 12 up matches every address.
        uint64_t size = variable_range_size(range);
        if (size == 0) {
            size = registers.address_bits >= 64 ? 0 : 1ull << registers.address_bits;
        }
        json.key("base").number(base).key("size").number(size).key("type");
        register_type(json, range.type);
        json.key("effective");
        write_parts(json, registers, base, size);
        json.close();
    }
    json.close();
}

// " Natoma Chipset (82C440FX), Rev:" gives "Natoma Chipset (82C440FX)";
// "1) Read-Around-Write        : " gives "Read-Around-Write".
// The screen's texts are packed (platform/program_text.h): read as they read.
std::string trimmed(const char* text, const char* prefix_end, const char* suffix) {
    char chars[256];
    std::string name(chars, expand_text(text, chars, sizeof chars));
    size_t start = name.find(prefix_end);
    name = start == std::string::npos ? name : name.substr(start + std::string(prefix_end).size());
    size_t end = name.rfind(suffix);
    name = end == std::string::npos ? name : name.substr(0, end);
    size_t first = name.find_first_not_of(' ');
    size_t last = name.find_last_not_of(' ');
    return first == std::string::npos ? "" : name.substr(first, last - first + 1);
}

void write_chipset(JsonText& json, const MachineReading& reading) {
    json.key("chipset").open('{');
    write_function(json, reading.bridge);
    json.key("name");
    if (reading.chipset != nullptr) {
        json.string(trimmed(reading.chipset, "", ", Rev:"));
    } else {
        json.null();
    }
    json.key("switches").open('[');
    for (uint8_t n = 0; n < reading.switch_count; ++n) {
        const ChipsetSwitch& item = reading.switches[n];
        json.open('{', true).key("number").number(n + 1u);
        json.key("label").string(trimmed(item.label, ") ", ":")).key("on");
        if (item.available) {
            json.boolean(item.on);
        } else {
            json.null();
        }
        json.close();
    }
    json.close().close();
}

void write_display(JsonText& json, const MachineReading& reading) {
    json.key("display");
    if (reading.display.vendor_id == 0) {
        json.null();
        return;
    }
    json.open('{');
    write_function(json, reading.display);
    json.key("frame_buffer");
    if (reading.frame.address == 0) {
        json.null().close();
        return;
    }
    uint32_t size = reading.frame_size;
    json.open('{').key("register").number(reading.frame.number);
    json.key("base").number(reading.frame.address).key("size");
    if (size != 0) {
        json.number(size);
    } else {
        json.null();
    }
    json.key("prefetchable").boolean(reading.frame_prefetchable).key("effective");
    write_parts(json, reading.registers, reading.frame.address, size);
    json.close().close();
}

void write_report(JsonText& json, const MachineReading& reading) {
    const MtrrRegisters& registers = reading.registers;
    const ProcessorInfo& processor = reading.processor;
    json.open('{').key("processor").open('{');
    json.key("vendor").string(utf8(processor.vendor_string));
    json.key("name").string(utf8(processor.name));
    json.key("family").number(processor.family).key("model").number(processor.model);
    json.key("stepping").number(processor.stepping);
    json.key("address_bits").number(registers.address_bits).key("fast_strings");
    if (reading.fast_strings_available) {
        json.boolean((reading.fast_string_control & FAST_STRINGS_OFF) == 0);
    } else {
        json.null();
    }
    json.close();

    json.key("mtrr").open('{').key("cap").open('{', true);
    json.key("variable_ranges").number(registers.variable.count);
    json.key("fixed_ranges")
        .number(registers.variable.fixed_supported ? 8 * FIXED_RANGE_REGISTER_COUNT : 0);
    json.key("write_combining").boolean((reading.cap & MTRR_CAP_WRITE_COMBINING) != 0).close();
    json.key("enabled").boolean((reading.default_type & DEF_TYPE_E) != 0);
    json.key("fixed_enabled").boolean((reading.default_type & DEF_TYPE_FE) != 0);
    json.key("default_type");
    register_type(json, registers.default_type);
    json.key("page_attributes_wc").boolean(registers.write_combining_pages);
    json.key("fixed");
    write_fixed_runs(json, registers);
    json.key("variable");
    write_variable_ranges(json, registers);
    json.close();

    write_chipset(json, reading);
    write_display(json, reading);
}

} // namespace

JsonReport json_report_run(const RunRequest& request, const std::vector<TypeOfQuery>& type_of) {
    JsonReport report;
    // The core writes nothing but a message of its own, collected in
    // memory: standard error gets it when the run fails.
    RunRequest collected = collected_in_memory(request);
    static MachineReading reading; // plain, and filled in place
    reading = {};
    if (type_of.empty()) {
        report.run = run_in_program(collected, [] { read_machine(reading); });
    } else {
        report.run = run_in_program(collected, [] {
            check_processor(); // as every pass of the command loop
            read_mtrr_registers(reading.registers);
        });
    }
    if (report.run.status != 0 || report.run.crashed) {
        write_all(2, linux_redirected_text());
        return report;
    }
    if (type_of.empty()) {
        report.reading = std::make_shared<const MachineReading>(reading);
        return report;
    }
    for (const TypeOfQuery& query : type_of) {
        if (!for_each_type_part(
                reading.registers, query.address, query.size,
                [&](const MemoryTypePart& part) { report.parts.push_back(part); })) {
            std::string error = type_of_width_error(query, reading.registers);
            std::fprintf(stderr, "memtap: %s\n", error.c_str());
            report.run.status = EXIT_USAGE;
            report.parts.clear();
            return report;
        }
    }
    return report;
}

std::string json_text(const JsonReport& report, const std::vector<HostDifference>* differences) {
    JsonText json;
    if (report.reading == nullptr) {
        json.open('[');
        for (const MemoryTypePart& part : report.parts) {
            write_part(json, part);
        }
        return json.close().take();
    }
    write_report(json, *report.reading);
    if (differences != nullptr) {
        json.key("differences").open('[');
        for (const HostDifference& difference : *differences) {
            json.open('{', true)
                .key("processor")
                .number(static_cast<uint64_t>(difference.processor));
            json.key("register").number(difference.index);
            json.key("value").string(hex_text(difference.value, 16));
            json.key("processor_0").string(hex_text(difference.reference, 16)).close();
        }
        json.close();
    }
    return json.close().take();
}
