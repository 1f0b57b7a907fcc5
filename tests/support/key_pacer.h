// A caller who types each key only when the program waits for one. It
// stands in as the PC's clock: when the program's key loop finds nothing
// and gives up its time slice, the next key of the script is typed and the
// screen is photographed, so a test can look at what the program showed
// while it waited for that key. Every pause of a second or more is
// photographed too. Time itself stays the test PC's clock. The keys are
// typed at the sysop's keyboard, or sent by the caller down the line.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/screen.h"
#include "tests/support/test_pc.h"

namespace testpc {

// The whole 80 by 25 screen at one moment.
struct Shot {
    pc::Cell cells[25][80];

    static Shot take();
    // A row's text (1-based), trailing blanks cut.
    std::string row(int r) const;
    // count characters of a row from column c, blanks kept.
    std::string text(int r, int c, int count) const;
    std::uint8_t attr(int r, int c) const { return cells[r - 1][c - 1].attr; }
};

class KeyPacer : public pc::Clock {
  public:
    explicit KeyPacer(TestPc& pc) : pc_(pc) {}

    // Back to no keys and no pictures.
    void reset();
    // Queues keys; gives the index of the first, for at().
    int keys(std::string_view typed);
    // The call ends (as when the time is up) at the next wait for a key.
    void time_runs_out();
    // From now on the keys come down the line of a 0-based port, written
    // at its far end, each once the program has read what came before.
    // That is asked of the FOSSIL's status, or of unread when given (the
    // built-in driver keeps what arrived in a ring of the program's own).
    void type_on_line(int far_end, int port, std::function<bool()> unread = {});
    // The caller hangs up at the next wait for a key (that wait is
    // photographed too: the index, for at()): the far end is shut down, or
    // hang_up is run (a pty's master is closed, say).
    int caller_hangs_up(std::function<void()> hang_up = {});
    // Runs at every wait for a key, after its photograph.
    void at_each_wait(std::function<void()> look) { at_each_wait_ = std::move(look); }

    // The screen while the program waited for the key of that index.
    const Shot& at(int index) const { return waits_.at(static_cast<std::size_t>(index)); }
    const std::vector<Shot>& pauses() const { return pauses_; }
    std::size_t keys_left() const { return script_.size(); }

    pc::TimeOfDay time_of_day() override { return pc_.clock.time_of_day(); }
    pc::Date date() override { return pc_.clock.date(); }
    std::int64_t milliseconds() override { return pc_.clock.milliseconds(); }
    void wait(int ms) override;
    void time_slice() override;

  private:
    bool waiting_for_a_key() const;
    void type(int key);

    static constexpr int hang_up = -1;
    static constexpr int line_hang_up = -2;
    TestPc& pc_;
    std::deque<int> script_;
    int next_index_ = 0;
    std::vector<Shot> waits_;
    std::vector<Shot> pauses_;
    int far_end_ = -1;
    int port_ = 0;
    std::function<bool()> unread_;
    std::function<void()> at_each_wait_;
    std::function<void()> hang_up_;
};

}  // namespace testpc
