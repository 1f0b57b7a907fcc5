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
enum class Way : std::uint8_t { socket, comm, pumped };

// The bytes in transit through an overlapped call: the call owns them until
// it completes.
struct Transfer {
    OVERLAPPED overlapped{};
    std::uint8_t bytes[4096];
    DWORD count = 0;       // read: bytes not yet taken; write: bytes handed over
    DWORD from = 0;        // read: the first byte not yet taken
    bool pending = false;  // the call has not completed
};

// Bytes moved by a thread of their own through a handle that has no
// overlapped I/O (an anonymous pipe, the console): the thread blocks on the
// handle, the main flow takes and gives bytes through the buffer without
// waiting. ready is set while the main flow has something to do (bytes
// read, or room to write), work while the thread has.
struct Pump {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE thread = nullptr;
    HANDLE ready = nullptr;
    HANDLE work = nullptr;
    std::mutex lock;
    std::uint8_t bytes[4096];
    std::size_t count = 0;
    bool ended = false;  // the handle failed: the far end is gone
    bool stop = false;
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

    // The standard input and output: a pipe or the console, each moved by
    // a pump, and the console's modes as found.
    Pump input;
    Pump output;
    std::optional<DWORD> input_mode;
    std::optional<DWORD> output_mode;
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

// ---------------------------------------------------------------------------
// A pipe or the console, moved by pumps

DWORD WINAPI pump_in(void* argument) {
    Pump& pump = *static_cast<Pump*>(argument);
    std::uint8_t bytes[sizeof pump.bytes];
    for (;;) {
        WaitForSingleObject(pump.work, INFINITE);
        std::size_t room;
        {
            std::lock_guard<std::mutex> hold(pump.lock);
            if (pump.stop) return 0;
            room = sizeof pump.bytes - pump.count;
            if (room == 0) {
                ResetEvent(pump.work);
                continue;
            }
        }
        DWORD got = 0;
        const bool ok = ReadFile(pump.handle, bytes, static_cast<DWORD>(room), &got, nullptr) != 0;
        std::lock_guard<std::mutex> hold(pump.lock);
        if (!ok) {
            pump.ended = true;
            SetEvent(pump.ready);
            return 0;
        }
        std::memcpy(pump.bytes + pump.count, bytes, got);
        pump.count += got;
        if (pump.count > 0) SetEvent(pump.ready);
    }
}

DWORD WINAPI pump_out(void* argument) {
    Pump& pump = *static_cast<Pump*>(argument);
    std::uint8_t bytes[sizeof pump.bytes];
    for (;;) {
        WaitForSingleObject(pump.work, INFINITE);
        std::size_t count;
        {
            std::lock_guard<std::mutex> hold(pump.lock);
            if (pump.stop && pump.count == 0) return 0;
            count = pump.count;
            if (count == 0) {
                ResetEvent(pump.work);
                continue;
            }
            std::memcpy(bytes, pump.bytes, count);
        }
        DWORD wrote = 0;
        const bool ok =
            WriteFile(pump.handle, bytes, static_cast<DWORD>(count), &wrote, nullptr) != 0;
        std::lock_guard<std::mutex> hold(pump.lock);
        if (!ok) {
            pump.ended = true;
            SetEvent(pump.ready);
            return 0;
        }
        std::memmove(pump.bytes, pump.bytes + wrote, pump.count - wrote);
        pump.count -= wrote;
        SetEvent(pump.ready);
    }
}

void start_pump(Pump& pump, HANDLE handle, LPTHREAD_START_ROUTINE body, bool has_work) {
    pump.handle = handle;
    pump.ready = CreateEventW(nullptr, TRUE, !has_work, nullptr);
    pump.work = CreateEventW(nullptr, TRUE, has_work, nullptr);
    pump.thread = CreateThread(nullptr, 0, body, &pump, 0, nullptr);
}

// Ends the pump's thread: what it still holds to write goes first, for up
// to flush_ms. A thread that does not end (a read the system does not let
// go of) keeps its handle and its pump, which are then not freed: false.
bool stop_pump(Pump& pump, DWORD flush_ms) {
    if (pump.thread == nullptr) return true;
    {
        std::lock_guard<std::mutex> hold(pump.lock);
        pump.stop = true;
    }
    SetEvent(pump.work);
    if (WaitForSingleObject(pump.thread, flush_ms) != WAIT_OBJECT_0) {
        CancelSynchronousIo(pump.thread);
        if (WaitForSingleObject(pump.thread, 200) != WAIT_OBJECT_0) return false;
    }
    CloseHandle(pump.thread);
    CloseHandle(pump.handle);
    CloseHandle(pump.ready);
    CloseHandle(pump.work);
    return true;
}

long pump_take(Pump& pump, std::uint8_t* into, std::size_t room) {
    std::lock_guard<std::mutex> hold(pump.lock);
    const std::size_t n = std::min(room, pump.count);
    std::memcpy(into, pump.bytes, n);
    std::memmove(pump.bytes, pump.bytes + n, pump.count - n);
    pump.count -= n;
    if (pump.count == 0 && !pump.ended) ResetEvent(pump.ready);
    SetEvent(pump.work);
    if (n > 0) return static_cast<long>(n);
    return pump.ended ? -1 : 0;
}

long pump_give(Pump& pump, const std::uint8_t* first, std::size_t first_count,
               const std::uint8_t* second, std::size_t second_count) {
    std::lock_guard<std::mutex> hold(pump.lock);
    if (pump.ended) return -1;
    const std::size_t room = sizeof pump.bytes - pump.count;
    const std::size_t from_first = std::min(first_count, room);
    const std::size_t from_second = std::min(second_count, room - from_first);
    std::memcpy(pump.bytes + pump.count, first, from_first);
    std::memcpy(pump.bytes + pump.count + from_first, second, from_second);
    pump.count += from_first + from_second;
    if (pump.count == sizeof pump.bytes) ResetEvent(pump.ready);
    if (pump.count > 0) SetEvent(pump.work);
    return static_cast<long>(from_first + from_second);
}

std::size_t pump_holds(Pump& pump) {
    std::lock_guard<std::mutex> hold(pump.lock);
    return pump.ended ? 0 : pump.count;
}

bool pump_ended(Pump& pump) {
    std::lock_guard<std::mutex> hold(pump.lock);
    return pump.ended;
}

std::optional<DWORD> console_mode(HANDLE handle) {
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) return std::nullopt;
    return mode;
}

void adopt_pumped(LineDevice& device, HANDLE read, HANDLE write) {
    device.way = Way::pumped;
    device.input_mode = console_mode(read);
    device.output_mode = console_mode(write);
    device.kind = device.input_mode || device.output_mode ? LineKind::terminal : LineKind::pipe;
    keep_from_children(read);
    keep_from_children(write);
    start_pump(device.input, read, pump_in, true);
    start_pump(device.output, write, pump_out, false);
}

// The raw mode of a console as the line: the caller's keys as bytes (no
// line editing, no echo, no Ctrl-C), and what is sent as terminal
// sequences.
void take_pumped(LineDevice& device) {
    if (device.input_mode) SetConsoleMode(device.input.handle, ENABLE_VIRTUAL_TERMINAL_INPUT);
    if (device.output_mode)
        SetConsoleMode(device.output.handle, ENABLE_PROCESSED_OUTPUT |
                                                 ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                                 DISABLE_NEWLINE_AUTO_RETURN);
}

void give_back_pumped(const LineDevice& device) {
    if (device.input_mode) SetConsoleMode(device.input.handle, *device.input_mode);
    if (device.output_mode) SetConsoleMode(device.output.handle, *device.output_mode);
}

bool is_pipe_or_console(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_PIPE || is_console(handle);
}

// ---------------------------------------------------------------------------
// A socket's calls

long write_socket(LineDevice& device, const std::uint8_t* first, std::size_t first_count,
                  const std::uint8_t* second, std::size_t second_count) {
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

long read_socket(LineDevice& device, std::uint8_t* into, std::size_t room) {
    device.read_ready = false;
    const int n = recv(device.socket, reinterpret_cast<char*>(into), static_cast<int>(room), 0);
    if (n > 0) return n;
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    return -1;
}

DeviceLook look_at_socket(LineDevice& device) {
    take_socket_news(device);
    // A read tells what a look cannot: whether bytes wait (an empty read
    // costs nothing on a non-blocking socket).
    return {.readable = true, .gone = device.closed};
}

DeviceLook look_at_comm(LineDevice& device) {
    DeviceLook now;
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

DeviceLook look_at_pumped(LineDevice& device) {
    const bool ended = pump_ended(device.input) || pump_ended(device.output);
    return {.readable = WaitForSingleObject(device.input.ready, 0) == WAIT_OBJECT_0, .gone = ended};
}

int comm_read_waitable(const LineDevice& device) {
    // Bytes that came before the watch started do not end it.
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(device.handle, &errors, &status) && status.cbInQue > 0)
        SetEvent(device.events_watch.hEvent);
    return windows::int_of(device.events_watch.hEvent);
}

int socket_read_waitable(const LineDevice& device) {
    // What an earlier look took in and nothing has read yet sets the event
    // again, for the wait that reads.
    if (device.read_ready || device.closed) SetEvent(device.event);
    return windows::int_of(device.event);
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared part's calls

long write_device(LineDevice& device, const std::uint8_t* first, std::size_t first_count,
                  const std::uint8_t* second, std::size_t second_count) {
    switch (device.way) {
        case Way::comm:
            return write_comm(device, first, first_count, second, second_count);
        case Way::pumped:
            return pump_give(device.output, first, first_count, second, second_count);
        case Way::socket:
            break;
    }
    return write_socket(device, first, first_count, second, second_count);
}

long read_device(LineDevice& device, std::uint8_t* into, std::size_t room) {
    switch (device.way) {
        case Way::comm:
            return read_comm(device, into, room);
        case Way::pumped:
            return pump_take(device.input, into, room);
        case Way::socket:
            break;
    }
    return read_socket(device, into, room);
}

DeviceLook look_at_device(LineDevice& device) {
    switch (device.way) {
        case Way::comm:
            return look_at_comm(device);
        case Way::pumped:
            return look_at_pumped(device);
        case Way::socket:
            break;
    }
    return look_at_socket(device);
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
    switch (device.way) {
        case Way::comm:
            return comm_queued(device);
        case Way::pumped:
            // What the pump holds is lost if the process ends first.
            return pump_holds(const_cast<Pump&>(device.output));
        case Way::socket:
            break;
    }
    return 0;
}

int device_read_waitable(const LineDevice& device) {
    switch (device.way) {
        case Way::comm:
            return comm_read_waitable(device);
        case Way::pumped:
            return windows::int_of(device.input.ready);
        case Way::socket:
            break;
    }
    return socket_read_waitable(device);
}

int device_write_waitable(const LineDevice& device) {
    switch (device.way) {
        case Way::comm:
            return windows::int_of(device.write.overlapped.hEvent);
        case Way::pumped:
            return windows::int_of(device.output.ready);
        case Way::socket:
            break;
    }
    return windows::int_of(device.event);
}

void take_device(LineDevice& device) {
    switch (device.way) {
        case Way::comm:
            take_comm(device);
            return;
        case Way::pumped:
            take_pumped(device);
            return;
        case Way::socket:
            // Non-blocking from now on, and the event set for what the line
            // tells.
            WSAEventSelect(device.socket, device.event, FD_READ | FD_WRITE | FD_CLOSE);
            return;
    }
}

void give_back_device(const LineDevice& device) {
    switch (device.way) {
        case Way::comm:
            give_back_comm(device);
            return;
        case Way::pumped:
            give_back_pumped(device);
            return;
        case Way::socket: {
            // Blocking again, as a BBS hands a socket to its doors.
            WSAEventSelect(device.socket, nullptr, 0);
            u_long blocking = 0;
            ioctlsocket(device.socket, FIONBIO, &blocking);
            return;
        }
    }
}

LineDevicePtr adopt_device(int read_fd, int write_fd, LineKind& kind) {
    start_winsock();
    LineDevicePtr device(new LineDevice);
    const HANDLE read = handle_of_number(read_fd);
    const HANDLE write = handle_of_number(write_fd);
    if (is_comm(read)) {
        adopt_comm(*device, read);
    } else if (read != write || !is_line(read)) {
        adopt_pumped(*device, read, write);
    } else {
        adopt_socket(*device, read);
    }
    kind = device->kind;
    return device;
}

void LineDeviceCloser::operator()(LineDevice* device) const {
    switch (device->way) {
        case Way::comm:
            CancelIo(device->handle);
            CloseHandle(device->handle);
            CloseHandle(device->events_watch.hEvent);
            CloseHandle(device->write.overlapped.hEvent);
            break;
        case Way::pumped: {
            // What is still to be written goes first, for a moment.
            constexpr DWORD flush_ms = 1000;
            const bool output_stopped = stop_pump(device->output, flush_ms);
            if (!stop_pump(device->input, 0) || !output_stopped) return;
            break;
        }
        case Way::socket:
            if (device->event != WSA_INVALID_EVENT) WSACloseEvent(device->event);
            if (device->socket != INVALID_SOCKET) closesocket(device->socket);
            if (device->handed != nullptr) CloseHandle(device->handed);
            break;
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
    return refused(system_text(error));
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

// A copy of a standard handle for the PC's own: the process's stays as it
// is, and closing the line later leaves it open.
HANDLE copy_of_standard(DWORD which) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(which), GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

DeviceFound open_standard_device() {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE})
        if (!is_pipe_or_console(GetStdHandle(which))) return not_a_line();
    const HANDLE read = copy_of_standard(STD_INPUT_HANDLE);
    if (read == nullptr) return failed(GetLastError());
    const HANDLE write = copy_of_standard(STD_OUTPUT_HANDLE);
    if (write == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(read);
        return failed(error);
    }
    DeviceFound found = found_line(read);
    found.write_fd = windows::int_of(write);
    found.console_terminal = true;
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
