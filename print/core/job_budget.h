#pragma once
// What one job has spent of its limits (printer.h's JobLimits), and the words of each refusal,
// so that every part of the printer checks a budget the same way.

#include "core/printer.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace korvane::print {

class JobBudget {
 public:
  using Duration = std::chrono::steady_clock::duration;

  explicit JobBudget(const JobLimits& limits) : limits_(limits) {}

  // Labels stored: how many more may be, after `printed`.
  long LabelsLeft(long printed) const;
  std::string LabelsRefusal() const;

  // Bytes of label pictures stored.
  bool BytesSpent() const { return bytesWritten_ >= limits_.bytesWritten; }
  bool BytesFit(std::uint64_t bytes) const { return bytesWritten_ + bytes <= limits_.bytesWritten; }
  void SpendBytes(std::uint64_t bytes) { bytesWritten_ += bytes; }
  std::string BytesRefusal() const;

  // Drawing: encoding QR codes, drawing labels and encoding their pictures, whoever draws them.
  bool DrawingSpent() const { return drawWork_ >= limits_.drawPixels || drawTime_ >= limits_.drawTime; }
  void SpendDrawing(std::uint64_t pixels) { drawWork_ += pixels; }
  void SpendDrawTime(Duration spent) { drawTime_ += spent; }
  std::string DrawingRefusal() const;

  // Pixels of decoded pictures.
  long PixelsLeft() const;
  void SpendPixels(long pixels) { pixelsDecoded_ += pixels; }
  std::string PixelsRefusal(const std::string& what) const;

  // Time spent fetching pictures.
  std::chrono::milliseconds FetchTimeLeft() const;
  void SpendFetchTime(Duration spent) { fetchTime_ += spent; }
  std::string FetchRefusal() const;

 private:
  const JobLimits& limits_;
  std::uint64_t bytesWritten_ = 0;
  std::uint64_t drawWork_ = 0;
  Duration drawTime_{};
  long pixelsDecoded_ = 0;
  Duration fetchTime_{};
};

}  // namespace korvane::print
