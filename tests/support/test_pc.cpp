#include "tests/support/test_pc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pc/com/fossil.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "tests/support/far_end.h"
#include "tests/support/folder.h"

namespace testpc {

namespace fs = std::filesystem;

TestPc::TestPc() {
    pc::reset_pc();
    pc::use_clock(&clock);
    old_folder_ = fs::current_path().string();
    folder_ = make_scratch_folder("flipstk-test");
    fs::current_path(folder_);
    pc::keyboard.set_feeder([this] { feed(); });
}

TestPc::~TestPc() {
    pc::reset_lines();
    for (int fd : far_ends_) close_far(fd);
    pc::keyboard.set_feeder(nullptr);
    pc::use_clock(nullptr);
    std::error_code ec;
    fs::current_path(old_folder_, ec);
    fs::remove_all(folder_, ec);
}

void TestPc::put_file(const std::string& name, std::string_view bytes) const {
    std::ofstream out(fs::path(folder_) / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestPc::read_file(const std::string& name) const {
    std::ifstream in(fs::path(folder_) / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TestPc::has_file(const std::string& name) const {
    return fs::exists(fs::path(folder_) / name);
}

void TestPc::type(std::string_view ascii) {
    for (char c : ascii) {
        auto byte = static_cast<std::uint8_t>(c);
        script_.push_back({byte, pc::scan::of_letter(c)});
    }
}

void TestPc::type_extended(std::uint8_t scan) {
    script_.push_back({0, scan});
}

void TestPc::type_key(pc::Keystroke key) {
    script_.push_back(key);
}

// Types the script into the BIOS buffer as far as it has room. When the
// buffer is empty and the script too, the program is waiting for a key the
// test never gave: after idle_limit_ms of test time the run is given up.
void TestPc::feed() {
    while (!script_.empty() && pc::keyboard.waiting() < pc::Keyboard::capacity) {
        pc::keyboard.type(script_.front());
        script_.pop_front();
    }
    if (!script_.empty() || pc::keyboard.waiting() > 0) {
        idle_since_ms_ = -1;
        return;
    }
    std::int64_t now = clock.milliseconds();
    if (idle_since_ms_ < 0) idle_since_ms_ = now;
    if (now - idle_since_ms_ > idle_limit_ms) throw ScriptExhausted{};
}

int TestPc::attach_line(int port, bool roomy) {
    const SocketPair pair = socket_pair();
    // Room for a whole game's output sent a byte at a time, which a socket
    // otherwise holds only a few hundred of: the test reads the far end when
    // the program has ended, and the exit handler waits until all is sent.
    if (roomy) {
        make_roomy(pair.near_end);
        make_roomy(pair.far_end);
    }
    pc::connect_line(port, pair.near_end);
    set_nonblocking(pair.far_end);
    far_ends_.push_back(pair.far_end);
    return pair.far_end;
}

// What the PC has queued is pushed out before each read, until the far
// end has nothing more.
std::string TestPc::line_received(int far_end) {
    std::string bytes;
    for (;;) {
        pc::push_line_output();
        const std::string more = read_now(far_end);
        if (more.empty()) break;
        bytes += more;
    }
    return bytes;
}

int TestPc::run(const std::function<void()>& program) {
    try {
        program();
        pc::halt(0);
    } catch (const pc::ProgramEnd& end) {
        return end.code;
    }
}

std::string TestPc::row(int row) {
    std::string text(pc::screen.row_text(row));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace testpc
