// The environment entries that start a real program with one of the test
// libraries of tests/support/preload/ loaded ahead of all others. A
// sanitized program is let start with a library ahead of its runtime.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace testpc {

inline std::vector<std::string> preloaded(const std::string& library) {
    std::string sanitizer = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && *given != '\0')
        sanitizer = std::string(given) + ":" + sanitizer;
    return {"LD_PRELOAD=" + library, "ASAN_OPTIONS=" + sanitizer};
}

}  // namespace testpc
