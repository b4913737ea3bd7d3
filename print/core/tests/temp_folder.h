/*
 * Creates a randomly numbered folder under the system's temporary directory on construction and
 * deletes it with its contents on destruction; db() only names a path inside it and creates no
 * file.
 */
#pragma once
// A fresh folder for one test's database, removed afterwards.

#include <filesystem>
#include <random>
#include <string>

namespace korvane::print::testing {

class TempFolder {
 public:
  TempFolder()
      : path_(std::filesystem::temp_directory_path() / ("korvane-jobs-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path db() const { return path_ / "jobs.db"; }

 private:
  std::filesystem::path path_;
};

}  // namespace korvane::print::testing
