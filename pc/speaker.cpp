// The PC speaker: it keeps the tone that is sounding and counts the tones
// started, for the console's bell and for tests.
#include "pc/speaker.h"

namespace pc {

Speaker speaker;

namespace {
// The BIOS beeps for BEL with timer divisor 1331: about 896 Hz.
constexpr int bell_hertz = 896;
}  // namespace

void Speaker::reset() {
    *this = Speaker{};
}

void Speaker::sound(int hertz) {
    if (hertz <= 0) {  // a tone of no pitch is silence
        no_sound();
        return;
    }
    if (frequency_ == 0) ++tones_;
    frequency_ = hertz;
    last_frequency_ = hertz;
}

void Speaker::no_sound() {
    frequency_ = 0;
}

void Speaker::beep() {
    sound(bell_hertz);
    no_sound();
}

}  // namespace pc
