// SQLite's R*Tree module over a file database: an rtree_i32 table with each point as a degenerate box.
// Coordinates are shifted by -2^31 into the signed 32-bit range, which keeps their order.
#include <sqlite3.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "BenchIndex.h"

const char* const kBenchLibrary = "sqlite";

namespace {

// 0 becomes -2^31, 2^31 becomes 0 and 2^32 - 1 becomes 2^31 - 1; wider coordinates do not fit,
// which is why MakeBenchIndex refuses them.
int32_t Signed(uint64_t coordinate) { return int32_t(int64_t(coordinate) - (int64_t(1) << 31)); }

// Create makes the table and the insert statement, Insert fills it in batches, and Close commits
// what is left and drops the connection. Open or OpenForWriting then connects to the same file
// again with the statements for queries or deletes. mPending is nonzero exactly while a
// transaction waits for its commit.
class SqliteIndex : public BenchIndex {
 public:
  SqliteIndex(uint32_t dimension, uint64_t cacheBytes, uint32_t batch, uint32_t pageSize)
      : mDimension(dimension), mCacheKib(cacheBytes >> 10), mBatch(batch), mRequestedPageSize(pageSize) {}
  ~SqliteIndex() override { Release(); }

  std::string Settings() const override {
    std::ostringstream text;
    text << "SQLite " << sqlite3_libversion() << " rtree_i32; page_size=" << mPageSize << "; cache_size=-" << mCacheKib
         << " (KiB); locking_mode=EXCLUSIVE; one transaction per " << mBatch
         << " inserts; journal_mode and synchronous at their defaults (DELETE, FULL)";
    return text.str();
  }

  void Create(const std::string& path) override {
    mPath = path + ".db";
    std::remove(mPath.c_str());
    Connect();
    Execute("PRAGMA page_size=" + std::to_string(mRequestedPageSize));  // before the first table
    std::ostringstream columns;
    for (uint32_t d = 0; d < mDimension; d++) columns << ", min" << d << ", max" << d;
    // Two dimensions give the columns id, min0, max0, min1, max1, and so five placeholders in the
    // insert below.
    Execute("CREATE VIRTUAL TABLE points USING rtree_i32(id" + columns.str() + ")");
    std::ostringstream insert;
    insert << "INSERT INTO points VALUES (?";
    for (uint32_t d = 0; d < 2 * mDimension; d++) insert << ", ?";
    insert << ")";
    mInsert = Prepare(insert.str());
    mPending = 0;
    sqlite3_stmt* pageSize = Prepare("PRAGMA page_size");
    // The size is read back because SQLite ignores a page size it does not support, and Settings
    // reports the one in effect.
    Check(sqlite3_step(pageSize), SQLITE_ROW, "PRAGMA page_size");
    mPageSize = sqlite3_column_int(pageSize, 0);
    sqlite3_finalize(pageSize);
  }

  void Insert(const uint64_t* point, int32_t value) override {
    // The transaction begins with the first insert of a batch, so a run ending on a full batch
    // leaves no empty one open.
    if (mPending == 0) Execute("BEGIN");
    sqlite3_bind_int(mInsert, 1, value);
    for (uint32_t d = 0; d < mDimension; d++) {
      // Parameter 1 is the id, so dimension 1 takes parameters 4 and 5. Both ends get the same
      // coordinate, which makes the box a point.
      sqlite3_bind_int(mInsert, int(2 + 2 * d), Signed(point[d]));
      sqlite3_bind_int(mInsert, int(3 + 2 * d), Signed(point[d]));
    }
    Check(sqlite3_step(mInsert), SQLITE_DONE, "insert");
    // A statement that has been stepped must be reset before it can take new bindings.
    sqlite3_reset(mInsert);
    // With a batch of 10000, 25000 inserts commit here twice, and Close commits the last 5000.
    if (++mPending == mBatch) Commit();
  }

  void Close() override {
    if (mPending != 0) Commit();
    Release();
  }

  void Open() override {
    Connect();
    std::ostringstream select;
    select << "SELECT id FROM points WHERE ";
    // A box matches when it begins no later than the query's high corner and ends no earlier than
    // its low one, so points on the border count. For dimension 0 the text is min0 <= ?1 AND max0
    // >= ?2.
    for (uint32_t d = 0; d < mDimension; d++)
      select << (d ? " AND " : "") << "min" << d << " <= ?" << (2 * d + 1) << " AND max" << d << " >= ?" << (2 * d + 2);
    mSelect = Prepare(select.str());
  }

  // All deletes in one transaction, which Close commits.
  void OpenForWriting() override {
    Open();
    mDelete = Prepare("DELETE FROM points WHERE id = ?");
    Execute("BEGIN");
    // This marks the transaction as open so that Close commits it; it does not count deletes.
    mPending = 1;
  }

  // The value is the row's id, so it finds the row without the point.
  void Delete(const uint64_t*, int32_t value) override {
    sqlite3_bind_int(mDelete, 1, value);
    Check(sqlite3_step(mDelete), SQLITE_DONE, "delete");
    sqlite3_reset(mDelete);
  }

  void Query(const uint64_t* low, const uint64_t* high, std::vector<int32_t>& values) override {
    values.clear();
    for (uint32_t d = 0; d < mDimension; d++) {
      // The high corner is bound first, against the min column: for a query from 10 to 20, a point
      // at 15 passes as 15 <= 20 and 15 >= 10.
      sqlite3_bind_int(mSelect, int(2 * d + 1), Signed(high[d]));
      sqlite3_bind_int(mSelect, int(2 * d + 2), Signed(low[d]));
    }
    int step;
    while ((step = sqlite3_step(mSelect)) == SQLITE_ROW) values.push_back(sqlite3_column_int(mSelect, 0));
    // The loop stops at any result but a row, so an error in the middle of a query is told from
    // its normal end here.
    Check(step, SQLITE_DONE, "select");
    sqlite3_reset(mSelect);
  }

  uint64_t FileBytes() const override { return ::FileBytes(mPath); }

 private:
  void Connect() {
    Check(sqlite3_open_v2(mPath.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK, "open");
    // A negative cache_size is in KiB, a positive one in pages.
    Execute("PRAGMA cache_size=-" + std::to_string(mCacheKib));
    Execute("PRAGMA locking_mode=EXCLUSIVE");
  }
  void Commit() {
    Execute("COMMIT");
    mPending = 0;
  }
  // Statements are finalized before the connection, since sqlite3_close refuses while any remain.
  // Both calls accept null, and the pointers are cleared, so the destructor may run this again
  // after Close.
  void Release() {
    sqlite3_finalize(mInsert);
    sqlite3_finalize(mSelect);
    sqlite3_finalize(mDelete);
    sqlite3_close(mDb);
    mInsert = mSelect = mDelete = nullptr;
    mDb = nullptr;
  }
  // The caller owns the statement and must finalize it; Release does so for the three members.
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(mDb, sql.c_str(), -1, &statement, nullptr), SQLITE_OK, sql.c_str());
    return statement;
  }
  void Execute(const std::string& sql) {
    Check(sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK, sql.c_str());
  }
  void Check(int result, int expected, const char* what) {
    if (result != expected) throw BenchError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(mDb));
  }

  uint32_t mDimension;
  uint64_t mCacheKib;
  uint32_t mBatch;        // inserts per transaction
  uint32_t mRequestedPageSize;
  uint32_t mPending = 0;  // inserts in the open transaction
  int mPageSize = 0;
  std::string mPath;
  sqlite3* mDb = nullptr;
  sqlite3_stmt* mInsert = nullptr;
  sqlite3_stmt* mSelect = nullptr;
  sqlite3_stmt* mDelete = nullptr;
};

}  // namespace

std::unique_ptr<BenchIndex> MakeBenchIndex(const Workload& workload, uint64_t cacheBytes, BenchOptions& options,
                                           std::string& reason) {
  uint32_t batch = uint32_t(options.TakeInt("batch", 10000));
  // Its best for many points at once: every insert in one transaction.
  if (options.Take("build", "insert") == "packed") batch = UINT32_MAX;
  uint32_t pageSize = uint32_t(options.TakeInt("page-size", 8192));
  if (workload.WidestBitSize() > 32) {
    reason = "rtree_i32 holds 32-bit coordinates";
    return nullptr;
  }
  return std::make_unique<SqliteIndex>(workload.Dimension(), cacheBytes, batch, pageSize);
}
