// The node's configuration file and sample batch file. The configuration
// opens with comment lines that document the keywords for the sysop, then
// the fixed settings, then the lines made from the answers.
#include "setup/writer.h"

#include <string_view>

#include "pc/dos.h"
#include "pc/files.h"
#include "pc/screen.h"

namespace setup {

namespace {

// Lines 2 to 90 of every configuration file.
constexpr std::string_view fixed_lines[] = {
    ";",
    ";Flipstakes Door Control file, created by FSINIT.EXE.",
    ";Modify to your needs.",
    ";--------------------------------------------------------",
    ";",
    ";Sysopfirst: Specifies the first name of the sysop as it will be shown to",
    ";            the users.",
    ";",
    ";SysopLast:  Specifies the last name of the sysop as it will be shown to",
    ";            the users.",
    ";",
    ";BBSName:    Specifies the name of the bbs as it will be shown to users.",
    ";",
    ";Mono:       Will disable color on the local side. (Necessary if you are",
    ";            running a monochrome system);",
    ";",
    ";BBSType:    Specifies the type of bbs software under which this door program",
    ";            will be run. Valid bbs types include:",
    ";",
    ";                     RBBS - Rbbs-Pc version 16.1+ (uses DORINFOx.DEF)",
    ";                    QUICK - Quickbbs; Uses DORINFOx.DEF (same as above)",
    ";                    PCB12 - Pcboard version 12 (uses PCBOARD.SYS)",
    ";                    PCB14 - Pcboard version 14 (uses PCBOARD.SYS)",
    ";                     WWIV - WWIV bbs (uses chain.txt)",
    ";                      GAP - GAP v4.x (uses DOOR.SYS)",
    ";                  PHOENIX - Phoenix bbs (uses INFO.BBS)",
    ";                  WILDCAT - Wildcat bbs (uses CALLINFO.BBS)",
    ";                 SPITFIRE - Spitfire bbs (uses SFDOORS.DAT)",
    ";                       GT - GT-Power bbs (uses GTUSER.BBS)",
    ";",
    ";ComPort:    Simply put the port number (i.e. 1,2,3,4,etc) not the whole",
    ";            word COM1.",
    ";",
    ";Status:     Specify \"ON\" if you wish the status line to appear at the bottom",
    ";            of \"OFF\" if you wish it to be disabled.",
    ";",
    ";Statfore:   The foreground color of the status line (default 0)",
    ";",
    ";Statback:   The background color of the status line (default 7)",
    ";",
    ";Foreground: Specifies default foreground color (default 7)",
    ";",
    ";Background: Specifies default background color (default 0)",
    ";",
    ";43Line:     The 43LINE option will instruct latchworks to load in the EGA",
    ";            43-line mode. (You MUST have an EGA adapted for this option). The",
    ";            enhanced screen allows the local sysop to see much more infor-",
    ";            mation on the screen.",
    ";",
    ";25Exit:     The 25EXIT option will tell Latchworks to switch back to the 25",
    ";            line mode when latchworks is completed. This option is only",
    ";            useful when the above 43LINE option is used. If 25EXIT is not",
    ";            specified and 43LINE is, then latchworks will exit to DOS in",
    ";            the 43-line mode.",
    ";",
    ";EndChat:    This is what gets displayed when the sysop exits chat mode.",
    ";",
    ";ReMapFore:  The REMAPFORE parameter allows you to \"remap\" latchworkss color.",
    ";            This allows you to substitue in one color for another (i.e.",
    ";            you could substitute in GREEN for all instances of BLUE). The",
    ";            REMAPFORE parameter effects only the FOREGROUND color. The",
    ";            REMAPBACK command below handles the background colors. When a",
    ";            color is substituted, it effects both the LOCAL user and the",
    ";            REMOTE user. REMAPFORE's syntax is below:",
    ";",
    ";                       Syntax:  REMAPFORE <color1> <color2>",
    ";                      Example:  REMAPFORE 14 15",
    ";",
    ";            The <color> parameters are numeric codes for colors which are",
    ";            listed on a table below. The example will substitue white",
    ";            (color 15) in for yellow (color 14)",
    ";",
    ";                0 - Black   4 - Red       8 - DarkGray    12 - Lightred",
    ";                1 - Blue    5 - Magenta   9 - LightBlue   13 - LightMagenta",
    ";                2 - Green   6 - Brown    10 - LightGreen  14 - Yellow",
    ";                3 - Cyan    7 - LgtGray  11 - LightCyan   15 - White",
    ";",
    ";RemapBack:  The Remapback command is similar to the remapfore command, but",
    ";            it effects background colors instead of foreground colors. The",
    ";            syntax is identical except that only colors 0-7 are available",
    ";            for background.",
    ";",
    "-----------------------------------------------------------------------------",
    "STATUS ON",
    "STATBACK 1",
    "STATFORE 15",
    "FOREGROUND 7",
    "BACKGROUND 0",
    "ENDCHAT Thanks for chatting!",
};

// Lines 95 to 100: with the door's own routines the INTERNAL line is on and
// the comments point at it; with a FOSSIL it is written commented out.
constexpr std::string_view internal_routine_lines[] = {
    "; You are using Flipstakes Internal Direct Comm Routines",
    "; To switch over to fossil comment the line below.",
    "; ||",
    "; ||",
    "; \\/",
    "INTERNAL",
};
// This table must have as many lines as internal_routine_lines: node_config_text picks between the
// two arrays in one conditional expression, which the loop can run over only when both have the
// same type, length included. Six lines each also keep every later line of the file at the same
// place in both cases.
constexpr std::string_view fossil_lines[] = {
    "; You are using a fossil driver, to use the internal comm routines",
    "; in Flipstakes uncomment the line below.",
    "; ||",
    "; ||",
    "; \\/",
    ";INTERNAL",
};

// Only a to z are raised: a path's other bytes stay as typed.
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Lines in order, each with its CR LF.
class Lines {
  public:
    // The text is copied at once, so a line may be a temporary string put together in the same
    // statement. An empty line adds just the CR LF. Returning the object lets calls be chained.
    Lines& operator<<(std::string_view line) {
        text_.append(line).append("\r\n");
        return *this;
    }
    // Moves the text out instead of copying it, which leaves the object's content unspecified:
    // call it once, as the last use.
    std::string take() { return std::move(text_); }

  private:
    std::string text_;
};

// Node 7 with .CFG gives STAKZ7.CFG. The number has no leading zeros, and up to 99 the name keeps
// to the eight and three characters of DOS. There is no folder in it, so the file belongs to the
// current directory.
std::string file_name(std::int16_t node, std::string_view extension) {
    return "STAKZ" + std::to_string(node) + std::string(extension);
}

// The whole file in one step, through a copy under a name of its own beside
// it (of the door's pattern, so that a door in the folder clears a copy a
// crash left), so that a failure leaves the file as it was, never half
// written. A file marked read-only is not replaced; a file the name links
// to is replaced where it lies and keeps its permissions.
void write_file(const std::string& name, const std::string& bytes) {
    std::uint8_t attributes = 0;
    // The attributes count only when the call returned 0, hence the order of the two tests. With
    // any other result, as for a file that does not exist yet, the write goes ahead. Keeping a
    // read-only file depends on run_error not returning, since the write follows directly.
    if (pc::get_file_attributes(name, attributes) == 0 && (attributes & pc::attr::read_only) != 0)
        pc::run_error(5, name);
    pc::write_whole_file(name, "FS??????.TMP", bytes, pc::Replace::file);
}

}  // namespace

// Builds the text in memory without touching the disk, so the result depends on the node and the
// answers alone. The order is fixed: the title, the 89 fixed lines, four lines from BBSTYPE on,
// the six routine lines, then the rest, 111 lines in all.
std::string node_config_text(std::int16_t node, const SetupAnswers& answers) {
    const std::string n = std::to_string(node);
    Lines lines;
    lines << "STAKZ" + n + ".CFG - Node " + n;
    for (std::string_view line : fixed_lines) lines << line;
    // The word comes from the same table row as the menu line, and the comment lines above list
    // the same words for the sysop, so a new package needs both. A choice outside 0 to 9 is
    // written as QUICK, the word of row 1.
    lines << "BBSTYPE " + std::string(bbs_choice_of(answers.bbs_choice).type_word);
    // Only the path is raised to capitals; the names further down are written as they are held. An
    // empty answer leaves the keyword with a single blank after it.
    lines << "BBSFILE " + ascii_upper(answers.bbs_file.view());
    lines << "COMPORT " + std::to_string(answers.com_port);
    lines << ";";
    // Any value but 1 counts as a FOSSIL, the same test that write_summary uses, so the file
    // agrees with what the sysop saw there.
    for (std::string_view line : answers.comm_routines == 1 ? internal_routine_lines : fossil_lines)
        lines << line;
    lines << ";";
    // Written even when no rate is locked, then as LOCKED 0.
    lines << "LOCKED " + std::to_string(answers.locked_baud);
    lines << "BBSNAME " + answers.bbs_name.str();
    lines << "SYSOPFIRST " + answers.sysop_first.str();
    lines << "SYSOPLAST " + answers.sysop_last.str();
    lines << "MAXPLAYS 3";
    lines << "; ^^^^^^^^  Maximum Times A User Can Enter The Game Per Day";
    lines << "STARTCASH 100";
    lines << "; ^^^^^^^^  Starting Amount Of Money For Each Player";
    // Both keywords are present in either mode, commented out for 25 lines, so the sysop can
    // switch later by removing the semicolons. They go together because 25EXIT has a use only
    // along with 43LINE. The parentheses are needed, as << binds more tightly than the
    // conditional.
    lines << (answers.line_mode == 1 ? "43LINE" : ";43LINE");
    lines << (answers.line_mode == 1 ? "25EXIT" : ";25EXIT");
    return lines.take();
}

// The batch file changes to the STAKZ directory, starts FLIPSTK with the node number as its
// argument and goes back to the root. CD without a drive letter acts on the current drive, so the
// batch file has to be started from the drive that holds that directory. Each doubled backslash
// here is a single one in the file.
std::string sample_batch_text(std::int16_t node) {
    const std::string n = std::to_string(node);
    Lines lines;
    lines << "@ECHO OFF";
    lines << "ECHO !! Example Batch File !!";
    lines << "ECHO --------------------------------";
    lines << "ECHO Flipstakes For Node " + n;
    lines << "ECHO --------------------------------";
    lines << "CD\\STAKZ";
    lines << "FLIPSTK " + n;
    lines << "CD\\";
    return lines.take();
}

// The message comes before the write, so if that ends the program, the screen already names the
// node concerned. The text is complete before write_file starts. A configuration left by an
// earlier run is replaced whole, changes made by hand included, unless it is marked read-only.
void write_node_config(std::int16_t node, const SetupAnswers& answers) {
    pc::screen.write_line("Writing Config File for Node " + std::to_string(node));
    pc::screen.write_line("");
    write_file(file_name(node, ".CFG"), node_config_text(node, answers));
}

// run calls this after write_node_config. Each file is replaced in one step, but not the two as a
// pair: a failure here leaves the node with its new configuration and the earlier batch file, or
// none. The answers play no part, only the node number.
void write_sample_batch(std::int16_t node) {
    pc::screen.write_line("Creating Sample Batch File...");
    write_file(file_name(node, ".BAT"), sample_batch_text(node));
}

}  // namespace setup
