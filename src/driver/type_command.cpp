// T: the lines of mtrr/type_lines.h for the range the command names, where
// the cursor stands: under the prompt, or where a parameter run writes.
#include "driver/type_command.h"

#include "cpu/identify.h"
#include "driver/command_syntax.h"
#include "driver/program.h"
#include "mtrr/type_lines.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/parameters.h"

bool is_lone_type_command(const CommandText& text) {
    return text.length == 1 && (text.chars[0] == 'T' || text.chars[0] == 't');
}

void show_memory_types() {
    const char* range = command_line.chars + 1;
    uint16_t length = static_cast<uint16_t>(command_line.length - 1);
    uint16_t comma = 0;
    while (comma < length && range[comma] != ',') {
        ++comma;
    }
    uint64_t address = parse_address(range, comma);
    uint64_t size = 0;
    if (comma < length) {
        size = parse_address(range + comma + 1, static_cast<uint16_t>(length - comma - 1));
        if (size == 0) {
            report_error(INPUT_ERROR); // holds no address
        }
    }
    MtrrRegisters registers;
    read_mtrr_registers(registers);
    if (!write_type_lines(registers, address, size)) {
        report_error(INPUT_ERROR);
    }
    if (param_count() == 0) {
        read_key();
    }
}
