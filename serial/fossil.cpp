// The FOSSIL calls: registers in, one interrupt 14h, the result out.
#include "serial/fossil.h"

#include <algorithm>

#include "pc/com/fossil.h"

namespace serial {

namespace {

constexpr std::uint16_t fossil_signature = 0x1954;

pc::Registers call(std::uint8_t function, std::uint16_t port, std::uint8_t al = 0) {
    pc::Registers regs;
    regs.set_ah(function);
    regs.set_al(al);
    regs.dx = port;
    pc::int14(regs);
    return regs;
}

}  // namespace

bool fossil_init(std::uint16_t port) {
    return call(0x04, port).ax == fossil_signature;
}

std::uint16_t fossil_send(std::uint16_t port, std::uint8_t byte) {
    return call(0x01, port, byte).ax;
}

// A block of at most most_block bytes: a call that no driver answers
// leaves AX as it was (1900h), more than any block asks for.
std::size_t fossil_write_block(std::uint16_t port, std::string_view bytes) {
    constexpr std::size_t most_block = 4096;
    pc::Registers regs;
    regs.set_ah(0x19);
    regs.dx = port;
    regs.cx = static_cast<std::uint16_t>(std::min(bytes.size(), most_block));
    regs.es_di = reinterpret_cast<const std::uint8_t*>(bytes.data());
    pc::int14(regs);
    return regs.ax <= regs.cx ? regs.ax : 0;
}

std::uint16_t fossil_status(std::uint16_t port) {
    return call(0x03, port).ax;
}

std::uint8_t fossil_receive(std::uint16_t port) {
    return call(0x02, port).al();
}

void fossil_flush(std::uint16_t port) {
    call(0x08, port);
}

void fossil_purge(std::uint16_t port) {
    call(0x09, port);
}

void fossil_deinit(std::uint16_t port) {
    call(0x05, port);
}

}  // namespace serial
