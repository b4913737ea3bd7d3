#pragma once
// Which web pages may drive the printer: the local asset server's origins, plus any given on
// the command line; and the host names the service answers to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::print {

inline const std::vector<std::string> kDefaultOrigins = {"http://127.0.0.1:1314", "http://localhost:1314"};

class OriginPolicy {
 public:
  explicit OriginPolicy(const std::vector<std::string>& extraOrigins = {});
  // Exact match of the serialized origin (letter case of scheme and host ignored).
  bool Allows(std::string_view origin) const;
  const std::vector<std::string>& origins() const { return origins_; }

 private:
  std::vector<std::string> origins_;
};

// Whether `host` (a Host header or the authority of an absolute target) is a name the service on
// `port` is known by: 127.0.0.1, localhost or [::1] (any spelling of it), with that port (none
// means 80). Other names are what a site rebinding its own name to this machine would send.
bool IsServiceHost(std::string_view host, unsigned port);

// "scheme://host[:port]" with nothing after it, in lower case; a trailing "/" is dropped.
// nullopt when `origin` is no such text.
std::optional<std::string> NormalizeOrigin(std::string_view origin);

}  // namespace korvane::print
