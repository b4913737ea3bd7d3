#include "sim/grey_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

namespace korvane::print::sim {

std::string EncodeGreyPng(cairo_surface_t* surface) {
  // The printer prints black on white: an 8-bit grey PNG holds all of it and, with fast
  // compression, takes a fraction of the time of Cairo's RGB writer.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  if (!pixels || width <= 0 || height <= 0) return {};

  std::string png;
  std::vector<unsigned char> grey(std::size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(y) * stride);
    unsigned char* out = grey.data() + std::size_t(y) * width;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      out[x] = static_cast<unsigned char>((((p >> 16) & 255) * 77 + ((p >> 8) & 255) * 150 + (p & 255) * 29) >> 8);
    }
  }
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) rows[y] = grey.data() + std::size_t(y) * width;

  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  if (!writer || !info) {
    png_destroy_write_struct(&writer, nullptr);
    return {};
  }
  // libpng reports failures (only out of memory here) by jumping back to this point.
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    png.clear();
    return png;
  }
  png_set_write_fn(
      writer, &png,
      [](png_structp w, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(w))->append(reinterpret_cast<const char*>(data), length);
      },
      nullptr);
  png_set_compression_level(writer, 1);
  png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(writer, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(writer, info, rows.data());
  png_write_png(writer, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&writer, &info);
  return png;
}

}  // namespace korvane::print::sim
