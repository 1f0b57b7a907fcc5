// The sysop's help window: the hot keys listed on the local screen.
#pragma once

namespace door {

void help_window();

}  // namespace door
