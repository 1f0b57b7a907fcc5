// A file under the name that is there, but opening it fails: on Linux a
// Unix socket, on Windows a file the test holds open without sharing.
// The system side lives in linux/unopenable.cpp and windows/unopenable.cpp.
#pragma once

#include <string>

namespace testpc {

void put_unopenable(const std::string& name);

}  // namespace testpc
