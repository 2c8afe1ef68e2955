// Reads the header area of a tree file (the 260-byte record and the space descriptor record) without
// opening the tree, so that an open learns the file's space and node size before it builds a tree for it.
#pragma once

#include <string>

#include "api/cStatus.h"
#include "header/cRTreeHeader.h"
#include "platform/cPlatformFile.h"

class cStoredHeader {
 public:
  // Fills `header` from the file. KV_IO_ERROR when the file is missing or unreadable, KV_BUSY when a writer
  // holds it, KV_CORRUPTION when it is not a tree file or its header area is damaged.
  // `sharing`: as the file is opened (BESIDE_WRITER beside a writer of the lock protocol).
  static cStatus Read(const std::string& path, cRTreeHeader& header,
                      cPlatformFile::eSharing sharing = cPlatformFile::BY_ACCESS);
};
