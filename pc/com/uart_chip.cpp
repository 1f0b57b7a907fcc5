// The 8250's registers and their side effects.
#include "pc/com/uart_chip.h"

#include "pc/com/uart.h"

namespace pc {

namespace {

constexpr std::uint8_t ier_received = 0x01, ier_transmit = 0x02, ier_line = 0x04, ier_modem = 0x08;
// Bit 0 is set only in the "nothing pending" value, so that one bit tells whether there is a
// cause, with or without the FIFO bits added.
constexpr std::uint8_t iir_none = 0x01, iir_line = 0x06, iir_received = 0x04, iir_time_out = 0x0C,
                       iir_transmit = 0x02, iir_modem = 0x00, iir_fifo = 0xC0;
constexpr std::uint8_t lsr_data_ready = 0x01, lsr_holding_empty = 0x20,
                       lsr_transmitter_empty = 0x40;
constexpr std::uint8_t msr_cts = 0x10, msr_dsr = 0x20, msr_ring = 0x40, msr_carrier = 0x80;
constexpr std::uint8_t msr_delta_cts = 0x01, msr_delta_dsr = 0x02, msr_ring_ended = 0x04,
                       msr_delta_carrier = 0x08;

constexpr std::size_t fifo_size = 16;
constexpr std::uint8_t trigger_levels[4] = {1, 4, 8, 14};

}  // namespace

// Works the cause out afresh from the enabled sources, highest priority first, and changes
// nothing. With the FIFO on, the trigger level at 8 and 3 bytes waiting, the result is 0Ch with
// C0h added, CCh.
std::uint8_t UartChip::identify() const {
    std::uint8_t id = iir_none;
    if ((ier & ier_line) && line_errors) {
        id = iir_line;
    } else if ((ier & ier_received) && received.count() > 0) {
        // The wire may hold more than a 16550's FIFO, so the count compared with the trigger level
        // stops at 16.
        const std::size_t in_fifo = std::min(received.count(), fifo_size);
        id = fifo && in_fifo < trigger ? iir_time_out : iir_received;
    } else if ((ier & ier_transmit) && transmit_pending) {
        id = iir_transmit;
    } else if ((ier & ier_modem) && (msr & 0x0F)) {
        id = iir_modem;
    }
    return fifo ? static_cast<std::uint8_t>(id | iir_fifo) : id;
}

bool UartChip::interrupt_line() const {
    return (mcr & mcr_out2) && !(identify() & iir_none);
}

// Call it after whatever may change a cause, an enable bit or OUT2: a fall that goes unnoticed
// leaves intr up, and the next rise is then not reported as an edge.
bool UartChip::note_interrupt_line() {
    const bool now = interrupt_line();
    const bool rising = now && !intr;
    intr = now;
    return rising;
}

std::uint8_t UartChip::read(int reg) {
    const bool latch = lcr & lcr_divisor_latch;
    switch (reg) {
        case uart_data:
            if (latch) return static_cast<std::uint8_t>(divisor & 0xFF);
            // With nothing waiting, a read gives the last byte again; pop() itself does not check
            // for an empty ring.
            if (received.count() > 0) last_received = received.pop();
            return last_received;
        case uart_interrupt_enable:
            if (latch) return static_cast<std::uint8_t>(divisor >> 8);
            return ier;
        case uart_identification: {
            const std::uint8_t id = identify();
            // Cleared only when this read reported it: a transmit interrupt hidden behind a line
            // status or received data cause stays pending and shows once that cause is gone.
            if ((id & 0x0F) == iir_transmit) transmit_pending = false;
            return id;
        }
        case uart_line_control:
            return lcr;
        case uart_modem_control:
            return mcr;
        case uart_line_status: {
            std::uint8_t status = line_errors;
            line_errors = 0;
            if (received.count() > 0) status |= lsr_data_ready;
            if (!holding_full) status |= lsr_holding_empty;
            // Stricter than the bit before: the wire to the device must have drained too.
            if (!holding_full && sent.count() == 0) status |= lsr_transmitter_empty;
            return status;
        }
        case uart_modem_status: {
            const std::uint8_t status = msr;
            // Clearing the change bits also ends the modem status interrupt, which identify()
            // derives from them.
            msr &= 0xF0;
            return status;
        }
        default:
            return scratch;
    }
}

// A byte for the line goes on the wire at once when it has room: the
// holding register is empty again and says so.
void UartChip::write_holding(std::uint8_t value) {
    if (sent.room() > 0) {
        sent.push(value);
        transmit_pending = true;
    } else {
        holding = value;
        holding_full = true;
        // No empty interrupt while a byte is held back; refill_holding() raises it again when the
        // byte moves on.
        transmit_pending = false;
    }
}

void UartChip::refill_holding() {
    if (!holding_full || sent.room() == 0) return;
    // Cleared first because write_holding() never clears it; the room tested above ensures that
    // the byte goes on the wire.
    holding_full = false;
    write_holding(holding);
}

void UartChip::write(int reg, std::uint8_t value) {
    const bool latch = lcr & lcr_divisor_latch;
    switch (reg) {
        case uart_data:
            if (latch) {
                // Half a divisor does not set settings_changed; closing the latch does, when both
                // bytes are in place.
                divisor = static_cast<std::uint16_t>((divisor & 0xFF00) | value);
            } else {
                write_holding(value);
            }
            return;
        case uart_interrupt_enable:
            if (latch) {
                // The shift binds tighter than the OR: low byte 80h and then high byte 01h give
                // 0180h, 384, which is 300 bits per second.
                divisor = static_cast<std::uint16_t>((divisor & 0x00FF) | value << 8);
                return;
            }
            value &= 0x0F;
            // Switching the transmit interrupt on while the holding register
            // is empty raises it at once: that starts a transmission.
            if ((value & ier_transmit) && !(ier & ier_transmit) && !holding_full)
                transmit_pending = true;
            ier = value;
            return;
        case uart_identification:  // FIFO control
            fifo = value & 0x01;
            if (!fifo) return;
            // Drops at most the 16 oldest bytes; those further back on the wire stay to be read.
            if (value & 0x02) received.drop(fifo_size);
            trigger = trigger_levels[value >> 6];
            return;
        case uart_line_control:
            // Closing the divisor latch may have set a new rate.
            if (((value ^ lcr) & 0x7F) || (latch && !(value & lcr_divisor_latch)))
                settings_changed = true;
            lcr = value;
            return;
        case uart_modem_control:
            value &= 0x1F;
            // Both comparisons need the old value, so mcr is stored after them.
            if ((value ^ mcr) & mcr_dtr) ++dtr_changes;
            if ((value ^ mcr) & (mcr_dtr | mcr_rts)) lines_changed = true;
            mcr = value;
            return;
        case uart_scratch:
            scratch = value;
            return;
        default:  // line and modem status are read only
            return;
    }
}

// Takes levels in the high nibble only, with the low nibble zero. Carrier dropping from B0h to 30h
// leaves 38h in msr when no earlier change was unread.
bool UartChip::follow_modem_status(std::uint8_t status) {
    const std::uint8_t was = msr & 0xF0;
    if (status == was) return false;
    std::uint8_t deltas = 0;
    if ((status ^ was) & msr_cts) deltas |= msr_delta_cts;
    if ((status ^ was) & msr_dsr) deltas |= msr_delta_dsr;
    // Ring counts only when it ends; the other three lines count in both directions.
    if ((was & msr_ring) && !(status & msr_ring)) deltas |= msr_ring_ended;
    if ((status ^ was) & msr_carrier) deltas |= msr_delta_carrier;
    // Unread changes are kept, so a line that drops and comes back between two reads still shows
    // as changed.
    msr = static_cast<std::uint8_t>(status | (msr & 0x0F) | deltas);
    return true;
}

// The counterpart of format_of_line_control(), with break and latch bits clear. Eight data bits,
// even parity and one stop bit give 03h with 18h, 1Bh.
std::uint8_t line_control_of(const LineFormat& f) {
    std::uint8_t lcr = static_cast<std::uint8_t>(std::clamp(f.data_bits, 5, 8) - 5);
    if (f.two_stop_bits) lcr |= 0x04;
    switch (f.parity) {
        case Parity::none:
            break;
        case Parity::odd:
            lcr |= 0x08;
            break;
        case Parity::even:
            lcr |= 0x18;
            break;
        case Parity::mark:
            lcr |= 0x28;
            break;
        case Parity::space:
            lcr |= 0x38;
            break;
    }
    return lcr;
}

std::uint8_t modem_status_of(int lines, bool carrier) {
    std::uint8_t status = 0;
    if (lines < 0) {
        status = msr_cts | msr_dsr;
    } else {
        if (lines & modem_cts) status |= msr_cts;
        if (lines & modem_dsr) status |= msr_dsr;
        if (lines & modem_ring) status |= msr_ring;
    }
    if (carrier) status |= msr_carrier;
    return status;
}

long rate_of_divisor(std::uint16_t divisor) {
    // Keeps a zero divisor out of the division; the caller gets rate 0.
    if (divisor == 0) return 0;
    return uart_top_rate / divisor;
}

LineFormat format_of_line_control(std::uint8_t lcr) {
    LineFormat f;
    f.data_bits = 5 + (lcr & 0x03);
    f.two_stop_bits = lcr & 0x04;
    if (lcr & 0x08) {
        static constexpr Parity parities[4] = {Parity::odd, Parity::even, Parity::mark,
                                               Parity::space};
        // Bits 4 and 5 choose the kind of parity once bit 3 switches it on: 1Bh gives index 1,
        // even.
        f.parity = parities[(lcr >> 4) & 0x03];
    }
    return f;
}

}  // namespace pc
