// Telnet on the caller's line: what the door says at connect, how its
// bytes go out (0xFF doubled) and how the client's bytes come in (option
// talk answered and removed, CR NUL and CR LF as one CR). The program above
// the line sees only the caller's own bytes.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

class Telnet {
  public:
    // As after the greeting: the options it offers taken as agreed, so
    // that the client's yes to them needs no answer.
    Telnet();

    // The door echoes, needs no go-ahead either way and offers 8-bit binary
    // both ways.
    static std::string greeting();

    // Appends the bytes that carry one byte of the program's output.
    static void encode(std::uint8_t byte, std::string& wire);

    // Takes one byte from the client. A byte of the caller's goes into
    // `keys`; answers to the client's option talk go into `replies`.
    void decode(std::uint8_t byte, std::string& keys, std::string& replies);

  private:
    enum class Mode : std::uint8_t { data, after_cr, command, option, sub, sub_command };
    void answer(std::uint8_t verb, std::uint8_t option, std::string& replies);

    Mode mode_ = Mode::data;
    std::uint8_t verb_ = 0;
    // Options in force: ours (we WILL) and the client's (it WILL).
    bool ours_[256] = {};
    bool theirs_[256] = {};
    // Answers given about each option; past most_answers the option's
    // state still follows the client, but the door says no more about it.
    static constexpr std::uint8_t most_answers = 16;
    std::uint8_t answers_[256] = {};
};

}  // namespace pc
