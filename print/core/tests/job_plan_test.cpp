// Reading a job's labels before printing: one per PTK_PrintLabel, each with the code written into
// it, and data that no tag takes left out only where the printer leaves such labels out.

#include "core/job_plan.h"

#include <gtest/gtest.h>

namespace korvane::print {
namespace {

using Commands = std::vector<CommandEntry>;

// Empty data gives a label without a tag write, whose planned epc is then empty. Other data
// becomes the sixth field of the write command.
Commands Label(std::string data) {
  Commands label = {{"PTK_DrawText_TrueType", "10,10,40,0,微软雅黑,1,400,0,0,0,text"}};
  if (!data.empty()) label.push_back({"PTK_RWRFIDLabel", "1,0,0,4,1," + data});
  label.push_back({"PTK_PrintLabel", "1,1"});
  return label;
}

TEST(JobPlan, EachPrintLabelIsOneLabelWithItsOwnCode) {
  struct Case {
    bool badDataAsVoid;
    std::vector<LabelState> states;
  };
  // The third code has 22 digits, which is 88 bits or five and a half 16-bit words. The fourth has
  // the full 24 characters, but Z is no hex digit.
  const std::vector<std::string> data = {"E2801160600002084A5C1234", "", "E2801160600002084A5C12",
                                         "ZZ801160600002084A5C1234"};
  Commands job = {{"PTK_OpenUSBPort", 255}};
  for (const auto& d : data) {
    auto label = Label(d);
    job.insert(job.end(), label.begin(), label.end());
  }
  job.push_back({"PTK_CloseUSBPort", ""});
  // The same job is planned twice and just badDataAsVoid differs. When it is true, bad data stays
  // Pending without a reason; when false, labels 3 and 4 are LeftOut with one. Either way epc
  // keeps the data as it was given.
  for (const Case& c :
       {Case{true, {LabelState::Pending, LabelState::Pending, LabelState::Pending, LabelState::Pending}},
        Case{false, {LabelState::Pending, LabelState::Pending, LabelState::LeftOut, LabelState::LeftOut}}}) {
    const auto labels = PlanLabels(job, {kGen2MaxEpcBits, c.badDataAsVoid});
    ASSERT_EQ(labels.size(), data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      EXPECT_EQ(labels[i].index, long(i) + 1);
      EXPECT_EQ(labels[i].epc, data[i]);
      EXPECT_EQ(labels[i].state, c.states[i]) << i;
      EXPECT_EQ(labels[i].reason.has_value(), c.states[i] == LabelState::LeftOut) << i;
    }
  }
  const auto labels = PlanLabels(job, {kGen2MaxEpcBits, false});
  EXPECT_NE(labels[2].reason->find("16-bit words"), std::string::npos);
  EXPECT_NE(labels[3].reason->find("not hexadecimal"), std::string::npos);
}

}  // namespace
}  // namespace korvane::print
