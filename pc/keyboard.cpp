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

namespace scan {

std::uint8_t of_letter(char letter) {
    // The letter keys of a US keyboard, A to Z.
    static constexpr std::uint8_t codes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                               49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (letter >= 'a' && letter <= 'z') return codes[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return codes[letter - 'A'];
    return 0;
}

std::uint8_t of_ascii(std::uint8_t ascii) {
    // Printable ASCII from the blank to '~': the key that types it, shifted
    // or not.
    static constexpr std::uint8_t printable[95] = {
        57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  //  !"#$%&'()*+,-./
        11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53,  // 0-9 :;<=>?
        3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // @A-O
        25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12,  // P-Z [\]^_
        41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // `a-o
        25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41};     // p-z {|}~
    switch (ascii) {
        case 8:
        case 127:
            return 14;
        case 9:
            return 15;
        case 13:
            return 28;
        case 27:
            return 1;
        case 28:
            return 43;  // Ctrl-backslash
        case 29:
            return 27;  // Ctrl-]
        case 30:
            return 7;  // Ctrl-^
        case 31:
            return 12;  // Ctrl-_
        default:
            break;
    }
    if (ascii >= 1 && ascii <= 26) return of_letter(static_cast<char>('a' + ascii - 1));
    if (ascii >= 32 && ascii <= 126) return printable[ascii - 32];
    return 0;
}

}  // namespace scan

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
