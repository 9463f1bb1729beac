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
    "                 xx, yy hex oder dezimal mit K, M, G (KByte, MByte, GByte)",
    "                 falls xx < 1 MByte werden statt dessen die FMTRRs gesetzt",
    "E0000000,4M   : Beispiel, setzt E00000000h mit 4 MByte Gr\x94\xE1" "e auf WC ",
    "xx,yy:aa      : wie zuvor, setzt aber VMTRR1 auf Attribut aa",
    "n/xx,yy[:aa]  : wie zuvor, aber immer VMTRRn [ggf. Attribut aa], auch < 1MByte",
    "I             : PCI-Ger\x84te und ihre Register (mit P auch Gr\x94\xE1" "en: schreibt sie!)",
    "n/0,0         : schaltet VMTRRn aus",
    "FRAME[,yy]    : Framebuffer (PCI), Gr\x94\xE1" "e yy oder bestimmt (Konfliktgefahr)",
    "Sx[yz..]      : Setzt Bits x, y, z .. im Chipsatz auf ein (on), Rx.. auf aus",
    "Txx[,yy]      : zeigt das Attribut jedes Teils von xx[,yy] und wer es bestimmt",
    "                \"Bereich 1 ist WC, bleibt aber UC: Bereich 0 deckt ihn ab\":",
    "                 Bereich 0 erst verkleinern/l\x94schen oder Basis au\xE1" "erhalb w\x84hlen",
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
    "                 xx, yy in hex or decimal with K, M, G (Kbyte, Mbyte, Gbyte)",
    "                 uses FMTRR instead, if xx < 1Mbyte",
    "E0000000,4M   : example sets E00000000h with 4Mbyte Size to WC ",
    "xx,yy:aa      : as before, but sets VMTRR1 to attribute aa",
    "n/xx,yy[:aa]  : as before, but sets VMTRRn [to attribute aa], even if xx < 1MB",
    "I             : PCI devices and their registers (P: also sizes, writes them!)",
    "n/0,0         : disables VMTRRn",
    "FRAME[,yy]    : framebuffer from PCI header, size yy or probed (conflict risk)",
    "Sx[yz..]      : Sets Bits x, y, z ..  in chipset to enable (on), Rx.. (off)",
    "Txx[,yy]      : shows the memory type each part of xx[,yy] gets, and why",
    "                \"range 1 is WC but stays UC: range 0 covers it\": shrink or",
    "                 remove range 0 first, or choose a base outside it",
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
