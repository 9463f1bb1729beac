// The help page: definitions and command syntax, one screen of 25 lines in
// each language. L on the page switches the language; any other key returns.
#include "help/help_page.h"

#include "driver/program.h"
#include "platform/console.h"
#include "platform/text_helpers.h"

namespace {
const int HELP_LINES = 25;

// One source line per line of the page.
// clang-format off
const char* const HELP_GERMAN[HELP_LINES] = {
    "*********  memtap V1.1/tq Hilfe-Menu  **********************************",
    "*********  Definitionen:",
    "VMTRRn        : Variable Range Memory Type Range Register n",
    "FMTRR         : Fix Range Memory Type Range Register",
    "Attribut      : UC: Uncached,   WC:Write Combining,  WP:Write Protect,",
    "                WB: Write Back, WT:Write Through",
    "********** Eingabe:",
    "V             : setzt VGA-Area A0000 ... BFFFF auf Write Combining (WC)",
    "V:aa          : setzt VGA-Area A0000 ... BFFFF auf Attribut aa :UC,WC,WB,WT,WP",
    "xx,yy         : setzt VMTRR1 von xx mit Gr\x94\xE1" "e yy auf WC",
    "                 mit xx und yy in hex oder ",
    "                 dezimal mit Suffix: K f\x81r KByte, M f\x81r MByte, G f\x81r GByte",
    "                 falls xx < 1 MByte werden statt dessen die FMTRRs gesetzt",
    "E0000000,4M   : Beispiel, setzt E00000000h mit 4 MByte Gr\x94\xE1" "e auf WC ",
    "xx,yy:aa      : wie zuvor, setzt aber VMTRR1 auf Attribut aa",
    "n/xx,yy[:aa]  : wie zuvor, aber immer VMTRRn [ggf. Attribut aa], auch < 1MByte",
    "I             : PCI-Ger\x84te und ihre Register (mit P auch Gr\x94\xE1" "en: schreibt sie!)",
    "n/0,0         : schaltet VMTRRn aus",
    "FRAME,yy      : Benutzt Framebuffer-Adresse aus dem PCI-Header, mit Gr\x94\xE1" "e yy",
    "FRAME         : wie zuvor, versucht auch die Gr\x94\xE1" "e zu best. (Konfliktgefahr)",
    "Sx[yz..]      : Setzt Bits x, y, z .. im Chipsatz auf ein (on)",
    "Rx[yz..]      : Setzt Bits x, y, z .. im Chipsatz auf aus (off)",
    "M[off]        : Schaltet Fast String Moves ein [oder aus mit Moff]",
    "L             : toggelt Sprache (deutsch/englisch)",
    "Zur\x81" "ck mit beliebiger Taste",
};

const char* const HELP_ENGLISH[HELP_LINES] = {
    "*********  memtap V1.1/tq Help Menu  **********************************",
    "*********  Definitions:",
    "VMTRRn        : Variable Range Memory Type Range Register n",
    "FMTRR         : Fix Range Memory Type Range Register",
    "Attribut      : UC: Uncached,   WC:Write Combining,  WP:Write Protect,",
    "                WB: Write Back, WT:Write Through",
    "********** Input:",
    "V             : sets VGA-Area A0000 ... BFFFF to WriteCombining (WC)",
    "V:aa          : sets VGA-Area A0000 ... BFFFF to attribute aa :UC,WC,WB,WT,WP",
    "xx,yy         : sets VMTRR1 with size yy to WC",
    "                 with xx and yy in hex or",
    "                 decimal with suffix: K for Kbyte, M for Mbyte, G for Gbyte",
    "                 uses FMTRR instead, if xx < 1Mbyte",
    "E0000000,4M   : example sets E00000000h with 4Mbyte Size to WC ",
    "xx,yy:aa      : as before, but sets VMTRR1 to attribute aa",
    "n/xx,yy[:aa]  : as before, but sets VMTRRn [to attribute aa], even if xx < 1MB",
    "I             : PCI devices and their registers (P: also sizes, writes them!)",
    "n/0,0         : disables VMTRRn",
    "FRAME,yy      : uses framebuffer address from PCI header, with size yy",
    "FRAME         : as before, attempts to determine the size (risk of conflict)",
    "Sx[yz..]      : Sets Bits x, y, z ..  in chipset to enable  (on)",
    "Rx[yz..]      : Sets Bits x, y, z ..  in chipset to disable (off)",
    "M[off]        : Enables Fast String Moves [Moff disables]",
    "L             : toggles language German/international",
    "Hit any key to return",
};
// clang-format on
} // namespace

void show_help() {
    for (;;) {
        // Drawn in the colours in force: black on light gray after a banner.
        clear_window();
        const char* const* page = german ? HELP_GERMAN : HELP_ENGLISH;
        for (int line = 0; line < HELP_LINES - 1; ++line) {
            write_text(page[line]);
            write_newline();
        }
        // No line end after the last line: the screen would scroll.
        write_text(page[HELP_LINES - 1]);
        if (upper_case_letter(read_key()) != 'L') {
            return;
        }
        german = !german;
    }
}
