// The two files the setup program writes for a node: the door's
// configuration STAKZn.CFG and the sample batch file STAKZn.BAT, each in
// the current folder, each line ended by CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "setup/answers.h"

namespace setup {

// The files' contents, line ends included.
std::string node_config_text(std::int16_t node, const SetupAnswers& answers);
std::string sample_batch_text(std::int16_t node);

// Says what it writes on the screen and writes the file, replacing one of
// the same name. A file that cannot be written ends the program with
// "Runtime error " and the DOS error number, which is the exit code; the
// file of that name is then left as it was before.
void write_node_config(std::int16_t node, const SetupAnswers& answers);
void write_sample_batch(std::int16_t node);

}  // namespace setup
