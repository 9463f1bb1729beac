/*
 * Answers the --type-of queries: it turns the text of each query into an address and an optional
 * size, has the core write the memory type lines for them, and sends the result to standard
 * output. Parsing comes first and needs no registers; whether a range fits the physical address
 * width is known only during the run, once the registers have been read. The run collects its text
 * in memory, so that standard output gets either the complete answer or nothing of it when a query
 * or the run fails.
 */
#include "platform/linux/type_of.h"

#include <cstdio>

#include "cpu/identify.h"
#include "driver/program.h"
#include "mtrr/memory_types.h"
#include "mtrr/type_lines.h"
#include "platform/errors.h"
#include "platform/linux/fd_io.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/options.h"
#include "platform/processor.h"

namespace {

// The 99 for a character that is no digit is above any base used here, so one comparison refuses
// both it and a digit too large for the base: 'F' gives 15, valid in base 16 but -1 in base 10.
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
        // Tests before multiplying, since the product would wrap silently. With base 16 and digit
        // F the limit is 0FFFFFFFFFFFFFFFh, which still gives exactly 2^64 - 1.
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
    // K, M and G are not hexadecimal digits, so the last character alone decides how the rest is
    // read: "640" is 640h, but "640K" is decimal 640 times 1024, or A0000h.
    int shift = last == 'K' || last == 'k'   ? 10
                : last == 'M' || last == 'm' ? 20
                : last == 'G' || last == 'g' ? 30
                                             : 0;
    if (shift == 0) {
        return convert_digits(text, 16, value);
    }
    std::string digits = text.substr(0, text.size() - 1);
    bool hex = !digits.empty() && digits[0] == '$';
    // A lone "K" or "$K" leaves no digits and is refused. The second test keeps the shift from
    // losing high bits.
    if (!convert_digits(hex ? digits.substr(1) : digits, hex ? 16 : 10, value) ||
        value > (UINT64_MAX >> shift)) {
        return false;
    }
    value <<= shift;
    return true;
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
    // Size 0 in a query means that none was given, so a typed 0 must not pass for it.
    if (sized && query.size == 0) {
        error = "--type-of=" + text + ": a size of 0 holds no address";
        return false;
    }
    return true;
}

std::string type_of_width_error(const TypeOfQuery& query, const MtrrRegisters& registers) {
    char address[24];
    std::snprintf(address, sizeof address, "%08llX",
                  static_cast<unsigned long long>(query.address));
    return std::string("--type-of: ") + address + " and its size go beyond the " +
           std::to_string(registers.address_bits) + "-bit physical address space";
}

std::string page_attribute_note(const MtrrRegisters& registers) {
    if (!registers.write_combining_pages) {
        return "";
    }
    return "The processor has page attributes (PAT): each mapping's attribute combines with the\n"
           "type shown (a write-combining mapping inside a UC range is write-combining).\n";
}

TypeOfResult type_of_run(const RunRequest& request, const std::vector<TypeOfQuery>& queries) {
    TypeOfResult result;
    // The core writes the lines, and any message of its own, into memory.
    RunRequest collected = collected_in_memory(request);
    MtrrRegisters registers = {};
    result.run = run_in_program(collected, [&] {
        check_processor(); // as every pass of the command loop
        read_mtrr_registers(registers);
        german = false; // the command's other output is English
        for (const TypeOfQuery& query : queries) {
            if (!write_type_lines(registers, query.address, query.size)) {
                // This return leaves only the lambda: the run itself may still end with status 0,
                // so callers must look at the error as well as the status.
                result.error = type_of_width_error(query, registers);
                return;
            }
        }
    });
    result.answer = linux_redirected_text();
    // Lines already written for earlier queries move out of the answer, so a failed run never
    // passes for a partial one.
    if (result.run.status != 0 || result.run.crashed || !result.error.empty()) {
        result.message = result.answer;
        result.answer.clear();
        return result;
    }
    result.answer += page_attribute_note(registers);
    return result;
}

RunResult answer_type_of(const RunRequest& request, const std::vector<TypeOfQuery>& queries) {
    TypeOfResult result = type_of_run(request, queries);
    // A failed run keeps its own status and text, and comes before a query error, which alone
    // becomes a usage error.
    if (result.run.status != 0 || result.run.crashed) {
        write_all(2, result.message);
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
