// The simulator's record of a job against its label folder: for every job variant the record's
// sent and printed labels are exactly the labels the folder stored, in order and with their EPCs,
// and a record that cannot be stored stops the job before its next label.
#include "sim/folder_job_runner.h"

#include "core/job_plan.h"
#include "core/picture_fetch.h"
#include "core/tests/job_variants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace korvane::print::sim {
namespace {

namespace fs = std::filesystem;

// The EPC of each label the folder stored ("" for none, "VOID" for a label marked VOID), in order.
std::vector<std::string> StoredEpcs(const LabelFolder& folder) {
  std::vector<std::string> epcs;
  std::ifstream in(folder.LogPath());
  for (std::string line; std::getline(in, line);) {
    const auto entry = nlohmann::json::parse(line);
    if (entry["type"] != "label") continue;
    epcs.push_back(!entry["void"].is_null() ? "VOID" : entry["epc"].is_null() ? "" : entry["epc"].get<std::string>());
  }
  return epcs;
}

std::vector<std::string> SentEpcs(const RecordInMemory& record) {
  std::vector<std::string> epcs;
  for (const auto& label : record.labels())
    if (label.state == LabelState::Sent || label.state == LabelState::Printed)
      epcs.push_back(label.tag == TagResult::Void ? "VOID" : label.epc);
  return epcs;
}

class SimJobRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(path_);
    ASSERT_TRUE(folder_.Open());
  }
  void TearDown() override { fs::remove_all(path_); }

  fs::path path_ = fs::temp_directory_path() / ("sim-job-record-" + std::to_string(::getpid()));
  LabelFolder folder_{path_};
  LabelRenderer renderer_;
  Printer printer_{renderer_, FetchPicture};
};

TEST_F(SimJobRecordTest, TheRecordsPrintedLabelsAreTheLabelsTheFolderStored) {
  const JobExecutor run = FolderJobRunner(printer_, folder_);
  std::size_t before = 0;
  for (const auto& variant : testing::JobVariants()) {
    RecordInMemory record(PlanLabels(variant.commands, printer_.tagRules()));
    run(variant.commands, record);
    const auto stored = StoredEpcs(folder_);
    const std::vector<std::string> thisJob(stored.begin() + long(before), stored.end());
    before = stored.size();
    EXPECT_EQ(SentEpcs(record), thisJob) << variant.what;
    EXPECT_EQ(record.Count(LabelState::Sent), 0) << variant.what << ": every stored label is printed";
    for (const auto& label : record.labels()) {
      if (label.state != LabelState::Printed) {
        EXPECT_TRUE(label.reason) << variant.what << ": label " << label.index;
      }
    }
  }
}

// A store that stops taking writes at the third label.
class FailingStore : public RecordInMemory {
 public:
  using RecordInMemory::RecordInMemory;
  Status Report(const LabelEvent& event) override {
    if (event.kind == LabelEvent::Kind::Sent && ++sent >= 3) return Fail("database or disk is full");
    return RecordInMemory::Report(event);
  }
  int sent = 0;
};

TEST_F(SimJobRecordTest, ARecordThatCannotBeStoredStopsTheJobBeforeTheNextLabel) {
  std::vector<CommandEntry> job;
  for (int i = 0; i < 5; ++i) {
    auto label = testing::Tagged("1,0,0,4,1,E00" + std::to_string(i) + "0000");
    job.insert(job.end(), label.begin(), label.end());
  }
  job = testing::Opened(job);
  FailingStore record(PlanLabels(job, printer_.tagRules()));
  const auto stopped = FolderJobRunner(printer_, folder_)(job, record);
  ASSERT_TRUE(stopped);
  EXPECT_NE(stopped->text.find("database or disk is full"), std::string::npos) << stopped->text;
  EXPECT_EQ(StoredEpcs(folder_), (std::vector<std::string>{"E0000000", "E0010000"}));
  EXPECT_EQ(SentEpcs(record), StoredEpcs(folder_));
}

}  // namespace
}  // namespace korvane::print::sim
