/*
 * Passes a bulk build on to cBulkBuilder: Open hands over the path, header and options, Add one
 * point at a time, and Finish completes it. The builder reports failure by returning false, which
 * becomes a BenchError carrying its status message.
 */
#include "KelvaraBulkBuild.h"

#include "BenchIndex.h"
#include "bulk/cBulkBuilder.h"

KelvaraBulkBuild::KelvaraBulkBuild() : mBuilder(new cBulkBuilder) {}

KelvaraBulkBuild::~KelvaraBulkBuild() = default;

// A header handle is a plain pointer to the library's header object.
void KelvaraBulkBuild::Open(const std::string& path, kelvara_header* header, double fill, uint64_t memoryBytes,
                            uint32_t threads) {
  cBulkOptions options;
  options.mFill = fill;
  options.mMemoryBudget = memoryBytes;
  options.mThreads = threads;
  // The handle is dereferenced here, so it must not be null.
  if (!mBuilder->Open(path, *reinterpret_cast<cRTreeHeader*>(header), options)) {
    throw BenchError("bulk build of " + path + ": " + mBuilder->GetStatus().GetMessage());
  }
}

void KelvaraBulkBuild::Add(const uint64_t* point, int32_t value) {
  if (!mBuilder->AddWords(point, value)) throw BenchError("bulk build: " + mBuilder->GetStatus().GetMessage());
}

void KelvaraBulkBuild::Finish() {
  if (!mBuilder->Finish()) throw BenchError("bulk build: " + mBuilder->GetStatus().GetMessage());
}

uint64_t KelvaraBulkBuild::SpillCount() const { return mBuilder->GetSpillCount(); }
