// STUB (being written)
#include "driver/errors.h"
#include "platform/dos_services.h"
const char* error_message(ErrorCode) { return ""; }
void report_error(ErrorCode code) { terminate(code); }
