// The service's jobs against printers that misbehave: answers that answer nothing of the job,
// a flood of tag results, a slow but steady reader, a job the service is told to stop, and
// labels too large for the job's drawing budget.
#include "fake_printer.h"
#include "zpl/zpl_job.h"

#include "core/job_plan.h"
#include "core/picture_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/socket.h>
#include <thread>

namespace korvane::print::zpl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using print::CommandEntry;
using testing::FakePrinter;
using testing::ReadSome;

// `labels` labels of `width` x `height` job dots, each with a text and a tag write.
std::vector<CommandEntry> Job(int labels, int width = 780, int height = 420) {
  std::vector<CommandEntry> job{{"PTK_OpenUSBPort", 255}, {"PTK_ClearBuffer", ""}};
  for (int i = 0; i < labels; ++i) {
    job.push_back({"PTK_SetLabelHeight", std::to_string(height) + ",60,0,false"});
    job.push_back({"PTK_SetLabelWidth", width});
    job.push_back({"PTK_DrawText_TrueType", "20,20,60,0,Sans,1,800,0,0,0,Label " + std::to_string(i)});
    // Counting from 1000 gives each label its own tag data at a constant length, 24 hexadecimal
    // digits, for up to 9000 labels.
    job.push_back({"PTK_RWRFIDLabel", "1,0,0,4,1,B00000945400001369FF" + std::to_string(1000 + i)});
    job.push_back({"PTK_PrintLabel", "1,1"});
  }
  job.push_back({"PTK_CloseUSBPort", ""});
  return job;
}

// A job's record kept in memory, by the job queue's rules.
class MemoryProgress : public print::RecordInMemory {
 public:
  using RecordInMemory::RecordInMemory;
  long TagsWritten() const {
    return long(std::count_if(labels().begin(), labels().end(),
                              [](const auto& l) { return l.tag == print::TagResult::Written; }));
  }
};

// What a test checks after a job: the reason it ended, if any, and the label counts taken from its
// record. Shown puts them into one line for failure messages.
struct Answer {
  std::optional<print::Reason> reason;
  long sent = 0;     // labels the printer was sent (printed ones included)
  long printed = 0;  // confirmed by the printer
  long notSent = 0;  // still pending or not printed
  long tagsWritten = 0;
  Clock::duration took;
  // False for a job that ended without a reason, so a test need not check that first.
  bool Says(const std::string& text) const { return reason && reason->text.find(text) != std::string::npos; }
  std::string Shown() const {
    return (reason ? reason->code + ": " + reason->text : std::string("done")) + "; sent " + std::to_string(sent) +
           ", printed " + std::to_string(printed) + ", not sent " + std::to_string(notSent);
  }
};

class ZplJobTest : public ::testing::Test {
 protected:
  // Builds a fresh printer and runner for the address and runs the job on them. The address must
  // parse, as the result is used unchecked.
  Answer Print(const std::string& uri, const std::vector<CommandEntry>& job, ServiceSettings settings = {},
               print::JobLimits limits = {}) {
    settings.printer = *ParsePrinterUri(uri);
    // A time-out left at its default is cut to one second, so that tests with a silent printer end
    // soon; one set by the test is kept.
    if (settings.timeout == ServiceSettings{}.timeout) settings.timeout = 1s;
    printer_ = std::make_unique<print::Printer>(renderer_, print::FetchPicture, limits);
    runner_ = std::make_unique<ZplJobRunner>(*printer_, renderer_, settings);
    return Run(job);
  }
  // Runs a job on the runner of the last Print, which must have come first. The record is new for
  // each job, but the runner keeps its state, such as having been stopped.
  Answer Run(const std::vector<CommandEntry>& job) {
    MemoryProgress progress(print::PlanLabels(job, printer_->tagRules()));
    const auto started = Clock::now();
    Answer answer;
    answer.reason = runner_->Run(job, progress);
    answer.took = Clock::now() - started;
    answer.printed = progress.Count(print::LabelState::Printed);
    // A label is in one state at a time and leaves Sent when it is confirmed, so the labels that
    // went out are both counts together.
    answer.sent = progress.Count(print::LabelState::Sent) + answer.printed;
    answer.notSent = progress.Count(print::LabelState::Pending) + progress.Count(print::LabelState::NotPrinted);
    answer.tagsWritten = progress.TagsWritten();
    return answer;
  }

  // Members are destroyed in reverse order, so the runner goes before the printer and the renderer
  // it was built with. Keep this order.
  print::LabelRenderer renderer_;
  std::unique_ptr<print::Printer> printer_;
  std::unique_ptr<ZplJobRunner> runner_;
};

// Without MSG_NOSIGNAL, a send after the service has closed the connection would raise SIGPIPE and
// end the whole test program.
void Send(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// An answer to ~HS, three strings each framed by STX and ETX. The literals are split after \x02
// because a hexadecimal escape takes in every hexadecimal digit that follows it: "\x02030" would
// be a single escape.
const std::string kStatus =
    "\x02"
    "030,0,0,0245,000,0,0,0,000,0,0,0\x03\r\n\x02"
    "000,0,0,0,0,2,4,0,00000000,1,000\x03\r\n"
    "\x02"
    "1234,0\x03\r\n";

// Reads until the test is over; `onData` hears everything read so far.
void ReadAll(int fd, const std::atomic<bool>& over, const std::function<void(const std::string&)>& onData = {}) {
  std::string got;
  while (!over) {
    const long n = ReadSome(fd, got, 20);
    // Only a zero ends the reading early; a negative result is tried again until the test is over.
    if (n == 0) return;
    if (n > 0 && onData) onData(got);
  }
}

TEST_F(ZplJobTest, AnswersSentBeforeTheJobCountForNothing) {
  FakePrinter printer([](int fd, const std::atomic<bool>& over) {
    std::string early;
    // 500 bytes in all with a status after them, well below the 16 KiB at which
    // DiscardEarlierAnswers gives up, so the size alone does not end the job.
    for (int i = 0; i < 100; ++i) early += "_+,0_";
    Send(fd, early + kStatus);
    ReadAll(fd, over);  // and never answers the job itself
  });
  const Answer answer = Print(printer.Uri(), Job(3));
  EXPECT_EQ(answer.tagsWritten, 0) << answer.Shown();
  EXPECT_EQ(answer.printed, 0) << answer.Shown();
  EXPECT_TRUE(answer.reason) << answer.Shown();
}

TEST_F(ZplJobTest, AFloodOfTagResultsEndsTheJobAsAnswersThatMakeNoSense) {
  FakePrinter printer([](int fd, const std::atomic<bool>& over) {
    std::string got;
    const auto until = Clock::now() + 3s;  // bounded, whatever the service does
    while (!over && Clock::now() < until) {
      ReadSome(fd, got, 0);
      // Each send holds more tag results than the job's three tag writes. Whether they are met
      // before the first command or after a label, the reason is the same kNonsense.
      Send(fd, "_+,0__+,0__+,0__+,0__+,0__+,0__+,0__+,0_");
    }
  });
  const Answer answer = Print(printer.Uri(), Job(3));
  ASSERT_TRUE(answer.reason);
  EXPECT_EQ(answer.reason->code, print::reason::kNonsense);
  EXPECT_TRUE(answer.Says("the printer's answers make no sense")) << answer.Shown();
  // Below the three seconds the printer keeps sending, so it is the service that ended the job.
  EXPECT_LT(answer.took, 2s);
}

TEST_F(ZplJobTest, AStoppedServiceEndsTheJobAtTheNextLabelAndTakesNoMore) {
  std::atomic<bool> firstLabel{false};
  FakePrinter printer([&firstLabel](int fd, const std::atomic<bool>& over) {
    ReadAll(fd, over, [&firstLabel](const std::string& got) {
      // ^XZ closes a label format, so by now one whole label has arrived and the job is under way.
      if (got.find("^XZ") != std::string::npos) firstLabel = true;
    });
  });
  ServiceSettings settings;
  // This printer never answers; without verify the service does not wait for it.
  settings.verify = false;
  std::thread stopper([this, &firstLabel] {
    // Gives up after 500 waits of 10 ms, about five seconds, so that the thread can be joined even
    // if no label arrives.
    for (int i = 0; i < 500 && !firstLabel; ++i) std::this_thread::sleep_for(10ms);
    while (!runner_) std::this_thread::sleep_for(1ms);
    runner_->Stop();
  });
  const Answer answer = Print(printer.Uri(), Job(300), settings);
  // Joined before the first ASSERT: that may return from the test, and destroying a thread still
  // joinable ends the program.
  stopper.join();
  ASSERT_TRUE(answer.reason) << answer.Shown();
  EXPECT_EQ(answer.reason->code, print::reason::kShutdown);
  EXPECT_TRUE(answer.Says(std::string(kStopping))) << answer.Shown();
  EXPECT_LT(answer.sent, 300);
  // Labels left out by a stop stay pending in the record, and notSent counts those too.
  EXPECT_GT(answer.notSent, 0);
  // The same runner again: Run looks at the stop before anything else, so this job never reaches
  // the printer.
  const Answer next = Run(Job(1));
  ASSERT_TRUE(next.reason);
  EXPECT_EQ(next.reason->code, print::reason::kShutdown);
  EXPECT_EQ(next.sent, 0);
}

TEST_F(ZplJobTest, ALabelTooLargeForTheBudgetIsRefusedBeforeItIsDrawn) {
  FakePrinter printer([](int fd, const std::atomic<bool>& over) { ReadAll(fd, over); });
  ServiceSettings settings;
  settings.verify = false;
  settings.zpl.dpi = 600;  // 4 printer dots for every dot of the job
  // 600 dpi doubles each side, so a label is 8000 x 8000 = 64000000 pixels, the number the message
  // must give.
  const Answer answer = Print(printer.Uri(), Job(20, 4000, 4000), settings);
  EXPECT_EQ(answer.sent, 0) << answer.Shown();
  EXPECT_EQ(answer.notSent, 20);
  EXPECT_TRUE(answer.Says("is 64000000 pixels at this printer's resolution")) << answer.Shown();
  ASSERT_TRUE(answer.reason);
  EXPECT_EQ(answer.reason->code, print::reason::kDrawBudget) << "known by its kind, not its words";
  EXPECT_LT(answer.took, 1s) << "nothing was drawn";
}

TEST_F(ZplJobTest, TheServicesOwnDrawingCountsAgainstTheJobsDrawingTime) {
  FakePrinter printer([](int fd, const std::atomic<bool>& over) { ReadAll(fd, over); });
  ServiceSettings settings;
  settings.verify = false;
  print::JobLimits limits;
  limits.drawTime = 1ms;  // spent by the first label the service draws
  // Store adds the time of each label's drawing only after it is done, so the first label still
  // goes out and the budget is found spent before the second: 1 sent, 4 not.
  const Answer answer = Print(printer.Uri(), Job(5), settings, limits);
  EXPECT_EQ(answer.sent, 1) << answer.Shown();
  EXPECT_EQ(answer.notSent, 4);
  EXPECT_TRUE(answer.Says("a job draws at most")) << answer.Shown();
  ASSERT_TRUE(answer.reason);
  EXPECT_EQ(answer.reason->code, print::reason::kDrawBudget);
}

}  // namespace
}  // namespace korvane::print::zpl
