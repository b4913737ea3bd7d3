#pragma once
// The printer's state between two labels, built up command by command: the label's size and its
// drawings (the port and the tag write that goes with each label are the job reading's).

#include "core/job_budget.h"
#include "core/label_content.h"
#include "core/picture_source.h"
#include "core/printer.h"
#include "core/problem_log.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::print {

class LabelBuilder {
 public:
  using Fields = std::vector<std::string>;

  LabelBuilder(ProblemLog& log, JobBudget& budget, PictureSource& pictures)
      : log_(log), budget_(budget), pictures_(pictures) {}

  void SetDarkness(const Fields& f);
  void SetSpeed(const Fields& f);
  void SetDirection(const Fields& f);
  void SetLabelHeight(const Fields& f);
  void SetLabelWidth(const Fields& f);
  void DrawText(const Fields& f);
  void DrawQr(const Fields& f);
  void DrawPictureFromAddress(const Fields& f);
  void DrawPictureFromData(const Fields& f);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<Drawing>& drawings() const { return drawings_; }
  // What was drawn for a label is gone once it is printed (or refused); the settings stay.
  void ClearLabel();
  // The pixels that drawing the label touches: the label and each QR code and picture on it.
  std::uint64_t Work() const;

 private:
  // Where a picture command keeps its numbers, which differ between the two forms.
  struct PictureFields {
    std::size_t ratio, width, height, orientation;
  };
  struct Placement {
    long x, y;
    double ratio;
    long width, height, orientation;
  };
  std::optional<Placement> PicturePlacement(const Fields& f, PictureFields at);
  void DrawPicture(const Placement& placement, const SurfacePtr& picture);
  void AddDrawing(Drawing drawing);
  std::optional<long> Whole(const std::string& field, const char* what, long low, long high);

  ProblemLog& log_;
  JobBudget& budget_;
  PictureSource& pictures_;

  int width_ = 0, height_ = 0;
  std::vector<Drawing> drawings_;
};

}  // namespace korvane::print
