#include "shell/download_notice.h"

#include <nlohmann/json.hpp>

namespace korvane::shell {

std::string SaveDownloadTitle(std::string_view fileName) { return "保存“" + std::string(fileName) + "”"; }

std::string DownloadSavedScript(const std::string& path) {
  // JSON's escaping keeps quotes, backslashes and line ends of the path inside the literal; an
  // invalid UTF-8 sequence is replaced rather than thrown over.
  const std::string literal = nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "(function (path) { " + std::string(kDownloadSavedFunction) + "; })(" + literal + ");";
}

}  // namespace korvane::shell
