#include "cToolBuild.h"

#include <cstdio>
#include <cstdlib>

#include "cProgressBar.h"

bool cToolBuild::ParseOptions(const cArguments& arguments, cBulkOptions& options, std::string& error) {
  if (arguments.Has("fill")) {
    const std::string text = arguments.Get("fill");
    char* end = nullptr;
    const double fill = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(fill > 0.0 && fill <= 1.0)) {
      error = "--fill wants a number above 0 and at most 1, not '" + text + "'";
      return false;
    }
    options.mFill = fill;
  }
  if (arguments.Has("memory")) {
    const std::string text = arguments.Get("memory");
    char* end = nullptr;
    const unsigned long long mebibytes = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || mebibytes < 1 || mebibytes > (1ull << 40)) {
      error = "--memory wants a positive number of MiB, not '" + text + "'";
      return false;
    }
    options.mMemoryBudget = mebibytes << 20;
  }
  return true;
}

bool cToolBuild::Open(const std::string& path, const cRTreeHeader& header, const cBulkOptions& options,
                      std::string& error) {
  if (!mBuilder.Open(path, header, options)) {
    error = path + ": " + mBuilder.GetStatus().GetMessage();
    return false;
  }
  const cSpaceDescriptor& space = *header.GetSpaceDescriptor();
  mBytes.clear();
  size_t tupleSize = 0;
  for (uint32_t d = 0; d < space.GetDimension(); d++) {
    mBytes.push_back(BitsToBytes(static_cast<uint32_t>(space.GetBitSize(d))));
    tupleSize += mBytes.back();
  }
  mTuple.assign(tupleSize, 0);
  return true;
}

bool cToolBuild::Add(const tPoint& point, int32_t value, std::string& error) {
  uint8_t* at = mTuple.data();
  for (size_t d = 0; d < mBytes.size(); d++) {
    for (uint32_t b = 0; b < mBytes[d]; b++) *at++ = static_cast<uint8_t>(point[d].GetWord(b / 4) >> (8 * (b % 4)));
  }
  if (mBuilder.AddRecord(mTuple.data(), value)) return true;
  error = mBuilder.GetStatus().GetMessage();
  return false;
}

bool cToolBuild::Finish(bool showProgress, std::string& error) {
  cProgressBar progress(stderr, showProgress, mBuilder.GetPointCount(), "points written");
  mBuilder.SetProgress([&](cBulkBuilder::ePhase phase, uint64_t done, uint64_t) {
    if (phase == cBulkBuilder::WRITING) progress.Update(done, done);
  });
  const bool built = mBuilder.Finish();
  progress.Finish();
  mBuilder.SetProgress(nullptr);
  if (!built) error = mBuilder.GetStatus().GetMessage();
  return built;
}
