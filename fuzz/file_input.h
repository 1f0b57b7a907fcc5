// What the targets that read files share: a scratch folder of the fuzzing
// process's own as the current directory, where each input becomes the
// file its reader opens, and a run of a reader that survives the ends a
// reader may choose (a stop, a run-time error), as a program would end.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "pc/clock.h"
#include "pc/dos.h"

namespace fuzzing {

// The folder is on tmpfs where the machine has one, so that a file per
// input costs no disk; it is named after the process, so that parallel
// jobs never share one, and removed when the run ends.
inline void enter_scratch_folder() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path base =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path(error);
    static fs::path folder = base / ("flipstk-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    fs::current_path(folder);
    std::atexit([] {
        std::error_code ignored;
        fs::current_path("/", ignored);
        fs::remove_all(folder, ignored);
    });
}

// The input as the whole content of a file in the scratch folder.
inline void put_file(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

// The whole content of a file of the scratch folder; empty when missing.
inline std::string file_bytes(const char* name) {
    std::string bytes;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return bytes;
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
    std::fclose(file);
    return bytes;
}

// The test clock at a fixed moment for every input, so that what a reader
// makes of the time and the date does not drift from one input to the
// next; delays and beeps on it cost no real time.
inline void use_fixed_clock() {
    static pc::TestClock clock;
    clock.set(pc::Date{1991, 2, 1, 5}, pc::TimeOfDay{13, 30, 0, 0});
    pc::use_clock(&clock);
}

// Runs a reader; true when it ended the program (halt, a stop or a
// run-time error) instead of returning. Such an end is an outcome the
// reader chose for its input, not a fault. Nothing is on the exit chain.
template <typename Reader>
bool ends_program(Reader&& reader) {
    pc::clear_exit_handlers();
    try {
        reader();
    } catch (const pc::ProgramEnd&) {
        return true;
    }
    return false;
}

// A broken invariant: the message on standard error, then the abort that
// libFuzzer reports as a crash with the input that led to it.
[[noreturn]] inline void fail(std::string_view what) {
    std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

}  // namespace fuzzing
