// One 8250's register model on its own, without a line device or a device
// thread: what each register shows, the side effects of reading and
// writing them, the causes of an interrupt in their order and the
// interrupt output through OUT2.
#include "pc/com/uart_chip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pc/com/uart.h"

namespace {

constexpr int data = pc::uart_data, enable = pc::uart_interrupt_enable,
              ident = pc::uart_identification, lcr = pc::uart_line_control,
              mcr = pc::uart_modem_control, lsr = pc::uart_line_status, msr = pc::uart_modem_status;

// Bytes arriving from the device, as the device thread puts them on the
// wire.
void arrive(pc::UartChip& chip, const std::string& bytes) {
    for (char byte : bytes) chip.received.push(static_cast<std::uint8_t>(byte));
}

std::string sent(pc::UartChip& chip) {
    std::string bytes;
    while (chip.sent.count() > 0) bytes += static_cast<char>(chip.sent.pop());
    return bytes;
}

TEST(UartChip, TheDivisorLatchSharesTheFirstTwoAddresses) {
    pc::UartChip chip;
    chip.write(enable, 0x0F);
    chip.write(lcr, 0x83);
    EXPECT_EQ(chip.read(data), 12);
    EXPECT_EQ(chip.read(enable), 0);
    chip.write(data, 0x80);
    chip.write(enable, 0x01);
    EXPECT_TRUE(chip.sent.count() == 0);  // the divisor's low byte is no byte for the line
    chip.settings_changed = false;
    chip.write(lcr, 0x03);
    EXPECT_TRUE(chip.settings_changed);  // closing the latch: a rate to apply
    EXPECT_EQ(chip.divisor, 0x0180);
    EXPECT_EQ(chip.read(enable), 0x0F);
    EXPECT_EQ(pc::rate_of_divisor(chip.divisor), 300);
}

TEST(UartChip, TheIdentificationGivesTheCausesInTheirOrderAndClearsOnlyTheTransmitter) {
    pc::UartChip chip;
    EXPECT_EQ(chip.read(ident), 0x01);
    chip.write(enable, 0x0F);  // every cause
    // Switching the transmit interrupt on with an empty holding register
    // raises it at once.
    EXPECT_EQ(chip.identify(), 0x02);
    chip.line_errors = 0x02;
    chip.msr = 0xB8;
    arrive(chip, "ab");
    EXPECT_EQ(chip.read(ident), 0x06);  // line status first
    EXPECT_EQ(chip.read(ident), 0x06);  // until the line status is read
    EXPECT_EQ(chip.read(lsr) & 0x03, 0x03);
    EXPECT_EQ(chip.read(ident), 0x04);  // then received data
    EXPECT_EQ(chip.read(data), 'a');
    EXPECT_EQ(chip.read(data), 'b');
    EXPECT_EQ(chip.read(data), 'b');    // an empty receiver keeps its last byte
    EXPECT_EQ(chip.read(ident), 0x02);  // then the transmitter, once
    EXPECT_EQ(chip.read(ident), 0x00);  // then the modem status
    EXPECT_EQ(chip.read(msr), 0xB8);
    EXPECT_EQ(chip.read(msr), 0xB0);
    EXPECT_EQ(chip.read(ident), 0x01);
}

TEST(UartChip, AFifoTellsTheTimeOutBelowItsTriggerLevel) {
    struct Case {
        std::uint8_t control;
        std::size_t arrived;
        std::uint8_t id;
    } cases[] = {
        {0x01, 1, 0xC4}, {0x41, 3, 0xCC},  {0x41, 4, 0xC4},  {0x81, 7, 0xCC},
        {0x81, 8, 0xC4}, {0xC1, 13, 0xCC}, {0xC1, 20, 0xC4}, {0x00, 1, 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.control) << " " << c.arrived);
        pc::UartChip chip;
        chip.write(ident, c.control);
        chip.write(enable, 0x01);
        arrive(chip, std::string(c.arrived, 'x'));
        EXPECT_EQ(chip.read(ident), c.id);
    }
    // Clearing the receive FIFO drops what a FIFO holds, not the wire.
    pc::UartChip chip;
    arrive(chip, std::string(20, 'x'));
    chip.write(ident, 0x03);
    EXPECT_EQ(chip.received.count(), 4u);
}

TEST(UartChip, AByteWaitsInTheHoldingRegisterWhileTheWireIsFull) {
    pc::UartChip chip;
    for (std::size_t i = 0; i < pc::uart_wire_size; ++i) chip.write(data, 'w');
    EXPECT_EQ(chip.read(lsr) & 0x60, 0x20);  // the register empty, the wire full
    chip.write(data, 'h');
    EXPECT_TRUE(chip.holding_full);
    chip.write(enable, 0x02);
    EXPECT_EQ(chip.read(ident), 0x01);  // a full holding register raises nothing
    EXPECT_EQ(chip.read(lsr) & 0x60, 0x00);
    chip.sent.drop(1);  // the device took a byte
    chip.refill_holding();
    EXPECT_FALSE(chip.holding_full);
    EXPECT_EQ(chip.read(lsr) & 0x60, 0x20);  // empty, the wire still busy
    EXPECT_EQ(chip.read(ident), 0x02);
    const std::string out = sent(chip);
    ASSERT_EQ(out.size(), pc::uart_wire_size);
    EXPECT_EQ(out.back(), 'h');
    EXPECT_EQ(chip.read(lsr) & 0x60, 0x60);
}

TEST(UartChip, TheInterruptOutputRisesOnceAndOnlyThroughOut2) {
    pc::UartChip chip;
    chip.write(enable, 0x01);
    arrive(chip, "a");
    EXPECT_FALSE(chip.note_interrupt_line());  // OUT2 off
    chip.write(mcr, 0x0B);
    EXPECT_TRUE(chip.note_interrupt_line());
    arrive(chip, "b");
    EXPECT_FALSE(chip.note_interrupt_line());  // still up: no new edge
    chip.read(data);
    chip.read(data);
    EXPECT_FALSE(chip.note_interrupt_line());
    arrive(chip, "c");
    EXPECT_TRUE(chip.note_interrupt_line());  // down and up again
}

TEST(UartChip, ModemControlCountsDtrChangesAndNotesTheLinesForTheDevice) {
    pc::UartChip chip;
    chip.write(mcr, 0x0B);  // OUT2 only: DTR and RTS stay
    EXPECT_FALSE(chip.lines_changed);
    EXPECT_EQ(chip.dtr_changes, 0u);
    chip.write(mcr, 0xEA);  // the top bits are not kept; DTR drops
    EXPECT_EQ(chip.read(mcr), 0x0A);
    EXPECT_TRUE(chip.lines_changed);
    EXPECT_EQ(chip.dtr_changes, 1u);
    chip.write(mcr, 0x0B);
    EXPECT_EQ(chip.dtr_changes, 2u);
}

TEST(UartChip, TheModemStatusFollowsTheDeviceWithItsChanges) {
    pc::UartChip chip;
    chip.msr = pc::modem_status_of(-1, true);
    EXPECT_EQ(chip.msr, 0xB0);  // no modem lines: CTS and DSR up
    EXPECT_FALSE(chip.follow_modem_status(0xB0));
    EXPECT_TRUE(
        chip.follow_modem_status(pc::modem_status_of(pc::modem_cts | pc::modem_ring, false)));
    EXPECT_EQ(chip.read(msr), 0x5A);  // CTS and ring; DSR and carrier changed
    EXPECT_TRUE(chip.follow_modem_status(0x10));
    EXPECT_EQ(chip.read(msr), 0x14);  // the ring ended
    EXPECT_EQ(chip.read(msr), 0x10);
}

TEST(UartChip, LineControlAndFormatsGoBothWays) {
    const pc::LineFormat formats[] = {
        {8, false, pc::Parity::none}, {7, false, pc::Parity::even}, {8, true, pc::Parity::odd},
        {5, false, pc::Parity::mark}, {6, true, pc::Parity::space},
    };
    for (const pc::LineFormat& f : formats)
        EXPECT_TRUE(pc::format_of_line_control(pc::line_control_of(f)) == f) << f.data_bits;
    EXPECT_EQ(pc::line_control_of({7, false, pc::Parity::even}), 0x1A);
    EXPECT_EQ(pc::line_control_of({9, false, pc::Parity::none}), 0x03);
}

}  // namespace
