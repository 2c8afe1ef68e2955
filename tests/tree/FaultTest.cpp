// A failing disk at every point of create, open, flush, close and cache eviction: a failing or short write,
// a failing or short read, a failing fsync. The library reports the failure where it has a result, never
// crashes, and once the fault has cleared the file opens and passes the checker, or is refused cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HostSupport.h"
#include "TestSupport.h"
#include "tree/cRTree.h"
#include "tree/cTreeChecker.h"
#include "kelvara.h"
#include "platform/cFaultInjector.h"

namespace {

const char* const kFile = "fault.tree";
const uint32_t kMostStrikePoints = 20000;  // far above the file calls of any operation below

struct FaultKind {
  cFaultInjector::eFault fault;
  const char* name;
};
const FaultKind kFaults[] = {{cFaultInjector::FAIL_WRITE, "failing write"},
                             {cFaultInjector::SHORT_WRITE, "short write"},
                             {cFaultInjector::FAIL_READ, "failing read"},
                             {cFaultInjector::SHORT_READ, "short read"},
                             {cFaultInjector::FAIL_SYNC, "failing fsync"}};

std::vector<uint32_t> PointOf(int32_t i) {
  return {static_cast<uint32_t>(i * 2654435761u), static_cast<uint32_t>(i * 40503u + 7)};
}

class DiskFaultTest;
// One operation under a fault: `prepare` runs unarmed, `run` armed, and answers whether every result it
// had reported success.
struct Operation {
  std::function<void(DiskFaultTest&)> prepare;
  std::function<bool(DiskFaultTest&)> run;
};

// The helpers are public: the operation table's lambdas drive the fixture through them.
class DiskFaultTest : public TempDirTest {
 public:
  void SetUp() override {
    TempDirTest::SetUp();
    mHeader = NewHostHeader({32, 32}, 128);
    ASSERT_NE(mHeader, nullptr);
    mPoint = f_leafitem(mHeader);
  }
  void TearDown() override {
    cFaultInjector::Disarm();
    if (mTree != nullptr) f_tree_Close(mTree);
    f_leafitem_delete(mPoint);
    f_header_delete(mHeader);
    TempDirTest::TearDown();
  }

  // Points first .. first + count - 1; false at the first insertion that fails.
  bool Insert(int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count; i++) {
      SetPoint(mPoint, PointOf(i));
      if (f_tree_Insert(mTree, mPoint, i) != 1) return false;
    }
    return true;
  }
  // A tree file of `points` points in a fresh tree object, left open with the given cache.
  void CreateTree(int32_t points, int32_t rows, int32_t nodesPerRow) {
    mTree = f_tree(mHeader);
    ASSERT_NE(mTree, nullptr);
    ASSERT_EQ(f_tree_Create(mTree, kFile, rows, nodesPerRow), 1);
    ASSERT_TRUE(Insert(0, points));
  }
  void CloseTree() {
    ASSERT_EQ(f_tree_Close(mTree), 1);
    mTree = nullptr;
  }

  // The file opens read-only and passes the checker, or is refused cleanly.
  void ExpectSoundOrRefused(const std::string& context) {
    kelvara_tree* tree = f_tree(mHeader);
    ASSERT_NE(tree, nullptr) << context;
    if (f_tree_Open(tree, kFile, 1, 8, 2) == 1) {
      std::string problem;
      EXPECT_TRUE(cTreeChecker(*reinterpret_cast<cRTree*>(tree)).Check(problem)) << context << ": " << problem;
    }
    f_tree_Close(tree);
  }

  // Every kind of fault at every call of its kind during the operation, until the operation completes
  // without the fault striking: reported when it struck, and a file that is sound or refused after.
  void ExpectEveryFaultContained(const Operation& operation) {
    for (const FaultKind& kind : kFaults) {
      bool struck = true;
      for (uint32_t skip = 0; struck && skip < kMostStrikePoints; skip++) {
        const std::string context = std::string(kind.name) + " after " + std::to_string(skip) + " calls";
        std::remove(kFile);
        operation.prepare(*this);
        if (HasFatalFailure()) return;
        cFaultInjector::Arm(kind.fault, skip, 1);
        const bool succeeded = operation.run(*this);
        struck = !cFaultInjector::IsArmed();
        cFaultInjector::Disarm();
        EXPECT_EQ(succeeded, !struck) << context << (struck ? ": not reported" : ": failed without a fault");
        if (mTree != nullptr) f_tree_Close(mTree);
        mTree = nullptr;
        ExpectSoundOrRefused(context);
        if (HasFailure()) return;
      }
      EXPECT_FALSE(struck) << kind.name << ": still striking";
    }
  }

  kelvara_header* mHeader = nullptr;
  kelvara_leafitem* mPoint = nullptr;
  kelvara_tree* mTree = nullptr;
};

}  // namespace

TEST_F(DiskFaultTest, CreateReportsEveryFaultAndLeavesASoundOrRefusedFile) {
  ExpectEveryFaultContained(Operation{[](DiskFaultTest& t) { t.mTree = f_tree(t.mHeader); },
                                      [](DiskFaultTest& t) { return f_tree_Create(t.mTree, kFile, 4, 2) == 1; }});
}

TEST_F(DiskFaultTest, OpenReportsEveryFaultAndLeavesASoundOrRefusedFile) {
  ExpectEveryFaultContained(Operation{[](DiskFaultTest& t) {
                                        t.CreateTree(300, 64, 2);
                                        t.CloseTree();
                                        t.mTree = f_tree(t.mHeader);
                                      },
                                      [](DiskFaultTest& t) { return f_tree_Open(t.mTree, kFile, 0, 4, 2) == 1; }});
}

TEST_F(DiskFaultTest, FlushReportsEveryFaultAndLeavesASoundOrRefusedFile) {
  ExpectEveryFaultContained(Operation{[](DiskFaultTest& t) { t.CreateTree(300, 64, 2); },
                                      [](DiskFaultTest& t) { return f_tree_Flush(t.mTree) == 1; }});
}

TEST_F(DiskFaultTest, CloseReportsEveryFaultAndLeavesASoundOrRefusedFile) {
  ExpectEveryFaultContained(Operation{[](DiskFaultTest& t) { t.CreateTree(300, 64, 2); },
                                      [](DiskFaultTest& t) {
                                        const bool closed = f_tree_Close(t.mTree) == 1;
                                        t.mTree = nullptr;
                                        return closed;
                                      }});
}

// Inserts through a cache of one slot per kind: dirty nodes are written and missing ones read on eviction.
TEST_F(DiskFaultTest, EvictionReportsEveryFaultAndLeavesASoundOrRefusedFile) {
  ExpectEveryFaultContained(Operation{[](DiskFaultTest& t) {
                                        t.CreateTree(50, 1, 1);
                                        ASSERT_EQ(f_tree_Flush(t.mTree), 1);
                                      },
                                      [](DiskFaultTest& t) { return t.Insert(50, 100); }});
}
