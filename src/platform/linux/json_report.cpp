#include "platform/linux/json_report.h"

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

namespace {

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

void read_machine(MachineReading& reading) {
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

template <uint16_t Capacity> std::string utf8(const Text<Capacity>& text) {
    return cp437_to_utf8(std::string(text.chars, text.length));
}

// A type byte of a register: its name, or the number of a byte that names
// no type.
JsonValue register_type(uint8_t type) {
    return is_memory_type(type) ? JsonValue(memory_type_name(type)) : JsonValue(type);
}

// A part's type; null where the processor leaves the combination undefined.
JsonValue part_type(uint8_t type) {
    return type == TYPE_UNDEFINED ? JsonValue(nullptr) : register_type(type);
}

JsonValue part_value(const MemoryTypePart& part) {
    JsonValue value = {{"start", part.start}, {"end", part.end}, {"type", part_type(part.type)}};
    switch (part.decided_by) {
    case DECIDED_BY_MTRRS_OFF:
        value["decided_by"] = "mtrrs_off";
        break;
    case DECIDED_BY_FIXED_RANGE:
        value["decided_by"] = "fixed";
        value["fixed_register"] = part.fixed_msr;
        break;
    case DECIDED_BY_DEFAULT_TYPE:
        value["decided_by"] = "default_type";
        break;
    case DECIDED_BY_VARIABLE_RANGES: {
        value["decided_by"] = "variable";
        JsonValue ranges = JsonValue::array();
        for (int n = 0; n < VARIABLE_RANGE_SLOTS; ++n) {
            if ((part.matched >> n & 1) != 0) {
                ranges.push_back(n);
            }
        }
        value["variable_ranges"] = ranges;
        break;
    }
    }
    return value;
}

// The parts of ADDR..ADDR+SIZE-1 (SIZE 0: the part around ADDR) as the
// core's rules give them; null where the range goes beyond the physical
// address width.
JsonValue parts_value(const MtrrRegisters& registers, uint64_t address, uint64_t size) {
    JsonValue value = JsonValue::array();
    if (!for_each_type_part(registers, address, size, [&](const MemoryTypePart& part) {
            value.push_back(part_value(part));
        })) {
        return nullptr;
    }
    return value;
}

JsonValue location_value(const PciLocation& at) {
    return {{"bus", at.bus}, {"device", at.device}, {"function", at.function}};
}

JsonValue function_value(const PciFunctionId& id) {
    return {{"location", location_value(id.location)},
            {"vendor_id", id.vendor_id},
            {"device_id", id.device_id},
            {"revision", id.revision}};
}

// The fixed ranges as the screen's map has them: one run per stretch of
// neighbouring sub-ranges of one register with the same type byte.
JsonValue fixed_runs(const MtrrRegisters& registers) {
    JsonValue runs = JsonValue::array();
    if (!registers.variable.fixed_supported) {
        return runs;
    }
    for (int r = 0; r < FIXED_RANGE_REGISTER_COUNT; ++r) {
        const FixedRangeRegister& reg = FIXED_RANGE_REGISTERS[r];
        uint8_t k = 0;
        while (k < 8) {
            uint8_t type = fixed_type_byte(registers.fixed_low[r], registers.fixed_high[r], k);
            uint8_t first = k;
            while (k < 8 &&
                   fixed_type_byte(registers.fixed_low[r], registers.fixed_high[r], k) == type) {
                ++k;
            }
            runs.push_back({{"start", reg.start + first * reg.step},
                            {"end", reg.start + k * reg.step - 1},
                            {"type", register_type(type)},
                            {"register", reg.msr}});
        }
    }
    return runs;
}

// Each variable range the processor has. A valid one with its base and
// size as the screen shows them (the base bits under the mask; the size
// from the lowest mask bit) and the parts --type-of gives it.
JsonValue variable_ranges(const MtrrRegisters& registers) {
    JsonValue ranges = JsonValue::array();
    for (uint8_t n = 0; n < registers.variable.count; ++n) {
        const VariableRange& range = registers.variable.ranges[n];
        JsonValue value = {{"index", n}, {"valid", range.valid}};
        if (!range.valid) {
            value["base"] = nullptr;
            value["size"] = nullptr;
            value["type"] = nullptr;
            value["effective"] = nullptr;
            ranges.push_back(value);
            continue;
        }
        uint64_t base = variable_range_base(range);
        // A mask without a bit from 12 up matches every address.
        uint64_t size = variable_range_size(range);
        if (size == 0) {
            size = registers.address_bits >= 64 ? 0 : 1ull << registers.address_bits;
        }
        value["base"] = base;
        value["size"] = size;
        value["type"] = register_type(range.type);
        value["effective"] = parts_value(registers, base, size);
        ranges.push_back(value);
    }
    return ranges;
}

// " Natoma Chipset (82C440FX), Rev:" gives "Natoma Chipset (82C440FX)";
// "1) Read-Around-Write        : " gives "Read-Around-Write".
std::string trimmed(const char* text, const char* prefix_end, const char* suffix) {
    std::string name = text;
    size_t start = name.find(prefix_end);
    name = start == std::string::npos ? name : name.substr(start + std::string(prefix_end).size());
    size_t end = name.rfind(suffix);
    name = end == std::string::npos ? name : name.substr(0, end);
    size_t first = name.find_first_not_of(' ');
    size_t last = name.find_last_not_of(' ');
    return first == std::string::npos ? "" : name.substr(first, last - first + 1);
}

JsonValue chipset_value(const MachineReading& reading) {
    JsonValue value = function_value(reading.bridge);
    value["name"] = reading.chipset != nullptr ? JsonValue(trimmed(reading.chipset, "", ", Rev:"))
                                               : JsonValue(nullptr);
    JsonValue switches = JsonValue::array();
    for (uint8_t n = 0; n < reading.switch_count; ++n) {
        const ChipsetSwitch& item = reading.switches[n];
        switches.push_back({{"number", n + 1},
                            {"label", trimmed(item.label, ") ", ":")},
                            {"on", item.available ? JsonValue(item.on) : JsonValue(nullptr)}});
    }
    value["switches"] = switches;
    return value;
}

JsonValue display_value(const MachineReading& reading) {
    if (reading.display.vendor_id == 0) {
        return nullptr;
    }
    JsonValue value = function_value(reading.display);
    if (reading.frame.address == 0) {
        value["frame_buffer"] = nullptr;
        return value;
    }
    uint32_t size = reading.frame_size;
    value["frame_buffer"] = {
        {"register", reading.frame.number},
        {"base", reading.frame.address},
        {"size", size != 0 ? JsonValue(size) : JsonValue(nullptr)},
        {"prefetchable", reading.frame_prefetchable},
        {"effective", parts_value(reading.registers, reading.frame.address, size)},
    };
    return value;
}

JsonValue report_value(const MachineReading& reading) {
    const MtrrRegisters& registers = reading.registers;
    const ProcessorInfo& processor = reading.processor;
    JsonValue mtrr = {
        {"cap",
         {{"variable_ranges", registers.variable.count},
          {"fixed_ranges", registers.variable.fixed_supported ? 8 * FIXED_RANGE_REGISTER_COUNT : 0},
          {"write_combining", (reading.cap & MTRR_CAP_WRITE_COMBINING) != 0}}},
        {"enabled", (reading.default_type & DEF_TYPE_E) != 0},
        {"fixed_enabled", (reading.default_type & DEF_TYPE_FE) != 0},
        {"default_type", register_type(registers.default_type)},
        {"page_attributes_wc", registers.write_combining_pages},
        {"fixed", fixed_runs(registers)},
        {"variable", variable_ranges(registers)},
    };
    return {
        {"processor",
         {{"vendor", utf8(processor.vendor_string)},
          {"name", utf8(processor.name)},
          {"family", processor.family},
          {"model", processor.model},
          {"stepping", processor.stepping},
          {"address_bits", registers.address_bits},
          {"fast_strings", reading.fast_strings_available
                               ? JsonValue((reading.fast_string_control & FAST_STRINGS_OFF) == 0)
                               : JsonValue(nullptr)}}},
        {"mtrr", mtrr},
        {"chipset", chipset_value(reading)},
        {"display", display_value(reading)},
    };
}

} // namespace

JsonReport json_report_run(SimMachine& machine, const RunRequest& request,
                           const std::vector<std::string>& type_of) {
    JsonReport report;
    // The core writes nothing but a message of its own, collected in
    // memory: standard error gets it when the run fails.
    RunRequest collected = request;
    collected.console.output = ConsoleOutput::RedirectedToMemory;
    collected.console.input = ConsoleInput::Memory;
    collected.console.input_text.clear();
    static MachineReading reading; // large, and plain: read in place
    reading = {};
    if (type_of.empty()) {
        report.run = run_in_program(machine, collected, [] { read_machine(reading); });
    } else {
        report.run = run_in_program(machine, collected, [] {
            check_processor(); // as every pass of the command loop
            read_mtrr_registers(reading.registers);
        });
    }
    if (report.run.status != 0 || report.run.crashed) {
        write_all(2, linux_redirected_text());
        return report;
    }
    if (type_of.empty()) {
        report.value = report_value(reading);
        return report;
    }
    report.value = JsonValue::array();
    for (const std::string& text : type_of) {
        TypeOfQuery query;
        std::string error;
        if (parse_type_of_query(text, query, error) &&
            !for_each_type_part(
                reading.registers, query.address, query.size,
                [&](const MemoryTypePart& part) { report.value.push_back(part_value(part)); })) {
            error = type_of_width_error(query, reading.registers);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "memtap: %s\n", error.c_str());
            report.run.status = EXIT_USAGE;
            report.value = nullptr;
            return report;
        }
    }
    return report;
}

void json_add_differences(JsonValue& report, const std::vector<HostDifference>& differences) {
    JsonValue list = JsonValue::array();
    for (const HostDifference& difference : differences) {
        list.push_back({{"processor", difference.processor},
                        {"register", difference.index},
                        {"value", hex_text(difference.value, 16)},
                        {"processor_0", hex_text(difference.reference, 16)}});
    }
    report["differences"] = list;
}

int json_write(const JsonValue& value) {
    if (!write_all(1, value.dump(2) + "\n")) {
        std::fprintf(stderr, "memtap: cannot write to standard output\n");
        return EXIT_IO_ERROR;
    }
    return 0;
}
