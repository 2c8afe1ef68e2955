// Marks the calling thread as running a visitor of one index for the frame's life, however the call that
// runs the visitor ends, so that the index can refuse the visitor's calls into it. Frames nest: a visitor
// may query another index.
#pragma once

class cIndex;

class cVisitFrame {
 public:
  explicit cVisitFrame(const cIndex& index);
  cVisitFrame(const cVisitFrame&) = delete;
  cVisitFrame& operator=(const cVisitFrame&) = delete;
  ~cVisitFrame();

  // Whether this thread runs a visitor of `index`.
  static bool IsVisiting(const cIndex& index);

 private:
  const cIndex* mIndex;
  const cVisitFrame* mOuter;  // the frame this one is inside, or null
};
