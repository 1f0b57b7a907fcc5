// A record of 45 bytes filled with one byte, for tests of record files.
#pragma once

#include <cstring>

namespace testpc {

struct Record {
    char bytes[45];
};

inline Record record_of(char fill) {
    Record r;
    std::memset(r.bytes, fill, sizeof r.bytes);
    return r;
}

}  // namespace testpc
