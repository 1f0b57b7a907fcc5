// The telnet layer: a small state machine over the client's bytes, and the
// option answers that keep both sides agreed without looping: an option
// already in the state asked for gets no answer, and an option the client
// keeps changing gets only so many answers (a client that asked for an
// option and for its opposite before hearing back would otherwise toggle
// it with the door for ever, each side answering the other's answer).
#include "pc/com/telnet.h"

namespace pc {

namespace {

constexpr std::uint8_t iac = 255, dont = 254, do_ = 253, wont = 252, will = 251, sb = 250, se = 240;
constexpr std::uint8_t binary = 0, echo = 1, suppress_go_ahead = 3;

// What the door will do itself, and what it lets the client do.
bool we_support(std::uint8_t option) {
    return option == binary || option == echo || option == suppress_go_ahead;
}
bool they_may(std::uint8_t option) {
    return option == binary || option == suppress_go_ahead;
}

void say(std::string& out, std::uint8_t verb, std::uint8_t option) {
    out += static_cast<char>(iac);
    out += static_cast<char>(verb);
    out += static_cast<char>(option);
}

}  // namespace

Telnet::Telnet() {
    ours_[echo] = ours_[suppress_go_ahead] = ours_[binary] = true;
    theirs_[suppress_go_ahead] = theirs_[binary] = true;
}

std::string Telnet::greeting() {
    std::string out;
    say(out, will, echo);
    say(out, will, suppress_go_ahead);
    say(out, do_, suppress_go_ahead);
    say(out, will, binary);
    say(out, do_, binary);
    return out;
}

void Telnet::encode(std::uint8_t byte, std::string& wire) {
    wire += static_cast<char>(byte);
    if (byte == iac) wire += static_cast<char>(iac);
}

void Telnet::answer(std::uint8_t verb, std::uint8_t option, std::string& replies) {
    std::uint8_t reply = 0;
    switch (verb) {
        case do_:
            if (!we_support(option)) {
                reply = wont;
            } else if (!ours_[option]) {
                ours_[option] = true;
                reply = will;
            }
            break;
        case dont:
            if (ours_[option]) {
                ours_[option] = false;
                reply = wont;
            }
            break;
        case will:
            if (!they_may(option)) {
                reply = dont;
            } else if (!theirs_[option]) {
                theirs_[option] = true;
                reply = do_;
            }
            break;
        case wont:
            if (theirs_[option]) {
                theirs_[option] = false;
                reply = dont;
            }
            break;
        default:
            break;
    }
    if (reply == 0 || answers_[option] == most_answers) return;
    ++answers_[option];
    say(replies, reply, option);
}

void Telnet::decode(std::uint8_t byte, std::string& keys, std::string& replies) {
    switch (mode_) {
        case Mode::after_cr:
            mode_ = Mode::data;
            // CR NUL and CR LF are the client's Enter.
            if (byte == 0 || byte == '\n') return;
            [[fallthrough]];
        case Mode::data:
            if (byte == iac) {
                mode_ = Mode::command;
            } else {
                keys += static_cast<char>(byte);
                if (byte == '\r') mode_ = Mode::after_cr;
            }
            return;
        case Mode::command:
            if (byte == iac) {
                keys += static_cast<char>(iac);
                mode_ = Mode::data;
            } else if (byte == do_ || byte == dont || byte == will || byte == wont) {
                verb_ = byte;
                mode_ = Mode::option;
            } else if (byte == sb) {
                mode_ = Mode::sub;
            } else {
                mode_ = Mode::data;  // NOP, go-ahead, break and the like
            }
            return;
        case Mode::option:
            answer(verb_, byte, replies);
            mode_ = Mode::data;
            return;
        case Mode::sub:
            if (byte == iac) mode_ = Mode::sub_command;
            return;
        case Mode::sub_command:
            mode_ = byte == se ? Mode::data : Mode::sub;
            return;
    }
}

}  // namespace pc
