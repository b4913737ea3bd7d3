/*
 * Counts the program's handlers now running on the UI thread. While that count is above zero,
 * queued tasks wait in `held`; the end of the outermost handler posts them again.
 */
#include "standin/dispatch.h"

#include <deque>
#include <utility>

#include "standin/calls.h"
#include "standin/ui_queue.h"

namespace standin {
namespace {

// UI thread only.
int depth = 0;
int keyDepth = 0;
bool reportedNested = false;
bool reportedPump = false;
std::deque<std::function<void()>> held;

}  // namespace

Delivery::Delivery(bool acceleratorKey) : acceleratorKey_(acceleratorKey) {
  ++depth;
  if (acceleratorKey_) ++keyDepth;
}

Delivery::~Delivery() {
  if (acceleratorKey_ && --keyDepth == 0) reportedPump = false;
  if (--depth > 0) return;
  reportedNested = false;
  // The queue is emptied first, and the tasks go back through PostToUi in their order of arrival
  // instead of running inside this destructor.
  auto tasks = std::exchange(held, {});
  for (auto& task : tasks) PostToUi(std::move(task));
}

bool HoldWhileDelivering(std::function<void()>& task) {
  if (depth == 0) return false;
  if (!reportedNested) {
    reportedNested = true;
    Violation("re-entrant delivery: a message loop ran inside a handler of the program");
  }
  held.push_back(std::move(task));
  return true;
}

void MessageTaken() {
  if (keyDepth == 0 || reportedPump) return;
  reportedPump = true;
  Violation("a message loop ran inside an AcceleratorKeyPressed handler");
}

}  // namespace standin
