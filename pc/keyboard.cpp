// The BIOS keyboard buffer. Keys come in through type() (the console, a test
// script) and stuff(); the program takes them out one byte at a time with
// read_key(), an extended key as 0 and then its scan code.
#include "pc/keyboard.h"

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/speaker.h"
#include "pc/viewer_port.h"
#include "pc/wait.h"

namespace pc {

Keyboard keyboard;

void Keyboard::reset() {
    head_ = 0;
    count_ = 0;
    pending_scan_ = 0;
    held_.clear();
    feeder_ = nullptr;
    last_source_ = KeySource::program;
}

bool Keyboard::type(Keystroke key, KeySource from) {
    if (count_ == capacity) {
        speaker.beep();
        return false;
    }
    ring_[(head_ + count_) % capacity] = key;
    sources_[(head_ + count_) % capacity] = from;
    ++count_;
    return true;
}

int Keyboard::stuff(std::string_view bytes) {
    int placed = 0;
    for (char byte : bytes) {
        if (count_ == capacity) break;
        ring_[(head_ + count_) % capacity] = Keystroke{static_cast<std::uint8_t>(byte), 0};
        sources_[(head_ + count_) % capacity] = KeySource::program;
        ++count_;
        ++placed;
    }
    return placed;
}

void Keyboard::deliver(Keystroke key, KeySource from) {
    if (takes_keys())
        type(key, from);
    else
        held_.push_back({key, from});
}

void Keyboard::pass_held_keys() {
    while (!held_.empty() && count_ < capacity) {
        type(held_.front().key, held_.front().from);
        held_.pop_front();
    }
}

bool Keyboard::has_source() const {
    return console.reads_keys() || viewer_port.attached() || feeder_ != nullptr;
}

void Keyboard::gather() {
    pass_held_keys();
    console.poll_input();
    viewer_port.serve();
    if (feeder_) feeder_();
}

Keystroke Keyboard::take() {
    Keystroke key = ring_[head_];
    last_source_ = sources_[head_];
    head_ = (head_ + 1) % capacity;
    --count_;
    return key;
}

bool Keyboard::key_pressed() {
    gather();
    return waiting() > 0;
}

// Waits the way every wait of the PC does: the screen is shown, then the
// process sleeps until the terminal, a viewer, a line or a signal has
// something. False when it gave up because no key can come any more.
static bool wait_for_key(Keyboard& board, bool only_while_keys_can_come = false) {
    while (!board.key_pressed()) {
        if (only_while_keys_can_come && !board.has_source()) return false;
        console.refresh();
        clock().wait(-1);
        service_signals();
    }
    return true;
}

std::uint8_t Keyboard::read_key() {
    wait_for_key(*this);
    if (pending_scan_ != 0) {
        std::uint8_t code = pending_scan_;
        pending_scan_ = 0;
        return code;
    }
    Keystroke key = take();
    if (key.ascii == 0) {
        // An extended key with scan code 0 cannot be told from "none"; it
        // comes as a single 0.
        pending_scan_ = key.scan;
        return 0;
    }
    return key.ascii;
}

Keystroke Keyboard::read_keystroke() {
    wait_for_key(*this);
    if (pending_scan_ != 0) {
        // The second half of an extended key whose 0 was already read.
        Keystroke rest{0, pending_scan_};
        pending_scan_ = 0;
        return rest;
    }
    return take();
}

std::optional<Keystroke> Keyboard::await_keystroke() {
    if (!wait_for_key(*this, true)) return std::nullopt;
    return read_keystroke();
}

void Keyboard::flush() {
    // What the terminal has typed ahead is discarded too; a test script's
    // feeder is not asked, its keys are meant for the next read.
    console.discard_input();
    head_ = 0;
    count_ = 0;
    pending_scan_ = 0;
    held_.clear();
}

}  // namespace pc
