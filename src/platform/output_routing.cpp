#include "platform/output_routing.h"

#include "platform/dos_services.h"

bool output_redirected = false;

void setup_output_routing() {
    // DOS gives the console process file table entry 1; a redirection of
    // standard output puts the entry of the file or pipe there instead. The
    // console operations then send their text through handle 1.
    output_redirected = stdout_handle_entry() != 1;
}
