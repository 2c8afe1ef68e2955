/*
 * Feeds batches of points to one native builder and ends it by a finish or an abort. A non-null
 * mBuilder means the build is open; Take empties it under the lock, so the build ends once. Each
 * method gives up the GIL before waiting for the lock and drops the lock before taking the GIL
 * back, so no thread waits for the GIL while holding the lock.
 */
#include "cStreamBuilder.h"

#include <vector>

#include "Arguments.h"
#include "Build.h"
#include "Errors.h"
#include "Values.h"

namespace py = pybind11;

cStreamBuilder::cStreamBuilder(kv_builder* builder, std::string path, std::vector<uint32_t> bits)
    : mBuilder(builder), mPath(std::move(path)), mPoints(std::move(bits)) {}

cStreamBuilder::~cStreamBuilder() {
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> lock(mLock);
  kv_builder_abort(mBuilder);
}

std::unique_ptr<cStreamBuilder> cStreamBuilder::Open(py::handle path, py::handle bits, py::handle nodeSize,
                                                     double fill, py::handle memoryBytes, bool overwrite,
                                                     py::handle threads) {
  const std::string file = ReadPath(path);
  std::vector<uint32_t> widths = ReadBits(bits);
  cOwnedOptions options;
  SetBuildOptions(options, nodeSize, fill, memoryBytes, overwrite, threads);
  kv_builder* builder = nullptr;
  kv_status* status;
  {
    py::gil_scoped_release release;
    status = kv_builder_open(file.c_str(), static_cast<uint32_t>(widths.size()), widths.data(), options.Get(),
                             &builder);
  }
  Check(status, file);
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<cStreamBuilder>(new cStreamBuilder(builder, file, std::move(widths)));
}

// Both arguments are converted before the lock is taken, so bad input raises with the builder
// untouched.
void cStreamBuilder::Add(py::handle points, py::handle values) {
  const cPointBuffer given = mPoints.Read(points, "points");
  const std::vector<int32_t> numbers = ReadValues(values, given.mCount, "values");
  kv_status* status = nullptr;
  bool done = false;
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mLock);
    // Only noted here, as raising a Python exception needs the GIL, which is back after this
    // block.
    done = mBuilder == nullptr;
    if (!done) {
      status = mPoints.IsWide()
                   ? kv_builder_add_batch_bytes(mBuilder, given.mCount, given.mBytes.data(), numbers.data())
                   : kv_builder_add_batch(mBuilder, given.mCount, given.mWords.data(), numbers.data());
    }
  }
  if (done) throw py::value_error("the build is finished or aborted");
  Check(status, mPath);
}

uint64_t cStreamBuilder::Count() {
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> lock(mLock);
  return kv_builder_count(mBuilder);
}

kv_builder* cStreamBuilder::Take() {
  kv_builder* builder = nullptr;
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mLock);
    // The swap leaves null behind, so of two threads ending the build at once one gets the builder
    // and the other a ValueError.
    std::swap(builder, mBuilder);
  }
  if (builder == nullptr) throw py::value_error("the build is finished or aborted");
  return builder;
}

// The finish runs outside the lock, on a pointer the other methods can no longer reach. The object
// counts as done even when the finish fails.
void cStreamBuilder::Finish() {
  kv_builder* builder = Take();
  kv_status* status;
  {
    py::gil_scoped_release release;
    status = kv_builder_finish(builder);
  }
  Check(status, mPath);
}

void cStreamBuilder::Abort() {
  kv_builder* builder = Take();
  py::gil_scoped_release release;
  kv_builder_abort(builder);
}

// True from the moment Take succeeds, so possibly while a finish is still writing.
bool cStreamBuilder::Done() {
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> lock(mLock);
  return mBuilder == nullptr;
}
