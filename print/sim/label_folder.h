#pragma once
// The output folder that stands in for paper: one PNG per label and the job log (jobs.jsonl),
// one JSON line per label and one per job.

#include "core/printer.h"
#include "sim/grey_png.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace korvane::print::sim {

// What the folder may hold in all, the files already there included; a label past either
// budget is not stored (its job reports it). The job log is always written.
struct FolderLimits {
  long labels = 100000;
  std::uint64_t bytes = 1ull << 30;
};

class LabelFolder {
 public:
  explicit LabelFolder(std::filesystem::path folder, FolderLimits limits = {});
  // Creates the folder and continues the job numbers found in it.
  Status Open();

  const std::filesystem::path& path() const { return folder_; }
  std::filesystem::path LogPath() const { return folder_ / "jobs.jsonl"; }
  // What the folder holds, counted against its limits.
  long labelsHeld() const { return labelsHeld_; }
  std::uint64_t bytesHeld() const { return bytesHeld_; }
  const FolderLimits& limits() const { return limits_; }
  static std::string LabelFileName(long job, long label);

  // Not thread-safe: the service prints one job at a time.
  long BeginJob();
  LabelSink& Sink() { return sink_; }
  void EndJob(long job, const JobReport& report);

 private:
  class FolderSink : public LabelSink {
   public:
    explicit FolderSink(LabelFolder& folder) : folder_(folder) {}
    Status Store(const PrintedLabel& label) override;
    Status HasRoom() const override;
    PictureEncoder Encoder() const override { return EncodeGreyPng; }

   private:
    LabelFolder& folder_;
  };

  void AppendLine(const std::string& line);

  std::filesystem::path folder_;
  FolderLimits limits_;
  long labelsHeld_ = 0;
  std::uint64_t bytesHeld_ = 0;
  std::ofstream log_;
  long lastJob_ = 0;  // the job being printed, once BeginJob has numbered it
  FolderSink sink_{*this};
};

}  // namespace korvane::print::sim
