// The viewer's named pipe on Windows: the door's side and a viewer's link
// in one process, each waiting on the events the idle step would wait on.
#include "pc/windows/viewer_pipe.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/viewer_port.h"
#include "pc/windows/handles.h"
#include "tests/support/viewer_key_cases.h"

namespace {

// A folder of its own for each test, as the door's node folder.
std::string scratch_folder() {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    const std::string folder = std::string(base) + "viewer-pipe-" +
                               std::to_string(GetCurrentProcessId()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Waits until the condition holds, up to two seconds, on the handles the
// idle step would wait on; whether it came to hold.
template <typename Condition>
bool within_a_moment(const std::vector<int>& descriptors, Condition condition) {
    for (int tries = 0; tries < 200; ++tries) {
        if (condition()) return true;
        std::vector<HANDLE> handles;
        for (int fd : descriptors) handles.push_back(pc::windows::handle_of(fd));
        if (handles.empty())
            Sleep(10);
        else
            WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 10);
    }
    return condition();
}

std::vector<int> door_descriptors() {
    int fds[2];
    short events[2];
    const int count = pc::viewer_port.descriptors(fds, events, 2);
    return std::vector<int>(fds, fds + count);
}

// The door's serve as its idle step does it once an event was signalled.
bool door_serves(const std::function<bool()>& condition) {
    return within_a_moment(door_descriptors(), [&] {
        pc::viewer_port.look_again();
        pc::viewer_port.serve();
        return condition();
    });
}

bool link_receives(pc::ViewerLink& link, const std::function<bool()>& condition) {
    return within_a_moment({link.descriptor()}, [&] { return link.receive() && condition(); });
}

// A viewer of the test's own: the door's pipe opened plainly, bytes sent
// as they are, and what the door sent read back.
class RawViewer {
  public:
    explicit RawViewer(const std::string& path) {
        const std::wstring name = pc::windows::viewer_pipe_name(path);
        pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
        EXPECT_NE(pipe_, INVALID_HANDLE_VALUE) << GetLastError();
    }
    ~RawViewer() { CloseHandle(pipe_); }
    RawViewer(const RawViewer&) = delete;
    RawViewer& operator=(const RawViewer&) = delete;

    void send(const std::string& bytes) {
        DWORD written = 0;
        EXPECT_TRUE(
            WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        EXPECT_EQ(written, bytes.size());
    }
    // What the door has sent and this viewer has not read yet.
    std::string take() {
        std::string bytes;
        DWORD waiting = 0;
        while (PeekNamedPipe(pipe_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            std::string part(waiting, '\0');
            DWORD n = 0;
            if (!ReadFile(pipe_, part.data(), waiting, &n, nullptr)) break;
            bytes.append(part, 0, n);
        }
        return bytes;
    }

  private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

class ViewerPipe : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = scratch_folder() + "\\" + pc::viewer_socket_name(1);
        pc::keyboard.flush();
        pc::screen.reset();
    }
    void TearDown() override { pc::viewer_port.close(); }

    std::string path_;
};

TEST_F(ViewerPipe, TheDoorsFrameAndTheViewersKeyCrossThePipe) {
    std::string reason;
    ASSERT_TRUE(pc::viewer_port.open(path_, reason)) << reason;
    pc::ViewerLink link;
    ASSERT_TRUE(link.connect(path_, reason)) << reason;
    ASSERT_TRUE(door_serves([] { return pc::viewer_port.attached(); }));

    pc::screen.move_cursor(3, 2);
    pc::screen.write("Flip!");
    pc::viewer_port.show();
    // The link shows the frame on this same screen: cleared first, it
    // has the door's cells and cursor again once the frame is in.
    pc::screen.clear_window();
    ASSERT_TRUE(link_receives(link, [] { return pc::screen.cell(2, 3).ch == 'F'; }));
    EXPECT_EQ(pc::screen.cell(2, 7).ch, '!');
    EXPECT_EQ(pc::screen.screen_cursor_column(), 8);

    link.send_key({'a', 0x1E});
    link.send_key({0, 0x48});
    ASSERT_TRUE(door_serves([] { return pc::keyboard.waiting() == 2; }));
    EXPECT_EQ(pc::keyboard.read_keystroke(), (pc::Keystroke{'a', 0x1E}));
    EXPECT_EQ(pc::keyboard.read_keystroke(), (pc::Keystroke{0, 0x48}));
}

TEST_F(ViewerPipe, ANewerViewerTakesOverAndTheOlderOneIsLetGo) {
    std::string reason;
    ASSERT_TRUE(pc::viewer_port.open(path_, reason)) << reason;
    pc::ViewerLink older, newer;
    ASSERT_TRUE(older.connect(path_, reason)) << reason;
    ASSERT_TRUE(door_serves([] { return pc::viewer_port.attached(); }));
    ASSERT_TRUE(newer.connect(path_, reason)) << reason;
    // The door's waiting instance is signalled: the newer viewer is taken.
    ASSERT_TRUE(within_a_moment({older.descriptor()}, [&] {
        pc::viewer_port.look_again();
        pc::viewer_port.serve();
        return !older.receive();
    }));
    EXPECT_FALSE(older.door_ended());  // the door goes on for the newer one

    newer.send_key({'n', 0x31});
    ASSERT_TRUE(door_serves([] { return pc::keyboard.waiting() == 1; }));
    EXPECT_EQ(pc::keyboard.read_keystroke(), (pc::Keystroke{'n', 0x31}));
    pc::screen.write("new");
    pc::viewer_port.show();
    pc::screen.clear_window();
    EXPECT_TRUE(link_receives(newer, [] { return pc::screen.cell(1, 1).ch == 'n'; }));

    pc::viewer_port.close();
    EXPECT_TRUE(within_a_moment({newer.descriptor()}, [&] { return !newer.receive(); }));
    EXPECT_TRUE(newer.door_ended());
}

TEST_F(ViewerPipe, TheViewersGroupsOfKAsciiAndScanCodeAreTypedWhenTheyMakeAKey) {
    std::string reason;
    ASSERT_TRUE(pc::viewer_port.open(path_, reason)) << reason;
    for (const testpc::ViewerKeyCase& c : testpc::viewer_key_cases()) {
        pc::keyboard.flush();
        RawViewer viewer(path_);
        viewer.send(c.sent);
        // Served until this viewer's keys are in (for none: it is attached,
        // and a last look finds nothing).
        EXPECT_TRUE(door_serves([&] {
            return pc::viewer_port.attached() &&
                   pc::keyboard.waiting() == static_cast<int>(c.typed.size());
        })) << c.what;
        pc::viewer_port.look_again();
        pc::viewer_port.serve();
        EXPECT_EQ(testpc::typed_keys(), c.typed) << c.what;
    }
}

// More keys than the keyboard buffer holds: the rest waits, the pipe is not
// waited on while the buffer is full, and each key follows in order as the
// program reads.
TEST_F(ViewerPipe, KeysBeyondTheBuffersRoomWaitInOrderAndNoneIsLost) {
    std::string reason;
    ASSERT_TRUE(pc::viewer_port.open(path_, reason)) << reason;
    RawViewer viewer(path_);
    viewer.send(testpc::viewer_alphabet());
    ASSERT_TRUE(door_serves([] { return pc::keyboard.waiting() == pc::Keyboard::capacity; }));
    EXPECT_EQ(door_descriptors().size(), 1U);  // the waiting instance only

    std::string read;
    for (int tries = 0; tries < 200 && read.size() < 26; ++tries) {
        while (pc::keyboard.key_pressed()) read += static_cast<char>(pc::keyboard.read_key());
        if (read.size() < 26) Sleep(5);
    }
    EXPECT_EQ(read, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(door_descriptors().size(), 2U);
}

// A viewer that reads nothing does not hold the door up: the frames it
// cannot take yet are passed over, and once it reads it gets the screen as
// it is then.
TEST_F(ViewerPipe, AViewerThatDoesNotReadHoldsNothingUp) {
    std::string reason;
    ASSERT_TRUE(pc::viewer_port.open(path_, reason)) << reason;
    RawViewer viewer(path_);
    ASSERT_TRUE(door_serves([] { return pc::viewer_port.attached(); }));
    const ULONGLONG start = GetTickCount64();
    for (int i = 0; i < 100; ++i) {
        pc::screen.write_at(1, 1, "frame " + std::to_string(i), 0x07);
        pc::viewer_port.show();
    }
    EXPECT_LT(GetTickCount64() - start, 1000U);  // far more than the pipe holds, not waited for
    EXPECT_TRUE(pc::viewer_port.attached());

    pc::screen.write_at(1, 1, "the last   ", 0x07);
    std::string frames;
    for (int tries = 0; tries < 200; ++tries) {
        frames += viewer.take();
        pc::viewer_port.show();
        const std::size_t size = 5 + 25 * 80 * 2;
        if (frames.size() >= size && frames.size() % size == 0 &&
            frames.compare(frames.size() - size + 5, 16, "t\ah\ae\a \al\aa\as\at\a") == 0)
            break;
        Sleep(5);
    }
    ASSERT_GE(frames.size(), 4005U);
    EXPECT_EQ(frames.size() % 4005, 0U);  // whole frames only
    EXPECT_EQ(frames.substr(frames.size() - 4000, 16), "t\ah\ae\a \al\aa\as\at\a");
}

// The door's program beside this test's.
std::wstring viewer_door_program() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring program(path, length);
    return program.substr(0, program.find_last_of(L"\\/") + 1) + L"viewer_door.exe";
}

// A door in a process of its own: the link finds it runs as this user,
// shows its frame, types to it, and learns that its door ended when the
// process has gone.
TEST_F(ViewerPipe, AViewerWatchesADoorOfAnotherProcessUntilItEnds) {
    std::wstring command = L"\"" + viewer_door_program() + L"\" \"";
    command += std::wstring(path_.begin(), path_.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION door{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &door))
        << GetLastError();
    CloseHandle(door.hThread);

    pc::ViewerLink link;
    std::string reason;
    bool attached = false;
    for (int tries = 0; tries < 200 && !attached; ++tries) {
        attached = link.connect(path_, reason);
        if (!attached) Sleep(10);  // until the door has made its pipe
    }
    ASSERT_TRUE(attached) << reason;
    EXPECT_TRUE(link_receives(link, [] { return pc::screen.row_text(1).starts_with("door"); }));
    link.send_key({'q', 0x10});
    EXPECT_TRUE(within_a_moment({link.descriptor()}, [&] { return !link.receive(); }));
    EXPECT_TRUE(link.door_ended());

    ASSERT_EQ(WaitForSingleObject(door.hProcess, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(door.hProcess, &code);
    EXPECT_EQ(code, static_cast<DWORD>('q'));  // the key the viewer sent
    CloseHandle(door.hProcess);
}

// A program that made the node's pipe before the door would receive the
// sysop's frames and could type as the sysop: the door does not join it.
TEST_F(ViewerPipe, AProgramThatTookThePipesNameFirstMakesTheDoorDoWithout) {
    const std::wstring name = pc::windows::viewer_pipe_name(path_);
    const HANDLE impostor =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE,
                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    ASSERT_NE(impostor, INVALID_HANDLE_VALUE);
    std::string reason;
    EXPECT_FALSE(pc::viewer_port.open(path_, reason));
    EXPECT_FALSE(pc::viewer_port.is_open());
    EXPECT_NE(reason.find("is taken by another program"), std::string::npos) << reason;
    EXPECT_NE(reason.find("no viewer can watch this node"), std::string::npos) << reason;
    EXPECT_EQ(reason.rfind("\\\\.\\pipe\\flipstk:", 0), 0U) << reason;
    CloseHandle(impostor);

    ASSERT_TRUE(pc::viewer_port.open(path_, reason)) << reason;  // once the name is free
}

// The pipe's owner and its one access entry are the door's user.
TEST_F(ViewerPipe, OnlyTheDoorsUserIsGrantedThePipe) {
    std::string reason;
    ASSERT_TRUE(pc::viewer_port.open(path_, reason)) << reason;
    const std::wstring name = pc::windows::viewer_pipe_name(path_);
    const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | READ_CONTROL, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    char user_bytes[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user_bytes, sizeof user_bytes, &size));
    const PSID user = reinterpret_cast<TOKEN_USER*>(user_bytes)->User.Sid;

    ASSERT_NE(dacl, nullptr);  // a null DACL would grant everybody
    EXPECT_EQ(dacl->AceCount, 1);
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), user));
    }
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(EqualSid(owner, user));
    LocalFree(descriptor);
    CloseHandle(token);
    CloseHandle(pipe);
}

}  // namespace
