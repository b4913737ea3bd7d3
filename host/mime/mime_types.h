#pragma once
// Content types: by file extension (a built-in table, then the system's /etc/mime.types), else
// sniffed from the first bytes of the content.

#include <functional>
#include <string>
#include <string_view>

namespace korvane::mime {

// `ext` includes the dot (".png"); matching ignores letter case. "" when unknown.
std::string ContentTypeByExtension(std::string_view ext);

// The type that the first bytes (at most 512 are looked at) reveal, following the web's MIME
// sniffing rules for the common signatures: "text/plain; charset=utf-8" for text without binary
// bytes, "application/octet-stream" otherwise.
std::string_view SniffContentType(std::string_view data);

// The type of a file: by the extension of its last path element, else from its first bytes.
std::string ContentTypeFor(std::string_view path, std::string_view content);

// Reads one mime.types file ("type ext1 ext2 ..."), calling `add` for each extension.
void LoadMimeTypesFile(const std::string& path,
                       const std::function<void(std::string_view ext, std::string_view type)>& add);

}  // namespace korvane::mime
