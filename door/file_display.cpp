// Showing a text or ANSI file to both sides, 20 lines a page, with a More
// prompt that lets the caller continue, stop or go on without pausing, and
// Ctrl-S to pause and Ctrl-K or Ctrl-C to abort at any line.
#include "door/file_display.h"

#include <string>

#include "common/fixed_string.h"
#include "door/input.h"
#include "door/output.h"
#include "door/state.h"
#include "pc/files.h"
#include "pc/screen.h"
#include "serial/line.h"

namespace door {

namespace {

constexpr int page_lines = 20;
constexpr std::size_t prompt_length = 38;
constexpr int listing_colour = 9;
constexpr std::uint8_t ctrl_c = 3, ctrl_k = 11, ctrl_s = 19;

struct Listing {
    int page_count = 1;
    bool stop = false;
    bool non_stop = false;
    std::uint8_t last_key = 0;
};

void report_missing(std::string_view file_name) {
    common::Text message("File (");
    message += file_name;
    message += ") is missing!  Please inform your sysop!";
    write_line(message);
}

// More: [C]ontinue, [S]top, [N]on-stop? (38 characters), one key, then the
// prompt is backed over and cleared on both screens: backspaces alone would
// leave the caller's terminal showing what a shorter next line does not
// cover. An ANSI terminal is told to erase to the line's end; any other is
// given blanks over the prompt and backed over again.
void page_prompt(Listing& listing) {
    static constexpr struct {
        int colour;
        const char* text;
    } pieces[] = {{3, "More"}, {7, ":"},  {12, " ["},       {15, "C"},    {12, "]ontinue"},
                  {7, ", "},   {12, "["}, {15, "S"},        {12, "]top"}, {7, ", "},
                  {12, "["},   {15, "N"}, {12, "]on-stop"}, {7, "? "}};
    // Every page holds 20 lines: the line that follows is the first of it.
    listing.page_count = 1;
    for (const auto& piece : pieces) {
        set_foreground(piece.colour);
        write_text(piece.text);
    }
    std::uint8_t k = read_key();
    const std::string back(prompt_length, '\b');
    write_text(back);
    if (state.caller_ansi) {
        write_text("\x1b[K");
    } else {
        write_text(std::string(prompt_length, ' ') + back);
    }
    pc::screen.clear_to_end_of_line();
    if (k == 'S' || k == 's') listing.stop = true;
    if (k == 'N' || k == 'n') listing.non_stop = true;
    set_foreground(listing_colour);
}

// A key typed during the listing; Ctrl-S holds the listing until the next
// key, which then counts as the key typed. True when the caller aborted.
// Bytes that are no key (telnet's NUL after the CR of Enter) leave the last
// key as it was and never hold the listing up.
bool aborted(Listing& listing) {
    if (const std::uint8_t k = waiting_key(); k != 0) listing.last_key = k;
    if (listing.last_key == ctrl_s) listing.last_key = read_key();
    return listing.last_key == ctrl_k || listing.last_key == ctrl_c;
}

}  // namespace

void show_file(std::string_view file_name) {
    // Only a plain file is shown: a device or a FIFO in its place counts as
    // missing.
    pc::TextReader file;
    if (file.open_plain(file_name) != 0) {
        report_missing(file_name);
        return;
    }
    set_foreground(listing_colour);
    Listing listing;
    for (;;) {
        if (file.eof() || listing.stop) {
            file.close();
            set_foreground(listing_colour);
            return;
        }
        if (listing.page_count == page_lines + 1 && !listing.non_stop) page_prompt(listing);
        ++listing.page_count;
        common::Text line = file.read_line();
        if (!listing.stop) {
            // The line end is a text of its own, so that a line of 254 or
            // 255 bytes still ends.
            write_text_then(line, "\n\r");
        }
        if (aborted(listing)) {
            file.close();
            if (!state.local_mode) serial::line_purge();
            write_line("");
            return;
        }
    }
}

}  // namespace door
