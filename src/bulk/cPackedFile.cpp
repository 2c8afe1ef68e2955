/*
 * Gathers node slots in a buffer, writes them behind a gap left for the header area, and swaps the
 * finished scratch file for the target. Create must come first, since it sets the sizes and seeks
 * past the gap; AppendSlot then fills the buffer, and Commit ends the sequence. mName doubles as
 * the flag that a scratch file is on disk: it is set once the file is open and cleared once the
 * replacement succeeded, so a failure in between leaves the removal to Discard.
 */
#include "bulk/cPackedFile.h"

#include <cstring>

#include "bulk/cScratchName.h"
#include "journal/cJournalRecovery.h"
#include "platform/cSystemError.h"

namespace {
const size_t BUFFER_BYTES = 4u << 20;  // slots gathered into one write
}  // namespace

cPackedFile::~cPackedFile() { Discard(); }

void cPackedFile::Discard() {
  mFile.Close();
  if (!mName.empty()) cPlatformFile::Remove(mName.c_str(), nullptr);
  mName.clear();
}

bool cPackedFile::Create(const std::string& target, uint32_t headerSize, uint32_t nodeSize, cBulkStatus& status) {
  Discard();
  mTarget = target;
  mHeaderSize = headerSize;
  mNodeSize = nodeSize;
  mSlotCount = 0;
  mBuffered = 0;
  try {
    // At least one slot fits, so that a flush makes room for the next slot even when a node is
    // larger than BUFFER_BYTES.
    mBuffer.resize(BUFFER_BYTES < nodeSize ? nodeSize : BUFFER_BYTES);
  } catch (const std::bad_alloc&) {
    return status.Fail(cBulkStatus::NO_MEMORY, "no memory for the write buffer");
  }
  const std::string name = cScratchName::Beside(target, cScratchName::BUILD_TAG);
  if (!mFile.Open(name.c_str(), true, cPlatformFile::CREATE_ALWAYS)) {
    return status.FailFile("cannot create", name, mFile.GetError());
  }
  // Set after the open succeeded, so that Discard does not remove a file this object failed to
  // create.
  mName = name;
  // Slot i lies at headerSize + i * nodeSize: with a header of 512 and nodes of 4096 bytes, slot 2
  // starts at 8704.
  if (!mFile.Seek(headerSize, cPlatformFile::FILE_BEGIN, nullptr)) {
    return status.FailFile("cannot seek in", mName, mFile.GetError());
  }
  return true;
}

bool cPackedFile::FlushBuffer(cBulkStatus& status) {
  if (mBuffered == 0) return true;
  if (!mFile.Write(mBuffer.data(), static_cast<uint32_t>(mBuffered), nullptr)) {
    return status.FailFile("cannot write", mName, mFile.GetError());
  }
  // The disk takes the slots while the rest are packed, instead of all of them at the final sync.
  mFile.StartWriteback();
  mBuffered = 0;
  return true;
}

bool cPackedFile::AppendSlot(const uint8_t* slot, cBulkStatus& status) {
  // Slot indexes end at INT32_MAX - 1 and so fit in 31 bits.
  if (mSlotCount == INT32_MAX) return status.Fail(cBulkStatus::INVALID_ARGUMENT, "the tree needs more nodes than a file holds");
  // With slots of 4096 bytes the buffer takes 1024 of them, and the next append flushes first.
  if (mBuffer.size() - mBuffered < mNodeSize && !FlushBuffer(status)) return false;
  std::memcpy(mBuffer.data() + mBuffered, slot, mNodeSize);
  mBuffered += mNodeSize;
  mSlotCount++;
  return true;
}

bool cPackedFile::Commit(const uint8_t* headerArea, const std::function<void()>& release, cBulkStatus& status) {
  // The last slots must go out while the file position still stands behind the earlier ones; the
  // seek to 0 below moves it.
  if (!FlushBuffer(status)) return false;
  // One sync covers slots and header. It has to precede the replacement, or a crash could leave
  // the target's name on incomplete contents.
  if (!mFile.Seek(0, cPlatformFile::FILE_BEGIN, nullptr) || !mFile.Write(headerArea, mHeaderSize, nullptr) ||
      !mFile.Sync()) {
    return status.FailFile("cannot write", mName, mFile.GetError());
  }
  if (!mFile.Close()) return status.FailFile("cannot close", mName, mFile.GetError());
  return ReplaceTarget(release, status);
}

bool cPackedFile::TargetIsFree(cBulkStatus& status) {
  const char* target = mTarget.c_str();
  // Runs before the existence test, so a rollback is tried whether or not the target is there.
  if (!cJournalRecovery::Rollback(target)) {
    return status.Fail(cBulkStatus::BUSY, mTarget + ": in use, or its journal cannot be rolled back");
  }
  if (!cPlatformFile::Exists(target)) return true;
  // A holder of the target would go on writing to the replaced file, and its journal would then apply to
  // this one; so the target must be free to take exclusively.
  cPlatformFile probe;
  if (!probe.Open(target, true, cPlatformFile::OPEN_EXISTING)) {
    return status.Fail(cBulkStatus::BUSY, mTarget + ": in use (" + cSystemError::Text(probe.GetError()) + ")",
                       probe.GetError());
  }
  probe.Close();
  // A journal seen after the rollback means that someone began work on the target in the meantime.
  if (cJournalRecovery::Exists(target)) return status.Fail(cBulkStatus::BUSY, mTarget + ": in use");
  return true;
}

bool cPackedFile::ReplaceTarget(const std::function<void()>& release, cBulkStatus& status) {
  const char* target = mTarget.c_str();
  // A caller's own hold would look busy here; it keeps other holders and journals away itself.
  if (!release && !TargetIsFree(status)) return false;
  // One of the two release calls runs, depending on the platform. Where open files can be
  // replaced, the caller's hold lasts through the replacement, and it is let go even if that
  // failed.
  if (release && !cPlatformFile::REPLACES_OPEN_FILES) release();
  int error = 0;
  const bool replaced = cPlatformFile::Replace(mName.c_str(), target, &error);
  if (release && cPlatformFile::REPLACES_OPEN_FILES) release();
  if (!replaced) return status.FailFile("cannot put the new tree in the place of", mTarget, error);
  // The scratch name is used up, so Discard has nothing left to remove. An error after this point
  // no longer means that the old target is still there.
  mName.clear();
  if (!cPlatformFile::SyncDirectoryOf(target)) {
    return status.Fail(cBulkStatus::IO_ERROR, mTarget + ": the new tree is in place, but its directory could not be synced");
  }
  return true;
}
