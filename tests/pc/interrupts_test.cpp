// The interrupt controller and the interrupt flag between the main flow
// and a device thread, without any device: requests, the mask, the
// in-service register, the notice a device thread waits for, and the flag
// keeping a handler out while the main flow has interrupts disabled.
#include "pc/com/interrupts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pc/com/pic.h"

namespace {

constexpr std::uint8_t com2_line = 3, com1_line = 4;

std::atomic<int> com1_runs{0}, com2_runs{0};
std::atomic<int> runs_with_interrupts_on{0};
std::atomic<bool> send_end_of_interrupt{true};
std::atomic<int> notices{0};

void note_run(std::atomic<int>& runs) {
    if (pc::interrupts_enabled()) ++runs_with_interrupts_on;
    ++runs;
    if (send_end_of_interrupt) pc::pic_out(pc::pic_command_port, 0x20);
}
void com1_handler() {
    note_run(com1_runs);
}
void com2_handler() {
    note_run(com2_runs);
}
void count_notice() {
    ++notices;
}

std::uint8_t in_service() {
    pc::pic_out(pc::pic_command_port, 0x0B);
    const std::uint8_t isr = pc::pic_in(pc::pic_command_port);
    pc::pic_out(pc::pic_command_port, 0x0A);
    return isr;
}

void unmask(std::uint8_t line) {
    pc::pic_out(pc::pic_mask_port, pc::pic_in(pc::pic_mask_port) & ~(1u << line));
}

class Interrupts : public ::testing::Test {
  protected:
    Interrupts() {
        pc::reset_pic();
        pc::reset_vectors();
        com1_runs = com2_runs = runs_with_interrupts_on = notices = 0;
        send_end_of_interrupt = true;
        pc::set_vector(pc::irq_vector_base + com1_line, com1_handler);
        pc::set_vector(pc::irq_vector_base + com2_line, com2_handler);
        pc::set_pic_notice(count_notice);
    }
    ~Interrupts() override {
        pc::set_pic_notice(nullptr);
        pc::reset_pic();
        pc::reset_vectors();
    }
};

TEST_F(Interrupts, AMaskedRequestWaitsAndTheNoticeComesWhenItCanBeServed) {
    pc::pic_request(com1_line);
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(pc::serve_interrupts());
    EXPECT_EQ(pc::pic_in(pc::pic_command_port), 1u << com1_line);  // requested
    unmask(com1_line);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(pc::serve_interrupts());
    EXPECT_EQ(com1_runs, 1);
    EXPECT_EQ(runs_with_interrupts_on, 0);  // a handler runs with the flag taken
    EXPECT_TRUE(pc::interrupts_enabled());  // and gives it back
    EXPECT_EQ(pc::pic_in(pc::pic_command_port), 0);
    EXPECT_EQ(in_service(), 0);
    EXPECT_FALSE(pc::serve_interrupts());
}

TEST_F(Interrupts, ALineInServiceHoldsBackItsOwnAndLowerLinesUntilItsEnd) {
    unmask(com1_line);
    unmask(com2_line);
    send_end_of_interrupt = false;
    pc::pic_request(com2_line);
    EXPECT_TRUE(pc::serve_interrupts());
    EXPECT_EQ(in_service(), 1u << com2_line);
    pc::pic_request(com2_line);
    pc::pic_request(com1_line);
    EXPECT_FALSE(pc::pic_deliverable());
    EXPECT_FALSE(pc::serve_interrupts());
    const int before = notices;
    pc::pic_out(pc::pic_command_port, 0x60 + com2_line);  // its specific end
    EXPECT_EQ(notices, before + 1);
    send_end_of_interrupt = true;
    EXPECT_TRUE(pc::serve_interrupts());
    // Line 3 before line 4: the higher priority first.
    EXPECT_EQ(com2_runs, 2);
    EXPECT_EQ(com1_runs, 1);
    EXPECT_EQ(in_service(), 0);
}

// The device thread's side: a request raised while the main flow has
// interrupts disabled is served by the thread only once they are enabled.
TEST_F(Interrupts, ADeviceThreadServesNothingWhileTheMainFlowHasInterruptsDisabled) {
    unmask(com1_line);
    pc::disable_interrupts();
    EXPECT_FALSE(pc::interrupts_enabled());
    std::atomic<bool> served{false};
    std::thread device([&] {
        pc::pic_request(com1_line);
        served = pc::serve_interrupts();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(com1_runs, 0);
    EXPECT_FALSE(pc::serve_interrupts());  // the main flow with the flag takes none
    pc::enable_interrupts();
    device.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(com1_runs, 1);
    EXPECT_EQ(runs_with_interrupts_on, 0);
}

}  // namespace
