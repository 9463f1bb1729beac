// The status screen, drawn afresh from the hardware every time:
//
//   row 1       banner
//   row 2       *************************************    | processor, MTRR
//   rows 3..    chipset block                            | features and
//   row 12                        frame buffer (col 40)  | settings (40..80)
//   row 13..19  fixed-range map of the first megabyte
//   row 20..    variable ranges
#include "driver/program.h"
#include "mtrr/mtrr_status.h"
#include "pci/chipset.h"
#include "pci/frame_buffer.h"
#include "pci/pci_access.h"
#include "platform/console.h"
#include "platform/screen_lines.h"

void show_status_screen() {
    show_banner();
    write_text(TEXT_RUN(37, "*") "\r\n"_text);
    if (host_bridge.vendor_id == INTEL_VENDOR_ID) {
        if (host_bridge.device_id == NATOMA_DEVICE_ID || host_bridge.device_id == ORION_DEVICE_ID) {
            show_chipset_settings();
        } else {
            write_text(
                GERMAN_ENGLISH("Unbekannter Intel PPro-Chipsatz\r\n", "unknown PPro Chipset\r\n"));
        }
    }
    locate_frame_buffer(true);
    show_mtrr_status();
    if (cursor_row() < 25) {
        write_newline();
    }
}
