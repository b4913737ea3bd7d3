#include "zpl/zpl_label.h"

#include <gtest/gtest.h>

#include <qrencode.h>

#include <cmath>

namespace korvane::print::zpl {
namespace {

print::QrDrawing Qr(const std::string& data, int magnification, int level = 1, int rotation = 0) {
  print::QrDrawing qr;
  qr.x = 40, qr.y = 80, qr.magnification = magnification, qr.level = level, qr.rotation = rotation, qr.data = data;
  QRcode* code = QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.data()), 0,
                                   level == 3 ? QR_ECLEVEL_H : QR_ECLEVEL_M);
  qr.side = code->width;
  QRcode_free(code);
  return qr;
}

struct PlanCase {
  int dpi, magnification, rotation;
  bool native;
  int printerMagnification;
};

class QrPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(QrPlanTest, TheModulesAskedForInWholePrinterDots) {
  const PlanCase& c = GetParam();
  const QrPlan plan =
      PlanQr(Qr("https://asset.korvane.cn/sn/B00000945400001369FFFFFF", c.magnification, 1, c.rotation), c.dpi);
  EXPECT_EQ(plan.native, c.native);
  EXPECT_EQ(plan.magnification, c.printerMagnification);
  EXPECT_EQ(plan.level, 'M');
}

// A job's dot is 1/12 mm: 8 dots/mm at 203 dpi, 12 at 300, 24 at 600. Never more than asked, so
// the symbol keeps within its box.
INSTANTIATE_TEST_SUITE_P(Resolutions, QrPlanTest,
                         ::testing::Values(PlanCase{300, 7, 0, true, 7},     // the label pages' codes
                                           PlanCase{203, 7, 0, true, 4},     // 4.67 dots: 0.5 mm
                                           PlanCase{600, 5, 0, true, 10},    //
                                           PlanCase{203, 5, 0, true, 3},     // 3.33 dots
                                           PlanCase{203, 3, 0, true, 2},     // exactly 2
                                           PlanCase{203, 1, 0, true, 1},     // never below one dot
                                           PlanCase{600, 6, 0, false, 12},   // more than ^BQ takes
                                           PlanCase{300, 5, 1, false, 5}));  // turned

TEST(QrPlan, AVersionLargerThanNeededIsDrawn) {
  print::QrDrawing qr = Qr("short", 5);
  qr.side += 4;  // what the job's larger version made
  qr.smallestVersion = false;
  EXPECT_FALSE(PlanQr(qr, 300).native);
}

TEST(QrPlan, FieldOriginAboveTheSymbol) {
  const QrPlan plan = PlanQr(Qr("a", 4), 300);
  EXPECT_EQ(plan.y, 80 - kQrTopMargin);
  EXPECT_EQ(plan.x, 40);
}

// The label page's 65 × 35 mm label, 780 × 420 of the job's dots, keeps its size on every printer.
TEST(PrinterScale, TheJobsLabelKeepsItsMillimetres) {
  struct Case {
    int dpi, dotsPerMm, width, height;
  };
  for (const Case& c : {Case{203, 8, 520, 280}, Case{300, 12, 780, 420}, Case{600, 24, 1560, 840}}) {
    EXPECT_EQ(PrinterDotsPerMm(c.dpi), c.dotsPerMm) << c.dpi;
    EXPECT_EQ(std::lround(780 * PrinterScale(c.dpi)), c.width) << c.dpi;
    EXPECT_EQ(std::lround(420 * PrinterScale(c.dpi)), c.height) << c.dpi;
  }
}

TEST(JobPrefix, DarknessAndTagResults) {
  ZplSettings settings;
  EXPECT_EQ(JobPrefix(settings, false), "");
  settings.darkness = 7;
  EXPECT_EQ(JobPrefix(settings, true), "~SD07~RVE");
}

}  // namespace
}  // namespace korvane::print::zpl
