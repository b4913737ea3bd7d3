/*
 * Runs lists of printer commands through a Printer and checks two outputs: the JobReport with its
 * errors, warnings and counts, and the labels that reach an in-memory sink. Small builders put the
 * lists together: a size prefix, drawing and print commands, then an opening and closing of the
 * port around them. The order matters, because a print command yields a label only with an open
 * port and both label dimensions set.
 */
#include "core/printer.h"
#include "core/tests/test_support.h"

#include <gtest/gtest.h>

namespace korvane::print {
namespace {

using nlohmann::json;
using testing::MemorySink;

// The nested braces make nlohmann json read one pair of name and value as an object, like
// {"PTK_PrintLabel": "1,1"}. The value may be of any JSON type.
json Cmd(const std::string& name, json value) { return json{{name, std::move(value)}}; }

json Opened(std::initializer_list<json> commands) {
  json list = json::array({Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_ClearBuffer", "")});
  for (const auto& c : commands) list.push_back(c);
  list.push_back(Cmd("PTK_CloseUSBPort", ""));
  return list;
}

// Takes an array that is already built, such as the result of Sized or Concat, and splices its
// commands in one by one; put into Opened, the array would be a single nested element.
json OpenedList(const json& commands) {
  json list = json::array({Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_ClearBuffer", "")});
  for (const auto& c : commands) list.push_back(c);
  list.push_back(Cmd("PTK_CloseUSBPort", ""));
  return list;
}

// Makes a label 200 dots wide and 120 high; the height is the first field of its text. No port is
// opened here, so on its own the list prints nothing.
json Sized(std::initializer_list<json> commands) {
  json list = json::array({Cmd("PTK_SetLabelHeight", "120,60,0,false"), Cmd("PTK_SetLabelWidth", 200)});
  for (const auto& c : commands) list.push_back(c);
  return list;
}

json Concat(json a, const json& b) {
  for (const auto& c : b) a.push_back(c);
  return a;
}

class CountingSink : public LabelSink {
 public:
  Status Store(const PrintedLabel&) override {
    ++count;
    return {};
  }
  long count = 0;
};

class PrinterTest : public ::testing::Test {
 protected:
  // Without a sink of its own a test writes to sink_, which keeps its labels across calls; tests
  // that run several jobs pass a fresh one or clear it.
  JobReport Run(const json& commands, LabelSink* sink = nullptr) {
    return printer_.Run(testing::Commands(commands), sink ? *sink : sink_);
  }
  static bool Mentions(const std::vector<Problem>& problems, const std::string& text) {
    for (const auto& p : problems)
      if (p.message.find(text) != std::string::npos) return true;
    return false;
  }

  // Declared before printer_ because members are built in this order and the printer is
  // constructed from the renderer.
  LabelRenderer renderer_;
  int fetches_ = 0;
  Printer printer_{renderer_, [this](std::string_view url, const FetchLimits& limits) {
                     ++fetches_;
                     return FetchPicture(url, limits);
                   }};
  MemorySink sink_;
};

TEST_F(PrinterTest, PrintsEachCopyAtTheLabelSizeWithItsTagData) {
  json label = Sized({Cmd("PTK_DrawText_TrueType", "10,10,30,0,微软雅黑,1,800,0,0,0,甲,乙"),
                      Cmd("PTK_DrawBar2D_QR", "100,10,0,0,0,3,0,1,8,https://a.example/sn/0011"),
                      Cmd("PTK_RWRFIDLabel", "1,0,0,4,1,0011AABBCCDDEEFF00112233"), Cmd("PTK_PrintLabel", "2,2")});
  JobReport report = Run(Opened({label[0], label[1], label[2], label[3], label[4], label[5]}));
  EXPECT_TRUE(report.errors.empty()) << report.errors[0].message;
  // The print value 2,2 multiplies to 2 x 2 = 4 labels, and their numbers run on from 1 to 4.
  EXPECT_EQ(report.labelsPrinted, 4);
  ASSERT_EQ(sink_.labels.size(), 4u);
  for (long i = 0; i < 4; ++i) {
    const auto& stored = sink_.labels[std::size_t(i)];
    EXPECT_EQ(stored.label.number, i + 1);
    EXPECT_EQ(stored.label.width, 200);
    EXPECT_EQ(stored.label.height, 120);
    EXPECT_EQ(stored.label.epc, "0011AABBCCDDEEFF00112233");
    EXPECT_EQ(stored.label.voidMark, "");
    // The text is the last field and keeps its own comma, so splitting has to stop after the tenth
    // one.
    EXPECT_EQ(stored.label.texts, std::vector<std::string>{"甲,乙"});
    EXPECT_EQ(stored.label.qrData, std::vector<std::string>{"https://a.example/sn/0011"});
    SurfacePtr picture = testing::ReadPng(stored.png);
    ASSERT_EQ(cairo_surface_status(picture.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(picture.get()), 200);
    EXPECT_EQ(cairo_image_surface_get_height(picture.get()), 120);
  }
}

TEST_F(PrinterTest, EachLabelStartsEmpty) {
  json commands = Opened({});
  // Dropping the closing command leaves the port open for the second label, and is what brings the
  // warning checked at the end.
  commands.erase(commands.end() - 1);
  commands = Concat(commands, Sized({Cmd("PTK_DrawText_TrueType", "10,10,30,0,x,1,800,0,0,0,first"),
                                     Cmd("PTK_RWRFIDLabel", "1,0,0,4,1,AAAA"), Cmd("PTK_PrintLabel", "1,1")}));
  // No PTK_ClearBuffer stands between the labels, so the first one's text and tag data must go
  // without it.
  commands = Concat(commands, Sized({Cmd("PTK_PrintLabel", "1,1")}));
  JobReport report = Run(commands);
  ASSERT_EQ(sink_.labels.size(), 2u);
  EXPECT_EQ(sink_.labels[1].label.texts.size(), 0u);
  EXPECT_EQ(sink_.labels[1].label.epc, "");
  SurfacePtr second = testing::ReadPng(sink_.labels[1].png);
  EXPECT_EQ(testing::InkIn(second.get(), 0, 0, 200, 120), 0);
  EXPECT_TRUE(Mentions(report.warnings, "port still open"));
}

TEST_F(PrinterTest, NonHexadecimalEpcDataMarksTheLabelVoid) {
  JobReport report =
      Run(Opened({Cmd("PTK_SetLabelHeight", "420,60,0,false"), Cmd("PTK_SetLabelWidth", 780),
                  Cmd("PTK_RWRFIDLabel", "1,0,0,4,1,B00000945400001369FFFFFG"), Cmd("PTK_PrintLabel", "1,1")}));
  ASSERT_EQ(sink_.labels.size(), 1u);
  const auto& label = sink_.labels[0].label;
  // The final G is no hexadecimal digit, so the tag data is refused and the stored EPC stays
  // empty; the label still prints and counts both as printed and as void.
  EXPECT_EQ(label.voidMark, "VOID1");
  EXPECT_EQ(label.epc, "");
  EXPECT_NE(label.tagError.find("hexadecimal"), std::string::npos);
  EXPECT_EQ(report.voidLabels, 1);
  EXPECT_EQ(report.labelsPrinted, 1);
  EXPECT_TRUE(Mentions(report.errors, "VOID1"));
  // The mark is printed across the middle of an otherwise blank label.
  SurfacePtr picture = testing::ReadPng(sink_.labels[0].png);
  // The box is centred on the 780 x 420 label: (200 + 580) / 2 = 390 and (140 + 280) / 2 = 210.
  EXPECT_GT(testing::InkIn(picture.get(), 200, 140, 580, 280), 1000);
  EXPECT_EQ(testing::InkIn(picture.get(), 0, 0, 780, 100), 0);
}

// Each case breaks one precondition of printing and is expected to leave an error and no label. A
// setting with bad parameters does not count as made: after a height of 420 without its other
// fields, the print command yields nothing either.
TEST_F(PrinterTest, OutOfOrderCommandsAreReportedAndPrintNothing) {
  struct Case {
    const char* what;
    json commands;
    const char* message;
  } cases[] = {
      {"print before the label size", Opened({Cmd("PTK_PrintLabel", "1,1")}), "label size not set"},
      {"width only", Opened({Cmd("PTK_SetLabelWidth", 780), Cmd("PTK_PrintLabel", "1,1")}), "label size not set"},
      {"port never opened", Sized({Cmd("PTK_PrintLabel", "1,1")}), "port is not open"},
      {"port closed before printing",
       Concat(json::array({Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_CloseUSBPort", "")}),
              Sized({Cmd("PTK_PrintLabel", "1,1")})),
       "port is not open"},
      {"port 0", Concat(json::array({Cmd("PTK_OpenUSBPort", 0)}), Sized({Cmd("PTK_PrintLabel", "1,1")})), "USB port"},
      {"too few parameters",
       Opened({Cmd("PTK_SetLabelWidth", 780), Cmd("PTK_SetLabelHeight", "420"), Cmd("PTK_PrintLabel", "1,1")}),
       "parameters"},
      {"print count not a number",
       Opened({Cmd("PTK_SetLabelWidth", 780), Cmd("PTK_SetLabelHeight", "420,60,0,false"),
               Cmd("PTK_PrintLabel", "one,1")}),
       "not a number"},
  };
  for (const auto& c : cases) {
    MemorySink sink;
    JobReport report = Run(c.commands, &sink);
    EXPECT_EQ(report.labelsPrinted, 0) << c.what;
    EXPECT_TRUE(sink.labels.empty()) << c.what;
    EXPECT_TRUE(Mentions(report.errors, c.message)) << c.what;
  }
}

// Positions count from 1 over the whole list: open, clear, height and width are 1 to 4, so the
// unknown command is 5.
TEST_F(PrinterTest, UnknownCommandsAreSkippedAndTheJobGoesOn) {
  JobReport report = Run(OpenedList(Sized({Cmd("PTK_Nonsense", "1,2"), Cmd("PTK_PrintLabel", "1,1")})));
  EXPECT_EQ(report.labelsPrinted, 1);
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors[0].name, "PTK_Nonsense");
  EXPECT_EQ(report.errors[0].command, 5u);  // its place in the list
}

// Out-of-range numbers bring warnings, and the label still prints with the nearest bound: 100000
// comes down to kMaxLabelSide and -5 goes up to 1. In the QR command the fourth field is the
// version, the sixth the magnification and the eighth the error-correction level.
TEST_F(PrinterTest, AbsurdValuesAreCappedAndReported) {
  JobReport report = Run(Opened({Cmd("PTK_SetLabelHeight", "100000,60,0,false"), Cmd("PTK_SetLabelWidth", "-5"),
                                 Cmd("PTK_DrawBar2D_QR", "0,0,0,99,0,500,0,7,8,data"), Cmd("PTK_PrintLabel", "1,1")}));
  EXPECT_TRUE(Mentions(report.warnings, "label height 100000"));
  EXPECT_TRUE(Mentions(report.warnings, "label width -5"));
  EXPECT_TRUE(Mentions(report.warnings, "QR version 99"));
  EXPECT_TRUE(Mentions(report.warnings, "QR magnification 500"));
  EXPECT_TRUE(Mentions(report.warnings, "error-correction level 7"));
  ASSERT_EQ(sink_.labels.size(), 1u);
  EXPECT_EQ(sink_.labels[0].label.height, kMaxLabelSide);
  EXPECT_EQ(sink_.labels[0].label.width, 1);
}

TEST_F(PrinterTest, AProblemRepeatedOnEveryLabelIsReportedOnceWithItsCount) {
  json label = Sized({Cmd("PTK_DrawBar2D_QR", "0,0,0,1,0,2,0,1,8,https://asset.korvane.cn/sn/B00000945400001369FFFFFF"),
                      Cmd("PTK_PrintLabel", "1,1")});
  // The QR command stands at 5, 9 and 13 of the joined list, as each label has four commands. The
  // three equal warnings fold into one entry that keeps the first position.
  JobReport report = Run(OpenedList(Concat(Concat(label, label), label)));
  EXPECT_EQ(report.labelsPrinted, 3);
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(report.warnings[0].count, 3);
  EXPECT_EQ(report.warnings[0].command, 5u);  // where it first happened
  EXPECT_NE(report.warnings[0].message.find("version"), std::string::npos);
}

TEST_F(PrinterTest, LongTextsAndCrowdedLabelsAreBounded) {
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += "标";  // 3 bytes each
  json commands =
      json::array({Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_SetLabelHeight", "100,0,0,false"),
                   Cmd("PTK_SetLabelWidth", 100), Cmd("PTK_DrawText_TrueType", "0,0,20,0,x,1,400,0,0,0," + longText)});
  // With the long text drawn first, kMaxDrawingsPerLabel + 6 drawings are asked for, and six have
  // to be dropped.
  for (std::size_t i = 0; i < kMaxDrawingsPerLabel + 5; ++i)
    commands.push_back(Cmd("PTK_DrawText_TrueType", "0,0,20,0,x,1,400,0,0,0,."));
  commands.push_back(Cmd("PTK_PrintLabel", "1,1"));
  JobReport report = Run(commands);
  ASSERT_EQ(sink_.labels.size(), 1u);
  const auto& texts = sink_.labels[0].label.texts;
  EXPECT_EQ(texts.size(), kMaxDrawingsPerLabel);
  // Rounding down to a multiple of 3 keeps whole characters: a limit of 1000 bytes would leave
  // 999.
  EXPECT_EQ(texts[0].size(), kMaxTextBytes / 3 * 3);  // cut between characters
  EXPECT_TRUE(Mentions(report.warnings, "text cut"));
  EXPECT_TRUE(Mentions(report.warnings, "at most"));
}

// A picture refused for its size within the job's budget names its size; one that is no
// picture says so; the label prints without either.
TEST_F(PrinterTest, APictureThatCannotBeDrawnIsReportedAndTheLabelPrints) {
  std::string huge = testing::SolidPng(4, 4, 0, 0, 0);
  // The header claims 100000 x 100000 pixels.
  huge[16] = 0, huge[17] = 1, huge[18] = char(0x86), huge[19] = char(0xA0);
  huge[20] = 0, huge[21] = 1, huge[22] = char(0x86), huge[23] = char(0xA0);
  const struct {
    std::string bytes, error;
  } cases[] = {
      {huge, "picture data: picture of 100000 x 100000 pixels is too large"},
      {"not a picture at all", "picture data: picture cannot be decoded"},
  };
  for (const auto& c : cases) {
    sink_.labels.clear();
    JobReport report =
        Run(OpenedList(Sized({Cmd("PTK_AnyGraphicsPrint_Base64", "0,0,p,0,0,0,0," + testing::Base64(c.bytes)),
                              Cmd("PTK_PrintLabel", "1,1")})));
    EXPECT_EQ(report.labelsPrinted, 1) << c.error;
    ASSERT_EQ(report.errors.size(), 1u) << c.error;
    EXPECT_EQ(report.errors[0].message.substr(0, c.error.size()), c.error);
  }
}

TEST_F(PrinterTest, AStorageFailureIsReported) {
  // The sink now fails to store, so three copies are asked for and none is counted: a label counts
  // once it is stored.
  sink_.fail = true;
  JobReport report = Run(OpenedList(Sized({Cmd("PTK_PrintLabel", "1,3")})));
  EXPECT_EQ(report.labelsPrinted, 0);
  EXPECT_TRUE(Mentions(report.errors, "disk full"));
}

TEST_F(PrinterTest, NoValueOfAnyTypeBreaksAnyCommand) {
  const char* names[] = {"PTK_OpenUSBPort",
                         "PTK_CloseUSBPort",
                         "PTK_ClearBuffer",
                         "PTK_SetDarkness",
                         "PTK_SetPrintSpeed",
                         "PTK_SetDirection",
                         "PTK_SetLabelHeight",
                         "PTK_SetLabelWidth",
                         "PTK_PrintLabel",
                         "PTK_DrawText_TrueType",
                         "PTK_DrawBar2D_QR",
                         "PTK_AnyGraphicsPrint",
                         "PTK_AnyGraphicsPrint_Base64",
                         "PTK_RWRFIDLabel"};
  const json values[] = {"",
                         0,
                         -1,
                         1e300,
                         true,
                         nullptr,
                         json::array({1}),
                         json::object(),
                         "x,y",
                         "99999999999,99999999999,9,9,9,9,9,9,9,9,9",
                         "-4000,-4000,4000,4000,,8,900,1,1,1,,,,",
                         ",,,,,,,,,,,,,,,,",
                         "1,1,1,1,1,1,1,1,1,http://256.0.0.1/x",
                         "0,0,0,0,0,0,0,data:image/png;base64,////"};
  json commands = json::array({Cmd("PTK_OpenUSBPort", 255)});
  for (const char* name : names)
    for (const auto& value : values) {
      commands.push_back(Cmd(name, value));
      // Closing is undone at once, so that the later commands meet an open port instead of being
      // turned away for that reason.
      if (std::string(name) == "PTK_CloseUSBPort") commands.push_back(Cmd("PTK_OpenUSBPort", 255));
    }
  // A valid label at the end shows that the printer still works after 14 x 14 = 196 odd commands.
  commands = Concat(commands, Sized({Cmd("PTK_PrintLabel", "1,1")}));
  JobReport report;
  ASSERT_NO_THROW(report = Run(commands));
  EXPECT_FALSE(report.errors.empty());
  EXPECT_GE(report.labelsPrinted, 1);
}

}  // namespace
}  // namespace korvane::print
