// cTreeHeader's 260-byte record: the layout of its fields, their little-endian coding and the checksum.
#include <cstring>

#include "common/cCoding.h"
#include "common/cCrc16.h"
#include "header/cTreeHeader.h"
#include "stream/cStream.h"

namespace {

// The name has to end by offset 132, where the first field behind it starts, so at most 128 bytes
// fit between the two.
const uint32_t NAME_OFFSET = 4;

// Stores one field little-endian at its record offset.
struct cFieldStore {
  uint8_t* mRecord;
  void operator()(uint32_t offset, uint32_t value) const { EncodeFixed32(mRecord + offset, value); }
  // The cast wraps modulo 2^32, so -1 is stored as four FF bytes and the load turns it back into
  // -1.
  void operator()(uint32_t offset, int32_t value) const { (*this)(offset, static_cast<uint32_t>(value)); }
  void operator()(uint32_t offset, float value) const {
    uint32_t bits;
    // Copies the bit pattern, because reading a float through an integer pointer breaks the
    // aliasing rules. 1.0f becomes 0x3F800000, stored as 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    (*this)(offset, bits);
  }
  void operator()(uint32_t offset, uint16_t value) const { EncodeFixed16(mRecord + offset, value); }
  void operator()(uint32_t offset, bool value) const { mRecord[offset] = value ? 1 : 0; }
};

// Loads one field from its record offset.
struct cFieldLoad {
  const uint8_t* mRecord;
  void operator()(uint32_t offset, uint32_t& value) const { value = DecodeFixed32(mRecord + offset); }
  void operator()(uint32_t offset, int32_t& value) const {
    // An int32_t cannot bind to the uint32_t& overload, so the value passes through an unsigned
    // local.
    uint32_t bits;
    (*this)(offset, bits);
    value = static_cast<int32_t>(bits);
  }
  void operator()(uint32_t offset, float& value) const {
    uint32_t bits;
    (*this)(offset, bits);
    std::memcpy(&value, &bits, sizeof value);
  }
  void operator()(uint32_t offset, uint16_t& value) const { value = DecodeFixed16(mRecord + offset); }
  // Any nonzero byte loads as true, so a 2 read here is stored back as 1.
  void operator()(uint32_t offset, bool& value) const { value = mRecord[offset] != 0; }
};

// Every record field behind the name, with its record offset: the one place the layout is written down.
template <class Header, class Coder>
void ForEachField(Header& header, const Coder& coder) {
  // The member's declared type picks the coder's overload and with it the width on disk, so
  // changing a member's type in cTreeHeader changes the format. Header deduces as const when
  // storing and as non-const when loading.
  coder(132, header.mRatio);
  coder(136, header.mVersion);
  coder(140, header.mLastNodeIndex);
  coder(144, header.mHeight);
  coder(148, header.mNodeSize);
  coder(152, header.mRealInnerNodeSize);
  coder(156, header.mRealLeafNodeSize);
  coder(160, header.mLeafNodeCount);
  coder(164, header.mInnerNodeCount);
  coder(168, header.mLeafItemCount);
  coder(172, header.mInnerItemCount);
  coder(176, header.mRootIndex);
  coder(180, header.mInnerItemCapacity);
  coder(184, header.mLeafItemCapacity);
  coder(188, header.mInnerFanoutCapacity);
  coder(192, header.mLeafFanoutCapacity);
  coder(196, header.mInnerFanoutSurplus);
  coder(200, header.mLeafFanoutSurplus);
  coder(204, header.mInnerExtraItemCount);
  coder(208, header.mLeafExtraItemCount);
  coder(212, header.mInnerExtraLinkCount);
  coder(216, header.mLeafExtraLinkCount);
  coder(220, header.mNodeItemSize);
  coder(224, header.mLeafNodeItemSize);
  coder(228, header.mOverflowItemCount);
  coder(232, header.mAveragedQueryCounterCount);
  coder(236, header.mPlainQueryCounterCount);
  coder(240, header.mQueryTimerCount);
  // These four lie one byte apart and must stay bools: a wider type would spill into its
  // neighbour.
  coder(244, header.mMeasureQueryTime);
  coder(245, header.mMeasureQueryCount);
  coder(246, header.mMeasureCacheTime);
  coder(247, header.mMeasureCacheCount);
  coder(248, header.mHeaderSize);
  coder(cTreeHeader::MAGIC_OFFSET, header.mMagic);
  coder(cTreeHeader::CHECKSUM_OFFSET, header.mChecksum);
}

// Covers the bytes in front of CHECKSUM_OFFSET only, so neither the stored checksum nor the
// journal's mark at offset 258 affects the result.
uint16_t RecordChecksum(const uint8_t* record) {
  return Crc16Kermit(record, static_cast<uint16_t>(cTreeHeader::CHECKSUM_OFFSET), 0);
}

}  // namespace

// The record holds exactly the fields a copy takes, and stores the name only through its terminator.
cTreeHeader::cTreeHeader(const cTreeHeader& other) : cTreeHeader() {
  uint8_t record[RECORD_SIZE];
  // The delegated default constructor has already set the members that the record does not carry.
  other.StoreRecord(record);
  LoadRecord(record);
  mChecksum = 0;  // recomputed at every write
}

void cTreeHeader::StoreRecord(uint8_t* record) const {
  // The checksum runs over gaps and over the bytes behind the name's terminator as well, so they
  // must be zero for equal headers to give equal records.
  std::memset(record, 0, RECORD_SIZE);
  const void* terminator = std::memchr(mName, 0, NAME_SIZE);
  // "ab" gives 3 bytes, terminator included; a name that fills the array without one is copied
  // whole.
  const size_t nameBytes = terminator ? static_cast<const char*>(terminator) - mName + 1 : NAME_SIZE;
  std::memcpy(record + NAME_OFFSET, mName, nameBytes);
  ForEachField(*this, cFieldStore{record});
}

void cTreeHeader::LoadRecord(const uint8_t* record) {
  std::memcpy(mName, record + NAME_OFFSET, NAME_SIZE);
  ForEachField(*this, cFieldLoad{record});
}

// Whatever mChecksum holds at the time makes no difference, as its field lies outside the range
// summed.
uint16_t cTreeHeader::ComputeChecksum() const {
  uint8_t record[RECORD_SIZE];
  StoreRecord(record);
  return RecordChecksum(record);
}

// Works on raw bytes, so a record can be judged before LoadRecord overwrites any member.
bool cTreeHeader::HasValidChecksum(const uint8_t* record) {
  uint16_t stored;
  cFieldLoad{record}(CHECKSUM_OFFSET, stored);
  return stored == RecordChecksum(record);
}

bool cTreeHeader::Write(cStream* stream) {
  uint8_t record[RECORD_SIZE];
  StoreRecord(record);
  // The checksum is taken from the finished record, then only its own field is patched. mChecksum
  // changes even when the stream write fails.
  mChecksum = RecordChecksum(record);
  cFieldStore{record}(CHECKSUM_OFFSET, mChecksum);
  return stream->Write(record, RECORD_SIZE);
}

bool cTreeHeader::Read(cStream* stream) {
  uint8_t record[RECORD_SIZE];
  // A failed read leaves the header's members as they were. The checksum is not compared here;
  // HasValidChecksum does that on the raw record.
  if (!stream->Read(record, RECORD_SIZE)) return false;
  LoadRecord(record);
  return true;
}
