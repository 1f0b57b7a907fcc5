// The PC speaker. It sounds nothing here by itself; the console rings the
// terminal's bell for each tone started, and tests read what was sounded.
#pragma once

#include <cstdint>

namespace pc {

class Speaker {
  public:
    void reset();
    void sound(int hertz);  // starts a tone (counted once until no_sound)
    void no_sound();
    void beep();                                  // a short tone, as the BIOS gives for BEL
    int frequency() const { return frequency_; }  // 0 while silent
    std::uint64_t tones_started() const { return tones_; }
    int last_frequency() const { return last_frequency_; }

  private:
    int frequency_ = 0;
    int last_frequency_ = 0;
    std::uint64_t tones_ = 0;
};

extern Speaker speaker;

}  // namespace pc
