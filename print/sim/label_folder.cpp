/*
 * Stores printed labels as picture files, appends a JSON line per label and per job to a log, and
 * refuses labels past a count or byte budget. Open reads the folder to set the last job number and
 * both running totals; call it first, and once per object, because it adds to those totals. For a
 * job, BeginJob raises lastJob_, the sink's Store names its files by that number, and EndJob logs
 * the report. The byte total covers the log lines as well as the pictures.
 */
#include "sim/label_folder.h"

#include "core/job_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>

namespace korvane::print::sim {
namespace {

namespace fs = std::filesystem;

std::string Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// A label's picture is written under this name first and renamed when whole, so that a failed
// write (a full disk) leaves no truncated picture behind.
std::string PartName(const std::string& name) { return "." + name + ".part"; }

// The shortest match has 7 characters, such as ".a.part": a dot, one character of name and the
// five of ".part".
bool IsPartName(const std::string& name) {
  return name.size() > 6 && name.front() == '.' && name.compare(name.size() - 5, 5, ".part") == 0;
}

// The highest job number in the job log: a job that stored no picture is numbered there only.
long LastLoggedJob(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  long last = 0;
  static constexpr std::string_view kKey = "\"job\":";  // a key: quotes inside texts are escaped
  // A log that does not exist yet gives no lines, and so 0. In "type":"job" no colon follows the
  // word, so it is not taken for the key.
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(kKey);
    if (at == std::string::npos) continue;
    const long job = std::strtol(line.c_str() + at + kKey.size(), nullptr, 10);
    if (job > last) last = job;
  }
  return last;
}

}  // namespace

LabelFolder::LabelFolder(fs::path folder, FolderLimits limits) : folder_(std::move(folder)), limits_(limits) {}

std::string LabelFolder::LabelFileName(long job, long label) {
  // Job 7, label 3 becomes "job-000007-label-0003.png"; numbers with more digits are written in
  // full.
  char name[64];
  std::snprintf(name, sizeof name, "job-%06ld-label-%04ld.png", job, label);
  return name;
}

Status LabelFolder::Open() {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return Fail("cannot create " + folder_.string() + ": " + ec.message());
  // Continue after the highest job number already in the folder, so that nothing is overwritten.
  // and count what it holds against its budgets.
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsPartName(name)) {
      std::error_code removeError;
      fs::remove(entry.path(), removeError);  // a picture whose writing was cut short
      continue;
    }
    long job = 0;
    // Done before the check for a regular file, so even a directory with such a name keeps its
    // number from being used again. The log's name does not match and leaves job at 0: its size
    // counts, but not as a label.
    if (std::sscanf(name.c_str(), "job-%ld-", &job) == 1 && job > lastJob_) lastJob_ = job;
    std::error_code sizeError;
    if (!entry.is_regular_file(sizeError)) continue;
    if (job > 0) ++labelsHeld_;
    bytesHeld_ += entry.file_size(sizeError);
  }
  // A folder that cannot be opened gives an empty loop with ec set, so the failure surfaces here.
  if (ec) return Fail("cannot read " + folder_.string() + ": " + ec.message());
  lastJob_ = std::max(lastJob_, LastLoggedJob(LogPath()));
  log_.open(LogPath(), std::ios::app | std::ios::binary);
  if (!log_) return Fail("cannot open " + LogPath().string());
  return {};
}

long LabelFolder::BeginJob() { return ++lastJob_; }

void LabelFolder::AppendLine(const std::string& line) {
  log_ << line << '\n';
  log_.flush();
  bytesHeld_ += line.size() + 1;
}

// Answers before a picture exists, so its size is unknown and a single byte left counts as room;
// Store checks again with the real size.
Status LabelFolder::FolderSink::HasRoom() const {
  if (folder_.labelsHeld_ >= folder_.limits_.labels)
    return Fail("the label folder holds at most " + std::to_string(folder_.limits_.labels) + " labels");
  if (folder_.bytesHeld_ >= folder_.limits_.bytes)
    return Fail("the label folder holds at most " + std::to_string(folder_.limits_.bytes) + " bytes");
  return {};
}

Status LabelFolder::FolderSink::Store(const PrintedLabel& label) {
  if (Status room = HasRoom(); !room) return room;
  // An exact fit is stored: with 900 of 1000 bytes held, a picture of 100 passes and one of 101
  // does not.
  if (folder_.bytesHeld_ + label.picture->size() > folder_.limits_.bytes)
    return Fail("the label folder holds at most " + std::to_string(folder_.limits_.bytes) + " bytes");
  const std::string name = LabelFileName(folder_.lastJob_, label.number);
  const fs::path part = folder_.folder_ / PartName(name);
  std::ofstream file(part, std::ios::binary | std::ios::trunc);
  file.write(label.picture->data(), std::streamsize(label.picture->size()));
  // Closing writes out what is still buffered, so a late write error shows in fail() before the
  // rename.
  file.close();
  std::error_code renameError;
  if (file.fail() || (fs::rename(part, folder_.folder_ / name, renameError), renameError)) {
    fs::remove(part, renameError);
    return Fail("cannot write " + name);
  }
  ++folder_.labelsHeld_;
  folder_.bytesHeld_ += label.picture->size();
  nlohmann::json line = {
      {"type", "label"},
      {"job", folder_.lastJob_},
      {"label", label.number},
      {"file", name},
      {"width", label.width},
      {"height", label.height},
      {"epc", label.epc.empty() ? nlohmann::json(nullptr) : nlohmann::json(label.epc)},
      {"void", label.voidMark.empty() ? nlohmann::json(nullptr) : nlohmann::json(label.voidMark)},
      {"texts", label.texts},
      {"qr", label.qrData},
  };
  if (!label.tagError.empty()) line["tagError"] = label.tagError;
  folder_.AppendLine(DumpJson(line));
  return {};
}

void LabelFolder::EndJob(long job, const JobReport& report) {
  nlohmann::json line = ReportJson(job, report);
  line["type"] = "job";
  line["time"] = Now();
  AppendLine(DumpJson(line));
}

}  // namespace korvane::print::sim
