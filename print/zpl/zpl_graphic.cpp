/*
 * Turns a cairo picture into a ZPL graphic field. GraphicField packs the pixels into one bit per
 * dot, and CompressRows writes those bits as hexadecimal rows, each either a repeat mark or the
 * runs that AppendRow finds and AppendRun encodes. Nothing is kept between calls.
 */
#include "zpl/zpl_graphic.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane::print::zpl {
namespace {

// A run of `count` copies of the digit `digit`: counts of 400 ("z"), then the twenties
// ("g" = 20 to "y" = 380), then 1 to 19 ("G" to "Y"), then the digit.
void AppendRun(std::string& out, char digit, int count) {
  if (count == 1) {
    out.push_back(digit);
    return;
  }
  while (count >= 400) {
    out.push_back('z');
    count -= 400;
    if (count == 0) {
      out.push_back(digit);
      return;
    }
  }
  // At most 399 is left here, so the letter stops at "y". 437 zeros become "zgW0": 400 + 20 + 17.
  if (count >= 20) out.push_back(char('g' + count / 20 - 1));
  if (count % 20) out.push_back(char('G' + count % 20 - 1));
  out.push_back(digit);
}

// "0FF80000" becomes "0HF8,": the four zeros at the end fall to the comma. A row of zeros alone is
// just ",". The row must not be empty, as its last digit is read.
void AppendRow(std::string& out, std::string_view hex) {
  // Trailing zeros or ones end the row with one character.
  std::size_t end = hex.size();
  char fill = 0;
  if (hex.back() == '0' || hex.back() == 'F') {
    fill = hex.back();
    while (end > 0 && hex[end - 1] == fill) --end;
  }
  for (std::size_t i = 0; i < end;) {
    std::size_t j = i;
    while (j < end && hex[j] == hex[i]) ++j;
    AppendRun(out, hex[i], int(j - i));
    i = j;
  }
  if (fill == '0') out.push_back(',');
  if (fill == 'F') out.push_back('!');
}

}  // namespace

std::string CompressRows(const unsigned char* bits, int rowBytes, int rows) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out, hex(std::size_t(rowBytes) * 2, '0'), previous;
  for (int y = 0; y < rows; ++y) {
    const unsigned char* row = bits + std::size_t(y) * rowBytes;
    for (int i = 0; i < rowBytes; ++i) {
      hex[2 * i] = kDigits[row[i] >> 4];
      hex[2 * i + 1] = kDigits[row[i] & 15];
    }
    // previous needs no update here, since it already equals this row.
    if (y > 0 && hex == previous) {
      out.push_back(':');
      continue;
    }
    AppendRow(out, hex);
    previous = hex;
  }
  return out;
}

std::string GraphicField(cairo_surface_t* picture) {
  // Cairo may hold back drawing; the pixels are complete only after a flush.
  cairo_surface_flush(picture);
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* pixels = cairo_image_surface_get_data(picture);
  // Rounded up: 21 dots take 3 bytes, and the 3 spare bits stay 0, which is white.
  const int rowBytes = (width + 7) / 8;
  std::vector<unsigned char> bits(std::size_t(rowBytes) * height, 0);
  for (int y = 0; y < height; ++y) {
    // Rows are stride bytes apart, which may be more than the width needs. Pixels are read as 32
    // bits each, so the picture must be RGB24 or ARGB32.
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(y) * stride);
    unsigned char* out = bits.data() + std::size_t(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      // The weights add up to 256, so the shift brings grey back to 0 to 255.
      const unsigned grey = (((p >> 16) & 255) * 77 + ((p >> 8) & 255) * 150 + (p & 255) * 29) >> 8;
      // The leftmost dot is the top bit: x = 8 sets 0x80 in the second byte.
      if (grey < 128) out[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
    }
  }
  // Counts the packed bytes, not the compressed text.
  const std::string total = std::to_string(bits.size());
  return "^GFA," + total + "," + total + "," + std::to_string(rowBytes) + "," +
         CompressRows(bits.data(), rowBytes, height);
}

}  // namespace korvane::print::zpl
