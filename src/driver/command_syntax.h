// Command syntax: one command line parsed into one record, which the
// dispatch (driver/program.cpp) runs. The numbers and memory type suffixes
// it is made of.
#pragma once

#include "mtrr/range_plan.h"
#include "platform/errors.h"
#include "platform/types.h"

// A command's kind is its letter; the ones that have none are below 'A'.
enum CommandKind : uint8_t {
    COMMAND_END = 0,              // an empty line: the program ends
    COMMAND_HELP = '?',           // H..., ? or /?
    COMMAND_REGION = '/',         // [n/]base,size[:aa]; the base FRAME for the frame buffer
    COMMAND_QUIT = 'Q',           // Q...
    COMMAND_VGA_AREA = 'V',       // V[:aa]
    COMMAND_FRAME_PROBE = 'P',    // P: the frame-buffer size probe on or off
    COMMAND_LANGUAGE = 'L',       // L
    COMMAND_STATUS = 'Z',         // Z
    COMMAND_PCI_LIST = 'I',       // I
    COMMAND_SET_SWITCHES = 'S',   // S and the digits of the chipset's switches
    COMMAND_CLEAR_SWITCHES = 'R', // R and the digits
    COMMAND_MEMORY_TYPES = 'T',   // T ADDR[,SIZE]
    COMMAND_FAST_STRINGS = 'M',   // M..., MO... (as in Moff) switches them off
    COMMAND_WRITE_SPEED = 'W',    // W: the write speed of the text memory and frame buffer
};

struct Command {
    CommandKind kind;
    // M: on (not MO...).
    bool on;
    // S and R: the characters after the letter.
    const char* switches;
    uint16_t switch_count;
    // The memory type (:aa, WC without it; V's too), n/ and the numbers. T:
    // base and size are the address and the size (0: the whole part around
    // the address).
    RangeRequest request;
    // FRAME: the base, and without a size the size, come from the frame
    // buffer when the dispatch reaches the lookup.
    bool frame;
    bool frame_size;
    // FRAME with a size that does not convert: INPUT_ERROR, reported after
    // the frame-buffer lookup as the command is run in order.
    ErrorCode size_error;
};

// The command in `line`, which is left normalised (the record points into
// it). Reports at once what is wrong in the text alone: BAD_MEMORY_TYPE
// before any other error, then INPUT_ERROR in the order of the text.
void parse_command(CommandText& line, Command& command);

// Every blank removed, letters a..z upper-cased.
void normalize_text(CommandText& text);
// Ends the program with BAD_MEMORY_TYPE when the name is not in the table.
MemoryType lookup_memory_type(const char* chars, uint16_t count);
// Ends the program with INPUT_ERROR when the text is not a number.
uint32_t parse_number(const char* chars, uint16_t count);
// A base or a size: 32 bits, or 64 where the platform changes memory types
// (its ranges are held against the physical address width there).
uint64_t parse_address(const char* chars, uint16_t count);
