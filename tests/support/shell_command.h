// A command line run by the shell, what it printed and how it ended, for
// tests that judge the project's files with the system's own tools.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testpc {

struct CommandRun {
    int code = -1;       // the exit code; -1 when it did not exit
    std::string output;  // its standard output (and standard error with 2>&1)
};

inline CommandRun run_command(const std::string& line) {
    CommandRun run;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) return run;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;)
        run.output.append(block, n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
    return run;
}

// A text as one word of a shell command line, whatever it holds.
inline std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace testpc
