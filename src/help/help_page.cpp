// STUB
#include "help/help_page.h"
void show_help() {}
