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

// The jobs' positions and sizes are dots of a 12 dots/mm (300 dpi) printer.
inline constexpr int kJobDotsPerMm = 12;

struct ZplSettings {
  int dpi = 300;                // the printer's: 203, 300 or 600
  std::optional<int> darkness;  // ~SD, 0-30; the printer's own when absent
  std::optional<int> speed;     // ^PR, inches per second 1-14; the printer's own when absent
};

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
