// The one interface through which the benchmark drives every index library. Each library's runner defines
// MakeBenchIndex; the shared main (BenchMain.cpp) generates the workload, times the phases and reports.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Workload.h"

// Thrown by an index for a failed library call; the benchmark reports it and exits with code 1.
struct BenchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Options given on the command line, as name -> text. An index takes those it knows with Take; any left
// over is a usage error.
class BenchOptions {
 public:
  void Set(const std::string& name, const std::string& value) { mValues[name] = value; }
  std::string Take(const std::string& name, const std::string& fallback);
  int64_t TakeInt(const std::string& name, int64_t fallback);
  const std::map<std::string, std::string>& Remaining() const { return mValues; }

 private:
  std::map<std::string, std::string> mValues;
};

// The steps, in order: Create, Insert for every point, Close, Open, queries, Close. The delete workload
// reopens with OpenForWriting, deletes, and closes before it opens for queries.
class BenchIndex {
 public:
  virtual ~BenchIndex() = default;
  // One line that states the library's configuration, reported with the figures.
  virtual std::string Settings() const = 0;
  virtual void Create(const std::string& path) = 0;
  virtual void Insert(const uint64_t* point, int32_t value) = 0;
  // Writes everything and releases the index; in-memory indexes keep their contents.
  virtual void Close() = 0;
  // Opens the index written by Create and Close for queries.
  virtual void Open() = 0;
  // Opens it for deletes; Close ends them, with everything written. An index that cannot delete says so.
  virtual void OpenForWriting() { throw BenchError("this index does not delete"); }
  // Removes the item of this point and value (each is stored once).
  virtual void Delete(const uint64_t*, int32_t) { throw BenchError("this index does not delete"); }
  // Replaces `values` by the values stored inside the closed box.
  virtual void Query(const uint64_t* low, const uint64_t* high, std::vector<int32_t>& values) = 0;
  // The library's point query; by default a box with equal corners.
  virtual void Find(const uint64_t* point, std::vector<int32_t>& values) { Query(point, point, values); }
  // Replaces `values` by the values of the k points nearest to `point` (Euclidean distance); false, without
  // a query, when the library has no such query.
  virtual bool Nearest(const uint64_t* /*point*/, uint32_t /*k*/, std::vector<int32_t>& /*values*/) { return false; }
  // Bytes of the files the index keeps; 0 for an in-memory index.
  virtual uint64_t FileBytes() const = 0;
  // A digest of the file's bytes after Close, so runs of two builds can show they wrote the same file;
  // 0 where the benchmark does not compare files.
  virtual uint64_t FileDigest() const { return 0; }
};

// The library's index for the workload, with a cache (or buffer) of about `cacheBytes`. Null with `reason`
// set when the library cannot index this workload (the run then exits with code 3).
std::unique_ptr<BenchIndex> MakeBenchIndex(const Workload& workload, uint64_t cacheBytes, BenchOptions& options,
                                           std::string& reason);
// The library's name in the result line.
extern const char* const kBenchLibrary;

uint64_t FileBytes(const std::string& path);   // 0 when the file does not exist
uint64_t FileDigest(const std::string& path);  // FNV-1a of the file's bytes; 0 when it cannot be read
