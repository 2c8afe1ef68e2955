// Writes the seed corpus of the fuzz targets: real tree files made through the exports (empty, small and
// deep trees of every corpus space) for fuzz_tree_file, and their header areas and node slots, each behind
// the byte that picks its space, for fuzz_records. Usage: make_corpus DIRECTORY
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TreeTestSupport.h"
#include "kelvara.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t kRecordSlots = 8;  // node slots of each deep tree that seed the records target

uint32_t gRandom = 12345;
int32_t NextRandom() {
  gRandom = gRandom * 1103515245u + 12345u;
  return static_cast<int32_t>(gRandom >> 1);
}

// Creates a tree file of `points` pseudo-random points; false when the library refuses.
bool WriteTree(const cFuzzSpace& space, int32_t points, const std::string& path) {
  kelvara_header* header = NewHostHeader(space.mBitSizes, space.mNodeSize);
  kelvara_tree* tree = header ? f_tree(header) : nullptr;
  kelvara_leafitem* item = header ? f_leafitem(header) : nullptr;
  bool ok = tree != nullptr && item != nullptr && f_tree_Create(tree, path.c_str(), 8, 2) == 1;
  for (int32_t p = 0; ok && p < points; p++) {
    for (size_t i = 0; i < space.mBitSizes.size(); i++) {
      f_leafitem_GetTuple_GetValue_SetInt(item, static_cast<int32_t>(i), NextRandom());
    }
    ok = f_tree_Insert(tree, item, p) == 1;
  }
  if (tree != nullptr) ok = f_tree_Close(tree) == 1 && ok;
  f_leafitem_delete(item);
  f_header_delete(header);
  return ok;
}

// A records seed: the space's byte, then `length` bytes of the file from `offset`.
void WriteRecordSeed(const std::string& path, uint8_t space, const Bytes& file, size_t offset, size_t length) {
  if (offset + length > file.size()) return;
  Bytes seed{space};
  seed.insert(seed.end(), file.begin() + static_cast<std::ptrdiff_t>(offset),
              file.begin() + static_cast<std::ptrdiff_t>(offset + length));
  WriteFileBytes(path, seed);
}

void WriteRecordSeeds(const std::string& directory, uint8_t space, const Bytes& file) {
  const std::string prefix = directory + "/space" + std::to_string(space);
  const uint32_t dimension = WordAt(file, 260);
  WriteRecordSeed(prefix + "-header", space, file, 0, 264 + 4 * static_cast<size_t>(dimension));
  const uint32_t nodeSize = WordAt(file, 148);
  const uint32_t headerSize = WordAt(file, 248);
  for (uint32_t slot = 0; slot < kRecordSlots; slot++) {
    WriteRecordSeed(prefix + "-node" + std::to_string(slot), space, file, headerSize + size_t{slot} * nodeSize,
                    nodeSize);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIRECTORY\n");
    return 2;
  }
  const std::string trees = std::string(argv[1]) + "/fuzz_tree_file";
  const std::string records = std::string(argv[1]) + "/fuzz_records";
  std::filesystem::create_directories(trees);
  std::filesystem::create_directories(records);

  const std::vector<cFuzzSpace>& spaces = FuzzSpaces();
  for (size_t s = 0; s < spaces.size(); s++) {
    const std::string name = trees + "/space" + std::to_string(s);
    const struct {
      const char* kind;
      int32_t points;
    } kinds[] = {{"empty", 0}, {"small", 20}, {"deep", spaces[s].mDeepPoints}};
    for (const auto& kind : kinds) {
      const std::string path = name + "-" + kind.kind + ".tree";
      if (!WriteTree(spaces[s], kind.points, path)) {
        std::fprintf(stderr, "make_corpus: the library refused %s\n", path.c_str());
        return 1;
      }
    }
    WriteRecordSeeds(records, static_cast<uint8_t>(s), FileBytes(name + "-deep.tree"));
  }
  return 0;
}
