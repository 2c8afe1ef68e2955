/*
 * Turns index options into a bulk build, feeds it batches of points and finishes it, answering the
 * builder's outcomes as API statuses. Open refuses bad settings before the builder opens the path,
 * and hands the object out once the builder is open. Add and Finish first answer a kept failure,
 * then pass what the builder refuses through Outcome. Outcome keeps a failure when the builder is
 * no longer open, so a refused batch leaves the build usable while a broken build stays ended.
 */
#include "api/cBuild.h"

#include "api/cIndex.h"
#include "platform/cPlatformFile.h"

namespace {

kv_code CodeOf(cBulkStatus::eCode code) {
  switch (code) {
    case cBulkStatus::OK: return KV_OK;
    case cBulkStatus::INVALID_ARGUMENT: return KV_INVALID_ARGUMENT;
    case cBulkStatus::BUSY: return KV_BUSY;
    case cBulkStatus::NO_MEMORY: return KV_NO_MEMORY;
    // Leaves the switch instead of returning, so that a value outside the enumerators is answered
    // as an I/O error too.
    case cBulkStatus::IO_ERROR: break;
  }
  return KV_IO_ERROR;
}

}  // namespace

cStatus cBuild::Open(const std::string& path, const std::vector<uint32_t>& bits, const cIndexOptions& options,
                     std::unique_ptr<cBuild>& build) {
  if (path.empty()) return cStatus(KV_INVALID_ARGUMENT, "path: empty");
  cRTreeHeader header(0);
  const cStatus status = cIndex::NewHeader(bits, options.mNodeSize, header);
  if (!status.IsOk()) return status;
  if (!options.mOverwrite && cPlatformFile::Exists(path.c_str())) return cStatus::ExistingFile(path);
  cBulkOptions bulk;
  const cStatus settings = BulkOptionsOf(options, bulk);
  if (!settings.IsOk()) return settings;
  std::unique_ptr<cBuild> made(new cBuild(path, *header.GetSpaceDescriptor()));
  if (!made->mBuilder.Open(path, header, bulk)) return made->Outcome();
  Report(made->mBuilder, options);
  build = std::move(made);
  return cStatus();
}

cStatus cBuild::BulkOptionsOf(const cIndexOptions& options, cBulkOptions& bulk) {
  // The range is tested negated so that a NaN fill, for which both comparisons are false, is
  // refused along with 0 and 1.5; 1.0 passes.
  if (!(options.mFill > 0.0 && options.mFill <= 1.0)) {
    return cStatus(KV_INVALID_ARGUMENT, "fill " + std::to_string(options.mFill) + ": not above 0 and at most 1");
  }
  bulk.mFill = options.mFill;
  bulk.mMemoryBudget = options.mSortMemory;
  bulk.mThreads = options.mBuildThreads;
  return cStatus();
}

void cBuild::Report(cBulkBuilder& builder, const cIndexOptions& options) {
  if (options.mProgress == nullptr) return;
  // The function and its context are copied into the callback, which therefore does not need
  // `options` to outlive Open; what the context points to must last as long as the build reports.
  builder.SetProgress([progress = options.mProgress, context = options.mProgressContext](
                          cBulkBuilder::ePhase phase, uint64_t done, uint64_t total) {
    progress(context, phase == cBulkBuilder::WRITING ? KV_BUILD_WRITING : KV_BUILD_SORTING, done, total);
  });
}

cStatus cBuild::StatusOf(const std::string& path, const cBulkStatus& outcome) {
  if (outcome.IsOk()) return cStatus();
  return cStatus(CodeOf(outcome.GetCode()), path + ": " + outcome.GetMessage(), outcome.GetSystemError());
}

cStatus cBuild::Outcome() {
  const cStatus status = StatusOf(mPath, mBuilder.GetStatus());
  if (!status.IsOk() && !mBuilder.IsOpen()) mFailure = status;
  return status;
}

cStatus cBuild::Add(size_t count, const cPointArray& points, const int32_t* values, size_t& added) {
  added = 0;
  if (!mFailure.IsOk()) return mFailure;
  // Comes before the null checks, so an empty batch may pass null arrays.
  if (count == 0) return cStatus();
  if (points.IsNull() || values == nullptr) return cStatus(KV_INVALID_ARGUMENT, points.IsNull() ? "points: null" : "values: null");
  if (points.mWords != nullptr) {
    const cStatus form = mCodec.CheckWordForm();
    if (!form.IsOk()) return form;
  }
  // The codec names the first point the space refuses; most batches have none, so the builder's own
  // checks go first.
  const size_t bytes = mCodec.GetPointBytes();
  const bool built = points.mWords != nullptr ? mBuilder.AddWords(points.mWords, values, count)
                                              : mBuilder.AddRecords(points.mBytes, values, count);
  if (built) {
    added = count;
    return cStatus();
  }
  // An invalid argument from a builder still open refuses the batch, not the build; the loop below
  // then looks for the point to name. If the second of three points is bad, the message says
  // "point 1".
  if (mBuilder.GetStatus().GetCode() != cBulkStatus::INVALID_ARGUMENT || !mBuilder.IsOpen()) return Outcome();
  std::vector<uint8_t> record(bytes);
  for (size_t i = 0; i < count; i++) {
    const std::string what = count == 1 ? "point" : "point " + std::to_string(i);
    const cStatus checked = points.mWords != nullptr
                                ? mCodec.FromWords(points.mWords + i * mCodec.GetDimension(), record.data(), what)
                                : mCodec.CheckBytes(points.mBytes + i * bytes, what);
    if (!checked.IsOk()) return checked;
  }
  // Reached when the codec accepts the points one by one; the builder's own message is then the
  // answer.
  return Outcome();
}

cStatus cBuild::Finish() {
  if (!mFailure.IsOk()) return mFailure;
  mBuilder.Finish();
  return Outcome();
}
