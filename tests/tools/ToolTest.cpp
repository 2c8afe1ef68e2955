// The kelvara command-line tool, run as a program: commands, their output and exit statuses, malformed
// input, damaged files and the demo.
#ifdef KELVARA_TOOL_PATH  // built with the tool only

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "kelvara_index.h"

namespace {

struct cRun {
  int status;  // the exit status; -1 when the program did not exit normally (a crash)
  std::string out, err;
};

// The files in the working directory are the state that the calls of a test share. Run overwrites
// out.txt and err.txt, so an earlier result lives on in its cRun and not on disk. Checks inside
// Run are EXPECTs: they mark the test as failed but still hand back the result.
class ToolTest : public TempDirTest {
 protected:
  // Runs `kelvara ARGUMENTS` in the test's directory, with `input` as standard input when given.
  cRun Run(const std::string& arguments, const std::string& input = "") {
    // The shell splits the arguments, so a test must not pass text with characters special to it.
    // `input` names a file, not its text: "load c.tree -" with "copy.csv" ends in "<copy.csv".
    // Without it standard input is /dev/null, so that a command reading it meets the end of input
    // at once and cannot wait for a terminal.
    const std::string command = mRunner + std::string(KELVARA_TOOL_PATH) + " " + arguments + " >out.txt 2>err.txt" +
                                (input.empty() ? " </dev/null" : " <" + input);
    const int raw = std::system(command.c_str());
    cRun run;
    // std::system gives a wait status, not the exit code itself. On Linux an exit with 3 arrives
    // as 768, which is 3 shifted left by 8 bits, and WEXITSTATUS takes the 3 back out.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile("out.txt");
    run.err = ReadFile("err.txt");
    // A sanitizer's report also exits with 1: it must not pass for a clean failure.
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << arguments << ": " << run.err;
    // The undefined behaviour sanitizer by default prints its report and lets the program go on,
    // so the exit status may look right. The text on standard error is then the one sign of it,
    // which is why this check also covers runs that are expected to succeed.
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << arguments << ": " << run.err;
    return run;
  }

  // Reads in binary, so that tree files can be compared byte for byte. A file that cannot be
  // opened gives an empty string and no failure, so a test that needs the file to exist has to
  // look for some content in it.
  static std::string ReadFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The temporary stream is closed at the end of the statement, so the text has reached the file
  // before a following Run opens it. An existing file is replaced. The length of the string
  // counts, not a terminating zero, so zero bytes are written too.
  static void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }

  // The lines of `text` as sorted numbers: a query's answer as a multiset.
  static std::vector<long> Values(const std::string& text) {
    std::vector<long> values;
    std::istringstream lines(text);
    // Reading stops at the first text that is not a number. This suits the plain output of one
    // value a line; from a line such as "5,6,2" it would take the 5 and stop. Duplicates stay in
    // the result, so a point returned twice is noticed.
    for (long value; lines >> value;) values.push_back(value);
    std::sort(values.begin(), values.end());
    return values;
  }

  // Run puts this directly before the tool's path, so a value that is not empty must end in a
  // space. It applies to later calls of Run until it is cleared.
  std::string mRunner;  // what runs the tool, such as "setpriv ... ": empty for the test's own user

  // A tree of `bits` holding the points of `csv`; a small cache, which opens faster and evicts.
  void CreateAndLoad(const std::string& bits, const std::string& csv) {
    // create refuses an existing file unless given --force, so a test that calls this twice must
    // remove t.tree first. A failed ASSERT leaves this helper but not the calling test, which goes
    // on with whatever files there are. The CSV text stays behind as points.csv, and several tests
    // load it again.
    ASSERT_EQ(Run("create t.tree --cache 16,2 --bits " + bits).status, 0);
    WriteFile("points.csv", csv);
    const cRun load = Run("load t.tree points.csv --cache 16,2");
    ASSERT_EQ(load.status, 0) << load.err;
  }
};

TEST_F(ToolTest, PointsGoFromCsvIntoTheTreeAndComeBackFromQueries) {
  // Covers what load must accept: a comment line, one point stored twice with different values, a
  // coordinate in hexadecimal, the largest 32-bit coordinate and the largest signed 32-bit value.
  CreateAndLoad("32,32", "# x,y,value\n10,20,1\n10,20,2\n30,5,3\n4000000000,7,-4\n0xFFFFFFFF,0,2147483647\n");
  EXPECT_EQ(Values(Run("find t.tree 10,20").out), (std::vector<long>{1, 2}));
  EXPECT_EQ(Values(Run("find t.tree 0xfffffffF,0").out), (std::vector<long>{2147483647}));
  EXPECT_EQ(Run("find t.tree 11,20").out, "");
  EXPECT_EQ(Values(Run("query t.tree --low 0,0 --high 100,100").out), (std::vector<long>{1, 2, 3}));
  // Both corners belong to the box. 30,5 is the low corner itself and gives 3; 4000000000,7 lies
  // on the upper bound of the second dimension and gives -4. 10,20 is out because 10 is below 30,
  // and 0xFFFFFFFF,0 because 0 is below 5. The option is written once with "=" and once with a
  // space.
  EXPECT_EQ(Values(Run("query t.tree --low=30,5 --high 4294967295,7").out), (std::vector<long>{-4, 3}));
  EXPECT_EQ(Run("query t.tree --low 0,0 --high 4294967295,4294967295 --count").out, "5\n");
  EXPECT_EQ(Run("find t.tree 10,20 --count").out, "2\n");
}

// --points prints what load reads, and export prints every point so: a copy through a pipe stores the
// same points, wide coordinates exactly.
TEST_F(ToolTest, PointsComeOutAsLoadReadsThemAndExportCopiesATree) {
  // 1099511627775 is 2^40 - 1 and 255 is 2^8 - 1, the largest coordinates these widths hold, so a
  // lost high byte would show in the output.
  CreateAndLoad("40,8", "1099511627775,255,7\n0,0,-1\n5,6,2\n5,6,3\n");
  EXPECT_EQ(Run("find t.tree 5,6 --points").out, "5,6,2\n5,6,3\n");
  EXPECT_EQ(Run("query t.tree --low 1099511627775,0 --high 1099511627775,255 --points").out,
            "1099511627775,255,7\n");
  const cRun exported = Run("export t.tree");
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::vector<std::string> lines;
  std::istringstream text(exported.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // The lines are sorted as text because this check is about which points come out, not about
  // their order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"0,0,-1", "1099511627775,255,7", "5,6,2", "5,6,3"}));
  WriteFile("copy.csv", exported.out);
  // The CSV carries no widths, so the copy must be created with the same --bits. Its own export
  // must then equal the first one byte for byte, including the order of the lines.
  ASSERT_EQ(Run("create c.tree --bits 40,8").status, 0);
  ASSERT_EQ(Run("load c.tree -", "copy.csv").status, 0);
  EXPECT_EQ(Run("export c.tree").out, exported.out);
  EXPECT_EQ(Run("find t.tree 5,6 --points --count").status, 4);
}

TEST_F(ToolTest, DeleteRemovesByPointAndValueOrByBoxAndPrintsTheCount) {
  CreateAndLoad("32,32", "10,20,1\n10,20,2\n10,20,1\n30,5,3\n4000000000,7,4\n50,50,5\n");
  // Two of the three entries at 10,20 have the value 1, so both go and the count is 2. The box up
  // to 40,40 then finds 10,20 with value 2 and 30,5 with value 3, again 2. What remains is 4 and
  // 5. A delete that matches nothing prints 0.
  EXPECT_EQ(Run("delete t.tree 10,20 --value 1").out, "2\n");
  EXPECT_EQ(Run("delete t.tree 10,20 --value 7").out, "0\n");
  EXPECT_EQ(Values(Run("find t.tree 10,20").out), (std::vector<long>{2}));
  EXPECT_EQ(Run("delete t.tree --low 0,0 --high 40,40").out, "2\n");
  EXPECT_EQ(Values(Run("query t.tree --low 0,0 --high 4294967295,4294967295").out), (std::vector<long>{4, 5}));
  EXPECT_EQ(Run("check t.tree").status, 0);
  // The first two refusals follow from the combination of options and give status 4. The other two
  // concern the coordinates given, a low corner above the high one or one coordinate for two
  // dimensions, and give status 1.
  const struct {
    const char* arguments;
    int status;
    const char* message;  // a part of it
  } refusals[] = {
      {"delete t.tree 10,20", 4, "--value, or --low and --high, are required"},
      {"delete t.tree 10,20 --value 1 --low 0,0 --high 1,1", 4, "not both"},
      {"delete t.tree --low 5,5 --high 4,4", 1, "the low corner lies above the high corner in dimension 0"},
      {"delete t.tree 10 --value 1", 1, "has 1 coordinates"},
  };
  for (const auto& refusal : refusals) {
    const cRun run = Run(refusal.arguments);
    EXPECT_EQ(run.status, refusal.status) << refusal.arguments;
    EXPECT_NE(run.err.find(refusal.message), std::string::npos) << refusal.arguments << ": " << run.err;
  }
  const cRun missing = Run("delete none.tree 1,1 --value 1");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.tree"), std::string::npos) << missing.err;
}

// What an open found beside the file goes to standard error, and the answers stay the file's own: a reading
// command leaves a journal it may not apply where it is, a writing one sets it aside.
TEST_F(ToolTest, AJournalThatIsNotAppliedIsReportedAndTheAnswersAreTheCommits) {
  CreateAndLoad("16,16", "1,2,7\n3,4,8\n");
  // The length 8 must be given because the literal holds zero bytes: without it the string would
  // end after five characters. The result is a journal with a short head and 64 filler bytes,
  // which the tool must report as being of another format version.
  WriteFile("t.tree.journal", std::string("JRNL\x63\0\0\0", 8) + std::string(64, 'j'));
  const char* damaged = "t.tree: the journal is damaged: it is of another format version; it is not applied and ";
  const cRun found = Run("find t.tree 1,2");
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(Values(found.out), (std::vector<long>{7}));
  EXPECT_NE(found.err.find(std::string(damaged) + "stays as "), std::string::npos) << found.err;
  WriteFile("more.csv", "5,6,9\n");
  // The load comes after the find on purpose. That it still reports the same damaged journal shows
  // that the reading command left the journal in place, and the silent query afterwards shows that
  // the load moved it away.
  const cRun load = Run("load t.tree more.csv");
  EXPECT_EQ(load.status, 0) << load.err;
  EXPECT_NE(load.err.find(std::string(damaged) + "was set aside as "), std::string::npos) << load.err;
  const cRun after = Run("query t.tree --low 0,0 --high 9,9");
  EXPECT_EQ(Values(after.out), (std::vector<long>{7, 8, 9}));
  EXPECT_EQ(after.err, "") << "nothing is left to report";
}

TEST_F(ToolTest, LoadReadsStandardInputAndAddsToWhatIsStored) {
  // With one dimension a line has two fields, the coordinate and the value. The message counts the
  // points of this load, 2, while the final query counts those of both loads, 4. The coordinate 2
  // then holds the values 2 and 20.
  CreateAndLoad("16", "1,1\n2,2\n");
  WriteFile("more.csv", "2,20\n3,30\n");
  const cRun load = Run("load t.tree -", "more.csv");
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_NE(load.out.find("stored 2 points"), std::string::npos) << load.out;
  EXPECT_EQ(load.err, "");  // no progress display when standard error is not a terminal
  EXPECT_EQ(Values(Run("find t.tree 2").out), (std::vector<long>{2, 20}));
  EXPECT_EQ(Run("query t.tree --low 0 --high 65535 --count").out, "4\n");
}

// `line` is put into a CSV file for a tree of two 8-bit dimensions. `reason` is the part of the
// message between the line number and "; nothing was stored", so it must match in full.
struct MalformedCase {
  const char* line;
  const char* reason;
};

// Fields are numbered from 1 and coordinates are quoted as they were written, so 0x100 and 256
// give different messages for the same number. Of a very long coordinate the message shows the
// first 40 characters and its length, here 49. The value cases lie one step outside the signed
// 32-bit range on either side.
const MalformedCase kMalformedCases[] = {
    {"7,8", "expected 3 fields (2 coordinates and a value), found 2"},
    {"7,8,9,10", "expected 3 fields (2 coordinates and a value), found 4"},
    {"7,x8,9", "field 2: 'x8' is not a number"},
    {"-7,8,9", "field 1: '-7': coordinates are unsigned"},
    {"7,1234567890123456789012345678901234567890123456789,9",
     "field 2: coordinate 1234567890123456789012345678901234567890... (49 bytes) does not fit in 8 bits"},
    {",8,9", "field 1: empty coordinate"},
    {"7,256,9", "field 2: coordinate 256 does not fit in 8 bits"},
    {"0x100,8,9", "field 1: coordinate 0x100 does not fit in 8 bits"},
    {"7,8,2147483648", "field 3: value 2147483648 is outside -2147483648 .. 2147483647"},
    {"7,8,-2147483649", "field 3: value -2147483649 is outside -2147483648 .. 2147483647"},
    {"7,8,nine", "field 3: value 'nine' is not a number"},
};

// A load is one commit: a malformed line stores nothing, and the file keeps every byte it had. With
// --partial the lines before it are stored.
TEST_F(ToolTest, AMalformedLineStoresNothingOrWithPartialTheLinesBeforeIt) {
  CreateAndLoad("8,8", "9,9,9\n");
  const std::string before = ReadFile("t.tree");
  // 300 points before the bad line, which a small cache writes into the file before the load meets it;
  // the blank line 3 does not count as a point, and the bad line is line 302.
  std::string start = "1,1,1\n2,2,2\n\n";
  for (int i = 3; i <= 300; i++) start += std::to_string(i % 256) + "," + std::to_string(i / 256) + ",0\n";
  for (const MalformedCase& c : kMalformedCases) {
    // The good line after the bad one shows whether reading stopped there. The tree is not rebuilt
    // between cases: it must equal `before` after each of them, so the next case starts from the
    // same bytes.
    WriteFile("points.csv", start + c.line + "\n4,4,4\n");
    const cRun load = Run("load t.tree points.csv --cache 4,1");
    EXPECT_EQ(load.status, 1) << c.line;
    EXPECT_NE(load.err.find("points.csv: line 302: " + std::string(c.reason) + "; nothing was stored"),
              std::string::npos) << c.line << ": " << load.err;
    EXPECT_EQ(load.out, "") << c.line;
    EXPECT_EQ(ReadFile("t.tree"), before) << c.line;
    EXPECT_FALSE(std::filesystem::exists("t.tree.journal")) << c.line;
  }
  // Uses the file the last case left behind. The 300 points before the bad line are stored and
  // 4,4,4 after it is not, so with the 9,9,9 from the start the tree holds 301. The status is
  // still 1, because the input was bad.
  const cRun partial = Run("load t.tree points.csv --partial --cache 4,1");
  EXPECT_EQ(partial.status, 1);
  EXPECT_NE(partial.err.find("line 302: "), std::string::npos) << partial.err;
  EXPECT_NE(partial.out.find("stored 300 points"), std::string::npos) << partial.out;
  EXPECT_EQ(Run("query t.tree --low 0,0 --high 255,255 --count").out, "301\n");
}

TEST_F(ToolTest, CoordinatesWiderThan32BitsAreStoredExactly) {
  // The first two points share their lowest 32-bit words and differ only above them.
  CreateAndLoad("40,40", "1099511627775,4294967296,7\n0x7FFFFFFFFF,0,8\n4294967295,4294967296,9\n");
  EXPECT_EQ(Values(Run("find t.tree 0xFFFFFFFFFF,0x100000000").out), (std::vector<long>{7}));
  EXPECT_EQ(Values(Run("find t.tree 549755813887,0").out), (std::vector<long>{8}));
  EXPECT_EQ(Values(Run("find t.tree 4294967295,4294967296").out), (std::vector<long>{9}));
  // If coordinates were cut to their lowest 32 bits, 4294967295,0 would match all three points:
  // their first coordinates end in 0xFFFFFFFF and their second ones in zeros. An empty answer
  // shows that the upper bits take part in the comparison.
  EXPECT_EQ(Run("find t.tree 4294967295,0").out, "");
  // The low corner 0x100000000 is 4294967296, one more than the first coordinate of the point with
  // value 9, so that point stays out. The coordinate refused below, 1099511627776, is 2^40, the
  // first that does not fit in 40 bits.
  EXPECT_EQ(Values(Run("query t.tree --low 0x100000000,0 --high 0xFFFFFFFFFF,0xFFFFFFFFFF").out),
            (std::vector<long>{7, 8}));
  const cRun tooWide = Run("find t.tree 1099511627776,0");
  EXPECT_EQ(tooWide.status, 1);
  EXPECT_NE(tooWide.err.find("does not fit in 40 bits"), std::string::npos) << tooWide.err;
}

TEST_F(ToolTest, CheckPassesOnAGoodFile) {
  std::string csv;
  // 7919 is odd, so i * 7919 % 65536 differs for each i below 65536. The 3000 points are thus
  // scattered and distinct, and the count in the report can be compared exactly. The product stays
  // far within an int: 2999 * 7919 is 23749081.
  for (int i = 0; i < 3000; i++) csv += std::to_string(i * 7919 % 65536) + "," + std::to_string(i % 97) + "," + std::to_string(i) + "\n";
  CreateAndLoad("16,16", csv);
  const cRun check = Run("check t.tree");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("3000 points"), std::string::npos) << check.out;
}

// A loaded tree whose file `damage` then changes.
struct DamageCase {
  const char* name;
  void (*damage)(const std::string& path);
};

void Truncate(const std::string& path) {
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

void TruncateIntoTheHeader(const std::string& path) { std::filesystem::resize_file(path, 100); }

// Overwrites `count` bytes at `offset` with a pattern.
void Overwrite(const std::string& path, std::streamoff offset, size_t count) {
  // Opening for both reading and writing keeps the present content; opening for writing alone
  // would empty the file. As long as offset plus count stays within the file, its length does not
  // change and the damage is one of content.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  // The pattern varies from byte to byte and starts 0xA5, 0x80, 0xEF, so the damaged place is
  // neither zeros nor one repeated byte.
  for (size_t i = 0; i < count; i++) file.put(static_cast<char>(0xA5 ^ (i * 37)));
}

// A 32-bit field of the header record.
uint32_t HeaderField(const std::string& path, std::streamoff offset) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(offset);
  unsigned char bytes[4] = {};
  file.read(reinterpret_cast<char*>(bytes), 4);
  // The least significant byte comes first: 00 08 00 00 reads as 2048. The last byte is widened to
  // unsigned before the shift, since a byte of 0x80 or more moved up by 24 bits does not fit in a
  // signed int. If the file is too short, the bytes not read count as zero.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The file must be longer than 2048 bytes, or the unsigned difference would wrap around to a huge
// count. The trees of 3000 points used with it are.
void OverwriteTheNodes(const std::string& path) { Overwrite(path, 2048, std::filesystem::file_size(path) - 2048); }
// The item count word of the first leaf (node 1), at the header area size (offset 248) plus one node size (148).
void OverwriteOneItemCount(const std::string& path) {
  // Node 0 takes the first node size after the header area, so node 1 starts at the sum of the two
  // fields. Both are read from the file, so the offset follows the node size the tree was made
  // with. The three bytes written are 0xA5, 0x80, 0xEF; read least significant first they make
  // 0xEF80A5, a count of over 15 million.
  Overwrite(path, HeaderField(path, 248) + HeaderField(path, 148), 3);
}
// The 16 bytes from 140 to 155 include the node size field at 148.
void OverwriteTheHeader(const std::string& path) { Overwrite(path, 140, 16); }
void OverwriteTheMagic(const std::string& path) { Overwrite(path, 252, 4); }

// Two cases change the length of the file, two the content of its nodes and two its header. check
// must answer each with status 3 and name the file.
const DamageCase kDamageCases[] = {
    {"truncated", Truncate},
    {"truncated into the header", TruncateIntoTheHeader},
    {"nodes overwritten", OverwriteTheNodes},
    {"an item count overwritten", OverwriteOneItemCount},
    {"header overwritten", OverwriteTheHeader},
    {"magic overwritten", OverwriteTheMagic},
};

TEST_F(ToolTest, CheckFailsCleanlyOnADamagedFile) {
  std::string csv;
  for (int i = 0; i < 3000; i++) csv += std::to_string(i * 7919 % 65536) + "," + std::to_string(i % 97) + "," + std::to_string(i) + "\n";
  CreateAndLoad("16,16", csv);
  std::filesystem::copy_file("t.tree", "good.tree");
  for (const DamageCase& c : kDamageCases) {
    // Each case starts again from the good copy, so that a failure belongs to one kind of damage
    // and not to the sum of the earlier ones.
    std::filesystem::copy_file("good.tree", "t.tree", std::filesystem::copy_options::overwrite_existing);
    c.damage("t.tree");
    const cRun check = Run("check t.tree");
    EXPECT_EQ(check.status, 3) << c.name << ": " << check.out << check.err;
    EXPECT_NE(check.err.find("t.tree"), std::string::npos) << c.name << ": " << check.err;
    // The other readers fail as cleanly.
    for (const char* command : {"info t.tree", "find t.tree 1,1", "svg t.tree -o t.svg", "stats t.tree"}) {
      const cRun run = Run(command);
      // A command other than check may finish without reading the damaged place, for example a
      // find that visits few nodes, so 0 is accepted as well as 3. A crash or another kind of
      // failure is not.
      EXPECT_TRUE(run.status == 0 || run.status == 3) << c.name << ", " << command << ": " << run.err;
    }
  }
}

TEST_F(ToolTest, ARandomFileIsNotATree) {
  WriteFile("foreign.bin", std::string(5000, 'k'));
  // points.csv does not exist in this test. Status 3 for the load shows that the tree file is
  // judged before the input is opened; otherwise the missing input would give status 2. An absent
  // tree, below, is a refusal by the system and gives 2.
  for (const char* command : {"check foreign.bin", "info foreign.bin", "load foreign.bin points.csv"}) {
    const cRun run = Run(command);
    EXPECT_EQ(run.status, 3) << command;
    EXPECT_NE(run.err.find("foreign.bin: not a tree file"), std::string::npos) << command << ": " << run.err;
  }
  const cRun missing = Run("find missing.tree 1,1");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("missing.tree: no such file"), std::string::npos) << missing.err;
}

// Each failure names the file and the system's reason, and its exit status says what kind it is.
TEST_F(ToolTest, AFailureNamesTheFileAndTheReasonAndItsKindIsTheExitStatus) {
  CreateAndLoad("16,16", "1,1,1\n2,2,2\n");
  const std::string tree = ReadFile("t.tree");
  WriteFile("cut.tree", tree.substr(0, tree.size() - 1));
  std::filesystem::create_directory("folder.tree");
  kv_index* holder = nullptr;
  // The handle stays open across the whole table, so commands that write t.tree find it in use. It
  // is closed before the final comparison, which therefore shows that neither the refused commands
  // nor this open and close changed a byte.
  ASSERT_EQ(kv_open("t.tree", nullptr, &holder), nullptr);  // this process holds the file read-write
  // On Linux a directory can be opened for reading and fails at the first read, hence "cannot
  // read" for a folder but "cannot open" for a missing file. This holds for a folder in place of
  // the tree and of the CSV. The table only holds text, so e.tree may be created after it, but
  // must exist before the loop.
  const struct {
    const char* arguments;
    int status;
    const char* message;  // a part of it
  } kCases[] = {
      {"info folder.tree", 2, "folder.tree: cannot read (Is a directory)"},
      {"load folder.tree points.csv", 2, "folder.tree: cannot read (Is a directory)"},
      {"find cut.tree 1,1", 3, "cut.tree: cut short (the file ends inside the nodes its header counts)"},
      {"load cut.tree points.csv", 3, "cut.tree: cut short"},
      {"load t.tree points.csv", 2, "t.tree: in use by another"},
      {"delete t.tree 1,1 --value 1", 2, "t.tree: in use by another"},
      {"load e.tree missing.csv", 2, "missing.csv: cannot open (No such file or directory); nothing was stored"},
      {"load e.tree folder.tree", 2, "folder.tree: cannot read (Is a directory); nothing was stored"},
      {"create t.tree --bits 8", 1, "t.tree exists; use --force"},
  };
  ASSERT_EQ(Run("create e.tree --bits 16,16").status, 0);
  for (const auto& c : kCases) {
    const cRun run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
  }
  EXPECT_EQ(kv_close(holder), nullptr);
  EXPECT_EQ(ReadFile("t.tree"), tree);
}

// With one leaf's item count overwritten, queries print what the intact part holds, warn on standard
// error naming the node, and exit with the damaged-tree status.
TEST_F(ToolTest, AnAnswerThatMetDamageComesWithAWarningAndTheDamagedStatus) {
  std::string csv;
  for (int i = 0; i < 3000; i++) csv += std::to_string(i * 7919 % 65536) + "," + std::to_string(i % 97) + "," + std::to_string(i) + "\n";
  CreateAndLoad("16,16", csv);
  OverwriteOneItemCount("t.tree");
  WriteFile("boxes.txt", "0,0,65535,65535\n");
  WriteFile("points.txt", "0,0\n");
  // The commands are chosen to meet node 1: a box over the whole space, an export, and searches at
  // 0,0, which is the point made for i = 0. The batch forms ask the same through a file and must
  // end with the same status and warning.
  for (const char* command : {"query t.tree --low 0,0 --high 65535,65535 --count", "find t.tree 0,0",
                              "nearest t.tree 0,0 -k 3", "export t.tree", "query t.tree --batch boxes.txt --count",
                              "nearest t.tree --batch points.txt -k 3"}) {
    const cRun run = Run(command);
    EXPECT_EQ(run.status, 3) << command;
    EXPECT_NE(run.err.find("warning: t.tree: "), std::string::npos) << command << ": " << run.err;
    EXPECT_NE(run.err.find("node 1: "), std::string::npos) << command << ": " << run.err;
  }
  const cRun count = Run("query t.tree --low 0,0 --high 65535,65535 --count");
  // Above 0 means that intact leaves are still counted, and below 3000 that the points of the
  // damaged leaf are missing. The printed number is thus a partial answer, and the status is what
  // tells a caller so.
  EXPECT_GT(std::stol(count.out), 0);
  EXPECT_LT(std::stol(count.out), 3000);
}

TEST_F(ToolTest, BatchesAnswerEveryWellFormedLineInItsOwnBlockAndNameTheBadOnes) {
  CreateAndLoad("16,16", "1,1,10\n2,2,20\n3,3,30\n100,100,40\n");
  WriteFile("boxes.txt", "# low corner, then high corner\n0,0,2,2\n\nx,1,2,2\n5,5,1,1\n0,0,65535,65535\n1,1\n");
  const cRun values = Run("query t.tree --batch boxes.txt");
  EXPECT_EQ(values.status, 1) << values.err;
  EXPECT_EQ(values.out, "# line 2\n10\n20\n# line 6\n10\n20\n30\n40\n");
  EXPECT_NE(values.err.find("boxes.txt: line 4: 'x' is not a number"), std::string::npos) << values.err;
  EXPECT_NE(values.err.find("boxes.txt: line 5: the low corner lies above the high corner in dimension 0"),
            std::string::npos) << values.err;
  EXPECT_NE(values.err.find("boxes.txt: line 7: 2 fields where a box of this tree has 4"), std::string::npos);

  WriteFile("good.txt", "0,0,2,2\n3,3,3,3\n7,7,9,9\n");
  const cRun counts = Run("query t.tree --batch - --count", "good.txt");
  EXPECT_EQ(counts.status, 0) << counts.err;
  // A box without points still gets its block. With --count it holds a 0; with --points, below,
  // nothing follows its heading.
  EXPECT_EQ(counts.out, "# line 1\n2\n# line 2\n1\n# line 3\n0\n");
  // --points prints what load reads back; the block lines are comments to it.
  const cRun points = Run("query t.tree --batch good.txt --points");
  EXPECT_EQ(points.out, "# line 1\n1,1,10\n2,2,20\n# line 2\n3,3,30\n# line 3\n");

  WriteFile("near.txt", "0,0\n99,99\n1,2,3\n");
  const cRun nearest = Run("nearest t.tree --batch near.txt -k 2");
  EXPECT_EQ(nearest.status, 1);
  // The first field is the squared distance. From 0,0 to 2,2 it is 4 + 4 = 8, and from 99,99 to
  // 3,3 it is 2 * 96 * 96 = 18432.
  EXPECT_EQ(nearest.out, "# line 1\n2,1,1,10\n8,2,2,20\n# line 2\n2,100,100,40\n18432,3,3,30\n");
  EXPECT_NE(nearest.err.find("near.txt: line 3: 3 fields where a point of this tree has 2"), std::string::npos);

  // Many lines in one process: more than one batch call's worth.
  std::string many;
  for (int i = 0; i < 2500; i++) many += std::to_string(i % 5) + "," + std::to_string(i % 5) + "\n";
  WriteFile("many.txt", many);
  const cRun all = Run("nearest t.tree --batch many.txt");
  EXPECT_EQ(all.status, 0) << all.err;
  // A '#' appears in the output only in the heading of a block, so counting the character counts
  // the answered lines. Without -k one point is printed for a line. The last query has i = 2499,
  // which gives 4,4.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '#'), 2500);
  EXPECT_NE(all.out.find("# line 2500\n2,3,3,30\n"), std::string::npos);  // 3,3 is the nearest to 4,4

  for (const char* wrong : {"query t.tree --batch good.txt --low 0,0", "nearest t.tree 1,1 --batch good.txt",
                            "query t.tree --batch good.txt --count --points"}) {
    EXPECT_EQ(Run(wrong).status, 4) << wrong;
  }
  const cRun missing = Run("query t.tree --batch absent.txt");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("absent.txt: cannot open (No such file or directory)"), std::string::npos) << missing.err;
}

// Ways to make a tree file the tool may read but not write, though the tests run as root: a tmpfs mounted
// read-only, or the tool run as user nobody on a file of root's. Each gives the system's reason.
struct ReadOnlyWay {
  // A way is used in the order setUp, runner, tearDown. `setUp` and `tearDown` are shell commands
  // run by the test itself, while `runner` becomes the prefix for the runs under test. `reason` is
  // the system's error text that the tool must pass on.
  const char* name;
  const char* path;
  const char* setUp;  // commands that make `path` hold the tree of "points.csv", read-only
  const char* runner;
  const char* reason;
  const char* tearDown;
};

// A read-only mount refuses root as well, so that way needs no runner. The other way relies on
// file permissions, which do not stop root, so the tool must run as another user there.
const ReadOnlyWay kReadOnlyWays[] = {
    {"a read-only mount", "ro/t.tree",
     "mkdir ro && mount -t tmpfs -o size=4m tmpfs ro && TOOL create ro/t.tree --bits 16,16 && "
     "TOOL load ro/t.tree points.csv && mount -o remount,ro ro",
     "", "Read-only file system", "umount ro"},
    {"user nobody", "t.tree", "TOOL create t.tree --bits 16,16 && TOOL load t.tree points.csv && chmod 644 t.tree",
     "setpriv --reuid=65534 --regid=65534 --clear-groups ", "Permission denied", ""},
};

TEST_F(ToolTest, AFileTheToolMayNotWriteIsReadButNotChangedAndTheReasonIsSaid) {
  WriteFile("points.csv", "1,1,10\n2,2,20\n");
  WriteFile("more.csv", "3,3,30\n");
  int tried = 0;
  for (const ReadOnlyWay& way : kReadOnlyWays) {
    std::string setUp = way.setUp;
    // The tool's path comes from a macro of the build, so the table writes TOOL in its place, and
    // the loop replaces each occurrence before the shell sees the command.
    for (size_t at; (at = setUp.find("TOOL")) != std::string::npos;) setUp.replace(at, 4, KELVARA_TOOL_PATH);
    if (std::system((setUp + " >/dev/null 2>&1").c_str()) != 0) {
      std::fprintf(stderr, "[   NOTE   ] %s cannot be set up here; its case is not run\n", way.name);
      // The set-up may fail halfway, after the mount has succeeded, so the tear-down runs here
      // too. Otherwise a mount could stay behind in the test's directory. Its result is ignored
      // because there may be nothing to undo.
      if (*way.tearDown != 0) std::system((std::string(way.tearDown) + " >/dev/null 2>&1").c_str());
      continue;
    }
    tried++;
    const std::string before = ReadFile(way.path);
    // The prefix changes the user for the tool alone. The shell that Run starts opens out.txt and
    // err.txt as the test's own user, so the output can be collected although the tool may not
    // write in this directory.
    mRunner = way.runner;
    const std::string path = way.path;
    const std::string refused = path + ": cannot open (" + way.reason + ")";
    for (const std::string& command : {"load " + path + " more.csv", "delete " + path + " 1,1 --value 10",
                                      "delete " + path + " --low 0,0 --high 9,9"}) {
      const cRun run = Run(command);
      EXPECT_EQ(run.status, 2) << way.name << ", " << command << ": " << run.err;
      EXPECT_NE(run.err.find(refused), std::string::npos) << way.name << ", " << command << ": " << run.err;
      EXPECT_EQ(run.out, "") << way.name << ", " << command;
    }
    EXPECT_EQ(Run("find " + path + " 1,1").out, "10\n") << way.name;
    EXPECT_EQ(Run("query " + path + " --low 0,0 --high 9,9 --count").out, "2\n") << way.name;
    mRunner.clear();
    EXPECT_TRUE(ReadFile(way.path) == before) << way.name;  // byte for byte
    EXPECT_FALSE(std::filesystem::exists(path + ".journal")) << way.name;
    // This must follow the comparison of the file and the check for a journal, because unmounting
    // takes the tree away with the tmpfs.
    if (*way.tearDown != 0) {
      EXPECT_EQ(std::system(way.tearDown), 0) << way.name;
    }
  }
  if (tried == 0) GTEST_SKIP() << "neither a read-only mount nor setpriv to user nobody works here";
}

TEST_F(ToolTest, SvgDrawsTheBoxesAndPoints) {
  std::string csv;
  for (int i = 0; i < 2000; i++) csv += std::to_string(i * 7919 % 65536) + "," + std::to_string(i * 31 % 65536) + "," + std::to_string(i) + "\n";
  CreateAndLoad("16,16", csv);
  const cRun svg = Run("svg t.tree -o t.svg");
  ASSERT_EQ(svg.status, 0) << svg.err;
  const std::string picture = ReadFile("t.svg");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with "<svg ".
  EXPECT_EQ(picture.rfind("<svg ", 0), 0u);
  EXPECT_NE(picture.find("</svg>"), std::string::npos);
  EXPECT_NE(picture.find("leaf boxes: "), std::string::npos);
  EXPECT_NE(picture.find("points: 2000 drawn of 2000"), std::string::npos);
  // A second run must give the same bytes, so the picture may not contain anything that changes
  // between runs, such as a time or the name of the output file.
  EXPECT_EQ(Run("svg t.tree").out, picture);  // standard output by default
}

struct SvgChoiceCase {
  const char* options;
  int status;
  std::vector<const char*> shown;  // in the picture, or on standard error for a refusal
};

// The tree has dimensions of 16, 8 and 20 bits, numbered from 0. The picture draws 3000 dots for
// 6000 points and adds shading. A refusal has status 4 even where the tree must be opened to find
// it, as for a dimension or a level the tree does not have.
const SvgChoiceCase kSvgChoiceCases[] = {
    {"", 0, {">dimension 0 (16 bits)</text>", ">dimension 1 (8 bits)</text>", "dimensions 0 and 1 of 3",
             "points per cell of the shading", "points: 3000 drawn of 6000"}},
    {"--dims 2,0", 0, {">dimension 2 (20 bits)</text>", ">dimension 0 (16 bits)</text>", "dimensions 2 and 0 of 3"}},
    {"--levels 1", 0, {"level 1 boxes: ", "leaf boxes: ", "(not drawn: not chosen)"}},
    {"--dims 0,3", 4, {"--dims: the tree has dimensions 0 to 2, not 3"}},
    {"--dims 1,1", 4, {"--dims: two different dimensions"}},
    {"--dims 1", 4, {"--dims wants two dimension numbers I,J, not '1'"}},
    {"--levels 9", 4, {"--levels: the tree's box levels are 1 (the root's entries) to "}},
    {"--levels 3-1", 4, {"--levels wants levels such as 1,3 or 2-4, not '3-1'"}},
};

TEST_F(ToolTest, SvgDrawsTheChosenDimensionsAndLevelsWithAxesAndShadesManyPoints) {
  std::string csv;
  for (int i = 0; i < 6000; i++) {
    csv += std::to_string(i * 7919 % 65536) + "," + std::to_string(i % 256) + "," + std::to_string(i * 13 % 1048576) +
           "," + std::to_string(i) + "\n";
  }
  CreateAndLoad("16,8,20", csv);
  for (const SvgChoiceCase& c : kSvgChoiceCases) {
    // Without this, the picture of an earlier case would remain, and the check that a refusal
    // writes no file would fail.
    std::filesystem::remove("c.svg");
    const cRun svg = Run(std::string("svg t.tree -o c.svg ") + c.options);
    EXPECT_EQ(svg.status, c.status) << c.options << ": " << svg.err;
    const std::string shown = c.status == 0 ? ReadFile("c.svg") : svg.err;
    for (const char* part : c.shown) EXPECT_NE(shown.find(part), std::string::npos) << c.options << ": " << part;
    if (c.status != 0) {
      EXPECT_FALSE(std::filesystem::exists("c.svg")) << c.options;
    }
  }
  // Few points: dots alone, every one of them.
  ASSERT_EQ(Run("create one.tree --bits 8").status, 0);
  WriteFile("one.csv", "1,1\n5,2\n200,3\n");
  ASSERT_EQ(Run("load one.tree one.csv").status, 0);
  ASSERT_EQ(Run("svg one.tree -o one.svg").status, 0);
  const std::string line = ReadFile("one.svg");
  EXPECT_NE(line.find("points: 3 drawn of 3"), std::string::npos);
  EXPECT_EQ(line.find("shading"), std::string::npos);
  EXPECT_NE(line.find(">dimension 0 (8 bits)</text>"), std::string::npos);
}

TEST_F(ToolTest, APictureOfManyBoxesLeavesTheDeepestLevelsOutAndStaysSmall) {
  // Leaves of one point each and inner nodes of two entries: 60,000 leaf boxes and as many inner ones.
  std::string csv;
  // The odd factor makes the 60000 coordinates distinct within 16 bits, so the leaf count is
  // known. The leaf boxes alone exceed the limit of 50000 named in the message.
  for (int i = 0; i < 60000; i++) csv += std::to_string(i * 7919 % 65536) + "," + std::to_string(i) + "\n";
  WriteFile("many.csv", csv);
  ASSERT_EQ(Run("create t.tree --bits 16 --node-size 40").status, 0);
  ASSERT_EQ(Run("load t.tree many.csv --bulk --fill 0.3").status, 0);
  const cRun svg = Run("svg t.tree -o t.svg");
  ASSERT_EQ(svg.status, 0) << svg.err;
  const std::string picture = ReadFile("t.svg");
  EXPECT_NE(picture.find("leaf boxes: 60000 (not drawn: over 50000 boxes in all; choose --levels)"),
            std::string::npos);
  EXPECT_LT(picture.size(), 4u << 20);
  size_t boxes = 0;
  for (size_t at = picture.find("<rect x"); at != std::string::npos; at = picture.find("<rect x", at + 1)) boxes++;
  // The grid of the shading has at most 160 * 160 = 25600 cells, so the bound is 75700 rectangles.
  // Had the 60000 leaf boxes and as many inner ones been drawn, it would be exceeded.
  EXPECT_LT(boxes, 50000u + 160u * 160u + 100u);  // the boxes drawn, the shading's cells, the legend's
  // Chosen levels are drawn however many boxes the others hold.
  const cRun top = Run("svg t.tree -o top.svg --levels 1-3");
  ASSERT_EQ(top.status, 0) << top.err;
  const std::string chosen = ReadFile("top.svg");
  // With two entries a node, each level up has half as many boxes, rounded up: 60000 leaf boxes at
  // level 16, 30000 at level 15 and 15000 at level 14. Going on in this way gives 8 at level 3.
  // Other values for the node size or the fill would change these numbers.
  EXPECT_NE(chosen.find("level 3 boxes: 8</text>"), std::string::npos);
  EXPECT_NE(chosen.find("level 14 boxes: 15000 (not drawn: not chosen)"), std::string::npos);
}

TEST_F(ToolTest, StatsReportsTheCacheCountsOfEveryQueryItAsked) {
  std::string csv;
  // The pairs repeat after 61 * 47 = 2867 points, so the last 133 points fall on places already
  // taken, with values of their own.
  for (int i = 0; i < 3000; i++) csv += std::to_string(i % 61) + "," + std::to_string(i % 47) + "," + std::to_string(i) + "\n";
  CreateAndLoad("16,16", csv);
  const cRun stats = Run("stats t.tree --cache 1,1");
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_NE(stats.out.find("Box and point queries since the open: 1000\n"), std::string::npos) << stats.out;
  // Every point query reads the root at least: 1000 reads or more, 1 or more per query.
  std::istringstream lines(stats.out.substr(stats.out.find("Inner node reads:")));
  std::string label1, label2, label3;
  uint64_t sum = 0;
  double mean = 0;
  lines >> label1 >> label2 >> label3 >> sum >> mean;
  EXPECT_GE(sum, 1000u) << stats.out;
  EXPECT_NEAR(mean, sum / 1000.0, 0.01) << stats.out;
  EXPECT_NE(stats.out.find("  of them from the file:"), std::string::npos);
  EXPECT_NE(stats.out.find("Leaf node reads:"), std::string::npos);
}

TEST_F(ToolTest, DemoChecksEveryAnswerAndDrawsTheTree) {
  const cRun demo = Run("demo --points 5000 --dir demo");
  ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
  EXPECT_NE(demo.out.find("The tree checker found no problems"), std::string::npos);
  EXPECT_NE(demo.out.find("Tree statistics"), std::string::npos);
  EXPECT_NE(demo.out.find("Cache statistics"), std::string::npos);
  EXPECT_NE(demo.out.find("Picture of the tree: demo/demo.svg"), std::string::npos) << demo.out;
  // Takes the last line of the output. The search starts at the second character from the end to
  // pass over the final newline: for "a\nb\n" it starts at index 2, finds the newline at 1 and
  // returns "b\n".
  const std::string summary = demo.out.substr(demo.out.rfind('\n', demo.out.size() - 2) + 1);
  EXPECT_EQ(summary.rfind("5000 points, ", 0), 0u) << summary;
  EXPECT_NE(summary.find("all answers correct"), std::string::npos) << summary;
  EXPECT_EQ(ReadFile("demo/demo.svg").rfind("<svg ", 0), 0u);
  // The file it built stands on its own.
  const cRun check = Run("check demo/demo.tree");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST_F(ToolTest, InfoAndStatsPrintTheLibrarysReports) {
  CreateAndLoad("32,32", "1,1,1\n5,5,5\n9,9,9\n");
  ASSERT_EQ(Run("create w.tree --bits 32,32,40 --node-size 1024").status, 0);
  // An empty tree already has height 1. A point takes 4 + 4 + 5 = 13 bytes for widths of 32, 32
  // and 40 bits. The text must stand at the very start of the output.
  EXPECT_EQ(Run("info w.tree").out.rfind("w.tree: 3 dimensions of 32,32,40 bits, 0 points, height 1\n"
                                         "nodes of 1024 bytes: an inner node holds 34 boxes, a leaf 59 points; "
                                         "a point takes 13 bytes\n", 0), 0u) << Run("info w.tree").out;
  const cRun info = Run("info t.tree");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Tree statistics"), std::string::npos);
  // The three points lie in one leaf, and the root holds one entry for that leaf, which makes 4
  // items.
  EXPECT_NE(info.out.find("Item count:            4\t (inner items: 1\t+  leaf items: 3)"), std::string::npos) << info.out;
  const cRun stats = Run("stats t.tree --cache 16,2");
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_NE(stats.out.find("1000 point queries at random points inside the root's box"), std::string::npos);
  EXPECT_NE(stats.out.find("Cache statistics"), std::string::npos);
}

TEST_F(ToolTest, CreateSizesTheNodesAndKeepsExistingFiles) {
  const cRun byCapacity = Run("create a.tree --bits 32,32 --inner-capacity 4");
  ASSERT_EQ(byCapacity.status, 0) << byCapacity.err;
  EXPECT_NE(byCapacity.out.find("inner capacity 4,"), std::string::npos) << byCapacity.out;
  const cRun bySize = Run("create b.tree --bits 32,32 --node-size 2048");
  ASSERT_EQ(bySize.status, 0) << bySize.err;
  EXPECT_NE(bySize.out.find("node size 2048 B, inner capacity 102, leaf capacity 170"), std::string::npos) << bySize.out;
  // Relies on a.tree from the start of the test: without --force an existing file is refused as
  // bad input, and with it the file is replaced.
  EXPECT_EQ(Run("create a.tree --bits 8").status, 1);
  EXPECT_EQ(Run("create a.tree --bits 8 --force").status, 0);
  EXPECT_EQ(Run("create c.tree --bits 32 --node-size 10").status, 1);
  // A refused create must leave no file behind, or a later create with correct sizes would be
  // refused because the file exists.
  EXPECT_FALSE(std::filesystem::exists("c.tree"));
  const cRun tooFew = Run("create d.tree --bits 32,32 --inner-capacity 1");
  EXPECT_EQ(tooFew.status, 1);
  EXPECT_NE(tooFew.err.find("at least 2 inner items"), std::string::npos) << tooFew.err;
  EXPECT_FALSE(std::filesystem::exists("d.tree"));
}

struct UsageCase {
  const char* arguments;
  const char* message;
};

// No tree exists in this test, although most of the cases name t.tree. Status 4 therefore also
// shows that the command line is judged before the file is opened, since a missing file would give
// 2. Nothing may appear on standard output.
const UsageCase kUsageCases[] = {
    {"", "Usage: kelvara COMMAND"},
    {"frobnicate", "unknown command 'frobnicate'"},
    {"create t.tree", "--bits is required"},
    {"create t.tree --bits 0", "--bits wants widths from 1 to 1024"},
    {"create t.tree --bits 1025", "--bits wants widths from 1 to 1024"},
    {"create t.tree --bits 8 --node-size 100 --inner-capacity 3", "not both"},
    {"find t.tree", "missing arguments"},
    {"find t.tree 1,2 3", "unexpected argument '3'"},
    {"query t.tree --low 1,2", "--low and --high are required"},
    {"info t.tree --cache 0,1", "--cache wants H,N"},
    {"find t.tree 1,2 --map-bytes lots", "--map-bytes wants a count of bytes, not 'lots'"},
    {"nearest t.tree 1,2 --map-bytes -1", "--map-bytes wants a count of bytes, not '-1'"},
    {"info t.tree --bogus", "unknown option '--bogus'"},
    {"demo --points 0", "--points wants a positive number"},
    {"query t.tree --low 1,2 --low 3,4 --high 5,5", "option --low given twice"},
};

TEST_F(ToolTest, AWrongCommandLineIsAUsageError) {
  for (const UsageCase& c : kUsageCases) {
    const cRun run = Run(c.arguments);
    EXPECT_EQ(run.status, 4) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.arguments;
  }
}

TEST_F(ToolTest, QueryArgumentsAreCheckedAgainstTheTreesSpace) {
  CreateAndLoad("8,8", "1,1,1\n");
  // These command lines are well formed and fail only against the tree of two 8-bit dimensions:
  // one coordinate is missing, 256 needs 9 bits, and the low corner 5 lies above the high corner
  // 4. Hence status 1 and not 4.
  for (const char* arguments : {"find t.tree 1", "find t.tree 1,256", "query t.tree --low 5,5 --high 4,9"}) {
    const cRun run = Run(arguments);
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_FALSE(run.err.empty()) << arguments;
  }
}

// Lines "x,y,value" of `count` scattered points, with copies of some of them.
std::string ScatteredCsv(uint32_t count) {
  std::string csv;
  for (uint32_t i = 0; i < count; i++) {
    // Points whose number is a multiple of 7 take the coordinates of the point at half that
    // number, which gives the copies. Point 7 uses j = 3 and so repeats the place of point 3: both
    // are 39987,51509, with the values 7 and 3.
    const uint32_t j = i % 7 == 0 ? i / 2 : i;
    // The product may pass 2^32 and wraps, which is defined for unsigned numbers and gives the
    // same points everywhere. For j = 3 it becomes 3668339987, and the remainder is 39987. First
    // coordinates stay below 100000 and second ones below 70000, so 17 bits are enough for both.
    csv += std::to_string(j * 2654435761u % 100000) + "," + std::to_string(j * 40503u % 70000) + "," +
           std::to_string(i) + "\n";
  }
  return csv;
}

// A view of the file, of part of it or none, changes no answer of the query commands.
TEST_F(ToolTest, QueryCommandsAnswerTheSameThroughAViewOfTheFile) {
  CreateAndLoad("17,17", ScatteredCsv(3000));
  for (const std::string command : {"find t.tree 0,0 --points", "query t.tree --low 100,100 --high 9000,7000 --points",
                                    "nearest t.tree 500,500 -k 20", "query t.tree --low 0,0 --high 131071,131071 --count"}) {
    // The small cache is the same in the plain and the mapped runs, so the view is the one
    // difference between them. The outputs are compared as text, so the order of the answers must
    // agree too.
    const cRun plain = Run(command + " --cache 2,1");
    ASSERT_EQ(plain.status, 0) << command << ": " << plain.err;
    // 5000 bytes cover a part of the file; 0x10000000000 is 2^40 bytes, far more than this file
    // has, and must be accepted.
    for (const char* view : {" --map-bytes 5000", " --map-bytes 0x10000000000"}) {
      const cRun mapped = Run(command + " --cache 2,1" + view);
      EXPECT_EQ(mapped.status, 0) << command << view << ": " << mapped.err;
      EXPECT_EQ(mapped.out, plain.out) << command << view;
    }
  }
}

// The answers that must not change when a tree is built another way.
const std::vector<std::string> kProbes = {"query t.tree --low 0,0 --high 99999,69999 --count",
                                    "query t.tree --low 1000,2000 --high 30000,9000",
                                    "query t.tree --low 50000,0 --high 52000,69999", "find t.tree 0,0",
                                    "find t.tree 45709,12406"};

TEST_F(ToolTest, BulkLoadAndRebuildAnswerAsOneByOneLoadsDo) {
  CreateAndLoad("32,32", ScatteredCsv(5000));
  std::vector<std::vector<long>> expected;
  // The answers and the file size must be taken from the tree loaded point by point before rebuild
  // replaces it. Both trees made later are compared with them as sorted values, because another
  // structure may return the points in another order.
  for (const std::string& probe : kProbes) expected.push_back(Values(Run(probe).out));
  const uintmax_t inserted = std::filesystem::file_size("t.tree");

  const cRun rebuild = Run("rebuild t.tree");
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  EXPECT_NE(rebuild.out.find("rebuilt t.tree: 5000 points"), std::string::npos) << rebuild.out;
  EXPECT_EQ(rebuild.err, "");  // no progress bar off a terminal
  EXPECT_LT(std::filesystem::file_size("t.tree"), inserted);
  EXPECT_EQ(Run("check t.tree").status, 0);
  for (size_t i = 0; i < kProbes.size(); i++) EXPECT_EQ(Values(Run(kProbes[i]).out), expected[i]) << kProbes[i];

  // create would refuse the existing file. points.csv still holds the same 5000 points, so the
  // bulk load starts from the input that the first load had.
  std::filesystem::remove("t.tree");
  ASSERT_EQ(Run("create t.tree --bits 32,32").status, 0);
  const cRun bulk = Run("load t.tree points.csv --bulk --fill 0.7 --memory 1");
  ASSERT_EQ(bulk.status, 0) << bulk.err;
  EXPECT_NE(bulk.out.find("built t.tree from 5000 points"), std::string::npos) << bulk.out;
  EXPECT_EQ(Run("check t.tree").status, 0);
  for (size_t i = 0; i < kProbes.size(); i++) EXPECT_EQ(Values(Run(kProbes[i]).out), expected[i]) << kProbes[i];
  // Rebuild and bulk load may not leave working files behind. The list names what may remain, so a
  // test that writes another file here must add it.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "t.tree" || name == "t.tree.counter" || name == "points.csv" || name == "out.txt" ||
                name == "err.txt")
        << name;
  }
}

TEST_F(ToolTest, BulkLoadLeavesTheFileAsItWasWhenItCannotBuild) {
  struct BulkCase {
    const char* csv;
    const char* arguments;
    int status;
    const char* message;
  };
  const BulkCase kCases[] = {
      {"1,1,1\n", "load t.tree points.csv --bulk", 1, "t.tree holds 1 points: --bulk builds a whole tree"},
      {"1,1,1\n2,x,2\n", "load e.tree points.csv --bulk", 1, "points.csv: line 2: field 2: 'x' is not a number; e.tree is unchanged"},
      {"", "load e.tree points.csv --bulk --fill 0", 4, "--fill wants a number above 0 and at most 1"},
      {"", "load e.tree points.csv --bulk --memory lots", 4, "--memory wants a positive number of MiB"},
      {"", "load e.tree points.csv --fill 0.5", 4, "--fill and --memory belong to --bulk"},
      {"", "load e.tree points.csv --bulk --partial", 4, "--partial and --bulk do not go together"},
      {"", "rebuild e.tree --fill 2", 4, "--fill wants a number above 0 and at most 1"},
      {"", "rebuild missing.tree", 2, "missing.tree: no such file"},
  };
  for (const BulkCase& c : kCases) {
    // Both trees are made afresh for each case, since create refuses existing files. t.tree holds
    // one point, for the refusal of a tree that is not empty, and e.tree holds none.
    std::filesystem::remove("t.tree");
    std::filesystem::remove("e.tree");
    CreateAndLoad("8,8", "1,1,1\n");
    ASSERT_EQ(Run("create e.tree --bits 8,8").status, 0);
    const std::string filled = ReadFile("t.tree"), empty = ReadFile("e.tree");
    // This must come after CreateAndLoad, which writes its own points.csv. The cases that fail on
    // the command line or on a missing tree give an empty file, as their input does not matter.
    WriteFile("points.csv", c.csv);
    const cRun run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_EQ(ReadFile("t.tree"), filled) << c.arguments;
    EXPECT_EQ(ReadFile("e.tree"), empty) << c.arguments;
  }
}

// Coordinates of 64 bits that differ only below a double's spacing at 2^63 keep exact distances.
TEST_F(ToolTest, NearestPrintsDistanceCoordinatesAndValueNearestFirst) {
  // The query point is 9223372036854775810,5, which is 2^63 + 2. The points with values 0 and 2
  // differ from it by 1 in one dimension, value 1 by 2, and value 3 by 1 in both dimensions. As
  // doubles, these first coordinates would all be the same number.
  CreateAndLoad("64,8", "9223372036854775808,5,1\n9223372036854775809,5,2\n9223372036854775811,4,3\n"
                        "9223372036854775809,5,0\n0,0,4\n");
  struct NearestCase {
    const char* options;
    const char* out;
  };
  // The default is the squared distance, so value 3 has 1 + 1 = 2 and comes third. Under linf it
  // is the larger difference, 1, so value 3 passes --max-distance 1 and value 1, with 2, does not.
  // With --ties, -k 1 also returns the second point at distance 1. Asking for 0 points is no
  // error.
  const NearestCase kCases[] = {
      {"", "1,9223372036854775809,5,0\n"},
      {"-k 3", "1,9223372036854775809,5,0\n1,9223372036854775809,5,2\n2,9223372036854775811,4,3\n"},
      {"-k 1 --ties", "1,9223372036854775809,5,0\n1,9223372036854775809,5,2\n"},
      {"-k all --max-distance 1 --metric linf",
       "1,9223372036854775809,5,0\n1,9223372036854775809,5,2\n1,9223372036854775811,4,3\n"},
      {"-k 2 --metric l1", "1,9223372036854775809,5,0\n1,9223372036854775809,5,2\n"},
      {"-k 0", ""},
  };
  for (const NearestCase& c : kCases) {
    const cRun run = Run(std::string("nearest t.tree 9223372036854775810,5 ") + c.options);
    EXPECT_EQ(run.status, 0) << c.options << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.options;
  }
  const cRun far = Run("nearest t.tree 0,255 -k 1");
  // The nearest point is 0,0 at a difference of 255 in the second dimension, and 255 * 255 is
  // 65025.
  EXPECT_EQ(far.out, "65025,0,0,4\n");
  const struct {
    const char* arguments;
    int status;
  } kRefusals[] = {{"nearest t.tree 1,1 --metric l3", 4}, {"nearest t.tree 1,1 -k x", 4},
                   {"nearest t.tree 1,256", 1}, {"nearest t.tree 1,1 --max-distance -1", 4}};
  for (const auto& bad : kRefusals) {
    const cRun run = Run(bad.arguments);
    EXPECT_EQ(run.status, bad.status) << bad.arguments;
    EXPECT_NE(run.err.find("kelvara nearest:"), std::string::npos) << bad.arguments << ": " << run.err;
  }
}

TEST_F(ToolTest, EveryCommandExplainsItself) {
  const cRun help = Run("--help");
  ASSERT_EQ(help.status, 0);
  for (const char* status : {"  1  bad input", "  2  the system refused", "  3  the tree file is damaged",
                             "  4  the command line is wrong"}) {
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  }
  const cRun version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kelvara ", 0), 0u) << version.out;
  // A new command must be added to this list by hand to be covered. It must appear in the general
  // help and print its own usage on standard output with status 0, without the arguments it
  // otherwise needs.
  for (const char* command :
       {"demo", "create", "load", "rebuild", "find", "query", "export", "nearest", "info", "stats", "check", "svg"}) {
    EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    const cRun own = Run(std::string(command) + " --help");
    EXPECT_EQ(own.status, 0) << command;
    EXPECT_EQ(own.out.rfind(std::string("Usage: kelvara ") + command, 0), 0u) << command << ": " << own.out;
  }
}

// A load that commits every N points runs beside the reading commands, which answer from its last commit.
TEST_F(ToolTest, ReadingCommandsRunBesideALoadAndAnswerFromItsLastCommit) {
  ASSERT_EQ(Run("create t.tree --bits 16,16").status, 0);
  // The output goes to load.txt because the commands run meanwhile through Run overwrite out.txt
  // and err.txt.
  const std::string command =
      std::string(KELVARA_TOOL_PATH) + " load t.tree - --commit-every 100 --cache 2,1 >load.txt 2>&1";
  // The load reads from a pipe that this test keeps open, so it goes on waiting for more points
  // while the reading commands run.
  FILE* load = popen(command.c_str(), "w");
  ASSERT_NE(load, nullptr);
  // Point i lies at i % 200, i / 200 with value i, so the places are distinct. The flush is
  // needed: without it the lines could stay in this process's buffer and the load would not see
  // them.
  const auto write = [&](int from, int to) {
    for (int i = from; i < to; i++) std::fprintf(load, "%d,%d,%d\n", i % 200, i / 200, i);
    std::fflush(load);
  };
  const std::string count = "query t.tree --low 0,0 --high 65535,65535 --count";
  write(0, 250);  // two commits, and 50 points that wait for the third
  std::string seen;
  // The load commits in its own time, so the count is asked repeatedly with pauses of 10
  // milliseconds, up to 500 times. Until then it may lag behind 200. It cannot go beyond, because
  // the third commit needs 300 points and 250 were sent.
  for (int tries = 0; tries < 500 && seen != "200\n"; tries++) {
    seen = Run(count).out;
    if (seen != "200\n") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(seen, "200\n");
  EXPECT_EQ(Values(Run("find t.tree 107,0").out), (std::vector<long>{107}));
  EXPECT_EQ(Run("find t.tree 10,1").out, "");  // point 210 is not committed yet
  const cRun check = Run("check t.tree --busy-timeout 2000");
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("200 points"), std::string::npos) << check.out;
  const cRun info = Run("info t.tree");
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("200 points"), std::string::npos) << info.out;
  EXPECT_EQ(Run("nearest t.tree 7,1 -k 1").status, 0);
  write(250, 1000);
  // pclose closes the pipe, which ends the input of the load, and waits for it to finish. The
  // count that follows therefore sees the last commit, 250 + 750 = 1000 points.
  EXPECT_EQ(pclose(load), 0) << ReadFile("load.txt");
  EXPECT_EQ(Run(count).out, "1000\n");
}

}  // namespace

#endif  // KELVARA_TOOL_PATH
