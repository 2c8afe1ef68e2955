// Where a writer that shares its tree file with readers keeps the nodes its cache evicts between commits,
// so that the tree file changes only in a commit. A private scratch file beside the tree, removed as soon as
// it is made where the platform allows (else when it closes): node `index` lies at index x node size, so
// the file is sparse and needs no map. The commit writes every image into the tree file and empties it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cPlatformFile.h"

class cSpillFile {
 public:
  cSpillFile() = default;
  cSpillFile(const cSpillFile&) = delete;
  cSpillFile& operator=(const cSpillFile&) = delete;
  ~cSpillFile() { Close(); }

  // Spills nodes of `nodeSize` bytes of the tree file `treeName`; the file is made at the first Put.
  void Open(const std::string& treeName, uint32_t nodeSize);
  void Close();

  // Keeps `bytes` (node size bytes) as node `index`'s newest image.
  bool Put(uint32_t index, const uint8_t* bytes);
  bool Has(uint32_t index) const { return index < mIsKept.size() && mIsKept[index] != 0; }
  // Node `index`'s image into `bytes`, which must be kept.
  bool Get(uint32_t index, uint8_t* bytes);
  // Node `index` was deleted or moved: its image is never written.
  void Drop(uint32_t index) {
    if (Has(index)) mIsKept[index] = 0;
  }
  // The nodes kept, each once, in the order they were first put.
  template <class Visit>
  bool ForEachKept(Visit visit) const {
    for (uint32_t index : mOrder) {
      if (Has(index) && !visit(index)) return false;
    }
    return true;
  }
  // Forgets every image and gives their disk space back.
  bool Clear();

 private:
  bool Make();

  std::string mName;  // of the scratch file
  uint32_t mNodeSize = 0;
  cPlatformFile mFile;
  bool mMustRemove = false;       // the platform kept the name while the file is open
  std::vector<uint8_t> mIsKept;   // per node index: an image is kept
  std::vector<uint32_t> mOrder;   // indices put since the last Clear (dropped ones too)
};
