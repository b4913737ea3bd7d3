/*
 * Chooses the content type of a file, first by its extension and, when that is unknown, by its
 * leading bytes. The extension table is built once, on first use, from the built-in list and then
 * the system's database, and is only read afterwards. Sniffing tries HTML tags, fixed signatures
 * and MP4 in turn, then decides between plain text and binary, so a file gets some type even when
 * nothing matches.
 */
#include "mime/mime_types.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace korvane::mime {
namespace {

// Changes ASCII letters only and ignores the locale; other bytes pass through as they are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Types the front end depends on; these win over the system's database.
constexpr std::pair<std::string_view, std::string_view> kBuiltin[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/x-icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".xml", "text/xml; charset=utf-8"},
};

using TypeMap = std::unordered_map<std::string, std::string>;

// The static is initialised on the first call, and the language makes concurrent first calls wait
// for it. Later edits to the system's file are not seen until the process restarts.
const TypeMap& Types() {
  static const TypeMap types = [] {
    TypeMap m;
    for (const auto& [ext, type] : kBuiltin) m.emplace(ext, type);
    LoadMimeTypesFile("/etc/mime.types", [&m](std::string_view ext, std::string_view type) {
      // For example, "text/csv" becomes "text/csv; charset=utf-8", while "image/png" stays as it
      // is.
      std::string t(type);
      // Text types are served as UTF-8 unless the database says otherwise.
      if (t.rfind("text/", 0) == 0 && t.find("charset=") == std::string::npos) t += "; charset=utf-8";
      m.emplace(Lower(ext), std::move(t));  // emplace: the built-in entry stays
    });
    return m;
  }();
  return types;
}

// One sniffing rule: bytes under `mask` must equal `pattern`, optionally after leading
// whitespace.
struct MaskedSig {
  // An empty mask compares whole bytes. Otherwise the mask must be as long as the pattern, and the
  // pattern must be zero wherever the mask is, because only the data is masked before the
  // comparison.
  std::string_view mask, pattern, type;
  bool skipWhitespace;
};

bool IsWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }
// Tab, line feed, form feed, carriage return and escape (0x1b) are left out, so they still count
// as text.
bool IsBinary(unsigned char c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

bool Match(std::string_view data, const MaskedSig& sig) {
  std::size_t i = 0;
  if (sig.skipWhitespace)
    while (i < data.size() && IsWhitespace(static_cast<unsigned char>(data[i]))) ++i;
  // The skipping loop stops at the end of the data, so i never exceeds the size and the
  // subtraction cannot wrap.
  if (data.size() - i < sig.pattern.size()) return false;
  for (std::size_t k = 0; k < sig.pattern.size(); ++k) {
    const auto mask = sig.mask.empty() ? 0xff : static_cast<unsigned char>(sig.mask[k]);
    if ((static_cast<unsigned char>(data[i + k]) & mask) != static_cast<unsigned char>(sig.pattern[k])) return false;
  }
  return true;
}

// An HTML tag: case-insensitive, after whitespace, followed by a space or '>'.
bool MatchHtml(std::string_view data, std::string_view tag) {
  std::size_t i = 0;
  while (i < data.size() && IsWhitespace(static_cast<unsigned char>(data[i]))) ++i;
  // The extra byte is the one that must follow the tag.
  if (data.size() - i < tag.size() + 1) return false;
  for (std::size_t k = 0; k < tag.size(); ++k) {
    char c = data[i + k];
    // Clearing bit 0x20 turns 'h' (0x68) into 'H' (0x48). It is done for letters only: '<' (0x3C)
    // would become 0x1C and never match.
    if (tag[k] >= 'A' && tag[k] <= 'Z') c = static_cast<char>(c & 0xDF);
    if (c != tag[k]) return false;
  }
  const char next = data[i + tag.size()];
  // Without this check "<B" would also match the start of words such as "<bogus>".
  return next == ' ' || next == '>';
}

// Reads a big-endian box size, the word "ftyp", and then a list of four-byte brands. The whole box
// must lie within the bytes given, so one larger than the sniffed stretch is not recognised.
bool MatchMp4(std::string_view d) {
  if (d.size() < 12) return false;
  const std::uint32_t boxSize = (std::uint32_t(static_cast<unsigned char>(d[0])) << 24) |
                                (std::uint32_t(static_cast<unsigned char>(d[1])) << 16) |
                                (std::uint32_t(static_cast<unsigned char>(d[2])) << 8) |
                                std::uint32_t(static_cast<unsigned char>(d[3]));
  if (boxSize % 4 != 0 || d.size() < boxSize || d.substr(4, 4) != "ftyp") return false;
  // With a box size of 24 this looks at offsets 8, 16 and 20. Three characters are compared, so
  // "mp41" and "mp42" both match.
  for (std::size_t st = 8; st + 3 <= boxSize; st += 4) {
    if (st == 12) continue;  // the minor version
    if (d.substr(st, 3) == "mp4") return true;
  }
  return false;
}

using namespace std::string_view_literals;

}  // namespace

// Calls `add` once per extension, with the dot put in front: "image/jpeg jpeg jpg" gives ".jpeg"
// and ".jpg". A file that cannot be opened yields no calls. The views point at local strings, so
// `add` must copy what it keeps.
void LoadMimeTypesFile(const std::string& path, const std::function<void(std::string_view, std::string_view)>& add) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string type, ext;
    if (!(fields >> type)) continue;
    while (fields >> ext) add("." + ext, type);
  }
}

// Expects the leading dot, in any letter case: ".PNG" finds "image/png", "PNG" finds nothing. An
// unknown extension gives an empty string.
std::string ContentTypeByExtension(std::string_view ext) {
  if (ext.empty()) return "";
  const auto& types = Types();
  auto it = types.find(Lower(ext));
  return it == types.end() ? "" : it->second;
}

// The result points at string literals, so it may outlive `data`. Empty input ends up as plain
// text.
std::string_view SniffContentType(std::string_view data) {
  if (data.size() > 512) data = data.substr(0, 512);
  static constexpr std::string_view kHtmlTags[] = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  for (auto tag : kHtmlTags)
    if (MatchHtml(data, tag)) return "text/html; charset=utf-8";

  // Patterns holding zero bytes need the sv suffix: as a plain C string, "\x00\x00\x01\x00" would
  // have length zero and match everything. The 'A' after a zero byte is written \x41 because
  // "\x00A" would be read as the single byte 0x0A.
  static const MaskedSig kSigs[] = {
      {"", "<?xml", "text/xml; charset=utf-8", true},
      {"", "%PDF-", "application/pdf", false},
      {"", "%!PS-Adobe-", "application/postscript", false},
      {"", "\xFE\xFF"sv, "text/plain; charset=utf-16be", false},
      {"", "\xFF\xFE"sv, "text/plain; charset=utf-16le", false},
      {"", "\xEF\xBB\xBF"sv, "text/plain; charset=utf-8", false},
      {"", "\x00\x00\x01\x00"sv, "image/x-icon", false},
      {"", "\x00\x00\x02\x00"sv, "image/x-icon", false},
      {"", "BM", "image/bmp", false},
      {"", "GIF87a", "image/gif", false},
      {"", "GIF89a", "image/gif", false},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp",
       false},
      {"", "\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png", false},
      {"", "\xFF\xD8\xFF"sv, "image/jpeg", false},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "FORM\x00\x00\x00\x00\x41IFF"sv, "audio/aiff", false},
      {"", "ID3", "audio/mpeg", false},
      {"", "OggS\x00"sv, "application/ogg", false},
      {"", "MThd\x00\x00\x00\x06"sv, "audio/midi", false},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00\x41VI "sv, "video/avi", false},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv, "audio/wave", false},
      {"", "\x1A\x45\xDF\xA3"sv, "video/webm", false},
      {"", "\x00\x01\x00\x00"sv, "font/ttf", false},
      {"", "OTTO", "font/otf", false},
      {"", "ttcf", "font/collection", false},
      {"", "wOFF", "font/woff", false},
      {"", "wOF2", "font/woff2", false},
      {"", "\x1F\x8B\x08"sv, "application/x-gzip", false},
      {"", "PK\x03\x04"sv, "application/zip", false},
      {"", "Rar!\x1A\x07\x00"sv, "application/x-rar-compressed", false},
      {"", "Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed", false},
      {"", "\x00\x61\x73\x6D"sv, "application/wasm", false},
  };
  for (const auto& sig : kSigs)
    if (Match(data, sig)) return sig.type;
  if (MatchMp4(data)) return "video/mp4";
  // Reading the bytes as unsigned keeps those from 0x80 up out of the control range, so UTF-8 text
  // is not taken for binary.
  for (unsigned char c : data)
    if (IsBinary(c)) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

// Only the part after the last '/' is searched for a dot, so "v1.2/readme" has no extension and is
// sniffed. The last dot counts: "a.tar.gz" is looked up as ".gz".
std::string ContentTypeFor(std::string_view path, std::string_view content) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  std::string type = dot == std::string_view::npos ? std::string() : ContentTypeByExtension(name.substr(dot));
  return type.empty() ? std::string(SniffContentType(content)) : type;
}

}  // namespace korvane::mime
