// How often a real program a test runs has written to a terminal: the
// program is started with the library of
// tests/support/preload/terminal_writes.cpp preloaded, which counts each
// process's writes to terminals (one that hung up included) in a file of
// the process's own here.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/preloaded.h"

namespace testpc {

class TerminalWrites {
  public:
    // The entries for RunOptions::environment.
    std::vector<std::string> environment() const {
        std::vector<std::string> entries = preloaded(TERMINAL_WRITES_LIBRARY);
        entries.push_back("FLIPSTK_TERMINAL_WRITES=" + folder_.path());
        return entries;
    }

    // The writes the process has made to terminals so far; 0 before its
    // first.
    std::int64_t of(pid_t pid) const {
        std::int64_t count = 0;
        const int fd =
            ::open((folder_.path() + "/" + std::to_string(pid)).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        if (::pread(fd, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count)) count = 0;
        ::close(fd);
        return count;
    }

  private:
    Folder folder_{"flipstk-terminal-writes"};
};

}  // namespace testpc
