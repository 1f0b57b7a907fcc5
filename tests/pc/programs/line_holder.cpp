// A program on the PC for the line-device tests: it connects COM1 to the
// device its first argument names, says "ready" down the line, and then
// ends the way its second argument asks, so that a test can look at the
// device during the run and after every kind of end.
//
//   end     waits for a byte from the line, then ends normally
//   error   waits for a byte, then ends with run-time error 106
//   wait    waits for a byte (the test sends a signal)
//   busy    never waits (the test sends two SIGTERMs)
//   segv    waits for a byte, then crashes
//
// Exit code 3: the device could not be opened.
#include <csignal>
#include <string>

#include "pc/com/fossil.h"
#include "pc/com/line_device.h"
#include "pc/dos.h"
#include "pc/wait.h"

namespace {

pc::Registers call(std::uint8_t function, std::uint8_t al = 0) {
    pc::Registers regs;
    regs.set_ah(function);
    regs.set_al(al);
    regs.dx = 0;
    pc::int14(regs);
    return regs;
}

void wait_for_byte() {
    for (;;) {
        if (call(0x02).ah() == 0) return;
        pc::service_signals();
        if ((call(0x03).al() & 0x80) == 0) pc::halt(4);  // the far end went away
    }
}

void run() {
    std::string device_name(pc::param_str(1).view());
    std::string mode(pc::param_str(2).view());
    if (!pc::line_devices.open(0, device_name).connected) pc::halt(3);
    for (char c : std::string("ready")) call(0x01, static_cast<std::uint8_t>(c));
    call(0x08);
    if (mode == "busy") {
        for (volatile bool forever = true; forever;) {
        }
    }
    wait_for_byte();
    if (mode == "error") pc::run_error(106);
    if (mode == "segv") std::raise(SIGSEGV);
}

}  // namespace

int main(int argc, char** argv) {
    return pc::boot(argc, argv, run);
}
