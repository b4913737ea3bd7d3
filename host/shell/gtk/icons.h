#pragma once
// The application icon in the six sizes the window offers to the window manager (PNG data
// linked into the executable).

#include <string_view>
#include <vector>

namespace korvane::shell::gtk {

std::vector<std::string_view> WindowIconPngs();

}  // namespace korvane::shell::gtk
