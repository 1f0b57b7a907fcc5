// The viewer's socket on Windows is a named pipe: its name for the path
// that names the socket on Linux (node1.view in the door's folder).
#pragma once

#include <string>

namespace pc::windows {

// \\.\pipe\flipstk: and the path made whole (the current folder's path
// before a relative one), each backslash a slash: the door in its node
// folder and a viewer started there with the node's number meet, and
// doors in other folders do not.
std::wstring viewer_pipe_name(const std::string& path);

}  // namespace pc::windows
