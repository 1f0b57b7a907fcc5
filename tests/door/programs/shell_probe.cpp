// A command interpreter for the tests of the sysop's shell: the door runs
// it as COMSPEC. It appends to the file named by SHELL_PROBE_REPORT what it
// was given, and ends at once:
//
//   run
//   fd0 PATH / fd1 PATH / fd2 PATH   what its standard descriptors are
//   open N N ...                     every descriptor it holds
//   stdin MODES                      the modes of its standard input
//   line MODES                       the modes of the caller's line, opened
//                                    by the path in SHELL_PROBE_LINE
//   line_held 0|1                    whether any descriptor it was given
//                                    is the caller's line
#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/stty_text.h"

namespace {

std::string target_of(int fd) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "-";
}

// The descriptors open in this process, without the one that lists them.
std::vector<int> open_descriptors() {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != dirfd(dir)) fds.push_back(fd);
    }
    closedir(dir);
    return fds;
}

std::string modes_of(int fd) {
    termios modes{};
    return tcgetattr(fd, &modes) == 0 ? testpc::stty_g(modes) : "-";
}

std::string modes_of(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "-";
    std::string modes = modes_of(fd);
    close(fd);
    return modes;
}

}  // namespace

int main() {
    const char* report_path = std::getenv("SHELL_PROBE_REPORT");
    const char* line_path = std::getenv("SHELL_PROBE_LINE");
    if (report_path == nullptr) return 2;
    const std::string line = line_path != nullptr ? line_path : "";

    const std::vector<int> fds = open_descriptors();
    std::ofstream report(report_path, std::ios::app);
    report << "run\n";
    for (int fd = 0; fd <= 2; ++fd) report << "fd" << fd << " " << target_of(fd) << "\n";
    report << "open";
    bool line_held = false;
    for (int fd : fds) {
        report << " " << fd;
        line_held = line_held || (!line.empty() && target_of(fd) == line);
    }
    report << "\nstdin " << modes_of(0) << "\n";
    report << "line " << (line.empty() ? "-" : modes_of(line)) << "\n";
    report << "line_held " << (line_held ? 1 : 0) << "\n";
    return 0;
}
