/*
 * Links a thread's live frames from the innermost outwards; each destructor restores the frame
 * outside it, so frames must end in reverse order of construction.
 */
#include "api/cVisitFrame.h"

namespace {

thread_local const cVisitFrame* tInnermost = nullptr;  // this thread's innermost frame

}  // namespace

cVisitFrame::cVisitFrame(const cIndex& index) : mIndex(&index), mOuter(tInnermost) { tInnermost = this; }

cVisitFrame::~cVisitFrame() { tInnermost = mOuter; }

bool cVisitFrame::IsVisiting(const cIndex& index) {
  for (const cVisitFrame* frame = tInnermost; frame != nullptr; frame = frame->mOuter) {
    if (frame->mIndex == &index) return true;
  }
  return false;
}
