// The door's start-up meeting the system: a COM device opened by its path
// (a pty's slave), and terminating signals while the files are read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "door/startup.h"
#include "door/state.h"
#include "pc/com/fossil.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "tests/door/startup_fixture.h"
#include "tests/support/drop_files.h"
#include "tests/support/test_pc.h"

namespace {

using door::state;
using testpc::TestPc;

class StartupTest : public startuptest::StartupCall {};

TEST_F(StartupTest, TheComDeviceIsOpenedByItsPath) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);  // a missing byte fails, never hangs
    config("COMDEVICE " + std::string(ptsname(master)));

    // Connected, but no FOSSIL answers: only the driver's message.
    pc::set_fossil_resident(false);
    EXPECT_EQ(start({"/M"}), 0);
    EXPECT_EQ(TestPc::row(1), "Fossil Driver Not Installed.  Aborting Program!");
    EXPECT_EQ(TestPc::row(2), "");

    pc::reset_lines();  // the device is let go and the FOSSIL loaded again
    EXPECT_EQ(start({"/M"}), 0);
    EXPECT_EQ(TestPc::row(1), "Fossil Initialized, Setting Baud Rate.");
    std::string received(64, '\0');
    const ssize_t n = ::read(master, received.data(), received.size());
    received.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(received, "\x1b[0;37m\x1b[40m") << "the caller on the master got the colours";
    ::close(master);
}

// ---------------------------------------------------------------------------
// Terminating signals

// A terminating signal that comes while the start-up reads its files ends
// the door there, through the exit chain (its 2-second wait), with the code
// the signal gives: the configuration and the drop file are not taken in
// and the caller's line is left alone. SIGHUP ends the door only while no
// caller's line is there; with one it is a lost carrier.
TEST_F(StartupTest, ATerminatingSignalWhileTheFilesAreReadEndsTheDoorThere) {
    struct Case {
        int signal;
        bool line;
    } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGHUP, false}};
    pc_.put_file("DORINFO1.DEF", testpc::fixture("DORINFO1.DEF").bytes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        door::reset_state();
        pc::reset_lines();
        config("BBSTYPE QUICK\nBBSFILE DORINFO1.DEF\nMAXTIME 45");
        const int far = c.line ? pc_.attach_line(1) : -1;
        const std::int64_t before = pc_.clock.milliseconds();
        pc::install_signal_handlers();
        ::raise(c.signal);  // noted, as when it comes while the first file is read
        const int code = start({"1"});
        pc::restore_signal_handlers();

        EXPECT_EQ(code, 128 + c.signal);
        EXPECT_EQ(pc_.clock.milliseconds() - before, 2000) << "the exit handler waited 2 seconds";
        EXPECT_NE(state.bbs_type, door::bbs::dorinfo) << "the configuration was taken in";
        EXPECT_EQ(state.user_first, "") << "the drop file was read";
        if (far >= 0) {
            EXPECT_EQ(pc_.line_received(far), "");
        }
    }
}

}  // namespace
