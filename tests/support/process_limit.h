// A limit of the test process lowered for a while (setrlimit), to meet a
// full disk or too many open files for real without special rights. While
// a file size limit is lowered its signal is ignored, so that the write
// that passes the limit fails as on a full disk instead of ending the
// process. Header-only.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testpc {

class LoweredLimit {
  public:
    LoweredLimit(int resource, rlim_t value) : resource_(resource) {
        getrlimit(resource_, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = value;
        setrlimit(resource_, &lowered);
    }
    ~LoweredLimit() {
        setrlimit(resource_, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    LoweredLimit(const LoweredLimit&) = delete;
    LoweredLimit& operator=(const LoweredLimit&) = delete;

  private:
    int resource_;
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

}  // namespace testpc
