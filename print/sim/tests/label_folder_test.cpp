/*
 * Runs small command jobs through a real Printer into a LabelFolder in the temp directory, then
 * checks what is left on disk: the pictures and the JSON log. A folder is opened before any
 * printing; BeginJob then gives the job number, the printer hands its labels to the folder's sink,
 * and EndJob takes the finished report. The tests read the log back line by line, so they depend
 * on its order: a job's labels first, then its summary. Further tests reopen a folder, limit the
 * file size and block the folder's creation.
 */
#include "sim/label_folder.h"
#include "core/tests/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>

namespace korvane::print::sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Clears leftovers as well as naming the folder: the log is kept across opens, so an old one under
// a reused process id would shift job numbers and line counts.
fs::path FreshFolder(const std::string& name) {
  fs::path folder = fs::temp_directory_path() / ("printer-sim-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

// A malformed line makes json::parse throw and so fails the test, while a log that cannot be
// opened gives an empty vector.
std::vector<json> LogLines(const fs::path& log) {
  std::vector<json> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// The one argument feeds the text, the QR code and the tag, so a test can predict all three log
// fields from it. The "1,2" yields two labels, hence three log lines per job.
json Job(const std::string& rfid) {
  return json::array({
      {{"PTK_OpenUSBPort", 255}},
      {{"PTK_SetLabelHeight", "420,60,0,false"}},
      {{"PTK_SetLabelWidth", 780}},
      {{"PTK_DrawText_TrueType", "316,160,38,0,微软雅黑,1,600,0,0,0," + rfid}},
      {{"PTK_DrawBar2D_QR", "40,80,0,1,0,9,0,1,8,https://a.example/sn/" + rfid}},
      {{"PTK_RWRFIDLabel", "1,0,0,4,1," + rfid}},
      {{"PTK_PrintLabel", "1,2"}},
      {{"PTK_CloseUSBPort", ""}},
  });
}

class LabelFolderTest : public ::testing::Test {
 protected:
  long Print(LabelFolder& folder, const json& commands) {
    const std::vector<CommandEntry> job = testing::Commands(commands);
    long number = folder.BeginJob();
    JobReport report = printer_.Run(job, folder.Sink());
    folder.EndJob(number, report);
    return number;
  }
  void TearDown() override { fs::remove_all(folder_); }

  LabelRenderer renderer_;
  // Must stay below renderer_, since members are built in declaration order.
  Printer printer_{renderer_, FetchPicture};
  fs::path folder_ = FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(LabelFolderTest, WritesOnePictureAndOneLogLinePerLabelAndOnePerJob) {
  LabelFolder folder(folder_);
  ASSERT_TRUE(folder.Open());
  EXPECT_EQ(Print(folder, Job("B00000945400001369FFFFFF")), 1);

  EXPECT_TRUE(fs::is_regular_file(folder_ / "job-000001-label-0001.png"));
  EXPECT_TRUE(fs::is_regular_file(folder_ / "job-000001-label-0002.png"));
  auto lines = LogLines(folder.LogPath());
  ASSERT_EQ(lines.size(), 3u);
  // Log indexes start at 0 but label numbers at 1: i = 1 is label 2, in job-000001-label-0002.png.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(lines[i]["type"], "label");
    EXPECT_EQ(lines[i]["job"], 1);
    EXPECT_EQ(lines[i]["label"], i + 1);
    EXPECT_EQ(lines[i]["file"], LabelFolder::LabelFileName(1, i + 1));
    EXPECT_EQ(lines[i]["epc"], "B00000945400001369FFFFFF");
    EXPECT_EQ(lines[i]["void"], nullptr);
    EXPECT_EQ(lines[i]["texts"], json::array({"B00000945400001369FFFFFF"}));
    EXPECT_EQ(lines[i]["qr"], json::array({"https://a.example/sn/B00000945400001369FFFFFF"}));
  }
  EXPECT_EQ(lines[2]["type"], "job");
  EXPECT_EQ(lines[2]["labelsPrinted"], 2);
  EXPECT_EQ(lines[2]["voidLabels"], 0);
}

TEST_F(LabelFolderTest, AFailedWriteIsLoggedAsVoid) {
  LabelFolder folder(folder_);
  ASSERT_TRUE(folder.Open());
  Print(folder, Job("NOT-HEX"));
  auto lines = LogLines(folder.LogPath());
  ASSERT_EQ(lines.size(), 3u);
  // A failed tag write still produces a label line; its epc is null and the mark is in "void".
  EXPECT_EQ(lines[0]["epc"], nullptr);
  EXPECT_EQ(lines[0]["void"], "VOID1");
  EXPECT_TRUE(lines[0].contains("tagError"));
  EXPECT_EQ(lines[2]["voidLabels"], 2);
  EXPECT_FALSE(lines[2]["errors"].empty());
}

TEST_F(LabelFolderTest, JobNumbersContinueAfterARestart) {
  {
    // The inner scope destroys the first folder object, so the next number can come only from what
    // is on disk.
    LabelFolder folder(folder_);
    ASSERT_TRUE(folder.Open());
    Print(folder, Job("AAAA"));
    Print(folder, Job("BBBB"));
  }
  LabelFolder reopened(folder_);
  ASSERT_TRUE(reopened.Open());
  EXPECT_EQ(Print(reopened, Job("CCCC")), 3);
  EXPECT_TRUE(fs::is_regular_file(folder_ / "job-000003-label-0001.png"));
  auto lines = LogLines(reopened.LogPath());
  ASSERT_EQ(lines.size(), 9u);  // the earlier jobs' lines are kept
  // Three lines per job put jobs 1 and 2 at indexes 0 to 5, so 6 is the first label of job 3.
  EXPECT_EQ(lines[6]["epc"], "CCCC");
}

TEST_F(LabelFolderTest, JobNumbersContinueAfterARestartWhenTheLastJobStoredNothing) {
  const json nothing = json::array({{{"PTK_OpenUSBPort", 255}}, {{"PTK_PrintLabel", "1,1"}}});  // no label size
  {
    LabelFolder folder(folder_);
    ASSERT_TRUE(folder.Open());
    EXPECT_EQ(Print(folder, Job("AAAA")), 1);
    EXPECT_EQ(Print(folder, nothing), 2);
  }
  LabelFolder reopened(folder_);
  ASSERT_TRUE(reopened.Open());
  // Job 2 left no picture, so numbering by pictures alone would give 2 again.
  EXPECT_EQ(Print(reopened, Job("BBBB")), 3);
}

TEST_F(LabelFolderTest, AWriteCutShortLeavesNoPictureBehind) {
  LabelFolder folder(folder_);
  ASSERT_TRUE(folder.Open());
  // A full disk, as far as this process can tell: writes past 2 KB fail (the label pictures are
  // larger, the job log's lines smaller).
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit drops; keeping the hard limit lets the process raise it again without
  // privileges. With SIGXFSZ ignored, an oversized write returns an error instead of killing the
  // process.
  small.rlim_cur = 2048;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::vector<CommandEntry> job = testing::Commands(Job("AAAA"));
  // The steps of Print are spelled out here because the limit has to be lifted between Run and
  // EndJob.
  const long number = folder.BeginJob();
  JobReport report = printer_.Run(job, folder.Sink());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  folder.EndJob(number, report);

  EXPECT_EQ(report.labelsPrinted, 0);
  EXPECT_EQ(report.labelsNotPrinted, 2);
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename(), "jobs.jsonl") << "left behind: " << entry.path();
}

TEST_F(LabelFolderTest, AFolderThatCannotBeCreatedIsAnError) {
  fs::create_directories(folder_);
  // A regular file as parent blocks directory creation even for root, which permission bits would
  // not.
  std::ofstream(folder_ / "file") << "x";
  LabelFolder folder(folder_ / "file" / "labels");
  const Status opened = folder.Open();
  ASSERT_FALSE(opened);
  // rfind with position 0 matches only at the start, leaving the system's own error text after the
  // colon unchecked.
  EXPECT_EQ(opened.error().rfind("cannot create " + (folder_ / "file" / "labels").string() + ": ", 0), 0u)
      << opened.error();
}

}  // namespace
}  // namespace korvane::print::sim
