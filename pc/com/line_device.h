// The cable on each COM port: what the port is connected to on this
// machine. A serial tty (the modem's carrier detect is the carrier), a pty
// slave, the process's standard input and output, or an inherited
// descriptor such as a socket. The FOSSIL and the UARTs move bytes through
// it; nothing here knows about interrupt 14h or UART registers.
//
// While a port holds a device, the device is "taken": a tty is in raw 8N1
// mode without hang-up on close, the descriptors are close-on-exec and
// non-blocking (a socket's calls are, not the socket: its flags are shared
// with whoever handed it over and would outlive a killed door). Giving it
// back (give_back, close, the end of the process, a crash) puts every
// setting back exactly as it was found. The door never hangs the caller
// up: DTR is never dropped, and a socket is never shut down; only the PC's
// own descriptors are closed.
//
// Output is queued and handed to the system in blocks: when a block's worth
// has been queued, and before every wait of the PC (pc/wait.h), so what the
// program sends reaches the line no later than its next wait, and what it
// sends between two waits leaves in one piece (a screen reaches a socket's
// caller as one send).
//
// Everything here runs on the main flow, with one exception: a device of
// the PC that serves a port from a thread of its own (a UART, whose far
// side the port's device is) claims the port. While it holds the claim the
// port's I/O is that thread's alone, through the LineClaim it was given;
// the main flow's calls treat the port as having nothing to do (no input,
// nothing sent, no carrier to report), its waits do not watch it, and its
// few port-wide acts reach the claimant through LineUser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// Ports 0 to 255 (COM1 is 0).
inline constexpr int line_port_count = 256;
// How much unsent output a port holds.
inline constexpr std::size_t line_output_capacity = 256 * 1024;
// Output goes to the system once this much has been queued since the last
// hand-on, and at every wait.
inline constexpr std::size_t line_block_size = 4096;

enum class LineKind : std::uint8_t {
    none,      // nothing connected
    serial,    // a tty with modem lines: a serial port
    terminal,  // a tty without modem lines: a pty slave, a console
    socket,
    pipe,  // a pipe or FIFO (or a pair of them)
    other,
};

// The character format of a serial line.
enum class Parity : std::uint8_t { none, odd, even, mark, space };
struct LineFormat {
    int data_bits = 8;  // 5 to 8
    bool two_stop_bits = false;
    Parity parity = Parity::none;
    bool operator==(const LineFormat&) const = default;
};

// The modem control lines a serial port drives and the status lines it
// reads, as bits.
enum ModemLine : unsigned {
    modem_dtr = 0x01,
    modem_rts = 0x02,
    modem_cts = 0x04,
    modem_dsr = 0x08,
    modem_ring = 0x10,
    modem_carrier = 0x20,
};

// A device of the PC that holds a port's claim (see the top). Its calls
// come from the main flow.
class LineUser {
  public:
    // The port's device is about to be closed: the user stops using it (its
    // thread ends) and gives the claim back with LineDevices::release.
    virtual void let_go() = 0;
    // The process was told that its terminal hung up: the line is to lose
    // its carrier, as with a modem dropping DCD.
    virtual void hang_up() = 0;
    // Brings the port's traffic up to date now and returns when done: what
    // has arrived is taken, what was sent handed on as far as the line
    // takes it. For a wait that costs no real time (the test clock) and for
    // a reader of the far end that runs between the program's calls.
    virtual void catch_up() = 0;

  protected:
    ~LineUser() = default;
};

class LineClaim;

// What connecting a port came to. device names what was asked for (the
// path, "STDIO", "FD n"); reason is the system's text for a failure.
struct LineOpening {
    bool connected = false;
    std::string device;
    std::string reason;
};

class LineDevices {
  public:
    LineDevices();
    ~LineDevices();
    LineDevices(const LineDevices&) = delete;
    LineDevices& operator=(const LineDevices&) = delete;

    // The device of a port when no device name is given: /dev/ttyS0 for COM1.
    static std::string default_device(int port);

    // Connects a port by device name: a path (a serial tty, a pty slave; used as
    // written), "STDIO" (standard input for reading, standard output for
    // writing), "FD n" (an inherited descriptor), or empty for the default
    // device; any of them after the word TELNET speaks telnet on it (see
    // start_telnet). The words TELNET, STDIO and FD are taken in either
    // case. A descriptor or path that is neither a tty, a socket nor a pipe
    // (a regular file, /dev/null) has no caller behind it and is refused.
    // The caller's line is never the sysop's screen as well: when the device
    // is the terminal of standard input or output, the console leaves that
    // terminal alone for the rest of the run.
    LineOpening open(int port, std::string_view device_name);
    // The same decision before the line is opened (before the port is
    // known), so that nothing shown in between reaches the caller: STDIO,
    // FD 0 to 2, or a descriptor or path of that terminal.
    void keep_console_off(std::string_view device_name);
    // Connects descriptors the PC owns from now on (closed at close). A
    // second descriptor may be given for writing; -1 means the same one.
    // For a port outside 0..255 the descriptors are closed.
    void attach(int port, int read_fd, int write_fd = -1);
    // The caller is a telnet client (pc/com/telnet.h): the door's options
    // go out now, 0xFF is doubled on the way out, option talk is answered
    // and never reaches the program, and the client's Enter arrives as one
    // CR and its Backspace (DEL) as backspace (8).
    void start_telnet(int port);
    // The caller's terminal speaks UTF-8 (pc/com/utf8_line.h), or code page
    // 437 again; with UTF-8, DEL arrives as backspace as well.
    void set_utf8(int port, bool on);
    // Gives the device back and closes the PC's descriptors.
    void close(int port);
    void close_all();

    bool attached(int port) const;
    // The process was told that its terminal hung up (SIGHUP): every
    // connected line has lost its carrier, as a modem dropping DCD. False
    // when no line is connected.
    bool hang_up_all();
    // Whether a line is connected on any port (a caller may be on it).
    bool any_attached() const;
    LineKind kind(int port) const;

    // Puts the descriptors' settings back as found and stops watching the
    // port; the device stays connected, and the next use takes it again.
    void give_back(int port);
    void take(int port);
    bool taken(int port) const;

    // Looks at the line now: gathers what has arrived, and learns whether
    // the far end is still there (a hang-up, the carrier detect of a modem
    // line). Returns the carrier. Queued output stays queued: it leaves
    // with its block or at the next wait.
    bool look(int port);
    // As of the last look (or failed write). A hung-up line stays hung up
    // until it is closed; a modem's carrier detect may come back.
    bool carrier(int port) const;
    bool hung_up(int port) const;
    // Received bytes gathered by a look, not taken yet.
    bool input_waiting(int port) const;
    std::uint8_t take_input(int port);  // 0 when none waits
    bool any_input_waiting() const;

    // Queues a byte and gives back the port's state (below) afterwards, with
    // byte_queued set unless the port holds line_output_capacity unsent
    // bytes already, or its far end is gone, or nothing is connected. A
    // device given back is taken again.
    std::uint8_t put(int port, std::uint8_t byte);
    // Queues bytes as put does each, as far as there is room; gives back
    // how many were queued.
    std::size_t put_block(int port, const std::uint8_t* bytes, std::size_t count);

    // A port's state as last known, in one call (the FOSSIL answers it for
    // every byte sent): a set of these bits.
    enum StateBit : std::uint8_t {
        input_ready = 0x01,  // received bytes gathered, not taken yet
        output_full = 0x02,  // no room for one more byte's longest wire form
        output_sent = 0x04,  // nothing unsent
        carrier_up = 0x08,
        byte_queued = 0x10,  // from put only
    };
    std::uint8_t state(int port) const;
    std::size_t unsent(int port) const;
    // Gives the system what it takes now, without waiting.
    void hand_on(int port);
    void hand_on_all();
    // Throws queued output away (a tty's own output queue too).
    void purge(int port);
    // Blocks in the PC's idle step until all output is sent (a serial
    // port's own queue too). False when that will not happen: the far end
    // is gone, or a terminating signal wants the main flow back, or the
    // line took nothing for output_stall_ms (pc/wait.h): then the caller is
    // not reading, and what is queued is thrown away. A line that moves is
    // waited for as long as it moves.
    bool drain(int port);
    // Sets a tty's line rate (bits per second), exactly, whether or not it
    // is a standard one; false for other devices or a rate the system
    // refuses.
    bool set_rate(int port, long bits_per_second);

    // Hands a connected port's I/O to a device of the PC (see the top). The
    // device is taken first. An empty claim when the port has no device or
    // is claimed already.
    LineClaim claim(int port, LineUser& user);
    // Gives the claim back; the device stays connected and taken.
    void release(int port);
    bool claimed(int port) const;
    // LineUser::catch_up for every claimed port.
    void catch_up_claims();

    // For the idle step (pc/linux/wait.cpp): what to watch while it blocks.
    // Before blocking, each port's output is handed on and the next status
    // look is due. The descriptors are given by filling the arrays up to
    // their size; the count is returned.
    void before_wait();
    // Whether a look can tell something new: a wait came since the last
    // one, or it is a few ms old (pc/look_gate.h).
    bool look_due(int port) const;
    int input_descriptors(int* fds, int* ports, int room) const;
    int output_descriptors(int* fds, int* ports, int room) const;

    // Puts every taken device's settings back with async-signal-safe calls
    // only: for a crash or a second terminating signal.
    void restore_now();

    struct Port;

  private:
    // Connected and not claimed: the main flow may do the port's I/O.
    bool usable(int port) const;

    std::unique_ptr<Port[]> ports_;
    // Every port from this one on has never had a device: the walks over
    // all ports (one at every wait) end here.
    int ports_used_ = 0;
    bool restore_at_exit_ = false;
};

// The I/O of a claimed port, for the claimant's thread only (and for the
// main flow before that thread starts and after it ended).
class LineClaim {
  public:
    LineClaim() = default;
    explicit operator bool() const { return port_ != nullptr; }

    LineKind kind() const;
    int read_fd() const;
    int write_fd() const;  // the same as read_fd when one descriptor does both

    // Hands queued output on, gathers what has arrived and looks for a
    // hang-up or a dropped carrier detect. Returns the carrier.
    bool look();
    bool carrier() const;
    bool hung_up() const;
    // The far end is gone from now on (SIGHUP).
    void hang_up();

    // Takes up to room gathered bytes; the count taken.
    std::size_t take_input(std::uint8_t* into, std::size_t room);
    bool input_waiting() const;
    // Queues bytes for the line as far as there is room and hands them on;
    // gives back how many were taken. A hung-up line takes them all and
    // drops them.
    std::size_t send(const std::uint8_t* bytes, std::size_t count);
    // Gives the system what it takes now of the queued output.
    void hand_on();
    std::size_t unsent() const;

    // A serial port's settings and lines; false (or nothing) for other
    // devices and for what the system refuses. The rate is in bits per
    // second, exactly as the tty has it (pc/com/tty_rate.h).
    long rate() const;  // 0 when unknown
    bool set_rate(long bits_per_second);
    std::optional<LineFormat> format() const;
    bool set_format(const LineFormat& format);
    bool set_break(bool on);
    // ModemLine bits, or -1 when the device has no modem lines.
    int modem_lines() const;
    bool set_modem_lines(bool dtr, bool rts);

  private:
    friend class LineDevices;
    explicit LineClaim(LineDevices::Port* port) : port_(port) {}
    LineDevices::Port* port_ = nullptr;
};

extern LineDevices line_devices;

}  // namespace pc
