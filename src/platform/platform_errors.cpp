// The refusals where the platform changes memory types (14..20 and 22),
// indexed by code - 14: in a file of their own, so that a program that never
// runs there (DOS) does not carry their texts. Only errors.cpp's
// error_text and provide_platform_messages refer to them.
#include "platform/errors.h"

#include "platform/program_text.h"

const ErrorMessages PLATFORM_MESSAGES[9] = {
    {"Keine Schnittstelle des Betriebssystems f\x81r V, M und unter 1 MB: abgelehnt"_text,
     "No operating system interface for V, M and below 1 MB: refused"_text},
    {"Den variablen Bereich w\x84hlt das Betriebssystem: n/ weglassen"_text,
     "The operating system chooses the variable range: leave out n/"_text},
    {"Gr\x94\xE1"
     "e muss eine Zweierpotenz ab 4 KB sein"_text,
     "The size must be a power of two, 4 KB or more"_text},
    {"Basis muss ein Vielfaches der Gr\x94\xE1"
     "e sein"_text,
     "The base must be a multiple of the size"_text},
    {"\x9A"
     "berschneidet variablen Bereich # (@): nur verschachtelt und vertr\x84glich"_text,
     "Overlaps variable range # (@): only nested ranges of types that combine"_text},
    {"Variabler Bereich # ist nicht belegt"_text, "Variable range # is not in use"_text},
    {"Vom Betriebssystem abgelehnt: "_text, "Refused by the operating system: "_text},
    {0, 0}, // 21: ERROR_MESSAGES
    {"Variabler Bereich # bleibt belegt (Z\x84hler %): ein Verweis entfernt"_text,
     "Variable range # is still held (count %): one reference dropped"_text},
};
