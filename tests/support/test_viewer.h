// A viewer attached to the door's socket on the test PC: the sysop's keys
// sent as 'K' groups, as the viewer program sends them, all at once. How
// it reaches the door's socket is the system's (linux/test_viewer.cpp,
// windows/test_viewer.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace testpc {

class TestViewer {
  public:
    // Opens the door's socket in the folder and attaches to it.
    explicit TestViewer(const std::string& folder);
    ~TestViewer();
    TestViewer(const TestViewer&) = delete;
    TestViewer& operator=(const TestViewer&) = delete;

    void type(std::string_view ascii);
    void type_extended(std::uint8_t scan, int times = 1);

  private:
    void send(const std::vector<pc::Keystroke>& keys);

    struct Link;
    std::unique_ptr<Link> link_;
};

}  // namespace testpc
