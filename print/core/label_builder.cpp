/*
 * Checks the text fields of print commands and collects what they draw as a list of drawings for
 * one label. Drawings of all kinds end in AddDrawing, which bounds their number; ClearLabel
 * empties the list but keeps the label's size. QR encoding is charged to a budget as it happens,
 * while Work estimates the drawing effort from the list and the size.
 */
#include "core/label_builder.h"

#include "core/checked_fields.h"
#include "core/command_fields.h"
#include "core/text_characters.h"

#include <qrencode.h>

#include <algorithm>

namespace korvane::print {

// Hands the log on to the check, so callers add no message and only test for an empty result.
std::optional<long> LabelBuilder::Whole(const std::string& field, const char* what, long low, long high) {
  return WholeField(log_, field, what, low, high);
}

// The darkness is checked but not kept, as it changes neither the drawings nor the label's size.
void LabelBuilder::SetDarkness(const Fields& f) { Whole(f[0], "darkness", 0, 20); }

void LabelBuilder::SetSpeed(const Fields& f) { Whole(f[0], "speed", 0, 1000); }

void LabelBuilder::SetDirection(const Fields& f) {
  if (f[0] != "T" && f[0] != "B") log_.Error("direction must be \"T\" or \"B\"");
}

void LabelBuilder::SetLabelHeight(const Fields& f) {
  auto height = Whole(f[0], "label height", 1, kMaxLabelSide);
  Whole(f[1], "gap height", 0, 65535);
  Whole(f[2], "gap offset", -65535, 65535);
  if (!ParseFlag(f[3])) log_.Error("offset flag \"" + f[3].substr(0, 40) + "\" is not true or false");
  // A bad gap or flag does not hold back a good height; a bad height leaves the earlier one in
  // force.
  if (height) height_ = int(*height);
}

void LabelBuilder::SetLabelWidth(const Fields& f) {
  if (auto width = Whole(f[0], "label width", 1, kMaxLabelSide)) width_ = int(*width);
}

void LabelBuilder::DrawText(const Fields& f) {
  auto x = Whole(f[0], "x", -kMaxLabelSide, kMaxLabelSide);
  auto y = Whole(f[1], "y", -kMaxLabelSide, kMaxLabelSide);
  auto height = Whole(f[2], "character height", 0, kMaxLabelSide);
  auto width = Whole(f[3], "character width", 0, kMaxLabelSide);
  auto spin = Whole(f[5], "text direction", 1, 8);
  auto weight = Whole(f[6], "weight", 100, 900);
  auto italic = ParseFlag(f[7]), underline = ParseFlag(f[8]), strikeOut = ParseFlag(f[9]);
  if (!italic || !underline || !strikeOut) log_.Error("italic, underline and strike-out must be 0 or 1");
  // Returns only after every field was checked, so one bad command reports all its faults
  // together.
  if (!x || !y || !height || !width || !spin || !weight || !italic || !underline || !strikeOut) return;
  TextDrawing text;
  text.x = int(*x), text.y = int(*y), text.height = int(*height), text.width = int(*width);
  text.face = f[4], text.spin = int(*spin), text.weight = int(*weight);
  text.italic = *italic, text.underline = *underline, text.strikeOut = *strikeOut;
  text.text = f[10];
  if (text.text.size() > kMaxTextBytes) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the limit falls between the two
    // bytes of "é" (C3 A9), the byte at the cut is A9, so the cut moves back to C3 and the whole
    // character goes.
    std::size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text.text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    text.text.resize(cut);
    log_.Warning("text cut to " + std::to_string(kMaxTextBytes) + " bytes");
  }
  // A character that cannot be drawn is left out, never the rest of the text after it.
  std::vector<LeftOutCharacter> leftOut;
  // Runs after the cut, so the warning names only characters from the part that was kept.
  text.text = DrawableText(text.text, text.face, leftOut);
  if (!leftOut.empty()) {
    // A copy for the warning alone, shortened to 60 bytes at a character boundary; the drawn text
    // keeps its length.
    std::string shown = text.text;
    if (shown.size() > 60) {
      std::size_t cut = 60;
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
      shown.resize(cut);
      shown += "…";
    }
    log_.Warning("text \"" + shown + "\": left out " + NameLeftOut(leftOut) + "; the rest is drawn");
  }
  AddDrawing(std::move(text));
}

void LabelBuilder::DrawQr(const Fields& f) {
  auto x = Whole(f[0], "x", -kMaxLabelSide, kMaxLabelSide);
  auto y = Whole(f[1], "y", -kMaxLabelSide, kMaxLabelSide);
  auto version = Whole(f[3], "QR version", 0, 40);
  auto rotation = Whole(f[4], "QR rotation", 0, 3);
  auto magnification = Whole(f[5], "QR magnification", 1, 99);
  auto level = Whole(f[7], "QR error-correction level", 0, 3);
  auto mask = Whole(f[8], "QR mask", 0, 8);
  if (!x || !y || !version || !rotation || !magnification || !level || !mask) return;
  const std::string& data = f[9];
  if (data.empty()) {
    log_.Error("QR data is empty; no code drawn");
    return;
  }
  if (budget_.DrawingSpent()) return;  // nothing more is printed: the next PTK_PrintLabel says so
  const auto encodeStarted = std::chrono::steady_clock::now();
  static const QRecLevel kLevels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
  const auto encode = [&](int asked) {
    return QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.data()), asked,
                             kLevels[*level]);
  };
  // First the smallest version that holds the data, as the printer picks for version 0 (and for
  // a version too small for the data, which it grows); a larger version asked for is drawn as
  // asked. The encoder always picks the mask itself.
  QRcode* code = encode(0);
  // If the data fits version 3, asking for 5 encodes again at 5, while asking for 2 or 0 keeps the
  // version 3 symbol.
  const bool larger = code && *version > code->version;
  if (larger) {
    QRcode_free(code);
    code = encode(int(*version));
  }
  // Charged before the result is tested, so data that fits no version still costs its time.
  budget_.SpendDrawTime(std::chrono::steady_clock::now() - encodeStarted);
  if (!code) {
    log_.Error("QR data does not fit any QR version");
    return;
  }
  // The cast makes the product 64 bits wide. A version 1 symbol has 21 modules a side, so it costs
  // 441 times kQrEncodeCost.
  budget_.SpendDrawing(std::uint64_t(code->width) * code->width * kQrEncodeCost);
  QrDrawing qr;
  qr.x = int(*x), qr.y = int(*y), qr.rotation = int(*rotation), qr.magnification = int(*magnification);
  qr.level = int(*level);
  qr.side = code->width;
  qr.smallestVersion = !larger;
  qr.dark.resize(std::size_t(code->width) * code->width);
  // libqrencode keeps other flags in the upper bits of each module; only the lowest says dark.
  for (std::size_t i = 0; i < qr.dark.size(); ++i) qr.dark[i] = code->data[i] & 1;
  qr.data = data;
  // At magnification 4, version 2 has 25 modules and was planned as 100 dots; data that needs
  // version 3, with 29 modules, takes 116.
  if (*version > 0 && code->version > *version) {
    // A printer keeps the module size it is given and draws the symbol the data needs, larger
    // than the job planned: it may reach over what lies beside it, so the job hears of it.
    const int askedSide = qr.magnification * (21 + 4 * (int(*version) - 1));
    log_.Warning("QR data needs version " + std::to_string(code->version) + "; version " + std::to_string(*version) +
                 " was too small for it, so the code is drawn as version " + std::to_string(code->version) + ", " +
                 std::to_string(qr.magnification * code->width) + " dots square instead of " +
                 std::to_string(askedSide));
  }
  // Freed only here because the warning still reads its version and width; the drawing has its own
  // copy of the modules.
  QRcode_free(code);
  AddDrawing(std::move(qr));
}

// The two picture commands keep these fields at different positions, which the caller passes in.
std::optional<LabelBuilder::Placement> LabelBuilder::PicturePlacement(const Fields& f, PictureFields at) {
  auto x = Whole(f[0], "x", -kMaxLabelSide, kMaxLabelSide);
  auto y = Whole(f[1], "y", -kMaxLabelSide, kMaxLabelSide);
  const std::string& ratio = f[at.ratio];
  auto scale = ParseNumber(ratio);
  if (!scale) log_.Error("scale \"" + ratio.substr(0, 40) + "\" is not a number");
  // A number outside 0 to 100 is replaced by 1 and the picture is still drawn; text that is no
  // number refuses the command.
  if (scale && (*scale < 0 || *scale > 100)) {
    log_.Warning("scale " + ratio.substr(0, 40) + " is out of range; 1 used");
    scale = 1;
  }
  auto width = Whole(f[at.width], "picture width", 0, kMaxPrintedPictureSide);
  auto height = Whole(f[at.height], "picture height", 0, kMaxPrintedPictureSide);
  auto orientation = Whole(f[at.orientation], "picture rotation", 0, 5);
  if (!x || !y || !scale || !width || !height || !orientation) return std::nullopt;
  return Placement{*x, *y, *scale, *width, *height, *orientation};
}

void LabelBuilder::DrawPictureFromAddress(const Fields& f) {
  auto placement = PicturePlacement(f, {.ratio = 4, .width = 5, .height = 6, .orientation = 7});
  // Leaves before the picture is asked for, so a command with bad fields costs no loading.
  if (!placement) return;
  if (f[2].size() > 16) log_.Warning("graphic name longer than 16 characters");
  if (SurfacePtr picture = pictures_.FromAddress(f[3])) DrawPicture(*placement, picture);
}

void LabelBuilder::DrawPictureFromData(const Fields& f) {
  auto placement = PicturePlacement(f, {.ratio = 3, .width = 4, .height = 5, .orientation = 6});
  if (!placement) return;
  if (SurfacePtr picture = pictures_.FromData(f[7])) DrawPicture(*placement, picture);
}

void LabelBuilder::DrawPicture(const Placement& at, const SurfacePtr& picture) {
  double printedWidth = cairo_image_surface_get_width(picture.get());
  double printedHeight = cairo_image_surface_get_height(picture.get());
  // A scale above 0 wins over the given sides: 200 by 100 at 1.5 prints as 300 by 150. At scale 0
  // each given side replaces the picture's own, so width 80 and height 0 give 80 by 100, without
  // keeping the proportions.
  if (at.ratio > 0) {
    printedWidth *= at.ratio;
    printedHeight *= at.ratio;
  } else {
    if (at.width > 0) printedWidth = double(at.width);
    if (at.height > 0) printedHeight = double(at.height);
  }
  if (printedWidth > kMaxPrintedPictureSide || printedHeight > kMaxPrintedPictureSide) {
    log_.Warning("picture size capped at " + std::to_string(kMaxPrintedPictureSide) + " dots per side");
    // Each side is capped by itself, so a long, narrow picture changes its shape.
    printedWidth = std::min<double>(printedWidth, kMaxPrintedPictureSide);
    printedHeight = std::min<double>(printedHeight, kMaxPrintedPictureSide);
  }
  PictureDrawing drawing;
  drawing.x = int(at.x), drawing.y = int(at.y), drawing.picture = picture;
  // Rounds to the nearest dot but keeps at least one, so a side of 0.3 becomes 1 and not 0.
  drawing.width = std::max(1, int(printedWidth + 0.5)), drawing.height = std::max(1, int(printedHeight + 0.5));
  drawing.orientation = int(at.orientation);
  AddDrawing(std::move(drawing));
}

void LabelBuilder::AddDrawing(Drawing drawing) {
  // Drawings already held stay; only those past the bound are dropped, each with a warning.
  if (drawings_.size() >= kMaxDrawingsPerLabel) {
    log_.Warning("a label holds at most " + std::to_string(kMaxDrawingsPerLabel) + " drawings; the rest are dropped");
    return;
  }
  drawings_.push_back(std::move(drawing));
}

void LabelBuilder::ClearLabel() { drawings_.clear(); }

// Adds the printed areas in dots: an 800 by 600 label gives 480000, and a QR code of 25 modules at
// magnification 4 adds 100 times 100, making 490000. Texts add nothing.
std::uint64_t LabelBuilder::Work() const {
  std::uint64_t work = std::uint64_t(width_) * std::uint64_t(height_);
  for (const auto& drawing : drawings_) {
    if (auto* qr = std::get_if<QrDrawing>(&drawing)) {
      const std::uint64_t side = std::uint64_t(qr->side) * std::uint64_t(qr->magnification);
      work += side * side;
    } else if (auto* picture = std::get_if<PictureDrawing>(&drawing)) {
      work += std::uint64_t(picture->width) * std::uint64_t(picture->height);
    }
  }
  return work;
}

}  // namespace korvane::print
