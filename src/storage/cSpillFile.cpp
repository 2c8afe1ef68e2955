/*
 * Keeps node images in a temporary file, node i at byte i * mNodeSize, which the first Put
 * creates. mIsKept flags the nodes held, and mOrder takes an index when its flag goes up.
 */
#include "storage/cSpillFile.h"

#include <atomic>

namespace {

std::atomic<uint32_t> gSpills{0};  // so that two writers in one process never share a name

}  // namespace

void cSpillFile::Open(const std::string& treeName, uint32_t nodeSize) {
  Close();
  mName = treeName + ".spill" + std::to_string(gSpills++);
  mNodeSize = nodeSize;
}

void cSpillFile::Close() {
  mFile.Close();
  if (mMustRemove) cPlatformFile::Remove(mName.c_str(), nullptr);
  mMustRemove = false;
  mIsKept.clear();
  mOrder.clear();
}

bool cSpillFile::Make() {
  if (!mFile.Open(mName.c_str(), true, cPlatformFile::CREATE_ALWAYS)) return false;
  int error = 0;
  // Where an open file can be removed, its name vanishes now and its data lasts until closed;
  // otherwise Close removes it.
  mMustRemove = !cPlatformFile::Remove(mName.c_str(), &error);
  return true;
}

bool cSpillFile::Put(uint32_t index, const uint8_t* bytes) {
  if (!mFile.IsOpen() && !Make()) return false;
  const int64_t at = static_cast<int64_t>(index) * mNodeSize;
  if (!mFile.Seek(at, cPlatformFile::FILE_BEGIN, nullptr) || !mFile.Write(bytes, mNodeSize, nullptr)) return false;
  // Grows by half beyond need, so rising indices seldom resize: index 10 gives 16 flags.
  if (index >= mIsKept.size()) mIsKept.resize(static_cast<size_t>(index) + 1 + index / 2, 0);
  if (mIsKept[index] == 0) mOrder.push_back(index);
  mIsKept[index] = 1;
  return true;
}

bool cSpillFile::Get(uint32_t index, uint8_t* bytes) {
  uint32_t done = 0;
  return mFile.Seek(static_cast<int64_t>(index) * mNodeSize, cPlatformFile::FILE_BEGIN, nullptr) &&
         mFile.Read(bytes, mNodeSize, &done) && done == mNodeSize;
}

bool cSpillFile::Clear() {
  mIsKept.assign(mIsKept.size(), 0);
  mOrder.clear();
  // Without a file there is nothing to cut.
  return !mFile.IsOpen() || mFile.Truncate(0);
}
