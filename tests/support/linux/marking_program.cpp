/*
 * Writes a two-line shell script, then makes it executable so that its path can be started
 * directly.
 */
#include "tests/support/marking_program.h"

#include <sys/stat.h>

#include <fstream>

namespace testpc {

std::string put_marking_program(const std::string& folder) {
    const std::string path = folder + "/mark.sh";
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\ntouch RAN\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace testpc
