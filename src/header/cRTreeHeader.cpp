/*
 * Gives the generic tree header its R-tree part: default figures, a name chosen by variant, and an
 * owned space descriptor that is stored as the extension record. A new header starts without a
 * descriptor, so one has to be created or read before the extension can be written. Copying
 * duplicates the descriptor, which lets each header delete its own.
 */
#include "header/cRTreeHeader.h"

#include <cstdio>
#include <cstring>

namespace {

// Room for the record and the extension record of a one-dimensional space.
const int32_t SMALLEST_EXTENSION = 8;
const uint32_t HEADER_AREA_STEP = 2048;

const char* VariantName(int32_t variant) {
  switch (variant) {
    case 2:
      return "R*-Tree";
    case 1:
      return "R+-Tree";
    default:
      return "R-Tree";
  }
}

}  // namespace

cRTreeHeader::cRTreeHeader(int32_t variant) : cTreeHeader(), mSpaceDescriptor(nullptr), mVariant(variant) {
  SetDefaults();
}

cRTreeHeader::cRTreeHeader(const cRTreeHeader& other)
    : cTreeHeader(other),
      mSpaceDescriptor(other.mSpaceDescriptor ? new cSpaceDescriptor(*other.mSpaceDescriptor) : nullptr),
      mVariant(other.mVariant) {}

cRTreeHeader::~cRTreeHeader() { delete mSpaceDescriptor; }

// Runs after the base constructor and overwrites part of its unset marks. The node size, both item
// sizes and the leaf item capacity stay unset, so the item sizes must be given before capacities
// are computed.
void cRTreeHeader::SetDefaults() {
  const char* name = VariantName(mVariant);  // into the zero-filled name, so it stays terminated
  std::memcpy(mName, name, std::strlen(name));

  mRatio = 0.2f;
  mInnerItemCapacity = 30;
  mInnerFanoutCapacity = 30;
  mInnerFanoutSurplus = 0;
  mInnerExtraLinkCount = 0;
  mInnerExtraItemCount = 0;
  mLeafFanoutCapacity = 0;
  mLeafExtraItemCount = 0;
  mVersion = 0x20030808;
  mLeafExtraLinkCount = 1;
  mOverflowItemCount = 1;
  mAveragedQueryCounterCount = 4;
  mPlainQueryCounterCount = 5;
  mQueryTimerCount = 3;
  mMeasureQueryTime = true;
  mMeasureQueryCount = true;
  mMeasureCacheTime = true;
  mMeasureCacheCount = true;

  // With the 260-byte record this is 268, which the initial 2048 already covers, so the loop adds
  // a step only if either figure outgrows the area.
  const uint32_t needed = static_cast<uint32_t>(mRecordSize + SMALLEST_EXTENSION);
  while (mHeaderSize < needed) mHeaderSize += HEADER_AREA_STEP;
}

cSpaceDescriptor* cRTreeHeader::CreateSpaceDescriptor(uint32_t dimension, int32_t bitSize) {
  cSpaceDescriptor* created = new cSpaceDescriptor(dimension, bitSize, 0);
  // Pointers obtained earlier from GetSpaceDescriptor dangle from here on.
  delete mSpaceDescriptor;
  mSpaceDescriptor = created;
  return created;
}

bool cRTreeHeader::WriteExtension(cStream* stream) {
  return mSpaceDescriptor != nullptr && mSpaceDescriptor->Write(stream);
}

// An existing descriptor is read into in place, so pointers to it stay valid. One created here
// remains with the header even if the read fails.
bool cRTreeHeader::ReadExtension(cStream* stream) {
  if (mSpaceDescriptor == nullptr) mSpaceDescriptor = new cSpaceDescriptor();
  return mSpaceDescriptor->Read(stream);
}

int cRTreeHeader::PrintInfo(uint32_t rows, uint32_t nodesPerRow) const {
  cTreeHeader::PrintInfo(rows, nodesPerRow);
  const uint32_t dimension = mSpaceDescriptor ? mSpaceDescriptor->GetDimension() : 0;
  // Only dimension 0 is asked, and the figure printed is its number of bits.
  const int32_t bitSize = mSpaceDescriptor ? mSpaceDescriptor->GetBitSize(0) : 0;
  printf("Dimension:             %d\t Domains cardinality:  %d\n", static_cast<int>(dimension), bitSize);
  return printf("*******************************************************************************\n");
}
