#pragma once
// Pictures handed to the printer: Base64 data and encoded image files decoded into Cairo surfaces.

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::printer_sim {

using SurfacePtr = std::shared_ptr<cairo_surface_t>;

// Largest decoded picture accepted, in pixels per side and in total.
inline constexpr int kMaxPictureSide = 8000;
inline constexpr long kMaxPicturePixels = 16'000'000;

// Standard Base64 (padding optional, blanks and line breaks ignored). A "data:...;base64,"
// prefix is skipped. nullopt on any other character.
std::optional<std::string> DecodeBase64(std::string_view text);

// Width and height from the header of a PNG, BMP, GIF or JPEG file; nullopt when unknown.
std::optional<std::pair<long, long>> ProbePictureSize(std::string_view bytes);

struct DecodedPicture {
  SurfacePtr surface;  // ARGB32; null on failure
  std::string error;
  bool tooLarge = false;  // refused for its size
};

// Decodes PNG, JPEG, BMP, GIF, ICO, TIFF (whatever gdk-pixbuf reads) without trusting the
// header's size: pictures larger than the limits above, or than `maxPixels`, are refused
// before decoding.
DecodedPicture DecodePicture(std::string_view bytes, long maxPixels = kMaxPicturePixels);

}  // namespace korvane::printer_sim
