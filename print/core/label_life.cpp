// The rules by which a label's record changes as its printer reports it.
#include "core/label_life.h"

#include <algorithm>

namespace korvane::print {

bool ApplyLabelEvent(LabelRecord& label, const LabelEvent& event) {
  const bool sent = label.state == LabelState::Sent || label.state == LabelState::Printed;
  switch (event.kind) {
    case LabelEvent::Kind::Sent:
      if (sent) return false;  // a further copy of the same label
      label.state = LabelState::Sent;
      label.epc = event.epc;
      label.reason.reset();
      return true;
    case LabelEvent::Kind::Printed:
      if (!sent) return false;  // only what was sent can come out of the printer
      label.state = LabelState::Printed;
      if (event.tag) {
        label.tag = event.tag;
        label.voidTries += event.voidTries;
      }
      return true;
    case LabelEvent::Kind::NotPrinted:
      if (label.state != LabelState::Pending) return false;
      label.state = LabelState::NotPrinted;
      label.reason = event.reason;
      return true;
    case LabelEvent::Kind::Withdrawn:
      if (label.state != LabelState::Sent) return false;
      label.state = LabelState::NotPrinted;
      label.reason = event.reason;
      return true;
  }
  return false;
}

bool SettleLabel(LabelRecord& label, const std::string& unsent) {
  if (label.state == LabelState::Pending) {
    label.state = LabelState::NotPrinted;
    label.reason = unsent;
    return true;
  }
  if ((label.state == LabelState::Sent || label.state == LabelState::Printed) && !label.epc.empty() && !label.tag) {
    label.tag = TagResult::Unverified;  // sent with its tag write, no result came
    return true;
  }
  return false;
}

Status RecordInMemory::Report(const LabelEvent& event) {
  if (event.label < 1 || event.label > labelCount()) {
    ++strays_;
    return Fail("no label " + std::to_string(event.label));
  }
  ApplyLabelEvent(labels_[std::size_t(event.label - 1)], event);
  return {};
}

long RecordInMemory::Count(LabelState state) const {
  return long(std::count_if(labels_.begin(), labels_.end(), [state](const auto& l) { return l.state == state; }));
}

}  // namespace korvane::print
