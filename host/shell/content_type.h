#pragma once
// Content types for files of the start origin: from the extension, else from the first bytes.

#include <string>
#include <string_view>

namespace korvane::shell {

// "" when the extension is unknown.
std::string ContentTypeForExtension(std::string_view path);
// Looks at up to 512 leading bytes.
std::string SniffContentType(std::string_view content);
std::string ContentTypeFor(std::string_view path, std::string_view content);

}  // namespace korvane::shell
