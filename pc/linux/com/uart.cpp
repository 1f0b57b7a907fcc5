// The UARTs: their registers, and a device thread per UART that moves
// bytes between the UART and its line device and takes the interrupts the
// UART raises.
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
// thread's signals are blocked so that they reach the main flow.
//
// Lock order: interrupt flag, then register lock, then the controller's
// lock. A register access that raises the interrupt line calls the
// controller after the register lock is let go.
#include "pc/com/uart.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pc/com/interrupts.h"
#include "pc/com/pic.h"
#include "pc/wait.h"

namespace pc {

namespace {

// Register offsets and bits.
enum Register : int {
    data = 0,
    interrupt_enable = 1,
    identification = 2,  // FIFO control when written
    line_control = 3,
    modem_control = 4,
    line_status = 5,
    modem_status = 6,
    scratch = 7,
};

constexpr std::uint8_t ier_received = 0x01, ier_transmit = 0x02, ier_line = 0x04, ier_modem = 0x08;
constexpr std::uint8_t iir_none = 0x01, iir_line = 0x06, iir_received = 0x04, iir_time_out = 0x0C,
                       iir_transmit = 0x02, iir_modem = 0x00, iir_fifo = 0xC0;
constexpr std::uint8_t lcr_break = 0x40, lcr_divisor_latch = 0x80;
constexpr std::uint8_t mcr_dtr = 0x01, mcr_rts = 0x02, mcr_out2 = 0x08;
constexpr std::uint8_t lsr_data_ready = 0x01, lsr_holding_empty = 0x20,
                       lsr_transmitter_empty = 0x40;
constexpr std::uint8_t msr_cts = 0x10, msr_dsr = 0x20, msr_ring = 0x40, msr_carrier = 0x80;
constexpr std::uint8_t msr_delta_cts = 0x01, msr_delta_dsr = 0x02, msr_ring_ended = 0x04,
                       msr_delta_carrier = 0x08;

constexpr std::size_t fifo_size = 16;
constexpr std::uint8_t trigger_levels[4] = {1, 4, 8, 14};
constexpr std::size_t wire_size = line_block_size;
// The divisor a BIOS leaves for 9600 bits per second.
constexpr std::uint16_t divisor_at_start = 12;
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
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// A byte ring of the wire's size.
class Wire {
  public:
    std::size_t count() const { return count_; }
    std::size_t room() const { return wire_size - count_; }
    void push(std::uint8_t byte) {
        bytes_[(head_ + count_) % wire_size] = byte;
        ++count_;
    }
    std::uint8_t pop() {
        std::uint8_t byte = bytes_[head_];
        head_ = (head_ + 1) % wire_size;
        --count_;
        return byte;
    }
    // Copies the first bytes out without taking them.
    std::size_t peek(std::uint8_t* into, std::size_t room) const {
        std::size_t n = std::min(room, count_);
        for (std::size_t i = 0; i < n; ++i) into[i] = bytes_[(head_ + i) % wire_size];
        return n;
    }
    void drop(std::size_t n) {
        n = std::min(n, count_);
        head_ = (head_ + n) % wire_size;
        count_ -= n;
    }
    void clear() { head_ = count_ = 0; }

  private:
    std::array<std::uint8_t, wire_size> bytes_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// Everything the registers show, and the wire.
struct Chip {
    std::uint8_t ier = 0;
    std::uint8_t lcr = 0x03;
    std::uint8_t mcr = mcr_dtr | mcr_rts;
    std::uint8_t msr = 0;
    std::uint8_t scratch = 0;
    std::uint16_t divisor = divisor_at_start;
    bool fifo = false;
    std::uint8_t trigger = 1;
    bool holding_full = false;  // a byte waits in the transmit holding register
    std::uint8_t holding = 0;
    bool transmit_pending = false;  // the holding register's empty interrupt
    std::uint8_t line_errors = 0;
    bool intr = false;  // the interrupt output as last worked out
    std::uint8_t last_received = 0;
    Wire received;  // arrived, not read yet
    Wire sent;      // written, not handed to the device yet
    unsigned dtr_changes = 0;
    bool settings_changed = false;  // line control or divisor to apply to a tty
    bool lines_changed = false;     // DTR or RTS to apply to a tty
};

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
    // Registers, under lock_.
    std::uint8_t identify() const;
    bool interrupt_line() const;
    bool note_interrupt_line();
    std::uint8_t read_register(int reg);
    void write_register(int reg, std::uint8_t value);
    void write_holding(std::uint8_t value);
    void refill_holding();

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
    Chip chip_;

    std::atomic<bool> up_{false};
    LineClaim claim_;
    std::thread thread_;
    int kick_fd_ = -1;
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

std::uint8_t line_control_of(const LineFormat& f) {
    std::uint8_t lcr = static_cast<std::uint8_t>(std::clamp(f.data_bits, 5, 8) - 5);
    if (f.two_stop_bits) lcr |= 0x04;
    switch (f.parity) {
        case Parity::none:
            break;
        case Parity::odd:
            lcr |= 0x08;
            break;
        case Parity::even:
            lcr |= 0x18;
            break;
        case Parity::mark:
            lcr |= 0x28;
            break;
        case Parity::space:
            lcr |= 0x38;
            break;
    }
    return lcr;
}

std::uint8_t modem_status_of(int lines, bool carrier) {
    std::uint8_t status = 0;
    if (lines < 0) {
        status = msr_cts | msr_dsr;
    } else {
        if (lines & modem_cts) status |= msr_cts;
        if (lines & modem_dsr) status |= msr_dsr;
        if (lines & modem_ring) status |= msr_ring;
    }
    if (carrier) status |= msr_carrier;
    return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers

namespace {

std::uint8_t Uart::identify() const {
    const Chip& c = chip_;
    std::uint8_t id = iir_none;
    if ((c.ier & ier_line) && c.line_errors) {
        id = iir_line;
    } else if ((c.ier & ier_received) && c.received.count() > 0) {
        const std::size_t in_fifo = std::min(c.received.count(), fifo_size);
        id = c.fifo && in_fifo < c.trigger ? iir_time_out : iir_received;
    } else if ((c.ier & ier_transmit) && c.transmit_pending) {
        id = iir_transmit;
    } else if ((c.ier & ier_modem) && (c.msr & 0x0F)) {
        id = iir_modem;
    }
    return c.fifo ? static_cast<std::uint8_t>(id | iir_fifo) : id;
}

// The interrupt output reaches the controller only through OUT2.
bool Uart::interrupt_line() const {
    return (chip_.mcr & mcr_out2) && !(identify() & iir_none);
}

// Works the interrupt output out again; true on a rising edge, which the
// caller hands to the controller once the register lock is let go.
bool Uart::note_interrupt_line() {
    const bool now = interrupt_line();
    const bool rising = now && !chip_.intr;
    chip_.intr = now;
    return rising;
}

std::uint8_t Uart::read_register(int reg) {
    Chip& c = chip_;
    const bool latch = c.lcr & lcr_divisor_latch;
    switch (reg) {
        case data:
            if (latch) return static_cast<std::uint8_t>(c.divisor & 0xFF);
            if (c.received.count() > 0) c.last_received = c.received.pop();
            return c.last_received;
        case interrupt_enable:
            if (latch) return static_cast<std::uint8_t>(c.divisor >> 8);
            return c.ier;
        case identification: {
            const std::uint8_t id = identify();
            if ((id & 0x0F) == iir_transmit) c.transmit_pending = false;
            return id;
        }
        case line_control:
            return c.lcr;
        case modem_control:
            return c.mcr;
        case line_status: {
            std::uint8_t status = c.line_errors;
            c.line_errors = 0;
            if (c.received.count() > 0) status |= lsr_data_ready;
            if (!c.holding_full) status |= lsr_holding_empty;
            if (!c.holding_full && c.sent.count() == 0) status |= lsr_transmitter_empty;
            return status;
        }
        case modem_status: {
            const std::uint8_t status = c.msr;
            c.msr &= 0xF0;
            return status;
        }
        default:
            return c.scratch;
    }
}

// A byte for the line goes on the wire at once when it has room: the
// holding register is empty again and says so.
void Uart::write_holding(std::uint8_t value) {
    Chip& c = chip_;
    if (c.sent.room() > 0) {
        c.sent.push(value);
        c.transmit_pending = true;
    } else {
        c.holding = value;
        c.holding_full = true;
        c.transmit_pending = false;
    }
}

// The thread made room on the wire: a byte waiting in the holding register
// goes on it.
void Uart::refill_holding() {
    Chip& c = chip_;
    if (!c.holding_full || c.sent.room() == 0) return;
    c.holding_full = false;
    write_holding(c.holding);
}

void Uart::write_register(int reg, std::uint8_t value) {
    Chip& c = chip_;
    const bool latch = c.lcr & lcr_divisor_latch;
    switch (reg) {
        case data:
            if (latch) {
                c.divisor = static_cast<std::uint16_t>((c.divisor & 0xFF00) | value);
            } else {
                write_holding(value);
            }
            return;
        case interrupt_enable:
            if (latch) {
                c.divisor = static_cast<std::uint16_t>((c.divisor & 0x00FF) | value << 8);
                return;
            }
            value &= 0x0F;
            // Switching the transmit interrupt on while the holding register
            // is empty raises it at once: that starts a transmission.
            if ((value & ier_transmit) && !(c.ier & ier_transmit) && !c.holding_full)
                c.transmit_pending = true;
            c.ier = value;
            return;
        case identification:  // FIFO control
            c.fifo = value & 0x01;
            if (!c.fifo) return;
            if (value & 0x02) c.received.drop(fifo_size);
            c.trigger = trigger_levels[value >> 6];
            return;
        case line_control:
            // Closing the divisor latch may have set a new rate.
            if (((value ^ c.lcr) & 0x7F) || (latch && !(value & lcr_divisor_latch)))
                c.settings_changed = true;
            c.lcr = value;
            return;
        case modem_control:
            value &= 0x1F;
            if ((value ^ c.mcr) & mcr_dtr) ++c.dtr_changes;
            if ((value ^ c.mcr) & (mcr_dtr | mcr_rts)) c.lines_changed = true;
            c.mcr = value;
            return;
        case scratch:
            c.scratch = value;
            return;
        default:  // line and modem status are read only
            return;
    }
}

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
        value = read_register(reg);
        rising = note_interrupt_line();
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
        write_register(reg, value);
        rising = note_interrupt_line();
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
    Chip c;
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
    kick_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (kick_fd_ < 0) {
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
    ::close(kick_fd_);
    kick_fd_ = -1;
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
    if (sleeping_.load() && kick_fd_ >= 0) {
        const std::uint64_t one = 1;
        ssize_t ignored = ::write(kick_fd_, &one, sizeof one);
        (void)ignored;  // a kick already counted wakes the thread as well
    }
}

// ---------------------------------------------------------------------------
// The device thread

void block_signals() {
    sigset_t all;
    sigfillset(&all);
    for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, crash);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

void Uart::run() {
    on_device_thread = true;
    block_signals();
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
    std::uint8_t block[wire_size];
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
        refill_holding();
        rising = note_interrupt_line();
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
        rising = note_interrupt_line();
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
        const std::uint8_t was = chip_.msr & 0xF0;
        if (status == was) return false;
        std::uint8_t deltas = 0;
        if ((status ^ was) & msr_cts) deltas |= msr_delta_cts;
        if ((status ^ was) & msr_dsr) deltas |= msr_delta_dsr;
        if ((was & msr_ring) && !(status & msr_ring)) deltas |= msr_ring_ended;
        if ((status ^ was) & msr_carrier) deltas |= msr_delta_carrier;
        chip_.msr = static_cast<std::uint8_t>(status | (chip_.msr & 0x0F) | deltas);
        rising = note_interrupt_line();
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
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {kick_fd_, POLLIN, 0};
    bool room;
    {
        std::lock_guard<RegisterLock> hold(lock_);
        room = chip_.received.room() > 0;
    }
    const bool live = !claim_.hung_up();
    int read_at = -1;
    if (live && room) {
        read_at = static_cast<int>(count);
        fds[count++] = {claim_.read_fd(), POLLIN | POLLRDHUP, 0};
    }
    if (live && claim_.unsent() > 0) fds[count++] = {claim_.write_fd(), POLLOUT, 0};
    const int timeout = claim_.kind() == LineKind::serial && live ? modem_look_ms : -1;
    sleeping_.store(true);
    if (kicked_.load() || stop_.load()) {
        sleeping_.store(false);
        return;
    }
    const int ready = poll(fds, count, timeout);
    sleeping_.store(false);
    if (ready == 0) input_seen_ = true;  // the modem lines' look
    if (ready > 0 && read_at >= 0 && fds[read_at].revents != 0) input_seen_ = true;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t kicks = 0;
        ssize_t ignored = ::read(kick_fd_, &kicks, sizeof kicks);
        (void)ignored;
    }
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

long rate_of_divisor(std::uint16_t divisor) {
    if (divisor == 0) return 0;
    return uart_top_rate / divisor;
}

LineFormat format_of_line_control(std::uint8_t lcr) {
    LineFormat f;
    f.data_bits = 5 + (lcr & 0x03);
    f.two_stop_bits = lcr & 0x04;
    if (lcr & 0x08) {
        static constexpr Parity parities[4] = {Parity::odd, Parity::even, Parity::mark,
                                               Parity::space};
        f.parity = parities[(lcr >> 4) & 0x03];
    }
    return f;
}

}  // namespace pc
