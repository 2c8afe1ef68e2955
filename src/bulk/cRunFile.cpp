/*
 * Writes a temporary file in order and hands it back in order as pointers into one buffer. Create
 * comes first, then the writes, then StartReading, and Next after that; the reads measure what is
 * left against mLength, which the writes add up. Unread bytes move to the front of the buffer
 * before a refill, so a record that straddles two reads still comes out in one piece.
 */
#include "bulk/cRunFile.h"

#include <algorithm>
#include <cstring>

#include "bulk/cScratchName.h"

namespace {
// Keeps a part within the platform call's 32-bit count: 2.5 GiB go out as 1, 1 and 0.5 GiB.
const uint32_t MAX_TRANSFER = 1u << 30;  // bytes of one platform call
}  // namespace

cRunFile::~cRunFile() { Discard(); }

void cRunFile::Discard() {
  mFile.Close();
  if (mNamed) cPlatformFile::Remove(mName.c_str(), nullptr);
  mNamed = false;
}

bool cRunFile::Create(const std::string& target, cBulkStatus& status) {
  Discard();
  mName = cScratchName::Beside(target, cScratchName::RUN_TAG);
  if (!mFile.Open(mName.c_str(), true, cPlatformFile::CREATE_ALWAYS)) {
    return status.FailFile("cannot create the sort file", mName, mFile.GetError());
  }
  // If the name can go while the file is open, nothing is left to delete; otherwise Discard
  // deletes it after closing. mName stays for error messages.
  mNamed = !cPlatformFile::Remove(mName.c_str(), nullptr);
  mLength = 0;
  return true;
}

bool cRunFile::Write(const uint8_t* bytes, size_t count, cBulkStatus& status) {
  while (count > 0) {
    const uint32_t part = static_cast<uint32_t>(std::min<size_t>(count, MAX_TRANSFER));
    if (!mFile.Write(bytes, part, nullptr)) return status.FailFile("cannot write the sort file", mName, mFile.GetError());
    bytes += part;
    count -= part;
    mLength += part;
  }
  return true;
}

bool cRunFile::StartReading(size_t bufferBytes, cBulkStatus& status) {
  try {
    mBuffer.resize(bufferBytes);
  } catch (const std::bad_alloc&) {
    return status.Fail(cBulkStatus::NO_MEMORY, "no memory for the merge buffers");
  }
  mReadOffset = 0;
  mBufferStart = mBufferEnd = 0;
  return true;
}

bool cRunFile::Fill(cBulkStatus& status) {
  const size_t kept = mBufferEnd - mBufferStart;
  std::memmove(mBuffer.data(), mBuffer.data() + mBufferStart, kept);
  mBufferStart = 0;
  mBufferEnd = kept;
  const uint64_t remaining = mLength - mReadOffset;
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(mBuffer.size() - kept, remaining));
  uint32_t done = 0;
  if (want == 0) return true;
  // The first read needs the seek, as the position still stands behind the last write.
  if (!mFile.Seek(static_cast<int64_t>(mReadOffset), cPlatformFile::FILE_BEGIN, nullptr) ||
      !mFile.Read(mBuffer.data() + kept, want, &done) || done != want) {
    return status.FailFile("cannot read the sort file", mName, mFile.GetError());
  }
  mReadOffset += done;
  mBufferEnd += done;
  return true;
}

const uint8_t* cRunFile::Next(size_t count, cBulkStatus& status) {
  if (mBufferEnd - mBufferStart < count) {
    // With 10 bytes buffered and 16 wanted, the file must still hold 6.
    if (mLength - mReadOffset < count - (mBufferEnd - mBufferStart)) {
      status.Fail(cBulkStatus::IO_ERROR, "the sort file " + mName + " ends early");
      return nullptr;
    }
    if (!Fill(status)) return nullptr;
  }
  const uint8_t* at = mBuffer.data() + mBufferStart;
  mBufferStart += count;
  return at;
}
