// Growable array of default-constructible values. Growth beyond the capacity allocates fresh elements
// (rounded up to a multiple of 8) and copies the old ones only on request; shrinking to 0 releases.
// Up to INLINE elements live inside the object, so a small array takes no heap block.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>

#include "common/cAssert.h"

template <class T, uint32_t INLINE = 0>
class cArray {
 public:
  cArray() = default;
  cArray(const cArray&) = delete;
  cArray& operator=(const cArray&) = delete;
  ~cArray() { ReleaseHeap(); }

  // Makes room for `count` elements and sets the count to it.
  void Resize(uint32_t count, bool keepOld = false) {
    if (count == 0) {
      ReleaseHeap();
      mArray = nullptr;
      mCapacity = 0;
    } else if (count > mCapacity) {
      Grow(count, keepOld);
    }
    m_Count = count;
  }

  T& operator[](uint32_t index) {
    KELVARA_ASSERT(index < m_Count, "Index < (int)m_Count", "common/cArray");
    return mArray[index];
  }
  const T& operator[](uint32_t index) const {
    KELVARA_ASSERT(index < m_Count, "Index < (int)m_Count", "common/cArray");
    return mArray[index];
  }

  uint32_t Count() const { return m_Count; }
  uint32_t Capacity() const { return mCapacity; }
  // Unchecked access for callers that keep their indices below the count.
  T* GetArray() { return mArray; }
  const T* GetArray() const { return mArray; }

 private:
  T* Inline() { return mInline.data(); }
  void ReleaseHeap() {
    if (mArray != Inline()) delete[] mArray;
  }

  // Only an empty array grows into the inline room, whose elements are then made afresh.
  void Grow(uint32_t count, bool keepOld) {
    const uint32_t capacity = count <= INLINE ? INLINE : (count + 7u) & ~7u;
    if (count <= INLINE) {
      for (T& element : mInline) {
        std::destroy_at(&element);
        ::new (static_cast<void*>(&element)) T();
      }
      mArray = Inline();
    } else {
      T* fresh = new T[capacity];
      if (keepOld) {
        for (uint32_t i = 0; i < m_Count; i++) fresh[i] = mArray[i];
      }
      ReleaseHeap();
      mArray = fresh;
    }
    mCapacity = capacity;
  }

  uint32_t mCapacity = 0;
  uint32_t m_Count = 0;
  T* mArray = nullptr;  // mInline, a heap block, or null while the capacity is 0
  // Last, so that the first elements share a cache line with the count and the pointer.
  std::array<T, INLINE> mInline;
};
