// The door's own interrupt-driven driver for an 8250-family UART. It
// programs the UART and the interrupt controller itself, keeps a receive
// ring that its interrupt handler fills and a transmit ring that the
// handler empties, and takes itself off the hardware at every end of the
// program (the exit hook).
//
// The handler and the main flow share both rings and the UART's interrupt
// enable register. The handler alone advances rx_head and tx_tail, the
// main flow alone rx_tail and tx_head; both change the counts. The main
// flow changes indexes and counts, and reads-modifies-writes the interrupt
// enable register, only with interrupts disabled; the handler runs with
// them disabled throughout. The counts are read without disabling
// interrupts where a single read will do (a full ring, a waiting byte).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pc/com/interrupts.h"

namespace serial {

inline constexpr std::size_t uart_ring_size = 4096;

// The driver's single record; it serves one port at a time.
struct UartState {
    bool uart_installed = false;
    std::uint16_t uart_base = 0;
    std::uint8_t uart_vector = 0;
    std::uint8_t uart_irq_mask = 0;  // 1 shifted left by the port's IRQ line
    // As found at install.
    std::uint8_t saved_ier = 0;
    std::uint8_t saved_mcr = 0;
    std::uint8_t saved_pic_mask = 0;
    pc::InterruptHandler saved_handler = nullptr;

    std::array<std::uint8_t, uart_ring_size> rx_ring{};
    std::uint16_t rx_head = 0;  // next slot to write
    std::uint16_t rx_tail = 0;  // next slot to read
    std::atomic<std::uint16_t> rx_count{0};
    std::array<std::uint8_t, uart_ring_size> tx_ring{};
    std::uint16_t tx_head = 0;
    std::uint16_t tx_tail = 0;
    std::atomic<std::int16_t> tx_count{0};
};

extern UartState uart_state;

// The install error codes.
inline constexpr int uart_ok = 0;
inline constexpr int uart_no_such_port = 1;
inline constexpr int uart_not_answering = 2;
inline constexpr int uart_already_installed = 3;

// Installs the handler and programs the UART of a port 1 to 4 for 8 data
// bits, no parity, 1 stop bit and received-data interrupts, keeping DTR
// as it was found. The rate is left alone (uart_set_rate).
void uart_install(std::uint16_t port, int& error);
// Puts the UART's modem control and interrupt enable registers, this
// line's mask bit and the vector back as found. The rings stay as they are.
void uart_uninstall();
// Programs the divisor 115200 div baud (a baud below 2 counts as 2).
void uart_set_rate(std::uint16_t baud);
// 8 data bits, no parity, 1 stop bit; the break bit stays as it was.
void uart_set_line_format();
// Queues a byte, waiting while the transmit ring is full; never drops it.
void uart_send(std::uint8_t byte);
// The next received byte, 0 when none waits.
std::uint8_t uart_read();
// The modem status register's carrier detect, false when not installed.
bool uart_carrier();
void uart_reset_rx();
void uart_reset_tx();
// Waits until the handler has sent everything queued, as long as the
// carrier holds and the ring keeps emptying (a line that takes nothing
// for a few seconds, pc::output_stall_ms, is not waited for); what is left
// then is thrown away.
void uart_wait_sent();

// The interrupt handler: serves every pending cause, then ends the
// interrupt.
void uart_interrupt();

// Registers the exit hook: at every end of the program it uninstalls the
// driver, then the end goes on with the handlers registered before it.
// Called once when the program starts, before the exit handlers that use
// the line.
void uart_register_exit_hook();

// The record as at program start, the driver not installed (for tests;
// the PC's reset puts the hardware back).
void reset_uart();

}  // namespace serial
