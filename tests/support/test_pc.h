// The test PC: a fresh PC for each test with a test clock, scripted keys
// typed as the program reads the keyboard, and a scratch folder as the
// current directory. A program run on it ends by halt like a real one, and
// the test sees the exit code instead of losing the process.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "tests/support/end_code.h"

namespace testpc {

// Thrown when a program waits for a key after the script has run out, so a
// test that forgot a key fails instead of hanging.
struct ScriptExhausted {};

class TestPc {
  public:
    TestPc();
    ~TestPc();
    TestPc(const TestPc&) = delete;
    TestPc& operator=(const TestPc&) = delete;

    pc::TestClock clock;

    // The scratch folder, the current directory while the test PC lives.
    const std::string& folder() const { return folder_; }
    // Writes a file into the scratch folder.
    void put_file(const std::string& name, std::string_view bytes) const;
    std::string read_file(const std::string& name) const;
    bool has_file(const std::string& name) const;

    // Keys the sysop types, in order, as the program reads the keyboard.
    void type(std::string_view ascii);
    void type_extended(std::uint8_t scan);
    void type_key(pc::Keystroke key);
    std::size_t keys_left() const { return script_.size(); }
    // How much test time may pass with the script empty before the wait is
    // given up (ScriptExhausted).
    std::int64_t idle_limit_ms = 10 * 60 * 1000;

    // Connects a socketpair as the line of a 0-based port (COM1 = 0) and
    // gives back the far end: what the door sends arrives there, and bytes
    // written there reach the door. Closing it drops the carrier. The
    // socket is made roomy enough for a whole game sent byte by byte; with
    // roomy false it keeps the kernel's few hundred bytes, to test a line
    // that cannot take the output at once.
    int attach_line(int port = 0, bool roomy = true);
    // Everything the far end has received so far (without waiting).
    std::string line_received(int far_end);

    // Runs a program as boot would (the exit chain runs at its end) and
    // gives back its exit code.
    int run(const std::function<void()>& program);

    // The text of a screen row (screen coordinates), trailing blanks cut.
    static std::string row(int row);

  private:
    void feed();

    std::string folder_;
    std::string old_folder_;
    std::deque<pc::Keystroke> script_;
    std::int64_t idle_since_ms_ = -1;
    std::vector<int> far_ends_;
};

}  // namespace testpc
