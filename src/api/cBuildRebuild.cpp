// cBuild::Rebuild: a tree file repacked from its own points, in its own place.
#include <cstring>

#include "api/cBuild.h"
#include "api/cIndex.h"

namespace {

// Hands every point a query finds to the build, until the build fails.
class cRebuildSink final : public cBoxSink {
 public:
  cRebuildSink(cBulkBuilder& builder, uint32_t pointBytes) : mBuilder(builder), mPointBytes(pointBytes) {}

  void BeginBox(size_t) override {}
  bool Add(const uint8_t* record) override {
    int32_t value = 0;
    std::memcpy(&value, record + mPointBytes, sizeof value);
    return mBuilder.AddRecord(record, value);
  }

 private:
  cBulkBuilder& mBuilder;
  uint32_t mPointBytes;
};

// The corners of the whole space in the byte form: every coordinate 0, and every coordinate at its largest.
void WholeSpace(const cPointCodec& codec, std::vector<uint8_t>& low, std::vector<uint8_t>& high) {
  low.assign(codec.GetPointBytes(), 0);
  high.clear();
  for (uint32_t d = 0; d < codec.GetDimension(); d++) {
    const uint32_t bits = codec.GetBits(d);
    high.insert(high.end(), bits / 8, 0xFF);
    if (bits % 8 != 0) high.push_back(static_cast<uint8_t>((1u << (bits % 8)) - 1));
  }
}

}  // namespace

cStatus cBuild::Gathered(const std::string& path, const cBulkBuilder& builder, uint64_t stored) {
  const cBulkStatus& outcome = builder.GetStatus();
  if (outcome.GetCode() == cBulkStatus::INVALID_ARGUMENT) {
    return cStatus(KV_CORRUPTION, path + ": a stored point does not fit the space (" + outcome.GetMessage() + ")");
  }
  if (!outcome.IsOk()) return StatusOf(path, outcome);
  if (builder.GetPointCount() != stored) {
    return cStatus(KV_CORRUPTION, path + ": the header counts " + std::to_string(stored) + " points, the nodes hold " +
                                      std::to_string(builder.GetPointCount()));
  }
  return cStatus();
}

cStatus cBuild::Rebuild(const std::string& path, const cIndexOptions& options, uint64_t& points) {
  cBulkOptions bulk;
  cStatus status = BulkOptionsOf(options, bulk);
  if (!status.IsOk()) return status;
  // Read-write, the index rolls back what a crash left, holds the file alone and writes nothing until it
  // commits, which it never does here: so the points read are the file's, until the new tree replaces it.
  cIndexOptions reading = options;
  reading.mReadOnly = false;
  reading.mAlone = true;  // a reader beside it would go on reading the file the new tree replaces
  std::unique_ptr<cIndex> index;
  status = cIndex::Open(path, reading, index);
  if (!status.IsOk()) return status;
  cBulkBuilder builder;
  if (!builder.Open(path, *index->GetTree().GetHeader(), bulk)) {
    status = StatusOf(path, builder.GetStatus());
  } else {
    Report(builder, options);
    std::vector<uint8_t> low, high;
    WholeSpace(index->GetCodec(), low, high);
    cRebuildSink sink(builder, index->GetCodec().GetPointBytes());
    status = index->Query(1, cPointArray::Bytes(low.data()), cPointArray::Bytes(high.data()), 0, sink);
    if (status.IsOk()) status = Gathered(path, builder, index->GetCount());
    points = builder.GetPointCount();
    // Whichever file the path names once it is let go, the index's was not changed and must not be.
    if (status.IsOk() && !builder.Finish([&] { index->GetTree().CloseUncommitted(); })) {
      status = StatusOf(path, builder.GetStatus());
    }
  }
  builder.Abort();
  index->GetTree().CloseUncommitted();
  return status;
}
