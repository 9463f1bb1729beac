// T: the lines of mtrr/type_lines.h for the range the command names, where
// the cursor stands: under the prompt, or where a parameter run writes.
#include "driver/type_command.h"

#include "cpu/identify.h"
#include "mtrr/type_lines.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/parameters.h"

bool is_lone_type_command(const CommandText& text) {
    return text.length == 1 && (text.chars[0] == 'T' || text.chars[0] == 't');
}

void show_memory_types(const RangeRequest& range) {
    MtrrRegisters registers;
    read_mtrr_registers(registers);
    if (!write_type_lines(registers, range.base, range.size)) {
        report_error(INPUT_ERROR);
    }
    if (param_count() == 0) {
        read_key();
    }
}
