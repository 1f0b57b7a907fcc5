// Keys typed when the screen asks for them. A key typed ahead would be taken
// by a listing as the caller's interruption, so each key here waits until
// the cursor's row ends with its trigger (the prompt asking for it is
// shown); a check given with it runs first, with the screen as the prompt
// shows it. A program that waits for a cue that never comes fails the test
// with ScriptExhausted instead of hanging.
//
// The cues join the feeder that was in place (the test PC's, which types
// what a test gave with pc.type()): it runs first on every look at the
// keyboard, so keys typed ahead come first, and it is put back when the
// cues end, unless the keyboard has been given another feeder meanwhile.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "pc/keyboard.h"
#include "pc/screen.h"
#include "tests/support/test_pc.h"

namespace testpc {

class ScreenCues {
  public:
    ScreenCues() = default;
    ScreenCues(const ScreenCues&) = delete;
    ScreenCues& operator=(const ScreenCues&) = delete;
    ~ScreenCues() {
        if (installed()) pc::keyboard.set_feeder(std::move(earlier_));
    }

    void type_when_shown(std::string trigger, char key, std::function<void()> check = {}) {
        steps_.push_back({std::move(trigger), key, std::move(check)});
        if (installed()) return;
        earlier_ = pc::keyboard.feeder();
        pc::keyboard.set_feeder(Feeder{this});
    }

    // Every cue came and its key was typed.
    bool all_typed() const { return steps_.empty(); }

  private:
    struct Feeder {
        ScreenCues* cues;
        void operator()() const {
            if (cues->earlier_) cues->earlier_();
            cues->feed();
        }
    };

    bool installed() const {
        const Feeder* current = pc::keyboard.feeder().target<Feeder>();
        return current != nullptr && current->cues == this;
    }

    void feed() {
        if (!steps_.empty() &&
            TestPc::row(pc::screen.screen_cursor_row()).ends_with(steps_.front().trigger)) {
            Step step = std::move(steps_.front());
            steps_.pop_front();
            polls_ = 0;
            if (step.check) step.check();
            const auto key = static_cast<std::uint8_t>(step.key);
            pc::keyboard.type({key, pc::scan::of_ascii(key)});
        } else if (++polls_ > 100000) {
            throw ScriptExhausted{};
        }
    }

    struct Step {
        std::string trigger;
        char key;
        std::function<void()> check;
    };
    std::deque<Step> steps_;
    int polls_ = 0;
    std::function<void()> earlier_;
};

}  // namespace testpc
