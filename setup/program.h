// FSINIT, the setup program: how many nodes, then for each node nine
// questions, a summary where any answer can be given again, and the node's
// configuration and batch files.
#pragma once

#include <cstdint>

#include "common/fixed_string.h"
#include "setup/answers.h"

namespace setup {

// The program's one object, made after the start-up check and gone before
// the program ends. Its questions share the answers of the node being
// asked; an Escape in any of them, or a window that cannot be opened, ends
// the whole program at once: the files of the nodes already done stay, and
// nothing is written for the node in progress. Its four virtual operations
// keep this order, which is their order in the object's table.
class SetupProgram final {
  public:
    // Closes an open window, blanks the work area, says that Escape ended
    // the program and ends it with 0.
    [[noreturn]] virtual void abort_on_escape();
    // The same for a window that could not be opened, with the out-of-
    // memory report.
    [[noreturn]] virtual void abort_out_of_memory();
    // The node count, then every node's questions, summary and files.
    virtual void run();
    // Clears the screen, announces the program and waits a second.
    virtual void show_banner();

  private:
    std::int16_t ask_node_count();
    std::int16_t ask_bbs_type();
    common::FixedString<50> ask_bbs_path();
    std::int16_t ask_com_port();
    std::int16_t ask_comm_routines();
    std::uint16_t ask_locked_baud();
    common::FixedString<30> ask_bbs_name();
    common::FixedString<15> ask_sysop_first();
    common::FixedString<15> ask_sysop_last();
    std::int16_t ask_line_mode();
    void summary_menu();

    struct WindowedQuestion;
    void open_question_window(const WindowedQuestion& question);
    template <typename Read>
    auto answer_in_window(const WindowedQuestion& question, Read read);
    std::int16_t ask_signed(const WindowedQuestion& question, std::int16_t low, std::int16_t high,
                            std::int16_t start);
    void open_window_or_abort(int right, int bottom, const char* title);
    void close_any_window();
    common::Text ask_name(const char* prompt, int width);

    SetupAnswers answers_;
};

// The program from its start-up lines: the self-check, then run_setup.
void fsinit_main();
// What follows the self-check: the program's object made, its banner and
// its run, and the end with 0. Without a terminal for the sysop's keys it
// says so on standard error and ends with 1.
void run_setup();

// Blanks rows 1 to 23 (black on black); the cursor stays where it is.
void blank_work_area();

}  // namespace setup
