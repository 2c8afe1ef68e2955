// Read-only file stream: shares the file with other readers; the end of the file is a failed read.
#pragma once

#include "stream/cStream.h"

class cInputStream : public cStream {
 public:
  // The file must exist; a failure prints "error <code>" on standard output.
  bool Open(const char* name, int mode) override;
  bool Read(void* buffer, uint32_t count, uint32_t* done = nullptr) override;
};
