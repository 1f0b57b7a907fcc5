// Preloaded into a real program that a test runs: the program's clocks
// read as far ahead as the test has moved them, so that a wait for the
// program's own timers (a caller's minute running out) costs no real time.
// The file FLIPSTK_MOVED_CLOCK names holds how far, in milliseconds, as
// eight bytes the test rewrites in place; the program sees it through a
// shared mapping at its next reading of the time. The time of day and the
// forward count move together, as they do while time passes. Waits that
// the program itself times (poll and the like) are not touched: they
// measure lengths, not moments.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

// The test's offset, or nullptr when no file was named or it cannot be
// mapped (the program then keeps the real clocks).
const std::atomic<std::int64_t>* offset_ms() {
    static const std::atomic<std::int64_t>* const mapped = [] {
        const char* path = std::getenv("FLIPSTK_MOVED_CLOCK");
        if (path == nullptr) return static_cast<const std::atomic<std::int64_t>*>(nullptr);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return static_cast<const std::atomic<std::int64_t>*>(nullptr);
        void* at = ::mmap(nullptr, sizeof(std::int64_t), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (at == MAP_FAILED) return static_cast<const std::atomic<std::int64_t>*>(nullptr);
        return static_cast<const std::atomic<std::int64_t>*>(at);
    }();
    return mapped;
}

bool moves(clockid_t id) {
    return id == CLOCK_REALTIME || id == CLOCK_MONOTONIC || id == CLOCK_REALTIME_COARSE ||
           id == CLOCK_MONOTONIC_COARSE || id == CLOCK_BOOTTIME;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* time) {
    static const auto real = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(id, time);
    const std::atomic<std::int64_t>* offset = offset_ms();
    if (result != 0 || offset == nullptr || !moves(id)) return result;
    const std::int64_t ms = offset->load(std::memory_order_relaxed);
    time->tv_sec += static_cast<time_t>(ms / 1000);
    time->tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
    if (time->tv_nsec >= 1'000'000'000) {
        time->tv_nsec -= 1'000'000'000;
        ++time->tv_sec;
    }
    return result;
}
