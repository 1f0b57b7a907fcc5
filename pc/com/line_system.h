// What the line devices' shared part (pc/com/line_device.cpp: the port
// table, the queues, the state bits, telnet and UTF-8, drain) asks of each
// system's side (pc/linux/com/line_device.cpp): finding and opening a
// device, taking it and giving it back as found, and moving bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pc/com/line_device.h"
#include "pc/com/telnet.h"
#include "pc/com/utf8_line.h"
#include "pc/look_gate.h"

namespace pc {

// The system's record of one port's device: its descriptors and their
// settings as found.
struct LineDevice;
// Closes the PC's own descriptors of a device (its settings already given
// back).
struct LineDeviceCloser {
    void operator()(LineDevice* device) const;
};
using LineDevicePtr = std::unique_ptr<LineDevice, LineDeviceCloser>;

// One port's cable and what is in transit on it.
struct LineDevices::Port {
    LineDevicePtr device;
    LineKind kind = LineKind::none;
    bool taken = false;
    bool hung_up = false;
    bool dcd = true;  // the carrier detect at the last look
    // When a status call looks at the line again (pc/look_gate.h).
    LookGate look_gate;
    // The device of the PC that holds the port's claim, if one does.
    LineUser* user = nullptr;

    // Output: a ring of line_output_capacity bytes.
    std::unique_ptr<std::uint8_t[]> out;
    std::size_t out_head = 0;
    std::size_t out_count = 0;
    std::size_t since_hand_on = 0;

    // Input gathered by a look.
    std::array<std::uint8_t, 1024> in{};
    std::size_t in_begin = 0;
    std::size_t in_end = 0;

    // What the caller's side speaks over the bytes, when not plain bytes.
    std::optional<Telnet> telnet;
    std::optional<Utf8Line> utf8;

    bool connected() const { return device != nullptr; }
    bool live() const { return connected() && taken && !hung_up; }
};

// ---------------------------------------------------------------------------
// Finding and opening a device

// What opening a device name came to: the descriptors the PC owns from now
// on, or why there are none.
struct DeviceFound {
    int read_fd = -1;
    int write_fd = -1;  // -1: read_fd does both
    std::string reason;
    // The device is the sysop's terminal, which the console then leaves to
    // the line.
    bool console_terminal = false;
};

// A device refused, and why; one that is neither of the lines there are
// (a regular file, a null device) has no caller behind it.
inline DeviceFound refused(std::string reason) {
    DeviceFound found;
    found.reason = std::move(reason);
    return found;
}
inline DeviceFound not_a_line() {
    return refused("a file, not a line");
}

// The standard input and output.
DeviceFound open_standard_device();
// A descriptor (a handle) the process inherited, by its number.
DeviceFound open_inherited_device(int number);
// A device by its path or name.
DeviceFound open_named_device(const std::string& name);
// Whether an inherited descriptor's number, or a device's name, is the
// sysop's terminal, before it is opened.
bool inherited_is_console_terminal(int number);
bool named_is_console_terminal(const std::string& name);
// The system's text for a port number outside the table.
std::string invalid_port_reason();
// Closes descriptors the PC was given for a port that cannot take them.
void close_descriptors(int read_fd, int write_fd);

// Makes the record of descriptors the PC owns from now on (write_fd may be
// read_fd), noting their settings as found; the kind of line is learnt.
LineDevicePtr adopt_device(int read_fd, int write_fd, LineKind& kind);

// ---------------------------------------------------------------------------
// Taking and giving back

void take_device(LineDevice& device);
// The settings back as found. Async-signal-safe (a crash, a second
// terminating signal).
void give_back_device(const LineDevice& device);

// ---------------------------------------------------------------------------
// Moving bytes; none of these waits

// Hands the system what it takes now of two parts of the output ring.
// Gives back how many bytes it took; 0 when the line is full; -1 when it
// cannot carry a byte any more (the far end gone).
long write_device(LineDevice& device, const std::uint8_t* first, std::size_t first_count,
                  const std::uint8_t* second, std::size_t second_count);
// Reads what has arrived, up to room: the count; 0 when nothing is there;
// -1 when the far end is gone.
long read_device(LineDevice& device, std::uint8_t* into, std::size_t room);
// Whether input waits, and whether the far end has gone, now.
struct DeviceLook {
    bool readable = false;
    bool gone = false;
};
DeviceLook look_at_device(LineDevice& device);
// A modem line's carrier detect now; nothing for a line without one.
std::optional<bool> device_carrier_detect(const LineDevice& device);
// Throws away what the device itself still holds to send.
void purge_device(LineDevice& device);
// How many bytes the device itself still holds to send (a serial port's
// queue, which flow control may hold).
std::size_t device_queued(const LineDevice& device);
// What the idle step waits on for input and for room to send.
int device_read_waitable(const LineDevice& device);
int device_write_waitable(const LineDevice& device);

}  // namespace pc
