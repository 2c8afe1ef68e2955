// The object behind a kv_builder: a bulk build of one tree file, with points checked and refused as the
// index's inserts are. A failure that ends the build (a file that cannot be written, no memory) is kept
// and answered to every later call. Used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/cIndexOptions.h"
#include "api/cPointArray.h"
#include "api/cPointCodec.h"
#include "api/cStatus.h"
#include "bulk/cBulkBuilder.h"

class cBuild {
 public:
  // A build of `path` in the space `bits`, with the node size, fill, sort memory and overwrite option of
  // `options`. An existing file is refused unless the options overwrite it.
  static cStatus Open(const std::string& path, const std::vector<uint32_t>& bits, const cIndexOptions& options,
                      std::unique_ptr<cBuild>& build);

  // Repacks the tree file `path` from its own points (cBuildRebuild.cpp): reads every point as of the last
  // commit, builds with the fill and sort memory of `options`, and puts the new tree in the file's place.
  // The file is held exclusively throughout, so no writer comes between; on any failure it is as it was.
  // `points` counts the points of the new tree.
  static cStatus Rebuild(const std::string& path, const cIndexOptions& options, uint64_t& points);

  // Adds `count` points with their values, after checking every one (a refusal adds none); `added`
  // counts the points added: all of them, or none when the call fails (a failure of the build ends it).
  cStatus Add(size_t count, const cPointArray& points, const int32_t* values, size_t& added);
  // Writes the tree and puts it in the file's place; the build is over afterwards, whatever the outcome.
  cStatus Finish();
  uint64_t GetCount() const { return mBuilder.GetPointCount(); }

 private:
  explicit cBuild(const std::string& path, const cSpaceDescriptor& space) : mPath(path), mCodec(space) {}

  // The builder's last outcome as the API's status; a failure that ended the build is kept.
  cStatus Outcome();
  // Hands the builder's progress to the function the options name, if any.
  static void Report(cBulkBuilder& builder, const cIndexOptions& options);
  // A bulk build's outcome for `path` as the API's status.
  static cStatus StatusOf(const std::string& path, const cBulkStatus& outcome);
  // What a rebuild gathered from the file: every point it stores, or the reason it holds less.
  static cStatus Gathered(const std::string& path, const cBulkBuilder& builder, uint64_t stored);
  // The build's options among the index options; an invalid argument for a fill out of range.
  static cStatus BulkOptionsOf(const cIndexOptions& options, cBulkOptions& bulk);

  std::string mPath;
  cPointCodec mCodec;
  cBulkBuilder mBuilder;
  cStatus mFailure;               // what ended the build
};
