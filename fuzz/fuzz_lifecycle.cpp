// Drives one tree through a random sequence of create, insert, query, flush, close, read-write and
// read-only open on a random small space, checked against a model of what is inserted and what is
// committed. A crash is simulated by copying the tree file and its journal at a moment between calls and
// putting them back once the tree is gone: the next open must answer exactly the last commit, a read-only one
// without changing either file. Any difference aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "TreeTestSupport.h"
#include "header/cLimits.h"
#include "journal/cJournalFile.h"
#include "kelvara.h"
#include "node/cRTreeLeafItem.h"
#include "tree/cRTree.h"

namespace {

typedef std::vector<uint32_t> tPoint;
typedef std::vector<std::pair<tPoint, int32_t>> tModel;

const uint32_t kMostOperations = 96;
const int32_t kBits[] = {3, 8, 16, 32};
const int32_t kNodeSizes[] = {0, 48, 64, 96, 160};  // 0: sized from the default inner capacity

// The input, read byte by byte; zeros once it is used up.
class cInput {
 public:
  cInput(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  bool IsLeft() const { return mAt < mSize; }
  uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
  uint32_t Word() {
    uint32_t word = 0;
    for (int i = 0; i < 4; i++) word |= static_cast<uint32_t>(Byte()) << (8 * i);
    return word;
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mAt = 0;
};

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_lifecycle: %s\n", what);
  std::abort();
}

std::vector<uint8_t> BytesOf(const std::string& path) {
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fclose(file);
    return FileBytes(path);
  }
  return {};
}

// The tree object itself, which a close leaves for the next create or open, as a host's may be reused.
class cRun {
 public:
  cRun(cInput& input, const std::string& path) : mInput(input), mPath(path), mJournal(cJournalFile::NameOf(path.c_str())) {
    const uint8_t shape = input.Byte();
    const uint32_t dimension = 1 + shape % 3;
    for (uint32_t d = 0; d < dimension; d++) mBits.push_back(kBits[(shape >> (2 + 2 * d)) & 3]);
    kelvara_header* header = NewHostHeader(mBits, kNodeSizes[input.Byte() % 5]);
    if (header != nullptr) mTree.reset(cRTree::Build(*reinterpret_cast<cRTreeHeader*>(header)));
    f_header_delete(header);
    mRows = 1 + input.Byte() % 3;
  }

  void Run() {
    if (mTree == nullptr) return;
    std::remove(mPath.c_str());
    std::remove(mJournal.c_str());
    Check(mTree->Create(mPath.c_str(), mRows, 1), "create failed");
    Attached(false);
    for (uint32_t operation = 0; operation < kMostOperations && mInput.IsLeft(); operation++) Step(mInput.Byte() % 10);
    Close();
    Reopen(true);
    Close();
  }

 private:
  void Step(uint8_t kind) {
    switch (kind) {
      case 0: case 1: case 2: Insert(); break;
      case 3: Query(mInserted); break;
      case 4: Flush(); break;
      case 5: Close(); break;
      case 6: Reopen(false); break;
      case 7: Reopen(true); break;
      case 8: Crash(); break;
      default: Query(mInserted); Insert(); break;
    }
  }

  // The items follow the header of the file just attached.
  void Attached(bool readOnly) {
    mOpen = true;
    mReadOnly = readOnly;
    mItem.Resize(mTree->GetHeader());
    mHigh.Resize(mTree->GetHeader());
  }

  tPoint NextPoint() {
    tPoint point;
    for (int32_t bits : mBits) point.push_back(mInput.Word() & (bits == 32 ? ~0u : (1u << bits) - 1));
    return point;
  }
  static void Set(cTuple& tuple, const tPoint& point) {
    for (size_t d = 0; d < point.size(); d++) tuple.GetValue(static_cast<uint32_t>(d)).SetInt(point[d]);
  }

  void Insert() {
    if (!mOpen || mReadOnly) return;
    const tPoint point = NextPoint();
    Set(mItem.GetTuple(), point);
    mItem.mData = mNextValue;
    if (!mTree->Insert(mItem)) {
      // Copies of one point in nodes of two entries grow the tree to its height limit, which refuses more.
      Check(mTree->GetHeader()->mHeight == cLimits::MAX_HEIGHT && !mTree->IsDamaged(), "an insert failed");
      return;
    }
    mInserted.emplace_back(point, mNextValue++);
  }

  // A box from the input, or the whole space; the tree must answer exactly what the model holds in it.
  void Query(const tModel& model) {
    if (!mOpen) return;
    tPoint low = NextPoint();
    tPoint high = NextPoint();
    if (mInput.Byte() % 4 == 0) {
      for (size_t d = 0; d < mBits.size(); d++) {
        low[d] = 0;
        high[d] = mBits[d] == 32 ? ~0u : (1u << mBits[d]) - 1;
      }
    }
    for (size_t d = 0; d < low.size(); d++) {
      if (low[d] > high[d]) std::swap(low[d], high[d]);
    }
    Set(mItem.GetTuple(), low);
    Set(mHigh.GetTuple(), high);
    mTree->RangeQuery(mItem.GetTuple(), mHigh.GetTuple());
    const cQueryResult& result = mTree->GetQueryResult();
    std::vector<int32_t> found;
    for (uint32_t i = 0; i < result.GetCount(); i++) found.push_back(result.GetValue(i));
    std::vector<int32_t> expected;
    for (const auto& entry : model) {
      bool inside = true;
      for (size_t d = 0; d < low.size(); d++) inside = inside && low[d] <= entry.first[d] && entry.first[d] <= high[d];
      if (inside) expected.push_back(entry.second);
    }
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    Check(found == expected, "a query differs from the model");
  }

  void Flush() {
    if (!mOpen) return;
    Check(mTree->Flush(), "a flush failed");
    if (!mReadOnly) mCommitted = mInserted;
  }

  void Close() {
    if (!mOpen) return;
    Check(mTree->Close(), "a close failed");
    if (!mReadOnly) mCommitted = mInserted;
    mOpen = false;
  }

  // Opens the file as it is; read-only, it must change neither the file nor its journal.
  void Reopen(bool readOnly) {
    Close();
    const std::vector<uint8_t> tree = BytesOf(mPath);
    const std::vector<uint8_t> journal = BytesOf(mJournal);
    Check(mTree->Open(mPath.c_str(), readOnly, mRows, 1), "an open failed");
    Attached(readOnly);
    mInserted = mCommitted;
    Query(mCommitted);
    if (readOnly) Check(BytesOf(mPath) == tree && BytesOf(mJournal) == journal, "a read-only open changed a file");
  }

  // The files as a crash now would leave them, put back once the tree is closed; the changes since the
  // last commit are lost.
  void Crash() {
    if (!mOpen || mReadOnly) return;
    const std::vector<uint8_t> tree = BytesOf(mPath);
    const bool hasJournal = std::filesystem::exists(mJournal);
    const std::vector<uint8_t> journal = BytesOf(mJournal);
    mTree->Close();
    mOpen = false;
    WriteFileBytes(mPath, tree);
    if (hasJournal) {
      WriteFileBytes(mJournal, journal);
    } else {
      std::remove(mJournal.c_str());
    }
    Reopen(mInput.Byte() % 2 == 0);
  }

  cInput& mInput;
  std::string mPath;
  std::string mJournal;
  std::vector<int32_t> mBits;
  std::unique_ptr<cRTree> mTree;
  cRTreeLeafItem mItem;  // the point to insert, or the low corner of a query
  cRTreeLeafItem mHigh;
  int32_t mRows = 1;
  bool mOpen = false;
  bool mReadOnly = false;
  int32_t mNextValue = 0;
  tModel mInserted;   // what the tree holds, committed or not
  tModel mCommitted;  // what the last commit holds
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const cPrivateDirectory directory;
  static const std::string path = directory.PathOf("lifecycle.tree");
  cInput input(data, size);
  cRun(input, path).Run();
  return 0;
}
