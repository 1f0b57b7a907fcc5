// The sysop's terminal, driven through ncursesw: it shows the screen's cells
// (CP437 glyphs as Unicode, the 16 PC colours, bright backgrounds) and turns
// what is typed into BIOS keystrokes. Without a terminal on standard input
// and output it runs headless: the screen stays in memory, no keys arrive.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

class Console {
  public:
    // Takes the terminal when standard input and output are terminals.
    // Returns false (headless) otherwise.
    bool start();
    // Takes the terminal only when it is first needed: at the program's
    // first wait, key test or drawing, or at its end. Until then a line
    // device may still claim the terminal as the caller's line (below), so
    // the console never draws on a caller's line, not even once.
    void start_when_needed();
    // The terminal of standard input and output is the caller's line (the
    // door runs on stdio, or its line is this very terminal): the console
    // stays headless for the rest of the run and never touches it.
    void leave_terminal_to_line();
    // Shows the screen a last time, gives the terminal back exactly as it
    // was found and writes the screen's text below the shell prompt.
    void stop();
    // Stops and forgets a deferred start and a line's claim (for tests).
    void reset();
    bool active();
    // Whether keys typed at the terminal reach the program: it is active and
    // its input has not hung up.
    bool reads_keys();

    // Draws what changed on the screen since the last call.
    void refresh();
    // Reads what the terminal has typed, without waiting, into the keyboard
    // buffer, as far as the buffer has room: the rest stays in the terminal
    // and follows in order once the program has read keys.
    void poll_input();
    // A wait came: the next poll_input looks at the terminal's input,
    // however recent its last look (pc/look_gate.h).
    void look_again();
    // Throws away everything the terminal has typed and not yet delivered.
    void discard_input();
    // The descriptor whose input wakes a wait; -1 when headless, and while
    // the keyboard buffer is full (the input waits its turn, so it must
    // not end every wait at once).
    int input_descriptor();

    // Hands the terminal to a child program (normal mode, cursor shown) and
    // takes it back with a full redraw, and with it the terminal's
    // foreground when the program had it before, however the child ended
    // (one that was killed cannot give it back itself). A terminal that
    // hung up meanwhile is not drawn on: it is noted gone.
    void suspend();
    void resume();
    // Lends the terminal to a program that runs elsewhere and draws on it
    // itself (a shell the viewer relays): as suspend(), but the terminal
    // is left raw, so that every byte typed reaches that program unchanged
    // and every byte it sends shows as it is. resume() takes it back.
    void lend_raw();
    // While lent raw: what has been typed, without waiting (0 bytes when
    // nothing), and bytes written to the terminal as they are.
    std::size_t read_lent(char* bytes, std::size_t room);
    void write_lent(std::string_view bytes);
    // The terminal's size; false when headless.
    bool size(int& rows, int& columns);
    // The terminal's input and output descriptors, which a child program
    // is given as its standard input, output and error; false when
    // headless (there is no terminal to give).
    bool child_descriptors(int& in_fd, int& out_fd);

    // The mouse's buttons as keys: while on, the terminal reports its
    // mouse, and a press of the left button is typed as Enter, of the right
    // one as Escape. Off stops the reports; stop() and emergency_restore()
    // stop them too. A terminal that cannot report a mouse stays as it is.
    void set_mouse_keys(bool on);
    bool mouse_keys();

    // For a crash: puts the terminal back with async-signal-safe calls only.
    void emergency_restore();

    // For the wait: the terminal's input hung up or its descriptor failed.
    // Input is no longer waited on or read; when the terminal itself has
    // hung up (its window was closed, its ssh session dropped), it is lost
    // at once, and the next wait acts on that (note_terminal_gone).
    void input_lost();
    // Whether the terminal has hung up, looked at now.
    bool hung_up();
    // The terminal went away: the console is headless for the rest of the
    // run and never touches that terminal again, not even to restore it.
    void lose_terminal();
    bool gone() const { return gone_; }

    // The console's own record of the terminal (saved modes, the picture
    // shown, the colour pairs); each system's side of the console defines it.
    struct Terminal;

  private:
    // Starts a console that was asked to start when needed.
    void start_if_due();
    // The system's part of start(): takes the terminal when there is one.
    bool take_terminal();
    // The system's part of stop(): gives the terminal back as it was found,
    // with the last picture where the terminal is not the line's.
    void give_terminal_back();
    // Whether tones sounded since the last picture: they ring once.
    bool tones_to_ring();

    bool active_ = false;
    bool start_due_ = false;
    bool left_to_line_ = false;
    bool start_put_off_ = false;
    std::uint64_t tones_when_put_off_ = 0;
    std::uint64_t tones_heard_ = 0;
    bool suspended_ = false;
    bool gone_ = false;
    bool input_alive_ = true;  // the terminal's input is read
    // Made at the first start() and kept: a signal handler may read it.
    Terminal* terminal_ = nullptr;
};

extern Console console;

// For what no screen can show: writes the message as one line on standard
// error, after the program's name.
void say_without_screen(std::string_view message);
// Ends a program that cannot go on without the sysop at a terminal: says
// why on standard error and halts with code 1.
[[noreturn]] void halt_without_screen(std::string_view message);

}  // namespace pc
