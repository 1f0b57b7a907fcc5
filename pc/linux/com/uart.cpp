// Where a UART's device thread blocks on Linux: poll on the line claim's
// descriptors and an eventfd that the wake writes to.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>

#include "pc/com/uart_wait.h"

namespace pc {

bool DeviceWake::open() {
    close();
    handle_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return handle_ >= 0;
}

void DeviceWake::close() {
    if (handle_ < 0) return;
    ::close(handle_);
    handle_ = -1;
}

void DeviceWake::set() {
    if (handle_ < 0) return;
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(handle_, &one, sizeof one);
    (void)ignored;  // a wake already counted ends the wait as well
}

DeviceWaitEnd DeviceWake::wait(int read_fd, int write_fd, int timeout_ms) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {handle_, POLLIN, 0};
    int read_at = -1;
    if (read_fd >= 0) {
        read_at = static_cast<int>(count);
        fds[count++] = {read_fd, POLLIN | POLLRDHUP, 0};
    }
    if (write_fd >= 0) fds[count++] = {write_fd, POLLOUT, 0};
    const int ready = poll(fds, count, timeout_ms < 0 ? -1 : timeout_ms);
    DeviceWaitEnd end;
    end.timed_out = ready == 0;
    end.readable = ready > 0 && read_at >= 0 && fds[read_at].revents != 0;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t wakes = 0;
        ssize_t ignored = ::read(handle_, &wakes, sizeof wakes);
        (void)ignored;
    }
    return end;
}

void keep_signals_off_this_thread() {
    sigset_t all;
    sigfillset(&all);
    for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, crash);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace pc
