/*
 * Wraps the icon bytes linked into the executable in string views, largest size first, without
 * copying or decoding them.
 */
#include "shell/gtk/icons.h"

#define KORVANE_ICON(size) extern "C" const char korvane_icon_##size[], korvane_icon_##size##_end[];
KORVANE_ICON(256)
KORVANE_ICON(128)
KORVANE_ICON(64)
KORVANE_ICON(48)
KORVANE_ICON(32)
KORVANE_ICON(16)
#undef KORVANE_ICON

namespace korvane::shell::gtk {

std::vector<std::string_view> WindowIconPngs() {
  auto view = [](const char* begin, const char* end) {
    // The length comes from the distance between the two symbols, since PNG data contains zero
    // bytes and cannot be measured as a C string.
    return std::string_view(begin, static_cast<size_t>(end - begin));
  };
  return {view(korvane_icon_256, korvane_icon_256_end), view(korvane_icon_128, korvane_icon_128_end),
          view(korvane_icon_64, korvane_icon_64_end),   view(korvane_icon_48, korvane_icon_48_end),
          view(korvane_icon_32, korvane_icon_32_end),   view(korvane_icon_16, korvane_icon_16_end)};
}

}  // namespace korvane::shell::gtk
