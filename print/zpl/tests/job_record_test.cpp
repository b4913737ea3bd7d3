// The service's record of a job against what its printer received: for every job variant the
// record's sent labels are exactly the label formats the printer got, in order and with the EPCs
// of their tag writes; a cancel heard while the service waits for tag results lets no further
// label through; a record that cannot be stored stops the job before its next label.
#include "fake_printer.h"
#include "zpl/zpl_job.h"

#include "core/job_plan.h"
#include "core/picture_fetch.h"
#include "core/tests/job_variants.h"
#include "core/tests/sent_labels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/socket.h>

namespace korvane::print::zpl {
namespace {

using namespace std::chrono_literals;
using print::CommandEntry;
using print::LabelEvent;
using print::LabelState;
using testing::FakePrinter;
using testing::ReadSome;

const std::string kStatus =
    "\x02"
    "030,0,0,0245,000,0,0,0,000,0,0,0\x03\r\n\x02"
    "000,0,0,0,0,2,4,0,00000000,1,000\x03\r\n"
    "\x02"
    "1234,0\x03\r\n";

std::size_t CountOf(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The EPC each label format carries ("" for one without a tag write), in the order received.
std::vector<std::string> FormatEpcs(const std::string& received) {
  std::vector<std::string> epcs;
  for (auto at = received.find("^XA"); at != std::string::npos; at = received.find("^XA", at + 1)) {
    const auto end = received.find("^XZ", at);
    const std::string format = received.substr(at, end - at);
    const auto write = format.find("^RFW");
    if (write == std::string::npos) {
      epcs.emplace_back();
      continue;
    }
    const auto data = format.find("^FD", write) + 3;
    epcs.push_back(format.substr(data, format.find("^FS", data) - data));
  }
  return epcs;
}

// A two-way printer: every tag write written, every status query answered, once `answering`.
class AnsweringPrinter {
 public:
  AnsweringPrinter()
      : printer_([this](int fd, const std::atomic<bool>& over) {
          std::size_t answeredWrites = 0, answeredStatus = 0;
          std::string got;
          while (!over) {
            if (ReadSome(fd, got, 20) == 0) return;
            {
              std::lock_guard lock(mu_);
              received_ = got;
            }
            if (!answering) continue;
            std::string answer;
            for (const std::size_t writes = CountOf(got, "^RFW"); answeredWrites < writes; ++answeredWrites)
              answer += "_+,0_";
            for (const std::size_t asked = CountOf(got, "~HS"); answeredStatus < asked; ++answeredStatus)
              answer += kStatus;
            if (!answer.empty()) ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
          }
        }) {}
  std::string Uri() const { return printer_.Uri(); }
  std::string Received() {
    std::lock_guard lock(mu_);
    return received_;
  }
  std::atomic<bool> answering{true};

 private:
  std::mutex mu_;
  std::string received_;
  FakePrinter printer_;
};

std::vector<std::string> SentEpcs(const print::RecordInMemory& record) {
  return print::testing::SentCodes(record.labels());
}

class JobRecordTest : public ::testing::Test {
 protected:
  JobRecordTest() { printer_.SetTagRules(ServiceTagRules()); }
  ServiceSettings Settings(const std::string& uri) {
    ServiceSettings settings;
    settings.printer = *ParsePrinterUri(uri);
    settings.timeout = 5s;
    return settings;
  }
  // Waits until the printer has read the job's end (its status query).
  std::string ReceivedJob(AnsweringPrinter& printer) {
    for (int i = 0; i < 500 && printer.Received().find("~HS") == std::string::npos; ++i)
      std::this_thread::sleep_for(10ms);
    return printer.Received();
  }

  print::LabelRenderer renderer_;
  print::Printer printer_{renderer_, print::FetchPicture};
};

TEST_F(JobRecordTest, TheRecordsSentLabelsAreTheFormatsThePrinterGot) {
  for (const auto& variant : print::testing::JobVariants()) {
    AnsweringPrinter printer;
    ZplJobRunner runner(printer_, renderer_, Settings(printer.Uri()));
    print::RecordInMemory record(print::PlanLabels(variant.commands, printer_.tagRules()));
    EXPECT_EQ(record.Count(LabelState::LeftOut), variant.zplLeftOut) << variant.what;
    const auto stopped = runner.Run(variant.commands, record);
    const std::string received = ReceivedJob(printer);
    EXPECT_EQ(FormatEpcs(received), variant.zplSent) << variant.what;
    EXPECT_EQ(SentEpcs(record), variant.zplSent) << variant.what;
    EXPECT_EQ(record.Count(LabelState::Printed), long(variant.zplSent.size())) << variant.what;
    for (const auto& label : record.labels()) {
      if (label.state == LabelState::LeftOut || label.state == LabelState::NotPrinted) {
        EXPECT_TRUE(label.reason) << variant.what << ": label " << label.index;
      }
    }
    (void)stopped;
  }
}

// The input with which the job fuzzer found labels shifting in the record after a print whose
// value could not be read.
TEST_F(JobRecordTest, TheFuzzersShiftedLabelsInputKeepsEachLabelAtItsPlace) {
  std::ifstream file(std::string(KORVANE_ZPL_REGRESSIONS) + "/labels-shift-after-an-unreadable-print",
                     std::ios::binary);
  ASSERT_TRUE(file);
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string input = bytes.str().substr(1);  // the fuzzer's first byte picks the form and dpi
  const std::string body = nlohmann::json{{"reqParam", "1"}, {"printparams", input}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto job = print::ParsePrintRequest(body);
  ASSERT_TRUE(job) << job.error();

  AnsweringPrinter printer;
  ZplJobRunner runner(printer_, renderer_, Settings(printer.Uri()));
  print::RecordInMemory record(print::PlanLabels(*job, printer_.tagRules()));
  // 1: "1ÿÿ…2" holds no comma; 2: "0011AAB" is an odd number of digits; 3: its write's name is
  // "PTK_RWRFID,abel", no command, so it prints without a tag; 4: "XYZW" is not hexadecimal.
  ASSERT_EQ(record.labelCount(), 4);
  for (long left : {1, 2, 4}) EXPECT_EQ(record.Label(left).state, LabelState::LeftOut) << left;
  runner.Run(*job, record);
  const std::string received = ReceivedJob(printer);
  EXPECT_EQ(FormatEpcs(received), SentEpcs(record));
  EXPECT_EQ(SentEpcs(record), std::vector<std::string>{""});
  EXPECT_EQ(record.Label(3).state, LabelState::Printed);
  for (long left : {1, 2, 4}) EXPECT_EQ(record.Label(left).state, LabelState::LeftOut) << left;
}

// A record that lets the test cancel the job once the service has asked whether to go on while
// waiting for the printer's tag results.
class CancelledWhileWaiting : public print::RecordInMemory {
 public:
  using RecordInMemory::RecordInMemory;
  Status Report(const LabelEvent& event) override {
    if (event.kind == LabelEvent::Kind::Sent) ++sent;
    return RecordInMemory::Report(event);
  }
  bool Stopping() const override {
    if (sent >= 2) ++askedAfterSecond;
    return cancelled;
  }
  std::atomic<int> sent{0};
  mutable std::atomic<int> askedAfterSecond{0};
  std::atomic<bool> cancelled{false};
};

TEST_F(JobRecordTest, ACancelDuringTheWaitForTagResultsSendsNoFurtherLabel) {
  AnsweringPrinter printer;
  printer.answering = false;
  std::vector<CommandEntry> job;
  for (int i = 0; i < 5; ++i) {
    auto label = print::testing::Tagged("1,0,0,4,1,E00" + std::to_string(i) + "0000");
    job.insert(job.end(), label.begin(), label.end());
  }
  job = print::testing::Opened(job);
  ZplJobRunner runner(printer_, renderer_, Settings(printer.Uri()));
  CancelledWhileWaiting record(print::PlanLabels(job, printer_.tagRules()));
  std::thread canceller([&] {
    // Labels 1 and 2 are with the printer and the service has gone past its first check for
    // label 3: it now waits for a tag result. The cancel comes, then the results.
    for (int i = 0; i < 1000 && record.askedAfterSecond == 0; ++i) std::this_thread::sleep_for(5ms);
    record.cancelled = true;
    printer.answering = true;
  });
  runner.Run(job, record);
  canceller.join();
  EXPECT_EQ(FormatEpcs(printer.Received()).size(), 2u);
  EXPECT_EQ(SentEpcs(record), (std::vector<std::string>{"E0000000", "E0010000"}));
  EXPECT_EQ(record.Label(3).state, LabelState::Pending);
}

// A store that stops taking writes at the third label.
class FailingStore : public print::RecordInMemory {
 public:
  using RecordInMemory::RecordInMemory;
  Status Report(const LabelEvent& event) override {
    if (event.kind == LabelEvent::Kind::Sent && ++sent >= 3) return Fail("database or disk is full");
    return RecordInMemory::Report(event);
  }
  int sent = 0;
};

TEST_F(JobRecordTest, ARecordThatCannotBeStoredStopsTheJobBeforeTheNextLabel) {
  AnsweringPrinter printer;
  std::vector<CommandEntry> job;
  for (int i = 0; i < 5; ++i) {
    auto label = print::testing::Tagged("1,0,0,4,1,E00" + std::to_string(i) + "0000");
    job.insert(job.end(), label.begin(), label.end());
  }
  job = print::testing::Opened(job);
  ZplJobRunner runner(printer_, renderer_, Settings(printer.Uri()));
  FailingStore record(print::PlanLabels(job, printer_.tagRules()));
  const auto stopped = runner.Run(job, record);
  ASSERT_TRUE(stopped);
  EXPECT_NE(stopped->text.find("database or disk is full"), std::string::npos) << stopped->text;
  // Whatever the printer got is in the record as sent; nothing after it reached the printer.
  for (int i = 0; i < 100 && FormatEpcs(printer.Received()).size() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(FormatEpcs(printer.Received()), SentEpcs(record));
  EXPECT_EQ(SentEpcs(record).size(), 2u);
  EXPECT_EQ(record.Label(3).state, LabelState::Pending);
}

}  // namespace
}  // namespace korvane::print::zpl
