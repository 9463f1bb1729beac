// Fatal errors: the banner, one message in the current language, the end.
#include "platform/errors.h"

#include "platform/console.h"
#include "platform/program_flags.h"
#include "platform/screen_lines.h"
#include "platform/termination.h"
#include "platform/text_helpers.h"

namespace {

// Indexed by code - 1. The English texts are the program's own, with their
// odd parenthesis and spelling.
const char* const ERROR_MESSAGES[24] = {
    GERMAN_ENGLISH("Fehler bei der Eingabe", "Input Error"),
    GERMAN_ENGLISH("Oh Schreck, Schutzverletzung", "Oh dear, Protection Fault"),
    GERMAN_ENGLISH("Oh Schreck, Schutzverletzung", "Oh dear, Protection Fault"),
    GERMAN_ENGLISH("Unbekanntes Attribut", "Unknown attribut"),
    GERMAN_ENGLISH("Virtueller Modus: EMM386, QEMM, Window-DOS-Box => abgebrochen",
                   "Virtual mode: EMM386, QEMM, Window-DOS-Box) => break"),
    GERMAN_ENGLISH("Sorry, ich bin nur f\x81r PPro zust\x84ndig",
                   "Sorry, I'm only responsible for PPro"),
    GERMAN_ENGLISH("Framebuffer-Gr\x94\xE1"
                   "e nicht bestimmbar",
                   "Framebuffer size not detected"),
    GERMAN_ENGLISH("Keinen Framebuffer gefunden oder unzul\x84ssige Adresse",
                   "No framebuffer detected or illegal address"),
    GERMAN_ENGLISH("\x9A"
                   "berschneidet variablen Bereich # (@): Speicherattribut undefiniert",
                   "Overlaps variable range # (@): memory type undefined"),
    GERMAN_ENGLISH("Variabler Bereich 1 ist RAM der Firmware (WB): #/ ist frei, 1/ ersetzt ihn",
                   "Variable range 1 is the firmware's RAM (WB): #/ is free, 1/ replaces it"),
    GERMAN_ENGLISH("Pentium Pro bis Stepping 7: variable Bereiche nur auf 4 MB ausgerichtet",
                   "Pentium Pro up to stepping 7: a variable range must start on a 4 MB boundary"),
    GERMAN_ENGLISH("Pentium Pro bis Stepping 7: kein WC/WB bei 70000000..7003FFFF (h\x84ngt)",
                   "Pentium Pro up to stepping 7: no WC or WB at 70000000..7003FFFF (hangs)"),
    GERMAN_ENGLISH(
        "Hostbridge mit Write-Combining-Fehler (450NX, ServerWorks LE < Rev 6): kein WC",
        "Host bridge with write-combining errata (450NX, ServerWorks LE < rev 6): no WC"),
    0, // 14..20: PLATFORM_MESSAGES
    0,
    0,
    0,
    0,
    0,
    0,
    GERMAN_ENGLISH("Gr\x94\xE1"
                   "e $ ist gr\x94\xE1"
                   "er als der Framebuffer ($)",
                   "Size $ is larger than the frame buffer ($)"),
    0, // 22: PLATFORM_MESSAGES
    GERMAN_ENGLISH("Fehler beim Messen der Schreibgeschwindigkeit: Speicher wiederhergestellt",
                   "Fault while measuring the write speed: memory restored"),
    GERMAN_ENGLISH("Kein Speicher-Controller 82450 (8086:84C5) gefunden: Schalter 1 fehlt",
                   "No 82450 memory controller (8086:84C5) found: switch 1 not available"),
};

// Null until provide_platform_messages runs; until then a report of codes 14 to 20 or 22 comes out
// as an empty line.
const char* const* platform_messages = 0;

// FIRMWARE_RANGE when no variable range is free.
const char* const NO_FREE_RANGE =
    GERMAN_ENGLISH("Variabler Bereich 1 ist RAM der Firmware (WB): keiner frei, 1/ ersetzt ihn",
                   "Variable range 1 is the firmware's RAM (WB): none is free, 1/ replaces it");

// The messages of `code` in both languages: 0 for a platform's refusal
// that is not provided.
const char* messages_of(uint8_t code, const char* const* platform) {
    // There is no range check: `code` must be 1 to 24, since 0 would index before the table.
    // error_text tests this before it calls.
    const char* m = ERROR_MESSAGES[code - 1];
    if (m == 0 && platform != 0) {
        // Code 14 takes entry 0, 20 takes entry 6 and 22 takes entry 8. Entry 7 is not reached,
        // because code 21 has its text in the table above.
        return platform[code - NO_SYSTEM_INTERFACE];
    }
    return m;
}

// The messages of `code`; "" for none.
const char* error_message(ErrorCode code) {
    const char* text = messages_of(code, platform_messages);
    // Never null, so the reader loop in report_range_error simply ends at once for a missing text.
    return text != 0 ? text : "";
}

const uint32_t KILOBYTE = 0x400;
const uint32_t MEGABYTE = 0x100000;

// The sizes for the two $ of FRAME_SIZE_TOO_LARGE, in order; the count for
// the % of RANGE_STILL_HELD.
uint32_t message_sizes[2];
uint16_t message_count;

// The message of the error that ends the run, as one text: the screen line,
// and what error_notice gets.
CommandText message;

// In MB or KB where it is a whole number of them, else in hexadecimal.
void append_size(uint32_t size) {
    // 0x1234 is no multiple of 1024 and is shown in hexadecimal; 0x180000 gives "1536 KB",
    // 0x800000 gives "8 MB", and 0 counts as whole megabytes, "0 MB".
    if (size % KILOBYTE != 0) {
        text_append(message, hex_dword(size));
        text_append(message, "h");
        return;
    }
    bool whole_megabytes = size % MEGABYTE == 0;
    // The cast cannot go negative: the largest quotient is 4194303, from 0xFFFFFC00 in KB.
    text_append(message, int_to_text(static_cast<int32_t>(whole_megabytes ? size / MEGABYTE
                                                                          : size / KILOBYTE)));
    text_append(message, whole_megabytes ? " MB" : " KB");
}

// Expects `message` to be complete. The screen comes first and the notice second, because
// terminate does not come back; the error code is handed to it as the status.
[[noreturn]] void report_message(ErrorCode code) {
    show_banner();
    write_text(message);
    write_newline();
    if (error_notice != 0) {
        error_notice(message);
    }
    terminate(code);
}

} // namespace

void (*error_notice)(const CommandText& message) = 0;

// No message of report_error holds a #, @ or $.
void report_error(ErrorCode code) {
    report_range_error(code, 0, "");
}

void report_range_error(ErrorCode code, uint8_t range, const char* type_name) {
    const char* text = error_message(code);
    // This text has no #, so NO_RANGE is never printed as the number 255.
    if (code == FIRMWARE_RANGE && range == NO_RANGE) {
        text = NO_FREE_RANGE;
    }
    text_clear(message);
    // Each $ takes the next size, and nothing checks the end: a text may hold at most two. With
    // 0x800000 and 0x400000 stored, code 21 reads "Size 8 MB is larger than the frame buffer (4
    // MB)".
    const uint32_t* size = message_sizes;
    TextReader r = text_reader(text);
    for (char c = next_text_char(r); c != 0; c = next_text_char(r)) {
        if (c == '#') {
            text_append(message, int_to_text(range));
        } else if (c == '@') {
            text_append(message, type_name);
        } else if (c == '$') {
            append_size(*size++);
        } else if (c == '%') {
            text_append(message, int_to_text(message_count));
        } else {
            // The length is given because a single character has no terminating zero.
            text_append(message, &c, 1);
        }
    }
    report_message(code);
}

void report_size_error(ErrorCode code, uint32_t given, uint32_t known) {
    // Both sizes must be stored before the call below, which reads them while it builds the text
    // and does not return. The order is that of the text: the given size first, the known one
    // second.
    message_sizes[0] = given;
    message_sizes[1] = known;
    report_range_error(code, 0, "");
}

void report_range_still_held(uint8_t range, uint16_t count) {
    // Passed through the variable, as report_range_error has no parameter for the %.
    message_count = count;
    report_range_error(RANGE_STILL_HELD, range, "");
}

void report_error_with_detail(ErrorCode code, const char* detail) {
    // This path does not go through the substitution loop, so it suits only messages without #, @,
    // $ or %. `detail` is added afterwards, and such characters in it are not taken for marks.
    text_assign_expanded(message, error_message(code));
    text_append(message, detail);
    report_message(code);
}

const char* error_text(uint8_t code, bool german_text) {
    // Null means only that the number lies outside 1 to 24; a valid code without a text gives ""
    // below, so a caller can step through the codes until null.
    if (code == 0 || code > count_of(ERROR_MESSAGES)) {
        return 0;
    }
    // Takes the platform's table directly, so the result does not depend on whether
    // provide_platform_messages has run.
    const char* m = messages_of(code, PLATFORM_MESSAGES);
    return m != 0 ? text_in_language(m, german_text) : "";
}

// Has to run before the first report that needs these texts; it only sets the pointer and may be
// repeated.
void provide_platform_messages() {
    platform_messages = PLATFORM_MESSAGES;
}

const char* no_free_range_text(bool german_text) {
    return text_in_language(NO_FREE_RANGE, german_text);
}
