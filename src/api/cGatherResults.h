// The frame of the calls that answer in a results object (box and nearest-neighbour batches).
#pragma once

#include <memory>

#include "api/cBatchResults.h"
#include "api/cIndex.h"
#include "api/cStatus.h"
#include "kelvara_index.h"

// A batch call's frame: checks the handles, runs `query(results)` (answering a cStatus) on a new results
// object for `index`'s points in the word or the byte form, and hands the object to the host when the
// queries answered, also when they met damage. No exception leaves it.
template <class Query>
kv_status* GatherResults(kv_index* index, bool inWords, kv_results** results, Query query) {
  if (results == nullptr) return cStatus(KV_INVALID_ARGUMENT, "results: null").Release();
  *results = nullptr;
  if (index == nullptr) return cStatus(KV_INVALID_ARGUMENT, "index: null").Release();
  return Guarded([&] {
    std::unique_ptr<kv_results> gathered(new kv_results(reinterpret_cast<cIndex*>(index)->GetCodec(), inWords));
    const cStatus status = query(*reinterpret_cast<cIndex*>(index), *gathered);
    if (status.IsOk() || status.GetCode() == KV_CORRUPTION || status.GetCode() == KV_IO_ERROR) {
      gathered->Finish();
      *results = gathered.release();
    }
    return status;
  });
}
