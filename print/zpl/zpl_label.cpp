#include "zpl/zpl_label.h"

#include "core/qr_modules.h"
#include "zpl/zpl_graphic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

namespace korvane::print::zpl {
namespace {

using print::Drawing;
using print::QrDrawing;

// Field data escaped for ^FH: every byte that ZPL would read as a command prefix, the escape
// itself, control characters and non-ASCII bytes become "_XX", so that no job text can end the
// field or start a command of its own.
std::string EscapeField(std::string_view data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size());
  for (unsigned char c : data) {
    if (c < 0x20 || c > 0x7E || c == '^' || c == '~' || c == '_') {
      out.push_back('_');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

int Dots(double jobDots, int dpi) { return int(std::lround(jobDots * PrinterScale(dpi))); }

}  // namespace

int PrinterDotsPerMm(int dpi) { return int(std::lround(dpi / 25.4)); }

double PrinterScale(int dpi) { return double(PrinterDotsPerMm(dpi)) / kJobDotsPerMm; }

QrPlan PlanQr(const QrDrawing& qr, int dpi) {
  static const char kLevels[] = {'L', 'M', 'Q', 'H'};
  QrPlan plan;
  const int level = (qr.level >= 0 && qr.level <= 3) ? qr.level : 1;
  plan.level = kLevels[level];
  plan.x = Dots(qr.x, dpi), plan.y = Dots(qr.y, dpi) - kQrTopMargin;
  // The module size asked for in the printer's whole dots, as the graphic field draws modules.
  plan.magnification = print::QrModuleDots(qr.magnification, PrinterScale(dpi));
  // The printer picks the smallest version that holds the data in byte mode; a job that asked
  // for a larger version gets another symbol.
  plan.native = qr.rotation == 0 && qr.data.size() <= 9999 && plan.y >= 0 &&
                plan.magnification <= kMaxQrMagnification && qr.smallestVersion;
  return plan;
}

std::string JobPrefix(const ZplSettings& settings, bool reportTagResults) {
  std::string out;
  if (settings.darkness) {
    char darkness[16];
    std::snprintf(darkness, sizeof darkness, "~SD%02d", *settings.darkness);
    out += darkness;
  }
  // The printer answers each tag write with "_+,n_" (written) or "_-,n_" (void, n retries).
  if (reportTagResults) out += "~RVE";
  return out;
}

Result<std::string> ZplLabelWriter::Write(const print::PrintedLabel& label) {
  const int dpi = settings_.dpi;
  const double scale = PrinterScale(dpi);
  std::vector<Drawing> drawn;  // what goes into the graphic field
  std::string codes;           // the printer's own QR codes
  for (const Drawing& drawing : *label.drawings) {
    const auto* qr = std::get_if<QrDrawing>(&drawing);
    const QrPlan plan = qr ? PlanQr(*qr, dpi) : QrPlan{};
    if (!qr || !plan.native) {
      drawn.push_back(drawing);
      continue;
    }
    char count[8];
    std::snprintf(count, sizeof count, "%04zu", qr->data.size());
    codes += "^FO" + std::to_string(plan.x) + "," + std::to_string(plan.y) + "^BQN,2," +
             std::to_string(plan.magnification) + "^FH_^FD" + plan.level + "M,B" + count + EscapeField(qr->data) +
             "^FS\n";
  }
  print::SurfacePtr picture = renderer_.Render(label.width, label.height, drawn, "", scale);
  if (!picture) return Fail("out of memory for the label picture");

  std::string out = "^XA^PON^LH0,0^PW" + std::to_string(cairo_image_surface_get_width(picture.get())) + "^LL" +
                    std::to_string(cairo_image_surface_get_height(picture.get())) + "\n";
  if (settings_.speed) out += "^PR" + std::to_string(*settings_.speed) + "\n";
  out += "^FO0,0" + GraphicField(picture.get()) + "^FS\n";
  out += codes;
  if (!label.epc.empty()) out += "^RS8^RFW,H,," + std::to_string(label.epc.size() / 2) + ",A^FD" + label.epc + "^FS\n";
  out += "^PQ1^XZ\n";
  return out;
}

}  // namespace korvane::print::zpl
