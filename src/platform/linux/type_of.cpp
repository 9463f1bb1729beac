#include "platform/linux/type_of.h"

#include <cstdio>

#include "cpu/identify.h"
#include "driver/errors.h"
#include "driver/program.h"
#include "mtrr/mtrr_status.h"
#include "platform/linux/fd_io.h"
#include "platform/linux/options.h"
#include "platform/processor.h"

namespace {

int digit_value(char c, int base) {
    int value = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : 99;
    return value < base ? value : -1;
}

// Digits of `base`, nothing else; false when empty or beyond 64 bits.
bool convert_digits(const std::string& text, int base, uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    value = 0;
    for (char c : text) {
        int digit = digit_value(c, base);
        if (digit < 0 || value > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) {
            return false;
        }
        value = value * base + static_cast<uint64_t>(digit);
    }
    return true;
}

// Hexadecimal digits; or decimal digits (or $ and hexadecimal digits) with
// K, M or G after them, times 2^10, 2^20 or 2^30.
bool convert_number(const std::string& text, uint64_t& value) {
    char last = text.empty() ? 0 : text.back();
    int shift = last == 'K' || last == 'k'   ? 10
                : last == 'M' || last == 'm' ? 20
                : last == 'G' || last == 'g' ? 30
                                             : 0;
    if (shift == 0) {
        return convert_digits(text, 16, value);
    }
    std::string digits = text.substr(0, text.size() - 1);
    bool hex = !digits.empty() && digits[0] == '$';
    if (!convert_digits(hex ? digits.substr(1) : digits, hex ? 16 : 10, value) ||
        value > (UINT64_MAX >> shift)) {
        return false;
    }
    value <<= shift;
    return true;
}

std::string hex_address(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
    return text;
}

std::string type_name(uint8_t type) {
    return type == TYPE_UNDEFINED ? "??" : memory_type_name(type);
}

std::string decided_by(const MtrrRegisters& registers, const MemoryTypePart& part) {
    switch (part.decided_by) {
    case DECIDED_BY_MTRRS_OFF:
        return "MTRRs off";
    case DECIDED_BY_FIXED_RANGE: {
        char text[16];
        std::snprintf(text, sizeof text, "fixed %03Xh", static_cast<unsigned>(part.fixed_msr));
        return text;
    }
    case DECIDED_BY_DEFAULT_TYPE:
        return "default type";
    case DECIDED_BY_VARIABLE_RANGES:
        break;
    }
    std::vector<std::string> ranges;
    for (int n = 0; n < VARIABLE_RANGE_SLOTS; ++n) {
        if ((part.matched >> n & 1) != 0) {
            ranges.push_back(std::to_string(n) + " (" +
                             type_name(registers.variable.ranges[n].type) + ")");
        }
    }
    if (ranges.size() == 1) {
        return "variable " + std::to_string(__builtin_ctz(part.matched));
    }
    std::string text = "variables ";
    for (size_t i = 0; i < ranges.size(); ++i) {
        text += i == 0 ? "" : i + 1 == ranges.size() ? " and " : ", ";
        text += ranges[i];
    }
    return part.type == TYPE_UNDEFINED ? text + ": undefined" : text;
}

uint64_t top_of(const MtrrRegisters& registers) {
    return registers.address_bits >= 64 ? UINT64_MAX
                                        : (static_cast<uint64_t>(1) << registers.address_bits) - 1;
}

} // namespace

bool parse_type_of_query(const std::string& text, TypeOfQuery& query, std::string& error) {
    size_t comma = text.find(',');
    std::string address = text.substr(0, comma);
    query.size = 0;
    bool sized = comma != std::string::npos;
    if (!convert_number(address, query.address) ||
        (sized && !convert_number(text.substr(comma + 1), query.size))) {
        error = "--type-of=" + text +
                ": not ADDR[,SIZE] (hexadecimal, or decimal with K, M or G after it)";
        return false;
    }
    if (sized && query.size == 0) {
        error = "--type-of=" + text + ": a size of 0 holds no address";
        return false;
    }
    return true;
}

bool type_of_parts(const MtrrRegisters& registers, const TypeOfQuery& query,
                   std::vector<MemoryTypePart>& parts, std::string& error) {
    uint64_t top = top_of(registers);
    uint64_t last = query.address + (query.size == 0 ? 0 : query.size - 1);
    if (query.address > top || last > top || last < query.address) {
        error = "--type-of: " + hex_address(query.address) + " and its size go beyond the " +
                std::to_string(registers.address_bits) + "-bit physical address space";
        return false;
    }
    parts.clear();
    uint64_t at = query.address;
    for (;;) {
        MemoryTypePart part;
        memory_type_part(registers, at, part);
        if (query.size != 0) {
            part.start = part.start > at ? part.start : at;
            part.end = part.end < last ? part.end : last;
        }
        parts.push_back(part);
        if (query.size == 0 || part.end >= last) {
            return true;
        }
        at = part.end + 1;
    }
}

bool type_of_lines(const MtrrRegisters& registers, const TypeOfQuery& query, std::string& lines,
                   std::string& error) {
    std::vector<MemoryTypePart> parts;
    if (!type_of_parts(registers, query, parts, error)) {
        return false;
    }
    lines.clear();
    for (const MemoryTypePart& part : parts) {
        lines += hex_address(part.start) + ".." + hex_address(part.end) + ": " +
                 type_name(part.type) + "  " + decided_by(registers, part) + "\n";
    }
    return true;
}

std::string page_attribute_note(const MtrrRegisters& registers) {
    if (!registers.write_combining_pages) {
        return "";
    }
    return "The processor has page attributes (PAT): each mapping's attribute combines with the\n"
           "type shown (a write-combining mapping inside a UC range is write-combining).\n";
}

RunResult type_of_registers(SimMachine& machine, const RunRequest& request,
                            MtrrRegisters& registers) {
    registers = {};
    return run_in_program(machine, request, [&] {
        check_processor(); // as every pass of the command loop
        read_mtrr_registers(registers);
    });
}

TypeOfResult type_of_run(SimMachine& machine, const RunRequest& request,
                         const std::vector<std::string>& queries) {
    TypeOfResult result;
    MtrrRegisters registers;
    result.run = type_of_registers(machine, request, registers);
    if (result.run.status != 0 || result.run.crashed) {
        return result;
    }
    for (const std::string& text : queries) {
        TypeOfQuery query;
        std::string lines;
        if (!parse_type_of_query(text, query, result.error) ||
            !type_of_lines(registers, query, lines, result.error)) {
            result.answer.clear();
            return result;
        }
        result.answer += lines;
    }
    result.answer += page_attribute_note(registers);
    return result;
}

RunRequest quiet_request(const RunRequest& request) {
    RunRequest quiet = request;
    quiet.console.output = ConsoleOutput::Redirected;
    quiet.console.output_fd = 2;
    quiet.console.input = ConsoleInput::Memory;
    quiet.console.input_text.clear();
    return quiet;
}

RunResult answer_type_of(SimMachine& machine, const RunRequest& request,
                         const std::vector<std::string>& queries) {
    TypeOfResult result = type_of_run(machine, quiet_request(request), queries);
    if (result.run.status != 0 || result.run.crashed) {
        return result.run;
    }
    if (!result.error.empty()) {
        std::fprintf(stderr, "memtap: %s\n", result.error.c_str());
        result.run.status = EXIT_USAGE;
    } else if (!write_all(1, result.answer)) {
        std::fprintf(stderr, "memtap: cannot write to standard output\n");
        result.run.status = EXIT_IO_ERROR;
    }
    return result.run;
}
