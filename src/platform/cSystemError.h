// The system's code of the last failed file call on this thread, kept where the failure happens so that
// an operation that fails many calls above it can still say why ("No space left on device"). Every
// failing call of cPlatformFile records its code; an operation clears the record before it starts.
#pragma once

#include <string>

class cSystemError {
 public:
  static void Record(int code);
  // 0 when no file call failed on this thread since the last Clear.
  static int Last();
  static void Clear();
  // The system's text for `code`.
  static std::string Text(int code);
  // The code a file held by another holder answers an open with.
  static bool IsHeldElsewhere(int code);
  // One such code, for a wait that gave up before its own call failed.
  static int HeldElsewhereCode();
  // The code of an open of a file that does not exist.
  static bool IsMissing(int code);
  // The code an exclusive create of an existing file fails with.
  static int ExistingFileCode();
};
