// The setup program's flow and screens. Every question blanks the work
// area, opens its window where it has one, and reads its answer below the
// window with the field editor; the summary then offers each answer again
// until the sysop keeps them all.
#include "setup/program.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/field_editor.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/selfcheck.h"
#include "setup/writer.h"

namespace setup {

namespace {

// A PC text attribute keeps the foreground in its low four bits and the background in the bits
// above: 0x1E is 14, yellow, on 1, blue. 0x00 is black on black.
constexpr std::uint8_t work_area_attr = 0x00;
constexpr std::uint8_t interior_attr = 0x1F;
constexpr std::uint8_t frame_attr = 0x1E;
constexpr std::uint8_t text_attr = 0x1B;  // titles and every line inside a window
constexpr std::uint8_t prompt_attr = 0x0F;
constexpr std::uint8_t field_attr = 0x0B;
constexpr std::uint8_t control_attr = 0x0F;
constexpr int text_column = 4;

// Every field starts in column 1, so a question picks just the row and the width. Under a window
// the row must lie below the window's last row: the com port window ends at row 6 and its field
// stands on row 8. The callers' prompts are string literals, so a view of one stays valid after
// this returns.
pc::FieldLayout field_at(std::string_view prompt, int row, int width) {
    return {prompt, row, 1, width, prompt_attr, field_attr, control_attr};
}

// Since every window starts at row 1, its text runs from row 2 to the row before its bottom. The
// com port window, rows 1 to 6, thus holds four lines on rows 2 to 5.
void write_in_window(int row, std::string_view text) {
    pc::screen.write_at(row, text_column, text, text_attr);
}

}  // namespace

// Rows 24 and 25 are left alone.
void blank_work_area() {
    for (int row = 1; row <= 23; ++row) pc::screen.fill(row, 1, 80, ' ', work_area_attr);
}

// ---------------------------------------------------------------------------
// The ends

void SetupProgram::close_any_window() {
    while (pc::screen.open_windows() > 0) pc::screen.close_window();
}

// answer_in_window calls this with the question's window still open, so windows are closed before
// the blanking and the message. The exit code is 0, as after a complete run, so a calling batch
// file cannot tell the two apart by it.
void SetupProgram::abort_on_escape() {
    close_any_window();
    blank_work_area();
    pc::screen.write_line("Escape Pressed, QUI_INIT: Aborted!");
    pc::halt(0);
}

// open_window_or_abort comes here whether making or showing the window failed, so the number of
// open windows is not assumed: close_any_window asks the screen for it.
void SetupProgram::abort_out_of_memory() {
    close_any_window();
    blank_work_area();
    pc::screen.write_line("QUI_INIT: Run-time Error In The Setup Program");
    pc::screen.write_line("");
    pc::screen.write_line("Error Message: Out Of Memory");
    pc::halt(0);
}

// ---------------------------------------------------------------------------
// Windows and questions

struct SetupProgram::WindowedQuestion {
    struct Line {
        int row;
        // The views own nothing. The questions fill them from string literals and the bbs_choices
        // table, which last for the whole program; text built on the fly would have to outlive the
        // question.
        std::string_view text;
    };
    const char* title;
    int right, bottom;  // the window spans columns 1 to right, rows 1 to bottom
    std::vector<Line> lines;
    pc::FieldLayout field;
    // The path question alone turns this off.
    bool mouse = true;
};

// Every window of the program: framed, cleared, the covered screen not
// kept; a window that cannot be made or shown ends the program.
void SetupProgram::open_window_or_abort(int right, int bottom, const char* title) {
    pc::Screen::WindowPlan plan;
    plan.rect = pc::Rect{1, 1, right, bottom};
    plan.interior_attr = interior_attr;
    plan.frame_attr = frame_attr;
    plan.title_attr = text_attr;
    plan.title = title;
    plan.frame_chars = pc::double_top_frame;
    // The order matters: show_window is tried only once make_window has succeeded. A failure of
    // either never returns, so a caller that gets control back has a window open and must see to
    // closing it.
    if (!pc::screen.make_window(plan) || !pc::screen.show_window()) abort_out_of_memory();
}

void SetupProgram::open_question_window(const WindowedQuestion& question) {
    // The blanking must come first, as it covers rows 1 to 23 and would wipe a window already
    // shown there.
    blank_work_area();
    open_window_or_abort(question.right, question.bottom, question.title);
    for (const WindowedQuestion::Line& line : question.lines) write_in_window(line.row, line.text);
}

// The field below the window, the mouse's buttons as keys around it where
// the question takes them; Escape ends the program.
template <typename Read>
auto SetupProgram::answer_in_window(const WindowedQuestion& question, Read read) {
    // The reader gets the field layout and returns an entry with an escaped flag and either a
    // value or a text, and that type becomes this function's own return type. Because it is
    // deduced, the definition has to stand above the callers in this file.
    open_question_window(question);
    if (question.mouse) pc::mouse_keys_on();
    const auto entry = read(question.field);
    // Called even when the mouse was never turned on, and before the Escape test, because
    // abort_on_escape does not return and would otherwise leave the mouse keys on.
    pc::mouse_keys_off();
    if (entry.escaped) abort_on_escape();
    pc::screen.close_window();
    return entry;
}

// The callers pass as start the same defaults that SetupAnswers has. A question asked again from
// the summary therefore starts from the default, not from the answer given before: with line mode
// 1 chosen, [G] starts at 2 again.
std::int16_t SetupProgram::ask_signed(const WindowedQuestion& question, std::int16_t low,
                                      std::int16_t high, std::int16_t start) {
    return answer_in_window(question,
                            [&](const pc::FieldLayout& field) {
                                return pc::read_signed(field, low, high, start);
                            })
        .value;
}

std::int16_t SetupProgram::ask_node_count() {
    // The limit of 99 fits the two-character field and keeps the names built from the node number
    // within eight characters, as in STAKZ99.CFG.
    const auto entry = pc::read_signed(field_at("How Many Lines Is Your BBS: ", 1, 2), 1, 99, 1);
    if (entry.escaped) abort_on_escape();
    return entry.value;
}

std::int16_t SetupProgram::ask_bbs_type() {
    WindowedQuestion question{"BBS Selection",
                              30,
                              12,
                              {},
                              field_at("What BBS Interface Are You Going To Be Using: ", 15, 1)};
    // The menu lists 1 to 9, then 0.
    for (int i = 0; i < 10; ++i)
        question.lines.push_back({2 + i, bbs_choices[(i + 1) % 10].menu_line});
    // The remainder puts row 0 of the table last: i = 0 shows choice 1 on row 2, i = 8 shows
    // choice 9 on row 10, and i = 9 gives 10 % 10 = 0 on row 11, just inside the bottom frame at
    // row 12.
    return ask_signed(question, 0, 9, 1);
}

// The type must have been answered before, since it picks both the example and its row: choice 0
// puts the example on row 4, choice 9 on row 13, the last row inside a window that ends at 14. The
// field is 50 wide, the capacity of the answer.
common::FixedString<50> SetupProgram::ask_bbs_path() {
    const WindowedQuestion question{
        "BBS Path",
        45,
        14,
        {{2, "Full Path and Filename to your BBS file"},
         {4 + answers_.bbs_choice, bbs_choice_of(answers_.bbs_choice).example}},
        field_at("Please Enter \"FULL\" Path And Filename: ", 16, 50),
        false};
    return answer_in_window(question,
                            [](const pc::FieldLayout& field) { return pc::edit_text(field, ""); })
        .text;
}

std::int16_t SetupProgram::ask_com_port() {
    const WindowedQuestion question{"Com Port",
                                    12,
                                    6,
                                    {{2, "COM1"}, {3, "COM2"}, {4, "COM3"}, {5, "COM4"}},
                                    field_at("What Comport Will You Be Using: ", 8, 1)};
    return ask_signed(question, 1, 4, 1);
}

std::int16_t SetupProgram::ask_comm_routines() {
    const WindowedQuestion question{
        "Comm Routine Select",
        75,
        4,
        {{2, "1. Use Flipstakes Internal Comm Routines"},
         {3, "2. Use A Fossil Driver For Communications - Use For Locked Baud Rates"}},
        field_at("What Comm Routines Will You Be Using: ", 6, 1)};
    return ask_signed(question, 1, 2, 2);
}

// The answer is unsigned because the upper limit, 38400, is beyond the 32767 that a signed 16-bit
// number holds. A 0 appears in the summary as None and goes into the configuration as LOCKED 0.
std::uint16_t SetupProgram::ask_locked_baud() {
    const WindowedQuestion question{
        "Locked Bauds",
        80,
        4,
        {{2, "Please enter the locked baud rate you wish to use.  If you don't"},
         {3, "wish to use a locked baud rate then enter a 0."}},
        field_at("Locked Baud Rate (0=None): ", 6, 5)};
    return answer_in_window(
               question,
               [](const pc::FieldLayout& field) { return pc::read_unsigned(field, 0, 38400, 0); })
        .value;
}

std::int16_t SetupProgram::ask_line_mode() {
    const WindowedQuestion question{
        "Mode Select",
        50,
        4,
        {{2, "1. Run FS in EGA43/VGA50 Line Mode"}, {3, "2. Run FS in normal 25 Line Mode"}},
        field_at("What Mode Will You Be Running FS In: ", 6, 1)};
    return ask_signed(question, 1, 2, 2);
}

// The name questions have no window: the prompt stands at the top of the
// blanked work area, and an empty name is an answer too.
common::Text SetupProgram::ask_name(const char* prompt, int width) {
    // No window is opened here, so none is closed. Each caller passes the capacity of the string
    // it returns as the width, 30 or 15; change the two together.
    blank_work_area();
    pc::mouse_keys_on();
    const pc::TextEntry entry = pc::edit_text(field_at(prompt, 1, width), "");
    pc::mouse_keys_off();
    if (entry.escaped) abort_on_escape();
    return entry.text;
}

common::FixedString<30> SetupProgram::ask_bbs_name() {
    return ask_name("What Is Your BBS Name: ", 30);
}

common::FixedString<15> SetupProgram::ask_sysop_first() {
    // The name is a temporary, and its view is valid only until this return expression ends.
    // Storing the view first and converting it in a later statement would read freed text.
    return common::proper_case(ask_name("What Is The Sysop's First Name: ", 15).view());
}

common::FixedString<15> SetupProgram::ask_sysop_last() {
    return common::proper_case(ask_name("What Is The Sysop's Last Name: ", 15).view());
}

// ---------------------------------------------------------------------------
// The summary

namespace {

// The rows 2 to 10 fit the window that summary_menu opens with its bottom at 11, and the letters
// must match the cases of its switch. The helper joins label and value into one string, which
// lives until the write is done.
void write_summary(const SetupAnswers& a) {
    const auto line = [](int row, std::string_view label, std::string_view value) {
        write_in_window(row, std::string(label) + std::string(value));
    };
    line(2, "[A] BBS Type         : ", bbs_choice_of(a.bbs_choice).summary_label);
    line(3, "[B] Com Port         : COM", std::to_string(a.com_port));
    line(4, "[C] Comm Routines    : ", a.comm_routines == 1 ? "Internal" : "Fossil Driver");
    line(5, "[D] BBS Name         : ", a.bbs_name.view());
    line(6, "[E] Sysops First Name: ", a.sysop_first.view());
    line(7, "[F] Sysops Last Name : ", a.sysop_last.view());
    line(8, "[G] Line Mode        : ", a.line_mode == 1 ? "EGA 43 / VGA 50 Line" : "25 Lines");
    line(9, "[H] Locked Baud Rate : ",
         a.locked_baud != 0 ? std::to_string(a.locked_baud) : std::string("None"));
    line(10, "[I] Don't Change Anything - Quit And Save", "");
}

// A letter from A to I, either case; anything else (an empty answer, the
// one Escape leaves included) is no choice and gives 0.
char summary_choice() {
    // Unlike the questions, this does not look at the escaped flag: Escape merely yields 0, and
    // summary_menu asks again.
    const pc::TextEntry entry = pc::edit_text(field_at("Your Choice: ", 13, 1), "");
    if (entry.text.empty()) return 0;
    char letter = entry.text[0];
    // For example 'c' is 99, and 99 - 97 + 65 = 67, which is 'C'.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'I' ? letter : 0;
}

}  // namespace

void SetupProgram::summary_menu() {
    for (;;) {
        // Each pass draws the summary anew, so an answer just changed shows at once. The window is
        // closed before the question runs, because the question blanks the screen and may open a
        // window of its own.
        blank_work_area();
        open_window_or_abort(80, 11, "Flipstakes Setup");
        write_summary(answers_);
        char choice = 0;
        while (choice == 0) choice = summary_choice();
        pc::screen.close_window();
        switch (choice) {
            case 'A':
                answers_.bbs_choice = ask_bbs_type();
                break;
            case 'B':
                answers_.com_port = ask_com_port();
                break;
            case 'C':
                answers_.comm_routines = ask_comm_routines();
                break;
            case 'D':
                answers_.bbs_name = ask_bbs_name();
                break;
            case 'E':
                answers_.sysop_first = ask_sysop_first();
                break;
            case 'F':
                answers_.sysop_last = ask_sysop_last();
                break;
            case 'G':
                answers_.line_mode = ask_line_mode();
                break;
            case 'H':
                answers_.locked_baud = ask_locked_baud();
                break;
            // Only 'I' gets here, as the loop above drops 0 and summary_choice gives nothing
            // beyond A to I. A new entry needs a case here, a wider range there and a line in
            // write_summary.
            default:  // 'I'
                return;
        }
    }
}

// ---------------------------------------------------------------------------
// The run

void SetupProgram::show_banner() {
    pc::screen.clear_window();
    pc::screen.write_line("Flipstakes Easy Intall Program v3.0, Loading Module..");
    // The pause keeps the banner readable, as run begins by blanking the rows.
    pc::delay(1000);
}

void SetupProgram::run() {
    blank_work_area();
    const std::int16_t node_count = ask_node_count();
    for (std::int16_t node = 1; node <= node_count; ++node) {
        // The reset comes before the questions, and the type before the path, which reads it.
        // Nothing is written until summary_menu returns, so both files hold the answers as last
        // changed.
        answers_ = SetupAnswers{};
        answers_.bbs_choice = ask_bbs_type();
        answers_.bbs_file = ask_bbs_path();
        answers_.com_port = ask_com_port();
        answers_.comm_routines = ask_comm_routines();
        answers_.locked_baud = ask_locked_baud();
        answers_.bbs_name = ask_bbs_name();
        answers_.sysop_first = ask_sysop_first();
        answers_.sysop_last = ask_sysop_last();
        answers_.line_mode = ask_line_mode();
        summary_menu();
        close_any_window();
        blank_work_area();
        write_node_config(node, answers_);
        write_sample_batch(node);
    }
}

void run_setup() {
    // Every answer is typed by the sysop: without a terminal to type them
    // the first question would wait for ever.
    if (!pc::keyboard.has_source())
        pc::halt_without_screen("the setup program needs a terminal on standard input and output");
    {
        // The inner block destroys the object before halt is called, which does not return.
        SetupProgram program;
        program.show_banner();
        program.run();
    }
    pc::halt(0);
}

void fsinit_main() {
    pc::screen.write_line("Please Wait One Moment!");
    pc::screen.write_line("");
    // The check comes before any question or file. A failure also ends with exit code 0, so only
    // the text on the screen tells of it.
    if (!pc::self_check()) {
        pc::screen.write_line("*** WARNING *** Program's CRC is invalid.");
        pc::screen.write_line("This program may have been infected by a virus!");
        pc::halt(0);
    }
    run_setup();
}

}  // namespace setup
