/*
 * Draws whole labels and judges them by their pixels: the tests count ink in boxes, take the
 * bounds of all ink, or decode the QR codes found in the picture. Most jobs go as JSON commands
 * through a Printer, whose stored PNG is read back, while two tests call LabelRenderer themselves
 * to draw at other scales. The coordinates checked follow from those in the commands, since one
 * dot of the label is one pixel at scale 1.
 */
#include "core/printer.h"
#include "core/tests/test_support.h"

#include <gtest/gtest.h>

#include <qrencode.h>

#include <cmath>

namespace korvane::print {
namespace {

using nlohmann::json;

// 52 bytes: at error-correction level M that is over the 42 a version 3 code holds and within the
// 62 of version 4, so the code is 33 modules a side.
constexpr const char* kQrData = "https://asset.korvane.cn/sn/B00000945400001369FFFFFF";

json Cmd(const std::string& name, json value) { return json{{name, std::move(value)}}; }

// The test label of the first layout, with the logo address pointing at `logoUrl`.
json KnownLabel(const std::string& logoUrl) {
  // The boxes tested for ink rest on these numbers. The logo, for example, covers 130 x 80 dots
  // from 620,260, that is 620 to 750 across and 260 to 340 down. Moving an item here means moving
  // its box in the tests.
  return json::array({
      Cmd("PTK_OpenUSBPort", 255),
      Cmd("PTK_ClearBuffer", ""),
      Cmd("PTK_SetDarkness", 10),
      Cmd("PTK_SetPrintSpeed", 4),
      Cmd("PTK_SetDirection", "B"),
      Cmd("PTK_SetLabelHeight", "420,60,0,false"),
      Cmd("PTK_SetLabelWidth", 780),
      Cmd("PTK_DrawText_TrueType", "316,80,52,0,微软雅黑,1,800,0,0,0,岚朔科技集团"),
      Cmd("PTK_DrawText_TrueType", "316,256,36,0,微软雅黑,1,800,0,0,0,关注禾澈云公众号"),
      Cmd("PTK_DrawBar2D_QR", std::string("40,80,0,0,0,7,0,1,8,") + kQrData),
      Cmd("PTK_AnyGraphicsPrint", "620,260,picture," + logoUrl + ",0,130,80,0"),
      Cmd("PTK_RWRFIDLabel", "1,0,0,4,1,B00000945400001369FFFFFF"),
      Cmd("PTK_PrintLabel", "1,1"),
      Cmd("PTK_CloseUSBPort", ""),
  });
}

class RenderingTest : public ::testing::Test {
 protected:
  // Returns a reference into sink_, which a further print could invalidate as the list grows, so
  // call it once in a test; a second call would also break the count of 1. The report stays in
  // report_ for later checks.
  const testing::StoredLabel& PrintOne(const json& commands) {
    report_ = printer_.Run(testing::Commands(commands), sink_);
    EXPECT_EQ(report_.labelsPrinted, 1);
    EXPECT_EQ(sink_.labels.size(), 1u);
    return sink_.labels.at(0);
  }

  LabelRenderer renderer_;
  Printer printer_{renderer_, FetchPicture};
  testing::MemorySink sink_;
  JobReport report_;
};

TEST_F(RenderingTest, InkLiesWhereTextsQrCodeAndLogoAreAndNowhereElse) {
  testing::LoopbackFileServer logoServer(testing::SolidPng(250, 150, 0, 0, 0));
  const auto& stored = PrintOne(KnownLabel(logoServer.Url("/img/rfid.png")));
  EXPECT_TRUE(report_.errors.empty()) << report_.errors.at(0).message;
  EXPECT_EQ(logoServer.requests(), 1);

  SurfacePtr picture = testing::ReadPng(stored.png);
  ASSERT_EQ(cairo_image_surface_get_width(picture.get()), 780);
  ASSERT_EQ(cairo_image_surface_get_height(picture.get()), 420);
  cairo_surface_t* label = picture.get();

  EXPECT_GT(testing::InkIn(label, 316, 80, 780, 160), 2000) << "hospital name";
  EXPECT_GT(testing::InkIn(label, 316, 256, 620, 310), 1000) << "second line";
  // Version 4 for its 52 bytes, at the 7 dots a module asked for: 33 x 7 = 231 dots.
  EXPECT_GT(testing::InkIn(label, 40, 80, 40 + 231, 80 + 231), 231 * 231 / 4) << "QR code";
  // The code ends at 40 + 231 = 271 and the texts start at 316, so the strip between them has to
  // stay blank.
  EXPECT_EQ(testing::InkIn(label, 40 + 231, 80, 316, 340), 0) << "beside the QR code";
  // The solid logo covers its box and only its box.
  EXPECT_EQ(testing::InkIn(label, 621, 261, 749, 339), 128 * 78) << "logo";
  EXPECT_EQ(testing::InkIn(label, 751, 250, 780, 420), 0) << "right of the logo";
  EXPECT_EQ(testing::InkIn(label, 0, 0, 780, 75), 0) << "top margin";
  EXPECT_EQ(testing::InkIn(label, 0, 350, 780, 420), 0) << "bottom margin";
  EXPECT_EQ(testing::InkIn(label, 0, 0, 38, 420), 0) << "left margin";
}

TEST_F(RenderingTest, TheQrCodeReadsBackAsItsData) {
  testing::LoopbackFileServer logoServer(testing::SolidPng(250, 150, 0, 0, 0));
  const auto& stored = PrintOne(KnownLabel(logoServer.Url("/img/rfid.png")));
  SurfacePtr picture = testing::ReadPng(stored.png);
  // Decoding the printed pixels tests the drawing itself; the recorded qrData and epc could match
  // even if the picture were wrong.
  EXPECT_EQ(testing::ReadQrCodes(picture.get()), std::vector<std::string>{kQrData});
  EXPECT_EQ(stored.label.qrData, std::vector<std::string>{kQrData});
  EXPECT_EQ(stored.label.epc, "B00000945400001369FFFFFF");
}

// Where and how large the printer draws a QR code: the modules it is given, the version its data
// needs when the job says 0 or asks for too small a version (that one warned of), and the version
// asked for when it holds the data.
TEST_F(RenderingTest, AQrCodeHasTheModulesAskedForAndTheVersionItsDataNeeds) {
  const std::string url24 = "https://asset.korvane.cn";  // 52 bytes with "/sn/" and a code: version 4
  const std::string code = "/sn/B00000945400001369FFFFFF";
  // The side is modules times dots. A version v code has 17 + 4v modules, so version 3 has 29,
  // version 4 has 33 and version 5 has 37, and 37 x 4 = 148 dots.
  struct Case {
    std::string params, data;
    int side;  // dots
    bool warned;
  } cases[] = {
      {"40,80,0,0,0,7,0,1,8,", url24 + code, 33 * 7, false},
      {"40,80,0,0,0,9,0,1,8,", url24 + code, 33 * 9, false},
      {"40,80,0,0,0,8,0,1,8,", "https://a.cn" + code, 29 * 8, false},  // 40 bytes: version 3
      {"40,80,0,1,0,9,0,1,8,", url24 + code, 33 * 9, true},            // version 1 holds 14 bytes
      {"40,80,0,5,0,4,0,1,8,", url24 + code, 37 * 4, false},           // a larger version is kept
  };
  for (const auto& c : cases) {
    testing::MemorySink sink;
    JobReport report = printer_.Run(
        testing::Commands(json::array({Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_SetLabelHeight", "420,0,0,false"),
                                       Cmd("PTK_SetLabelWidth", 780), Cmd("PTK_DrawBar2D_QR", c.params + c.data),
                                       Cmd("PTK_PrintLabel", "1,1"), Cmd("PTK_CloseUSBPort", "")})),
        sink);
    ASSERT_EQ(sink.labels.size(), 1u) << c.params;
    SurfacePtr picture = testing::ReadPng(sink.labels[0].png);
    // The corner patterns of a QR code touch all four of its sides, so the bounds of the ink are
    // the bounds of the code. Their start at exactly 40,80 shows that no quiet margin is added to
    // the position.
    const testing::InkBox ink = testing::InkBounds(picture.get());
    EXPECT_EQ(ink.x0, 40) << c.params;
    EXPECT_EQ(ink.y0, 80) << c.params;
    EXPECT_EQ(ink.x1 - ink.x0, c.side) << c.params;
    EXPECT_EQ(ink.y1 - ink.y0, c.side) << c.params;
    EXPECT_EQ(testing::ReadQrCodes(picture.get()), std::vector<std::string>{c.data}) << c.params;
    bool warned = false;
    for (const auto& w : report.warnings) warned = warned || w.message.find("was too small") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << c.params;
    // 33 x 9 = 297 is the side drawn, 21 x 9 = 189 the side that version 1 would have had.
    if (c.warned) {
      EXPECT_EQ(report.warnings.at(0).message,
                "QR data needs version 4; version 1 was too small for it, so the code is drawn as version 4, 297 dots "
                "square instead of 189");
    }
  }
}

// Drawn for a printer of another resolution (the ZPL service's graphic field), a module is the most
// whole dots there that are no more than asked: never a module of uneven widths.
TEST(QrAtAnotherResolution, ModulesOfWholeDotsNoLargerThanAsked) {
  const std::string data = kQrData;
  QRcode* code =
      QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.data()), 0, QR_ECLEVEL_M);
  ASSERT_NE(code, nullptr);
  QrDrawing qr;
  qr.x = 40, qr.y = 80, qr.magnification = 7, qr.side = code->width, qr.data = data;
  // In libqrencode the lowest bit of each byte is the module's colour, 1 for dark; the other bits
  // say what the module is for and must be masked off.
  for (int i = 0; i < code->width * code->width; ++i) qr.dark.push_back(code->data[i] & 1);
  QRcode_free(code);
  LabelRenderer renderer;
  // The job's 7 dots at 12 to the millimetre are 4.67 at 8, rounded down to 4, and exactly 14 at
  // 24. Rounding up to 5 would make the code larger than asked.
  struct Case {
    int dotsPerMm, module;
  } cases[] = {{8, 4}, {12, 7}, {24, 14}};
  for (const auto& c : cases) {
    const double scale = c.dotsPerMm / 12.0;
    SurfacePtr picture = renderer.Render(780, 420, {qr}, "", scale);
    const testing::InkBox ink = testing::InkBounds(picture.get());
    // The corner is rounded to the nearest dot, not down: 40 x 2/3 = 26.67 gives 27 and 80 x 2/3 =
    // 53.33 gives 53.
    EXPECT_EQ(ink.x0, std::lround(40 * scale)) << c.dotsPerMm;
    EXPECT_EQ(ink.y0, std::lround(80 * scale)) << c.dotsPerMm;
    EXPECT_EQ(ink.x1 - ink.x0, 33 * c.module) << c.dotsPerMm;
    EXPECT_EQ(ink.y1 - ink.y0, 33 * c.module) << c.dotsPerMm;
    EXPECT_EQ(testing::ReadQrCodes(picture.get()), std::vector<std::string>{data}) << c.dotsPerMm;
  }
}

// Drawn for a printer of another resolution, every text keeps its millimetres whatever its
// weight and whatever was drawn before it: the first face measured and every later one alike.
TEST(TextAtAnotherResolution, EveryWeightKeepsItsMillimetres) {
  struct Line {
    int y, height, weight;
    const char* text;
  } lines[] = {{80, 52, 800, "岚朔科技集团"},
               {160, 38, 600, "E2000017221101 4"},
               {256, 36, 400, "关注禾澈云公众号 (jgpqy)"},
               {300, 36, 900, "HMWQ【医院】"}};
  std::vector<Drawing> all;
  for (const Line& line : lines) {
    TextDrawing text;
    text.x = 316, text.y = line.y, text.height = line.height, text.weight = line.weight;
    text.face = "微软雅黑", text.text = line.text;
    all.push_back(text);
  }
  // The ink of each line alone, in the job's dots, at 12 dots/mm (scale 1) and at 8 and 24.
  auto inkAt = [](LabelRenderer& renderer, const std::vector<Drawing>& drawings, double scale) {
    renderer.Render(780, 420, drawings, "", scale);  // every face measured once, in this order
    std::vector<testing::InkBox> boxes;
    for (const Drawing& drawing : drawings) {
      // Drawn alone, because the bounds cover all ink of a picture and could not tell the lines
      // apart.
      SurfacePtr picture = renderer.Render(780, 420, {drawing}, "", scale);
      boxes.push_back(testing::InkBounds(picture.get()));
    }
    return boxes;
  };
  LabelRenderer reference;
  const std::vector<testing::InkBox> expected = inkAt(reference, all, 1.0);
  for (double scale : {8.0 / 12, 2.0}) {
    // A new renderer for each scale, so that its first measurement of a face happens at this scale
    // and not at the reference one.
    LabelRenderer renderer;
    const std::vector<testing::InkBox> got = inkAt(renderer, all, scale);
    // One dot of the coarser of the two resolutions, and one of the finer for its edge smoothing.
    const double slack = std::max(1.0, scale) + 1;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const testing::InkBox& e = expected[i];
      const testing::InkBox& g = got[i];
      EXPECT_NEAR(g.x0, e.x0 * scale, slack) << lines[i].text << " at " << scale;
      EXPECT_NEAR(g.y0, e.y0 * scale, slack) << lines[i].text << " at " << scale;
      EXPECT_NEAR(g.x1, e.x1 * scale, slack) << lines[i].text << " at " << scale;
      EXPECT_NEAR(g.y1, e.y1 * scale, slack) << lines[i].text << " at " << scale;
    }
  }
}

TEST_F(RenderingTest, QrCodesOfEveryLevelRotationAndCommaDataReadBack) {
  // In the parameters the fourth field is the version, with 0 for a free choice, the fifth the
  // turn in quarters, the sixth the dots a module and the eighth the level, from 0 for L to 3 for
  // H. The data comes last and may hold commas.
  struct Case {
    const char* params;
    std::string data;
  } cases[] = {
      {"100,60,0,0,0,6,0,0,8,", "L level, free version"},
      {"100,60,0,0,1,6,0,3,8,", "H level, turned a quarter"},
      {"400,300,0,5,2,5,0,2,3,", "a,b,c with commas, turned half"},
      {"100,300,0,2,3,6,0,1,8,", "三个字 turned three quarters"},
  };
  for (const auto& c : cases) {
    testing::MemorySink sink;
    JobReport report = printer_.Run(
        testing::Commands(json::array({Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_SetLabelHeight", "500,0,0,false"),
                                       Cmd("PTK_SetLabelWidth", 780), Cmd("PTK_DrawBar2D_QR", c.params + c.data),
                                       Cmd("PTK_PrintLabel", "1,1"), Cmd("PTK_CloseUSBPort", "")})),
        sink);
    ASSERT_EQ(sink.labels.size(), 1u) << c.data;
    SurfacePtr picture = testing::ReadPng(sink.labels[0].png);
    // A reader finds a code whichever way it is turned, so this shows that the code can be read,
    // not which way it stands.
    EXPECT_EQ(testing::ReadQrCodes(picture.get()), std::vector<std::string>{c.data}) << c.params;
  }
}

TEST_F(RenderingTest, Base64PicturesAreScaledToTheGivenSize) {
  const std::string data = "data:image/png;base64," + testing::Base64(testing::SolidPng(10, 10, 0, 0, 0));
  // The fourth field is a scale. With 0, the 10 x 10 picture is stretched to the given 200 x 50
  // without keeping its proportions; with 3, it becomes 30 x 30.
  const auto& stored = PrintOne(
      json::array({Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_SetLabelHeight", "420,60,0,false"),
                   Cmd("PTK_SetLabelWidth", 780), Cmd("PTK_AnyGraphicsPrint_Base64", "100,100,4,0,200,50,0," + data),
                   Cmd("PTK_AnyGraphicsPrint_Base64", "500,100,0,3,0,0,0," + data), Cmd("PTK_PrintLabel", "1,1"),
                   Cmd("PTK_CloseUSBPort", "")}));
  EXPECT_TRUE(report_.errors.empty()) << report_.errors.at(0).message;
  SurfacePtr picture = testing::ReadPng(stored.png);
  EXPECT_EQ(testing::InkIn(picture.get(), 101, 101, 299, 149), 198 * 48);
  EXPECT_EQ(testing::InkIn(picture.get(), 100, 151, 300, 200), 0);
  // Scale 3 ignores width and height: 30 x 30 dots.
  EXPECT_EQ(testing::InkIn(picture.get(), 501, 101, 529, 129), 28 * 28);
  EXPECT_EQ(testing::InkIn(picture.get(), 531, 100, 600, 200), 0);
}

TEST_F(RenderingTest, AnUnreachablePictureIsReportedAndTheLabelStillPrints) {
  const auto& stored = PrintOne(KnownLabel("http://192.0.2.7/img/rfid.png"));
  ASSERT_FALSE(report_.errors.empty());
  // The address is refused for not being loopback, so the test needs no network and waits for no
  // timeout.
  EXPECT_NE(report_.errors[0].message.find("loopback"), std::string::npos) << report_.errors[0].message;
  SurfacePtr picture = testing::ReadPng(stored.png);
  EXPECT_EQ(testing::InkIn(picture.get(), 621, 340, 749, 420), 0);
}

TEST_F(RenderingTest, TextStylesChangeTheInk) {
  // Takes the parameters up to the text and returns the ink of the whole label; each call has its
  // own sink, so the amounts do not mix.
  auto inkOf = [&](const std::string& params) {
    testing::MemorySink sink;
    printer_.Run(
        testing::Commands(json::array(
            {Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_SetLabelHeight", "200,0,0,false"), Cmd("PTK_SetLabelWidth", 780),
             Cmd("PTK_DrawText_TrueType", params + "标签 Label"), Cmd("PTK_PrintLabel", "1,1")})),
        sink);
    SurfacePtr picture = testing::ReadPng(sink.labels.at(0).png);
    return testing::InkIn(picture.get(), 0, 0, 780, 200);
  };
  const long regular = inkOf("10,10,60,0,微软雅黑,1,400,0,0,0,");
  EXPECT_GT(regular, 1000);
  EXPECT_GT(inkOf("10,10,60,0,微软雅黑,1,900,0,0,0,"), regular * 5 / 4) << "heavy";
  EXPECT_GT(inkOf("10,10,60,0,微软雅黑,1,400,0,1,0,"), regular) << "underlined";
  EXPECT_GT(inkOf("10,10,60,0,微软雅黑,1,400,0,0,1,"), regular) << "struck out";
  // From 60 to 90 dots high the area grows about 2.25 times, so half as much ink again is a
  // cautious bound.
  EXPECT_GT(inkOf("10,10,90,0,微软雅黑,1,400,0,0,0,"), regular * 3 / 2) << "taller";
}

// A character no face draws, or a control character, is left out and named; the text after it
// is still drawn.
TEST_F(RenderingTest, UndrawableCharactersAreLeftOutAndTheRestIsDrawn) {
  // A zero byte has to be added as a char, since a literal would end there. The second text has
  // two control characters and expects both in one warning, in the order of the text.
  struct Case {
    std::string text, named;
  } cases[] = {
      {std::string("齉龘靐") + '\0' + "医院", "U+0000 (a control character)"},
      {"医\x1f院\x7f", "U+001F (a control character), U+007F (a control character)"},
      {"医\u0378院", "U+0378 \u0378 (no face here draws it)"},
  };
  auto inkOf = [&](const std::string& text, JobReport& report) {
    testing::MemorySink sink;
    report = printer_.Run(
        testing::Commands(json::array({Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_SetLabelHeight", "200,0,0,false"),
                                       Cmd("PTK_SetLabelWidth", 780),
                                       Cmd("PTK_DrawText_TrueType", "10,10,60,0,微软雅黑,1,400,0,0,0," + text),
                                       Cmd("PTK_PrintLabel", "1,1"), Cmd("PTK_CloseUSBPort", "")})),
        sink);
    SurfacePtr picture = testing::ReadPng(sink.labels.at(0).png);
    return testing::InkBounds(picture.get());
  };
  for (const Case& c : cases) {
    JobReport report;
    const testing::InkBox ink = inkOf(c.text, report);
    ASSERT_EQ(report.warnings.size(), 1u) << c.named;
    EXPECT_NE(report.warnings[0].message.find("left out " + c.named + "; the rest is drawn"), std::string::npos)
        << report.warnings[0].message;
    // Two ideographs at least, the one after the character included (one alone is under 45 dots).
    EXPECT_GT(ink.x1 - ink.x0, 70) << c.named;
  }
  // The counter-check: ideographs without a stray character give no warning, so the warnings above
  // come from the characters left out.
  JobReport plain;
  inkOf("医院", plain);
  EXPECT_TRUE(plain.warnings.empty());
}

TEST_F(RenderingTest, TextDirectionsTurnAndCentreTheLine) {
  // Near the middle of the 780 x 420 label, so a line under 160 dots fits whichever way it runs.
  constexpr int x = 390, y = 200;
  // Odd spins run across and even ones down. From 1 to 4 the ink lies right of and below the
  // point; from 5 to 8 the line is centred on the point along its own direction, so spin 6 has ink
  // above and below y but still none left of x.
  struct Case {
    int spin;
    bool vertical;    // the line runs down the label
    bool centredOnX;  // ink on both sides of x
    bool centredOnY;  // ink on both sides of y
  } cases[] = {
      {1, false, false, false}, {2, true, false, false}, {3, false, false, false}, {4, true, false, false},
      {5, false, true, false},  {6, true, false, true},  {7, false, true, false},  {8, true, false, true},
  };
  for (const auto& c : cases) {
    testing::MemorySink sink;
    const json job = json::array(
        {Cmd("PTK_OpenUSBPort", 255), Cmd("PTK_SetLabelHeight", "420,0,0,false"), Cmd("PTK_SetLabelWidth", 780),
         Cmd("PTK_DrawText_TrueType", std::to_string(x) + "," + std::to_string(y) + ",40,0,微软雅黑," +
                                          std::to_string(c.spin) + ",800,0,0,0,标签标签"),
         Cmd("PTK_PrintLabel", "1,1")});
    printer_.Run(testing::Commands(job), sink);
    SurfacePtr picture = testing::ReadPng(sink.labels.at(0).png);
    testing::InkBox ink = testing::InkBounds(picture.get());
    const int across = ink.x1 - ink.x0, down = ink.y1 - ink.y0;
    ASSERT_GT(across * down, 0) << "spin " << c.spin;
    EXPECT_EQ(down > across, c.vertical) << "spin " << c.spin;
    EXPECT_EQ(ink.x0 < x && ink.x1 > x, c.centredOnX) << "spin " << c.spin;
    EXPECT_EQ(ink.y0 < y && ink.y1 > y, c.centredOnY) << "spin " << c.spin;
    if (!c.centredOnX) {
      EXPECT_GE(ink.x0, x) << "spin " << c.spin;
    }
    if (!c.centredOnY) {
      EXPECT_GE(ink.y0, y) << "spin " << c.spin;
    }
    // Four characters 40 dots high: the line is about 4 x 28 dots long, whichever way it runs.
    EXPECT_GT(std::max(across, down), 100) << "spin " << c.spin;
    EXPECT_LT(std::max(across, down), 160) << "spin " << c.spin;
  }
}

}  // namespace
}  // namespace korvane::print
