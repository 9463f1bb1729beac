// Machine profiles: what the simulated board is.
#include "platform/sim/machine.h"

// Holds the table of simulated boards and finds the one a machine names. A row combines a host
// bridge, a display adapter, an MTRR variant and, where it matters, a video BIOS level, so that
// one name selects a whole hardware situation. sim_profile_exists and sim_profile both search this
// table from the top, and they differ on an unknown name: the first reports false, the second
// quietly supplies the first row. The table is built on the first call and never changes, so
// references into it stay valid.
const std::vector<SimProfile>& sim_profiles() {
    using H = SimHostBridge;
    using D = SimDisplay;
    using M = SimMtrrVariant;
    using V = SimVbe;
    // The values are matched to SimProfile's members by position: name, description, the
    // virtual-8086 flag, host bridge, display, MTRR variant, then VBE level. Rows that stop after
    // the MTRR variant get the default VBE level from SimProfile, so changing that default changes
    // them all. Most rows vary one thing against natoma, which makes a differing result easy to
    // trace; the later VBE rows repeat an earlier display and change only the video BIOS. Keep
    // names unique, since a search stops at the first match.
    static const std::vector<SimProfile> profiles = {
        {"natoma", "Natoma board (82441FX), 64 MB, display adapter with 4 MB at E0000000h", false,
         H::Natoma, D::Standard, M::Full},
        {"orion", "Orion board (82450 with its memory controller), display adapter as natoma",
         false, H::Orion, D::Standard, M::Full},
        {"v86", "natoma under a virtual-8086 monitor (machine status word PE set)", true, H::Natoma,
         D::Standard, M::Full},
        {"no-fixed-ranges", "natoma whose processor reports no fixed-range MTRRs", false, H::Natoma,
         D::Standard, M::NoFixed},
        {"no-variable-ranges", "natoma whose processor reports no variable-range MTRRs", false,
         H::Natoma, D::Standard, M::NoVariable},
        {"no-write-combining", "natoma whose processor reports no write-combining", false,
         H::Natoma, D::Standard, M::NoWriteCombining},
        {"no-host-bridge", "no host bridge of class 06h/00h/00h", false, H::None, D::Standard,
         M::Full},
        {"other-intel-bridge", "another Intel host bridge (82437FX, 8086h:122Dh)", false,
         H::OtherIntel, D::Standard, M::Full},
        {"foreign-natoma", "a host bridge numbered 1237h by another vendor", false,
         H::ForeignNatoma, D::Standard, M::Full},
        {"no-display", "natoma without a display adapter", false, H::Natoma, D::None, M::Full},
        {"display-behind-bridge", "natoma, display adapter on bus 1 behind a PCI-to-PCI bridge",
         false, H::Natoma, D::BehindBridge, M::Full},
        {"display-class-80", "natoma, display controller of class 03h/80h/00h only", false,
         H::Natoma, D::OtherClass, M::Full},
        {"fb-f8000000-128m", "natoma, frame buffer of 128 MB at F8000000h", false, H::Natoma,
         D::At_F8000000_128M, M::Full},
        {"fb-80000000-1g", "natoma, frame buffer of 1 GB at 80000000h", false, H::Natoma,
         D::At_80000000_1G, M::Full},
        {"fb-small", "natoma, frame buffer of 512 KB at E0000000h", false, H::Natoma, D::Small,
         M::Full},
        {"fb-bar-zero", "natoma, display adapter whose base address register 0 reads 0", false,
         H::Natoma, D::BarZero, M::Full},
        {"fb-io-bar", "natoma, display adapter whose base address register 0 is an I/O register",
         false, H::Natoma, D::IoBar, M::Full},
        {"450nx", "Intel 450NX host bridge (8086h:84CAh), whose errata rule out write-combining",
         false, H::Intel450NX, D::Standard, M::Full},
        {"serverworks-le", "ServerWorks LE host bridge (1166h:0009h) revision 5, the same errata",
         false, H::ServerWorksLE, D::Standard, M::Full},
        {"fb-control-16m",
         "natoma, Riva TNT: control registers (16 MB) in register 0, frame buffer (32 MB, "
         "prefetchable) in 1",
         false, H::Natoma, D::ControlThenFrame, M::Full},
        {"fb-aperture-16k",
         "natoma, Millennium: 16 KB control aperture in register 0, frame buffer (8 MB, "
         "prefetchable) in 1",
         false, H::Natoma, D::ApertureThenFrame, M::Full},
        {"fb-io-svga",
         "natoma, SVGA II: I/O ports in register 0, frame buffer (16 MB) in 1, a prefetchable "
         "FIFO in 2",
         false, H::Natoma, D::IoThenFrameAndFifo, M::Full},
        {"fb-one-register", "natoma, Trio64: one non-prefetchable 64 MB register 0, nothing else",
         false, H::Natoma, D::OneRegister, M::Full},
        {"fb-64bit",
         "natoma, I/O ports in register 0, a 64-bit prefetchable frame buffer (32 MB) in 1..2",
         false, H::Natoma, D::Wide64, M::Full},
        // The same display adapters with a video BIOS that offers no linear
        // frame buffer.
        {"fb-no-vbe", "natoma whose video BIOS has no VBE services", false, H::Natoma, D::Standard,
         M::Full, V::None},
        {"fb-vbe12", "natoma whose video BIOS offers VBE 1.2 (no linear modes)", false, H::Natoma,
         D::Standard, M::Full, V::Vbe12},
        {"fb-control-16m-no-vbe", "fb-control-16m, its video BIOS without VBE services", false,
         H::Natoma, D::ControlThenFrame, M::Full, V::None},
        {"fb-aperture-16k-no-vbe", "fb-aperture-16k, its video BIOS without VBE services", false,
         H::Natoma, D::ApertureThenFrame, M::Full, V::None},
        {"fb-io-svga-no-vbe", "fb-io-svga, its video BIOS without VBE services", false, H::Natoma,
         D::IoThenFrameAndFifo, M::Full, V::None},
        {"fb-one-register-vbe12", "fb-one-register, its video BIOS with VBE 1.2 only", false,
         H::Natoma, D::OneRegister, M::Full, V::Vbe12},
        {"fb-64bit-no-vbe", "fb-64bit, its video BIOS without VBE services", false, H::Natoma,
         D::Wide64, M::Full, V::None},
    };
    return profiles;
}

// Call this to check a name before using it, because sim_profile gives no sign that it fell back.
// The comparison is exact: "fb-64bit" does not match "fb-64bit-no-vbe", and case counts.
bool sim_profile_exists(const std::string& name) {
    for (const SimProfile& p : sim_profiles()) {
        if (name == p.name) {
            return true;
        }
    }
    return false;
}

// Returns a reference into the shared table, not a copy, and looks the name up again on each call,
// so a changed machine.profile takes effect at the next call. Unlike the processor lookup, there
// is no custom override here.
const SimProfile& sim_profile(const SimMachine& machine) {
    for (const SimProfile& p : sim_profiles()) {
        if (machine.profile == p.name) {
            return p;
        }
    }
    // Reached when no row has the machine's profile name. The default is whichever row stands
    // first, now natoma, so new rows belong further down. The table must keep at least one row, as
    // front() on an empty vector is undefined.
    return sim_profiles().front();
}
