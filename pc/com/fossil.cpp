// Interrupt 14h over the line devices, without threads. Each call turns
// into what the port's device does: queue a byte, take a received one,
// look at the line, drain, purge, give the device back.
//
// The status call is made around nearly every byte the program sends (a
// door checks the carrier before each text, and for a key after each line
// of a file it shows), so it looks at the line only when that can tell
// something new: once the program has waited, or when the last look is a
// few ms old. A status call that finds nothing new costs no system call,
// and output reaches the system in blocks, which also matters for sockets:
// the kernel keeps every separate write in a buffer of its own, and a TCP
// caller would wait for acknowledgements between the pieces of a screen.
#include "pc/com/fossil.h"

#include "pc/wait.h"

namespace pc {

namespace {

constexpr std::uint16_t fossil_signature = 0x1954;
// The initialise call's BX: BH the revision of the calling conventions, BL
// the highest function number this driver answers (09h).
constexpr std::uint16_t fossil_info = 0x0509;

// Status bits: AH holds the line status, AL the modem status.
constexpr std::uint8_t data_ready = 0x01;
constexpr std::uint8_t room_to_send = 0x20;  // the transmit buffer has room
constexpr std::uint8_t all_sent = 0x40;      // the transmit buffer is empty
constexpr std::uint8_t timed_out = 0x80;
constexpr std::uint8_t carrier_detect = 0x80;
constexpr std::uint8_t modem_always = 0x08;

// The FOSSIL's single record: whether it is loaded.
struct Fossil {
    bool resident = true;
};

Fossil fossil;

LineDevices& devices = line_devices;

// The port of DX when a line is connected there, else -1.
int port_of(std::uint16_t dx) {
    int port = dx;
    return devices.attached(port) ? port : -1;
}

// The status word of a port's state bits.
std::uint16_t status_word(unsigned line) {
    unsigned ah = 0;
    if (line & LineDevices::input_ready) ah |= data_ready;
    if (!(line & LineDevices::output_full)) ah |= room_to_send;
    if (line & LineDevices::output_sent) ah |= all_sent;
    unsigned al = modem_always;
    if (line & LineDevices::carrier_up) al |= carrier_detect;
    return static_cast<std::uint16_t>(ah << 8 | al);
}

// The status as last known, without looking at the line again.
std::uint16_t known_status(int port) {
    return status_word(devices.state(port));
}

std::uint16_t status_of(int port) {
    if (port >= 0 && devices.look_due(port)) devices.look(port);
    return known_status(port);
}

// Any port number: the device says when nothing is connected. A full
// buffer gets what the line takes now, and no more: a line that takes
// nothing would hold the program here for ever, out of reach of its own
// duties, so the byte is refused then and the program waits its own way.
std::uint16_t send_byte(int port, std::uint8_t byte) {
    unsigned line = devices.put(port, byte);
    if (!(line & LineDevices::byte_queued) && devices.attached(port)) {
        devices.hand_on(port);
        line = devices.put(port, byte);
    }
    std::uint16_t status = status_word(line);
    if (!(line & LineDevices::byte_queued))
        return static_cast<std::uint16_t>(status | timed_out << 8);
    return status;
}

// As many of the block's bytes as the buffer takes, after what the line
// takes at once when it is full; none when the far end is gone or nothing
// is connected.
std::uint16_t send_block(int port, const std::uint8_t* bytes, std::uint16_t count) {
    if (bytes == nullptr) return 0;
    std::size_t taken = devices.put_block(port, bytes, count);
    if (taken < count && devices.attached(port)) {
        devices.hand_on(port);
        taken += devices.put_block(port, bytes + taken, count - taken);
    }
    return static_cast<std::uint16_t>(taken);
}

// Waits for a byte: AL the byte and AH 0, or AL 0 and AH timed out when
// the carrier is gone (or a terminating signal wants the main flow back).
std::uint16_t receive(int port) {
    constexpr std::uint16_t nothing = timed_out << 8;
    if (port < 0) return nothing;
    for (;;) {
        if (devices.input_waiting(port)) return devices.take_input(port);
        bool carrier = devices.look(port);
        if (devices.input_waiting(port)) return devices.take_input(port);
        if (!carrier || signal_pending()) return nothing;
        idle(-1, WaitFor{.terminal = false, .lines = true});
    }
}

// The FOSSIL's own calls; without it loaded they are not answered.
void fossil_call(Registers& regs, int port) {
    if (!fossil.resident) return;
    switch (regs.ah()) {
        case 0x04:
            if (port < 0) return;
            regs.ax = fossil_signature;
            regs.bx = fossil_info;
            return;
        case 0x05:
            if (port >= 0) devices.give_back(port);
            return;
        case 0x08:
            if (port >= 0) devices.drain(port);
            return;
        case 0x09:
            if (port >= 0) devices.purge(port);
            return;
        default:  // not answered
            return;
    }
}

}  // namespace

void int14(Registers& regs) {
    // The call made for every byte the program sends goes straight on.
    if (regs.ah() == 0x01) {
        regs.ax = send_byte(regs.dx, regs.al());
        return;
    }
    if (regs.ah() == 0x19 && fossil.resident) {
        regs.ax = send_block(regs.dx, regs.es_di, regs.cx);
        return;
    }
    int port = regs.dx;
    // A device given back by 05h is taken again by any call on its port.
    if (!devices.taken(port)) {
        port = port_of(regs.dx);
        if (port >= 0 && regs.ah() != 0x05) devices.take(port);
    }
    switch (regs.ah()) {
        case 0x02:
            regs.ax = receive(port);
            return;
        case 0x03:
            regs.ax = status_of(port);
            return;
        default:
            fossil_call(regs, port);
            return;
    }
}

void connect_line(int port, int fd, int write_fd) {
    devices.attach(port, fd, write_fd);
}

void disconnect_line(int port) {
    devices.close(port);
}

bool line_connected(int port) {
    return devices.attached(port);
}

void push_line_output() {
    devices.hand_on_all();
}

void set_fossil_resident(bool resident) {
    fossil.resident = resident;
}

bool fossil_resident() {
    return fossil.resident;
}

void reset_lines() {
    devices.close_all();
    fossil = Fossil{};
}

}  // namespace pc
