// The line devices' shared part: the port table, connecting a port by
// device name, carrier and hang-up, the output queue handed on in blocks,
// drain and purge, telnet and UTF-8 on the caller's side, and the claims of
// the PC's own devices. Each system's side (pc/linux/com/line_device.cpp)
// opens the devices, takes them and gives them back, and moves the bytes
// (pc/com/line_system.h).
//
// Knowing whether a byte is waiting takes a read, since a readable
// descriptor may only be telling that the far end has gone; so a look reads
// what is there into the port's input buffer, and the program takes it from
// there.
#include "pc/com/line_device.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "pc/com/line_system.h"
#include "pc/console.h"
#include "pc/wait.h"

namespace pc {

LineDevices line_devices;

namespace {

using Port = LineDevices::Port;

// The most bytes one byte of output takes on the wire (a character of code
// page 437 in UTF-8; telnet doubles 0xFF into two).
constexpr std::size_t longest_wire_byte = 3;

bool valid(int port) {
    return port >= 0 && port < line_port_count;
}

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The far end is gone: the carrier drops and what was still to be sent is
// dropped; what already arrived can still be taken.
void mark_hung_up(Port& p) {
    p.hung_up = true;
    p.out_head = p.out_count = 0;
}

void hand_on_port(Port& p) {
    p.since_hand_on = 0;
    if (!p.live()) return;
    while (p.out_count > 0) {
        std::size_t first = std::min(p.out_count, line_output_capacity - p.out_head);
        const long n = write_device(*p.device, p.out.get() + p.out_head, first, p.out.get(),
                                    p.out_count - first);
        if (n > 0) {
            p.out_head = (p.out_head + static_cast<std::size_t>(n)) % line_output_capacity;
            p.out_count -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else {
            // A line that fails otherwise than by being full cannot carry a
            // byte any more (a closed pipe or socket, a hung-up tty).
            mark_hung_up(p);
        }
    }
    if (p.out_count == 0) p.out_head = 0;
}

void queue_byte(Port& p, std::uint8_t byte) {
    p.out[(p.out_head + p.out_count) % line_output_capacity] = byte;
    ++p.out_count;
    ++p.since_hand_on;
}

// Bytes as they are into the output ring, as far as it has room; the
// count copied.
std::size_t copy_into_ring(Port& p, const std::uint8_t* bytes, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count && p.out_count < line_output_capacity) {
        const std::size_t end = (p.out_head + p.out_count) % line_output_capacity;
        const std::size_t part = std::min(
            {count - taken, line_output_capacity - p.out_count, line_output_capacity - end});
        std::memcpy(p.out.get() + end, bytes + taken, part);
        p.out_count += part;
        p.since_hand_on += part;
        taken += part;
    }
    return taken;
}

void queue_bytes(Port& p, const std::string& bytes) {
    for (const char byte : bytes) {
        if (p.out_count == line_output_capacity) return;
        queue_byte(p, static_cast<std::uint8_t>(byte));
    }
}

// The bytes that carry one byte of output to the caller.
void encode_output(Port& p, std::uint8_t byte, std::string& wire) {
    if (p.utf8) {
        p.utf8->encode(byte, wire);
    } else if (p.telnet) {
        Telnet::encode(byte, wire);
    } else {
        wire += static_cast<char>(byte);
    }
}

// The caller's bytes out of what arrived at `from` onwards, put back in
// place (they are never more): telnet talk answered and removed, UTF-8
// characters made code page 437, and the Backspace key of today's
// terminals (DEL) taken as the backspace it means.
void decode_input(Port& p, std::size_t from) {
    if (!p.telnet && !p.utf8) return;
    std::string keys, replies, chars;
    for (std::size_t i = from; i < p.in_end; ++i) {
        if (p.telnet) {
            p.telnet->decode(p.in[i], keys, replies);
        } else {
            keys += static_cast<char>(p.in[i]);
        }
    }
    if (p.utf8) {
        for (const char byte : keys) p.utf8->decode(static_cast<std::uint8_t>(byte), chars);
        keys.swap(chars);
    }
    for (char& key : keys)
        if (key == 127) key = 8;
    std::copy(keys.begin(), keys.end(), p.in.begin() + static_cast<std::ptrdiff_t>(from));
    p.in_end = from + keys.size();
    queue_bytes(p, replies);
}

// Reads what has arrived into the input buffer, if it has room.
void gather_input(Port& p) {
    if (p.in_begin == p.in_end) p.in_begin = p.in_end = 0;
    if (p.in_end == p.in.size()) return;
    const long n = read_device(*p.device, p.in.data() + p.in_end, p.in.size() - p.in_end);
    if (n > 0) {
        const std::size_t from = p.in_end;
        p.in_end += static_cast<std::size_t>(n);
        decode_input(p, from);
    } else if (n < 0) {
        mark_hung_up(p);
    }
}

// A hang-up shows on the descriptors before all data has been read: a
// closed socket peer, a closed pty master, a pipe without its reader.
void look_at(Port& p) {
    p.look_gate.looked();
    if (p.hung_up) {
        // What the far end sent before it went can still be taken.
        if (p.in_begin == p.in_end) gather_input(p);
        return;
    }
    const DeviceLook now = look_at_device(*p.device);
    if (now.readable) gather_input(p);
    // The input buffer is full: the line may hold more, for the next look.
    if ((now.readable || now.gone) && p.in_end == p.in.size()) p.look_gate.mark_due();
    if (now.gone) mark_hung_up(p);
    if (!p.hung_up) {
        if (const std::optional<bool> dcd = device_carrier_detect(*p.device)) p.dcd = *dcd;
    }
}

void close_all_at_exit() {
    line_devices.close_all();
}

}  // namespace

LineDevices::LineDevices() : ports_(new Port[line_port_count]) {}

LineDevices::~LineDevices() = default;

namespace {

// The descriptor of an "FD n" device name, or -1 when the device name is another form.
// A word that is not a number gives -2.
int fd_of_device_name(std::string_view device_name) {
    if (device_name.size() <= 2 || !same_word(device_name.substr(0, 2), "FD") ||
        (device_name[2] != ' ' && device_name[2] != '\t'))
        return -1;
    std::string_view number = trimmed(device_name.substr(3));
    int fd = -1;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (error != std::errc() || end != number.data() + number.size() || fd < 0) return -2;
    return fd;
}

// Takes a leading "TELNET" word off the device name; true when it was there.
bool telnet_prefix(std::string_view& device_name) {
    if (device_name.size() <= 6 || !same_word(device_name.substr(0, 6), "TELNET") ||
        (device_name[6] != ' ' && device_name[6] != '\t'))
        return false;
    device_name = trimmed(device_name.substr(7));
    return true;
}

}  // namespace

void LineDevices::keep_console_off(std::string_view device_name) {
    device_name = trimmed(device_name);
    telnet_prefix(device_name);
    bool console_terminal = false;
    if (same_word(device_name, "STDIO")) {
        console_terminal = true;
    } else if (const int fd = fd_of_device_name(device_name); fd != -1) {
        console_terminal = fd >= 0 && inherited_is_console_terminal(fd);
    } else if (!device_name.empty()) {
        console_terminal = named_is_console_terminal(std::string(device_name));
    }
    if (console_terminal) console.leave_terminal_to_line();
}

LineOpening LineDevices::open(int port, std::string_view device_name) {
    device_name = trimmed(device_name);
    LineOpening result;
    const std::string whole(device_name);
    const bool telnet = telnet_prefix(device_name);
    result.device = device_name.empty() ? default_device(port) : std::string(device_name);
    if (!valid(port)) {
        result.reason = invalid_port_reason();
        return result;
    }
    const bool on_stdio = same_word(device_name, "STDIO");
    DeviceFound found;
    if (on_stdio) {
        found = open_standard_device();
    } else if (const int fd = fd_of_device_name(device_name); fd != -1) {
        found = open_inherited_device(fd);
    } else {
        found = open_named_device(result.device);
    }
    if (found.read_fd < 0) {
        result.reason = found.reason;
        return result;
    }
    // The caller's line is never the sysop's screen as well.
    if (on_stdio || found.console_terminal) console.leave_terminal_to_line();
    attach(port, found.read_fd, found.write_fd);
    if (telnet) start_telnet(port);
    result.device = whole.empty() ? result.device : whole;
    result.connected = true;
    return result;
}

void LineDevices::start_telnet(int port) {
    if (!attached(port)) return;
    Port& p = ports_[port];
    p.telnet.emplace();
    queue_bytes(p, Telnet::greeting());
}

void LineDevices::set_utf8(int port, bool on) {
    if (!attached(port)) return;
    if (on) {
        ports_[port].utf8.emplace();
    } else {
        ports_[port].utf8.reset();
    }
}

void LineDevices::attach(int port, int read_fd, int write_fd) {
    if (write_fd == read_fd) write_fd = -1;
    if (!valid(port) || read_fd < 0) {
        close_descriptors(read_fd, write_fd);
        return;
    }
    close(port);
    ports_used_ = std::max(ports_used_, port + 1);
    if (!restore_at_exit_) {
        std::atexit(close_all_at_exit);
        restore_at_exit_ = true;
    }
    Port& p = ports_[port];
    p.device = adopt_device(read_fd, write_fd >= 0 ? write_fd : read_fd, p.kind);
    p.out.reset(new std::uint8_t[line_output_capacity]);
    take(port);
}

void LineDevices::close(int port) {
    if (!attached(port)) return;
    Port& p = ports_[port];
    // The claimant's thread ends before the device goes.
    if (p.user != nullptr) p.user->let_go();
    p.user = nullptr;
    give_back(port);
    p = Port{};
}

void LineDevices::close_all() {
    for (int port = 0; port < ports_used_; ++port) close(port);
}

bool LineDevices::any_attached() const {
    for (int port = 0; port < ports_used_; ++port)
        if (attached(port)) return true;
    return false;
}

bool LineDevices::hang_up_all() {
    bool any = false;
    for (int port = 0; port < ports_used_; ++port) {
        if (!attached(port)) continue;
        if (ports_[port].user != nullptr) {
            ports_[port].user->hang_up();
        } else {
            mark_hung_up(ports_[port]);
        }
        any = true;
    }
    return any;
}

bool LineDevices::attached(int port) const {
    return valid(port) && ports_[port].connected();
}

bool LineDevices::usable(int port) const {
    return attached(port) && ports_[port].user == nullptr;
}

LineKind LineDevices::kind(int port) const {
    return attached(port) ? ports_[port].kind : LineKind::none;
}

void LineDevices::give_back(int port) {
    if (!usable(port) || !ports_[port].taken) return;
    Port& p = ports_[port];
    hand_on_port(p);
    p.taken = false;
    give_back_device(*p.device);
}

void LineDevices::take(int port) {
    if (!usable(port) || ports_[port].taken) return;
    Port& p = ports_[port];
    take_device(*p.device);
    p.taken = true;
    p.look_gate.mark_due();
}

bool LineDevices::taken(int port) const {
    return usable(port) && ports_[port].taken;
}

bool LineDevices::look(int port) {
    if (!usable(port)) return false;
    look_at(ports_[port]);
    return carrier(port);
}

bool LineDevices::carrier(int port) const {
    return usable(port) && !ports_[port].hung_up && ports_[port].dcd;
}

bool LineDevices::hung_up(int port) const {
    return !usable(port) || ports_[port].hung_up;
}

bool LineDevices::input_waiting(int port) const {
    return usable(port) && ports_[port].in_begin < ports_[port].in_end;
}

std::uint8_t LineDevices::take_input(int port) {
    if (!input_waiting(port)) return 0;
    Port& p = ports_[port];
    return p.in[p.in_begin++];
}

bool LineDevices::any_input_waiting() const {
    for (int port = 0; port < ports_used_; ++port)
        if (usable(port) && ports_[port].in_begin < ports_[port].in_end) return true;
    return false;
}

std::uint8_t LineDevices::put(int port, std::uint8_t byte) {
    if (!usable(port)) return state(port);
    Port& p = ports_[port];
    if (p.out_count == line_output_capacity || p.hung_up) return state(port);
    if (!p.taken) take(port);
    if (p.utf8 || p.telnet) {
        std::string wire;
        encode_output(p, byte, wire);
        if (line_output_capacity - p.out_count < wire.size()) return state(port);
        queue_bytes(p, wire);
    } else {
        queue_byte(p, byte);  // the byte as it is, as most are
    }
    if (p.since_hand_on >= line_block_size) hand_on_port(p);
    return static_cast<std::uint8_t>(state(port) | byte_queued);
}

std::size_t LineDevices::put_block(int port, const std::uint8_t* bytes, std::size_t count) {
    if (!usable(port) || ports_[port].hung_up) return 0;
    Port& p = ports_[port];
    if (!p.taken) take(port);
    std::size_t taken = 0;
    if (p.utf8 || p.telnet) {
        while (taken < count && (put(port, bytes[taken]) & byte_queued)) ++taken;
        return taken;
    }
    // A block's worth at a time, each handed on as put does.
    while (taken < count) {
        const std::size_t part =
            std::min(count - taken, line_block_size - std::min(p.since_hand_on, line_block_size));
        const std::size_t copied = copy_into_ring(p, bytes + taken, part);
        taken += copied;
        if (p.since_hand_on >= line_block_size) hand_on_port(p);
        if (copied < part) break;
    }
    return taken;
}

std::uint8_t LineDevices::state(int port) const {
    if (!usable(port)) return output_sent;
    const Port& p = ports_[port];
    unsigned bits = 0;
    if (p.in_begin < p.in_end) bits |= input_ready;
    if (line_output_capacity - p.out_count < longest_wire_byte) bits |= output_full;
    if (p.out_count == 0) bits |= output_sent;
    if (!p.hung_up && p.dcd) bits |= carrier_up;
    return static_cast<std::uint8_t>(bits);
}

std::size_t LineDevices::unsent(int port) const {
    return usable(port) ? ports_[port].out_count : 0;
}

void LineDevices::hand_on(int port) {
    if (usable(port)) hand_on_port(ports_[port]);
}

void LineDevices::hand_on_all() {
    for (int port = 0; port < ports_used_; ++port) {
        if (usable(port)) hand_on_port(ports_[port]);
        if (claimed(port)) ports_[port].user->catch_up();
    }
}

void LineDevices::purge(int port) {
    if (!usable(port)) return;
    Port& p = ports_[port];
    p.out_head = p.out_count = 0;
    if (p.live()) purge_device(*p.device);
}

namespace {

// What is still to go out: the port's queue, and a serial port's own queue
// in the system, which flow control may hold.
std::size_t still_to_send(const Port& p) {
    return p.out_count + device_queued(*p.device);
}

}  // namespace

bool LineDevices::drain(int port) {
    if (!usable(port)) return false;
    Port& p = ports_[port];
    // The kernel's queue of a serial port tells nothing when it moves on:
    // it is looked at again this often. Nor does a socket whose reader
    // takes a little at a time, which frees room long before the socket
    // reports it writable again: the port's queue is offered to it again
    // this often, so that a slow caller's flush goes on while it takes.
    constexpr int check_ms = 10;
    constexpr int offer_again_ms = 100;
    OutputWatch watch(still_to_send(p));
    for (;;) {
        hand_on_port(p);
        if (p.hung_up) return false;
        const std::size_t left = still_to_send(p);
        if (left == 0) return true;
        if (p.out_count == 0) look_at(p);
        if (p.hung_up || !p.dcd || signal_pending()) return false;
        // Nobody takes it: the caller is not reading.
        if (watch.stalled(left)) {
            purge(port);
            return false;
        }
        const int most = p.out_count > 0 ? std::min(watch.ms_to_stall(), offer_again_ms) : check_ms;
        idle(std::max(most, 1), WaitFor{.terminal = false, .output = true});
    }
}

void LineDevices::before_wait() {
    for (int port = 0; port < ports_used_; ++port) {
        Port& p = ports_[port];
        if (!usable(port)) continue;
        hand_on_port(p);
        p.look_gate.mark_due();
    }
}

bool LineDevices::look_due(int port) const {
    return usable(port) && ports_[port].look_gate.due();
}

int LineDevices::input_descriptors(int* fds, int* ports, int room) const {
    int count = 0;
    for (int port = 0; port < ports_used_ && count < room; ++port) {
        if (!usable(port) || !ports_[port].live()) continue;
        fds[count] = device_read_waitable(*ports_[port].device);
        ports[count++] = port;
    }
    return count;
}

int LineDevices::output_descriptors(int* fds, int* ports, int room) const {
    int count = 0;
    for (int port = 0; port < ports_used_ && count < room; ++port) {
        if (!usable(port) || !ports_[port].live() || ports_[port].out_count == 0) continue;
        fds[count] = device_write_waitable(*ports_[port].device);
        ports[count++] = port;
    }
    return count;
}

void LineDevices::restore_now() {
    for (int port = 0; port < ports_used_; ++port) {
        const Port& p = ports_[port];
        if (p.connected() && p.taken) give_back_device(*p.device);
    }
}

LineClaim LineDevices::claim(int port, LineUser& user) {
    if (!usable(port)) return LineClaim();
    take(port);
    ports_[port].user = &user;
    return LineClaim(&ports_[port]);
}

void LineDevices::release(int port) {
    if (attached(port)) ports_[port].user = nullptr;
}

bool LineDevices::claimed(int port) const {
    return attached(port) && ports_[port].user != nullptr;
}

void LineDevices::catch_up_claims() {
    for (int port = 0; port < ports_used_; ++port)
        if (claimed(port)) ports_[port].user->catch_up();
}

// ---------------------------------------------------------------------------
// A claimed port's I/O

LineKind LineClaim::kind() const {
    return port_->kind;
}

int LineClaim::read_fd() const {
    return device_read_waitable(*port_->device);
}

int LineClaim::write_fd() const {
    return device_write_waitable(*port_->device);
}

bool LineClaim::look() {
    hand_on_port(*port_);
    look_at(*port_);
    return carrier();
}

bool LineClaim::carrier() const {
    return !port_->hung_up && port_->dcd;
}

bool LineClaim::hung_up() const {
    return port_->hung_up;
}

void LineClaim::hang_up() {
    mark_hung_up(*port_);
}

std::size_t LineClaim::take_input(std::uint8_t* into, std::size_t room) {
    Port& p = *port_;
    const std::size_t count = std::min(room, p.in_end - p.in_begin);
    std::memcpy(into, p.in.data() + p.in_begin, count);
    p.in_begin += count;
    return count;
}

bool LineClaim::input_waiting() const {
    return port_->in_begin < port_->in_end;
}

std::size_t LineClaim::send(const std::uint8_t* bytes, std::size_t count) {
    Port& p = *port_;
    if (p.hung_up) return count;
    const std::size_t taken = copy_into_ring(p, bytes, count);
    hand_on_port(p);
    return taken;
}

void LineClaim::hand_on() {
    hand_on_port(*port_);
}

std::size_t LineClaim::unsent() const {
    return port_->out_count;
}

}  // namespace pc
