// STUB (being written)
#include "driver/program.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/output_routing.h"
bool german = false;
int16_t param_index = 1;
CommandText command_line;
char command_char = 0;
bool frame_size_probe = false;
int16_t fixed_map_position = 0;
int16_t get_country_code() { return dos_country_code(); }
void show_status_screen() {}
void exit_handler() {}
void program_start_up() {
    console_init();
    setup_output_routing();
    install_exit_handler(exit_handler);
    german = get_country_code() == 49;
    param_index = 1;
}
void command_loop() { terminate(0); }
void program_main() { program_start_up(); command_loop(); }
