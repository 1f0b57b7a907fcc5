#include "tests/support/key_pacer.h"

#include <stdexcept>

#include "pc/com/fossil.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "tests/support/far_end.h"

namespace testpc {

Shot Shot::take() {
    Shot shot;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) shot.cells[r - 1][c - 1] = pc::screen.cell(r, c);
    return shot;
}

std::string Shot::row(int r) const {
    std::string text;
    for (const pc::Cell& cell : cells[r - 1]) text += static_cast<char>(cell.ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string Shot::text(int r, int c, int count) const {
    return (row(r) + std::string(80, ' ')).substr(c - 1, count);
}

void KeyPacer::reset() {
    script_.clear();
    next_index_ = 0;
    waits_.clear();
    pauses_.clear();
}

int KeyPacer::keys(std::string_view typed) {
    const int first = next_index_;
    for (char c : typed) script_.push_back(static_cast<unsigned char>(c));
    next_index_ += static_cast<int>(typed.size());
    return first;
}

void KeyPacer::time_runs_out() {
    script_.push_back(hang_up);
}

void KeyPacer::type_on_line(int far_end, int port, std::function<bool()> unread) {
    far_end_ = far_end;
    port_ = port;
    unread_ = std::move(unread);
}

int KeyPacer::caller_hangs_up(std::function<void()> hang_up) {
    hang_up_ = std::move(hang_up);
    script_.push_back(line_hang_up);
    return next_index_++;
}

// Nothing left to read: none in the test PC's own script, none in the BIOS
// buffer and, for keys sent down the line, nothing unread on the line (the
// FOSSIL's status, AH bit 01h).
bool KeyPacer::waiting_for_a_key() const {
    if (pc_.keys_left() != 0 || pc::keyboard.waiting() != 0) return false;
    if (far_end_ < 0) return true;
    if (unread_) return !unread_();
    pc::Registers status;
    status.ax = 0x0300;
    status.dx = static_cast<std::uint16_t>(port_);
    pc::int14(status);
    return (status.ah() & 0x01) == 0;
}

void KeyPacer::type(int key) {
    const char byte = static_cast<char>(key);
    if (far_end_ < 0) {
        pc_.type(std::string(1, byte));
    } else if (write_far(far_end_, std::string_view(&byte, 1)) != 1) {
        throw std::runtime_error("the caller's key did not go down the line");
    }
}

// A wait without limit is a wait for a key (the keyboard's own, as the
// local line entry waits): the next key comes as at a key loop's pass.
void KeyPacer::wait(int ms) {
    if (ms < 0) return time_slice();
    if (ms >= 1000) pauses_.push_back(Shot::take());
    pc_.clock.wait(ms);
}

void KeyPacer::time_slice() {
    if (!script_.empty() && waiting_for_a_key()) {
        const int key = script_.front();
        script_.pop_front();
        if (key == hang_up) pc::halt(0);
        waits_.push_back(Shot::take());
        if (at_each_wait_) at_each_wait_();
        if (key == line_hang_up && hang_up_) {
            hang_up_();
        } else if (key == line_hang_up) {
            hang_up_far(far_end_);
        } else {
            type(key);
        }
    }
    pc_.clock.time_slice();
}

}  // namespace testpc
