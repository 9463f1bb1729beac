// The display adapter's linear frame buffer: its start from the base address
// register that decodes it, and on request its size by moving that register
// through trial addresses.
#include "pci/frame_buffer.h"

#include "pci/frame_buffer_register.h"
#include "pci/pci_access.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/memory_type_changes.h"
#include "platform/program_flags.h"
#include "platform/text_helpers.h"

FrameBufferInfo frame_buffer;

namespace {

const uint32_t FIRST_TRIAL_SIZE = 0x00100000ul; // 1 MB
const uint32_t SIZE_LIMIT_BIT = 0x80000000ul;   // 2 GB: no larger size is tried
const uint32_t MEGABYTE = 0x00100000ul;

// A base address register hard-wires the address bits below its region's
// size to zero, so the first trial address base + 2^n that it keeps
// unchanged gives the size. The register only ever holds addresses at or
// above the buffer's own, never all ones. Gives 0 when nothing matched below
// the 2 GB or the 4 GB limit. The register holds `base` again afterwards;
// its bits 3..0 are read-only and come back by themselves. Of a 64-bit
// register only the low half moves; the high half stays 0.
uint32_t probe_size(const PciLocation& adapter, uint16_t reg, uint32_t base) {
    uint32_t trial_size = FIRST_TRIAL_SIZE;
    bool found = false;
    // A trial past 4 GB (the upper 16 bits of the sum below the base's) would
    // wrap to a low address in main memory: not written, the first one too.
    while (((base + trial_size) >> 16) >= (base >> 16)) {
        uint32_t trial = base + trial_size;
        pci_write_config_dword(adapter, reg, trial);
        uint32_t read_back = pci_config(PCI_DWORD, adapter, reg);
        trial_size <<= 1;
        // Bits 3..0 are left out: a prefetchable buffer reports bit 3.
        if ((read_back & BASE_ADDRESS_MASK) == trial) {
            found = true;
            break;
        }
        if ((trial_size & SIZE_LIMIT_BIT) != 0) {
            break;
        }
    }
    pci_write_config_dword(adapter, reg, base);
    return found ? trial_size >> 1 : 0;
}

} // namespace

void locate_frame_buffer(bool show) {
    frame_buffer.base = 0;
    if (display_adapter.vendor_id == 0) {
        return; // no display adapter: silent, size untouched
    }
    FrameRegister chosen = choose_frame_register(display_adapter.location);
    uint32_t base = chosen.address;
    frame_buffer.base = base;
    if (show) {
        goto_xy(40, 12);
        write_text("** Framebuffer Startadr : "_text);
        write_text(hex_dword(base));
    }
    if (frame_size_probe) {
        // With no base the trial addresses would lie in main memory: not
        // probed, nothing found.
        frame_buffer.size = base == 0 ? 0
                                      : probe_size(display_adapter.location,
                                                   base_address_register(chosen.number), base);
        if (frame_buffer.size != 0 && show) {
            write_char(',');
            write_number(static_cast<int32_t>(frame_buffer.size / MEGABYTE));
            write_text("MB");
        }
    }
    if (show) {
        write_newline();
    }
}

void check_frame_size(uint32_t size) {
    uint32_t known = known_frame_size();
    if (known != 0 && size > known) {
        report_size_error(FRAME_SIZE_TOO_LARGE, size, known);
    }
}
