// The viewer's socket on Windows, a named pipe that only the door's user
// may open: the door keeps one instance waiting for a viewer and one for
// the viewer attached, each with its reads and writes overlapped, so that
// the door never blocks on a slow viewer and the idle step waits on their
// events. The messages are those of pc/viewer_port.cpp.
//
// The pipe's DACL grants the door's user alone, and that user owns it:
// no other user, administrators and SYSTEM included, is given access (an
// administrator gets in only by taking ownership, on purpose), since the
// viewer's keys are the sysop's own. The first instance is made with
// FILE_FLAG_FIRST_PIPE_INSTANCE, so a program that took the name first is
// found out rather than joined, and the name is never let go while the
// door runs: the next waiting instance is made before the last one goes
// on to a viewer. Clients of other machines are refused.
//
// No shell is relayed to a viewer here: a shell the sysop starts from the
// viewer has no terminal of its own there (open_shell_terminal() fails
// with ENOSYS).
#include "pc/viewer_port.h"

#include <aclapi.h>
#include <windows.h>

#include <cerrno>
#include <memory>

#include "pc/keyboard.h"
#include "pc/wait.h"
#include "pc/windows/handles.h"
#include "pc/windows/viewer_pipe.h"

namespace pc {

namespace windows {

std::wstring viewer_pipe_name(const std::string& path) {
    // The programs' texts and arguments are in the ANSI code page.
    std::wstring wide(path.size() + 1, L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    std::wstring whole(MAX_PATH, L'\0');
    DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(whole.size()), whole.data(), nullptr);
    if (length >= whole.size()) {
        whole.resize(length);
        length = GetFullPathNameW(wide.c_str(), length, whole.data(), nullptr);
    }
    whole.resize(length != 0 && length < whole.size() ? length : 0);
    if (whole.empty()) whole = wide;
    for (wchar_t& c : whole) {
        if (c == L'\\') c = L'/';
    }
    return L"\\\\.\\pipe\\flipstk:" + whole;
}

}  // namespace windows

namespace {

using windows::int_of;

std::string narrow(const std::wstring& wide) {
    std::string text(wide.size() * 2 + 1, '\0');
    text.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr)));
    return text;
}

// The system's words for an error, without the closing full stop.
std::string system_reason(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length != 0 ? std::string(text, length) : "";
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                               reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

// The user a process runs as (its token's user SID), or empty.
std::vector<std::uint8_t> user_of(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    CloseHandle(token);
    return user;
}

PSID sid_of(std::vector<std::uint8_t>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// A security descriptor that this process's user owns and that grants that
// user alone all access (making more instances of the pipe included).
class OwnerOnly {
  public:
    bool make() {
        user_ = user_of(GetCurrentProcess());
        if (user_.empty()) return false;
        const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid_of(user_));
        acl_.resize(size);
        ACL* acl = reinterpret_cast<ACL*>(acl_.data());
        return InitializeAcl(acl, size, ACL_REVISION) &&
               AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid_of(user_)) &&
               InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorOwner(&descriptor_, sid_of(user_), FALSE) &&
               SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
               SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
    SECURITY_ATTRIBUTES attributes() {
        return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    }

  private:
    std::vector<std::uint8_t> user_;
    std::vector<std::uint8_t> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
};

// One overlapped operation with its manual-reset event, which the idle step
// waits on while the operation is pending and after it completed.
struct Operation {
    OVERLAPPED overlapped{};
    bool pending = false;

    Operation() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Operation() { CloseHandle(overlapped.hEvent); }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    HANDLE event() const { return overlapped.hEvent; }
};

enum class Sent { yes, busy, gone };

// One end of a pipe: what a read brought and is not handed on yet, what the
// write in flight sends.
class PipeEnd {
  public:
    explicit PipeEnd(HANDLE pipe) : pipe_(pipe) {}
    ~PipeEnd() {
        // The system writes into the operations until they end: they are
        // called off and waited for before the memory goes.
        CancelIoEx(pipe_, nullptr);
        DWORD n = 0;
        for (Operation* operation : {&reading_, &writing_}) {
            if (operation->pending) GetOverlappedResult(pipe_, &operation->overlapped, &n, TRUE);
        }
        CloseHandle(pipe_);
    }
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;

    HANDLE pipe() const { return pipe_; }
    // The event of the reads, which a waiting instance's connect uses too.
    int descriptor() const { return int_of(reading_.event()); }

    // A waiting instance: waits for a viewer to connect. False when the
    // pipe cannot.
    bool listen() {
        connected_ = false;
        ResetEvent(reading_.event());
        if (ConnectNamedPipe(pipe_, &reading_.overlapped)) {
            connected_ = true;
        } else if (GetLastError() == ERROR_IO_PENDING) {
            reading_.pending = true;
        } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
            // A viewer came between making the instance and this call: the
            // event tells the wait so.
            connected_ = true;
        } else {
            return false;
        }
        if (connected_) SetEvent(reading_.event());
        return true;
    }
    // Whether a viewer has connected; one that came and went at once is
    // let go and the instance waits again.
    bool connected() {
        if (connected_ || !reading_.pending) return connected_;
        DWORD n = 0;
        if (GetOverlappedResult(pipe_, &reading_.overlapped, &n, FALSE)) {
            reading_.pending = false;
            connected_ = true;
        } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
            reading_.pending = false;
            DisconnectNamedPipe(pipe_);
            listen();
        }
        return connected_;
    }

    // What was read, up to room bytes; 0 when nothing waits, -1 once the
    // far end has gone. A read is always in flight while nothing waits.
    std::ptrdiff_t read(char* bytes, std::size_t room) {
        for (;;) {
            if (in_at_ < in_size_) {
                const std::size_t n = std::min<std::size_t>(room, in_size_ - in_at_);
                std::copy_n(in_ + in_at_, n, bytes);
                in_at_ += static_cast<DWORD>(n);
                return static_cast<std::ptrdiff_t>(n);
            }
            if (gone_) return -1;
            if (!reading_.pending) start_read();
            if (gone_) return -1;
            DWORD n = 0;
            if (!GetOverlappedResult(pipe_, &reading_.overlapped, &n, FALSE)) {
                if (GetLastError() == ERROR_IO_INCOMPLETE) return 0;
                reading_.pending = false;
                gone_ = true;  // the far end closed, or the pipe broke
                return -1;
            }
            reading_.pending = false;
            in_size_ = n;
            in_at_ = 0;
        }
    }
    void start_read() {
        in_size_ = in_at_ = 0;
        if (ReadFile(pipe_, in_, sizeof in_, nullptr, &reading_.overlapped) ||
            GetLastError() == ERROR_IO_PENDING)
            reading_.pending = true;
        else
            gone_ = true;
    }

    // Sends the bytes unless the last write is still going on.
    Sent send(const std::string_view bytes) {
        if (gone_) return Sent::gone;
        if (writing_.pending) {
            DWORD n = 0;
            if (!GetOverlappedResult(pipe_, &writing_.overlapped, &n, FALSE)) {
                if (GetLastError() == ERROR_IO_INCOMPLETE) return Sent::busy;
                gone_ = true;
                writing_.pending = false;
                return Sent::gone;
            }
            writing_.pending = false;
        }
        out_.assign(bytes);
        if (!WriteFile(pipe_, out_.data(), static_cast<DWORD>(out_.size()), nullptr,
                       &writing_.overlapped) &&
            GetLastError() != ERROR_IO_PENDING) {
            gone_ = true;
            return Sent::gone;
        }
        writing_.pending = true;
        write_started_ms_ = GetTickCount64();
        return Sent::yes;
    }
    // Waits up to ms for the write in flight to end.
    void finish_write(DWORD ms) {
        if (writing_.pending) WaitForSingleObject(writing_.event(), ms);
    }
    // How long the write in flight has been going on.
    ULONGLONG write_ms() const {
        return writing_.pending ? GetTickCount64() - write_started_ms_ : 0;
    }

  private:
    HANDLE pipe_;
    Operation reading_, writing_;
    bool connected_ = false;
    bool gone_ = false;
    char in_[8192];
    DWORD in_size_ = 0, in_at_ = 0;
    std::string out_;
    ULONGLONG write_started_ms_ = 0;
};

// The door's pipes: the instance that waits for a viewer and the one the
// viewer attached to.
struct DoorPipes {
    std::wstring name;
    OwnerOnly security;
    std::unique_ptr<PipeEnd> waiting;
    std::unique_ptr<PipeEnd> viewer;
};

DoorPipes& door_pipes(const std::shared_ptr<void>& system) {
    return *static_cast<DoorPipes*>(system.get());
}

// Another instance of the door's pipe (the first one if first), waiting for
// a viewer; null with the error.
std::unique_ptr<PipeEnd> waiting_instance(DoorPipes& pipes, bool first, DWORD& error) {
    SECURITY_ATTRIBUTES attributes = pipes.security.attributes();
    const HANDLE pipe = CreateNamedPipeW(
        pipes.name.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 65536, 4096, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return nullptr;
    }
    // Where the flag is not kept to (Wine joins the pipe that is there),
    // instances of another program are found by their count.
    DWORD instances = 0;
    if (first &&
        GetNamedPipeHandleStateW(pipe, nullptr, &instances, nullptr, nullptr, nullptr, 0) &&
        instances != 1) {
        CloseHandle(pipe);
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    auto instance = std::make_unique<PipeEnd>(pipe);
    if (!instance->listen()) {
        error = GetLastError();
        return nullptr;
    }
    return instance;
}

// A viewer whose frames have not gone on for this long is let go.
constexpr ULONGLONG frame_stall_ms = output_stall_ms;

}  // namespace

bool ViewerPort::open(const std::string& path, std::string& reason) {
    close();
    auto pipes = std::make_shared<DoorPipes>();
    pipes->name = windows::viewer_pipe_name(path);
    const std::string name = narrow(pipes->name);
    if (!pipes->security.make()) {
        reason = name + " cannot be made: " + system_reason(GetLastError());
        return false;
    }
    DWORD error = 0;
    pipes->waiting = waiting_instance(*pipes, true, error);
    if (!pipes->waiting) {
        reason = error == ERROR_ACCESS_DENIED
                     ? name +
                           " is taken by another program (is this node running already?): "
                           "no viewer can watch this node"
                     : name + " cannot be made: " + system_reason(error);
        return false;
    }
    listen_fd_ = pipes->waiting->descriptor();
    system_ = std::move(pipes);
    path_ = path;
    return true;
}

void ViewerPort::close() {
    drop_viewer();
    if (listen_fd_ < 0) return;
    system_.reset();
    listen_fd_ = -1;
    path_.clear();
}

void ViewerPort::hang_up_viewer() {
    if (client_fd_ < 0) return;
    door_pipes(system_).viewer.reset();
    client_fd_ = -1;
}

void ViewerPort::take_newest_viewer() {
    DoorPipes& pipes = door_pipes(system_);
    while (pipes.waiting->connected()) {
        // The next instance waits before this one goes on to the viewer, so
        // that the name is the door's all along.
        DWORD error = 0;
        std::unique_ptr<PipeEnd> next = waiting_instance(pipes, false, error);
        if (!next) {
            DisconnectNamedPipe(pipes.waiting->pipe());
            pipes.waiting->listen();
            return;
        }
        // One viewer at a time: a newer one takes over.
        drop_viewer();
        pipes.viewer = std::move(pipes.waiting);
        pipes.viewer->start_read();
        pipes.waiting = std::move(next);
        client_fd_ = pipes.viewer->descriptor();
        listen_fd_ = pipes.waiting->descriptor();
    }
}

std::ptrdiff_t ViewerPort::read_viewer(char* bytes, std::size_t room) {
    return door_pipes(system_).viewer->read(bytes, room);
}

bool ViewerPort::send_frame(const std::vector<std::uint8_t>& frame) {
    PipeEnd& viewer = *door_pipes(system_).viewer;
    const Sent sent =
        viewer.send(std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
    // A viewer still taking the last frame gets the screen as it is then,
    // once it has; one that takes nothing for long is let go.
    if (sent == Sent::gone || (sent == Sent::busy && viewer.write_ms() >= frame_stall_ms))
        drop_viewer();
    return sent == Sent::yes;
}

int ViewerPort::descriptors(int* fds, short* events, int room) const {
    // The idle step waits on the events; what it waits for is theirs.
    int count = 0;
    auto add = [&](int fd) {
        if (count == room) return;
        fds[count] = fd;
        events[count++] = 0;
    };
    if (listen_fd_ >= 0) add(listen_fd_);
    // Keys that wait for room in the keyboard buffer must not end every
    // wait at once: the pipe is watched again once there is room.
    if (client_fd_ >= 0 && keyboard.takes_keys()) add(client_fd_);
    return count;
}

// No shell's terminal is made for a viewer on Windows, so relaying() never
// holds and the relay has nothing to move.
int ViewerPort::open_shell_terminal() {
    errno = ENOSYS;
    return -1;
}

void ViewerPort::relay() {}
void ViewerPort::hang_up_shell() {}
void ViewerPort::size_shell_terminal() {}
void ViewerPort::close_shell_terminal() {}

// ---------------------------------------------------------------------------
// The viewer's side

namespace {

// The viewer's end of the door's pipe, and the door's process.
struct LinkPipe {
    std::wstring name;
    std::unique_ptr<PipeEnd> end;
    HANDLE door = nullptr;

    ~LinkPipe() {
        if (door != nullptr) CloseHandle(door);
    }
};

LinkPipe& link_pipe(const std::shared_ptr<void>& system) {
    return *static_cast<LinkPipe*>(system.get());
}

// The pipe's client end, opened for overlapped use; the door may not act
// as this viewer's user beyond knowing who it is. Waits a moment while a
// door takes over from an older viewer and has no instance waiting yet.
HANDLE open_pipe(const std::wstring& name, std::string& reason) {
    for (int tries = 0; tries < 2; ++tries) {
        const HANDLE pipe = CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return pipe;
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_BUSY && WaitNamedPipeW(name.c_str(), 2000)) continue;
        reason = error == ERROR_FILE_NOT_FOUND  ? "no door listens there"
                 : error == ERROR_ACCESS_DENIED ? "it belongs to another user"
                 : error == ERROR_PIPE_BUSY     ? "the door takes no viewer now"
                                                : system_reason(error);
        return INVALID_HANDLE_VALUE;
    }
    reason = "the door takes no viewer now";
    return INVALID_HANDLE_VALUE;
}

// The door's process when it runs as this program's user; null with the
// reason.
HANDLE door_of(HANDLE pipe, ULONG& pid, std::string& reason) {
    if (!GetNamedPipeServerProcessId(pipe, &pid)) {
        reason = system_reason(GetLastError());
        return nullptr;
    }
    const HANDLE door = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    std::vector<std::uint8_t> door_user =
        door != nullptr ? user_of(door) : std::vector<std::uint8_t>();
    std::vector<std::uint8_t> own = user_of(GetCurrentProcess());
    if (!door_user.empty() && !own.empty() && EqualSid(sid_of(door_user), sid_of(own))) return door;
    if (door != nullptr) CloseHandle(door);
    reason = "it belongs to another user";
    return nullptr;
}

}  // namespace

bool ViewerLink::connect(const std::string& path, std::string& reason) {
    auto link = std::make_shared<LinkPipe>();
    link->name = windows::viewer_pipe_name(path);
    const HANDLE pipe = open_pipe(link->name, reason);
    if (pipe == INVALID_HANDLE_VALUE) return false;
    link->end = std::make_unique<PipeEnd>(pipe);
    ULONG pid = 0;
    link->door = door_of(pipe, pid, reason);
    if (link->door == nullptr) return false;
    link->end->start_read();
    fd_ = link->end->descriptor();
    system_ = std::move(link);
    path_ = path;
    door_pid_ = static_cast<int>(pid);
    tell_terminal_type();
    return true;
}

bool ViewerLink::door_ended() const {
    // A door at its end lets the viewer go a moment before its pipe goes;
    // one that dropped this viewer goes on waiting for viewers there.
    const LinkPipe& link = link_pipe(system_);
    for (int tries = 0; tries < 50; ++tries) {
        if (WaitForSingleObject(link.door, 0) == WAIT_OBJECT_0) return true;
        if (!WaitNamedPipeW(link.name.c_str(), 1) && GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        Sleep(10);
    }
    return false;
}

std::ptrdiff_t ViewerLink::read_door(std::uint8_t* bytes, std::size_t room) {
    return link_pipe(system_).end->read(reinterpret_cast<char*>(bytes), room);
}

void ViewerLink::send_to_door(std::string_view bytes) {
    // A door that takes nothing for a while is not waited for: as on a
    // socket whose door is stuck, the message is lost.
    PipeEnd& end = *link_pipe(system_).end;
    end.finish_write(200);
    end.send(bytes);
}

}  // namespace pc
