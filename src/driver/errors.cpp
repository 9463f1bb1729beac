// Fatal errors: the banner, one message in the current language, the end.
#include "driver/errors.h"

#include "driver/program.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/text_helpers.h"

namespace {
struct ErrorMessages {
    const char* german;
    const char* english;
};

// Indexed by code - 1. The English texts are the program's own, with their
// odd parenthesis and spelling.
const ErrorMessages ERROR_MESSAGES[8] = {
    {"Fehler bei der Eingabe", "Input Error"},
    {"Oh Schreck, Schutzverletzung", "Oh dear, Protection Fault"},
    {"Oh Schreck, Schutzverletzung", "Oh dear, Protection Fault"},
    {"Unbekanntes Attribut", "Unknown attribut"},
    {"Virtueller Modus: EMM386, QEMM, Window-DOS-Box => abgebrochen",
     "Virtual mode: EMM386, QEMM, Window-DOS-Box) => break"},
    {"Sorry, ich bin nur f\x81r PPro zust\x84ndig", "Sorry, I'm only responsible for PPro"},
    {"Framebuffer-Gr\x94\xE1"
     "e nicht bestimmbar",
     "Framebuffer size not detected"},
    {"Keinen Framebuffer gefunden oder unzul\x84ssige Adresse",
     "No framebuffer detected or illegal address"},
};

// The message of `code` in the current language.
const char* error_message(ErrorCode code) {
    const ErrorMessages& m = ERROR_MESSAGES[code - 1];
    return german ? m.german : m.english;
}

} // namespace

void report_error(ErrorCode code) {
    show_banner();
    write_text(error_message(code));
    write_newline();
    terminate(code);
}
