// Index API options owned for the length of one create, open or build.
#pragma once

#include <new>

#include "kelvara_index.h"

class cOwnedOptions {
 public:
  cOwnedOptions() : mOptions(kv_options_new()) {
    if (mOptions == nullptr) throw std::bad_alloc();
  }
  cOwnedOptions(const cOwnedOptions&) = delete;
  cOwnedOptions& operator=(const cOwnedOptions&) = delete;
  ~cOwnedOptions() { kv_options_free(mOptions); }
  kv_options* Get() const { return mOptions; }

 private:
  kv_options* mOptions;
};
