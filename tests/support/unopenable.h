// A file under the name that is there, but opening it fails, while this
// lives: on Linux a Unix socket, on Windows a file the test holds open
// without sharing (let go at the end, so that the folder can be removed).
// The system side lives in linux/unopenable.cpp and windows/unopenable.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace testpc {

class UnopenableFile {
  public:
    explicit UnopenableFile(const std::string& name);
    ~UnopenableFile();
    UnopenableFile(const UnopenableFile&) = delete;
    UnopenableFile& operator=(const UnopenableFile&) = delete;

  private:
    std::intptr_t held_ = -1;  // the socket's descriptor, the file's handle
};

}  // namespace testpc
