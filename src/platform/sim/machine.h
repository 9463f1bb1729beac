// The simulated Pentium Pro machine: processor registers and their faults,
// the interrupt vector table through which faults are delivered, I/O ports,
// the PCI BIOS and the configuration spaces behind it. Its state lasts from
// one run to the next through the state file.
//
// The Linux build implements the platform primitives (processor.h,
// pci_bios.h, the vectors of dos_services.h) on the machine `sim`. Every
// access is recorded in `log`, in order, one line each; with `trace` set each
// line is also written to standard error as it happens.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <stdint.h>
#include <string>
#include <vector>

#include "platform/interrupts.h"
#include "platform/linux/hex_text.h"
#include "platform/pci_bios.h"
#include "platform/processor.h"
#include "platform/video_bios.h"

enum SimFault { SIM_OK, SIM_GP, SIM_UD };

struct SimProcessorDefinition; // platform/sim/processor_models.h

// A list of at most N items held in place: the machine's parts copy and
// compare as blocks, without a heap behind them.
template <typename T, size_t N> class SimList {
  public:
    SimList() = default;
    SimList(std::initializer_list<T> items) {
        for (const T& item : items) {
            push_back(item);
        }
    }
    T* begin() { return items_; }
    T* end() { return items_ + used_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + used_; }
    size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    T& front() { return items_[0]; }
    const T& front() const { return items_[0]; }
    T& back() { return items_[used_ - 1]; }
    const T& back() const { return items_[used_ - 1]; }
    void clear() { used_ = 0; }
    void push_back(const T& item) { insert(end(), item); }
    T* insert(T* at, const T& item) {
        if (used_ == N) {
            throw std::length_error("a simulated machine holds no more of these");
        }
        for (T* p = end(); p != at; --p) {
            *p = *(p - 1);
        }
        *at = item;
        ++used_;
        return at;
    }
    void erase(T* at) {
        for (T* p = at; p + 1 != end(); ++p) {
            *p = *(p + 1);
        }
        --used_;
    }

  private:
    size_t used_ = 0;
    T items_[N] = {};
};

// One implemented MSR.
struct SimMsr {
    uint32_t index;
    uint64_t value; // high << 32 | low
};

// The implemented MSRs in ascending order of their numbers (the order of the
// state file), with the operations of a map. A processor has a few dozen.
class SimMsrs {
  public:
    static const size_t CAPACITY = 32;
    SimMsr* begin() { return entries_.begin(); }
    SimMsr* end() { return entries_.end(); }
    const SimMsr* begin() const { return entries_.begin(); }
    const SimMsr* end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The register, or end() when the processor has none of that number.
    SimMsr* find(uint32_t index) {
        SimMsr* at = place_of(index);
        return at != end() && at->index == index ? at : end();
    }
    const SimMsr* find(uint32_t index) const { return const_cast<SimMsrs*>(this)->find(index); }
    size_t count(uint32_t index) const { return find(index) != end() ? 1 : 0; }
    uint64_t at(uint32_t index) const {
        const SimMsr* msr = find(index);
        if (msr == end()) {
            throw std::out_of_range("no such MSR");
        }
        return msr->value;
    }
    // The register's value; a register not there is added, holding 0.
    uint64_t& operator[](uint32_t index) {
        SimMsr* at = place_of(index);
        if (at == end() || at->index != index) {
            at = entries_.insert(at, {index, 0});
        }
        return at->value;
    }
    void erase(uint32_t index) {
        SimMsr* at = find(index);
        if (at != end()) {
            entries_.erase(at);
        }
    }
    void clear() { entries_.clear(); }
    bool operator==(const SimMsrs& other) const {
        if (size() != other.size()) {
            return false;
        }
        for (size_t i = 0; i < size(); ++i) {
            if (entries_[i].index != other.entries_[i].index ||
                entries_[i].value != other.entries_[i].value) {
                return false;
            }
        }
        return true;
    }

  private:
    // The first register numbered `index` or above.
    SimMsr* place_of(uint32_t index) {
        size_t low = 0, high = size();
        while (low < high) {
            size_t middle = (low + high) / 2;
            if (entries_[middle].index < index) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return begin() + low;
    }
    SimList<SimMsr, CAPACITY> entries_;
};

struct SimPciFunction {
    uint8_t bus, device, function;
    uint8_t config[256];
    // Bits of each configuration byte that a write can change; the others
    // keep their value (read-only, hard-wired or unimplemented).
    uint8_t writable[256];
};

// The little-endian dword at configuration register `reg` (a multiple of 4).
inline uint32_t sim_config_dword(const SimPciFunction& f, int reg) {
    return static_cast<uint32_t>(f.config[reg]) | static_cast<uint32_t>(f.config[reg + 1]) << 8 |
           static_cast<uint32_t>(f.config[reg + 2]) << 16 |
           static_cast<uint32_t>(f.config[reg + 3]) << 24;
}

// The video BIOS's VBE services as its ROM holds them (video_bios_model.cpp).
// Set at reset from the profile and never changed by a run: not part of the
// saved state.
struct SimVbeMode {
    uint16_t number;
    uint16_t attributes; // ModeAttributes; bit 7: a linear frame buffer
    uint16_t width, height;
    uint8_t bits_per_pixel;
    uint32_t phys_base; // PhysBasePtr (VBE 2.0 on)
};
struct SimVideoBios {
    uint16_t version = 0;          // BCD, 0200h for VBE 2.0; 0: no VBE services
    FarPointer mode_list = {0, 0}; // where the ROM holds the mode numbers
    SimList<SimVbeMode, 8> modes;
};

// The bus model behind W's figures (write_timing_sim.cpp; docs/dos.md has
// the sources): the time-stamp counter counts core clocks, the PIT 1193182
// Hz, and a write costs what it takes on the bus its memory type sends it
// to. Tests change a constant to see the figure follow it.
struct SimBusModel {
    uint32_t core_hz = 200000000; // a Pentium Pro 200
    uint32_t pci_hz = 33333333;   // the PCI bus
    // PCI clocks per 32-byte line written to PCI memory.
    uint16_t uncached_pci_clocks = 24; // UC, WT, WP: 8 single writes of 3 clocks
    uint16_t combined_pci_clocks = 10; // WC: one burst, address + 8 data + turnaround
    // Core clocks per 32-byte line where the writes stay in the cache (WB)
    // and the least the processor takes anywhere.
    uint16_t move_cycles = 16;       // 8 MOVs of a loop
    uint16_t string_cycles = 8;      // REP STOSD, fast strings off
    uint16_t fast_string_cycles = 4; // REP STOSD, fast strings on
    uint16_t port_access_ns = 1000;  // one IN or OUT on the ISA bus
};

// A 4 KB page of memory that a run has written (the rest reads as it did
// at power-on).
const size_t SIM_MEMORY_PAGES = 4;
struct SimMemoryPage {
    uint64_t address;
    uint8_t bytes[4096];
};

// The PCI functions of a profile (a few; never more than 8).
using SimPciFunctions = SimList<SimPciFunction, 8>;

struct SimMachine {
    // What the machine is: the names of its profile and processor model
    // (sim_profiles(), sim_processor_models()), chosen when the state is
    // created or reset.
    const char* profile = "natoma";
    const char* cpu = "ppro";

    // Processor state.
    uint16_t msw = 0;          // bit 0 PE
    uint32_t cr0 = 0x00000010; // ET
    uint32_t cr3 = 0;
    uint16_t flags = 0x0202; // IF set
    SimMsrs msrs;            // the implemented MSRs

    // Interrupt vector table (real mode, 256 far pointers).
    FarPointer vectors[256] = {};

    // I/O ports: the master interrupt controller's mask (21h) and the Cyrix
    // configuration register pair (22h index, 23h data).
    uint8_t pic_mask = 0xB8;
    uint8_t cyrix_index = 0;
    uint8_t cyrix_registers[256] = {};

    // PCI functions in the order the BIOS finds them.
    SimPciFunctions pci;

    // The video BIOS's ROM (not saved: a state file's machine gets it from
    // its profile).
    SimVideoBios video_bios;

    // Not part of the persistent state.
    std::vector<std::string> log;
    // Whether lines go into `log`: the tests read it, the memtap command
    // keeps none (a long session would only grow it).
    bool keep_log = true;
    bool trace = false;
    // A line of the trace could not be written (an I/O error at the end).
    bool trace_failed = false;
    uint32_t instruction_pointer = 0x0100; // advanced per primitive, for trap frames
    // The time-stamp counter, the PIT's channel 2 and its gate (port 61h
    // bits 0 and 1), and the memory W writes: none of it is saved.
    SimBusModel bus;
    uint64_t tsc = 0;
    uint8_t port_61 = 0;
    uint16_t pit_count = 0;
    uint8_t pit_bytes_written = 0; // of the count, low byte first
    bool pit_counting = false;
    uint64_t pit_loaded_at = 0;
    // At most SIM_MEMORY_PAGES pages, held on the heap only once W writes:
    // a machine is built and copied on every run, W's pages on few of them.
    std::vector<SimMemoryPage> memory;
    // What the BIOS noted of the text mode: mode 3 (80x25 colour, pages of
    // 4 KB from B8000h) and the active page's offset in it.
    uint8_t video_mode = 3;
    uint16_t video_page_offset = 0;
    // Test hooks: the display adapter decodes its frame buffer (else it
    // reads FFh and drops writes); the n-th memory access from now (1 = the
    // next one) faults and changes nothing; 0 = off.
    bool frame_buffer_decodes = true;
    int inject_fault_at_memory_access = 0;
    // Fault injection for tests: the n-th WRMSR from now (1 = the next one)
    // raises #GP and leaves the register unchanged; 0 = off.
    int inject_gp_at_wrmsr = 0;
    // Test hook: a processor built in code, used instead of `cpu` (sim_reset
    // applies it); it must outlive the machine's use.
    const SimProcessorDefinition* custom_processor = nullptr;

    bool same_state(const SimMachine& other) const; // everything but the log and test hooks
};

// The machine the platform primitives act on.
extern SimMachine* sim;

// Appends one line to the access log (and to standard error when tracing).
void sim_log(SimMachine& machine, std::string line);
// Whether a line given to sim_log goes anywhere: the frequent accesses build
// their line only then.
inline bool sim_logging(const SimMachine& machine) {
    return machine.keep_log || machine.trace;
}

// The primitive's instruction is done: the instruction pointer steps over
// its `length` bytes.
inline void sim_step(SimMachine& machine, uint8_t length) {
    machine.instruction_pointer = (machine.instruction_pointer + length) & 0xFFFF;
}

// Raises an exception through the vector table (interrupt_model.cpp). When the vector holds one of
// the program's trap entries, its handler runs over a frame whose IP is that
// of the faulting instruction; it must step over the `length` bytes of it.
// Anything else is a crash of the simulated machine.
void sim_raise(SimMachine& machine, uint8_t vector, uint8_t length);

// The program's trap entries (what trap_entry() hands out).
const uint16_t SIM_PROGRAM_SEGMENT = 0x0FFF;
FarPointer sim_register_trap(uint8_t vector, TrapHandler handler);

// Called when the simulated machine crashes (an exception with no handler of
// the program on its vector, or a handler that does not step over the
// faulting instruction). The Linux runner ends the run with a longjmp; it does
// not return, so the caller must hold no object that needs destroying.
[[noreturn]] void sim_crash(const std::string& why);

// ---- Device models, one file each ----

// Processors (processor_models.cpp).
struct SimProcessorModel {
    const char* name;        // --cpu=NAME
    const char* description; // one line for --cpu=list
};
const std::vector<SimProcessorModel>& sim_processor_models();
bool sim_processor_exists(const std::string& name);
// Registers and ports of machine.cpu; runs after sim_reset_msrs and may add
// MSRs of its own (such as 1000h of an IBM processor).
void sim_reset_processor(SimMachine& machine);
SimFault sim_cpuid(SimMachine& machine, uint32_t leaf, CpuidRegisters& regs);
uint16_t sim_flags_after_compare(SimMachine& machine);
uint16_t sim_flags_after_divide(SimMachine& machine, uint16_t dx, uint16_t ax, uint16_t divisor);
uint8_t sim_port_read(SimMachine& machine, uint16_t port);
void sim_port_write(SimMachine& machine, uint16_t port, uint8_t value);
bool sim_has_rdmsr(const SimMachine& machine);           // RDMSR/WRMSR exist (else #UD)
bool sim_processor_has_mtrrs(const SimMachine& machine); // a Pentium Pro: MTRRs and MSR 1E0h

// Model-specific registers (msr_model.cpp).
// Clears the MSRs, then gives a processor with MTRRs (sim_processor_has_mtrrs)
// its MTRRs and MSR 1E0h at their reset values, per machine.profile.
void sim_reset_msrs(SimMachine& machine);
SimFault sim_msr_read(SimMachine& machine, uint32_t index, uint32_t& low, uint32_t& high);
SimFault sim_msr_write(SimMachine& machine, uint32_t index, uint32_t low, uint32_t high);

// PCI BIOS and configuration spaces (pci_model.cpp).
void sim_reset_pci(SimMachine& machine); // per machine.profile
void sim_pci_bios(SimMachine& machine, BiosRegisters& regs);

// The video BIOS's VBE services (video_bios_model.cpp): interrupt 10h with a
// buffer, and reads of the memory its answers point into (the mode list in
// its ROM; any other address reads FFh).
void sim_reset_video_bios(SimMachine& machine); // per machine.profile, after sim_reset_pci
void sim_video_bios(SimMachine& machine, VideoBiosRegisters& regs, uint8_t* buffer, uint16_t size);
void sim_read_memory(SimMachine& machine, FarPointer at, uint8_t* bytes, uint16_t count);

// The PIT's channel 2 and port 61h (write_timing_sim.cpp), which W's
// calibration reads.
bool sim_timer_port(uint16_t port);
uint8_t sim_timer_port_read(SimMachine& machine, uint16_t port);
void sim_timer_port_write(SimMachine& machine, uint16_t port, uint8_t value);
// The memory type the processor gives `address` by its MTRRs.
uint8_t sim_memory_type(const SimMachine& machine, uint64_t address);

// Machine profiles (profiles.cpp): a Natoma board with a 64 MB Pentium Pro
// and a display adapter, or one thing about it changed.
enum class SimHostBridge {
    Natoma,        // 82441FX, 8086h:1237h rev 2 at 00:00.0
    Orion,         // 82450, 8086h:84C4h at 00:19.0, memory controller at 00:14.0
    OrionAlone,    // the same PCI bridge, no memory controller below it
    None,          // no function of class 06h/00h/00h
    OtherIntel,    // another Intel host bridge (82437FX, 8086h:122Dh)
    ForeignNatoma, // device 1237h of another vendor
    Intel450NX,    // 450NX MIOC, 8086h:84CAh at 00:10.0: write-combining corrupts data
    ServerWorksLE, // ServerWorks LE (CNB20LE), 1166h:0009h rev 5: the same before rev 6
};
enum class SimDisplay {
    Standard,         // class 03h/00h/00h at 00:0D.0, 4 MB at E0000000h, prefetchable
    None,             // no display adapter
    BehindBridge,     // the standard adapter on bus 1 behind a PCI-to-PCI bridge
    OtherClass,       // display controller of sub-class 80h (not found)
    At_F8000000_128M, // 128 MB at F8000000h
    At_80000000_1G,   // 1 GB at 80000000h
    Small,            // 512 KB at E0000000h
    BarZero,          // register 0 reads 0
    IoBar,            // register 0 is an I/O base address register
    // Where the frame buffer is not register 0, or the only one:
    ControlThenFrame,   // control registers (16 MB) in 0, frame buffer (32 MB) in 1
    ApertureThenFrame,  // a 16 KB control aperture in 0, frame buffer (8 MB) in 1
    IoThenFrameAndFifo, // I/O ports in 0, frame buffer in 1, a prefetchable FIFO in 2
    OneRegister,        // one non-prefetchable 64 MB register 0
    Wide64,             // I/O in 0, a 64-bit prefetchable frame buffer in 1..2
    AddOn3D,            // the standard adapter and a 3D card of class 04h/00h/00h at 00:0F.0
};
enum class SimVbe {
    Vbe2,  // VBE 2.0: linear modes, PhysBasePtr the frame buffer's register at reset
    None,  // no VBE services: AX=4Fxxh comes back unchanged
    Vbe12, // VBE 1.2: banked modes only, no linear frame buffer
};
enum class SimMtrrVariant {
    Full,             // MTRRcap 508h
    NoFixed,          // no fixed-range registers (MTRRcap bit 8 clear)
    NoVariable,       // no variable ranges (count 0)
    NoWriteCombining, // MTRRcap bit 10 clear
};
struct SimProfile {
    const char* name;
    const char* description;
    bool virtual_8086 = false; // the machine status word has PE set
    SimHostBridge host_bridge;
    SimDisplay display;
    SimMtrrVariant mtrr;
    SimVbe vbe = SimVbe::Vbe2;
};
const std::vector<SimProfile>& sim_profiles();
bool sim_profile_exists(const std::string& name);
// The profile of machine.profile.
const SimProfile& sim_profile(const SimMachine& machine);
// The base address register that holds the frame buffer of a display
// layout: what its video BIOS knows of its own card.
uint8_t sim_display_frame_register(SimDisplay display);

// Back to the reset values of machine.profile and machine.cpu.
void sim_reset(SimMachine& machine);
// A machine of that profile and processor (names that exist) at its reset
// values.
SimMachine sim_machine_at_reset(const std::string& profile, const std::string& cpu);
// What interrupt vector `vector` holds at reset: the BIOS's own handler.
inline FarPointer sim_reset_vector(int vector) {
    return {static_cast<uint16_t>(0xE000 + vector * 4), 0xF000};
}
