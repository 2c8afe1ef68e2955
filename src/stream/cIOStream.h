// Read-write file stream, held exclusively; `mode` is the creation disposition.
#pragma once

#include "stream/cStream.h"

class cIOStream : public cStream {
 public:
  bool Open(const char* name, int mode) override;
  bool Write(const void* buffer, uint32_t count, uint32_t* done = nullptr) override;
  bool Read(void* buffer, uint32_t count, uint32_t* done = nullptr) override;
};
