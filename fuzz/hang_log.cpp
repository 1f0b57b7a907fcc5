// The hang-up log: a caller's carrier is lost, and the door appends its
// line to HANG.TXT, which holds any bytes before. As DOS appends to a text
// file, a Ctrl-Z in the file's last 128 bytes marks its end, and the new
// line goes over it (and over what follows it).
//
// The input: an options byte (bit 0: there is no HANG.TXT yet), then the
// file's bytes.
//
// Checked: the door ends (with exit code 0) and HANG.TXT is then the old
// file up to where a plain reference scan finds the first Ctrl-Z of its
// last 128 bytes (all of it when there is none), and the caller's line
// after it: the names, "Hung Up On", the date and the time, CR LF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/exit.h"
#include "door/state.h"
#include "fuzz/caller_line.h"
#include "fuzz/file_input.h"
#include "pc/dos.h"
#include "pc/screen.h"

namespace {

constexpr std::uint16_t port = 0;
constexpr const char* log_name = "HANG.TXT";

// Where the appended line starts: at the first Ctrl-Z among the last 128
// bytes, else at the end.
std::size_t end_of(const std::string& file) {
    const std::size_t from = file.size() > 128 ? file.size() - 128 : 0;
    for (std::size_t i = from; i < file.size(); ++i)
        if (file[i] == '\x1a') return i;
    return file.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::start(argc, argv);
    pc::reset_pc();
    fuzzing::use_fixed_clock();
    // The caller is gone for the whole run: the far end hung up.
    ::close(fuzzing::connect_far_end(port));
    if (!serial::line_open(false, port)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::remove(log_name);
    const bool no_log = (data[0] & 0x01) != 0;
    const std::string before =
        no_log ? std::string() : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!no_log) fuzzing::put_file(log_name, data + 1, size - 1);

    pc::screen.reset();
    fuzzing::set_up_caller(port);
    if (!fuzzing::ends_program(door::check_carrier))
        fuzzing::fail("a lost carrier did not end the door");
    if (pc::exit_code() != 0) fuzzing::fail("a lost carrier ended the door with an error");

    const std::string expected =
        before.substr(0, end_of(before)) +
        "Fuzz Caller Hung Up On Friday February 1, 1991 at  1:30:00 p.m.\r\n";
    if (fuzzing::file_bytes(log_name) != expected)
        fuzzing::fail("the hang-up line is not where the file's end marker is");
    return 0;
}
