#include "door/dropfile.h"

namespace door {

// The readers of the BBS packages' drop files come with the drop-file work;
// until then no type reads anything and the caller fields keep what start-up
// put there for a start without a drop file.
void read_drop_file() {}

}  // namespace door
