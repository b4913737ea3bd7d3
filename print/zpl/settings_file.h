#pragma once
// Reading the service's settings file: only a small regular file is read, so that a path such
// as /dev/zero, a FIFO with no writer or a directory is refused at once instead of hanging the
// start or filling the memory.

#include "base/result.h"

#include <string>

namespace korvane::print::zpl {

// More than any settings file needs: a few dozen short lines.
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// The file's text, a leading UTF-8 byte-order mark dropped; every failure names `path`.
// /dev/null reads as empty.
Result<std::string> ReadSettingsText(const std::string& path);

}  // namespace korvane::print::zpl
