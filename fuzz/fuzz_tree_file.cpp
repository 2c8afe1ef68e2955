// Takes arbitrary bytes as a tree file and drives it through the exports as a host would: open it
// read-only, then read-write with a few insertions and a flush, then read-only again, with point and range
// queries each time. Whatever the bytes, the library must refuse or answer, never crash or end the process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "common/cCrc16.h"
#include "kelvara.h"

namespace {

const uint32_t kChecksumOffset = 256;
const uint32_t kDescriptorOffset = 260;  // the space record behind the 260-byte header record
const uint32_t kNodeSizeOffset = 148;

uint32_t WordAt(const uint8_t* data, size_t size, size_t offset) {
  uint32_t word = 0;
  for (size_t i = 0; i < 4; i++) word |= static_cast<uint32_t>(data[(offset + i) % size]) << (8 * i);
  return word;
}

// The first byte of a tree file is reserved and never read, so it steers the run instead: bit 0 seals the
// header record with its checksum (so that changed header fields reach the checks behind the checksum),
// bits 1-3 pick the cache rows and bits 4-5 the nodes per row. A real file's zero gives 4 rows of 2. The
// cache stays small: a file may size every node object up to the library's memory limit.
const int32_t kRows[] = {4, 1, 2, 3, 5, 3, 2, 4};
const int32_t kNodesPerRow[] = {2, 1, 3, -1};  // -1: derived from the rows

struct cControl {
  bool mSeal;
  int32_t mRows;
  int32_t mNodesPerRow;
  explicit cControl(uint8_t byte)
      : mSeal((byte & 1) != 0), mRows(kRows[(byte >> 1) & 7]), mNodesPerRow(kNodesPerRow[(byte >> 4) & 3]) {}
};

void WriteFile(const std::string& path, const uint8_t* data, size_t size, bool seal) {
  std::vector<uint8_t> bytes(data, data + size);
  if (seal && size >= kChecksumOffset + 2) {
    const uint16_t crc = Crc16Kermit(bytes.data(), static_cast<uint16_t>(kChecksumOffset), 0);
    bytes[kChecksumOffset] = static_cast<uint8_t>(crc);
    bytes[kChecksumOffset + 1] = static_cast<uint8_t>(crc >> 8);
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (std::fwrite(bytes.data(), 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

// A host header for the space and node size the file states, or null when it states nothing usable.
kelvara_header* HeaderStatedBy(const uint8_t* data, size_t size) {
  if (size < kDescriptorOffset + 4) return nullptr;
  const uint32_t dimension = WordAt(data, size, kDescriptorOffset);
  if (dimension < KELVARA_MIN_DIMENSION || dimension > 64 || kDescriptorOffset + 4 + 4 * dimension > size) {
    return nullptr;
  }
  std::vector<int32_t> bitSizes;
  for (uint32_t i = 0; i < dimension; i++) {
    bitSizes.push_back(static_cast<int32_t>(WordAt(data, size, kDescriptorOffset + 4 + 4 * i)));
  }
  return NewHostHeader(bitSizes, static_cast<int32_t>(WordAt(data, size, kNodeSizeOffset)));
}

// A leaf item of the header's space with coordinates taken from the input.
kelvara_leafitem* PointFrom(kelvara_header* header, const uint8_t* data, size_t size, size_t seed) {
  kelvara_leafitem* item = f_leafitem(header);
  if (item == nullptr) return nullptr;
  const int32_t dimension = f_header_GetSpaceDescriptor_GetDimension(header);
  for (int32_t i = 0; i < dimension; i++) {
    f_leafitem_GetTuple_GetValue_SetInt(item, i, static_cast<int32_t>(WordAt(data, size, seed * 31 + i * 4)));
  }
  return item;
}

// Reads every value handed out, so that a short array shows, and releases the array.
void TakeValues(int32_t count, int32_t* values) {
  if (count < 0 || (count > 0 && values == nullptr)) std::abort();
  volatile uint32_t sum = 0;  // unsigned: values of any sign add without overflow
  for (int32_t i = 0; i < count; i++) sum = sum + static_cast<uint32_t>(values[i]);
  f_tuples_Delete(values);
}

void Query(kelvara_tree* tree, kelvara_header* header, const uint8_t* data, size_t size) {
  kelvara_leafitem* low = PointFrom(header, data, size, 1);
  kelvara_leafitem* high = PointFrom(header, data, size, 2);
  if (low != nullptr && high != nullptr) {
    int32_t* values = nullptr;
    const int32_t found = f_tree_Find(tree, low, &values);
    TakeValues(found, values);
    values = nullptr;
    const int32_t inside = f_tree_RangeQuery(tree, low, high, &values);
    TakeValues(inside, values);
  }
  f_leafitem_delete(low);
  f_leafitem_delete(high);
}

void Insert(kelvara_tree* tree, kelvara_header* header, const uint8_t* data, size_t size) {
  for (size_t k = 0; k < 3; k++) {
    kelvara_leafitem* point = PointFrom(header, data, size, 3 + k);
    if (point == nullptr) return;
    f_tree_Insert(tree, point, static_cast<int32_t>(k));
    f_leafitem_delete(point);
  }
}

}  // namespace

// The tree is built from a header matching what the file says, or from the fixed 2-D one when that gives no
// tree; one tree object serves the three opens, as a host may reuse it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const cPrivateDirectory directory;
  static const std::string path = directory.PathOf("input.tree");
  static const std::string journal = path + ".journal";
  if (size == 0) return 0;
  const cControl control(data[0]);
  std::remove(journal.c_str());  // a journal left by an earlier input would roll this one back
  WriteFile(path, data, size, control.mSeal);
  kelvara_header* header = HeaderStatedBy(data, size);
  kelvara_tree* tree = header ? f_tree(header) : nullptr;
  if (tree == nullptr) {
    f_header_delete(header);
    header = NewHostHeader({32, 32}, 0);
    tree = f_tree(header);
  }
  for (int32_t readOnly : {1, 0, 1}) {
    if (f_tree_Open(tree, path.c_str(), readOnly, control.mRows, control.mNodesPerRow) != 1) continue;
    Query(tree, header, data, size);
    if (!readOnly) {
      Insert(tree, header, data, size);
      f_tree_Flush(tree);
      Query(tree, header, data, size);
    }
  }
  f_tree_Close(tree);
  f_header_delete(header);
  return 0;
}
