#include "tests/support/test_viewer.h"

#include <gtest/gtest.h>

#include "pc/viewer_port.h"

namespace testpc {

// The viewer program's own link to the door, over whatever the PC makes
// the door's socket of on Windows.
struct TestViewer::Link {
    pc::ViewerLink link;
};

TestViewer::TestViewer(const std::string& folder) : link_(std::make_unique<Link>()) {
    const std::string path = folder + "/" + pc::viewer_socket_name(1);
    std::string reason;
    EXPECT_TRUE(pc::viewer_port.open(path, reason)) << reason;
    EXPECT_TRUE(link_->link.connect(path, reason)) << reason;
}

TestViewer::~TestViewer() {
    link_.reset();
    pc::viewer_port.close();
}

// Each key as its group, one after another before the door looks again.
void TestViewer::send(const std::vector<pc::Keystroke>& keys) {
    for (const pc::Keystroke& key : keys) link_->link.send_key(key);
}

}  // namespace testpc
