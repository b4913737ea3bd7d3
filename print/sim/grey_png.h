#pragma once
// The simulator's label files: what the printer drew, as an 8-bit grey PNG.

#include <cairo.h>

#include <string>

namespace korvane::print::sim {

// The picture as PNG; empty when it has no pixels or memory ran out.
std::string EncodeGreyPng(cairo_surface_t* surface);

}  // namespace korvane::print::sim
