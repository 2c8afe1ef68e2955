// The file a bulk build writes: a temporary file beside the target that takes the node slots front to back
// and the header area last, and replaces the target only once it is complete and durable. Until then the
// target is untouched; a build that fails or is abandoned removes the temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bulk/cBulkStatus.h"
#include "platform/cPlatformFile.h"

class cPackedFile {
 public:
  cPackedFile() = default;
  cPackedFile(const cPackedFile&) = delete;
  cPackedFile& operator=(const cPackedFile&) = delete;
  ~cPackedFile();  // removes the temporary file unless it replaced the target

  bool Create(const std::string& target, uint32_t headerSize, uint32_t nodeSize, cBulkStatus& status);
  // The next slot, node index GetSlotCount(); `slot` holds the node size's bytes.
  bool AppendSlot(const uint8_t* slot, cBulkStatus& status);
  uint32_t GetSlotCount() const { return mSlotCount; }
  // Writes the header area (header size bytes) and makes the file durable, then puts it in the target's
  // place: a target rolled back to its last commit first, so that no journal of the old file outlives it.
  // BUSY when another holder has the target open. With `release` the caller itself holds the target
  // exclusively, without a journal (as an index that changed nothing since it opened the file), which keeps
  // every other writer out; the rollback and the holder check are skipped, and `release` lets the target go
  // once the new file is in its place (or just before, where an open file cannot be replaced).
  bool Commit(const uint8_t* headerArea, const std::function<void()>& release, cBulkStatus& status);
  // Removes the temporary file.
  void Discard();

 private:
  bool FlushBuffer(cBulkStatus& status);
  // The target rolled back to its last commit and held by no one; BUSY otherwise.
  bool TargetIsFree(cBulkStatus& status);
  bool ReplaceTarget(const std::function<void()>& release, cBulkStatus& status);

  cPlatformFile mFile;
  std::string mTarget;
  std::string mName;  // of the temporary file; empty when there is none
  uint32_t mHeaderSize = 0;
  uint32_t mNodeSize = 0;
  uint32_t mSlotCount = 0;
  std::vector<uint8_t> mBuffer;  // slots not yet handed to the file
  size_t mBuffered = 0;
};
