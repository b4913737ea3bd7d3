/*
 * Turns one print command into stored copies of the label built so far. PrintLabel wraps Print,
 * which checks the command, describes the label, draws it at most once and hands the same picture
 * to the sink for each copy. The shared job report ties the steps together: labelsPrinted numbers
 * the copies and tells PrintLabel whether anything went out, while labelsNotPrinted collects
 * refused ones. A failed store is remembered, so later commands stop before drawing.
 */
#include "core/label_output.h"

#include "core/checked_fields.h"

#include <algorithm>
#include <chrono>

namespace korvane::print {

// The last error is forgotten first, so that the reason handed to the sink belongs to this command
// and not to an earlier one.
void LabelOutput::PrintLabel(const ReadCommand& print) {
  const long printedBefore = report_.labelsPrinted;
  log_.ForgetLastError();
  if (print.error)
    log_.Error(*print.error);
  else
    Print(print);
  // Cleared only once Print has returned, because the described label points at the builder's
  // drawings instead of copying them.
  label_.ClearLabel();
  if (report_.labelsPrinted == printedBefore)
    sink_.NotPrinted(print.order, log_.lastError().value_or("not printed"), log_.lastErrorKind());
}

void LabelOutput::Print(const ReadCommand& print) {
  const auto& f = print.fields;
  auto labels = WholeField(log_, f[0], "number of labels", 1, 65535);
  auto copies = WholeField(log_, f[1], "copies", 1, 65535);
  if (!labels || !copies) return;
  if (label_.width() == 0 || label_.height() == 0) {
    log_.Error("label size not set (PTK_SetLabelWidth and PTK_SetLabelHeight come first); nothing printed");
    return;
  }
  // Cutting to the budget before the tag rules are asked means a refusal below adds only the
  // remaining count; the excess is already in labelsNotPrinted.
  long count = WithinLabelBudget(*labels * *copies);
  if (auto refused = PrintRefusal(print, tagRules_)) {
    log_.Error(*refused);
    report_.labelsNotPrinted += count;
    return;
  }

  PrintedLabel label = Describe(print.tag);
  budget_.SinkDrawTime(sink_.DrawTime());
  label.order = print.order;
  if (count > 0)
    if (auto stop = StopReason()) {
      log_.Error(stop->why, stop->kind);
      report_.labelsNotPrinted += count;
      count = 0;
    }
  std::string picture;
  // Charged once however many copies follow, in the same scaled measure that StopReason has just
  // tested.
  if (count > 0) {
    // The drawing counts against the budget whoever draws it, this printer or the sink.
    budget_.SpendDrawing(Scaled(label_.Work()));
    if (auto drawn = Picture(label))
      picture = *std::move(drawn);
    else
      count = 0;
  }
  StoreCopies(label, count, picture);
}

// With room for 3 and 5 asked for, 2 are counted as not printed and 3 go on.
long LabelOutput::WithinLabelBudget(long count) {
  const long room = budget_.LabelsLeft(report_.labelsPrinted);
  if (count <= room) return count;
  log_.Error(budget_.LabelsRefusal(), ProblemKind::Budget);
  report_.labelsNotPrinted += count - room;
  return room;
}

PrintedLabel LabelOutput::Describe(const std::optional<TagWriteCommand>& tag) {
  PrintedLabel label;
  label.width = label_.width(), label.height = label_.height();
  label.drawings = &label_.drawings();
  if (tag) {
    if (tag->hex) {
      if (tag->bank == TagBank::Epc) label.epc = label.tagData = *tag->hex;
    } else {
      // A failed tag write does not hold the label back: it goes out with the mark stamped on it,
      // and StoreCopies counts its copies as void.
      label.tagData = tag->data;
      label.voidMark = "VOID1";
      label.tagError = tag->hex.error();
      log_.Error("tag write failed (" + tag->hex.error() + "); label marked VOID1");
    }
  }
  for (const auto& drawing : label_.drawings()) {
    if (auto* text = std::get_if<TextDrawing>(&drawing)) label.texts.push_back(text->text);
    if (auto* qr = std::get_if<QrDrawing>(&drawing)) label.qrData.push_back(qr->data);
  }
  return label;
}

std::optional<LabelOutput::Stop> LabelOutput::StopReason() const {
  constexpr ProblemKind budget = ProblemKind::Budget;
  if (storeError_) return Stop{*storeError_, ProblemKind::Other};
  if (const Status space = sink_.HasRoom(); !space)
    return Stop{"label " + std::to_string(report_.labelsPrinted + 1) + " not stored: " + space.error(),
                ProblemKind::Other};
  if (budget_.BytesSpent()) return Stop{budget_.BytesRefusal(), budget};
  if (budget_.DrawingSpent()) return Stop{budget_.DrawingRefusal(), budget};
  const std::uint64_t pixels = Scaled(std::uint64_t(label_.width()) * std::uint64_t(label_.height()));
  if (!budget_.LabelFits(pixels)) return Stop{budget_.LabelRefusal(label_.width(), label_.height(), pixels), budget};
  if (!budget_.DrawingFits(Scaled(label_.Work()))) return Stop{budget_.DrawingLeftRefusal(), budget};
  return std::nullopt;
}

// Rounds to the nearest pixel: 10 pixels at a scale of 0.25 make 2.5 and count as 3. The lower
// bound keeps a negative scale out of the unsigned conversion.
std::uint64_t LabelOutput::Scaled(std::uint64_t pixels) const {
  return std::uint64_t(double(pixels) * std::max(1e-6, sink_.DrawScale()) + 0.5);
}

std::optional<std::string> LabelOutput::Picture(const PrintedLabel& label) {
  const PictureEncoder encode = sink_.Encoder();
  // An empty string lets the copies go out without a picture, whereas nullopt makes Print drop the
  // count to 0.
  if (!encode) return std::string();
  const auto started = std::chrono::steady_clock::now();
  SurfacePtr surface = renderer_.Render(label_.width(), label_.height(), label_.drawings(), label.voidMark);
  std::optional<std::string> picture;
  if (surface)
    picture = encode(surface.get());  // every copy is the same picture
  else
    log_.Error("out of memory for the label picture; nothing printed");
  budget_.SpendDrawTime(std::chrono::steady_clock::now() - started);
  return picture;
}

// Stops at the first copy that fails: if the third of 5 does, i is 2 and the remaining 3 count as
// not printed. The report and the byte budget move only after a successful store, so label numbers
// run on without gaps.
void LabelOutput::StoreCopies(PrintedLabel& label, long count, const std::string& picture) {
  label.picture = &picture;
  for (long i = 0; i < count; ++i) {
    if (!budget_.BytesFit(picture.size())) {
      log_.Error(budget_.BytesRefusal(), ProblemKind::Budget);
      report_.labelsNotPrinted += count - i;
      return;
    }
    label.number = report_.labelsPrinted + 1;
    label.copy = i + 1;
    if (const Status stored = sink_.Store(label); !stored) {
      storeError_ = "label " + std::to_string(label.number) + " not stored: " + stored.error();
      log_.Error(*storeError_);
      report_.labelsNotPrinted += count - i;
      return;
    }
    budget_.SpendBytes(picture.size());
    ++report_.labelsPrinted;
    if (!label.voidMark.empty()) ++report_.voidLabels;
  }
}

}  // namespace korvane::print
