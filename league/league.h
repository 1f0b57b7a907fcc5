// The three commands of stakeleague, each run in the node folder; each
// gives the program's exit code and says on standard error what a sysop
// must do when it fails.
#pragma once

#include <string_view>

namespace league {

namespace exit_code {
inline constexpr int done = 0;
inline constexpr int usage = 1;
inline constexpr int config = 2;    // LEAGUE.CFG missing or wrong
inline constexpr int outbound = 3;  // the outbound cannot be written
inline constexpr int inbound = 4;   // the inbound cannot be read or cleared
inline constexpr int files = 5;     // a file of the node folder cannot be written
}  // namespace exit_code

int send_standings();
int toss_packets();
int show_status();

// Where the commands' words for the sysop go (standard error, standard
// output), so that tests can read them.
void say_error(std::string_view text);
void say(std::string_view text);

}  // namespace league
