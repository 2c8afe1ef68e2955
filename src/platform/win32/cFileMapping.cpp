#include "platform/cFileMapping.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/cFaultInjector.h"

const bool cFileMapping::BLOCKS_TRUNCATION = true;  // SetEndOfFile fails while a view of the file exists

// A refusal records no system error: the reads that follow go through calls, and report their own. The
// section's handle is closed at once; the view keeps the section alive until it is unmapped.
bool cFileMapping::Map(const cPlatformFile& file, uint64_t maxBytes) {
  Unmap();
  const HANDLE handle = reinterpret_cast<HANDLE>(file.mHandle);
  LARGE_INTEGER size;
  if (!file.IsOpen() || !GetFileSizeEx(handle, &size) || size.QuadPart <= 0) return false;
  const uint64_t whole = static_cast<uint64_t>(size.QuadPart);
  const uint64_t length = whole < maxBytes ? whole : maxBytes;
  if (length == 0 || length > SIZE_MAX || cFaultInjector::Strikes(cFaultInjector::FAIL_MAP)) return false;
  const HANDLE section = CreateFileMappingA(handle, nullptr, PAGE_READONLY, static_cast<DWORD>(length >> 32),
                                           static_cast<DWORD>(length), nullptr);
  if (section == nullptr) return false;
  void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(length));
  CloseHandle(section);
  if (view == nullptr) return false;
  mBytes = static_cast<const uint8_t*>(view);
  mLength = length;
  return true;
}

void cFileMapping::Unmap() {
  if (mBytes == nullptr) return;
  UnmapViewOfFile(mBytes);
  mBytes = nullptr;
  mLength = 0;
}
