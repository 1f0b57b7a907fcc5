// Writes the self-check's CRC into the stamp of each program named on the
// command line.
#include <cstdio>

#include "pc/selfcheck.h"

int main(int argc, char** argv) {
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        if (!pc::stamp_file(argv[i])) {
            std::fprintf(stderr, "crc_stamp: cannot stamp %s\n", argv[i]);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
