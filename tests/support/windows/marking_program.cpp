/*
 * Writes a batch file that, when run, leaves an empty RAN in the current directory.
 */
#include "tests/support/marking_program.h"

#include <fstream>

namespace testpc {

std::string put_marking_program(const std::string& folder) {
    const std::string path = folder + "\\mark.cmd";
    std::ofstream(path, std::ios::binary) << "@echo off\r\ntype nul > RAN\r\n";
    return path;
}

}  // namespace testpc
