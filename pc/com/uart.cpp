// The UARTs: their registers (pc/com/uart_chip.h) for the port space, and
// a device thread per UART that moves bytes between the UART and its line
// device and takes the interrupts the UART raises. Where the thread blocks
// is the system's part (pc/com/uart_wait.h).
//
// The thread rule. A UART that is up has a device thread of its own. The
// thread and the main flow share:
// - the UART's registers and its wire, under the UART's register lock:
//   the main flow reads and writes them through the port space, the thread
//   moves bytes on the wire and sets the status the registers show;
// - the interrupt controller (its own lock) and the interrupt flag: the
//   thread runs the handler that the vector points at only with the flag
//   taken, so the program's rings and whatever else its handler touches
//   are shared through disable_interrupts()/enable_interrupts(), as on
//   the PC;
// - the wake (pc/wait.h): after a handler ran or the modem status changed
//   the thread wakes the main flow's idle step, which is where the program
//   waits for received bytes and for room to send.
// The line device is the thread's alone while the UART is up (it holds the
// port's claim, pc/com/line_device.h); the main flow brings the UART up,
// asks the thread to catch up, and takes it down, and in between never
// touches the device. Only the main flow halts the program or touches the
// screen: the thread and every handler it runs do neither, and the
// thread takes none of the process's signals, so that they reach the main
// flow.
//
// Lock order: interrupt flag, then register lock, then the controller's
// lock. A register access that raises the interrupt line calls the
// controller after the register lock is let go.
#include "pc/com/uart.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pc/com/interrupts.h"
#include "pc/com/pic.h"
#include "pc/com/uart_chip.h"
#include "pc/com/uart_wait.h"
#include "pc/wait.h"

namespace pc {

namespace {

// A serial port's modem lines are looked at this often while nothing else
// happens on it; other devices tell of a hang-up by themselves.
constexpr int modem_look_ms = 1000;
// While the thread is busy, received bytes are looked for at least this
// often.
constexpr std::int64_t input_look_us = 1000;
// How long the main flow waits for a thread to catch up before it gives
// up (the thread cannot, while the main flow keeps interrupts disabled).
constexpr auto catch_up_limit = std::chrono::seconds(5);

thread_local bool on_device_thread = false;

// The register lock: held for a register access or a move on the wire,
// never across a wait, so a taker spins (and gives way to the holder after
// a while) instead of sleeping.
class RegisterLock {
  public:
    void lock() {
        for (int spin = 0; flag_.exchange(true, std::memory_order_acquire); ++spin) {
            while (flag_.load(std::memory_order_relaxed)) {
                if (++spin < 1000) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    void unlock() {
        flag_.store(false, std::memory_order_release);
    }

  private:
    std::atomic<bool> flag_{false};
};

std::int64_t now_us() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
}

class Uart final : public LineUser {
  public:
    explicit Uart(int com) : com_(com), irq_(uart_irqs[com]) {}
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;

    bool answers();
    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);
    UartProbe probe();
    void kick();

    void let_go() override;
    void hang_up() override;
    void catch_up() override;

  private:
    // The main flow's part.
    bool bring_up();
    void power_on();

    // The device thread's part.
    void run();
    bool pass(bool look_now);
    bool transmit();
    bool receive(bool look_now);
    bool follow_modem_lines();
    void apply_settings();
    void sleep();
    void finish_catch_up(std::uint64_t asked);

    const int com_;
    const int irq_;

    RegisterLock lock_;
    UartChip chip_;  // under lock_

    std::atomic<bool> up_{false};
    LineClaim claim_;
    std::thread thread_;
    DeviceWake wake_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> kicked_{false};
    std::atomic<bool> sleeping_{false};
    std::atomic<bool> hang_up_asked_{false};
    bool input_seen_ = false;  // the last sleep saw the device readable
    bool looked_ = false;      // this pass looked at the device
    std::int64_t last_input_look_us_ = 0;
    long applied_rate_ = 0;
    LineFormat applied_format_{};
    bool applied_break_ = false;

    std::mutex catch_up_lock_;
    std::condition_variable caught_up_;
    std::atomic<std::uint64_t> catch_up_asked_{0};
    std::uint64_t catch_up_done_ = 0;  // under catch_up_lock_
    bool running_ = false;             // under catch_up_lock_
};

std::array<Uart, uart_count> uarts = {Uart(0), Uart(1), Uart(2), Uart(3)};

// The controller's notice that an interrupt waits: every device thread
// looks, and the first to get the interrupt flag serves it.
void kick_all() {
    for (Uart& uart : uarts) uart.kick();
}

Uart* uart_of(std::uint16_t address, int& reg) {
    for (int com = 0; com < uart_count; ++com) {
        if (address >= uart_bases[com] && address < uart_bases[com] + 8) {
            reg = address - uart_bases[com];
            return uarts[com].answers() ? &uarts[com] : nullptr;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The registers

bool Uart::answers() {
    if (up_.load()) return true;
    if (on_device_thread) return false;
    return bring_up();
}

std::uint8_t Uart::read(int reg) {
    std::uint8_t value;
    bool rising;
    bool made_room;
    {
        std::lock_guard<RegisterLock> hold(lock_);
        const bool full = chip_.received.room() == 0;
        value = chip_.read(reg);
        rising = chip_.note_interrupt_line();
        made_room = full && chip_.received.room() > 0;
    }
    if (rising) pic_request(irq_);
    // The thread stops taking received bytes while the wire is full.
    if (made_room && !on_device_thread) kick();
    return value;
}

void Uart::write(int reg, std::uint8_t value) {
    bool rising;
    bool for_thread;
    {
        std::lock_guard<RegisterLock> hold(lock_);
        chip_.write(reg, value);
        rising = chip_.note_interrupt_line();
        for_thread = chip_.sent.count() > 0 || chip_.settings_changed || chip_.lines_changed;
    }
    if (rising) pic_request(irq_);
    if (for_thread && !on_device_thread) kick();
}

UartProbe Uart::probe() {
    UartProbe p;
    if (!up_.load()) return p;
    std::lock_guard<RegisterLock> hold(lock_);
    p.up = true;
    p.interrupt_enable = chip_.ier;
    p.line_control = chip_.lcr;
    p.modem_control = chip_.mcr;
    p.divisor = chip_.divisor;
    p.fifo_on = chip_.fifo;
    p.dtr_changes = chip_.dtr_changes;
    p.unread = chip_.received.count();
    return p;
}

// ---------------------------------------------------------------------------
// Up and down (the main flow)

// The registers at power-on, with what the device was found like.
void Uart::power_on() {
    UartChip c;
    if (claim_.kind() == LineKind::serial) {
        if (const int lines = claim_.modem_lines(); lines >= 0)
            c.mcr = static_cast<std::uint8_t>(((lines & modem_dtr) ? mcr_dtr : 0) |
                                              ((lines & modem_rts) ? mcr_rts : 0));
        if (const auto format = claim_.format()) c.lcr = line_control_of(*format);
        if (const long rate = claim_.rate(); rate > 0 && rate <= uart_top_rate)
            c.divisor = static_cast<std::uint16_t>(uart_top_rate / rate);
    }
    claim_.look();
    c.msr = modem_status_of(claim_.modem_lines(), claim_.carrier());
    std::lock_guard<RegisterLock> hold(lock_);
    chip_ = c;
    applied_rate_ = rate_of_divisor(c.divisor);
    applied_format_ = format_of_line_control(c.lcr);
    applied_break_ = false;
}

bool Uart::bring_up() {
    if (!line_devices.attached(com_)) return false;
    claim_ = line_devices.claim(com_, *this);
    if (!claim_) return false;
    if (!wake_.open()) {
        line_devices.release(com_);
        claim_ = LineClaim();
        return false;
    }
    power_on();
    set_pic_notice(kick_all);
    stop_.store(false);
    {
        std::lock_guard<std::mutex> hold(catch_up_lock_);
        running_ = true;
    }
    thread_ = std::thread([this] { run(); });
    up_.store(true);
    return true;
}

void Uart::let_go() {
    if (!up_.load()) {
        line_devices.release(com_);
        return;
    }
    // The thread may be waiting for the interrupt flag to run a handler.
    enable_interrupts();
    stop_.store(true);
    kick();
    thread_.join();
    up_.store(false);
    line_devices.release(com_);
    claim_ = LineClaim();
    wake_.close();
}

void Uart::hang_up() {
    hang_up_asked_.store(true);
    kick();
}

void Uart::catch_up() {
    if (!up_.load() || on_device_thread) return;
    const std::uint64_t asked = catch_up_asked_.fetch_add(1) + 1;
    kick();
    std::unique_lock<std::mutex> hold(catch_up_lock_);
    caught_up_.wait_for(hold, catch_up_limit, [&] { return catch_up_done_ >= asked || !running_; });
}

void Uart::kick() {
    kicked_.store(true);
    if (sleeping_.load()) wake_.set();
}

// ---------------------------------------------------------------------------
// The device thread

void Uart::run() {
    on_device_thread = true;
    keep_signals_off_this_thread();
    for (;;) {
        kicked_.store(false);
        const std::uint64_t asked = catch_up_asked_.load();
        if (stop_.load()) break;
        bool catching_up;
        {
            std::lock_guard<std::mutex> hold(catch_up_lock_);
            catching_up = asked > catch_up_done_;
        }
        if (pass(catching_up)) continue;
        if (catching_up) finish_catch_up(asked);
        sleep();
    }
    // What the program sent last still goes to the device, and the lines
    // it set last reach a tty.
    apply_settings();
    transmit();
    std::lock_guard<std::mutex> hold(catch_up_lock_);
    running_ = false;
    caught_up_.notify_all();
}

void Uart::finish_catch_up(std::uint64_t asked) {
    std::lock_guard<std::mutex> hold(catch_up_lock_);
    catch_up_done_ = std::max(catch_up_done_, asked);
    caught_up_.notify_all();
}

// One round of the thread's work; true when something moved.
bool Uart::pass(bool look_now) {
    looked_ = false;
    if (hang_up_asked_.exchange(false)) {
        claim_.hang_up();
        looked_ = true;
    }
    apply_settings();
    bool moved = transmit();
    moved = receive(look_now || input_seen_) || moved;
    input_seen_ = false;
    // The modem lines change only as a look finds them.
    bool news = looked_ && follow_modem_lines();
    if (serve_interrupts()) news = true;
    if (news) wake();
    return moved || news;
}

// The wire's bytes to the device, in one block.
bool Uart::transmit() {
    std::uint8_t block[uart_wire_size];
    std::size_t count;
    {
        std::lock_guard<RegisterLock> hold(lock_);
        count = chip_.sent.peek(block, sizeof block);
    }
    if (count == 0) {
        if (claim_.unsent() > 0) claim_.hand_on();
        return false;
    }
    const std::size_t taken = claim_.send(block, count);
    if (taken == 0) return false;
    bool rising;
    {
        std::lock_guard<RegisterLock> hold(lock_);
        chip_.sent.drop(taken);
        chip_.refill_holding();
        rising = chip_.note_interrupt_line();
    }
    if (rising) pic_request(irq_);
    return true;
}

// What the device gathered onto the wire, as far as it has room; the
// device is looked at when it had something to read, when the main flow
// wants everything now, and now and then while the thread is busy.
bool Uart::receive(bool look_now) {
    std::size_t room;
    {
        std::lock_guard<RegisterLock> hold(lock_);
        room = chip_.received.room();
    }
    if (room == 0) return false;
    const std::int64_t now = now_us();
    if (!claim_.input_waiting() && (look_now || now - last_input_look_us_ >= input_look_us)) {
        claim_.look();
        looked_ = true;
        last_input_look_us_ = now;
    }
    std::uint8_t block[1024];
    const std::size_t count = claim_.take_input(block, std::min(room, sizeof block));
    if (count == 0) return false;
    bool rising;
    {
        std::lock_guard<RegisterLock> hold(lock_);
        for (std::size_t i = 0; i < count; ++i) chip_.received.push(block[i]);
        rising = chip_.note_interrupt_line();
    }
    if (rising) pic_request(irq_);
    return true;
}

// The modem status register after the device's lines; true when it
// changed.
bool Uart::follow_modem_lines() {
    const std::uint8_t status = modem_status_of(claim_.modem_lines(), claim_.carrier());
    bool rising;
    {
        std::lock_guard<RegisterLock> hold(lock_);
        if (!chip_.follow_modem_status(status)) return false;
        rising = chip_.note_interrupt_line();
    }
    if (rising) pic_request(irq_);
    return true;
}

// A serial tty follows the rate, format, break and modem lines that the
// program set, once the divisor latch is closed again.
void Uart::apply_settings() {
    std::uint8_t lcr, mcr;
    std::uint16_t divisor;
    bool settings, lines;
    {
        std::lock_guard<RegisterLock> hold(lock_);
        lcr = chip_.lcr;
        mcr = chip_.mcr;
        divisor = chip_.divisor;
        settings = chip_.settings_changed && !(lcr & lcr_divisor_latch);
        lines = chip_.lines_changed;
        if (settings) chip_.settings_changed = false;
        chip_.lines_changed = false;
    }
    if (claim_.kind() != LineKind::serial) return;
    if (lines) claim_.set_modem_lines(mcr & mcr_dtr, mcr & mcr_rts);
    if (!settings) return;
    const long rate = rate_of_divisor(divisor);
    if (rate > 0 && rate != applied_rate_ && claim_.set_rate(rate)) applied_rate_ = rate;
    const LineFormat format = format_of_line_control(lcr);
    if (!(format == applied_format_) && claim_.set_format(format)) applied_format_ = format;
    const bool brk = lcr & lcr_break;
    if (brk != applied_break_ && claim_.set_break(brk)) applied_break_ = brk;
}

// Blocks until the main flow kicks, the device can be read (while the
// wire has room) or written (while it holds output), or a serial port's
// modem lines are due for a look.
void Uart::sleep() {
    bool room;
    {
        std::lock_guard<RegisterLock> hold(lock_);
        room = chip_.received.room() > 0;
    }
    const bool live = !claim_.hung_up();
    const int read_fd = live && room ? claim_.read_fd() : -1;
    const int write_fd = live && claim_.unsent() > 0 ? claim_.write_fd() : -1;
    const int timeout = claim_.kind() == LineKind::serial && live ? modem_look_ms : -1;
    sleeping_.store(true);
    if (kicked_.load() || stop_.load()) {
        sleeping_.store(false);
        return;
    }
    const DeviceWaitEnd end = wake_.wait(read_fd, write_fd, timeout);
    sleeping_.store(false);
    // A time-out is the modem lines' look.
    if (end.timed_out || end.readable) input_seen_ = true;
}

}  // namespace

// ---------------------------------------------------------------------------
// For the port space and tests

bool uart_in(std::uint16_t address, std::uint8_t& value) {
    int reg = 0;
    Uart* uart = uart_of(address, reg);
    if (uart == nullptr) return false;
    value = uart->read(reg);
    return true;
}

bool uart_out(std::uint16_t address, std::uint8_t value) {
    int reg = 0;
    Uart* uart = uart_of(address, reg);
    if (uart == nullptr) return false;
    uart->write(reg, value);
    return true;
}

UartProbe probe_uart(int com) {
    if (com < 0 || com >= uart_count) return {};
    return uarts[com].probe();
}

}  // namespace pc
