/*
 * Pins the stored form of the tree header byte by byte: a 260-byte record with fixed little-endian
 * offsets, followed by an extension holding the space descriptor. A fixture fills the fields with
 * distinct values, writes them to a memory stream and compares raw bytes, so a moved field or
 * changed byte order shows up. Reading only restores what is stored; magic and checksum are judged
 * by separate functions. Header and extension must be read in the order they were written, since
 * they share one stream cursor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "header/cRTreeHeader.h"
#include "common/cCrc16.h"
#include "stream/cCharStream.h"

namespace {

uint32_t Word(const uint8_t* bytes, uint32_t offset) {
  // Bytes are promoted to int, where a top byte of 0x80 or more shifted by 24 would not fit. The
  // cast makes that last shift unsigned.
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint16_t Half(const uint8_t* bytes, uint32_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

struct UnsignedField {
  uint32_t offset;
  uint32_t cTreeHeader::*field;
};
// Offsets of the unsigned 32-bit fields. The gaps belong to other kinds: reserved bytes at 0, the
// name at 4, the ratio at 132, signed fields at 140, 144, 176, 196 and 200, four flag bytes at
// 244, the checksum at 256 and reserved bytes at 258. A new field must keep these offsets, or
// existing files read wrongly.
const UnsignedField kUnsignedFields[] = {{136, &cTreeHeader::mVersion},
                                         {148, &cTreeHeader::mNodeSize},
                                         {152, &cTreeHeader::mRealInnerNodeSize},
                                         {156, &cTreeHeader::mRealLeafNodeSize},
                                         {160, &cTreeHeader::mLeafNodeCount},
                                         {164, &cTreeHeader::mInnerNodeCount},
                                         {168, &cTreeHeader::mLeafItemCount},
                                         {172, &cTreeHeader::mInnerItemCount},
                                         {180, &cTreeHeader::mInnerItemCapacity},
                                         {184, &cTreeHeader::mLeafItemCapacity},
                                         {188, &cTreeHeader::mInnerFanoutCapacity},
                                         {192, &cTreeHeader::mLeafFanoutCapacity},
                                         {204, &cTreeHeader::mInnerExtraItemCount},
                                         {208, &cTreeHeader::mLeafExtraItemCount},
                                         {212, &cTreeHeader::mInnerExtraLinkCount},
                                         {216, &cTreeHeader::mLeafExtraLinkCount},
                                         {220, &cTreeHeader::mNodeItemSize},
                                         {224, &cTreeHeader::mLeafNodeItemSize},
                                         {228, &cTreeHeader::mOverflowItemCount},
                                         {232, &cTreeHeader::mAveragedQueryCounterCount},
                                         {236, &cTreeHeader::mPlainQueryCounterCount},
                                         {240, &cTreeHeader::mQueryTimerCount},
                                         {248, &cTreeHeader::mHeaderSize},
                                         {252, &cTreeHeader::mMagic}};

// A header whose every 32-bit field holds a value of its own, so that a field at a wrong offset shows.
struct DistinctFields : ::testing::Test {
  DistinctFields() {
    header.CreateSpaceDescriptor(3, 20);
    uint32_t value = 0x01020300;
    // Gives 0x01020301, 0x01020302 and so on. Two swapped fields differ in the low byte, and a
    // reversed byte order differs as well. This also overwrites the magic, so the fixture's header
    // is not a valid one by IsValidMagic.
    for (const UnsignedField& f : kUnsignedFields) header.*f.field = ++value;
    header.mLastNodeIndex = -2;
    header.mHeight = 7;
    header.mRootIndex = -3;
    header.mInnerFanoutSurplus = -4;
    header.mLeafFanoutSurplus = -5;
    header.mRatio = 0.5f;
    // One flag is false among true ones, so its place among the four flag bytes can be told.
    header.mMeasureQueryCount = false;
  }
  // The record as Write puts it into a fresh memory stream.
  std::vector<uint8_t> Record() {
    cCharStream stream;
    // Write also stores the new checksum in the header itself, which WrittenChecksum relies on.
    EXPECT_TRUE(header.Write(&stream));
    EXPECT_EQ(stream.GetLength(), cTreeHeader::RECORD_SIZE);
    return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
  }
  uint16_t WrittenChecksum() {
    Record();
    return header.mChecksum;
  }

  cRTreeHeader header;
};

}  // namespace

TEST(Crc16Kermit, MatchesTheCheckValueAndChains) {
  const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16Kermit(text, 9, 0), 0x2189);
  // Feeding the result of the first four bytes in as the start value must equal one pass over
  // nine, so a record can be checked in pieces.
  EXPECT_EQ(Crc16Kermit(text + 4, 5, Crc16Kermit(text, 4, 0)), 0x2189);
  // No bytes means the start value comes back unchanged.
  EXPECT_EQ(Crc16Kermit(text, 0, 0xBEEF), 0xBEEF);
  const uint8_t zero = 0;
  // A zero byte on a zero start stays 0: nothing is mixed in at the beginning or end, so leading
  // zero bytes leave no trace in the checksum.
  EXPECT_EQ(Crc16Kermit(&zero, 1, 0), 0);
}

TEST_F(DistinctFields, EveryFieldSitsLittleEndianAtItsRecordOffset) {
  const std::vector<uint8_t> record = Record();
  for (const UnsignedField& f : kUnsignedFields) EXPECT_EQ(Word(record.data(), f.offset), header.*f.field) << f.offset;

  EXPECT_EQ(Word(record.data(), 140), static_cast<uint32_t>(-2));  // mLastNodeIndex
  EXPECT_EQ(Word(record.data(), 144), 7u);                         // mHeight
  EXPECT_EQ(Word(record.data(), 176), static_cast<uint32_t>(-3));  // mRootIndex
  EXPECT_EQ(Word(record.data(), 196), static_cast<uint32_t>(-4));  // mInnerFanoutSurplus
  EXPECT_EQ(Word(record.data(), 200), static_cast<uint32_t>(-5));  // mLeafFanoutSurplus
  // One half has sign 0 and biased exponent 126, and 126 << 23 is 0x3F000000.
  EXPECT_EQ(Word(record.data(), 132), 0x3F000000u);                // mRatio 0.5 as IEEE single
  // The single 0 is mMeasureQueryCount, the second flag byte.
  const uint8_t flags[] = {1, 0, 1, 1};
  EXPECT_EQ(std::memcmp(record.data() + 244, flags, 4), 0);
  EXPECT_EQ(Half(record.data(), 256), header.mChecksum);
}

TEST_F(DistinctFields, NameReservedBytesAndNameTailAreWrittenAsZero) {
  // The name starts at offset 4, so this stray byte would land at 24. Writing the whole buffer as
  // it stands would let leftover memory into the file and the checksum.
  header.mName[20] = 'x';  // behind the terminator
  const std::vector<uint8_t> record = Record();
  EXPECT_EQ(Word(record.data(), 0), 0u);
  EXPECT_EQ(std::memcmp(record.data() + 4, "R-Tree", 7), 0);
  for (uint32_t i = 4 + 7; i < 4 + 128; i++) EXPECT_EQ(record[i], 0) << i;
  EXPECT_EQ(Half(record.data(), 258), 0);
}

TEST_F(DistinctFields, WriteStoresTheChecksumOfTheFirst256Bytes) {
  const std::vector<uint8_t> record = Record();
  // The checked range ends right before the checksum at 256, so the stored value never feeds into
  // itself.
  EXPECT_EQ(header.mChecksum, Crc16Kermit(record.data(), 256, 0));
  EXPECT_EQ(header.mChecksum, header.ComputeChecksum());
  EXPECT_TRUE(cTreeHeader::HasValidChecksum(record.data()));
}

TEST_F(DistinctFields, ChecksumFollowsTheFieldsButNotItsOwnBytes) {
  const uint16_t original = WrittenChecksum();
  EXPECT_EQ(WrittenChecksum(), original);
  // A wrong old checksum in the header must not influence the next one.
  header.mChecksum = static_cast<uint16_t>(original + 1);
  EXPECT_EQ(WrittenChecksum(), original);
  EXPECT_EQ(cRTreeHeader(header).ComputeChecksum(), original);

  const struct {
    const char* what;
    void (*change)(cTreeHeader&);
  } changes[] = {{"ratio", [](cTreeHeader& h) { h.mRatio = 0.25f; }},
                 {"count", [](cTreeHeader& h) { h.mLeafItemCount++; }},
                 {"flag", [](cTreeHeader& h) { h.mMeasureCacheCount = false; }},
                 {"name", [](cTreeHeader& h) { h.mName[0] = 'Q'; }},
                 {"magic", [](cTreeHeader& h) { h.mMagic ^= 1; }}};
  for (const auto& c : changes) {
    // Each change is made on a fresh copy, so the five differences cannot add up or cancel out.
    cRTreeHeader changed(header);
    c.change(changed);
    EXPECT_NE(changed.ComputeChecksum(), original) << c.what;
  }
}

TEST_F(DistinctFields, RawRecordChecksumDetectsChangedBytesOnly) {
  std::vector<uint8_t> record = Record();
  // Damage in the last two bytes goes unnoticed by design of the range, which covers 0 to 255.
  record[258] ^= 0xFF;  // reserved, outside the checked bytes
  EXPECT_TRUE(cTreeHeader::HasValidChecksum(record.data()));
  record[0] ^= 0x01;  // reserved, inside the checked bytes
  EXPECT_FALSE(cTreeHeader::HasValidChecksum(record.data()));
  // Undoing the flip leaves the stored checksum as the only difference for the last check.
  record[0] ^= 0x01;
  record[256] ^= 0x01;
  EXPECT_FALSE(cTreeHeader::HasValidChecksum(record.data()));
}

TEST(TreeHeaderMagic, OnlyTheFormatMagicIsValid) {
  EXPECT_TRUE(cTreeHeader::IsValidMagic(0x12340602));
  // The same four bytes in reverse order: a magic read with the wrong byte order is rejected.
  EXPECT_FALSE(cTreeHeader::IsValidMagic(0x02063412));
  EXPECT_FALSE(cTreeHeader::IsValidMagic(0));
}

TEST_F(DistinctFields, ReadRestoresEveryRecordFieldAndLeavesMemoryOnlyMembers) {
  cCharStream stream;
  ASSERT_TRUE(header.Write(&stream));
  // Writing left the cursor behind the record, so reading has to go back to the start.
  stream.SetPosition(0);

  // Built as the other variant, whose name is R+-Tree. Finding R-Tree afterwards shows that the
  // name came from the record.
  cRTreeHeader read(1);
  int sentinel = 0;
  // A marker address that is only compared. The pool pointer has no place in the record, so Read
  // must leave it alone.
  read.mTreePool = reinterpret_cast<cTreePool*>(&sentinel);
  ASSERT_TRUE(read.Read(&stream));
  EXPECT_EQ(stream.GetCursor(), 260u);

  for (const UnsignedField& f : kUnsignedFields) EXPECT_EQ(read.*f.field, header.*f.field) << f.offset;
  EXPECT_STREQ(read.mName, "R-Tree");
  EXPECT_EQ(read.mLastNodeIndex, -2);
  EXPECT_EQ(read.mHeight, 7);
  EXPECT_EQ(read.mRootIndex, -3);
  EXPECT_EQ(read.mInnerFanoutSurplus, -4);
  EXPECT_EQ(read.mLeafFanoutSurplus, -5);
  EXPECT_FLOAT_EQ(read.mRatio, 0.5f);
  EXPECT_TRUE(read.mMeasureQueryTime);
  EXPECT_FALSE(read.mMeasureQueryCount);
  EXPECT_EQ(read.mChecksum, header.mChecksum);
  EXPECT_EQ(read.mTreePool, reinterpret_cast<cTreePool*>(&sentinel));
  EXPECT_EQ(read.mRecordSize, 260);
}

// Read succeeds on a damaged record. Code that opens a file must therefore call HasValidChecksum
// and IsValidMagic itself.
TEST_F(DistinctFields, ReadTakesTheStoredMagicAndChecksumUnchecked) {
  std::vector<uint8_t> record = Record();
  // Offset 252 holds the lowest byte of the magic, hence the mask 0xFFFFFF00 below.
  record[252] = 0x99;
  record[256] ^= 0xFF;
  cCharStream stream;
  stream.Write(record.data(), static_cast<uint32_t>(record.size()));
  stream.SetPosition(0);

  cRTreeHeader read;
  ASSERT_TRUE(read.Read(&stream));
  EXPECT_EQ(read.mMagic, (header.mMagic & 0xFFFFFF00u) | 0x99);
  EXPECT_EQ(read.mChecksum, header.mChecksum ^ 0xFF);
}

TEST_F(DistinctFields, ShortRecordFailsAndLeavesTheHeaderAsItWas) {
  std::vector<uint8_t> record = Record();
  cCharStream stream;
  // One byte short of 260. The missing byte is only a reserved one, yet the read fails, and the
  // defaults checked below show that no field was taken over before the failure.
  stream.Write(record.data(), 259);
  stream.SetPosition(0);

  cRTreeHeader read;
  EXPECT_FALSE(read.Read(&stream));
  EXPECT_EQ(read.mNodeSize, 0xFFFFFFFFu);
  EXPECT_EQ(read.mMagic, cTreeHeader::MAGIC);
}

TEST(HeaderExtension, DescriptorRecordIsTheDimensionThenOneWordPerBitSize) {
  const struct {
    uint32_t dimension;
    std::vector<uint8_t> bytes;
  } cases[] = {{0, {0, 0, 0, 0}}, {3, {3, 0, 0, 0, 20, 0, 0, 0, 9, 0, 0, 0, 20, 0, 0, 0}}};
  for (const auto& c : cases) {
    cRTreeHeader header;
    // With dimension 0, index 1 is outside the space and the call changes nothing, so the same
    // line serves both cases.
    header.CreateSpaceDescriptor(c.dimension, 20)->SetBitSize(1, 9);
    cCharStream stream;
    EXPECT_TRUE(header.WriteExtension(&stream)) << c.dimension;
    EXPECT_EQ(std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength()), c.bytes)
        << c.dimension;
  }
}

TEST(HeaderExtension, WriteWithoutADescriptorFails) {
  cRTreeHeader header;
  cCharStream stream;
  EXPECT_FALSE(header.WriteExtension(&stream));
  // The failure comes before the first byte, so the stream is not left with half an extension.
  EXPECT_EQ(stream.GetLength(), 0u);
}

TEST(HeaderExtension, ReadCreatesTheMissingDescriptor) {
  cRTreeHeader source;
  source.CreateSpaceDescriptor(2, 11);
  cCharStream stream;
  ASSERT_TRUE(source.WriteExtension(&stream));
  stream.SetPosition(0);

  cRTreeHeader header;
  ASSERT_TRUE(header.ReadExtension(&stream));
  ASSERT_NE(header.GetSpaceDescriptor(), nullptr);
  EXPECT_TRUE(header.GetSpaceDescriptor()->IsSameSpace(*source.GetSpaceDescriptor()));
}

TEST(HeaderExtension, FailedReadStillLeavesTheHeaderOwningADescriptor) {
  cCharStream empty;
  cRTreeHeader header;
  // The descriptor is created before the stream is read. After a failure it is there with
  // dimension 0, so a non-null descriptor does not mean that the read succeeded.
  EXPECT_FALSE(header.ReadExtension(&empty));
  ASSERT_NE(header.GetSpaceDescriptor(), nullptr);
  EXPECT_EQ(header.GetSpaceDescriptor()->GetDimension(), 0u);
}

TEST(HeaderExtension, ReadIntoAnExistingDescriptorOverwritesItInPlace) {
  // The stored space once has the same dimension as the existing descriptor and once a larger one,
  // 5 against 3, so the descriptor has to grow without being replaced.
  for (uint32_t storedDimension : {3u, 5u}) {
    cRTreeHeader source;
    source.CreateSpaceDescriptor(storedDimension, 7)->SetBitSize(2, 40);
    cCharStream stream;
    ASSERT_TRUE(source.WriteExtension(&stream));
    stream.SetPosition(0);

    cRTreeHeader header;
    cSpaceDescriptor* existing = header.CreateSpaceDescriptor(3, 64);
    ASSERT_TRUE(header.ReadExtension(&stream)) << storedDimension;
    // Items hold a pointer to the header's descriptor. Keeping the same object means such pointers
    // stay valid across a read.
    EXPECT_EQ(header.GetSpaceDescriptor(), existing) << storedDimension;
    EXPECT_TRUE(existing->IsSameSpace(*source.GetSpaceDescriptor())) << storedDimension;
  }
}

TEST(HeaderArea, HeaderAndExtensionRoundTripThroughOneStream) {
  cRTreeHeader source(1);
  source.CreateSpaceDescriptor(4, 16);
  source.SetNodeItemSize(16);
  source.SetLeafNodeItemSize(12);
  // Runs after both item sizes are set, since node size and leaf capacity are derived from them.
  source.ComputeNodeSize();
  cCharStream stream;
  ASSERT_TRUE(source.Write(&stream));
  ASSERT_TRUE(source.WriteExtension(&stream));
  // 260 for the record, 4 for the dimension and 4 for each of the four widths: 280 bytes, with no
  // padding between the parts.
  EXPECT_EQ(stream.GetLength(), 260u + 4 + 4 * 4);
  stream.SetPosition(0);

  cRTreeHeader read;
  // Read stops exactly at byte 260, which is where ReadExtension picks up; no repositioning is
  // needed between them.
  ASSERT_TRUE(read.Read(&stream));
  ASSERT_TRUE(read.ReadExtension(&stream));
  EXPECT_STREQ(read.mName, "R+-Tree");
  EXPECT_EQ(read.mNodeSize, source.mNodeSize);
  EXPECT_EQ(read.mLeafItemCapacity, source.mLeafItemCapacity);
  EXPECT_TRUE(read.GetSpaceDescriptor()->IsSameSpace(*source.GetSpaceDescriptor()));
}
