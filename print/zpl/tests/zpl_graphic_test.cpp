/*
 * Tests the compressor by a round trip: Expand undoes the compression with its own reading of the
 * format, and the bytes must equal the bits that went in. A small cairo picture then checks the
 * header together with the packing of pixels into bits.
 */
#include "zpl/zpl_graphic.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <vector>

namespace korvane::print::zpl {
namespace {

// ZPL's reading of compressed ^GF data, written from the command's description: "G".."Y" count
// 1-19, "g".."z" count 20-400 (added up), "," ends a row with zeros, "!" with ones, ":" repeats
// the row before.
std::vector<unsigned char> Expand(const std::string& data, int rowBytes) {
  std::vector<std::string> rows;
  std::string row;
  int count = 0;
  for (char c : data) {
    if (c >= 'G' && c <= 'Y') {
      // Counts add up until a digit uses them: "gH0" is 20 + 2, so 22 zeros.
      count += c - 'G' + 1;
    } else if (c >= 'g' && c <= 'z') {
      count += 20 * (c - 'g' + 1);
    } else if (c == ':') {
      // Needs a row to copy; CompressRows writes ":" from its second row on only.
      rows.push_back(rows.back());
    } else if (c == ',' || c == '!') {
      row.resize(std::size_t(rowBytes) * 2, c == ',' ? '0' : 'F');
    } else {
      row.append(std::size_t(count ? count : 1), c);
      count = 0;
    }
    // A row is complete by its length, whether digits or a fill character got it there: one that
    // ends in another digit has no end mark. The clear makes the moved-from string usable again.
    if (row.size() == std::size_t(rowBytes) * 2) rows.push_back(std::move(row)), row.clear();
  }
  std::vector<unsigned char> bytes;
  for (const auto& r : rows)
    for (std::size_t i = 0; i < r.size(); i += 2)
      bytes.push_back(static_cast<unsigned char>(std::stoi(r.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(GraphicField, CompressedRowsExpandToTheSameBits) {
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int rowBytes : {1, 3, 65, 98, 195, 240}) {
    const int rows = 40;
    std::vector<unsigned char> bits(std::size_t(rowBytes) * rows);
    // Rows of every kind: white, black, repeated, runs, noise.
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < rowBytes; ++x) {
        unsigned char& b = bits[std::size_t(y) * rowBytes + x];
        switch (y % 5) {
          case 0:
            b = 0;
            break;
          case 1:
            // At 98 bytes a row this is 49 zero bytes, or 98 digits, and then ones: "jX0!".
            b = x < rowBytes / 2 ? 0x00 : 0xFF;
            break;
          case 2:
            b = bits[std::size_t(y - 1) * rowBytes + x];
            break;
          case 3:
            b = x % 7 < 3 ? 0xF0 : 0x0F;
            break;
          default:
            b = static_cast<unsigned char>(random());
            break;
        }
      }
    const std::string data = CompressRows(bits.data(), rowBytes, rows);
    EXPECT_EQ(Expand(data, rowBytes), bits) << "row of " << rowBytes << " bytes";
    for (char c : data)
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) || std::isalpha(static_cast<unsigned char>(c)) ||
                  c == ',' || c == '!' || c == ':');
  }
}

TEST(GraphicField, HeaderCountsTheBytes) {
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 21, 4);
  cairo_t* cr = cairo_create(picture);
  // An RGB24 surface starts as zeros, which is black, so white is painted first.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, 0, 1, 9, 1);  // the second row: nine black dots
  cairo_fill(cr);
  cairo_destroy(cr);
  const std::string field = GraphicField(picture);
  cairo_surface_destroy(picture);
  // 21 dots round up to 3 bytes a row, and 4 rows make 12.
  const std::string header = "^GFA,12,12,3,";
  ASSERT_EQ(field.substr(0, header.size()), header);
  EXPECT_EQ(Expand(field.substr(header.size()), 3),
            (std::vector<unsigned char>{0, 0, 0, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace korvane::print::zpl
