// The BIOS keyboard buffer: 15 keystrokes of (ASCII, scan code). Keys reach
// it from the console (the sysop's terminal), from an attached viewer, from
// a test script, or stuffed by the program itself. The console and the
// viewer's socket read keys only while the buffer has room, and a key they
// read ahead beyond it is held back until there is, so nothing the sysop
// types is lost; a key typed into a full buffer by anyone else is dropped
// with a beep, as on a PC.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

namespace pc {

struct Keystroke {
    std::uint8_t ascii = 0;  // 0 for an extended key
    std::uint8_t scan = 0;
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// Where a keystroke was typed: by the program or a test script, at the
// sysop's terminal, or at an attached viewer.
enum class KeySource : std::uint8_t { program, terminal, viewer };

// Scan codes of the extended keys the programs know.
namespace scan {
inline constexpr std::uint8_t f1 = 59, f10 = 68, home = 71, up = 72, page_up = 73, left = 75,
                              right = 77, end = 79, down = 80, page_down = 81, insert = 82,
                              del = 83;
// The scan code of a letter key (A-Z, either case), 0 for other bytes.
std::uint8_t of_letter(char letter);
// The scan code of the US key that types an ASCII byte: letters, digits,
// punctuation and space, Enter 28, Backspace 14, Tab 15, Esc 1, a control
// letter its letter's key; 0 when no key types it.
std::uint8_t of_ascii(std::uint8_t ascii);
}  // namespace scan

class Keyboard {
  public:
    static constexpr int capacity = 15;

    void reset();  // empty, no feeder

    // A keystroke typed: a 16th waiting key is dropped with a beep. Returns
    // whether it was kept.
    bool type(Keystroke key, KeySource from = KeySource::program);
    // Places bytes into the buffer as typed ASCII keys (scan code 0), as
    // far as there is room; returns how many were placed.
    int stuff(std::string_view bytes);

    // Is a key waiting? Gathers what the console and the feeder have first.
    bool key_pressed();
    // The next key, waiting for one. An extended key comes as 0 and then,
    // on the next call, its scan code.
    std::uint8_t read_key();
    // The next keystroke whole, waiting for one.
    Keystroke read_keystroke();
    // The same, but waiting only as long as keys can come (has_source):
    // none once the last source is gone, as when the only viewer of a
    // program without a terminal detaches.
    std::optional<Keystroke> await_keystroke();
    // Discards every waiting key, the terminal's typed-ahead keys included.
    // The feeder is not called: a script's keys are meant for later reads.
    void flush();
    int waiting() const { return count_ + (pending_scan_ != 0 ? 1 : 0); }
    // No room for another keystroke.
    bool full() const { return count_ == capacity; }

    // For a device that reads the sysop's keys ahead (the console, the
    // viewer's socket): whether it may read more now, the buffer having
    // room and no key held back. What the device does not read waits where
    // it is (in the terminal, in the socket) and follows in order.
    bool takes_keys() const { return held_.empty() && count_ < capacity; }
    // How many keystrokes the buffer has room for.
    int room() const { return capacity - count_; }
    // A key the device has read: typed behind any held back, or held back
    // itself while the buffer is full. It is never dropped.
    void deliver(Keystroke key, KeySource from);
    // Where the keystroke read last was typed: the terminal a hot key's
    // action belongs to.
    KeySource last_source() const { return last_source_; }

    // Whether keys can come at all: the console reads a terminal, a viewer
    // is attached, or a feeder types them. A program that must wait for the
    // sysop's keys asks this first instead of waiting for ever.
    bool has_source() const;

    // Called each time the buffer is examined, before it is looked at: a
    // test script types its keys from here (it may also end the program).
    void set_feeder(std::function<void()> feeder) { feeder_ = std::move(feeder); }
    const std::function<void()>& feeder() const { return feeder_; }

  private:
    void gather();
    void pass_held_keys();
    Keystroke take();

    struct Typed {
        Keystroke key;
        KeySource from;
    };
    Keystroke ring_[capacity];
    KeySource sources_[capacity] = {};
    KeySource last_source_ = KeySource::program;
    int head_ = 0;
    int count_ = 0;
    std::uint8_t pending_scan_ = 0;
    std::deque<Typed> held_;  // read by a device, waiting for room
    std::function<void()> feeder_;
};

extern Keyboard keyboard;

}  // namespace pc
