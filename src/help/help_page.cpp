// The help page: definitions and command syntax, one screen of 25 lines in
// each language. L on the page switches the language; any other key returns.
#include "help/help_page.h"

#include "platform/console.h"
#include "platform/program_flags.h"
#include "platform/text_helpers.h"

namespace {
const int HELP_LINES = 25;
const uint16_t TAB_COLUMNS = 14; // what the tab of a line fills up to

void write_help_line(const char* text) {
    uint16_t name = 0;
    while (text[name] != 0 && text[name] != '\t') {
        ++name;
    }
    if (text[name] == 0) {
        write_text(text);
        return;
    }
    write_text(text, name, 0);
    write_text(text, 0, static_cast<uint8_t>(TAB_COLUMNS - name)); // the blanks
    write_text(text + name + 1);
}

// One source line per line of the page. A tab stands for the blanks up to
// column 15, where the colon of every entry stands (TAB_COLUMNS).
// clang-format off
const char* const HELP_GERMAN[HELP_LINES] = {
    TEXT_RUN(9, "*") "  memtap V1.1/tq Hilfe-Menu  " TEXT_RUN(34, "*"),
    TEXT_RUN(9, "*") "  Definitionen:",
    "VMTRRn\t: Variable Range Memory Type Range Register n",
    "FMTRR\t: Fix Range Memory Type Range Register",
    "Attribut\t: UC: Uncached,   WC:Write Combining,  WP:Write Protect,",
    "\t  WB: Write Back, WT:Write Through",
    TEXT_RUN(10, "*") " Eingabe:",
    "V\t: setzt VGA-Area A0000 ... BFFFF auf Write Combining (WC)",
    "V:aa\t: setzt VGA-Area A0000 ... BFFFF auf Attribut aa :UC,WC,WB,WT,WP",
    "xx,yy\t: setzt VMTRR1 von xx mit Gr\x94\xE1" "e yy auf WC",
    "\t   xx, yy hex oder dezimal mit K, M, G (KByte, MByte, GByte)",
    "\t   falls xx < 1 MByte werden statt dessen die FMTRRs gesetzt",
    "E0000000,4M\t: Beispiel, setzt E00000000h mit 4 MByte Gr\x94\xE1" "e auf WC ",
    "xx,yy:aa\t: wie zuvor, setzt aber VMTRR1 auf Attribut aa",
    "n/xx,yy[:aa]\t: wie zuvor, aber immer VMTRRn [ggf. Attribut aa], auch < 1MByte",
    "I\t: PCI-Ger\x84te und ihre Register (mit P auch Gr\x94\xE1" "en: schreibt sie!)",
    "n/0,0\t: schaltet VMTRRn aus",
    "FRAME[,yy]\t: Framebuffer (PCI), Gr\x94\xE1" "e yy oder bestimmt (Konfliktgefahr)",
    "Sx[yz..]\t: Setzt Bits x, y, z .. im Chipsatz auf ein (on), Rx.. auf aus",
    "Txx[,yy]\t: zeigt das Attribut jedes Teils von xx[,yy] und wer es bestimmt",
    "\t  \"Bereich 1 ist WC, bleibt aber UC: Bereich 0 deckt ihn ab\":",
    "\t   Bereich 0 erst verkleinern/l\x94schen oder Basis au\xE1" "erhalb w\x84hlen",
    "M[off]\t: Schaltet Fast String Moves ein [oder aus mit Moff]",
    "L, W\t: toggelt Sprache (deutsch/englisch); W: Schreibtempo in MB/s",
    "Zur\x81" "ck mit beliebiger Taste",
};

const char* const HELP_ENGLISH[HELP_LINES] = {
    TEXT_RUN(9, "*") "  memtap V1.1/tq Help Menu  " TEXT_RUN(34, "*"),
    TEXT_RUN(9, "*") "  Definitions:",
    "VMTRRn\t: Variable Range Memory Type Range Register n",
    "FMTRR\t: Fix Range Memory Type Range Register",
    "Attribut\t: UC: Uncached,   WC:Write Combining,  WP:Write Protect,",
    "\t  WB: Write Back, WT:Write Through",
    TEXT_RUN(10, "*") " Input:",
    "V\t: sets VGA-Area A0000 ... BFFFF to WriteCombining (WC)",
    "V:aa\t: sets VGA-Area A0000 ... BFFFF to attribute aa :UC,WC,WB,WT,WP",
    "xx,yy\t: sets VMTRR1 with size yy to WC",
    "\t   xx, yy in hex or decimal with K, M, G (Kbyte, Mbyte, Gbyte)",
    "\t   uses FMTRR instead, if xx < 1Mbyte",
    "E0000000,4M\t: example sets E00000000h with 4Mbyte Size to WC ",
    "xx,yy:aa\t: as before, but sets VMTRR1 to attribute aa",
    "n/xx,yy[:aa]\t: as before, but sets VMTRRn [to attribute aa], even if xx < 1MB",
    "I\t: PCI devices and their registers (P: also sizes, writes them!)",
    "n/0,0\t: disables VMTRRn",
    "FRAME[,yy]\t: framebuffer from PCI header, size yy or probed (conflict risk)",
    "Sx[yz..]\t: Sets Bits x, y, z ..  in chipset to enable (on), Rx.. (off)",
    "Txx[,yy]\t: shows the memory type each part of xx[,yy] gets, and why",
    "\t  \"range 1 is WC but stays UC: range 0 covers it\": shrink or",
    "\t   remove range 0 first, or choose a base outside it",
    "M[off]\t: Enables Fast String Moves [Moff disables]",
    "L, W\t: toggles language German/international; W: write speed, MB/s",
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
            write_help_line(page[line]);
            write_newline();
        }
        // No line end after the last line: the screen would scroll.
        write_help_line(page[HELP_LINES - 1]);
        if (upper_case_letter(read_key()) != 'L') {
            return;
        }
        german = !german;
    }
}
