// What the targets that read files share: a scratch folder of the fuzzing
// process's own as the current directory, where each input becomes the
// file its reader opens, and a run of a reader that survives the ends a
// reader may choose (a stop, a run-time error), as a program would end.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fail.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"

namespace fuzzing {

// The folder is on tmpfs where the machine has one, so that a file per
// input costs no disk; it is named after the process, so that parallel
// jobs never share one, and removed when the run ends. A run that crashed
// could not remove its folder: the next run removes those of processes
// that are gone.
inline void enter_scratch_folder() {
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string prefix = "flipstk-fuzz-";
    fs::path base =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path(error);
    for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove_all(entry.path(), error);
    }
    static fs::path folder = base / (prefix + std::to_string(::getpid()));
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    fs::current_path(folder);
    std::atexit([] {
        std::error_code ignored;
        fs::current_path("/", ignored);
        fs::remove_all(folder, ignored);
    });
}

// The paths libFuzzer is given (corpus folders and inputs, where findings
// go), made absolute against the folder it was started in, since the
// target works in its scratch folder; a finding goes to that folder unless
// the command line says where. The program's own name stays as it was
// given: libFuzzer insists on it.
inline void make_paths_absolute(int* argc, char*** argv) {
    namespace fs = std::filesystem;
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    const fs::path here = fs::current_path();
    const auto absolute = [&](std::string_view path) {
        return path.empty() || path.front() == '/' ? std::string(path) : (here / path).string();
    };
    bool artifacts_placed = false;
    for (int i = 1; i < *argc; ++i) {
        std::string argument = (*argv)[i];
        if (!argument.starts_with("-")) argument = absolute(argument);
        for (std::string_view flag :
             {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-features_dir="}) {
            if (!argument.starts_with(flag)) continue;
            argument = std::string(flag) + absolute(argument.substr(flag.size()));
            artifacts_placed = artifacts_placed || flag != "-dict=";
        }
        arguments.push_back(argument);
    }
    if (!artifacts_placed) arguments.push_back("-artifact_prefix=" + here.string() + "/");
    pointers.push_back((*argv)[0]);
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(pointers.size() - 1);
    *argv = pointers.data();
}

// The start of a target (its LLVMFuzzerInitialize): the paths first, then
// the scratch folder as the current directory for the whole run.
inline void start(int* argc, char*** argv) {
    make_paths_absolute(argc, argv);
    enter_scratch_folder();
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

// Every key a reader waits for is `key`, typed when the keyboard is empty;
// what the last input left typed ahead is thrown away first.
inline void answer_every_key_with(char key) {
    static char answer = 0;
    answer = key;
    static const bool fed = (pc::keyboard.set_feeder([] {
        if (pc::keyboard.waiting() == 0) pc::keyboard.stuff(std::string_view(&answer, 1));
    }),
                             true);
    (void)fed;
    pc::keyboard.flush();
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

}  // namespace fuzzing
