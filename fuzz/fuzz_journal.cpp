// Puts a hostile journal beside a valid, cleanly committed tree file and opens the file read-only, then
// read-write, then read-only again: whatever the journal, each open must answer exactly what the commit
// holds, and the tree file must keep its bytes. The first input byte picks the journal's form: the input as
// it is, or a well-formed journal whose header (the tree's own committed header area, or one the input
// alters) and checksum chain are valid, its records made of the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TreeTestSupport.h"
#include "journal/cJournalFile.h"
#include "kelvara.h"

namespace {

typedef std::vector<uint8_t> tBytes;

const int32_t kPoints = 400;
const int32_t kNodeSize = 64;  // 2-D 16-bit: several levels of small nodes
const std::vector<int32_t> kBits = {16, 16};

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_journal: %s\n", what);
  std::abort();
}

// The committed tree: its file's bytes, and every value a query of the whole space answers.
struct cCommitted {
  tBytes mFile;
  std::vector<int32_t> mValues;
};

std::vector<int32_t> AllValues(kelvara_tree* tree, kelvara_header* header) {
  kelvara_leafitem* low = f_leafitem(header);
  kelvara_leafitem* high = f_leafitem(header);
  SetPoint(low, {0, 0});
  SetPoint(high, {65535, 65535});
  int32_t* values = nullptr;
  const int32_t count = f_tree_RangeQuery(tree, low, high, &values);
  std::vector<int32_t> found(values, values + std::max(count, 0));
  f_tuples_Delete(values);
  f_leafitem_delete(low);
  f_leafitem_delete(high);
  std::sort(found.begin(), found.end());
  return found;
}

const cCommitted& Committed(const std::string& path) {
  static const cCommitted committed = [&] {
    cCommitted made;
    kelvara_header* header = NewHostHeader(kBits, kNodeSize);
    kelvara_tree* tree = f_tree(header);
    kelvara_leafitem* item = f_leafitem(header);
    Check(f_tree_Create(tree, path.c_str(), 4, 1) == 1, "create failed");
    for (int32_t i = 0; i < kPoints; i++) {
      SetPoint(item, {static_cast<uint32_t>(i * 7919 % 65536), static_cast<uint32_t>(i * 104729 % 65536)});
      Check(f_tree_Insert(tree, item, i) == 1, "insert failed");
    }
    made.mValues = AllValues(tree, header);
    Check(f_tree_Close(tree) == 1, "close failed");
    made.mFile = FileBytes(path);
    f_leafitem_delete(item);
    f_header_delete(header);
    return made;
  }();
  return committed;
}

void PutWord(tBytes& bytes, size_t at, uint32_t word) {
  for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8_t>(word >> (8 * i));
}

// A journal of valid header and chain: its committed area the file's, with input bytes XORed in when
// `alter`; then records whose kind, length and payload come from the input, each sealed onto the chain.
tBytes WellFormed(const tBytes& file, const uint8_t* data, size_t size, bool alter) {
  const uint32_t headerSize = WordAt(file, 248);
  const uint32_t nodeSize = WordAt(file, 148);
  const uint32_t count = WordAt(file, 160) + WordAt(file, 164);
  tBytes journal(cJournalFile::HeaderLength(headerSize));
  std::vector<uint8_t> area(file.begin(), file.begin() + headerSize);
  size_t at = 0;
  if (alter && size > 0) {
    const size_t changes = data[at++] % 4 + 1;
    for (size_t c = 0; c < changes && at + 1 < size; c++, at += 2) area[data[at] % 270] ^= data[at + 1];
  }
  uint32_t previous = cJournalFile::PutHeader(journal.data(), nodeSize, headerSize, count, area.data());
  while (at < size) {
    const uint8_t shape = data[at++];
    const cJournalFile::eKind kind = static_cast<cJournalFile::eKind>(shape % 3 + 1);
    uint32_t payload = kind == cJournalFile::SLOT ? cJournalFile::INDEX_SIZE + nodeSize
                       : kind == cJournalFile::SEAL ? cJournalFile::SEAL_SIZE
                                                    : headerSize;
    if (shape & 0x80) payload = shape & 0x3F;  // a length of the input's own
    const size_t start = journal.size();
    journal.resize(start + cJournalFile::RecordLength(payload));
    for (uint32_t i = 0; i < payload && at < size; i++) journal[start + cJournalFile::RECORD_FIXED_SIZE + i] = data[at++];
    if (kind == cJournalFile::COMMIT && (shape & 0x40)) {  // a commit record of the file's own header
      std::copy(file.begin(), file.begin() + std::min(payload, headerSize), journal.begin() + start + cJournalFile::RECORD_FIXED_SIZE);
    }
    if (kind == cJournalFile::SLOT && payload >= 4) {
      PutWord(journal, start + cJournalFile::RECORD_FIXED_SIZE, WordAt(journal, start + cJournalFile::RECORD_FIXED_SIZE) % (count + 2));
    }
    previous = cJournalFile::SealRecord(journal.data() + start, kind, payload, previous);
  }
  return journal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const cPrivateDirectory directory;
  static const std::string path = directory.PathOf("committed.tree");
  const cCommitted& committed = Committed(path);  // made before the journal's name: it names the real file
  static const std::string journalName = cJournalFile::NameOf(path.c_str());
  if (size == 0) return 0;
  const uint8_t form = data[0] % 3;
  const tBytes journal = form == 0 ? tBytes(data + 1, data + size) : WellFormed(committed.mFile, data + 1, size - 1, form == 2);
  WriteFileBytes(path, committed.mFile);
  WriteFileBytes(journalName, journal);
  kelvara_header* header = NewHostHeader(kBits, kNodeSize);
  kelvara_tree* tree = f_tree(header);
  for (int32_t readOnly : {1, 0, 1}) {  // an open detaches the file the one before attached
    Check(f_tree_Open(tree, path.c_str(), readOnly, 4, 1) == 1, "an open of the committed file failed");
    Check(AllValues(tree, header) == committed.mValues, "the answers differ from the commit's");
    if (readOnly) Check(FileBytes(path) == committed.mFile, "a read-only open changed the tree file");
  }
  Check(f_tree_Close(tree) == 1, "the close failed");
  Check(FileBytes(path) == committed.mFile, "the tree file changed");
  f_header_delete(header);
  std::remove(journalName.c_str());
  std::remove(cJournalFile::StaleNameOf(journalName).c_str());
  return 0;
}
