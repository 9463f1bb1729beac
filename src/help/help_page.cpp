// The help page: definitions and command syntax, one screen of 25 lines in
// each language. L on the page switches the language; any other key returns.
#include "help/help_page.h"

#include "platform/console.h"
#include "platform/program_flags.h"
#include "platform/text_helpers.h"

namespace {
const int HELP_LINES = 25;
const uint16_t TAB_COLUMNS = 14; // what the tab of a line fills up to

// The line as it reads, its tab turned into the blanks up to TAB_COLUMNS.
void write_help_line(const char* text) {
    char line[SCREEN_COLUMNS];
    uint8_t n = 0;
    TextReader r = text_reader(text);
    for (char c = next_text_char(r); c != 0 && n < sizeof line; c = next_text_char(r)) {
        if (c == '\t') {
            while (n < TAB_COLUMNS) {
                line[n++] = ' ';
            }
        } else {
            line[n++] = c;
        }
    }
    write_text(line, n, 0);
}

// One source line per line of the page. A tab stands for the blanks up to
// column 15, where the colon of every entry stands (TAB_COLUMNS).
// clang-format off
const char* const HELP_GERMAN[HELP_LINES] = {
    TEXT_RUN(9, "*") "  memtap V1.1/tq Hilfe-Menu  "_text TEXT_RUN(34, "*"),
    TEXT_RUN(9, "*") "  Definitionen:"_text,
    "VMTRRn\t: Variable Range Memory Type Range Register n"_text,
    "FMTRR\t: Fix Range Memory Type Range Register"_text,
    "Attribut\t: UC: Uncached,   WC:Write Combining,  WP:Write Protect,"_text,
    "\t  WB: Write Back, WT:Write Through"_text,
    TEXT_RUN(10, "*") " Eingabe:"_text,
    "V\t: setzt VGA-Area A0000 ... BFFFF auf Write Combining (WC)"_text,
    "V:aa\t: setzt VGA-Area A0000 ... BFFFF auf Attribut aa :UC,WC,WB,WT,WP"_text,
    "xx,yy\t: setzt VMTRR1 von xx mit Gr\x94\xE1" "e yy auf WC"_text,
    "\t   xx, yy hex oder dezimal mit K, M, G (KByte, MByte, GByte)"_text,
    "\t   falls xx < 1 MByte werden statt dessen die FMTRRs gesetzt"_text,
    "E0000000,4M\t: Beispiel, setzt E00000000h mit 4 MByte Gr\x94\xE1" "e auf WC "_text,
    "xx,yy:aa\t: wie zuvor, setzt aber VMTRR1 auf Attribut aa"_text,
    "n/xx,yy[:aa]\t: wie zuvor, aber immer VMTRRn [ggf. Attribut aa], auch < 1MByte"_text,
    "I\t: PCI-Ger\x84te und ihre Register (mit P auch Gr\x94\xE1" "en: schreibt sie!)"_text,
    "n/0,0\t: schaltet VMTRRn aus"_text,
    "FRAME[,yy]\t: Framebuffer (PCI), Gr\x94\xE1" "e yy oder bestimmt (Konfliktgefahr)"_text,
    "Sx[yz..]\t: Setzt Bits x, y, z .. im Chipsatz auf ein (on), Rx.. auf aus"_text,
    "Txx[,yy]\t: zeigt das Attribut jedes Teils von xx[,yy] und wer es bestimmt"_text,
    "\t  \"Bereich 1 ist WC, bleibt aber UC: Bereich 0 deckt ihn ab\":"_text,
    "\t   Bereich 0 erst verkleinern/l\x94schen oder Basis au\xE1" "erhalb w\x84hlen"_text,
    "M[off]\t: Schaltet Fast String Moves ein [oder aus mit Moff]"_text,
    "L, W\t: toggelt Sprache (deutsch/englisch); W: Schreibtempo in MB/s"_text,
    "Zur\x81" "ck mit beliebiger Taste"_text,
};

const char* const HELP_ENGLISH[HELP_LINES] = {
    TEXT_RUN(9, "*") "  memtap V1.1/tq Help Menu  "_text TEXT_RUN(34, "*"),
    TEXT_RUN(9, "*") "  Definitions:"_text,
    "VMTRRn\t: Variable Range Memory Type Range Register n"_text,
    "FMTRR\t: Fix Range Memory Type Range Register"_text,
    "Attribut\t: UC: Uncached,   WC:Write Combining,  WP:Write Protect,"_text,
    "\t  WB: Write Back, WT:Write Through"_text,
    TEXT_RUN(10, "*") " Input:"_text,
    "V\t: sets VGA-Area A0000 ... BFFFF to WriteCombining (WC)"_text,
    "V:aa\t: sets VGA-Area A0000 ... BFFFF to attribute aa :UC,WC,WB,WT,WP"_text,
    "xx,yy\t: sets VMTRR1 with size yy to WC"_text,
    "\t   xx, yy in hex or decimal with K, M, G (Kbyte, Mbyte, Gbyte)"_text,
    "\t   uses FMTRR instead, if xx < 1Mbyte"_text,
    "E0000000,4M\t: example sets E00000000h with 4Mbyte Size to WC "_text,
    "xx,yy:aa\t: as before, but sets VMTRR1 to attribute aa"_text,
    "n/xx,yy[:aa]\t: as before, but sets VMTRRn [to attribute aa], even if xx < 1MB"_text,
    "I\t: PCI devices and their registers (P: also sizes, writes them!)"_text,
    "n/0,0\t: disables VMTRRn"_text,
    "FRAME[,yy]\t: framebuffer from PCI header, size yy or probed (conflict risk)"_text,
    "Sx[yz..]\t: Sets Bits x, y, z ..  in chipset to enable (on), Rx.. (off)"_text,
    "Txx[,yy]\t: shows the memory type each part of xx[,yy] gets, and why"_text,
    "\t  \"range 1 is WC but stays UC: range 0 covers it\": shrink or"_text,
    "\t   remove range 0 first, or choose a base outside it"_text,
    "M[off]\t: Enables Fast String Moves [Moff disables]"_text,
    "L, W\t: toggles language German/international; W: write speed, MB/s"_text,
    "Hit any key to return"_text,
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
