// The label files: what the printer drew reads back from the grey PNG with the same ink where it
// was drawn, black, white and the greys between.

#include "core/tests/test_support.h"
#include "sim/grey_png.h"

#include <gtest/gtest.h>

namespace korvane::print::sim {
namespace {

TEST(GreyPng, ReadsBackAsDrawn) {
  struct Case {
    const char* name;
    double r, g, b;
    int grey;  // 0-255 as read back, within one step
  };
  const Case cases[] = {
      {"white", 1, 1, 1, 255},          {"black", 0, 0, 0, 0},
      {"mid grey", 0.5, 0.5, 0.5, 128}, {"red weighs less than green", 1, 0, 0, 77},
      {"green", 0, 1, 0, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfacePtr drawn(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 7, 5), cairo_surface_destroy);
    cairo_t* cr = cairo_create(drawn.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_rectangle(cr, 2, 1, 3, 2);
    cairo_fill(cr);
    cairo_destroy(cr);

    const std::string png = EncodeGreyPng(drawn.get());
    ASSERT_TRUE(png.starts_with("\x89PNG"));
    SurfacePtr read = testing::ReadPng(png);
    ASSERT_TRUE(read);
    ASSERT_EQ(cairo_image_surface_get_width(read.get()), 7);
    ASSERT_EQ(cairo_image_surface_get_height(read.get()), 5);
    const auto* pixels = cairo_image_surface_get_data(read.get());
    const int stride = cairo_image_surface_get_stride(read.get());
    const auto grey = [&](int x, int y) { return int(pixels[y * stride + x * 4]); };
    EXPECT_NEAR(grey(3, 2), c.grey, 1);
    EXPECT_EQ(grey(0, 0), 255);
    EXPECT_EQ(grey(6, 4), 255);
  }
}

TEST(GreyPng, AnEmptyPictureGivesNoFile) {
  SurfacePtr empty(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 0, 0), cairo_surface_destroy);
  EXPECT_EQ(EncodeGreyPng(empty.get()), "");
}

}  // namespace
}  // namespace korvane::print::sim
