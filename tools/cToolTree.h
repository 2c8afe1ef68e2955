// The tool's hold on one tree file, through the index API (kelvara_index.h) as every new host holds one:
// the file's space comes from the file and coordinates of any width pass exactly.
#pragma once

#include <cstdint>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "cCommand.h"
#include "cCoordinate.h"
#include "kelvara_index.h"

struct cCacheGeometry {
  int32_t mRows = 1024;
  int32_t mNodesPerRow = 4;
};

// How create sizes the nodes: by bytes, by inner item capacity, or (both 0) the default capacity of 30.
struct cNodeSizing {
  uint32_t mNodeSize = 0;
  uint32_t mInnerCapacity = 0;
};

class cToolTree {
 public:
  cToolTree() = default;
  cToolTree(const cToolTree&) = delete;
  cToolTree& operator=(const cToolTree&) = delete;
  ~cToolTree();  // closes

  // Creates (or truncates) `path` with an empty tree of the space `bits` (one bit width per dimension).
  bool Create(const std::string& path, const std::vector<uint32_t>& bits, const cNodeSizing& sizing,
              const cCacheGeometry& cache, bool overwrite, std::string& error);
  bool Open(const std::string& path, bool readOnly, const cCacheGeometry& cache, std::string& error);
  // Commits, closes and releases everything; false when the library reported a failure (its message in
  // `error`).
  bool Close(std::string& error);
  bool Close();
  // Commits every change since the last commit; false with the library's message in `error`.
  bool Flush(std::string& error);
  // Closes without committing: the file goes back to its last commit, byte for byte.
  bool Rollback(std::string& error);

  bool Insert(const tPoint& point, int32_t value, std::string& error);
  // The values stored at the point or inside the box, into `values`; false when the query met damage, with
  // the library's message in `error` and what the intact part of the tree holds in `values`.
  bool Find(const tPoint& point, std::vector<int32_t>& values, std::string& error);
  bool Range(const tPoint& low, const tPoint& high, std::vector<int32_t>& values, std::string& error);
  // Every point inside the box, in the byte form, to `visitor` with its value; as Range otherwise.
  bool Visit(const tPoint& low, const tPoint& high, kv_byte_visitor visitor, void* context, uint64_t& found,
             std::string& error);
  // The API's nearest-neighbour query at `point`; the status and `*results` as kv_nearest_bytes gives them.
  kv_status* Nearest(const tPoint& point, const kv_nearest_options* options, kv_results** results);
  // Deletes the items of the point that carry `value`, or every item inside the box; `removed` counts them.
  // False with the library's message in `error`.
  bool Delete(const tPoint& point, int32_t value, uint64_t& removed, std::string& error);
  bool DeleteBox(const tPoint& low, const tPoint& high, uint64_t& removed, std::string& error);

  // Appends `point` to `bytes` in the byte form of the tree's space, as the batch calls take points.
  void AppendBytes(const tPoint& point, std::vector<uint8_t>& bytes) const;

  // The exit status for the last failure a call reported.
  int GetFailureExit() const { return ExitCodeOf(mFailure); }
  // True when the last failure was a create finding the file already there.
  bool FailedOnExistingFile() const { return mFailureSystemError == EEXIST; }
  // The exit status for a failure of `code`.
  static int ExitCodeOf(kv_code code);

  // The API's node walk (kv_walk) of the open tree; false with its message in `error` when the walk met
  // damage (the nodes visited are then not all) or failed.
  bool Walk(uint32_t levels, bool withPoints, kv_node_visitor visitor, void* context, std::string& error);
  // The smallest box holding every point (kv_bounds); `empty` for a tree without points. False with the
  // library's message in `error` when the root cannot be read.
  bool Bounds(tPoint& low, tPoint& high, bool& empty, std::string& error);
  // The tree check (kv_check): true for a sound tree; else false, with the problems found one an entry of
  // `problems`, or none and the reason in `error` when the check itself failed.
  bool Check(std::vector<std::string>& problems, std::string& error);

  // One bit width per dimension.
  const std::vector<uint32_t>& GetBits() const { return mBits; }
  const std::string& GetPath() const { return mPath; }
  // The open index, for the API's figures of its space, layout and cache.
  kv_index* GetIndex() const { return mIndex; }
  // The cache geometry the tree was opened or created with.
  const cCacheGeometry& GetCache() const { return mCache; }
  // Every open from now on waits so long for a writer's commit, and a commit for the queries under way.
  void SetBusyTimeout(uint32_t milliseconds) { mBusyTimeout = milliseconds; }
  // Every read-only open from now on reads the nodes its cache misses from a view of up to `bytes` of the
  // file (kv_options_set_map_bytes; 0: read calls).
  void SetMapBytes(uint64_t bytes) { mMapBytes = bytes; }

 private:
  // Takes the index an open or create made, or says why there is none.
  bool Take(kv_status* status, kv_index* index, const std::string& path, const cCacheGeometry& cache,
            std::string& error);
  // Keeps `code` as the last failure and `message` in `error`; false.
  bool Fail(kv_code code, const std::string& message, std::string& error);
  // Forgets the index its last call `status` released; as Succeeded.
  bool Release(kv_status* status, std::string& error);
  // True for a null status; else false with its message in `error` and its code kept. The status is released.
  bool Succeeded(kv_status* status, std::string& error);
  // `point` in the byte form of the tree's space, in place of what `bytes` held.
  const uint8_t* Encode(const tPoint& point, std::vector<uint8_t>& bytes) const;

  kv_index* mIndex = nullptr;
  kv_code mFailure = KV_OK;  // of the last call that failed
  int mFailureSystemError = 0;  // the system's code of that failure, 0 when none
  std::vector<uint32_t> mBits;
  std::string mPath;
  cCacheGeometry mCache;
  std::vector<uint8_t> mLow, mHigh;  // corners in the byte form
  uint32_t mBusyTimeout = 5000;      // milliseconds
  uint64_t mMapBytes = 0;            // see SetMapBytes
};
