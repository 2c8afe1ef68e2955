// The batch input of query and nearest: chunks grow while their answers are small and shrink when they
// are large, so that memory stays bounded whatever the boxes ask; malformed lines are left out.
#ifdef KELVARA_TOOL_PATH  // built with the tool only

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commands.h"
#include "TestSupport.h"
#include "cBatchReader.h"
#include "cToolTree.h"

namespace {

class BatchReaderTest : public TempDirTest {};

TEST_F(BatchReaderTest, ChunksFollowTheSizeOfTheirAnswers) {
  cToolTree tree;
  std::string error;
  ASSERT_TRUE(tree.Create("t.tree", {8, 8}, cNodeSizing(), cCacheGeometry(), true, error)) << error;
  std::string lines;
  for (int i = 0; i < 5000; i++) lines += std::to_string(i % 256) + ",1\n";
  lines += "300,1\n";  // beyond 8 bits: left out
  PutFile("points.txt", lines);

  // Answers of 2^17 results a record for the first 100 records, then none.
  std::vector<size_t> chunks;
  size_t answered = 0;
  ::testing::internal::CaptureStderr();
  const int status = AnswerBatch(NEAREST_COMMAND, tree, "points.txt", 1, "points",
                                 [&](const cBatchReader& records, uint64_t& results) {
                                   chunks.push_back(records.GetCount());
                                   results = answered < 100 ? records.GetCount() << 17 : 0;
                                   answered += records.GetCount();
                                   return EXIT_OK;
                                 });
  const std::string reported = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_BAD_INPUT);
  EXPECT_NE(reported.find("points.txt: line 5001: coordinate 300 does not fit in 8 bits"), std::string::npos)
      << reported;
  EXPECT_EQ(answered, 5000u);
  ASSERT_GE(chunks.size(), 5u);
  EXPECT_EQ(chunks[0], cBatchReader::FIRST_CHUNK_RECORDS);
  EXPECT_EQ(chunks[1], 8u);  // 2^20 results in all a chunk: 8 records of 2^17
  EXPECT_EQ(chunks[2], 8u);
  for (size_t c : chunks) EXPECT_LE(c, cBatchReader::CHUNK_RECORDS);
  EXPECT_EQ(chunks[chunks.size() - 2], cBatchReader::CHUNK_RECORDS);  // small answers: the longest chunks
  EXPECT_TRUE(tree.Close(error)) << error;
}

}  // namespace

#endif  // KELVARA_TOOL_PATH
