// The sysop's hot keys: the local extended keys that the key wait hands
// over before it delivers them.
#pragma once

#include <cstdint>

namespace door {

// Runs what the key stands for and gives back the key to deliver: 0 when
// the key was used up, else its scan code as a byte.
std::uint8_t hot_key(std::uint8_t scan);

}  // namespace door
