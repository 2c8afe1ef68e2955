// The description of one tree: node and item sizes, the capacities derived from them, the running node and
// item counts, root and last node index, and the measurement switches. Stored at the start of the tree file
// as a fixed 260-byte record protected by a CRC-16/KERMIT checksum; the fields are public because every
// tree algorithm reads its figures from here. The record's coding lives in cTreeHeaderRecord.cpp, the sizing
// and the report in cTreeHeader.cpp.
#pragma once

#include <cstdint>

class cStream;
class cQueryStatistics;
class cTreePool;
class cNodeScratch;
class cRTreePool;

class cTreeHeader {
 public:
  static constexpr uint32_t RECORD_SIZE = 260;
  static constexpr uint32_t NAME_SIZE = 128;
  static constexpr uint32_t MAGIC = 0x12340602;
  // The words of a node record: the first holds the item count and the leaf flag; a child link takes one.
  static constexpr uint32_t NODE_FIRST_WORD_SIZE = 4;
  static constexpr uint32_t NODE_LINK_SIZE = 4;
  static constexpr uint32_t MAGIC_OFFSET = 252;
  static constexpr uint32_t CHECKSUM_OFFSET = 256;  // the checksum covers the bytes in front of it
  // Bound of the capacity searches, so that they end on any sizes: a node record passes through a memory
  // stream of this many bytes and every item takes at least one, so no usable node holds more items.
  static constexpr uint32_t MAX_ITEM_CAPACITY = 131072;

  cTreeHeader();
  // Takes the name through its terminator and every record field; not the checksum (recomputed at every
  // write) and not the memory-only pointers, which stay null.
  cTreeHeader(const cTreeHeader& other);
  cTreeHeader& operator=(const cTreeHeader&) = delete;
  virtual ~cTreeHeader() = default;

  // The derived header's extension record, stored right behind the 260-byte record.
  virtual bool WriteExtension(cStream* stream) = 0;
  virtual bool ReadExtension(cStream* stream) = 0;

  // Computes the checksum, then writes the record with one stream write.
  bool Write(cStream* stream);
  // Reads the record with one stream read; every record field takes the stored value. A short read changes
  // nothing.
  bool Read(cStream* stream);
  // The checksum the record bytes 0..255 of this header would carry.
  uint16_t ComputeChecksum() const;
  // Whether a raw 260-byte record carries the checksum of its bytes 0..255. Checked on the bytes as read,
  // since reserved bytes and the name's tail need not be zero in a file.
  static bool HasValidChecksum(const uint8_t* record);
  static bool IsValidMagic(uint32_t magic) { return magic == MAGIC; }

  // Node size from the inner capacity, leaf capacity fitted into it; returns the real leaf node size.
  uint32_t ComputeNodeSize();
  // Capacities from mNodeSize; returns the real leaf node size.
  uint32_t ComputeNodeCapacity();
  // Moves the item capacity of one kind in unit steps until its record just fits mNodeSize, within
  // 0..MAX_ITEM_CAPACITY; sizes that fit nowhere in that range leave a real size above the node size.
  uint32_t AdjustItemCapacity(bool inner);
  // Record sizes at the current capacities, in 64 bits (the stored real sizes wrap at 32).
  uint64_t InnerRecordSize() const;
  uint64_t LeafRecordSize() const;
  // Links a node record of the kind carries with `itemCount` items: an inner node always, a leaf only with a
  // fanout capacity; a negative surplus beyond the count leaves none.
  uint32_t GetLinkCount(bool isLeaf, uint32_t itemCount) const;

  uint32_t GetNodeCount() const { return mInnerNodeCount + mLeafNodeCount; }
  // Whether the query (cache) timers run: as the stored switch says, unless the tree's host holds them.
  bool TimesQueries() const { return mMeasureQueryTime && !mTimersHeld; }
  bool TimesCache() const { return mMeasureCacheTime && !mTimersHeld; }
  // Percentages of the item slots in use; 0 for a kind without nodes.
  float GetAverageUtilization() const;
  float GetInnerUtilization() const;
  float GetLeafUtilization() const;

  // Prints the generic lines of the tree statistics report on stdout, given the node cache's geometry;
  // returns the character count of the last line printed.
  virtual int PrintInfo(uint32_t rows, uint32_t nodesPerRow) const;

  void SetNodeSize(uint32_t bytes) { mNodeSize = bytes; }
  void SetNodeItemSize(uint32_t bytes) { mNodeItemSize = bytes; }
  void SetLeafNodeItemSize(uint32_t bytes) { mLeafNodeItemSize = bytes; }

  // Record fields, in record order.
  char mName[NAME_SIZE];   // NUL-terminated variant name
  float mRatio;            // stored and copied, not interpreted
  uint32_t mVersion;       // stored and copied, not interpreted
  int32_t mLastNodeIndex;  // most recently allocated node; -1 when none
  int32_t mHeight;
  uint32_t mNodeSize;  // bytes of one node slot
  uint32_t mRealInnerNodeSize;
  uint32_t mRealLeafNodeSize;
  uint32_t mLeafNodeCount;
  uint32_t mInnerNodeCount;
  uint32_t mLeafItemCount;
  uint32_t mInnerItemCount;
  int32_t mRootIndex;
  uint32_t mInnerItemCapacity;
  uint32_t mLeafItemCapacity;
  uint32_t mInnerFanoutCapacity;
  uint32_t mLeafFanoutCapacity;  // 0: leaves carry no links
  int32_t mInnerFanoutSurplus;
  int32_t mLeafFanoutSurplus;
  uint32_t mInnerExtraItemCount;
  uint32_t mLeafExtraItemCount;
  uint32_t mInnerExtraLinkCount;
  uint32_t mLeafExtraLinkCount;
  uint32_t mNodeItemSize;       // bytes of one inner item record
  uint32_t mLeafNodeItemSize;   // bytes of one leaf item record
  uint32_t mOverflowItemCount;  // item slots a node object holds beyond its record
  uint32_t mAveragedQueryCounterCount;
  uint32_t mPlainQueryCounterCount;
  uint32_t mQueryTimerCount;
  bool mMeasureQueryTime;
  bool mMeasureQueryCount;
  bool mMeasureCacheTime;
  bool mMeasureCacheCount;
  uint32_t mHeaderSize;  // bytes of the header area in front of the node slots
  uint32_t mMagic;
  uint16_t mChecksum;

  // Memory only.
  int32_t mRecordSize;
  cQueryStatistics* mQueryStatistics;  // the owning tree's
  cTreePool* mTreePool;
  cNodeScratch* mNodeScratch;  // the tree pool's objects of the node algorithms
  cRTreePool* mValuePool;
  bool mTimersHeld;  // no timer runs, whatever the switches say: the host reads none (never stored)

 private:
  // The record bytes of the fields; the name's bytes after its terminator and the reserved bytes are zero.
  void StoreRecord(uint8_t* record) const;
  void LoadRecord(const uint8_t* record);
};
