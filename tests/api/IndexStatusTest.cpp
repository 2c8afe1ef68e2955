// Every status of the index API, reached the way a host meets it, with its message: invalid arguments,
// a read-only index, a file held elsewhere, a full disk, a failed read, a damaged node met by a query.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "PlatformErrors.h"
#include "TestSupport.h"
#include "api/IndexTestSupport.h"
#include "kelvara_index.h"
#include "platform/cFaultInjector.h"
#include "header/cRTreeHeader.h"
#include "platform/cSystemError.h"
#include "stream/cCharStream.h"

namespace {

// Brings the index API into each kind of failure and checks the code, the message and what is left
// on disk. A test commits a tree with SmallIndex, then reopens it through OpenIndex, damages the
// file or arms cFaultInjector, makes the failing call and often reopens the file to count what the
// last commit kept. The injector is shared by the whole process, so a fault is armed just before
// the call it is meant for and disarmed right after. Two tests fork, one for a lock held by
// another process and one for a memory limit.
class IndexStatusTest : public TempDirTest {
 protected:
  // An ASSERT that fails between Arm and Disarm leaves the test early; disarming here first keeps
  // that fault from striking the base class's TearDown or a later test.
  void TearDown() override {
    cFaultInjector::Disarm();
    TempDirTest::TearDown();
  }
  // A refused open is an expected result here, so nothing is asserted: the caller checks for null
  // and passes a status if it wants the reason. The caller also closes the index.
  kv_index* OpenIndex(bool readOnly, cTakenStatus* status = nullptr) {
    kv_options* options = kv_options_new();
    kv_options_set_read_only(options, readOnly ? 1 : 0);
    kv_options_set_cache_rows(options, 1, 1);  // every node read comes from the file
    kv_index* index = nullptr;
    const cTakenStatus opened = Take(kv_open(PathOf("t.tree").c_str(), options, &index));
    kv_options_free(options);
    if (status != nullptr) *status = opened;
    return index;
  }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One refused call. The loop passes in the open index; the cases about creating ignore it and work
// on the paths and options they capture.
struct InvalidCase {
  const char* name;
  std::function<kv_status*(kv_index*)> call;
  const char* message;  // a part of it
};

// A visitor that calls into the index it visits.
struct cReentry {
  // The index under query, set before the query starts and handed back to the visitor through its
  // context pointer.
  kv_index* mIndex;
  cTakenStatus mInner;
  static int Visit(void* context, const uint64_t* point, int32_t) {
    cReentry& self = *static_cast<cReentry*>(context);
    // Each visit would overwrite the status of the one before; the test queries a box with a
    // single item, so there is just one.
    self.mInner = Take(kv_insert(self.mIndex, point, 0));
    return 1;
  }
};

TEST_F(IndexStatusTest, InvalidArgumentsAreNamedAndChangeNothing) {
  kv_index* index = SmallIndex(PathOf("t.tree"), 100);
  const uint32_t plane[] = {16, 16}, wide[] = {100}, zero[] = {0}, tooWide[] = {1025};
  // 1 << 16 is 65536, the first value that 16 bits cannot hold. In the box from (5, 5) to (9, 4)
  // dimension 0 is in order and dimension 1 is not, so the message has to name the second one.
  const uint64_t inside[] = {1, 1}, outside[] = {1, 1u << 16}, low[] = {5, 5}, high[] = {9, 4};
  kv_options* small = kv_options_new();
  kv_options_set_node_size(small, 10);
  kv_options* huge = kv_options_new();
  // 1 TiB, far above the 2 GiB that the message gives as the limit.
  kv_options_set_cache_bytes(huge, 1ull << 40);
  kv_options_set_overwrite(huge, 1);
  kv_index* made = nullptr;
  const std::string path = PathOf("new.tree");
  const InvalidCase cases[] = {
      {"a null path", [&](kv_index*) { return kv_create(nullptr, 2, plane, nullptr, &made); }, "path: null"},
      {"no dimension", [&](kv_index*) { return kv_create(path.c_str(), 0, plane, nullptr, &made); }, "1 to 446"},
      {"a width of 0", [&](kv_index*) { return kv_create(path.c_str(), 1, zero, nullptr, &made); }, "dimension 0: 0"},
      {"a width of 1025", [&](kv_index*) { return kv_create(path.c_str(), 1, tooWide, nullptr, &made); }, "1025"},
      {"a node too small", [&](kv_index*) { return kv_create(path.c_str(), 2, plane, small, &made); },
       "at least 2 inner items"},
      {"a cache too large", [&](kv_index*) { return kv_create(path.c_str(), 2, plane, huge, &made); }, "2 GiB"},
      {"an existing file", [&](kv_index*) { return kv_create(PathOf("t.tree").c_str(), 2, plane, nullptr, &made); },
       "the file exists"},
      {"a coordinate too wide", [&](kv_index* i) { return kv_insert(i, outside, 0); },
       "point: coordinate 1 does not fit the 16 bits"},
      {"a reversed box", [&](kv_index* i) { return kv_query(i, low, high, 0, nullptr, nullptr, nullptr); },
       "the low corner lies above the high corner in dimension 1"},
      {"a null point", [&](kv_index* i) { return kv_insert(i, nullptr, 0); }, "point: null"},
      {"a delete's coordinate too wide", [&](kv_index* i) { return kv_delete(i, outside, 0, nullptr); },
       "point: coordinate 1 does not fit the 16 bits"},
      {"a delete's reversed box", [&](kv_index* i) { return kv_delete_box(i, low, high, nullptr); },
       "the low corner lies above the high corner in dimension 1"},
      {"a delete's null point", [&](kv_index* i) { return kv_delete(i, nullptr, 0, nullptr); }, "point: null"},
      {"a delete's null corner", [&](kv_index* i) { return kv_delete_box(i, low, nullptr, nullptr); },
       "high corner: null"},
      {"a delete's null index", [&](kv_index*) { return kv_delete(nullptr, inside, 0, nullptr); }, "index: null"},
      {"a null index", [&](kv_index*) { return kv_flush(nullptr); }, "index: null"},
  };
  // All cases share one index and one output pointer, so the null check on made in each turn also
  // covers the turns before it.
  for (const InvalidCase& c : cases) {
    const cTakenStatus status = Take(c.call(index));
    EXPECT_EQ(status.mCode, KV_INVALID_ARGUMENT) << c.name << ": " << status.mMessage;
    EXPECT_TRUE(Contains(status.mMessage, c.message)) << c.name << ": " << status.mMessage;
    EXPECT_EQ(made, nullptr) << c.name;
  }
  // The refused inserts and deletes changed no count, and the refused creates of new.tree were
  // turned down without leaving a file behind.
  EXPECT_EQ(kv_count(index), 100u);
  EXPECT_FALSE(std::ifstream(path).good());
  kv_options_free(small);
  kv_options_free(huge);

  // Only item 1 lies at (1, 1), so the visitor runs once. Its insert is refused while the query
  // around it still ends with KV_OK: the misuse is reported to the inner call alone.
  cReentry reentry{index, {}};
  ASSERT_EQ(Take(kv_query(index, inside, inside, 0, cReentry::Visit, &reentry, nullptr)).mCode, KV_OK);
  EXPECT_EQ(reentry.mInner.mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(reentry.mInner.mMessage, PathOf("t.tree") + ": insert called from inside a visitor of this index");
  EXPECT_EQ(kv_count(index), 100u);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);

  // A 100-bit line: 13 bytes a coordinate, the top 4 bits of the last one beyond the width.
  kv_index* wideIndex = nullptr;
  ASSERT_EQ(Take(kv_create(PathOf("wide.tree").c_str(), 1, wide, nullptr, &wideIndex)).mCode, KV_OK);
  // The coordinate is a small 1, so the refusal comes from the width of the dimension: 100 bits do
  // not fit the 64-bit words of this form, whatever the value.
  const cTakenStatus words = Take(kv_insert(wideIndex, inside, 0));
  EXPECT_EQ(words.mCode, KV_INVALID_ARGUMENT);
  EXPECT_TRUE(Contains(words.mMessage, "dimension 0 has 100 bits")) << words.mMessage;
  uint8_t bytes[13] = {0};
  // Byte 12 holds bits 96 to 103. 0x10 sets bit 100, the first one beyond a width of 100, while
  // 0x0F below sets bits 96 to 99 and is accepted.
  bytes[12] = 0x10;
  const cTakenStatus wideBytes = Take(kv_insert_bytes(wideIndex, bytes, 0));
  EXPECT_EQ(wideBytes.mCode, KV_INVALID_ARGUMENT);
  EXPECT_EQ(wideBytes.mMessage, "point: coordinate 0 does not fit the 100 bits of its dimension");
  bytes[12] = 0x0F;
  EXPECT_EQ(Take(kv_insert_bytes(wideIndex, bytes, 0)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(wideIndex)).mCode, KV_OK);
}

TEST_F(IndexStatusTest, AReadOnlyIndexRefusesChangesAndAnswersQueries) {
  EXPECT_EQ(Take(kv_close(SmallIndex(PathOf("t.tree"), 100))).mCode, KV_OK);
  const std::string before = GetFile(PathOf("t.tree"));
  kv_index* index = OpenIndex(true);
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(kv_is_read_only(index));
  const uint64_t point[] = {1, 1};
  const cTakenStatus refused = Take(kv_insert(index, point, 0));
  EXPECT_EQ(refused.mCode, KV_READ_ONLY);
  EXPECT_EQ(refused.mMessage, PathOf("t.tree") + ": insert: the index is open read-only");
  // The 9 shows that even a refused delete sets the count to 0.
  uint64_t removed = 9;
  const cTakenStatus deleted = Take(kv_delete_box(index, point, point, &removed));
  EXPECT_EQ(deleted.mCode, KV_READ_ONLY);
  EXPECT_EQ(deleted.mMessage, PathOf("t.tree") + ": delete: the index is open read-only");
  EXPECT_EQ(removed, 0u);
  // A flush has nothing to write on a read-only index and counts as a success, unlike an insert or
  // a delete.
  EXPECT_EQ(Take(kv_flush(index)).mCode, KV_OK);
  EXPECT_EQ(QueryAll(index, {0, 0}, {60, 46}).size(), 100u);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  // Compared after the close, so that a write made while closing would show too.
  EXPECT_EQ(GetFile(PathOf("t.tree")), before);
}

TEST_F(IndexStatusTest, AFileHasOneWriterAtATimeAndReadersBesideIt) {
  EXPECT_EQ(Take(kv_close(SmallIndex(PathOf("t.tree"), 100))).mCode, KV_OK);
  kv_index* writer = OpenIndex(false);
  ASSERT_NE(writer, nullptr);
  cTakenStatus status;
  // The second writer comes from the same process and is refused all the same, so the rule does
  // not depend on the two being separate programs.
  EXPECT_EQ(OpenIndex(false, &status), nullptr);
  EXPECT_EQ(status.mCode, KV_BUSY) << status.mMessage;
  EXPECT_TRUE(Contains(status.mMessage, PathOf("t.tree") + ": in use by another")) << status.mMessage;
  kv_index* reader = OpenIndex(true, &status);
  ASSERT_NE(reader, nullptr) << status.mMessage;
  const uint64_t point[] = {7, 7};
  ASSERT_EQ(Take(kv_insert(writer, point, 7)).mCode, KV_OK);
  EXPECT_EQ(kv_count(reader), 100u);  // not committed yet
  EXPECT_EQ(QueryAll(reader, {0, 0}, {60, 46}).size(), 100u);
  ASSERT_EQ(Take(kv_flush(writer)).mCode, KV_OK);
  // The reader opened before the flush sees the new commit without being reopened, in its count
  // and in its queries.
  EXPECT_EQ(kv_count(reader), 101u);
  EXPECT_EQ(QueryAll(reader, {0, 0}, {60, 46}).size(), 101u);
  EXPECT_EQ(Take(kv_close(writer)).mCode, KV_OK);
  // The first reader is still open here, so the writer that follows meets two readers.
  kv_index* secondReader = OpenIndex(true);
  EXPECT_NE(secondReader, nullptr);
  writer = OpenIndex(false);  // a writer comes beside the readers too
  EXPECT_NE(writer, nullptr);
  EXPECT_EQ(Take(kv_close(writer)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
  EXPECT_EQ(Take(kv_close(secondReader)).mCode, KV_OK);
}

#if !defined(_WIN32)  // the holder is forked
// The child opens the file as its writer and holds it while the parent tries to open it and to
// create over it. Two pipes set the order: the parent waits for the child's open, and the child
// waits for the parent's last attempt.
TEST_F(IndexStatusTest, AFileHeldByAnotherProcessIsBusy) {
  EXPECT_EQ(Take(kv_close(SmallIndex(PathOf("t.tree"), 100))).mCode, KV_OK);
  // held carries one byte from the child to the parent, done one byte back.
  int held[2], done[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so it runs neither the rest of the test program
  // nor the TearDown, which belong to the parent.
  if (child == 0) {
    kv_index* index = OpenIndex(false);
    char byte = index != nullptr ? 1 : 0;
    // The read blocks until the parent has finished its attempts, and that keeps the file held.
    // Exit code 2 stands for a pipe that failed.
    if (write(held[1], &byte, 1) != 1 || read(done[0], &byte, 1) != 1) _exit(2);
    kv_status_free(kv_close(index));
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(held[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1) << "the child could not open the file";
  cTakenStatus status;
  EXPECT_EQ(OpenIndex(false, &status), nullptr);
  EXPECT_EQ(status.mCode, KV_BUSY) << status.mMessage;
  kv_index* reader = OpenIndex(true, &status);
  EXPECT_NE(reader, nullptr) << status.mMessage;  // a reader opens beside the writer
  EXPECT_EQ(Take(kv_close(reader)).mCode, KV_OK);
  kv_index* made = nullptr;
  kv_options* overwrite = kv_options_new();
  // With the overwrite option an existing file is no reason to refuse, so what stops this create
  // is the writer in the child.
  kv_options_set_overwrite(overwrite, 1);
  const uint32_t bits[] = {8};
  const cTakenStatus created = Take(kv_create(PathOf("t.tree").c_str(), 1, bits, overwrite, &made));
  kv_options_free(overwrite);
  EXPECT_EQ(created.mCode, KV_BUSY) << created.mMessage;
  ASSERT_EQ(write(done[1], &byte, 1), 1);
  int exitStatus = 0;
  // Waiting for the child's end makes sure that its close is done; an open for writing before that
  // could still find the file busy.
  ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
  EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
  kv_index* index = OpenIndex(false);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(kv_count(index), 100u);  // the refused create truncated nothing
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  for (int fd : {held[0], held[1], done[0], done[1]}) close(fd);
}
#endif

// Address space is what runs out: the sanitizers reserve far more of it than any limit leaves.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(IndexStatusTest, ACacheThatFindsNoMemoryIsNoMemory) {
  // The limit is set in a child because it holds for a whole process, and lowering the hard limit
  // as well cannot be undone without privilege.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 256 MiB of address space against a cache of 1 GiB, so the allocation fails whatever memory
    // the machine has.
    const rlim_t room = 256ull << 20;  // far below the cache asked for
    rlimit limit{room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    kv_options* options = kv_options_new();
    kv_options_set_cache_bytes(options, 1ull << 30);
    const uint32_t bits[] = {32, 32};
    kv_index* index = nullptr;
    const cTakenStatus status = Take(kv_create(PathOf("t.tree").c_str(), 2, bits, options, &index));
    // A failed expectation in the child would not reach the parent's test result, so the outcome
    // travels as the exit code: 0 when code, message and null index are all right, 1 when one is
    // not, 2 when the limit could not be set.
    _exit(status.mCode == KV_NO_MEMORY && status.mMessage == PathOf("t.tree") + ": no memory for the node cache" &&
                  index == nullptr
              ? 0
              : 1);
  }
  int exitStatus = 0;
  ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
  EXPECT_TRUE(WIFEXITED(exitStatus));
  EXPECT_EQ(WEXITSTATUS(exitStatus), 0);
}
#endif

TEST_F(IndexStatusTest, AFullDiskIsAnIOErrorWithTheSystemsTextAndTheFileKeepsItsLastCommit) {
  const std::string full = cSystemError::Text(FULL_DISK_ERROR);
  kv_index* made = nullptr;
  const uint32_t bits[] = {16, 16};
  // Nothing is skipped and the count of 0 means no end, so each write fails until Disarm. The
  // failed create must leave made null.
  cFaultInjector::Arm(cFaultInjector::FAIL_WRITE, 0, 0, FULL_DISK_ERROR);
  const cTakenStatus created = Take(kv_create(PathOf("t.tree").c_str(), 2, bits, nullptr, &made));
  cFaultInjector::Disarm();
  EXPECT_EQ(created.mCode, KV_IO_ERROR);
  EXPECT_EQ(created.mMessage, PathOf("t.tree") + ": cannot create (" + full + ")");
  EXPECT_EQ(made, nullptr);

  kv_index* index = SmallIndex(PathOf("t.tree"), 100);
  // This commit of 100 items is what the file has to keep through the failed flush below.
  ASSERT_EQ(Take(kv_flush(index)).mCode, KV_OK);
  const uint64_t point[] = {7, 7};
  ASSERT_EQ(Take(kv_insert(index, point, 7)).mCode, KV_OK);
  cFaultInjector::Arm(cFaultInjector::SHORT_WRITE, 0, 0, FULL_DISK_ERROR);
  const cTakenStatus flushed = Take(kv_flush(index));
  cFaultInjector::Disarm();
  EXPECT_EQ(flushed.mCode, KV_IO_ERROR);
  EXPECT_TRUE(Contains(flushed.mMessage, PathOf("t.tree") + ": flush: " + full)) << flushed.mMessage;
  // The fault is already disarmed, so the disk would take the write; the insert is refused because
  // the index remembers its failed flush, and its message repeats the first one.
  const cTakenStatus later = Take(kv_insert(index, point, 8));
  EXPECT_EQ(later.mCode, KV_IO_ERROR);
  EXPECT_TRUE(Contains(later.mMessage, "insert refused after an earlier failure: " + flushed.mMessage)) << later.mMessage;
  // The item inserted before the failed flush is still in the open index, which makes 101 although
  // the file's commit has 100.
  EXPECT_EQ(QueryAll(index, {0, 0}, {60, 46}).size(), 101u);  // queries still answer
  // The close reports the failure as well, so a host that checks only this status still learns
  // that its changes were not committed.
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_IO_ERROR);

  index = OpenIndex(true);
  ASSERT_NE(index, nullptr);
  // The reopened file shows the commit from before the failure, without the item at (7, 7) that
  // the failed flush was to store.
  EXPECT_EQ(kv_count(index), 100u);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

// The system's code of the call that failed rides with the status, so that a host need not parse the text;
// a status that no failed call is behind carries none.
TEST_F(IndexStatusTest, TheSystemsCodeOfTheFailedCallTravelsWithTheStatus) {
  // This index stays open through all the cases: it is the writer that makes the second case busy,
  // and the one whose flush fails later.
  kv_index* index = SmallIndex(PathOf("t.tree"), 100);
  ASSERT_EQ(Take(kv_flush(index)).mCode, KV_OK);
  const uint32_t bits[] = {16, 16};
  const uint64_t point[] = {7, 7};
  const int32_t value = 7;
  kv_index* made = nullptr;
  struct cCodeCase {
    const char* name;
    cFaultInjector::eFault fault;  // armed with FULL_DISK_ERROR for every call of its kind
    std::function<kv_status*()> call;
    kv_code code;
    int systemError;
  };
  // The order matters. The failed flush leaves the index refusing changes, and the case after it
  // expects that refusal to carry the code of the flush. The last case still gets
  // KV_INVALID_ARGUMENT with 0, so a null point is found before the earlier failure is looked at.
  const cCodeCase cases[] = {
      {"a missing file", cFaultInjector::NONE,
       [&] { return kv_open(PathOf("missing.tree").c_str(), nullptr, &made); }, KV_IO_ERROR, MISSING_FILE_ERROR},
      {"a file a writer holds", cFaultInjector::NONE, [&] { return kv_open(PathOf("t.tree").c_str(), nullptr, &made); },
       KV_BUSY, HELD_FILE_ERROR},
      {"an existing file to create", cFaultInjector::NONE,
       [&] { return kv_create(PathOf("t.tree").c_str(), 2, bits, nullptr, &made); }, KV_INVALID_ARGUMENT,
       cSystemError::ExistingFileCode()},
      {"an existing file to build", cFaultInjector::NONE,
       [&] { return kv_build(PathOf("t.tree").c_str(), 2, bits, 1, point, &value, nullptr); }, KV_INVALID_ARGUMENT,
       cSystemError::ExistingFileCode()},
      {"a full disk under a create", cFaultInjector::FAIL_WRITE,
       [&] { return kv_create(PathOf("new.tree").c_str(), 2, bits, nullptr, &made); }, KV_IO_ERROR, FULL_DISK_ERROR},
      {"a full disk under a build", cFaultInjector::FAIL_WRITE,
       [&] { return kv_build(PathOf("built.tree").c_str(), 2, bits, 1, point, &value, nullptr); }, KV_IO_ERROR,
       FULL_DISK_ERROR},
      {"a full disk under a flush", cFaultInjector::SHORT_WRITE,
       [&] {
         // Gives the flush something to write; without a change it might not reach the armed
         // fault. The status is freed because the case is about the flush.
         kv_status_free(kv_insert(index, point, value));
         return kv_flush(index);
       },
       KV_IO_ERROR, FULL_DISK_ERROR},
      {"a change refused after it", cFaultInjector::NONE, [&] { return kv_insert(index, point, value); }, KV_IO_ERROR,
       FULL_DISK_ERROR},
      {"an invalid argument", cFaultInjector::NONE, [&] { return kv_insert(index, nullptr, value); },
       KV_INVALID_ARGUMENT, 0},
  };
  for (const cCodeCase& c : cases) {
    if (c.fault != cFaultInjector::NONE) cFaultInjector::Arm(c.fault, 0, 0, FULL_DISK_ERROR);
    const cTakenStatus status = Take(c.call());
    // Disarmed before the checks and for each case, so that no fault reaches the next one.
    cFaultInjector::Disarm();
    EXPECT_EQ(status.mCode, c.code) << c.name << ": " << status.mMessage;
    // For a held file the code is put to cSystemError::IsHeldElsewhere instead of being compared
    // with the table's entry; the other cases need an exact match.
    if (c.code == KV_BUSY) {
      EXPECT_TRUE(cSystemError::IsHeldElsewhere(status.mSystemError)) << c.name << ": " << status.mSystemError;
    } else {
      EXPECT_EQ(status.mSystemError, c.systemError) << c.name << ": " << status.mMessage;
    }
    EXPECT_EQ(made, nullptr) << c.name;
  }
  // A null status is accepted and gives 0, so a host can ask without checking for null first.
  EXPECT_EQ(kv_status_system_error(nullptr), 0);
  // The close of an index with a failed flush reports that failure again, so its status is freed
  // and not checked.
  kv_status_free(kv_close(index));
}

// A fault inside a flush leaves the commit done, not done, or (the header written or being made durable)
// unknown: then the status says so, since a retry could store the batch twice, and a reopen settles it.
TEST_F(IndexStatusTest, AFlushThatMayHaveLandedIsCommitUnknownAndAReopenSettlesIt) {
  uint32_t unknown = 0;
  // Each round lets skip syncs pass and fails the next one, so the rounds walk through the syncs
  // of a flush in order. The 64 is only a ceiling; the loop normally ends at the break.
  for (uint32_t skip = 0; skip < 64; skip++) {
    SCOPED_TRACE("sync " + std::to_string(skip));
    std::remove(PathOf("t.tree").c_str());
    kv_index* index = SmallIndex(PathOf("t.tree"), 100);
    ASSERT_EQ(Take(kv_flush(index)).mCode, KV_OK);
    const uint64_t point[] = {7, 7};
    ASSERT_EQ(Take(kv_insert(index, point, 100)).mCode, KV_OK);
    cFaultInjector::Arm(cFaultInjector::FAIL_SYNC, skip, 1);
    const cTakenStatus flushed = Take(kv_flush(index));
    // The fault is good for one strike and is no longer armed once it has struck. This has to be
    // read before Disarm, after which a fault that struck and one that did not look the same.
    const bool struck = !cFaultInjector::IsArmed();
    cFaultInjector::Disarm();
    // The status is dropped: after a failed flush the close may well fail too, and only what the
    // reopen finds counts here.
    Take(kv_close(index));
    kv_index* reopened = OpenIndex(false);
    ASSERT_NE(reopened, nullptr);
    const uint64_t count = kv_count(reopened);
    EXPECT_EQ(Take(kv_close(reopened)).mCode, KV_OK);
    // The flush made no more than skip syncs, so the fault never struck and the commit went
    // through whole. A higher skip would only repeat this, so the loop ends.
    if (!struck) {
      EXPECT_EQ(flushed.mCode, KV_OK);
      EXPECT_EQ(count, 101u);
      break;
    }
    // Both counts are right here, 100 without the insert and 101 with it; anything else would be a
    // commit done by halves.
    if (flushed.mCode == KV_COMMIT_UNKNOWN) {
      unknown++;
      EXPECT_TRUE(Contains(flushed.mMessage, "flush: commit state unknown, reopen to learn it")) << flushed.mMessage;
      EXPECT_TRUE(count == 100u || count == 101u) << count;
    } else {
      // A plain I/O error is a promise that the batch was not stored, so a host may retry; a count
      // of 101 would break it.
      EXPECT_EQ(flushed.mCode, KV_IO_ERROR) << flushed.mMessage;
      EXPECT_EQ(count, 100u) << "not committed";
    }
  }
  // At least one failing sync must lead to the unknown state, or the checks in that branch would
  // never have run.
  EXPECT_GT(unknown, 0u);
}

// A file left in the middle of a change: read-only it is read as of its last commit through the journal,
// read-write it is rolled back, and without its journal it is refused with that reason; the note says
// what was done.
TEST_F(IndexStatusTest, AFileLeftMidChangeIsReadThroughRolledBackOrRefusedForWantOfItsJournal) {
  // Leaves a changed tree and its journal on disk, then opens the pair three ways. The refusals
  // come first and the read-only open next, since they change neither file; the read-write open
  // comes last because it rolls the tree back and removes the journal.
  kv_index* index = SmallIndex(PathOf("t.tree"), 100);
  ASSERT_EQ(Take(kv_flush(index)).mCode, KV_OK);
  for (uint64_t i = 0; i < 400; i++) {
    const uint64_t point[] = {i % 61, i % 47};
    ASSERT_EQ(Take(kv_insert(index, point, static_cast<int32_t>(1000 + i))).mCode, KV_OK);
  }
  cFaultInjector::Arm(cFaultInjector::FAIL_SYNC, 1, 1);  // the mark's sync, after the journal's
  EXPECT_NE(Take(kv_flush(index)).mCode, KV_OK);
  cFaultInjector::Disarm();
  Take(kv_close(index));
  const std::string journal = PathOf("t.tree") + ".journal";
  const std::string tree = GetFile(PathOf("t.tree"));
  const std::string saved = GetFile(journal);
  // GetFile gives this text for a file that is not there. Without a journal left by the failed
  // flush the rest would test nothing, so the test stops.
  ASSERT_NE(saved, "<missing>");

  // Moved aside and not deleted, since the same journal has to be back in place for the opens that
  // follow.
  std::rename(journal.c_str(), (journal + ".away").c_str());
  cTakenStatus refused;
  EXPECT_EQ(OpenIndex(true, &refused), nullptr);
  EXPECT_EQ(refused.mCode, KV_CORRUPTION);
  EXPECT_TRUE(Contains(refused.mMessage, "left in the middle of a change and its journal is missing")) << refused.mMessage;
  EXPECT_EQ(OpenIndex(false, &refused), nullptr);
  EXPECT_EQ(refused.mCode, KV_CORRUPTION);
  // The refused opens, the one for writing included, left the tree's bytes alone, so it can still
  // be recovered once the journal is back.
  EXPECT_EQ(GetFile(PathOf("t.tree")), tree);

  std::rename((journal + ".away").c_str(), journal.c_str());
  index = OpenIndex(true);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(kv_count(index), 100u);
  EXPECT_EQ(QueryAll(index, {0, 0}, {60, 46}).size(), 100u);
  EXPECT_TRUE(Contains(kv_journal_note(index), "read as of the last commit through")) << kv_journal_note(index);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  // Reading through the journal recovers nothing on disk: both files are as before, and the
  // rollback is still to be done by the next writer.
  EXPECT_EQ(GetFile(PathOf("t.tree")), tree);
  EXPECT_EQ(GetFile(journal), saved);

  index = OpenIndex(false);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(kv_count(index), 100u);
  EXPECT_EQ(std::string(kv_journal_note(index)), "the last change was not committed: rolled back to the last commit");
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
  // After the rollback the journal has done its work and is gone, so the next open has nothing to
  // undo.
  EXPECT_EQ(GetFile(journal), "<missing>");
  // A null index gives an empty string and not a null pointer.
  EXPECT_STREQ(kv_journal_note(nullptr), "");
}

TEST_F(IndexStatusTest, MissingAndForeignFilesSayWhatTheyAre) {
  cTakenStatus status;
  EXPECT_EQ(OpenIndex(false, &status), nullptr);
  EXPECT_EQ(status.mCode, KV_IO_ERROR);
  EXPECT_EQ(status.mMessage, PathOf("t.tree") + ": no such file (" + cSystemError::Text(MISSING_FILE_ERROR) + ")");
  // 4096 bytes are more than the 2048 of a header, so the refusal is about the content and not
  // about a file that is too short.
  PutFile(PathOf("t.tree"), std::string(4096, 'x'));
  EXPECT_EQ(OpenIndex(true, &status), nullptr);
  EXPECT_EQ(status.mCode, KV_CORRUPTION);
  EXPECT_EQ(status.mMessage, PathOf("t.tree") + ": not a tree file (no tree header magic)");

  // A journal of another version beside a sound file is never applied: it is set aside, and the note says so.
  EXPECT_EQ(Take(kv_close(SmallIndex(PathOf("t.tree"), 10))).mCode, KV_OK);
  // The length of 8 is spelled out because the literal holds zero bytes, and a string made without
  // it would end at the first of them.
  const std::string foreign = std::string("JRNL\x63\0\0\0", 8) + std::string(100, 'j');
  PutFile(PathOf("t.tree.journal"), foreign);
  kv_index* index = OpenIndex(false, &status);
  ASSERT_NE(index, nullptr) << status.mMessage;
  EXPECT_EQ(kv_count(index), 10u);
  const std::string note = kv_journal_note(index);
  EXPECT_TRUE(Contains(note, "the journal is damaged: it is of another format version; it is not applied and was set "
                             "aside as ")) << note;
  EXPECT_TRUE(Contains(note, "t.tree.journal.stale")) << note;
  // The journal is moved under the new name with its bytes unchanged, so nothing of it is lost.
  EXPECT_EQ(GetFile(PathOf("t.tree.journal.stale")), foreign);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

// Rewrites the header record of the closed file with `change` made to it, checksum and all.
template <class Change>
void ChangeHeader(const std::string& path, Change change) {
  // The file must be closed and its header sound, since the record is first read back. Only the
  // first RECORD_SIZE bytes are replaced; the nodes stay as they are.
  std::string bytes = GetFile(path);
  cCharStream stream;
  // A failed ASSERT returns from this helper only: the file is then left unchanged and the calling
  // test goes on.
  ASSERT_TRUE(stream.Write(bytes.data(), cTreeHeader::RECORD_SIZE));
  stream.SetPosition(0);
  cRTreeHeader header;
  ASSERT_TRUE(header.Read(&stream));
  change(header);
  // Back to the start a second time, so that the changed record is written over the one just read
  // and not behind it.
  stream.SetPosition(0);
  ASSERT_TRUE(header.Write(&stream));
  bytes.replace(0, cTreeHeader::RECORD_SIZE, reinterpret_cast<const char*>(stream.GetBuffer()), cTreeHeader::RECORD_SIZE);
  PutFile(path, bytes);
}

TEST_F(IndexStatusTest, AHeaderWhoseFiguresNoTreeHasSaysWhichAndWhere) {
  EXPECT_EQ(Take(kv_close(SmallIndex(PathOf("t.tree"), 100))).mCode, KV_OK);
  const std::string sound = GetFile(PathOf("t.tree"));
  // A root at node 100000 lies far beyond the nodes of a tree of 100 items. The checksum is
  // written to match, so the open has to refuse the figure itself.
  ChangeHeader(PathOf("t.tree"), [](cRTreeHeader& header) { header.mRootIndex = 100000; });
  cTakenStatus status;
  EXPECT_EQ(OpenIndex(true, &status), nullptr);
  EXPECT_EQ(status.mCode, KV_CORRUPTION);
  EXPECT_TRUE(Contains(status.mMessage, PathOf("t.tree") + ": damaged header (")) << status.mMessage;
  // Starts from the sound bytes again, which puts the good header back; one missing byte is enough
  // for the refusal.
  PutFile(PathOf("t.tree"), sound.substr(0, sound.size() - 1));  // the last node cut short
  EXPECT_EQ(OpenIndex(true, &status), nullptr);
  EXPECT_EQ(status.mCode, KV_CORRUPTION);
  EXPECT_EQ(status.mMessage, PathOf("t.tree") + ": cut short (the file ends inside the nodes its header counts)");
}

TEST_F(IndexStatusTest, AQueryThatMeetsADamagedNodeSaysWhichAndGivesWhatItFound) {
  DamageNode(PathOf("t.tree"), SmallIndex(PathOf("t.tree"), 2000), 1);
  // The query gives the same answer in both modes. Only the index open for writing goes on to the
  // refused changes, because a read-only one would refuse them for another reason.
  for (bool readOnly : {true, false}) {
    kv_index* index = OpenIndex(readOnly);
    ASSERT_NE(index, nullptr);
    const uint64_t low[] = {0, 0}, high[] = {60, 46};
    uint64_t found = 0;
    const cTakenStatus status = Take(kv_query(index, low, high, 0, nullptr, nullptr, &found));
    EXPECT_EQ(status.mCode, KV_CORRUPTION) << status.mMessage;
    EXPECT_EQ(status.mMessage, PathOf("t.tree") +
                                   ": query: node 1: its record fails validation; the results given are incomplete");
    // Part of the items are found in spite of the error, so a host must look at the status and not
    // take a non-zero count for a complete answer.
    EXPECT_GT(found, 0u);
    EXPECT_LT(found, 2000u);
    kv_results* results = nullptr;
    // A batch of this one box must find as many items as the single query. The results are handed
    // out along with the failing status, so they have to be freed here too.
    const cTakenStatus batch = Take(kv_query_batch(index, 1, low, high, 0, &results));
    EXPECT_EQ(batch.mCode, KV_CORRUPTION) << batch.mMessage;
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(kv_results_count(results), found);
    kv_results_free(results);
    // After meeting the damage in a query the index takes no more changes, and the refusal keeps
    // the code of the first failure, KV_CORRUPTION, instead of one of its own.
    if (!readOnly) {
      const uint64_t point[] = {1, 1};
      const cTakenStatus refused = Take(kv_insert(index, point, 0));
      EXPECT_EQ(refused.mCode, KV_CORRUPTION);
      EXPECT_TRUE(Contains(refused.mMessage, "refused after an earlier failure")) << refused.mMessage;
      const cTakenStatus deleted = Take(kv_delete(index, point, 0, nullptr));
      EXPECT_EQ(deleted.mCode, KV_CORRUPTION);
      EXPECT_TRUE(Contains(deleted.mMessage, "delete refused after an earlier failure")) << deleted.mMessage;
    }
    kv_status_free(kv_close(index));
  }
}

TEST_F(IndexStatusTest, ADeleteThatMeetsADamagedNodeSaysWhichAndTheFileKeepsItsLastCommit) {
  DamageNode(PathOf("t.tree"), SmallIndex(PathOf("t.tree"), 2000), 1);
  kv_index* index = OpenIndex(false);
  ASSERT_NE(index, nullptr);
  const uint64_t low[] = {0, 0}, high[] = {60, 46};
  uint64_t removed = 0;
  const cTakenStatus status = Take(kv_delete_box(index, low, high, &removed));
  EXPECT_EQ(status.mCode, KV_CORRUPTION) << status.mMessage;
  EXPECT_TRUE(Contains(status.mMessage, PathOf("t.tree") + ": delete: node 1: its record fails validation"))
      << status.mMessage;
  // The close fails with the code of the delete, since the changes made before the damaged node
  // was met cannot be committed.
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_CORRUPTION);
  index = OpenIndex(true);
  ASSERT_NE(index, nullptr);
  // All 2000 items are counted again, so nothing that the delete removed on its way reached the
  // commit. Opening and counting succeed although node 1 is still damaged.
  EXPECT_EQ(kv_count(index), 2000u);
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

TEST_F(IndexStatusTest, AFailedReadIsAnIOErrorWithTheSystemsText) {
  EXPECT_EQ(Take(kv_close(SmallIndex(PathOf("t.tree"), 2000))).mCode, KV_OK);
  kv_index* index = OpenIndex(true);
  ASSERT_NE(index, nullptr);
  const uint64_t low[] = {0, 0}, high[] = {60, 46};
  // Lets three reads pass and fails the fourth, once. It is armed after the open, so the reads of
  // the open do not count, and the one-node cache of OpenIndex makes the query go to the file
  // often enough to get there.
  cFaultInjector::Arm(cFaultInjector::FAIL_READ, 3, 1);
  const cTakenStatus status = Take(kv_query(index, low, high, 0, nullptr, nullptr, nullptr));
  cFaultInjector::Disarm();
  EXPECT_EQ(status.mCode, KV_IO_ERROR);
  EXPECT_TRUE(Contains(status.mMessage, ": query: " + cSystemError::Text(READ_FAULT_ERROR) + " (node "))
      << status.mMessage;
  EXPECT_TRUE(Contains(status.mMessage, "the results given are incomplete")) << status.mMessage;
  // A read that failed in a query on a read-only index does not carry over to the close, which has
  // nothing to commit.
  EXPECT_EQ(Take(kv_close(index)).mCode, KV_OK);
}

}  // namespace
