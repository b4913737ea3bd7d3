#pragma once
// Draws a label's content onto a white picture of the label's size in dots.

#include "core/label_content.h"

#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvane::print {

class LabelRenderer {
 public:
  LabelRenderer();
  ~LabelRenderer();
  LabelRenderer(const LabelRenderer&) = delete;
  LabelRenderer& operator=(const LabelRenderer&) = delete;

  // An RGB picture of width x height dots; `voidMark` (e.g. "VOID1") is stamped over the content
  // when not empty, as the printer does on a label whose tag could not be written. `scale`
  // draws the same label for a printer of another resolution (picture of width x height x scale).
  SurfacePtr Render(int width, int height, const std::vector<Drawing>& drawings, const std::string& voidMark,
                    double scale = 1.0);

 private:
  void DrawText(cairo_t* cr, const TextDrawing& text);
  // Font size (em) whose cell, ascent plus descent, is `cellHeight` dots.
  double EmForCellHeight(PangoFontDescription* font, int cellHeight);
  void DrawVoidMark(cairo_t* cr, int width, int height, const std::string& mark);

  std::map<std::string, double> cellPerEm_;  // by font description
  PangoFontMap* fontMap_;
  PangoContext* context_;
};

}  // namespace korvane::print
