// The start of memtap.com after the startup code, and the memory functions
// that g++ calls for copies and clearing of records even in freestanding
// code.
#include "driver/program.h"
#include "platform/dos/dos_internal.h"

extern "C" {

void dos_start() {
    dos_services_start();
    video_start();
    program_main();
}

// The string instructions work on ES:DI and DS:SI with CX: ES = DS and all
// addresses lie below 10000h.
void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    const char* s = static_cast<const char*>(source);
    char* d = static_cast<char*>(destination);
    if (d <= s || d >= s + count) {
        return memcpy(destination, source, count);
    }
    // Overlapping with the destination above: copy downwards from the end.
    s += count - 1;
    d += count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}
}
