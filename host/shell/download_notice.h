#pragma once
// What every backend says about a download the page started ("下载模板"): the save dialog's title,
// and the event that tells the page where the file went.

#include <string>
#include <string_view>

namespace korvane::shell {

// The save dialog's title for a file of that name: "保存“name”".
std::string SaveDownloadTitle(std::string_view fileName);

// The body of a function of one parameter, `path`, that tells the page where a download was saved
// (the label pages turn the event into a message). Backends that call a function with arguments
// pass the path as one; the path is never pasted into script text.
inline constexpr char kDownloadSavedFunction[] =
    "window.dispatchEvent(new CustomEvent('korvane-download-saved', { detail: { path } }))";

// A whole script for backends that only run script text: the function above called with the path
// as a JSON string literal.
std::string DownloadSavedScript(const std::string& path);

}  // namespace korvane::shell
