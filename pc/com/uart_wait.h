// The system's part of the UARTs (pc/com/uart.cpp): where a device thread
// blocks, and the wake that ends that. Its two sides are linux/com/uart.cpp
// (poll and an eventfd) and windows/com/uart.cpp (WaitForMultipleObjects
// and an event); the descriptors are the line claim's (pc/com/line_device.h),
// waitable handles on Windows.
#pragma once

namespace pc {

// What ended a device thread's wait.
struct DeviceWaitEnd {
    bool timed_out = false;
    bool readable = false;  // the read descriptor has input or hung up
};

class DeviceWake {
  public:
    DeviceWake() = default;
    DeviceWake(const DeviceWake&) = delete;
    DeviceWake& operator=(const DeviceWake&) = delete;
    ~DeviceWake() { close(); }

    // False when the system gives no wake: the thread cannot run then.
    bool open();
    void close();
    // From any thread: ends the wait under way, or the next one.
    void set();
    // Blocks until the wake is set, read_fd can be read (or hung up),
    // write_fd can be written, or timeout_ms have passed. A descriptor of
    // -1 is not watched; a negative timeout waits without limit.
    DeviceWaitEnd wait(int read_fd, int write_fd, int timeout_ms);

  private:
    int handle_ = -1;
};

// Keeps the process's signals away from the calling device thread, so
// that they reach the main flow, which acts on them at its waits.
void keep_signals_off_this_thread();

}  // namespace pc
