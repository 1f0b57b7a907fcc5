// The UART driver: install and uninstall in their fixed order, the rate and
// the line format, the two rings and the interrupt handler.
#include "serial/uart.h"

#include <algorithm>

#include "pc/com/ports.h"
#include "pc/dos.h"
#include "pc/wait.h"

namespace serial {

UartState uart_state;

namespace {

// The port table: base address, vector and IRQ line of ports 1 to 4.
struct PortEntry {
    std::uint16_t base;
    std::uint8_t vector;
    int irq;
};
constexpr PortEntry port_table[4] = {
    {0x3F8, 0x0C, 4},
    {0x2F8, 0x0B, 3},
    {0x3E8, 0x0C, 4},
    {0x2E8, 0x0B, 3},
};

// Register offsets from the base, and the controller's ports.
constexpr std::uint16_t data_register = 0, interrupt_enable = 1, interrupt_id = 2, line_control = 3,
                        modem_control = 4, line_status = 5, modem_status = 6;
constexpr std::uint16_t pic_command = 0x20, pic_mask = 0x21;

constexpr std::uint8_t received_data_interrupt = 0x01;
constexpr std::uint8_t transmit_interrupt = 0x02;
constexpr std::uint8_t no_interrupt_pending = 0x01;
constexpr std::uint8_t holding_register_empty = 0x20;
constexpr std::uint8_t carrier_detect = 0x80;
constexpr std::uint8_t divisor_latch = 0x80;
constexpr std::uint8_t eight_n_one = 0x03;
constexpr std::uint8_t break_bit = 0x40;
constexpr std::uint8_t end_of_interrupt = 0x20;

constexpr std::uint16_t ring_size = static_cast<std::uint16_t>(uart_ring_size);

std::uint8_t in(std::uint16_t offset) {
    return pc::port_in(static_cast<std::uint16_t>(uart_state.uart_base + offset));
}

void out(std::uint16_t offset, std::uint8_t value) {
    pc::port_out(static_cast<std::uint16_t>(uart_state.uart_base + offset), value);
}

std::uint16_t next(std::uint16_t slot) {
    return static_cast<std::uint16_t>((slot + 1) % ring_size);
}

// Waits in the PC's idle step for the handler's news (the device thread
// wakes it), looking again at least once a second; a terminating signal is
// acted on here, as at every wait of the main flow.
constexpr int look_again_ms = 1000;
void wait_for_handler(int most_ms = look_again_ms) {
    pc::service_signals();
    pc::idle(std::clamp(most_ms, 1, look_again_ms), pc::WaitFor{.terminal = false});
}

std::size_t transmit_left() {
    return static_cast<std::size_t>(std::max<std::int16_t>(0, uart_state.tx_count.load()));
}

// The interrupt's causes (the identification shifted right by one, bits 1
// and 2 only: a 16550 whose FIFO was left on adds bits 3, 6 and 7).
enum Cause : std::uint8_t {
    modem_change = 0,
    transmit_ready = 1,
    data_received = 2,
    line_error = 3
};

void receive_byte() {
    UartState& u = uart_state;
    const std::uint8_t byte = in(data_register);
    if (u.rx_count.load(std::memory_order_relaxed) >= uart_ring_size) return;  // dropped
    u.rx_ring[u.rx_head] = byte;
    u.rx_head = next(u.rx_head);
    u.rx_count.fetch_add(1, std::memory_order_release);
}

void transmit_byte() {
    UartState& u = uart_state;
    if (u.tx_count.load(std::memory_order_relaxed) <= 0) {
        out(interrupt_enable,
            static_cast<std::uint8_t>(in(interrupt_enable) & ~transmit_interrupt));
        return;
    }
    if (!(in(line_status)&holding_register_empty)) return;
    out(data_register, u.tx_ring[u.tx_tail]);
    u.tx_tail = next(u.tx_tail);
    u.tx_count.fetch_sub(1, std::memory_order_release);
}

}  // namespace

void uart_install(std::uint16_t port, int& error) {
    UartState& u = uart_state;
    if (u.uart_installed) {
        error = uart_already_installed;
        return;
    }
    if (port < 1 || port > 4) {
        error = uart_no_such_port;
        return;
    }
    const PortEntry& entry = port_table[port - 1];
    u.uart_base = entry.base;
    u.uart_vector = entry.vector;
    u.uart_irq_mask = static_cast<std::uint8_t>(1u << entry.irq);

    u.saved_ier = in(interrupt_enable);
    out(interrupt_enable, 0);
    if (in(interrupt_enable) != 0) {
        error = uart_not_answering;
        return;
    }
    error = uart_ok;

    // The line stays masked while the driver sets up.
    pc::disable_interrupts();
    u.saved_pic_mask = pc::port_in(pic_mask);
    pc::port_out(pic_mask, u.saved_pic_mask | u.uart_irq_mask);
    pc::enable_interrupts();

    uart_reset_tx();
    uart_reset_rx();

    u.saved_handler = pc::get_vector(u.uart_vector);
    pc::set_vector(u.uart_vector, uart_interrupt);
    u.uart_installed = true;

    out(line_control, eight_n_one);

    // DTR stays as it was found; RTS and OUT2 (which lets the UART's
    // interrupt reach the controller) are set.
    pc::disable_interrupts();
    u.saved_mcr = in(modem_control);
    out(modem_control, static_cast<std::uint8_t>((u.saved_mcr & 0x01) | 0x0A));
    pc::enable_interrupts();

    // Received data only: uart_send switches the transmit interrupt on
    // when there is something to send.
    out(interrupt_enable, received_data_interrupt);

    pc::disable_interrupts();
    pc::port_out(pic_mask, static_cast<std::uint8_t>(pc::port_in(pic_mask) & ~u.uart_irq_mask));
    pc::enable_interrupts();
}

void uart_uninstall() {
    UartState& u = uart_state;
    if (!u.uart_installed) return;
    u.uart_installed = false;
    out(modem_control, u.saved_mcr);
    out(interrupt_enable, u.saved_ier);
    // Only this line's mask bit goes back to how it was found.
    pc::disable_interrupts();
    pc::port_out(pic_mask, static_cast<std::uint8_t>((pc::port_in(pic_mask) & ~u.uart_irq_mask) |
                                                     (u.saved_pic_mask & u.uart_irq_mask)));
    pc::enable_interrupts();
    pc::set_vector(u.uart_vector, u.saved_handler);
}

void uart_set_rate(std::uint16_t baud) {
    if (!uart_state.uart_installed) return;
    if (baud < 2) baud = 2;
    const auto divisor = static_cast<std::uint16_t>(115200u / baud);
    pc::disable_interrupts();
    out(line_control, in(line_control) | divisor_latch);
    out(data_register, static_cast<std::uint8_t>(divisor & 0xFF));
    out(interrupt_enable, static_cast<std::uint8_t>(divisor >> 8));
    out(line_control, static_cast<std::uint8_t>(in(line_control) & ~divisor_latch));
    pc::enable_interrupts();
}

void uart_set_line_format() {
    pc::disable_interrupts();
    out(line_control, static_cast<std::uint8_t>((in(line_control)&break_bit) | eight_n_one));
    pc::enable_interrupts();
}

void uart_send(std::uint8_t byte) {
    UartState& u = uart_state;
    if (!u.uart_installed) return;
    while (u.tx_count.load(std::memory_order_acquire) >= static_cast<std::int16_t>(ring_size))
        wait_for_handler();
    pc::disable_interrupts();
    u.tx_ring[u.tx_head] = byte;
    u.tx_head = next(u.tx_head);
    u.tx_count.fetch_add(1, std::memory_order_relaxed);
    // Starts the transmission, or keeps it going.
    out(interrupt_enable, in(interrupt_enable) | transmit_interrupt);
    pc::enable_interrupts();
}

std::uint8_t uart_read() {
    UartState& u = uart_state;
    if (!u.uart_installed || u.rx_count.load(std::memory_order_acquire) == 0) return 0;
    pc::disable_interrupts();
    const std::uint8_t byte = u.rx_ring[u.rx_tail];
    u.rx_tail = next(u.rx_tail);
    u.rx_count.fetch_sub(1, std::memory_order_relaxed);
    pc::enable_interrupts();
    return byte;
}

bool uart_carrier() {
    return uart_state.uart_installed && (in(modem_status)&carrier_detect) != 0;
}

void uart_reset_rx() {
    UartState& u = uart_state;
    pc::disable_interrupts();
    u.rx_count.store(0, std::memory_order_relaxed);
    u.rx_head = u.rx_tail = 0;
    pc::enable_interrupts();
}

void uart_reset_tx() {
    UartState& u = uart_state;
    pc::disable_interrupts();
    u.tx_count.store(0, std::memory_order_relaxed);
    u.tx_head = u.tx_tail = 0;
    pc::enable_interrupts();
}

void uart_wait_sent() {
    UartState& u = uart_state;
    pc::OutputWatch watch(transmit_left());
    while (u.uart_installed && transmit_left() > 0 && uart_carrier() &&
           !watch.stalled(transmit_left()))
        wait_for_handler(watch.ms_to_stall());
    uart_reset_tx();
}

void uart_interrupt() {
    for (;;) {
        const std::uint8_t id = in(interrupt_id);
        if (id & no_interrupt_pending) break;
        switch ((id >> 1) & 0x03) {
            case data_received:
                receive_byte();
                break;
            case transmit_ready:
                transmit_byte();
                break;
            case modem_change:
                in(modem_status);
                break;
            case line_error:
                in(line_status);
                break;
        }
    }
    pc::port_out(pic_command, end_of_interrupt);
}

void uart_register_exit_hook() {
    pc::add_exit_handler(uart_uninstall);
}

void reset_uart() {
    UartState& u = uart_state;
    u.uart_installed = false;
    u.uart_base = 0;
    u.uart_vector = 0;
    u.uart_irq_mask = 0;
    u.saved_ier = u.saved_mcr = u.saved_pic_mask = 0;
    u.saved_handler = nullptr;
    u.rx_head = u.rx_tail = u.tx_head = u.tx_tail = 0;
    u.rx_count.store(0);
    u.tx_count.store(0);
}

}  // namespace serial
