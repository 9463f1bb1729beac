// The help page: definitions and command syntax, one screen of 25 lines in
// each language. L on the page switches the language; any other key returns.
#include "help/help_page.h"

#include "platform/console.h"
#include "platform/program_flags.h"
#include "platform/text_helpers.h"

namespace {
const uint16_t TAB_COLUMNS = 14; // what the tab of a line fills up to

// The page as it reads, line by line, each tab turned into the blanks up to
// TAB_COLUMNS. No line end after the last line: the screen would scroll.
void write_help_page(const char* page) {
    char line[SCREEN_COLUMNS];
    uint8_t n = 0;
    TextReader r = text_reader(page);
    for (;;) {
        char c = next_text_char(r);
        if (c == '\t') {
            while (n < TAB_COLUMNS) {
                line[n++] = ' ';
            }
        } else if (c == '\n' || c == 0) {
            write_text(line, n, 0);
            if (c == 0) {
                return;
            }
            write_newline();
            n = 0;
        } else if (n < sizeof line) {
            line[n++] = c;
        }
    }
}

// One text in both languages, one source line per line of the page. A tab stands
// for the blanks up to column 15, where the colon of every entry stands
// (TAB_COLUMNS).
// clang-format off
const char* const HELP_PAGE = GERMAN_ENGLISH(
    TEXT_RUN(9, "*") "  memtap V1.1/tq Hilfe-Menu  " TEXT_RUN(34, "*") "\n"
    TEXT_RUN(9, "*") "  Definitionen:\n"
    "VMTRRn\t: Variable Range Memory Type Range Register n\n"
    "FMTRR\t: Fix Range Memory Type Range Register\n"
    "Attribut\t: UC: Uncached,   WC:Write Combining,  WP:Write Protect,\n"
    "\t  WB: Write Back, WT:Write Through\n"
    TEXT_RUN(10, "*") " Eingabe:\n"
    "V\t: setzt VGA-Area A0000 ... BFFFF auf Write Combining (WC)\n"
    "V:aa\t: setzt VGA-Area A0000 ... BFFFF auf Attribut aa :UC,WC,WB,WT,WP\n"
    "xx,yy\t: setzt VMTRR1 von xx mit Gr\x94\xE1" "e yy auf WC\n"
    "\t   xx, yy hex oder dezimal mit K, M, G (KByte, MByte, GByte)\n"
    "\t   falls xx < 1 MByte werden statt dessen die FMTRRs gesetzt\n"
    "E0000000,4M\t: Beispiel, setzt E00000000h mit 4 MByte Gr\x94\xE1" "e auf WC \n"
    "xx,yy:aa\t: wie zuvor, setzt aber VMTRR1 auf Attribut aa\n"
    "n/xx,yy[:aa]\t: wie zuvor, aber immer VMTRRn [ggf. Attribut aa], auch < 1MByte\n"
    "I\t: PCI-Ger\x84te und ihre Register (mit P auch Gr\x94\xE1" "en: schreibt sie!)\n"
    "n/0,0\t: schaltet VMTRRn aus\n"
    "FRAME[,yy]\t: Framebuffer (PCI), Gr\x94\xE1" "e yy oder bestimmt (Konfliktgefahr)\n"
    "Sx[yz..]\t: Setzt Bits x, y, z .. im Chipsatz auf ein (on), Rx.. auf aus\n"
    "Txx[,yy]\t: zeigt das Attribut jedes Teils von xx[,yy] und wer es bestimmt\n"
    "\t  \"Bereich 1 ist WC, bleibt aber UC: Bereich 0 deckt ihn ab\":\n"
    "\t   Bereich 0 erst verkleinern/l\x94schen oder Basis au\xE1" "erhalb w\x84hlen\n"
    "M[off]\t: Schaltet Fast String Moves ein [oder aus mit Moff]\n"
    "L, W\t: toggelt Sprache (deutsch/englisch); W: Schreibtempo in MB/s\n"
    "Zur\x81" "ck mit beliebiger Taste",

    TEXT_RUN(9, "*") "  memtap V1.1/tq Help Menu  " TEXT_RUN(34, "*") "\n"
    TEXT_RUN(9, "*") "  Definitions:\n"
    "VMTRRn\t: Variable Range Memory Type Range Register n\n"
    "FMTRR\t: Fix Range Memory Type Range Register\n"
    "Attribut\t: UC: Uncached,   WC:Write Combining,  WP:Write Protect,\n"
    "\t  WB: Write Back, WT:Write Through\n"
    TEXT_RUN(10, "*") " Input:\n"
    "V\t: sets VGA-Area A0000 ... BFFFF to WriteCombining (WC)\n"
    "V:aa\t: sets VGA-Area A0000 ... BFFFF to attribute aa :UC,WC,WB,WT,WP\n"
    "xx,yy\t: sets VMTRR1 with size yy to WC\n"
    "\t   xx, yy in hex or decimal with K, M, G (Kbyte, Mbyte, Gbyte)\n"
    "\t   uses FMTRR instead, if xx < 1Mbyte\n"
    "E0000000,4M\t: example sets E00000000h with 4Mbyte Size to WC \n"
    "xx,yy:aa\t: as before, but sets VMTRR1 to attribute aa\n"
    "n/xx,yy[:aa]\t: as before, but sets VMTRRn [to attribute aa], even if xx < 1MB\n"
    "I\t: PCI devices and their registers (P: also sizes, writes them!)\n"
    "n/0,0\t: disables VMTRRn\n"
    "FRAME[,yy]\t: framebuffer from PCI header, size yy or probed (conflict risk)\n"
    "Sx[yz..]\t: Sets Bits x, y, z ..  in chipset to enable (on), Rx.. (off)\n"
    "Txx[,yy]\t: shows the memory type each part of xx[,yy] gets, and why\n"
    "\t  \"range 1 is WC but stays UC: range 0 covers it\": shrink or\n"
    "\t   remove range 0 first, or choose a base outside it\n"
    "M[off]\t: Enables Fast String Moves [Moff disables]\n"
    "L, W\t: toggles language German/international; W: write speed, MB/s\n"
    "Hit any key to return");
// clang-format on
} // namespace

void show_help() {
    for (;;) {
        // Drawn in the colours in force: black on light gray after a banner.
        clear_window();
        write_help_page(HELP_PAGE);
        if (upper_case_letter(read_key()) != 'L') {
            return;
        }
        german = !german;
    }
}
