#pragma once
// How many of a printer's dots one QR module takes when a job's code is drawn at another
// resolution: printers draw modules of whole dots, and never larger than the job asked for, so
// that the symbol stays within the room the job gave it.

#include <algorithm>
#include <cmath>

namespace korvane::print {

// `magnification` is the job's dots a module; `scale` the printer's dots per job dot.
inline int QrModuleDots(int magnification, double scale) {
  return std::max(1, int(std::floor(magnification * scale + 1e-9)));
}

}  // namespace korvane::print
