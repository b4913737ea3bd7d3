/*
 * Works out what a job has left of its limits and words the refusals. These methods only read the
 * counters; the header's Spend calls raise them, so work not reported there is not counted.
 */
#include "core/job_budget.h"

#include <algorithm>

namespace korvane::print {

// The caller supplies the count of labels; none is kept here. With a limit of 100 and 103 printed,
// the result is 0, not -3.
long JobBudget::LabelsLeft(long printed) const { return std::max(0L, limits_.labels - printed); }

std::string JobBudget::LabelsRefusal() const {
  return "a job prints at most " + std::to_string(limits_.labels) + " labels; the rest were not printed";
}

std::string JobBudget::BytesRefusal() const {
  return "a job writes at most " + std::to_string(limits_.bytesWritten) +
         " bytes of label pictures; the rest were not printed";
}

std::string JobBudget::DrawingRefusal() const {
  return "a job draws at most " + std::to_string(limits_.drawPixels) + " pixels in " +
         std::to_string(limits_.drawTime.count()) + " ms; the rest were not printed";
}

long JobBudget::PixelsLeft() const { return std::max(0L, limits_.picturePixels - pixelsDecoded_); }

std::string JobBudget::PixelsRefusal(const std::string& what) const {
  return "a job decodes at most " + std::to_string(limits_.picturePixels) + " pixels of pictures; " + what +
         " not drawn";
}

// Not floored at zero: a fetch that overran leaves a negative time, and a remainder under one
// millisecond becomes 0.
std::chrono::milliseconds JobBudget::FetchTimeLeft() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(limits_.fetchTime - fetchTime_);
}

std::string JobBudget::FetchRefusal() const {
  return "a job spends at most " + std::to_string(limits_.fetchTime.count()) +
         " ms fetching pictures, and that time is used up";
}

}  // namespace korvane::print
