// Bulk-built trees: in every space they answer as a scan of their points does, pass the checker with exact
// header counts, honour the fill factor, sort through spilled runs beyond the memory budget, take one-by-one
// inserts afterwards, and leave the target as it was (and no temporary file) when the build fails.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "BulkTestSupport.h"
#include "TestSupport.h"
#include "bulk/cTilePacker.h"
#include "platform/cFaultInjector.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Builds tree files from random points, opens them again and judges them from outside, and checks
// the packer's choice of tree shape on its own. In most tests one header goes to the builder and
// to cOpenedTree, whose Problems() and Header() vouch for the structure, while CompareWithScan
// holds the answers against the points in memory. The trees share one relative name, so the tests
// rely on the current directory being their own, and Debris() counts whatever else lies there as a
// leftover. The fault tests also depend on the order of the builder's reads and writes, and the
// injector's state is shared by the process, so each case arms and disarms it.
const char* const kFile = "packed.tree";

struct SpaceCase {
  const char* name;
  std::vector<int32_t> bits;
  uint32_t nodeSize;  // small nodes, so that a few thousand points make several levels
  uint32_t points;
  uint64_t limit;  // coordinates below this; 0: the full width
};
// Other tests pick rows by position (0, 3, 4 and 6), so a new row belongs at the end. The limits
// force duplicates: 6,000 points below 300 give each value about 20 times on average, and a limit
// of 1 leaves 0 as the sole coordinate, so no sort or split can tell those points apart.
const SpaceCase kSpaces[] = {
    {"2-D 32-bit", {32, 32}, 128, 5000, 0},
    {"4-D 20-bit", {20, 20, 20, 20}, 256, 4000, 0},
    {"3-D with a 40-bit dimension", {32, 40, 32}, 192, 4000, 0},
    {"1-D 16-bit, many duplicates", {16}, 96, 6000, 300},
    {"all points equal", {32, 32}, 128, 3000, 1},
    {"one point", {32, 32}, 128, 1, 0},
    {"no point", {32, 32}, 128, 0, 0},
};

// Files in the test's directory other than the tree.
std::vector<std::string> Debris() {
  // The order of a directory walk is unspecified, so callers compare this list with an empty one
  // or look at its size, not at the order of names.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name != kFile) names.push_back(name);
  }
  return names;
}

cRTreeHeader HeaderOf(const SpaceCase& space) {
  cRTreeHeader header;
  SizeHeader(header, space.bits, space.nodeSize);
  return header;
}

class BulkBuilderTest : public TempDirTest {};

TEST_F(BulkBuilderTest, PackedTreesAnswerAsAScanDoes) {
  for (const SpaceCase& space : kSpaces) {
    SCOPED_TRACE(space.name);
    const cRTreeHeader header = HeaderOf(space);
    const std::vector<BulkPoint> points = RandomPoints(space.bits, space.points, space.limit, 19);
    cBulkBuilder builder;
    ASSERT_TRUE(BuildTree(kFile, header, cBulkOptions(), points, builder)) << builder.GetStatus().GetMessage();
    // The builder is still in scope while the tree is open, so a finished build must already have
    // put the file under its final name and let go of it.
    cOpenedTree tree(header, kFile, true);
    ASSERT_TRUE(tree.IsOpen());
    EXPECT_EQ(tree.Problems(), "");
    // Duplicates count one by one: the space of equal points must report 3,000 items, and the
    // empty one 0 in a tree that still opens and passes its check.
    EXPECT_EQ(tree.Header().mLeafItemCount, space.points);
    EXPECT_EQ(CompareWithScan(tree, points, space.bits, 300, 7), "");
    EXPECT_EQ(Debris(), std::vector<std::string>());
  }
}

TEST_F(BulkBuilderTest, TheFillFactorSetsHowFullNodesAre) {
  const SpaceCase& space = kSpaces[0];
  const cRTreeHeader header = HeaderOf(space);
  const std::vector<BulkPoint> points = RandomPoints(space.bits, 4000, 0, 3);
  // At the low end the fill can round down to nothing: a capacity of 10 at 0.05 gives floor(0.5) =
  // 0, which the expected value below lifts to one item per leaf.
  for (double fill : {0.05, 0.3, 0.5, 0.75, 1.0}) {
    SCOPED_TRACE(fill);
    cBulkOptions options;
    options.mFill = fill;
    cBulkBuilder builder;
    ASSERT_TRUE(BuildTree(kFile, header, options, points, builder)) << builder.GetStatus().GetMessage();
    cOpenedTree tree(header, kFile, true);
    ASSERT_TRUE(tree.IsOpen());
    EXPECT_EQ(tree.Problems(), "");
    EXPECT_EQ(CompareWithScan(tree, points, space.bits, 60, 5), "");
    // Full leaves of the fill, but for one short leaf in each of their parents at most.
    const uint32_t leafFill = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(fill * header.mLeafItemCapacity)));
    // Rounds up, so that a remainder gets a leaf: at 7 items per leaf, 571 leaves hold 3,997
    // points and the last 3 need another, and (4000 + 6) / 7 gives 572.
    const uint32_t fullLeaves = (4000 + leafFill - 1) / leafFill;
    // Fewer leaves than this would mean that some leaf holds more than the fill allows.
    EXPECT_GE(tree.Header().mLeafNodeCount, fullLeaves);
    // The slack is the tree's own count of inner nodes, because each parent of leaves may end in
    // one short leaf; more leaves than that means space wasted elsewhere.
    EXPECT_LE(tree.Header().mLeafNodeCount, fullLeaves + tree.Header().mInnerNodeCount);
  }
}

TEST_F(BulkBuilderTest, ASmallBudgetSortsThroughSpilledRuns) {
  // 604-byte nodes and a 1 MiB budget: about 40,000 points per run, and subtrees larger than a run, so
  // that slabs are sorted through runs of their own as well.
  const std::vector<int32_t> bits = {32, 32};
  cRTreeHeader header;
  SizeHeader(header, bits);
  const std::vector<BulkPoint> points = RandomPoints(bits, 150000, 0, 11);
  cBulkOptions options;
  options.mMemoryBudget = 1;  // raised to the least budget
  cBulkBuilder builder;
  ASSERT_TRUE(BuildTree(kFile, header, options, points, builder)) << builder.GetStatus().GetMessage();
  // 150,000 points at about 40,000 a run make three full runs and a rest of 30,000, hence four.
  // The bound is a minimum because slabs that are sorted through runs of their own add to the
  // count.
  EXPECT_GE(builder.GetSpillCount(), 4u);
  cOpenedTree tree(header, kFile, true);
  ASSERT_TRUE(tree.IsOpen());
  EXPECT_EQ(tree.Problems(), "");
  EXPECT_EQ(CompareWithScan(tree, points, bits, 60, 13), "");
  EXPECT_EQ(Debris(), std::vector<std::string>());
}

TEST_F(BulkBuilderTest, ManyRunsMergeInSeveralPasses) {
  // Wide records (8 coordinates of 128 bits) leave room for a few thousand per run: more runs than one
  // merge reads at once.
  const std::vector<int32_t> bits(8, 128);
  cRTreeHeader header;
  SizeHeader(header, bits, 4096);
  // The points are drawn 64 bits wide because a coordinate of BulkPoint is handled as one 64-bit
  // word; the loop below widens them to the 128 bits of the space.
  std::vector<BulkPoint> points = RandomPoints(std::vector<int32_t>(8, 64), 140000, 0, 17);
  cBulkOptions options;
  options.mMemoryBudget = 1;
  cBulkBuilder builder;
  ASSERT_TRUE(builder.Open(kFile, header, options));
  // One buffer serves all the points. Its zeros matter: the low 8 bytes of each 16-byte coordinate
  // are never written and stay 0.
  std::vector<uint8_t> record(8 * 16, 0);
  for (const BulkPoint& point : points) {
    for (uint32_t d = 0; d < 8; d++) {
      // Coordinates are stored low byte first, so byte b of the word lands at 8 + b and the
      // coordinate becomes the word times 2^64. For d = 1 the word fills bytes 24 to 31. The
      // points thus differ only in the upper halves, and a sort that looked at the low 64 bits
      // alone would see them all as equal.
      for (uint32_t b = 0; b < 8; b++) record[d * 16 + 8 + b] = static_cast<uint8_t>(point.mPoint[d] >> (8 * b));
    }
    ASSERT_TRUE(builder.AddRecord(record.data(), point.mValue));
  }
  ASSERT_TRUE(builder.Finish()) << builder.GetStatus().GetMessage();
  EXPECT_GT(builder.GetSpillCount(), 32u);
  cOpenedTree tree(header, kFile, true);
  ASSERT_TRUE(tree.IsOpen());
  EXPECT_EQ(tree.Problems(), "");
  // No scan is compared here, as the points in memory are narrower than the stored ones; the check
  // and the exact count show that no record was lost or doubled in the merges.
  EXPECT_EQ(tree.Header().mLeafItemCount, points.size());
  EXPECT_EQ(Debris(), std::vector<std::string>());
}

TEST_F(BulkBuilderTest, TheFileIsTheSameBytesOnSeveralThreads) {
  struct ThreadCase {
    const char* name;
    std::vector<int32_t> bits;
    uint32_t points;
    uint64_t limit;
    uint64_t budget;  // the sort's memory
  };
  // Enough points for sorts shared by threads (from 2^17 records) and for many tiles; 1 MiB spills runs.
  const ThreadCase kCases[] = {{"2-D 32-bit, in memory", {32, 32}, 150000, 0, 64u << 20},
                               {"2-D 32-bit, spilled", {32, 32}, 150000, 0, 1},
                               {"3-D with a 40-bit dimension, few values", {32, 40, 32}, 140000, 50, 64u << 20}};
  // The last case has at most 50 * 50 * 50 = 125,000 distinct points for 140,000 records, so equal
  // points are certain. Their order must not depend on how the threads divide the sort, or the
  // bytes would differ.
  for (const ThreadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    cRTreeHeader header;
    SizeHeader(header, c.bits, 512);
    const std::vector<BulkPoint> points = RandomPoints(c.bits, c.points, c.limit, c.points);
    std::string first;
    // One thread has to come first: its file is the reference for the other two.
    for (uint32_t threads : {1u, 2u, 4u}) {
      cBulkOptions options;
      options.mMemoryBudget = c.budget;
      options.mThreads = threads;
      cBulkBuilder builder;
      ASSERT_TRUE(BuildTree(kFile, header, options, points, builder)) << builder.GetStatus().GetMessage();
      // Keeps the cases true to their names: if the 64 MiB budget spilled, or the least one did
      // not, one of the two sort paths would go untested.
      EXPECT_EQ(builder.GetSpillCount() != 0, c.budget == 1);
      const std::string bytes = GetFile(kFile);
      if (threads == 1) {
        first = bytes;
      } else {
        // A plain comparison, so that a mismatch does not print two whole binary files.
        EXPECT_TRUE(bytes == first) << threads << " threads";
      }
    }
  }
}

TEST_F(BulkBuilderTest, APackedTreeTakesInserts) {
  // Ordinary points, many duplicates, all equal and none at all: the last starts the inserts from
  // a packed tree without items.
  for (const SpaceCase& space : {kSpaces[0], kSpaces[3], kSpaces[4], kSpaces[6]}) {
    SCOPED_TRACE(space.name);
    const cRTreeHeader header = HeaderOf(space);
    std::vector<BulkPoint> points = RandomPoints(space.bits, space.points, space.limit, 23);
    cBulkBuilder builder;
    ASSERT_TRUE(BuildTree(kFile, header, cBulkOptions(), points, builder));
    uint32_t leaves = 0;
    {
      cOpenedTree tree(header, kFile, false);
      ASSERT_TRUE(tree.IsOpen());
      leaves = tree.Header().mLeafNodeCount;
      // New points, and copies of stored ones, into full leaves.
      std::vector<BulkPoint> more = RandomPoints(space.bits, 1500, space.limit, 29);
      for (size_t i = 0; i < more.size(); i++) {
        // The value is the point's place in the grown list, so each insert has a value of its own
        // and copies of one point can be told apart in the answers.
        more[i].mValue = static_cast<int32_t>(points.size());
        // Every third point takes the coordinates of one already in the list. The test for empty
        // guards the remainder against division by zero, which matters for the first insert into
        // the empty space; from then on the list has entries.
        if (i % 3 == 0 && !points.empty()) more[i].mPoint = points[i % points.size()].mPoint;
        ASSERT_TRUE(tree.Insert(more[i].mPoint, more[i].mValue));
        points.push_back(more[i]);
      }
      EXPECT_EQ(tree.Problems(), "");
      // More leaves than before shows that the inserts really split nodes and did not just find
      // free room.
      EXPECT_GT(tree.Header().mLeafNodeCount, leaves);
      // Closed by hand so that its result is checked, and before the file is opened again below.
      ASSERT_TRUE(tree.Tree().Close());
    }
    // The same points are checked once more from a fresh open, which shows that the inserts and
    // splits reached the file.
    cOpenedTree reopened(header, kFile, true);
    ASSERT_TRUE(reopened.IsOpen());
    EXPECT_EQ(reopened.Problems(), "");
    EXPECT_EQ(CompareWithScan(reopened, points, space.bits, 150, 31), "");
  }
}

TEST_F(BulkBuilderTest, AFailedBuildLeavesTheTargetAsItWasAndNoTemporaryFile) {
  // The skip is the number of operations of that kind let through before the fault strikes. Writes
  // 0 to 2 are the runs, 3 the slots and 4 the header, so a change to the number of points, the
  // budget or the size of a write shifts these numbers.
  struct FaultCase {
    cFaultInjector::eFault fault;
    uint32_t skip;
    const char* where;
  };
  // With a 1 MiB budget and 100,000 points: three runs spill while points arrive; the merge reads them
  // back; the tree's slots go out in 4 MiB writes, then the header, then one sync.
  const FaultCase kFaults[] = {{cFaultInjector::FAIL_WRITE, 0, "the first spilled run"},
                               {cFaultInjector::FAIL_WRITE, 2, "the last spilled run"},
                               {cFaultInjector::SHORT_WRITE, 3, "the tree's first slots"},
                               {cFaultInjector::FAIL_WRITE, 4, "the header area"},
                               {cFaultInjector::FAIL_READ, 5, "the merge"},
                               {cFaultInjector::SHORT_READ, 0, "the merge's first read"},
                               {cFaultInjector::FAIL_SYNC, 0, "the sync before the rename"}};
  const std::vector<int32_t> bits = {32, 32};
  cRTreeHeader header;
  SizeHeader(header, bits);
  const std::vector<BulkPoint> points = RandomPoints(bits, 100000, 0, 37);
  cBulkOptions options;
  options.mMemoryBudget = 1;
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.where);
    PutFile(kFile, "the old target");
    cBulkBuilder builder;
    ASSERT_TRUE(builder.Open(kFile, header, options));
    // Armed after Open, so that the skips count from the first spilled run.
    cFaultInjector::Arm(c.fault, c.skip, 1);
    bool built = true;
    for (const BulkPoint& point : points) {
      // A failed spill shows up here, in the middle of the points, and a later fault in Finish;
      // either way the build must report it. Finish is not called once an add has failed.
      if (!builder.AddWords(point.mPoint.data(), point.mValue)) {
        built = false;
        break;
      }
    }
    built = built && builder.Finish();
    // A fault still armed means the build never got as far as the skip says, and the case would
    // prove nothing about the step it names.
    EXPECT_FALSE(cFaultInjector::IsArmed()) << "the fault never struck";
    cFaultInjector::Disarm();
    EXPECT_FALSE(built);
    EXPECT_EQ(builder.GetStatus().GetCode(), cBulkStatus::IO_ERROR) << builder.GetStatus().GetMessage();
    EXPECT_EQ(GetFile(kFile), "the old target");
    // The builder is still alive here, so the temporary file must be gone as soon as the build
    // fails and not only when the builder is destroyed.
    EXPECT_EQ(Debris(), std::vector<std::string>());
  }
}

#if !defined(_WIN32)
TEST_F(BulkBuilderTest, AKilledBuildLeavesTheTargetAndTheNextBuildClearsItsDebris) {
  const std::vector<int32_t> bits = {32, 32};
  cRTreeHeader header;
  SizeHeader(header, bits);
  const std::vector<BulkPoint> points = RandomPoints(bits, 100000, 0, 47);
  cBulkOptions options;
  options.mMemoryBudget = 1;
  for (cBulkBuilder::ePhase phase : {cBulkBuilder::SORTING, cBulkBuilder::WRITING}) {
    SCOPED_TRACE(phase == cBulkBuilder::SORTING ? "killed while sorting" : "killed while writing");
    PutFile(kFile, "the old target");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      cBulkBuilder builder;
      // The child kills itself from inside the build, at a known phase. SIGKILL cannot be caught,
      // so no destructor or cleanup runs, much as in a sudden end of the process.
      builder.SetProgress([phase](cBulkBuilder::ePhase now, uint64_t done, uint64_t) {
        if (now == phase && done >= 40000) raise(SIGKILL);
      });
      builder.Open(kFile, header, options);
      for (const BulkPoint& point : points) builder.AddWords(point.mPoint.data(), point.mValue);
      builder.Finish();
      // Leaves without returning into the test runner, which the child shares as a copy. If it
      // gets this far, the check for a signal in the parent fails.
      _exit(0);  // not reached: the build was killed
    }
    int status = 0;
    // The files may be looked at only after the child has ended.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(GetFile(kFile), "the old target");
    // The runs lost their names when they were made; the tree being written keeps its own until renamed.
    EXPECT_EQ(Debris().size(), phase == cBulkBuilder::WRITING ? 1u : 0u);
    cBulkBuilder builder;
    // Ten points are enough: what counts is that a new build to the same target removes the file
    // the killed one left behind.
    ASSERT_TRUE(BuildTree(kFile, header, cBulkOptions(), RandomPoints(bits, 10, 0, 53), builder));
    EXPECT_EQ(Debris(), std::vector<std::string>());
  }
}
#endif

TEST_F(BulkBuilderTest, ATargetInUseIsNotReplaced) {
  const SpaceCase& space = kSpaces[0];
  const cRTreeHeader header = HeaderOf(space);
  const std::vector<BulkPoint> points = RandomPoints(space.bits, 500, 0, 41);
  cBulkBuilder builder;
  ASSERT_TRUE(BuildTree(kFile, header, cBulkOptions(), points, builder));
  const std::string before = GetFile(kFile);
  cOpenedTree holder(header, kFile, false);
  ASSERT_TRUE(holder.IsOpen());
  // The same builder is used again after a finished build. The 50 new points would give a
  // different file, so the comparison below would notice a replacement.
  EXPECT_FALSE(BuildTree(kFile, header, cBulkOptions(), RandomPoints(space.bits, 50, 0, 43), builder));
  EXPECT_EQ(builder.GetStatus().GetCode(), cBulkStatus::BUSY) << builder.GetStatus().GetMessage();
  ASSERT_TRUE(holder.Tree().Close());
  EXPECT_EQ(GetFile(kFile), before);
  EXPECT_EQ(Debris(), std::vector<std::string>());
}

TEST_F(BulkBuilderTest, ABadPointIsRefusedAndTheBuildGoesOn) {
  const std::vector<int32_t> bits = {20, 12};
  cRTreeHeader header;
  SizeHeader(header, bits);
  cBulkBuilder builder;
  ASSERT_TRUE(builder.Open(kFile, header, cBulkOptions()));
  // The largest values that fit, 1,048,575 and 4,095; the next array is one too high in its first
  // coordinate.
  const uint64_t fits[] = {(1u << 20) - 1, (1u << 12) - 1};
  const uint64_t wide[] = {1u << 20, 0};
  // The third byte counts from bit 16, so 0x10 there is 2^20. A 20-bit coordinate leaves the top
  // four bits of its three bytes unused, and a record with one of them set is refused.
  const uint8_t wideRecord[] = {0, 0, 0x10, 0, 0};  // 3 + 2 bytes; bit 20 set
  EXPECT_TRUE(builder.AddWords(fits, 1));
  EXPECT_FALSE(builder.AddWords(wide, 2));
  EXPECT_EQ(builder.GetStatus().GetCode(), cBulkStatus::INVALID_ARGUMENT);
  EXPECT_FALSE(builder.AddRecord(wideRecord, 3));
  // Unlike a failed write, a refused point does not end the build: Finish succeeds although the
  // adds before it returned false.
  ASSERT_TRUE(builder.Finish());
  cOpenedTree tree(header, kFile, true);
  ASSERT_TRUE(tree.IsOpen());
  EXPECT_EQ(tree.Header().mLeafItemCount, 1u);
  // The one stored point lies exactly on the upper corner, so this also shows that the box
  // includes its bounds.
  EXPECT_EQ(tree.Query({0, 0}, {(1u << 20) - 1, (1u << 12) - 1}), std::vector<int32_t>{1});
}

TEST_F(BulkBuilderTest, UnusableSettingsAreRefused) {
  cRTreeHeader unsized;
  cRTreeHeader header;
  SizeHeader(header, {32, 32});
  cBulkOptions noFill;
  noFill.mFill = 0.0;
  cBulkOptions overFull;
  overFull.mFill = 1.5;
  cBulkBuilder builder;
  EXPECT_FALSE(builder.Open(kFile, unsized, cBulkOptions()));
  EXPECT_FALSE(builder.Open(kFile, header, noFill));
  EXPECT_FALSE(builder.Open(kFile, header, overFull));
  EXPECT_FALSE(builder.Open("", header, cBulkOptions()));
  // The status is that of the last Open, the one with the empty path.
  EXPECT_EQ(builder.GetStatus().GetCode(), cBulkStatus::INVALID_ARGUMENT);
  // Without a successful Open there is nothing to finish, and the call must fail and create no
  // file.
  EXPECT_FALSE(builder.Finish());
  EXPECT_FALSE(std::filesystem::exists(kFile));
}

}  // namespace

namespace {

// One row of expected packing. For 51 points at 10 a leaf there are 6 leaves; one inner node takes
// 5, so two levels are needed, and 3 entries per node are the fewest that reach them, as 2 * 2 = 4
// falls short and 3 * 3 = 9 does not. For 251 points, 26 leaves exceed 5 * 5, so three levels of 3
// entries (27) follow. A single point still gets one inner level, with 2 entries as the least.
struct ShapeCase {
  uint64_t points;
  uint32_t leafFill, innerFill;  // at most
  uint32_t height, innerTaken;   // inner levels, and entries per full inner node
};
// The fewest levels, then the fewest entries per inner node those levels allow.
const ShapeCase kShapes[] = {{1, 10, 5, 1, 2},          {50, 10, 5, 1, 5},          {51, 10, 5, 2, 3},
                             {250, 10, 5, 2, 5},        {251, 10, 5, 3, 3},         {1000000, 682, 409, 2, 39},
                             {10000000, 682, 409, 2, 122}, {100000000, 682, 409, 2, 383}};

TEST(TilePackerShape, TheTreeTakesTheFewestLevelsAndSpreadsItsEntries) {
  for (const ShapeCase& c : kShapes) {
    const cTilePacker::cShape shape = cTilePacker::ShapeFor(c.points, c.leafFill, c.innerFill);
    EXPECT_EQ(shape.mHeight, c.height) << c.points;
    // Entries are spread evenly over the levels instead of filling the lowest nodes: 1,000,000
    // points at 682 make 1,467 leaves, and 39 * 39 = 1,521 covers them where 38 * 38 = 1,444 does
    // not, far below the 409 allowed.
    EXPECT_EQ(shape.mInnerFill, c.innerTaken) << c.points;
    // Only inner nodes are thinned out; the leaf fill must come back unchanged, even for a single
    // point.
    EXPECT_EQ(shape.mLeafFill, c.leafFill) << c.points;
  }
}

}  // namespace
