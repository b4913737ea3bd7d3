#pragma once
// One printed label as a ZPL II label format (^XA ... ^XZ): texts and pictures drawn as the
// simulator draws them and sent as one graphic field, so that any text prints without fonts on
// the printer; QR codes as the printer's own ^BQ with the job's module size in whole printer dots;
// the tag's EPC written with ^RS/^RFW.

#include "base/result.h"
#include "core/label_renderer.h"
#include "core/printer.h"

#include <optional>
#include <string>

namespace korvane::print::zpl {

// A job's dot in millimetres. A job gives every position and size in the dots of the printer it
// was made for and never says what a dot is: the label's size comes as dots (PTK_SetLabelWidth,
// PTK_SetLabelHeight) and no command names millimetres or a resolution. The label page makes its
// jobs for POSTEK's 300 dpi printer, 12 dots a millimetre (its 65 × 35 mm label is 780 × 420
// dots), so every job is read at that scale.
inline constexpr int kJobDotsPerMm = 12;

struct ZplSettings {
  int dpi = 300;                // the printer's: 203, 300 or 600
  std::optional<int> darkness;  // ~SD, 0-30; the printer's own when absent
  std::optional<int> speed;     // ^PR, inches per second 1-14; the printer's own when absent
};

// A printer's dots per millimetre: printers count whole ones (203 dpi is 8, 300 dpi 12).
int PrinterDotsPerMm(int dpi);

// The printer's dots per dot of the job.
double PrinterScale(int dpi);

// ZPL printers draw a ^BQ symbol this many dots below its field origin.
inline constexpr int kQrTopMargin = 10;

// How the printer draws one of the job's QR codes.
struct QrPlan {
  bool native = false;  // ^BQ; else drawn into the graphic field
  int x = 0, y = 0;     // printer dots: the field origin (the symbol's top less kQrTopMargin)
  int magnification = 0;
  char level = 'M';
};

// Most dots a module ^BQ takes.
inline constexpr int kMaxQrMagnification = 10;

// ^BQ when the printer's own symbol (automatic version, upright) is the job's, at the module size
// asked for in whole printer dots; drawn into the graphic field otherwise (turned, or a version
// larger than the data needs).
QrPlan PlanQr(const print::QrDrawing& qr, int dpi);

// What goes before the first label of a job (~SD darkness, ~RV when tag results are wanted).
std::string JobPrefix(const ZplSettings& settings, bool reportTagResults);

class ZplLabelWriter {
 public:
  ZplLabelWriter(print::LabelRenderer& renderer, ZplSettings settings) : renderer_(renderer), settings_(settings) {}
  // The label format; fails when the picture could not be drawn (out of memory).
  Result<std::string> Write(const print::PrintedLabel& label);

 private:
  print::LabelRenderer& renderer_;
  ZplSettings settings_;
};

}  // namespace korvane::print::zpl
