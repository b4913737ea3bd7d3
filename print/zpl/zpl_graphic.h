#pragma once
// A label picture as a ZPL II graphic field: one bit per dot (black where the picture is darker
// than mid-grey) in ZPL's compressed ASCII form, which shrinks the white a label is mostly made of.

#include <cairo.h>

#include <string>

namespace korvane::print::zpl {

// "^GFA,total,total,rowBytes,data" for the whole picture, to be placed with ^FO.
std::string GraphicField(cairo_surface_t* picture);

// The compressed data of rows of `rowBytes` bytes: each row as hexadecimal digits with runs
// written as repeat counts, "," or "!" ending a row of zeros or ones, ":" repeating a row.
std::string CompressRows(const unsigned char* bits, int rowBytes, int rows);

}  // namespace korvane::print::zpl
