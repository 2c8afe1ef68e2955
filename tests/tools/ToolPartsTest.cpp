// The parts of the kelvara tool that need no tree: coordinates and values, arguments, CSV records and the
// progress line.
#ifdef KELVARA_TOOL_PATH  // built with the tool only

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "cArguments.h"
#include "cCoordinate.h"
#include "cCsvReader.h"
#include "cProgressBar.h"
#include "cRandom.h"

namespace {

enum class tOutcome { NUMBER, NOT_A_NUMBER, TOO_WIDE };

// One text parsed into a coordinate of the given width. The words are 32 bits each, least
// significant first, as many as the width needs: 40 bits take two words, 65 bits take three.
struct CoordinateCase {
  const char* text;
  uint32_t bits;
  tOutcome outcome;
  std::vector<uint32_t> words;  // of a number
};

// The rows sit on both sides of each limit: 1099511627775 is 2^40 - 1 and fills 40 bits as
// {0xFFFFFFFF, 0xFF}, while one more is too wide. 18446744073709551616 is 2^64, so it needs 65
// bits and sets only the third word. Leading zeros do not count towards the width, and signs,
// inner spaces and a bare "0x" are not numbers.
const CoordinateCase kCoordinateCases[] = {
    {"0", 32, tOutcome::NUMBER, {0}},
    {"4294967295", 32, tOutcome::NUMBER, {0xFFFFFFFF}},
    {"4294967296", 32, tOutcome::TOO_WIDE, {}},
    {"0xFFFFFFFF", 32, tOutcome::NUMBER, {0xFFFFFFFF}},
    {"0x100000000", 32, tOutcome::TOO_WIDE, {}},
    {"7", 3, tOutcome::NUMBER, {7}},
    {"8", 3, tOutcome::TOO_WIDE, {}},
    {"1099511627775", 40, tOutcome::NUMBER, {0xFFFFFFFF, 0xFF}},
    {"1099511627776", 40, tOutcome::TOO_WIDE, {}},
    {"0xab12345678", 40, tOutcome::NUMBER, {0x12345678, 0xAB}},
    {"0XAB12345678", 40, tOutcome::NUMBER, {0x12345678, 0xAB}},
    {"18446744073709551616", 65, tOutcome::NUMBER, {0, 0, 1}},
    {"0000000000000000000000000000000000000001", 1, tOutcome::NUMBER, {1}},
    {"99999999999999999999999999999999999999999999999999", 64, tOutcome::TOO_WIDE, {}},
    {"", 32, tOutcome::NOT_A_NUMBER, {}},
    {"12a", 32, tOutcome::NOT_A_NUMBER, {}},
    {"-1", 32, tOutcome::NOT_A_NUMBER, {}},
    {"+1", 32, tOutcome::NOT_A_NUMBER, {}},
    {"0x", 32, tOutcome::NOT_A_NUMBER, {}},
    {"0x1g", 32, tOutcome::NOT_A_NUMBER, {}},
    {"1 2", 32, tOutcome::NOT_A_NUMBER, {}},
};

TEST(ToolCoordinate, ParsesDecimalAndHexUpToTheDimensionsBits) {
  for (const CoordinateCase& c : kCoordinateCases) {
    cCoordinate coordinate;
    std::string reason;
    const bool parsed = cCoordinate::Parse(c.text, c.bits, coordinate, reason);
    EXPECT_EQ(parsed, c.outcome == tOutcome::NUMBER) << "'" << c.text << "' in " << c.bits << " bits";
    if (c.outcome == tOutcome::NUMBER) {
      ASSERT_EQ(coordinate.GetWordCount(), c.words.size()) << c.text;
      for (uint32_t i = 0; i < c.words.size(); i++) EXPECT_EQ(coordinate.GetWord(i), c.words[i]) << c.text << " word " << i;
    } else {
      // Parse returns false for both kinds of failure, so the text of the reason is what tells a
      // number that is too wide from text that is no number.
      const bool saysTooWide = reason.find("does not fit in " + std::to_string(c.bits) + " bits") != std::string::npos;
      EXPECT_EQ(saysTooWide, c.outcome == tOutcome::TOO_WIDE) << c.text << ": " << reason;
    }
  }
}

TEST(ToolCoordinate, TakesTheFullWidthOf1024Bits) {
  cCoordinate coordinate;
  std::string reason;
  // 256 hex digits of 4 bits fill exactly 1024 bits. The number below, a 1 followed by 256 hex
  // zeros, is 2^1024 and needs one bit more.
  EXPECT_TRUE(cCoordinate::Parse("0x" + std::string(256, 'f'), 1024, coordinate, reason)) << reason;
  EXPECT_EQ(coordinate.GetSignificantBits(), 1024u);
  EXPECT_FALSE(cCoordinate::Parse("0x1" + std::string(256, '0'), 1024, coordinate, reason));
}

TEST(ToolCoordinate, ArithmeticCarriesAcrossWords) {
  cCoordinate big, one, result;
  std::string reason;
  ASSERT_TRUE(cCoordinate::Parse("0x100000000", 40, big, reason));
  ASSERT_TRUE(cCoordinate::Parse("1", 40, one, reason));
  // 0x100000000 - 1 has to borrow from the upper word and leaves {0xFFFFFFFF, 0}; adding 1 again
  // has to carry back into it.
  result = big.Minus(one);
  EXPECT_EQ(result.GetWord(0), 0xFFFFFFFFu);
  EXPECT_EQ(result.GetWord(1), 0u);
  EXPECT_TRUE(result.Plus(one) == big);
  // The smaller number has the larger low word, so a comparison that began with the low words
  // would get this wrong.
  EXPECT_TRUE(result < big);
  EXPECT_FALSE(big < result);
  EXPECT_DOUBLE_EQ(result.RatioTo(big), 4294967295.0 / 4294967296.0);
}

TEST(ToolCoordinate, RatioOfWideNumbersDoesNotOverflow) {
  cCoordinate half, all;
  std::string reason;
  // This is 2^1023, and the other number is 2^1024 - 1, which rounds to more than a double can
  // hold. Converting both to double before dividing would give infinity as the divisor and a ratio
  // of 0 instead of 0.5.
  ASSERT_TRUE(cCoordinate::Parse("0x8" + std::string(255, '0'), 1024, half, reason));
  ASSERT_TRUE(cCoordinate::Parse("0x" + std::string(256, 'f'), 1024, all, reason));
  EXPECT_NEAR(half.RatioTo(all), 0.5, 1e-12);
  // A divisor built from a width alone, with no value parsed into it, gives a ratio of exactly
  // 0.0, not infinity or NaN.
  EXPECT_EQ(half.RatioTo(cCoordinate(1024)), 0.0);
}

struct ValueCase {
  const char* text;
  bool parsed;
  int32_t value;
};

// The limits are tried with their neighbours just outside. 4294967296 is 2^32, which would turn
// into 0 if it were narrowed before the check, and the row of twenty nines does not fit in 64 bits
// either. The value in a row that does not parse is not compared.
const ValueCase kValueCases[] = {
    {"0", true, 0},
    {"-1", true, -1},
    {"2147483647", true, 2147483647},
    {"-2147483648", true, INT32_MIN},
    {"0x7fffffff", true, 2147483647},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"4294967296", false, 0},
    {"99999999999999999999", false, 0},
    {"", false, 0},
    {"-", false, 0},
    {"1.5", false, 0},
    {"--1", false, 0},
};

struct ByteFormCase {
  const char* decimal;
  uint32_t bits;
  std::vector<uint8_t> bytes;  // least significant first
};

// 300 is 0x012C, so its low byte 0x2C comes first, and its 9 bits take two bytes. The 80-bit row
// is 2^80 - 1 and ends in the middle of a 32-bit word.
const ByteFormCase kByteFormCases[] = {
    {"0", 1, {0}},
    {"300", 9, {0x2C, 0x01}},
    {"18446744073709551615", 64, std::vector<uint8_t>(8, 0xFF)},
    {"1208925819614629174706175", 80, std::vector<uint8_t>(10, 0xFF)},
    {"340282366920938463463374607431768211455", 128, std::vector<uint8_t>(16, 0xFF)},
};

TEST(ToolCoordinate, GoesToAndFromTheByteFormAndPrintsInDecimal) {
  for (const ByteFormCase& c : kByteFormCases) {
    cCoordinate parsed;
    std::string reason;
    ASSERT_TRUE(cCoordinate::Parse(c.decimal, c.bits, parsed, reason)) << c.decimal << ": " << reason;
    // Filled with 0xAA so that a byte ToBytes fails to write shows up, even where the expected
    // byte is 0.
    std::vector<uint8_t> bytes(c.bytes.size(), 0xAA);
    parsed.ToBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(bytes, c.bytes) << c.decimal;
    const cCoordinate back = cCoordinate::FromBytes(c.bytes.data(), c.bits);
    EXPECT_TRUE(back == parsed) << c.decimal;
    EXPECT_EQ(back.ToDecimal(), c.decimal);
  }
  // Bits above the width are not the coordinate's.
  const uint8_t stray[] = {0xFF, 0xFF};
  // 0xFFFF kept to its low 12 bits is 0x0FFF, which is 4095.
  EXPECT_EQ(cCoordinate::FromBytes(stray, 12).ToDecimal(), "4095");
}

TEST(ToolValue, AcceptsExactlyTheSigned32BitRange) {
  for (const ValueCase& c : kValueCases) {
    int32_t value = 12345;
    std::string reason;
    EXPECT_EQ(ParseValue(c.text, value, reason), c.parsed) << "'" << c.text << "'";
    if (c.parsed) {
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      // A refusal must come with a reason, as the caller has nothing else to show.
      EXPECT_FALSE(reason.empty()) << c.text;
    }
  }
}

TEST(ToolPoint, NeedsOneCoordinatePerDimension) {
  tPoint point;
  std::string reason;
  // Spaces around a field are ignored, and decimal and hex may be mixed in one point.
  EXPECT_TRUE(ParsePoint(" 1, 0x2 ,3", {8, 8, 8}, point, reason)) << reason;
  ASSERT_EQ(point.size(), 3u);
  EXPECT_EQ(point[1].GetWord(0), 2u);
  EXPECT_FALSE(ParsePoint("1,2", {8, 8, 8}, point, reason));
  EXPECT_NE(reason.find("3 dimensions"), std::string::npos) << reason;
  EXPECT_FALSE(ParsePoint("1,2,256", {8, 8, 8}, point, reason));
  EXPECT_NE(reason.find("does not fit in 8 bits"), std::string::npos) << reason;
  // An empty field is refused, not taken as 0, although the number of fields is right.
  EXPECT_FALSE(ParsePoint("1,,3", {8, 8, 8}, point, reason));
}

TEST(ToolRandom, DrawsInsideTheBoundsOfAnyWidth) {
  cRandom random(7);
  cCoordinate low, high;
  std::string reason;
  // The range runs from 0xFFFFFFF0 to 0x100000010, 33 values with both ends counted, of which 17
  // have the upper word set. Drawing the words independently would leave the range; never reaching
  // the upper word would show a lost carry.
  ASSERT_TRUE(cCoordinate::Parse("0xFFFFFFF0", 40, low, reason));
  ASSERT_TRUE(cCoordinate::Parse("0x100000010", 40, high, reason));
  bool crossedAWord = false;
  for (int i = 0; i < 1000; i++) {
    const cCoordinate draw = random.Between(low, high);
    ASSERT_FALSE(draw < low);
    ASSERT_FALSE(high < draw);
    crossedAWord = crossedAWord || draw.GetWord(1) == 1;
  }
  EXPECT_TRUE(crossedAWord);
  // Equal bounds are a valid range of one value, which also shows that the upper bound can be
  // drawn.
  EXPECT_TRUE(random.Between(high, high) == high);
  // Two generators with the same seed start with the same number, so a run can be repeated from
  // its seed.
  EXPECT_EQ(cRandom(7).Next(), cRandom(7).Next());
}

// Each option has its long name, its short letter or 0 for none, and whether it takes a value.
const std::vector<cOption> kOptions = {{"cache", 0, true}, {"output", 'o', true}, {"count", 0, false}};

struct ArgumentsCase {
  std::vector<std::string> words;
  bool parsed;
  std::string cache, output;
  bool count;
  std::vector<std::string> positionals;
};

// A value may follow as the next word, after "=", or directly after the short letter. A lone "-"
// is a positional, and after "--" everything is, so "--count" there does not set the option. The
// rows that fail are an unknown long or short option, a value missing at the end, and a value
// given to an option that takes none.
const ArgumentsCase kArgumentsCases[] = {
    {{"file", "--cache", "8,2"}, true, "8,2", "", false, {"file"}},
    {{"--cache=8,2", "file"}, true, "8,2", "", false, {"file"}},
    {{"file", "-o", "out.svg"}, true, "", "out.svg", false, {"file"}},
    {{"file", "-oout.svg", "--count"}, true, "", "out.svg", true, {"file"}},
    {{"file", "-", "--", "--count"}, true, "", "", false, {"file", "-", "--count"}},
    {{"file", "--unknown"}, false, "", "", false, {}},
    {{"file", "--cache"}, false, "", "", false, {}},
    {{"file", "--count=yes"}, false, "", "", false, {}},
    {{"file", "-x"}, false, "", "", false, {}},
};

TEST(ToolArguments, SplitsOptionsFromPositionals) {
  for (const ArgumentsCase& c : kArgumentsCases) {
    cArguments arguments;
    std::string error;
    const std::string line = ::testing::PrintToString(c.words);
    ASSERT_EQ(arguments.Parse(c.words, kOptions, error), c.parsed) << line << ": " << error;
    // After a failed parse only the message is checked, and the options and positionals are not
    // read.
    if (!c.parsed) {
      EXPECT_FALSE(error.empty()) << line;
      continue;
    }
    // An option that was not given reads as the empty string, which is what the rows without it
    // expect.
    EXPECT_EQ(arguments.Get("cache"), c.cache) << line;
    EXPECT_EQ(arguments.Get("output"), c.output) << line;
    EXPECT_EQ(arguments.Has("count"), c.count) << line;
    EXPECT_EQ(arguments.GetPositionals(), c.positionals) << line;
  }
}

class ToolCsvReader : public TempDirTest {
 protected:
  // All records of `text`, each with the line number it came from.
  std::vector<std::pair<uint64_t, std::vector<std::string>>> ReadAll(const std::string& text, uint64_t* bytes) {
    FILE* file = std::fopen(PathOf("input.csv").c_str(), "w+");
    std::fwrite(text.data(), 1, text.size(), file);
    // The file is open for both writing and reading, and C requires a reposition between the two;
    // it also brings the reader to the first byte.
    std::rewind(file);
    cCsvReader reader(file);
    std::vector<std::pair<uint64_t, std::vector<std::string>>> records;
    std::vector<std::string> fields;
    while (reader.Next(fields)) records.push_back({reader.GetLineNumber(), fields});
    // Next returns false at the end of the file as well as on a read error, so the loop's end
    // alone does not show that everything was read.
    EXPECT_FALSE(reader.HasFailed());
    *bytes = reader.GetBytesRead();
    std::fclose(file);
    return records;
  }
};

TEST_F(ToolCsvReader, SkipsBlankAndCommentLinesButCountsThem) {
  uint64_t bytes = 0;
  const std::string text = "# x,y,value\r\n1, 2 ,3\r\n\n   \n4,5,6\n#\n7,8";
  const auto records = ReadAll(text, &bytes);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].first, 2u);
  EXPECT_EQ(records[0].second, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(records[1].first, 5u);
  EXPECT_EQ(records[2].first, 7u);
  EXPECT_EQ(records[2].second, (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(bytes, text.size());
}

TEST_F(ToolCsvReader, ReadsLinesLongerThanItsBuffer) {
  uint64_t bytes = 0;
  const std::string longField(10000, '7');
  const auto records = ReadAll(longField + ",1\n2,3\n", &bytes);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].second[0], longField);
  // A long line taken in several pieces must still count as one, or the second record would get a
  // higher number.
  EXPECT_EQ(records[1].first, 2u);
}

// A line of commas as long as a disk holds must not take memory in proportion: the reader stops at it.
TEST_F(ToolCsvReader, StopsAtALineLongerThanTheMostALineMayHold) {
  // The limit itself is allowed and one byte more is not; the line end does not count towards it.
  for (const size_t length : {cCsvReader::MAX_LINE_BYTES, cCsvReader::MAX_LINE_BYTES + 1}) {
    FILE* file = std::fopen(PathOf("input.csv").c_str(), "w+");
    const std::string text = "1,2\n" + std::string(length, ',') + "\n3,4\n";
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    cCsvReader reader(file);
    std::vector<std::string> fields;
    EXPECT_TRUE(reader.Next(fields));
    const bool tooLong = length > cCsvReader::MAX_LINE_BYTES;
    // At the limit, the line of commas is an ordinary record of empty fields.
    EXPECT_EQ(reader.Next(fields), !tooLong) << length;
    EXPECT_EQ(reader.IsLineTooLong(), tooLong) << length;
    EXPECT_EQ(reader.GetLineNumber(), 2u) << length;
    // A line that is too long has its own flag and is not reported as a read failure, so a caller
    // has to ask for both.
    EXPECT_FALSE(reader.HasFailed());
    std::fclose(file);
  }
}

TEST(ToolProgressBar, ShowsTheEtaOnlyWhenTheTotalIsKnown) {
  // 250 of 1000 is 25%, and 5000 points in 10 seconds are 500 a second. The time left follows the
  // first pair of numbers, not the points: the other 750 at 25 a second take 30 seconds.
  const std::string known = cProgressBar::Format(250, 1000, 5000, 10.0, "points");
  EXPECT_NE(known.find(" 25%"), std::string::npos) << known;
  EXPECT_NE(known.find("5000 points"), std::string::npos) << known;
  EXPECT_NE(known.find("500/s"), std::string::npos) << known;
  EXPECT_NE(known.find("ETA 0:30"), std::string::npos) << known;
  const std::string unknown = cProgressBar::Format(250, 0, 5000, 10.0, "points");
  // A total of 0 means it is unknown, so the line has neither percentage nor ETA.
  EXPECT_EQ(unknown, "5000 points  500/s");
  // One part of 1000 took 7300 seconds, so 999 parts remain: 7292700 seconds, which is 2025 hours
  // and 45 minutes. Hours are not turned into days.
  EXPECT_NE(cProgressBar::Format(1, 1000, 1, 7300.0, "points").find("ETA 2025:45:00"), std::string::npos);
}

}  // namespace

#endif  // KELVARA_TOOL_PATH
