#pragma once
// Pictures handed to the printer: Base64 data and encoded image files decoded into Cairo surfaces.

#include "base/result.h"

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvane::print {

using SurfacePtr = std::shared_ptr<cairo_surface_t>;

// Largest decoded picture accepted, in pixels per side and in total.
inline constexpr int kMaxPictureSide = 8000;
inline constexpr long kMaxPicturePixels = 16'000'000;

// Standard Base64 (padding optional, blanks and line breaks ignored). A "data:...;base64,"
// prefix is skipped. nullopt on any other character.
std::optional<std::string> DecodeBase64(std::string_view text);

// Width and height from the header of a PNG, BMP, GIF or JPEG file; nullopt when unknown.
std::optional<std::pair<long, long>> ProbePictureSize(std::string_view bytes);

// A picture refused for its size. It is an outcome of its own, not a failure to decode: a caller
// that passes what is left of its own budget as `maxPixels` reports it against that budget.
struct PictureTooLarge {
  std::string why;
};

// The picture as an ARGB32 surface (never null), or its refusal for its size.
using DecodedPicture = std::variant<SurfacePtr, PictureTooLarge>;

// Decodes PNG, JPEG, BMP, GIF, ICO, TIFF (whatever gdk-pixbuf reads) without trusting the
// header's size: pictures larger than the limits above, or than `maxPixels`, are refused
// before decoding. Fails when the bytes are no picture it can read, or memory runs out.
Result<DecodedPicture> DecodePicture(std::string_view bytes, long maxPixels = kMaxPicturePixels);

}  // namespace korvane::print
