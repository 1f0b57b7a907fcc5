// PCBoard's system file PCBOARD.SYS, read as the drop file of a PCBoard
// call: a binary record whose first 128 bytes hold the caller, laid out
// one way by PCBoard 12 and another by PCBoard 14.
#pragma once

#include <cstdint>

namespace door {

// Both read the file named by bbs_file. A file that cannot be opened (or,
// for PCBoard 14, does not exist) is reported on the local screen and ends
// the program with exit code 0; a file shorter than 128 bytes is a
// run-time error.
void read_pcboard12();
void read_pcboard14();

// A single-precision number in the Microsoft binary format: byte 3 the
// exponent (0 for the value 0), bytes 0 to 2 the mantissa from the least
// significant byte, bit 7 of byte 2 the sign.
double decode_mbf_single(const std::uint8_t bytes[4]);

}  // namespace door
