/*
 * Picks the printer's answers out of a byte stream that may arrive cut at any point. Add appends
 * to pending_ and Parse takes out what is complete: frames between STX and ETX, three of which
 * make one host status, and tag results such as "_+,1_". An unfinished answer stays in pending_
 * for the next Add, and other bytes are dropped.
 */
#include "zpl/printer_replies.h"

#include <cctype>

namespace korvane::print::zpl {
namespace {

constexpr char kStx = 0x02, kEtx = 0x03;
constexpr std::size_t kMaxPending = 64 * 1024;  // a printer that babbles cannot fill the memory

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // On the last field comma is npos, and the huge count that results is cut by substr to the end
    // of the text. Empty fields are kept, so indexes hold: "a,,b" gives three.
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// A field that is missing or is anything but exactly "1" counts as not set, so a short frame
// raises no fault.
bool Flag(const std::vector<std::string>& fields, std::size_t index) {
  return index < fields.size() && fields[index] == "1";
}

}  // namespace

std::string HostStatus::Problems() const {
  std::string out;
  auto add = [&out](bool on, const char* what) {
    if (on) out += (out.empty() ? "" : ", ") + std::string(what);
  };
  add(paperOut, "paper out");
  add(paused, "paused");
  add(headUp, "head open");
  add(ribbonOut, "ribbon out");
  add(bufferFull, "buffer full");
  return out;
}

void PrinterReplies::Add(std::string_view bytes) {
  pending_.append(bytes);
  Parse();
  // What Parse left is unfinished, so only the newest 64 KiB are kept. If that cuts off a frame's
  // STX, the rest of the frame is skipped as noise.
  if (pending_.size() > kMaxPending) pending_.erase(0, pending_.size() - kMaxPending);
}

void PrinterReplies::Parse() {
  // Moves together with i: everything before it is dealt with and erased at the end, and a break
  // leaves the rest for later.
  std::size_t used = 0;
  for (std::size_t i = 0; i < pending_.size();) {
    const char c = pending_[i];
    if (c == kStx) {
      const std::size_t end = pending_.find(kEtx, i + 1);
      if (end == std::string::npos) break;  // the rest has not come yet
      frames_.push_back(pending_.substr(i + 1, end - i - 1));
      i = used = end + 1;
      // frames_ is a member, so the three may come in separate calls. With a first frame of
      // "030,1,0,1245,000,0", field 1 sets paperOut, while fields 2 and 5 leave paused and
      // bufferFull unset.
      if (frames_.size() == 3) {
        // String 1: communication, paper out, pause, label length, formats, buffer full, ...
        // String 2: function settings, unused, head up, ribbon out, ...
        const auto first = Split(frames_[0]), second = Split(frames_[1]);
        HostStatus status;
        status.paperOut = Flag(first, 1);
        status.paused = Flag(first, 2);
        status.bufferFull = Flag(first, 5);
        status.headUp = Flag(second, 2);
        status.ribbonOut = Flag(second, 3);
        status_ = status;
        frames_.clear();
      }
      continue;
    }
    if (c == '_' && i + 1 == pending_.size()) break;  // perhaps the start of a tag result
    if (c == '_' && i + 1 < pending_.size() && (pending_[i + 1] == '+' || pending_[i + 1] == '-')) {
      // "_+,n_" or "_-,n_"
      std::size_t j = i + 2;
      if (j >= pending_.size()) break;
      // Not a tag result after all: only the "_" is dropped, and the scan goes on from the sign.
      if (pending_[j] != ',') {
        i = used = i + 1;
        continue;
      }
      ++j;
      while (j < pending_.size() && std::isdigit(static_cast<unsigned char>(pending_[j]))) ++j;
      if (j >= pending_.size()) break;
      // "_+,12_" adds true and "_-,12_" false. The number is not kept, so results are told apart
      // by their order of arrival alone.
      if (pending_[j] == '_') tagResults_.push_back(pending_[i + 1] == '+');
      i = used = j + 1;
      continue;
    }
    i = used = i + 1;
  }
  pending_.erase(0, used);
}

}  // namespace korvane::print::zpl
