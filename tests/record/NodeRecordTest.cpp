/*
 * Checks cNodeRecord, a tree node kept as bytes, against the node objects it is encoded from. A
 * bench fills a node or leaf with random or ordered items, gives a record its bytes, and the test
 * encodes the one into the other; then the same question goes to both, and the plain loop over the
 * objects gives the expected answer. Queries, changes in place, the soundness check, bounding
 * boxes and scans guided by a sketch are covered this way. Most tests run over a table of
 * dimensions and coordinate widths. The random numbers are seeded from the width, so a failure can
 * be repeated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "NodeAlgorithmSupport.h"
#include "record/cCornerChoice.h"
#include "record/cNodeRecord.h"
#include "record/cNodeSketch.h"
#include "record/cQueryResult.h"
#include "record/cRecordSink.h"
#include "record/cRecordLayout.h"
#include "common/cHyperRectangle.h"

namespace {

// Used both as the header's node size and as the size told to the records, and byte comparisons
// run over all of it.
const uint32_t NODE_SIZE = 8192;

// A space of `dimension` coordinates, each `bits` wide, with node records of NODE_SIZE bytes.
class cRecordBench {
 public:
  // Both capacities of the inner bench get the same value. The seed is the coordinate width, so
  // equal spaces give equal data in each run. Records are given the addresses of the header and
  // the layout, so the bench must outlive them.
  cRecordBench(uint32_t dimension, int32_t bits, uint32_t capacity = 20)
      : mBench(dimension, bits, capacity, capacity), mRandom(bits) {
    mBench.mHeader.mNodeSize = NODE_SIZE;
    mLayout.Init(*mBench.mHeader.GetSpaceDescriptor());
  }

  // Coordinates among a few values, so that corners coincide and bounds are met exactly, or any value.
  void SetRandom(cTuple& tuple, bool few) {
    for (uint32_t d = 0; d < tuple.GetDimension(); d++) {
      cBitString& number = tuple.GetValue(d);
      for (uint32_t w = 0; w < number.GetWordCount(); w++) number.SetWord(w, few ? mRandom() % 4 : mRandom());
      // A random word fills all its bits, so those beyond the coordinate's width are cleared in
      // the last word.
      number.SetWord(number.GetWordCount() - 1, number.GetWord(number.GetWordCount() - 1) & number.GetLastWordMask());
    }
  }
  // An ordered box with random corners.
  void SetRandomBox(cTuple& low, cTuple& high, bool few) {
    SetRandom(low, few);
    SetRandom(high, few);
    for (uint32_t d = 0; d < low.GetDimension(); d++) {
      // The swap is made per dimension, since a box needs low <= high in each one. The corners may
      // therefore mix coordinates of both random points.
      if (low.GetValue(d) > high.GetValue(d)) std::swap(low.GetValue(d), high.GetValue(d));
    }
  }
  void Record(cNodeRecord& record, bool isLeaf) {
    // The buffer is longer than the size told to the record by READ_SLACK. It is filled with
    // zeros, and growing the deque does not move the earlier vectors, so the pointers given to
    // earlier records stay valid.
    mRooms.emplace_back(NODE_SIZE + cNodeRecord::READ_SLACK);
    record.Init(&mBench.mHeader, &mLayout, isLeaf, mRooms.back().data(), NODE_SIZE);
  }
  // `count` random boxes linking to 100, 101, ...
  void FillNode(tInnerNode& node, uint32_t count, bool few) {
    node.Init(&mBench.mHeader, false);
    cRTreeItem entry;
    entry.Resize(&mBench.mHeader);
    for (uint32_t i = 0; i < count; i++) {
      SetRandomBox(entry.GetTuple(), entry.GetSecondTuple(), few);
      node.AddItem(entry, 100 + i);
    }
  }
  // `count` boxes along the diagonal, in its order, as a packed node holds them: box i spans a step from
  // i steps in every dimension.
  void FillNodeAlong(tInnerNode& node, uint32_t count) {
    node.Init(&mBench.mHeader, false);
    cRTreeItem entry;
    entry.Resize(&mBench.mHeader);
    for (uint32_t i = 0; i < count; i++) {
      // With count + 1 steps, the last box ends at count of count + 1, inside the space. The high
      // corner of box i equals the low corner of box i + 1, so neighbours touch and a query on
      // that corner meets both.
      SetAlong(entry.GetTuple(), i, count + 1);
      SetAlong(entry.GetSecondTuple(), i + 1, count + 1);
      node.AddItem(entry, 100 + i);
    }
  }
  // `count` points along the diagonal, in its order, with the values 0, 1, ...
  void FillLeafAlong(cRTreeLeafNode& leaf, uint32_t count) {
    leaf.Init(&mBench.mHeader, true);
    cRTreeLeafItem point(&mBench.mHeader);
    for (uint32_t i = 0; i < count; i++) {
      // Narrow coordinates make neighbours coincide: with a greatest value of 127 and 201 points,
      // steps 0 and 1 both give 0.
      SetAlong(point.GetTuple(), i, count);
      point.mData = static_cast<int32_t>(i);
      leaf.AppendItem(point, 0);
    }
  }
  // Every coordinate at `step` of `steps` across its width (of at most 32 bits).
  void SetAlong(cTuple& tuple, uint32_t step, uint32_t steps) {
    for (uint32_t d = 0; d < tuple.GetDimension(); d++) {
      // Held in 64 bits because a 32-bit maximum times the step would overflow 32 bits before the
      // division.
      const uint64_t most = mBench.mHeader.GetSpaceDescriptor()->GetMaxValue(d);
      tuple.GetValue(d).SetWord(0, static_cast<uint32_t>(most * step / steps));
    }
  }
  // `count` random points with the values 0, 1, ...
  void FillLeaf(cRTreeLeafNode& leaf, uint32_t count, bool few) {
    leaf.Init(&mBench.mHeader, true);
    cRTreeLeafItem point(&mBench.mHeader);
    for (uint32_t i = 0; i < count; i++) {
      SetRandom(point.GetTuple(), few);
      // The value is the item's index in the leaf, which lets a test get from a found value back
      // to the stored point.
      point.mData = static_cast<int32_t>(i);
      leaf.AppendItem(point, 0);
    }
  }

  cNodeBench mBench;
  cRecordLayout mLayout;
  // One generator serves the fills and the queries, so adding or reordering draws changes the data
  // of everything after them.
  std::mt19937 mRandom;
  std::deque<std::vector<uint8_t>> mRooms;  // the records' bytes
};

// Widths with one-word, partial-word and multi-word coordinates, in the dimensions the record scans fix and beyond.
const struct {
  uint32_t dimension;
  int32_t bits;
} kSpaces[] = {{1, 7}, {1, 8}, {2, 20}, {2, 32}, {3, 7}, {3, 24}, {3, 32}, {4, 16}, {4, 20}, {4, 32}, {5, 16}, {3, 40}, {2, 64}, {1, 100}};

// Takes the values of the records it is handed, and declines more after `limit` of them.
class cValueSink : public cRecordSink {
 public:
  // The offset is where the value lies in a leaf item; callers pass the tuple size, as the value
  // follows the coordinates.
  cValueSink(uint32_t valueOffset, size_t limit) : mValueOffset(valueOffset), mLimit(limit) {}
  bool Add(const uint8_t* record) override {
    int32_t value;
    // Copied bytewise because an item may start at an address not aligned for an int32_t.
    std::memcpy(&value, record + mValueOffset, sizeof value);
    mValues.push_back(value);
    // The value that reaches the limit is still kept: with a limit of 3, the third call stores its
    // value and returns false.
    return mValues.size() < mLimit;
  }
  std::vector<int32_t> mValues;

 private:
  uint32_t mValueOffset;
  size_t mLimit;
};

}  // namespace

// A record answers every box and point test as the node objects decoded from it do.
TEST(NodeRecord, TestsOnTheRecordAgreeWithTheTestsOnItsNode) {
  for (const auto& space : kSpaces) {
    // Few values make equal corners and touching bounds common; any values fill the whole width of
    // the words.
    for (bool few : {true, false}) {
      cRecordBench bench(space.dimension, space.bits);
      const cRTreeHeader& header = bench.mBench.mHeader;
      tInnerNode node;
      bench.FillNode(node, 12, few);
      cRTreeLeafNode leaf;
      bench.FillLeaf(leaf, 15, few);
      cRTreeLeafItem point(&header);
      cNodeRecord inner, leafRecord;
      bench.Record(inner, false);
      bench.Record(leafRecord, true);
      ASSERT_TRUE(inner.Encode(node));
      ASSERT_TRUE(leafRecord.Encode(leaf));

      cTuple ql(header.GetSpaceDescriptor()), qh(header.GetSpaceDescriptor());
      cRTreeLeafItem found(&header);
      for (uint32_t trial = 0; trial < 30; trial++) {
        bench.SetRandomBox(ql, qh, few);
        bench.SetRandom(point.GetTuple(), few);
        // The item count stands for no entry found, in the expected results as in the record's
        // answers.
        uint32_t holding = node.mItemCount;
        // Going down from the last entry leaves the lowest matching index in holding, which is the
        // first entry that holds the point. Each j also serves as a starting entry for the search
        // below.
        for (uint32_t j = node.mItemCount; j-- > 0;) {
          const cTuple& low = node.mItems[j]->GetTuple();
          const cTuple& high = node.mItems[j]->GetSecondTuple();
          if (point.GetTuple().IsInRectangle(low, high)) holding = j;
          // The expected answer by a plain search: the first entry from j on that meets the query
          // box, or the item count if there is none.
          uint32_t meeting = j;
          while (meeting < node.mItemCount &&
                 !cHyperRectangle::IsIntersected(node.mItems[meeting]->GetTuple(),
                                                 node.mItems[meeting]->GetSecondTuple(), ql, qh)) {
            meeting++;
          }
          auto first = [&](const auto& box) { return inner.FirstEntryMeeting(j, box); };
          // With makes a box from the two corners, calls the lambda with it and hands back the
          // lambda's result. The lambda takes the box as const auto&, so its type is left to With.
          ASSERT_EQ(cCornerChoice::With(bench.mLayout, ql, qh, first), meeting)
              << space.dimension << " x " << space.bits << ", from entry " << j;
          ASSERT_EQ(inner.GetLink(j), 100 + j);
        }
        ASSERT_EQ(inner.FirstEntryHolding(point.GetTuple()), holding) << space.dimension << " x " << space.bits;
        cQueryResult result;
        result.Resize(&header);
        auto scan = [&](const auto& box) { return leafRecord.ScanLeaf(box, result); };
        cCornerChoice::With(bench.mLayout, ql, qh, scan);
        std::vector<int32_t> expected, scanned;
        for (uint32_t i = 0; i < leaf.mItemCount; i++) {
          // Collected in leaf order, so the comparison below checks the order of the results as
          // well as their set.
          if (leaf.mItems[i]->GetTuple().IsInRectangle(ql, qh)) expected.push_back(leaf.mItems[i]->mData);
        }
        for (uint32_t i = 0; i < result.GetCount(); i++) {
          ASSERT_TRUE(result.GetItem(i, found));
          ASSERT_EQ(found.mData, result.GetValue(i));
          scanned.push_back(found.mData);
          // The value is the index FillLeaf gave the point, so the coordinates of the result can
          // be compared with those stored.
          const cTuple& stored = leaf.mItems[static_cast<uint32_t>(found.mData)]->GetTuple();
          for (uint32_t d = 0; d < space.dimension; d++) ASSERT_EQ(stored.GetValue(d), found.GetTuple().GetValue(d));
        }
        ASSERT_EQ(scanned, expected) << space.dimension << " x " << space.bits;
      }
    }
  }
}

// The changes made where a record lies give the bytes of the same change on the decoded node, encoded.
TEST(NodeRecord, ChangesInPlaceGiveTheBytesOfTheChangedNode) {
  const struct {
    // The header's extra counts for leaves: appending is tried with neither, with one link, and
    // with two items and three links.
    uint32_t extraItems, extraLinks;
  } tails[] = {{0, 0}, {0, 1}, {2, 3}};
  for (const auto& tail : tails) {
    cRecordBench bench(2, 20);
    cRTreeHeader& header = bench.mBench.mHeader;
    header.mLeafExtraItemCount = tail.extraItems;
    header.mLeafExtraLinkCount = tail.extraLinks;
    // A leaf with fan-out links takes no item in place, so they are switched off for the appends.
    header.mLeafFanoutCapacity = 0;
    cRTreeLeafNode leaf, changed;
    // Init follows the header changes because the leaf gets its extra links from those counts.
    leaf.Init(&header, true);
    changed.Init(&header, true);
    // Recognisable values other than zero, so that an append that overwrites or shifts the links
    // shows in the bytes.
    for (uint32_t i = 0; i < leaf.mExtraLinks.Count(); i++) leaf.mExtraLinks[i] = 0xA0 + i;
    cRTreeLeafItem point(&header);
    cNodeRecord record, expected;
    bench.Record(record, true);
    bench.Record(expected, true);
    ASSERT_TRUE(record.Encode(leaf));
    for (uint32_t i = 0; i < header.mLeafItemCapacity; i++) {
      ASSERT_TRUE(record.CanAppend()) << i << " items";
      bench.SetRandom(point.GetTuple(), false);
      point.mData = -static_cast<int32_t>(i);
      record.Append(point);
      leaf.AppendItem(point, 0);
      ASSERT_TRUE(expected.Encode(leaf));
      // The comparison covers the whole node size, not just the items in use, so an append must
      // also leave the bytes behind them as Encode does.
      ASSERT_EQ(std::memcmp(record.GetBytes(), expected.GetBytes(), NODE_SIZE), 0) << i << " items";
    }
    EXPECT_FALSE(record.CanAppend()) << "a full leaf splits instead";
    // Decoding closes the circle: the record changed only by appends must give back the values of
    // the leaf that grew beside it.
    ASSERT_TRUE(record.Decode(changed));
    EXPECT_EQ(ValuesOf(changed), ValuesOf(leaf));
  }

  // The second half changes an inner entry, with coordinates of 40 bits that take more than one
  // word.
  cRecordBench bench(3, 40);
  const cRTreeHeader& header = bench.mBench.mHeader;
  tInnerNode node;
  node.Init(&header, false);
  cRTreeItem entry;
  entry.Resize(&header);
  for (uint32_t i = 0; i < 5; i++) {
    bench.SetRandomBox(entry.GetTuple(), entry.GetSecondTuple(), false);
    node.AddItem(entry, i);
  }
  cNodeRecord record, expected;
  bench.Record(record, false);
  bench.Record(expected, false);
  ASSERT_TRUE(record.Encode(node));
  bench.SetRandomBox(entry.GetTuple(), entry.GetSecondTuple(), false);
  // Entry 3 of 5 has neighbours on both sides, so a write that is too long or misplaced changes
  // bytes the comparison sees. The link is not passed and must stay as it was.
  record.SetEntryBox(3, entry.GetTuple(), entry.GetSecondTuple());
  node.mItems[3]->SetTuple(entry.GetTuple());
  node.mItems[3]->SetSecondTuple(entry.GetSecondTuple());
  ASSERT_TRUE(expected.Encode(node));
  EXPECT_EQ(std::memcmp(record.GetBytes(), expected.GetBytes(), NODE_SIZE), 0);
}

// The leaf is empty, so a lack of room cannot be the reason for the refusal; the fan-out capacity
// set here is. The test above sets it to 0 to allow appends.
TEST(NodeRecord, LeavesWithLinksTakeNoItemInPlace) {
  cRecordBench bench(2, 16);
  cRTreeHeader& header = bench.mBench.mHeader;
  header.mLeafFanoutCapacity = header.mLeafItemCapacity;
  header.mLeafFanoutSurplus = 0;
  cRTreeLeafNode leaf;
  leaf.Init(&header, true);
  cNodeRecord record;
  bench.Record(record, true);
  ASSERT_TRUE(record.Encode(leaf));
  EXPECT_FALSE(record.CanAppend());
}

// Ten points of two 32-bit coordinates and a 32-bit value take at least 120 bytes, against 40 of
// room. A failed Encode must leave a record that reads as empty instead of a part of the node, but
// one that still carries the node's index.
TEST(NodeRecord, ANodeLongerThanTheRecordRoomLeavesAnEmptyRecord) {
  cRecordBench bench(2, 32);
  const cRTreeHeader& header = bench.mBench.mHeader;
  cRTreeLeafNode leaf;
  leaf.Init(&header, true);
  leaf.mIndex = 4;
  cRTreeLeafItem point(&header);
  // The same point ten times over, since only the length matters here.
  for (uint32_t i = 0; i < 10; i++) leaf.AppendItem(point, 0);
  cNodeRecord record;
  std::vector<uint8_t> bytes(40 + cNodeRecord::READ_SLACK);  // room for 2 points and the first word
  record.Init(&header, &bench.mLayout, true, bytes.data(), 40);
  EXPECT_FALSE(record.Encode(leaf));
  EXPECT_EQ(record.GetItemCount(), 0u);
  EXPECT_EQ(record.mIndex, 4);
  cRTreeLeafNode decoded;
  decoded.Init(&header, true);
  EXPECT_FALSE(record.Decode(decoded)) << "an empty record carries no leaf flag";
}

// A loaded record stays in the cache exactly when a node object of its kind reads it, and for as many bytes.
TEST(NodeRecord, SoundLengthAcceptsWhatTheNodeReadAcceptsAndNothingElse) {
  for (const auto& space : kSpaces) {
    for (bool isLeaf : {true, false}) {
      cRecordBench bench(space.dimension, space.bits);
      const cRTreeHeader& header = bench.mBench.mHeader;
      tInnerNode node;
      bench.FillNode(node, 6, false);
      cRTreeLeafNode leaf;
      bench.FillLeaf(leaf, 6, false);
      // One record stays intact as the source; the other is copied from it and damaged afresh in
      // each trial.
      cNodeRecord sound, record;
      bench.Record(sound, isLeaf);
      bench.Record(record, isLeaf);
      ASSERT_TRUE(isLeaf ? sound.Encode(leaf) : sound.Encode(node));
      const uint32_t soundLength = sound.SoundLength();
      // A length of 0 means that the record is not sound.
      ASSERT_NE(soundLength, 0u);
      uint32_t accepted = 0;
      for (uint32_t trial = 0; trial < 2000; trial++) {
        record.CopyFrom(sound);
        uint8_t* bytes = record.GetBytes();
        // The first word holds the item count and the leaf flag. Every third trial draws a count
        // from 0 to 23 and a random flag, which gives wrong kinds and counts above the capacity of
        // 20; the others keep the true count of 6 and the right flag.
        const uint32_t first = trial % 3 == 0 ? static_cast<uint32_t>(bench.mRandom()) % 24 |
                                                    (bench.mRandom() % 2 != 0 ? LEAF_FLAG : 0u)
                                              : 6u | (isLeaf ? LEAF_FLAG : 0u);
        std::memcpy(bytes, &first, sizeof first);
        // Flips one bit behind the first word. The range runs past the end of the sound record,
        // where a flip harms nothing unless a larger count makes those bytes part of an item.
        bytes[4 + bench.mRandom() % (soundLength + 40)] ^= static_cast<uint8_t>(1u << (bench.mRandom() % 8));
        cRecordStream stream(bytes, NODE_SIZE, NODE_SIZE);
        const bool read = isLeaf ? leaf.Read(&stream) : node.Read(&stream);
        const uint32_t length = record.SoundLength();
        ASSERT_EQ(length != 0, read) << space.dimension << " x " << space.bits << ", trial " << trial;
        if (read) {
          // The stream's cursor tells how many bytes the node read took, and the record must
          // arrive at the same length without building a node.
          ASSERT_EQ(length, stream.GetCursor()) << space.dimension << " x " << space.bits << ", trial " << trial;
          accepted++;
        }
      }
      // Of 2000 trials, more than 100 must fall on each side, or the agreement above would say
      // little about one of the outcomes.
      EXPECT_GT(accepted, 100u) << "the mutations also leave sound records";
      EXPECT_LT(accepted, 1900u) << "the mutations also damage records";
      // A node size that cuts the record.
      for (uint32_t room : {soundLength - 1, soundLength, soundLength + 1}) {
        cNodeRecord tight;
        std::vector<uint8_t> bytes(room + cNodeRecord::READ_SLACK);
        tight.Init(&header, &bench.mLayout, isLeaf, bytes.data(), room);
        std::memcpy(tight.GetBytes(), sound.GetBytes(), room);
        cRecordStream stream(tight.GetBytes(), room, room);
        const bool read = isLeaf ? leaf.Read(&stream) : node.Read(&stream);
        EXPECT_EQ(read, room >= soundLength) << room << " bytes of room";
        EXPECT_EQ(tight.SoundLength(), read ? soundLength : 0u) << room << " bytes of room";
      }
    }
  }
}

// A record's box is the smallest that holds every item: its corners are the least and the greatest
// coordinates of the points, or of the entries' low and high corners.
TEST(NodeRecord, TheBoxOfARecordHoldsItsItemsExactly) {
  for (const auto& space : kSpaces) {
    for (bool few : {true, false}) {
      cRecordBench bench(space.dimension, space.bits);
      tInnerNode node;
      bench.FillNode(node, 12, few);
      cRTreeLeafNode leaf;
      bench.FillLeaf(leaf, 15, few);
      cNodeRecord inner, leafRecord;
      bench.Record(inner, false);
      bench.Record(leafRecord, true);
      ASSERT_TRUE(inner.Encode(node));
      ASSERT_TRUE(leafRecord.Encode(leaf));
      const uint32_t tuple = bench.mLayout.GetTupleSize();
      // GetBox writes two tuples, the low corner first and the high corner one tuple size behind
      // it.
      std::vector<uint8_t> innerBox(2 * tuple), leafBox(2 * tuple);
      inner.GetBox(innerBox.data());
      leafRecord.GetBox(leafBox.data());
      for (uint32_t d = 0; d < space.dimension; d++) {
        // The expected bounds are found in each dimension by itself, so the low and high corners
        // may take their coordinates from different items.
        cBitString leastLow = node.mItems[0]->GetTuple().GetValue(d);
        cBitString mostHigh = node.mItems[0]->GetSecondTuple().GetValue(d);
        for (uint32_t j = 1; j < node.mItemCount; j++) {
          const cBitString& low = node.mItems[j]->GetTuple().GetValue(d);
          const cBitString& high = node.mItems[j]->GetSecondTuple().GetValue(d);
          if (low < leastLow) leastLow = low;
          if (high > mostHigh) mostHigh = high;
        }
        // A point is its own low and high corner, so both bounds of a leaf start from the first
        // point.
        cBitString least = leaf.mItems[0]->GetTuple().GetValue(d), most = least;
        for (uint32_t i = 1; i < leaf.mItemCount; i++) {
          if (leaf.mItems[i]->GetTuple().GetValue(d) < least) least = leaf.mItems[i]->GetTuple().GetValue(d);
          if (leaf.mItems[i]->GetTuple().GetValue(d) > most) most = leaf.mItems[i]->GetTuple().GetValue(d);
        }
        const uint32_t offset = bench.mLayout.GetOffset(d), length = bench.mLayout.GetLength(d);
        auto expect = [&](const std::vector<uint8_t>& box, uint32_t corner, const cBitString& number, const char* what) {
          // Each coordinate is compared at its offset within the corner, so a failure names the
          // space, the corner and the kind of record.
          EXPECT_EQ(cRecordLayout::Compare(box.data() + corner * tuple + offset, length, number), 0)
              << space.dimension << " x " << space.bits << (few ? ", few values, " : ", any values, ") << what;
        };
        expect(innerBox, 0, leastLow, "inner low");
        expect(innerBox, 1, mostHigh, "inner high");
        expect(leafBox, 0, least, "leaf low");
        expect(leafBox, 1, most, "leaf high");
      }
    }
  }
}

// Every item of a grouped sketch lies in one group, whose box is the least that holds its items (points,
// or entry boxes); a node whose items come in a spatial order already (a packed node) keeps that order.
void ExpectSoundGroups(const cNodeSketch& sketch, const cNodeRecord& record, const cRecordLayout& layout, bool packed,
                       const std::string& where) {
  // Counts how often each item turns up in a group; it must end at 1 for all of them.
  std::vector<uint32_t> seen(record.GetItemCount(), 0);
  for (uint32_t g = 0; g < sketch.GetGroupCount(); g++) {
    for (uint32_t d = 0; d < layout.GetDimension(); d++) {
      uint32_t least = 0xFFFFFFFFu, most = 0;
      for (uint32_t k = 0; k < sketch.GetGroupSize(g); k++) {
        const uint32_t i = sketch.GetGroupItems(g)[k];
        // Checked before the index is used on seen. A failed ASSERT leaves this helper but not the
        // test that called it.
        ASSERT_LT(i, record.GetItemCount()) << where;
        // Counted in the first dimension only, because the same items are visited again for each
        // further one.
        if (d == 0) seen[i]++;
        if (packed) {
          // Groups of a packed node take the items in sequence, and only the last group may be
          // smaller. With groups of 16, item 3 of group 2 would be 2 * 16 + 3 = 35.
          EXPECT_EQ(i, (g * sketch.GetGroupSize(0)) + k) << where << ", group " << g;
        }
        const uint8_t* item = record.GetItem(i);
        // A leaf item is a point and serves as both corners; in an inner entry the high corner
        // follows the low one.
        const uint8_t* high = record.IsLeaf() ? item : item + layout.GetTupleSize();
        least = std::min(least, cRecordLayout::WordAt(item + layout.GetOffset(d), layout.GetLength(d)));
        most = std::max(most, cRecordLayout::WordAt(high + layout.GetOffset(d), layout.GetLength(d)));
      }
      EXPECT_EQ(sketch.GetGroupLow(g)[d], least) << where << ", group " << g << ", dimension " << d;
      EXPECT_EQ(sketch.GetGroupHigh(g)[d], most) << where << ", group " << g << ", dimension " << d;
    }
  }
  // A sketch without groups leaves the counts at 0, which is no error.
  if (sketch.GetGroupCount() != 0) {
    EXPECT_EQ(seen, std::vector<uint32_t>(record.GetItemCount(), 1)) << where;
  }
}

// A scan that a sketch of the record guides finds what a whole scan finds, in the same order, and stops
// where it stops: for points and boxes of stored items, boxes around the node and random boxes, in every
// space whose nodes have sketches (those of wider coordinates have none), with and without groups, for
// items in any order, or in a spatial order as a packed node's.
TEST(NodeRecord, SketchedScansFindWhatWholeScansFind) {
  enum { FEW, ANY, ALONG };
  for (const auto& space : kSpaces) {
    for (int variant = 0; variant < 6; variant++) {
      // The six variants pair each fill with and without groups: 0 and 1 are FEW, 2 and 3 ANY, 4
      // and 5 ALONG, and the even ones ask for groups.
      const int fill = variant / 2;
      const bool grouped = variant % 2 == 0;
      const bool few = fill == FEW;
      // The default capacity of 20 would not take the 150 entries and 201 points used here.
      cRecordBench bench(space.dimension, space.bits, 300);
      const cRTreeHeader& header = bench.mBench.mHeader;
      // Index 0 is the inner node and 1 the leaf, here and in the arrays of records, sketches and
      // rooms.
      const bool fits[2] = {cNodeSketch::Fits(bench.mLayout, false), cNodeSketch::Fits(bench.mLayout, true)};
      const bool wide = space.bits > 32, words = space.bits == 32 || space.bits == 20;
      // Both checks are implications: coordinates over 32 bits must not fit, and those of 20 or 32
      // bits must. The other widths may go either way, and a space where neither kind fits is
      // skipped.
      EXPECT_TRUE(!wide || !(fits[0] || fits[1])) << space.dimension << " x " << space.bits;
      EXPECT_TRUE(!words || (fits[0] && fits[1])) << space.dimension << " x " << space.bits;
      if (!fits[0] && !fits[1]) continue;
      // Codes over several steps of a scan, and a part step at the end; several groups, and a part group.
      tInnerNode node;
      cRTreeLeafNode leaf;
      if (fill == ALONG) {
        bench.FillNodeAlong(node, 150);
        bench.FillLeafAlong(leaf, 201);
      } else {
        bench.FillNode(node, 150, few);
        bench.FillLeaf(leaf, 201, few);
      }
      cNodeRecord records[2];
      bench.Record(records[0], false);
      bench.Record(records[1], true);
      ASSERT_TRUE(records[0].Encode(node));
      ASSERT_TRUE(records[1].Encode(leaf));
      // IsFor matches a sketch to its record by index and item count, so the two records get
      // different indexes before they are sketched.
      records[0].mIndex = 1;
      records[1].mIndex = 2;
      cNodeSketch sketches[2];
      std::vector<uint8_t> rooms[2];
      for (uint32_t kind = 0; kind < 2; kind++) {
        if (!fits[kind]) continue;
        // The sketch works in memory that the caller provides, so the rooms are declared outside
        // this loop to last through the scans below.
        rooms[kind].resize(cNodeSketch::RoomFor(bench.mLayout, kind == 1, records[kind].GetItemCount()));
        sketches[kind].Attach(rooms[kind].data(), static_cast<uint32_t>(rooms[kind].size()));
        ASSERT_TRUE(records[kind].Sketch(sketches[kind], grouped));
        ASSERT_TRUE(sketches[kind].IsFor(records[kind].mIndex, records[kind].GetItemCount()));
        const std::string where = std::to_string(space.dimension) + " x " + std::to_string(space.bits) +
                                  (kind == 1 ? ", leaf" : ", inner") + ", fill " + std::to_string(fill);
        // Nodes of these counts get groups when asked, at least in planes and 4-D spaces of 20 and 32 bits.
        const bool common = (space.dimension == 2 || space.dimension == 4) && (space.bits == 20 || space.bits == 32);
        EXPECT_TRUE(!common || sketches[kind].IsGrouped() == grouped) << where;
        // Groups may be left out when asked for, but must not appear when they were not.
        EXPECT_TRUE(grouped || !sketches[kind].IsGrouped()) << where;
        ExpectSoundGroups(sketches[kind], records[kind], bench.mLayout, fill == ALONG, where);
      }
      cTuple ql(header.GetSpaceDescriptor()), qh(header.GetSpaceDescriptor());
      for (uint32_t trial = 0; trial < 60; trial++) {
        // Neither 7 nor 13 shares a factor with 201, so the 60 trials pick 60 different points for
        // a and 60 for b. Trial 30 takes 210 % 201 = 9 and 395 % 201 = 194.
        const cTuple& a = leaf.mItems[(trial * 7) % leaf.mItemCount]->GetTuple();
        const cTuple& b = leaf.mItems[(trial * 13 + 5) % leaf.mItemCount]->GetTuple();
        switch (trial % 4) {
          case 0:  // a stored point
            ql = a;
            qh = a;
            break;
          case 1:  // the box of two stored points
            for (uint32_t d = 0; d < space.dimension; d++) {
              // The corners are sorted in each dimension, since neither point need be the lower
              // one in all of them.
              const bool below = a.GetValue(d) < b.GetValue(d);
              ql.GetValue(d) = below ? a.GetValue(d) : b.GetValue(d);
              qh.GetValue(d) = below ? b.GetValue(d) : a.GetValue(d);
            }
            break;
          case 2:  // the whole space, around every node
            for (uint32_t d = 0; d < space.dimension; d++) {
              ql.GetValue(d).SetInt(0);
              qh.GetValue(d).SetInt(static_cast<int32_t>(header.GetSpaceDescriptor()->GetMaxValue(d)));
            }
            break;
          default:
            bench.SetRandomBox(ql, qh, few);
            break;
        }
        const std::string where = std::to_string(space.dimension) + " x " + std::to_string(space.bits) + ", fill " +
                                  std::to_string(fill) + (grouped ? ", grouped" : "") + ", trial " + std::to_string(trial);
        if (fits[0]) {
          std::vector<uint32_t> whole, sketched;
          auto entries = [&](const auto& box) {
            // A null sketch gives the whole scan. Both scans run inside one lambda so that they
            // get the very same box; the 0 returned is just there for With to pass on.
            records[0].ForEachEntryMeeting(box, nullptr, [&](uint32_t j) { whole.push_back(j); });
            records[0].ForEachEntryMeeting(box, &sketches[0], [&](uint32_t j) { sketched.push_back(j); });
            return 0;
          };
          cCornerChoice::With(bench.mLayout, ql, qh, entries);
          ASSERT_EQ(sketched, whole) << where;
        }
        if (fits[1]) {
          // A limit of 3 makes the sink decline in the middle of a scan that finds enough points,
          // while the greatest size_t is never reached.
          for (size_t limit : {size_t{3}, ~size_t{0}}) {
            cValueSink whole(bench.mLayout.GetTupleSize(), limit), sketched(bench.mLayout.GetTupleSize(), limit);
            bool wholeMore = true, sketchedMore = true;
            auto scans = [&](const auto& box) {
              wholeMore = records[1].ScanLeaf(box, whole);
              sketchedMore = records[1].ScanLeaf(box, sketched, &sketches[1]);
              return 0;
            };
            cCornerChoice::With(bench.mLayout, ql, qh, scans);
            ASSERT_EQ(sketched.mValues, whole.mValues) << where << ", at most " << limit;
            // The return values must agree too, so that a caller learns the same about going on
            // whether or not a sketch was used.
            ASSERT_EQ(sketchedMore, wholeMore) << where;
          }
        }
      }
    }
  }
}
