// The line devices on Windows: a socket handed over by the BBS (its handle
// number), a COM port by name, and the standard input and output. Nothing
// here blocks: a socket is driven by WSAEventSelect, a COM port by
// overlapped I/O, and each one's event is what the idle step waits on. The
// port table and the queues are shared (pc/com/line_device.cpp).
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h comes before windows.h.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "pc/com/line_device.h"
#include "pc/com/line_system.h"
#include "pc/windows/handles.h"

namespace pc {

namespace {

// How a device's bytes move.
enum class Way : std::uint8_t { socket, comm, standard };

// The bytes in transit through an overlapped call: the call owns them until
// it completes.
struct Transfer {
    OVERLAPPED overlapped{};
    std::uint8_t bytes[4096];
    DWORD count = 0;       // read: bytes not yet taken; write: bytes handed over
    DWORD from = 0;        // read: the first byte not yet taken
    bool pending = false;  // the call has not completed
};

}  // namespace

// One port's device and its settings as found.
struct LineDevice {
    Way way = Way::socket;
    LineKind kind = LineKind::none;

    // A socket: the one the PC uses, and the handle it was handed when that
    // one is a copy of it.
    SOCKET socket = INVALID_SOCKET;
    HANDLE handed = nullptr;
    WSAEVENT event = WSA_INVALID_EVENT;
    // FD_READ taken in by a wait that only sent, not yet followed by a read
    // (Winsock tells it only once), and FD_CLOSE seen.
    bool read_ready = false;
    bool closed = false;

    // A COM port: one handle, overlapped; a watch for its events (bytes
    // come, the carrier changes) and a write in transit.
    HANDLE handle = INVALID_HANDLE_VALUE;
    DCB found_dcb{};
    COMMTIMEOUTS found_timeouts{};
    OVERLAPPED events_watch{};
    DWORD events_seen = 0;
    bool watching = false;
    Transfer write;
    bool dtr = true;
    bool rts = true;
};

namespace {

std::once_flag winsock_started;

void start_winsock() {
    std::call_once(winsock_started, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

std::string system_text(DWORD error) {
    char text[256] = {};
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    while (length > 0 && (std::isspace(static_cast<unsigned char>(text[length - 1])) != 0 ||
                          text[length - 1] == '.'))
        --length;
    if (length == 0) return "system error " + std::to_string(error);
    return std::string(text, length);
}

HANDLE handle_of_number(int number) {
    return windows::handle_of(number);
}

bool is_socket(SOCKET s) {
    int type = 0;
    int size = sizeof type;
    return getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0;
}

// A socket the process inherited works as it is on Windows; Wine knows
// the handle but not its socket, so a copy is made for this process, which
// Winsock documents for any process, this one included.
SOCKET copy_of_socket(SOCKET handed) {
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(handed, GetCurrentProcessId(), &info) != 0) return INVALID_SOCKET;
    return WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                      WSA_FLAG_OVERLAPPED);
}

bool is_comm(HANDLE handle) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetCommState(handle, &dcb) != 0;
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// Whether a handle can carry a call: a socket or a COM port. A disk file
// or NUL has no caller at its far end.
bool is_line(HANDLE handle) {
    start_winsock();
    const SOCKET s = reinterpret_cast<SOCKET>(handle);
    if (is_socket(s)) return true;
    WSAPROTOCOL_INFOW info{};
    if (WSAGetLastError() == WSAENOTSOCK &&
        WSADuplicateSocketW(s, GetCurrentProcessId(), &info) == 0) {
        // The copy described is made for real by adopt_device; this one is
        // taken up and let go, so that nothing of it stays behind.
        const SOCKET copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                       &info, 0, WSA_FLAG_OVERLAPPED);
        if (copy != INVALID_SOCKET) closesocket(copy);
        return true;
    }
    return is_comm(handle);
}

bool is_console_terminal(HANDLE handle) {
    return handle == GetStdHandle(STD_INPUT_HANDLE) || handle == GetStdHandle(STD_OUTPUT_HANDLE) ||
           is_console(handle);
}

// Not handed on to the programs the door starts.
void keep_from_children(HANDLE handle) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
}

// A TCP caller gets each send at once, as on every system.
void send_without_delay(SOCKET s) {
    WSAPROTOCOL_INFOW info{};
    int size = sizeof info;
    if (getsockopt(s, SOL_SOCKET, SO_PROTOCOL_INFOW, reinterpret_cast<char*>(&info), &size) != 0 ||
        info.iProtocol != IPPROTO_TCP)
        return;
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void adopt_socket(LineDevice& device, HANDLE handed) {
    device.way = Way::socket;
    device.kind = LineKind::socket;
    device.socket = reinterpret_cast<SOCKET>(handed);
    if (!is_socket(device.socket)) {
        device.socket = copy_of_socket(device.socket);
        device.handed = handed;
        keep_from_children(handed);
    }
    keep_from_children(reinterpret_cast<HANDLE>(device.socket));
    device.event = WSACreateEvent();
    send_without_delay(device.socket);
}

// What Winsock has told since the last look; the event is reset.
void take_socket_news(LineDevice& device) {
    WSANETWORKEVENTS news{};
    if (WSAEnumNetworkEvents(device.socket, device.event, &news) != 0) return;
    if ((news.lNetworkEvents & FD_READ) != 0) device.read_ready = true;
    if ((news.lNetworkEvents & FD_CLOSE) != 0) device.closed = true;
}

// ---------------------------------------------------------------------------
// A COM port

void adopt_comm(LineDevice& device, HANDLE handle) {
    device.way = Way::comm;
    device.kind = LineKind::serial;
    device.handle = handle;
    keep_from_children(handle);
    device.found_dcb.DCBlength = sizeof device.found_dcb;
    GetCommState(handle, &device.found_dcb);
    GetCommTimeouts(handle, &device.found_timeouts);
    device.events_watch.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    device.write.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    device.dtr = device.found_dcb.fDtrControl != DTR_CONTROL_DISABLE;
    device.rts = device.found_dcb.fRtsControl != RTS_CONTROL_DISABLE;
}

// Waits (overlapped) for bytes to come or the carrier to change; a watch
// that ends at once is taken as news at the next look.
void watch_comm(LineDevice& device) {
    if (device.watching) return;
    ResetEvent(device.events_watch.hEvent);
    device.events_seen = 0;
    if (WaitCommEvent(device.handle, &device.events_seen, &device.events_watch) ||
        GetLastError() == ERROR_IO_PENDING) {
        device.watching = true;
        // Done at once: the event was set by the call.
    }
}

// Whether the watch has ended (and a new one is to start).
void take_comm_news(LineDevice& device) {
    if (!device.watching) return;
    DWORD ignored = 0;
    if (GetOverlappedResult(device.handle, &device.events_watch, &ignored, FALSE) ||
        GetLastError() != ERROR_IO_INCOMPLETE)
        device.watching = false;
}

// The raw mode of a call: bytes as they are, 8 data bits, no parity, one
// stop bit, no XON/XOFF; the rate, DTR and hardware flow control stay as
// the BBS set them. Reads give what is there and never wait.
void take_comm(LineDevice& device) {
    DCB raw = device.found_dcb;
    raw.fBinary = TRUE;
    raw.fParity = FALSE;
    raw.ByteSize = 8;
    raw.Parity = NOPARITY;
    raw.StopBits = ONESTOPBIT;
    raw.fOutX = FALSE;
    raw.fInX = FALSE;
    raw.fErrorChar = FALSE;
    raw.fNull = FALSE;
    raw.fAbortOnError = FALSE;
    SetCommState(device.handle, &raw);
    COMMTIMEOUTS at_once{};
    at_once.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(device.handle, &at_once);
    SetCommMask(device.handle, EV_RXCHAR | EV_RLSD | EV_ERR);
    // A watch ended when the device was given back starts again.
    take_comm_news(device);
    watch_comm(device);
}

// The settings back as found, except that DTR is never dropped.
void give_back_comm(const LineDevice& device) {
    SetCommMask(device.handle, 0);  // ends the watch
    DCB found = device.found_dcb;
    if (device.dtr && found.fDtrControl == DTR_CONTROL_DISABLE)
        found.fDtrControl = DTR_CONTROL_ENABLE;
    SetCommState(device.handle, &found);
    COMMTIMEOUTS timeouts = device.found_timeouts;
    SetCommTimeouts(device.handle, &timeouts);
}

// A write completed frees the device's buffer for the next part.
bool write_done(LineDevice& device) {
    Transfer& w = device.write;
    if (!w.pending) return true;
    DWORD sent = 0;
    if (GetOverlappedResult(device.handle, &w.overlapped, &sent, FALSE)) {
        w.pending = false;
        return true;
    }
    if (GetLastError() == ERROR_IO_INCOMPLETE) return false;
    w.pending = false;
    return true;
}

long write_comm(LineDevice& device, const std::uint8_t* first, std::size_t first_count,
                const std::uint8_t* second, std::size_t second_count) {
    if (!write_done(device)) return 0;
    Transfer& w = device.write;
    const std::size_t from_first = std::min(first_count, sizeof w.bytes);
    const std::size_t from_second = std::min(second_count, sizeof w.bytes - from_first);
    std::memcpy(w.bytes, first, from_first);
    std::memcpy(w.bytes + from_first, second, from_second);
    w.count = static_cast<DWORD>(from_first + from_second);
    ResetEvent(w.overlapped.hEvent);
    if (!WriteFile(device.handle, w.bytes, w.count, nullptr, &w.overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) return -1;
        w.pending = true;
    }
    return static_cast<long>(w.count);
}

long read_comm(LineDevice& device, std::uint8_t* into, std::size_t room) {
    OVERLAPPED call{};
    call.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD got = 0;
    // The timeouts make the read give what is there at once.
    bool done = ReadFile(device.handle, into, static_cast<DWORD>(room), nullptr, &call) != 0 ||
                GetLastError() == ERROR_IO_PENDING;
    done = done && GetOverlappedResult(device.handle, &call, &got, TRUE) != 0;
    CloseHandle(call.hEvent);
    if (!done) return -1;
    return static_cast<long>(got);
}

std::size_t comm_queued(const LineDevice& device) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(device.handle, &errors, &status)) return 0;
    return status.cbOutQue + (device.write.pending ? device.write.count : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared part's calls

long write_device(LineDevice& device, const std::uint8_t* first, std::size_t first_count,
                  const std::uint8_t* second, std::size_t second_count) {
    if (device.way == Way::comm)
        return write_comm(device, first, first_count, second, second_count);
    take_socket_news(device);
    WSABUF parts[2] = {{static_cast<ULONG>(first_count),
                        reinterpret_cast<char*>(const_cast<std::uint8_t*>(first))},
                       {static_cast<ULONG>(second_count),
                        reinterpret_cast<char*>(const_cast<std::uint8_t*>(second))}};
    DWORD sent = 0;
    if (WSASend(device.socket, parts, second_count > 0 ? 2 : 1, &sent, 0, nullptr, nullptr) == 0)
        return sent > 0 ? static_cast<long>(sent) : -1;
    // A full socket tells again (FD_WRITE) once it has room.
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

long read_device(LineDevice& device, std::uint8_t* into, std::size_t room) {
    if (device.way == Way::comm) return read_comm(device, into, room);
    device.read_ready = false;
    const int n = recv(device.socket, reinterpret_cast<char*>(into), static_cast<int>(room), 0);
    if (n > 0) return n;
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    return -1;
}

DeviceLook look_at_device(LineDevice& device) {
    DeviceLook now;
    if (device.way == Way::comm) {
        take_comm_news(device);
        DWORD errors = 0;
        COMSTAT status{};
        if (ClearCommError(device.handle, &errors, &status)) {
            now.readable = status.cbInQue > 0;
        } else {
            now.gone = true;
        }
        watch_comm(device);
        return now;
    }
    take_socket_news(device);
    // A read tells what a look cannot: whether bytes wait (an empty read
    // costs nothing on a non-blocking socket).
    now.readable = true;
    now.gone = device.closed;
    return now;
}

std::optional<bool> device_carrier_detect(const LineDevice& device) {
    if (device.way != Way::comm) return std::nullopt;
    DWORD status = 0;
    return GetCommModemStatus(device.handle, &status) != 0 && (status & MS_RLSD_ON) != 0;
}

void purge_device(LineDevice& device) {
    if (device.way == Way::comm) PurgeComm(device.handle, PURGE_TXABORT | PURGE_TXCLEAR);
}

std::size_t device_queued(const LineDevice& device) {
    return device.way == Way::comm ? comm_queued(device) : 0;
}

int device_read_waitable(const LineDevice& device) {
    if (device.way == Way::comm) return windows::int_of(device.events_watch.hEvent);
    // What an earlier look took in and nothing has read yet sets the event
    // again, for the wait that reads.
    if (device.read_ready || device.closed) SetEvent(device.event);
    return windows::int_of(device.event);
}

int device_write_waitable(const LineDevice& device) {
    if (device.way == Way::comm) return windows::int_of(device.write.overlapped.hEvent);
    return windows::int_of(device.event);
}

void take_device(LineDevice& device) {
    if (device.way == Way::comm) {
        take_comm(device);
        return;
    }
    // Non-blocking from now on, and the event set for what the line tells.
    WSAEventSelect(device.socket, device.event, FD_READ | FD_WRITE | FD_CLOSE);
}

void give_back_device(const LineDevice& device) {
    if (device.way == Way::comm) {
        give_back_comm(device);
        return;
    }
    // Blocking again, as a BBS hands a socket to its doors.
    WSAEventSelect(device.socket, nullptr, 0);
    u_long blocking = 0;
    ioctlsocket(device.socket, FIONBIO, &blocking);
}

LineDevicePtr adopt_device(int read_fd, int write_fd, LineKind& kind) {
    (void)write_fd;  // one handle does both on Windows
    start_winsock();
    LineDevicePtr device(new LineDevice);
    const HANDLE handle = handle_of_number(read_fd);
    if (is_comm(handle)) {
        adopt_comm(*device, handle);
    } else {
        adopt_socket(*device, handle);
    }
    kind = device->kind;
    return device;
}

void LineDeviceCloser::operator()(LineDevice* device) const {
    if (device->way == Way::comm) {
        CancelIo(device->handle);
        CloseHandle(device->handle);
        CloseHandle(device->events_watch.hEvent);
        CloseHandle(device->write.overlapped.hEvent);
    } else {
        if (device->event != WSA_INVALID_EVENT) WSACloseEvent(device->event);
        if (device->socket != INVALID_SOCKET) closesocket(device->socket);
        if (device->handed != nullptr) CloseHandle(device->handed);
    }
    delete device;
}

void close_descriptors(int read_fd, int write_fd) {
    for (int number : {read_fd, write_fd}) {
        if (number < 0) continue;
        const HANDLE handle = handle_of_number(number);
        if (closesocket(reinterpret_cast<SOCKET>(handle)) != 0) CloseHandle(handle);
    }
}

std::string LineDevices::default_device(int port) {
    return "COM" + std::to_string(port + 1);
}

namespace {

DeviceFound failed(DWORD error) {
    DeviceFound found;
    found.reason = system_text(error);
    return found;
}

DeviceFound not_a_line() {
    DeviceFound found;
    found.reason = "a file, not a line";
    return found;
}

DeviceFound found_line(HANDLE handle) {
    DeviceFound found;
    found.read_fd = windows::int_of(handle);
    found.console_terminal = is_console_terminal(handle);
    return found;
}

// A COM port's name as the system opens it: COM1 as \\.\COM1, which also
// reaches COM10 and above.
std::wstring device_path(const std::string& name) {
    std::string path = name;
    if (path.size() > 3 && (path[0] == 'C' || path[0] == 'c') &&
        (path[1] == 'O' || path[1] == 'o') && (path[2] == 'M' || path[2] == 'm'))
        path = "\\\\.\\" + path;
    return std::wstring(path.begin(), path.end());
}

}  // namespace

bool inherited_is_console_terminal(int number) {
    return number >= 0 && is_console_terminal(handle_of_number(number));
}

bool named_is_console_terminal(const std::string& name) {
    return name == "CON" || name == "CONIN$" || name == "CONOUT$";
}

std::string invalid_port_reason() {
    return system_text(ERROR_INVALID_PARAMETER);
}

DeviceFound open_standard_device() {
    DeviceFound found;
    found.reason = "not yet a line on this system";
    return found;
}

DeviceFound open_inherited_device(int number) {
    start_winsock();
    if (number < 0) return failed(ERROR_INVALID_HANDLE);
    const HANDLE handle = handle_of_number(number);
    if (is_line(handle)) return found_line(handle);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) return failed(ERROR_INVALID_HANDLE);
    return not_a_line();
}

DeviceFound open_named_device(const std::string& name) {
    const std::wstring path = device_path(name);
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed(GetLastError());
    if (!is_comm(handle)) {
        CloseHandle(handle);
        return not_a_line();
    }
    return found_line(handle);
}

bool LineDevices::set_rate(int port, long bits_per_second) {
    if (!usable(port)) return false;
    LineClaim claim(&ports_[port]);
    return claim.set_rate(bits_per_second);
}

// ---------------------------------------------------------------------------
// A claimed serial port's settings and lines

long LineClaim::rate() const {
    const LineDevice& device = *port_->device;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (device.way != Way::comm || !GetCommState(device.handle, &dcb)) return 0;
    return static_cast<long>(dcb.BaudRate);
}

bool LineClaim::set_rate(long bits_per_second) {
    LineDevice& device = *port_->device;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (device.way != Way::comm || bits_per_second <= 0 || !GetCommState(device.handle, &dcb))
        return false;
    dcb.BaudRate = static_cast<DWORD>(bits_per_second);
    return SetCommState(device.handle, &dcb) != 0;
}

std::optional<LineFormat> LineClaim::format() const {
    const LineDevice& device = *port_->device;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (device.way != Way::comm || !GetCommState(device.handle, &dcb)) return std::nullopt;
    LineFormat f;
    f.data_bits = std::clamp<int>(dcb.ByteSize, 5, 8);
    f.two_stop_bits = dcb.StopBits != ONESTOPBIT;
    constexpr Parity parities[] = {Parity::none, Parity::odd, Parity::even, Parity::mark,
                                   Parity::space};
    f.parity = dcb.Parity <= SPACEPARITY ? parities[dcb.Parity] : Parity::none;
    return f;
}

bool LineClaim::set_format(const LineFormat& format) {
    LineDevice& device = *port_->device;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (device.way != Way::comm || !GetCommState(device.handle, &dcb)) return false;
    constexpr BYTE parities[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
    dcb.ByteSize = static_cast<BYTE>(std::clamp(format.data_bits, 5, 8));
    dcb.StopBits = format.two_stop_bits ? TWOSTOPBITS : ONESTOPBIT;
    dcb.Parity = parities[static_cast<int>(format.parity)];
    dcb.fParity = format.parity != Parity::none;
    return SetCommState(device.handle, &dcb) != 0;
}

bool LineClaim::set_break(bool on) {
    const LineDevice& device = *port_->device;
    if (device.way != Way::comm) return false;
    return (on ? SetCommBreak(device.handle) : ClearCommBreak(device.handle)) != 0;
}

int LineClaim::modem_lines() const {
    const LineDevice& device = *port_->device;
    DWORD status = 0;
    if (device.way != Way::comm || !GetCommModemStatus(device.handle, &status)) return -1;
    // Windows reads the status lines only; DTR and RTS are as last set.
    unsigned bits = 0;
    if (device.dtr) bits |= modem_dtr;
    if (device.rts) bits |= modem_rts;
    if (status & MS_CTS_ON) bits |= modem_cts;
    if (status & MS_DSR_ON) bits |= modem_dsr;
    if (status & MS_RING_ON) bits |= modem_ring;
    if (status & MS_RLSD_ON) bits |= modem_carrier;
    return static_cast<int>(bits);
}

bool LineClaim::set_modem_lines(bool dtr, bool rts) {
    LineDevice& device = *port_->device;
    if (device.way != Way::comm) return false;
    const bool ok = EscapeCommFunction(device.handle, dtr ? SETDTR : CLRDTR) != 0;
    const bool rts_ok = EscapeCommFunction(device.handle, rts ? SETRTS : CLRRTS) != 0;
    if (ok) device.dtr = dtr;
    if (rts_ok) device.rts = rts;
    return ok && rts_ok;
}

}  // namespace pc
