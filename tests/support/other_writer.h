// Another program writing beside the test: a child process that makes its
// files (a temporary copy it holds locked, for instance) and then waits,
// alive, until the test kills it as a crash would end it. Header-only.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <string>

namespace testpc {

class OtherWriter {
  public:
    // Runs start in the child; the constructor returns once it has run.
    // A start that fails ends the child, which alive() then tells.
    explicit OtherWriter(const std::function<bool()>& start) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (!start()) _exit(1);
            (void)!::write(ready[1], "r", 1);
            for (;;) pause();
        }
        ::close(ready[1]);
        char byte = 0;
        alive_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherWriter() { kill(); }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

    bool alive() const { return alive_; }

    // Ends the child at once, with no chance to clean up.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        alive_ = false;
    }

  private:
    pid_t pid_ = -1;
    bool alive_ = false;
};

// A start for OtherWriter: creates the file as a new one and holds a lock
// over it, as a writer holds its temporary copy while it writes it.
inline std::function<bool()> holds_locked(std::string path) {
    return [path] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && ::write(fd, "half", 4) == 4 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    };
}

// Moves the file's modification time the seconds back, as if it had been
// written that long ago (a link itself, not its target).
inline bool make_older(const std::string& path, int seconds) {
    timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace testpc
