// The program's entry: start-up, the command loop and its dispatch, and the
// exit handler through which every way out passes.
#include "driver/program.h"

#include "cpu/identify.h"
#include "driver/command_syntax.h"
#include "driver/type_command.h"
#include "help/help_page.h"
#include "measure/write_speed.h"
#include "mtrr/changes_by_platform.h"
#include "mtrr/memory_range_checks.h"
#include "mtrr/memory_types.h"
#include "mtrr/msr_access.h"
#include "mtrr/programming.h"
#include "mtrr/range_plan.h"
#include "pci/chipset.h"
#include "pci/device_list.h"
#include "pci/frame_buffer.h"
#include "pci/pci_access.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/errors.h"
#include "platform/memory_type_changes.h"
#include "platform/output_routing.h"
#include "platform/parameters.h"
#include "platform/processor.h"
#include "platform/termination.h"
#include "platform/text_helpers.h"

bool german = false;
CommandText command_line;
bool frame_size_probe = false;
void (*command_notice)(const CommandText& command) = 0;

namespace {
int16_t param_index = 1;
} // namespace

static const char* const PROMPT =
    GERMAN_ENGLISH("Eingabe V[:xx] f\x81r VGA-Bereich oder [n/]base,size[:xx], H)ilfe, Q)uit: ",
                   "Input   V[:xx] for VGA Area or [n]/base,size[:xx], h)elp, q)uit: ");

const uint16_t MSW_PROTECTION_ENABLE = 0x0001;
const int16_t COUNTRY_GERMANY = 49;

int16_t get_country_code() {
    return dos_country_code();
}

void exit_handler() {
    // The platform runs this once; it is not installed any more. A run
    // that put nothing on the screen leaves it, and the cursor, as found.
    if (!screen_drawn) {
        return;
    }
    set_text_colour(7);
    set_text_background(0);
    // The rows from the cursor's row down are blanked; the ones above stay.
    // The row is taken on the screen, not in the window: an error reported
    // inside the status window keeps its message.
    uint8_t row = static_cast<uint8_t>(window_top() + cursor_row() - 1);
    set_window(1, row, 80, 25);
    clear_window();
}

void program_start_up() {
    console_init();
    setup_output_routing();

    // Every global starts as a freshly loaded program has it; german and
    // param_index follow below.
    command_line.length = 0;
    frame_size_probe = false;
    frame_buffer.base = 0;
    frame_buffer.size = 0;
    gp_fault_flag = 0;
    reset_processor_identification();

    install_exit_handler(exit_handler);
    german = get_country_code() == COUNTRY_GERMANY;
    param_index = 1;
}

// CPUID 1 EDX bit 12: the processor has MTRRs.
const uint32_t FEATURE_MTRR = 1ul << 12;

// The program writes the Pentium Pro's registers itself only on an Intel
// family-6 part. Where the platform changes memory types, any processor
// with MTRRs is shown (AMD's have the same registers).
static bool processor_served(const ProcessorInfo& info) {
    if (memory_types_changed_by_platform()) {
        return (info.feature_flags & FEATURE_MTRR) != 0;
    }
    return text_equals(info.vendor_code, "INT") && info.family == 6;
}

void check_processor() {
    if ((cpu_read_msw() & MSW_PROTECTION_ENABLE) != 0) {
        report_error(VIRTUAL_MODE);
    }
    identify_processor(processor_info);
    if (!processor_served(processor_info)) {
        report_error(WRONG_PROCESSOR);
    }
}

static void obtain_command() {
    bool whole;
    if (param_count() == 0) {
        show_status_screen();
        if (!output_redirected) {
            write_text(PROMPT);
        }
        whole = read_line(command_line, 255);
    } else {
        whole = param_text(param_index, command_line);
        // T alone takes the next parameter as its range, which then never
        // runs as a command.
        if (whole && is_lone_type_command(command_line) && param_index < param_count()) {
            CommandText range;
            whole = param_text(++param_index, range) && range.length < 255;
            text_append(command_line, range);
        }
    }
    // A line or a parameter cut at its limit never runs in part.
    if (!whole) {
        report_error(INPUT_ERROR);
    }
}

// The region command: the frame buffer's base and size where FRAME names
// them, then one plan that the checks and the write sequence, or the
// platform's path, carry out.
static void run_region_command(Command& command) {
    RangeRequest& request = command.request;
    if (command.frame) {
        bool show = param_count() == 0;
        check_write_combining(request.type); // before the size probe writes the register
        locate_frame_buffer(show);
        request.base = frame_buffer.base;
        if (request.base == 0) {
            report_error(NO_FRAME_BUFFER);
        }
        if (command.frame_size) {
            frame_size_probe = true; // stays on until P toggles it
            locate_frame_buffer(show);
            if (frame_buffer.size == 0) {
                report_error(NO_FRAME_SIZE);
            }
            request.size = frame_buffer.size;
        } else {
            if (command.size_error != NO_ERROR) {
                report_error(command.size_error);
            }
            // A size beyond 32 bits is larger than any frame buffer.
            check_frame_size(request.size >> 32 != 0 ? 0xFFFFFFFFu
                                                     : static_cast<uint32_t>(request.size));
        }
    }

    RangePlan plan;
    if (ErrorCode refusal = plan_range(request, plan)) {
        report_error(refusal);
    }
    if (plan.kind == PLAN_PLATFORM_REMOVE || plan.kind == PLAN_PLATFORM_ADD) {
        platform_range_path(request, plan);
        return;
    }
    check_memory_range(request, plan);
    write_range(request, plan);
    report_covered_range();
}

static void dispatch(Command& command) {
    switch (command.kind) {
    case COMMAND_END:
    case COMMAND_QUIT:
        terminate(0);
    case COMMAND_HELP:
        show_help();
        break;
    case COMMAND_VGA_AREA:
        check_write_combining(command.request.type);
        set_vga_area(command.request.type);
        break;
    case COMMAND_FRAME_PROBE:
        frame_size_probe = !frame_size_probe;
        show_status_screen();
        break;
    case COMMAND_LANGUAGE:
        german = !german;
        break;
    case COMMAND_STATUS:
        show_status_screen();
        break;
    case COMMAND_PCI_LIST:
        list_pci_devices();
        break;
    case COMMAND_SET_SWITCHES:
    case COMMAND_CLEAR_SWITCHES:
        switch_chipset_bits(command.kind == COMMAND_SET_SWITCHES, command.switches,
                            command.switch_count);
        break;
    case COMMAND_MEMORY_TYPES:
        show_memory_types(command.request);
        break;
    case COMMAND_WRITE_SPEED:
        measure_write_speed();
        break;
    case COMMAND_FAST_STRINGS:
        set_fast_strings(command.on);
        break;
    case COMMAND_REGION:
        run_region_command(command);
        break;
    }
}

// "/?", as DOS programs answer it: the help page, also on a machine that
// the checks before every command would refuse.
static bool is_help_request(const CommandText& text) {
    return text.length == 2 && text.chars[0] == '/' && text.chars[1] == '?';
}

static void run_one_pass() {
    if (param_count() != 0) {
        param_text(param_index, command_line);
        if (is_help_request(command_line)) {
            show_help();
            return;
        }
    }
    check_processor();
    find_host_bridge();
    find_display_adapter();

    obtain_command();
    if (command_notice != 0) {
        command_notice(command_line);
    }
    Command command;
    parse_command(command_line, command);
    dispatch(command);
}

void command_loop() {
    for (;;) {
        run_one_pass();
        int16_t count = param_count();
        if (count >= param_index) {
            ++param_index;
        }
        if (count != 0 && count < param_index) {
            terminate(0);
        }
    }
}

void program_main() {
    program_start_up();
    command_loop();
}
