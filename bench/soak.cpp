// Soak run: inserts many points in batches with a flush after each batch; at every checkpoint it closes the
// tree, reopens it and walks it whole with the checker. Point and box queries of earlier points run between
// batches. Prints the throughput over time and the peak memory; exits 1 as soon as any check fails.
// Usage: kelvara_soak [POINTS [BATCH [CHECKPOINT [FILE]]]]
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "HostSupport.h"
#include "ProgramArguments.h"
#include "tree/cRTree.h"
#include "tree/cTreeChecker.h"
#include "kelvara.h"

namespace {

const int32_t kNodeSize = 2048;
const int32_t kCacheRows = 256;  // with the derived row length of 5: 1280 nodes of each kind
const uint32_t kQueriesPerBatch = 200;
const uint32_t kQueriesPerCheckpoint = 2000;
const uint32_t kBoxHalfWidth = 1000;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Linux reports ru_maxrss in kilobytes, hence the division. It is a high-water mark, so the figure
// never falls from one row to the next.
long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The coordinates of point `index`: a fixed mix of the index, so that any earlier point can be asked for.
std::vector<uint32_t> PointOf(uint32_t index) {
  // Adding 1 keeps index 0 from giving z = 0, which the steps below would leave at 0. Each step is
  // invertible modulo 2^64, so different indexes give different points and no point is stored
  // twice.
  uint64_t z = (index + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return {static_cast<uint32_t>(z), static_cast<uint32_t>(z >> 32)};
}

// std::exit runs no destructors of local objects, so after a failure the tree is not closed by
// ~cSoak and main does not remove the file.
[[noreturn]] void Fail(const std::string& what) {
  std::printf("FAILED: %s\n", what.c_str());
  std::fflush(stdout);
  std::exit(1);
}

// A count of zero or less returns false without reading `values`, so a query that hands out no
// array counts as a miss.
bool Contains(const int32_t* values, int32_t count, int32_t value) {
  for (int32_t i = 0; i < count; i++) {
    if (values[i] == value) return true;
  }
  return false;
}

// Owns the header, three reusable items and the tree, all built from that header. Point number i
// is PointOf(i) stored with value i, so mInserted alone tells what the tree must hold.
class cSoak {
 public:
  cSoak(uint32_t points, uint32_t batch, uint32_t checkpoint, std::string path)
      : mPoints(points), mBatch(batch), mCheckpoint(checkpoint), mPath(std::move(path)) {
    mHeader = NewHostHeader({32, 32}, kNodeSize);
    mPoint = mHeader ? f_leafitem(mHeader) : nullptr;
    mLow = mHeader ? f_leafitem(mHeader) : nullptr;
    mHigh = mHeader ? f_leafitem(mHeader) : nullptr;
    mTree = mHeader ? f_tree(mHeader) : nullptr;
    if (mPoint == nullptr || mLow == nullptr || mHigh == nullptr || mTree == nullptr) Fail("building the tree");
    if (f_tree_Create(mTree, mPath.c_str(), kCacheRows, -1) != 1) Fail("creating " + mPath);
  }

  // The header goes last because the tree and the items were made from it.
  ~cSoak() {
    if (mTree != nullptr) f_tree_Close(mTree);
    f_leafitem_delete(mPoint);
    f_leafitem_delete(mLow);
    f_leafitem_delete(mHigh);
    f_header_delete(mHeader);
  }

  void Run() {
    std::printf("soak: %u points, batches of %u, checkpoint every %u, file %s\n", mPoints, mBatch, mCheckpoint,
                mPath.c_str());
    std::printf("%12s %10s %12s %12s %10s\n", "points", "seconds", "inserts/s", "queries/s", "peak MB");
    const Clock::time_point start = Clock::now();
    while (mInserted < mPoints) {
      const Clock::time_point batchStart = Clock::now();
      InsertBatch();
      if (f_tree_Flush(mTree) != 1) Fail("flush at " + std::to_string(mInserted));
      // The time includes the flush, so inserts/s is the rate of flushed points.
      const double insertSeconds = SecondsSince(batchStart);
      const Clock::time_point queryStart = Clock::now();
      AskEarlierPoints(kQueriesPerBatch);
      const double querySeconds = SecondsSince(queryStart);
      // Each asked point costs one point query and one box query, hence the factor 2 in queries/s.
      // The seconds column runs from the start and includes earlier checkpoints.
      std::printf("%12u %10.1f %12.0f %12.0f %10ld\n", mInserted, SecondsSince(start), mLastBatch / insertSeconds,
                  2 * kQueriesPerBatch / querySeconds, PeakMegabytes());
      // Tested only between batches, so the checkpoint must be a multiple of the batch to be hit.
      // With 250 points, batches of 100 and a checkpoint of 200, it runs at 200 and, through the
      // second condition, at 250.
      if (mInserted % mCheckpoint == 0 || mInserted == mPoints) Checkpoint();
    }
    std::printf("soak: %u points in %.1f s, peak memory %ld MB, every check passed\n", mInserted,
                SecondsSince(start), PeakMegabytes());
  }

 private:
  void InsertBatch() {
    // Comparing the remainder avoids mInserted + mBatch, which could wrap in 32 bits.
    mLastBatch = mPoints - mInserted < mBatch ? mPoints - mInserted : mBatch;
    for (uint32_t i = 0; i < mLastBatch; i++, mInserted++) {
      SetPoint(mPoint, PointOf(mInserted));
      if (f_tree_Insert(mTree, mPoint, static_cast<int32_t>(mInserted)) != 1) {
        Fail("insert of point " + std::to_string(mInserted));
      }
    }
  }

  // A point query and a small box query around each of `count` earlier points: both must find it.
  void AskEarlierPoints(uint32_t count) {
    for (uint32_t q = 0; q < count; q++) {
      mAsked = mAsked * 6364136223846793005ull + 1442695040888963407ull;
      // Takes the high bits of the state, since the low bits of such a generator repeat after
      // short periods. The modulo needs at least one inserted point, which Run ensures by
      // inserting first.
      const uint32_t index = static_cast<uint32_t>((mAsked >> 33) % mInserted);
      const std::vector<uint32_t> point = PointOf(index);
      int32_t* values = nullptr;
      SetPoint(mPoint, point);
      const int32_t found = f_tree_Find(mTree, mPoint, &values);
      const bool hit = Contains(values, found, static_cast<int32_t>(index));
      // The array belongs to the caller and is released before a possible Fail; `hit` was worked
      // out while it was still valid.
      f_tuples_Delete(values);
      if (!hit) Fail("point " + std::to_string(index) + " not found");

      std::vector<uint32_t> low = point, high = point;
      for (size_t d = 0; d < point.size(); d++) {
        // Clamped at both ends, since wrapping would put low above high: coordinate 500 gives 0 to
        // 1500, and 4294967000 gives 4294966000 to 4294967295.
        low[d] = point[d] >= kBoxHalfWidth ? point[d] - kBoxHalfWidth : 0;
        high[d] = point[d] <= UINT32_MAX - kBoxHalfWidth ? point[d] + kBoxHalfWidth : UINT32_MAX;
      }
      SetPoint(mLow, low);
      SetPoint(mHigh, high);
      values = nullptr;
      const int32_t inside = f_tree_RangeQuery(mTree, mLow, mHigh, &values);
      const bool boxHit = Contains(values, inside, static_cast<int32_t>(index));
      f_tuples_Delete(values);
      if (!boxHit) Fail("point " + std::to_string(index) + " not inside its box");
    }
  }

  // Close, reopen, the checker over the whole tree, its counts, and queries of earlier points.
  void Checkpoint() {
    const Clock::time_point start = Clock::now();
    if (f_tree_Close(mTree) != 1) Fail("close at " + std::to_string(mInserted));
    // A closed tree is not reused: a new one is made on the same header and opened for writing, so
    // that later batches can go on inserting.
    mTree = f_tree(mHeader);
    if (mTree == nullptr || f_tree_Open(mTree, mPath.c_str(), 0, kCacheRows, -1) != 1) {
      Fail("reopen at " + std::to_string(mInserted));
    }
    const double reopenSeconds = SecondsSince(start);
    cRTree& tree = *reinterpret_cast<cRTree*>(mTree);
    std::string problem;
    if (!cTreeChecker(tree).Check(problem)) Fail("checker at " + std::to_string(mInserted) + ": " + problem);
    // Compares the count read back after reopening with this run's own tally.
    if (tree.GetHeader()->mLeafItemCount != mInserted) {
      Fail("the header counts " + std::to_string(tree.GetHeader()->mLeafItemCount) + " points");
    }
    const double checkSeconds = SecondsSince(start) - reopenSeconds;
    AskEarlierPoints(kQueriesPerCheckpoint);
    std::printf("checkpoint %u: reopen %.2f s, checker %.1f s (height %d, %u nodes), queries passed\n", mInserted,
                reopenSeconds, checkSeconds, tree.GetHeader()->mHeight, tree.GetHeader()->GetNodeCount());
    std::fflush(stdout);
  }

  const uint32_t mPoints, mBatch, mCheckpoint;
  const std::string mPath;
  kelvara_header* mHeader = nullptr;
  kelvara_leafitem* mPoint = nullptr;
  kelvara_leafitem* mLow = nullptr;
  kelvara_leafitem* mHigh = nullptr;
  kelvara_tree* mTree = nullptr;
  uint32_t mInserted = 0;
  uint32_t mLastBatch = 0;
  uint64_t mAsked = 1;  // state of the choice of earlier points to ask for
};

}  // namespace

int main(int argc, char** argv) {
  const uint32_t points = Argument(argc, argv, 1, 10000000);
  const uint32_t batch = Argument(argc, argv, 2, 100000);
  const uint32_t checkpoint = Argument(argc, argv, 3, 1000000);
  const std::string path = TextArgument(argc, argv, 4, "kelvara-soak.tree");
  // A zero batch would never advance Run, and a zero checkpoint would divide by zero there. The
  // zero tests come first so that checkpoint % batch is evaluated only with a nonzero batch.
  if (points == 0 || batch == 0 || checkpoint == 0 || checkpoint % batch != 0) {
    std::fprintf(stderr, "usage: kelvara_soak [POINTS [BATCH [CHECKPOINT (a multiple of BATCH) [FILE]]]]\n");
    return 2;
  }
  // The temporary dies at the end of this statement, closing the tree before the file is removed.
  cSoak(points, batch, checkpoint, path).Run();
  std::remove(path.c_str());
  return 0;
}
