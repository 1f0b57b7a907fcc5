// Preloaded into a real program that a test runs: counts the program's
// writes to terminals, to one that has hung up too, so that a test can
// tell whether a program goes on writing to a terminal that went away.
// Each process counts in a file of its own, named by its process id, in
// the folder FLIPSTK_TERMINAL_WRITES names: eight bytes that the test
// reads while the program runs (a shared mapping). The calls counted are
// write() and writev() through the C library, whatever their result;
// writes to files, pipes and sockets are not, nor are the raw system
// calls a sanitizer's runtime makes for its own probes.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using Write = ssize_t (*)(int, const void*, size_t);
using Writev = ssize_t (*)(int, const iovec*, int);

// A terminal, or a terminal that hung up (its calls then fail with EIO).
bool is_terminal(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    termios modes{};
    return ::tcgetattr(fd, &modes) == 0 || errno == EIO;
}

std::atomic<pid_t> mapped_for{0};
std::atomic<std::atomic<std::int64_t>*> mapped{nullptr};

// This process's count; a child of a fork maps a file of its own at its
// first write. nullptr when no folder is named or the file cannot be had.
std::atomic<std::int64_t>* count_of_this_process() {
    const pid_t pid = ::getpid();
    if (mapped_for.load() == pid) return mapped.load();
    const char* folder = std::getenv("FLIPSTK_TERMINAL_WRITES");
    if (folder == nullptr) return nullptr;
    const std::string path = std::string(folder) + "/" + std::to_string(pid);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    void* at =
        ::ftruncate(fd, sizeof(std::int64_t)) == 0
            ? ::mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
            : MAP_FAILED;
    ::close(fd);
    if (at == MAP_FAILED) return nullptr;
    mapped.store(static_cast<std::atomic<std::int64_t>*>(at));
    mapped_for.store(pid);
    return static_cast<std::atomic<std::int64_t>*>(at);
}

void count(int fd) {
    const int saved_errno = errno;
    if (is_terminal(fd)) {
        if (std::atomic<std::int64_t>* counter = count_of_this_process())
            counter->fetch_add(1, std::memory_order_relaxed);
    }
    errno = saved_errno;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
    static const auto real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    const ssize_t result = real(fd, bytes, size);
    count(fd);
    return result;
}

extern "C" ssize_t writev(int fd, const iovec* parts, int count_of_parts) {
    static const auto real = reinterpret_cast<Writev>(::dlsym(RTLD_NEXT, "writev"));
    const ssize_t result = real(fd, parts, count_of_parts);
    count(fd);
    return result;
}
