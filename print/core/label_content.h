#pragma once
// What the printer holds for the label being built: the drawing operations in command order.

#include "core/picture.h"

#include <string>
#include <variant>
#include <vector>

namespace korvane::print {

struct TextDrawing {
  int x = 0, y = 0;
  int height = 0;  // character height in dots
  int width = 0;   // average character width in dots, 0 for the face's own proportions
  std::string face;
  int spin = 1;  // 1-4 left-aligned at 0/90/180/270 degrees, 5-8 centred
  int weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  std::string text;
};

struct QrDrawing {
  int x = 0, y = 0;
  int rotation = 0;  // quarter turns clockwise
  int magnification = 1;
  int level = 1;                    // error correction: 0 L, 1 M, 2 Q, 3 H
  int side = 0;                     // modules per side
  bool smallestVersion = true;      // the smallest version that holds the data (what version 0 gives)
  std::vector<unsigned char> dark;  // side * side, row by row
  std::string data;
};

struct PictureDrawing {
  int x = 0, y = 0;
  SurfacePtr picture;
  int width = 0, height = 0;  // printed size in dots
  int orientation = 0;        // 0 none, 1-3 quarter turns, 4 mirrored vertically, 5 horizontally
};

using Drawing = std::variant<TextDrawing, QrDrawing, PictureDrawing>;

}  // namespace korvane::print
