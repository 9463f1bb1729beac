// The refusals where the platform changes memory types (14..20 and 22),
// indexed by code - 14: in a file of their own, so that a program that never
// runs there (DOS) does not carry their texts. Only errors.cpp's
// error_text and provide_platform_messages refer to them.
#include "platform/errors.h"

#include "platform/program_text.h"

const char* const PLATFORM_MESSAGES[9] = {
    GERMAN_ENGLISH("Keine Schnittstelle des Betriebssystems f\x81r V, M und unter 1 MB: abgelehnt",
                   "No operating system interface for V, M and below 1 MB: refused"),
    GERMAN_ENGLISH("Den variablen Bereich w\x84hlt das Betriebssystem: n/ weglassen",
                   "The operating system chooses the variable range: leave out n/"),
    GERMAN_ENGLISH("Gr\x94\xE1"
                   "e muss eine Zweierpotenz ab 4 KB sein",
                   "The size must be a power of two, 4 KB or more"),
    GERMAN_ENGLISH("Basis muss ein Vielfaches der Gr\x94\xE1"
                   "e sein",
                   "The base must be a multiple of the size"),
    GERMAN_ENGLISH("\x9A"
                   "berschneidet variablen Bereich # (@): nur verschachtelt und vertr\x84glich",
                   "Overlaps variable range # (@): only nested ranges of types that combine"),
    GERMAN_ENGLISH("Variabler Bereich # ist nicht belegt", "Variable range # is not in use"),
    GERMAN_ENGLISH("Vom Betriebssystem abgelehnt: ", "Refused by the operating system: "),
    0, // 21: ERROR_MESSAGES
    GERMAN_ENGLISH("Variabler Bereich # bleibt belegt (Z\x84hler %): ein Verweis entfernt",
                   "Variable range # is still held (count %): one reference dropped"),
};
