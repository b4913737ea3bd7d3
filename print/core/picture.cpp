/*
 * Turns Base64 text into bytes, and encoded image bytes into a Cairo surface with size limits
 * applied on the way. DecodePicture first takes the size from the file header where
 * ProbePictureSize knows the format, then feeds gdk-pixbuf in chunks while OnSizePrepared checks
 * the size the decoder itself reports. Both checks go through OutOfBounds, so header and decoder
 * are held to the same limits. A picture that passes is copied into a surface that no longer
 * depends on the loader.
 */
#include "core/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>

namespace korvane::print {
namespace {

// Digit value from 0 to 63, or -1 outside the alphabet. The URL-safe '-' and '_' are taken as well
// as '+' and '/', even mixed in one text.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// The caller must have checked that four bytes exist from `at`. Each byte passes through uint8_t
// first, since char may be signed and a byte such as 0x89 would spread its sign over the higher
// bits.
std::uint32_t BigEndian32(std::string_view b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint32_t LittleEndian16(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8);
}
std::int32_t LittleEndian32(std::string_view b, std::size_t at) {
  return std::int32_t(LittleEndian16(b, at) | (LittleEndian16(b, at + 2) << 16));
}

// Outside the sizes a picture may have, whether told by its header or by the decoder.
bool OutOfBounds(long width, long height, long maxPixels) {
  // The sides are checked first, so the product is at most 8000 * 8000 = 64,000,000 and fits even
  // a 32-bit long. A caller's maxPixels can only tighten the total.
  return width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
         width * height > std::min(maxPixels, kMaxPicturePixels);
}

struct LoaderState {
  long maxPixels = kMaxPicturePixels;
  bool tooLarge = false;
};

void OnSizePrepared(GdkPixbufLoader*, gint width, gint height, gpointer data) {
  auto* state = static_cast<LoaderState*>(data);
  // Only raises the flag; the write loop in DecodePicture sees it and hands over no further chunk.
  if (OutOfBounds(width, height, state->maxPixels)) state->tooLarge = true;
}

// gdk-pixbuf gives RGB(A) rows; Cairo wants native-endian premultiplied ARGB.
SurfacePtr SurfaceFromPixbuf(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Owned before the status check, so that a surface in an error state is destroyed too.
  SurfacePtr owned(surface, cairo_surface_destroy);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int dstStride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by each side's own stride, which may include padding after the last pixel.
    const guchar* in = src + std::size_t(y) * srcStride;
    auto* out = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * dstStride);
    for (int x = 0; x < width; ++x, in += channels) {
      std::uint32_t a = alpha ? in[3] : 255;
      // Premultiplied and rounded down: red 200 at alpha 128 becomes 200 * 128 / 255 = 100.
      std::uint32_t r = in[0] * a / 255, g = in[1] * a / 255, b = in[2] * a / 255;
      out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  return owned;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.substr(0, 5) == "data:") {
    auto marker = text.find(";base64,");
    if (marker == std::string_view::npos) return std::nullopt;
    text.remove_prefix(marker + 8);
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  bool padding = false;
  for (unsigned char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int value = Base64Value(c);
    // Once a '=' has been seen, only further '=' and blanks may follow.
    if (value < 0 || padding) return std::nullopt;
    // Old bits shifted out at the top no longer matter, as only the lowest `bits` are still
    // pending. In "TWFu", T = 19 and W = 22 make 1238 in 12 bits; 1238 >> 4 = 77 is 'M', and 4
    // bits stay for the next digit.
    buffer = (buffer << 6) | std::uint32_t(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((buffer >> bits) & 0xFF));
    }
  }
  // Fewer than 8 leftover bits are dropped. Text without digits gives an empty string, not
  // nullopt.
  return out;
}

std::optional<std::pair<long, long>> ProbePictureSize(std::string_view b) {
  if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" && b.substr(12, 4) == "IHDR")
    return std::pair<long, long>(BigEndian32(b, 16), BigEndian32(b, 20));
  if (b.size() >= 26 && b.substr(0, 2) == "BM") {
    long width = LittleEndian32(b, 18), height = LittleEndian32(b, 22);
    // A negative height marks a BMP stored top row first, so only the magnitude is the size.
    return std::pair<long, long>(width < 0 ? -width : width, height < 0 ? -height : height);
  }
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
    return std::pair<long, long>(LittleEndian16(b, 6), LittleEndian16(b, 8));
  if (b.size() >= 4 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8) {
    std::size_t at = 2;
    while (at + 9 < b.size()) {
      if (std::uint8_t(b[at]) != 0xFF) return std::nullopt;
      std::uint8_t marker = std::uint8_t(b[at + 1]);
      if (marker == 0xFF) {
        // 0xFF may be repeated as fill before a marker, so move one byte and look again.
        ++at;
        continue;
      }
      std::size_t length = (std::size_t(std::uint8_t(b[at + 2])) << 8) | std::uint8_t(b[at + 3]);
      // C4, C8 and CC lie within the start-of-frame range but are not frame headers, so no size
      // can be read from them.
      bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (startOfFrame) {
        long height = (long(std::uint8_t(b[at + 5])) << 8) | std::uint8_t(b[at + 6]);
        long width = (long(std::uint8_t(b[at + 7])) << 8) | std::uint8_t(b[at + 8]);
        return std::pair<long, long>(width, height);
      }
      // The length counts its own two bytes but not the marker's two: a length of 16 moves on by
      // 18.
      at += 2 + length;
    }
  }
  return std::nullopt;
}

Result<DecodedPicture> DecodePicture(std::string_view bytes, long maxPixels) {
  if (bytes.empty()) return Fail("picture data is empty");
  if (auto size = ProbePictureSize(bytes)) {
    auto [width, height] = *size;
    if (OutOfBounds(width, height, maxPixels))
      return PictureTooLarge{"picture of " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels is too large"};
  }

  LoaderState state;
  state.maxPixels = maxPixels;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &state);
  GError* error = nullptr;
  constexpr std::size_t kChunk = 64 * 1024;
  bool written = true;
  for (std::size_t at = 0; at < bytes.size() && written && !state.tooLarge; at += kChunk) {
    std::size_t n = std::min(kChunk, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, &error);
  }
  GError* closeError = nullptr;
  // The loader must be closed before its last reference goes. After a failed write, `error`
  // already holds the cause, so no second one is asked for.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &closeError : nullptr);
  Result<DecodedPicture> result = Fail("picture cannot be decoded");
  if (state.tooLarge) {
    result = PictureTooLarge{"picture is too large"};
  } else if (!written || !closed) {
    GError* cause = error ? error : closeError;
    result = Fail(std::string("picture cannot be decoded: ") + (cause ? cause->message : "unknown format"));
  } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
    // The pixbuf still belongs to the loader, so its pixels are copied before the unref below.
    SurfacePtr surface = SurfaceFromPixbuf(pixbuf);
    if (surface)
      result = std::move(surface);
    else
      result = Fail("out of memory for the picture");
  }
  if (error) g_error_free(error);
  if (closeError) g_error_free(closeError);
  g_object_unref(loader);
  return result;
}

}  // namespace korvane::print
