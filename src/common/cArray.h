// Growable array of default-constructible values. Growth beyond the capacity allocates fresh elements
// (rounded up to a multiple of 8) and copies the old ones only on request; shrinking to 0 releases.
#pragma once

#include <cstdint>

#include "common/cAssert.h"

template <class T>
class cArray {
 public:
  cArray() = default;
  cArray(const cArray&) = delete;
  cArray& operator=(const cArray&) = delete;
  ~cArray() { delete[] mArray; }

  // Makes room for `count` elements and sets the count to it.
  void Resize(uint32_t count, bool keepOld = false) {
    if (count == 0) {
      delete[] mArray;
      mArray = nullptr;
      mCapacity = 0;
    } else if (count > mCapacity) {
      const uint32_t capacity = (count + 7u) & ~7u;
      T* fresh = new T[capacity];
      if (keepOld) {
        for (uint32_t i = 0; i < m_Count; i++) fresh[i] = mArray[i];
      }
      delete[] mArray;
      mArray = fresh;
      mCapacity = capacity;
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
  T* GetArray() { return mArray; }
  const T* GetArray() const { return mArray; }

 private:
  uint32_t mCapacity = 0;
  uint32_t m_Count = 0;
  T* mArray = nullptr;
};
