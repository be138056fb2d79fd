/*
 * Checks line reading from the single line up to a whole table. Tab expansion and end-line
 * detection are called directly with rows of cases; read_line is fed both by a callback that cuts
 * the bytes into small reads and by a stdio stream. The read_lines tests create a table, add
 * fields, finish the header and only then read an input, with one RunState carrying the settings
 * in and the counts out. Two of them also inspect the table file while it is still open, one from
 * inside the input's own read callback.
 */
#include "input/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_state.h"
#include "table/table_writer.h"
#include "tests/test_util.h"

namespace rowcast {
namespace {

TEST(Detab, ReplacesEachTabWithTheTabCountOfSpaces) {
  struct Case {
    std::string_view line;
    std::int16_t tab_count;
    std::string_view expanded;
  };
  const Case cases[] = {
      {"a\tb", 4, "a    b"},
      {"a\tbcd\te", 4, "a    bcd    e"},   // no tab stops: every tab gives four
      {"a\tb", 3, "a   b"},
      {"\t\t", 1, "  "},
      {"a\tb", 0, "ab"},                    // 0 or less: the tab disappears
      {"a\tb\t\tc", -2, "abc"},
      {"\t", -1, ""},
  };
  std::string buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.line << "\" with " << c.tab_count);
    EXPECT_EQ(c.expanded, detab(c.line, c.tab_count, buffer));
  }
}

// A line with no tab comes back as a view of the caller's own bytes: equal data pointers prove
// that it is neither a copy nor a view of the buffer.
TEST(Detab, GivesALineWithoutTabsItselfWhateverItsLength) {
  const std::string lines[] = {"", "abc", std::string(300, 'x')};
  std::string buffer = "left over";
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.size());
    std::string_view result = detab(line, 8, buffer);
    EXPECT_EQ(line.data(), result.data());
    EXPECT_EQ(line.size(), result.size());
  }
}

TEST(Detab, ExpandsTheWholeLineHoweverLong) {
  struct Case {
    std::string line;
    std::int16_t tab_count;
    std::string expanded;
  };
  const std::string x250(250, 'x'), x255(255, 'x'), x290(290, 'x');
  const Case cases[] = {
      // 300 characters with a tab as the tenth: 9 + 8 spaces + 290.
      {"123456789\t" + x290, 8, "123456789        " + x290},
      {x250 + "\tyz", 8, x250 + "        yz"},   // past the 255th character too
      {x255 + "\tmore", 4, x255 + "    more"},
      {x250 + "\t" + std::string(10, 'y'), 0, x250 + std::string(10, 'y')},
      {std::string(3000, '\t'), 2, std::string(6000, ' ')},
  };
  // One buffer for all rows: a long expansion must not show through a shorter one.
  std::string buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line.size() << " characters, tab count " << c.tab_count);
    EXPECT_EQ(c.expanded, detab(c.line, c.tab_count, buffer));
  }
  EXPECT_EQ("a b", detab("a\tb", 1, buffer));
}

// The mark must start at the first character and matches in either case. The next character
// decides: a blank, tab, CR, newline or the end of the text makes it an end line, so `#END\rx`
// counts, while a letter, comma or full stop does not.
TEST(IsEndLine, NeedsHashEndAndThenABlankOrTheEnd) {
  struct Case {
    std::string_view line;
    bool end;
  };
  const Case cases[] = {
      {"#END", true},       {"#end", true},        {"#eNd\n", true},
      {"#END text", true},  {"#END\t", true},      {"#END\r", true},
      {"#END\rx\n", true},  {"#ENDX", false},      {"#END.\n", false},
      {"#END,", false},     {" #END", false},      {"\t#END\n", false},
      {"#EN", false},       {"#EN\n", false},      {"#", false},
      {"", false},          {"END\n", false},      {"#ENDS\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.line << "\"");
    EXPECT_EQ(c.end, is_end_line(c.line));
  }
}

// Bytes given in reads of at most `chunk` bytes, each read after a zero-length
// read interrupted by a signal, as a pipe and a slow writer give them.
struct ChunkedBytes {
  std::string_view bytes;
  std::size_t chunk = 0;
  std::size_t at = 0;
  bool interrupted = false;
};

long read_chunk(LineSource& source, char* into, std::size_t room) {
  ChunkedBytes& input = *static_cast<ChunkedBytes*>(source.context);
  // Flipped on entry from false, so the first call and every second one after it fail without
  // giving a byte. A reader that took that -1 for the end of the input would lose the rest.
  input.interrupted = !input.interrupted;
  if (input.interrupted) {
    errno = EINTR;
    return -1;
  }
  // The smallest limit applies: with chunk 7 and 6 bytes left the call gives 6, and the next
  // uninterrupted one gives 0, which tells the reader that the stream is over.
  std::size_t count = std::min({input.chunk, room, input.bytes.size() - input.at});
  std::memcpy(into, input.bytes.data() + input.at, count);
  input.at += count;
  return static_cast<long>(count);
}

// Every line the reader gives for `bytes` read `chunk` bytes at a time, and
// whether a read after the end still finds nothing.
std::vector<std::string> read_all_lines(std::string_view bytes, std::size_t chunk, bool& nothing_after) {
  ChunkedBytes input{bytes, chunk};
  LineSource source;
  source.read_bytes = read_chunk;
  source.context = &input;
  std::vector<std::string> lines;
  std::string_view line;
  while (read_line(source, line)) lines.emplace_back(line);
  // A further call after the end must fail too. This matters where byte 26 ends the stream: the
  // `cd\n` behind it must not turn up as a line.
  nothing_after = !read_line(source, line);
  return lines;
}

TEST(ReadLine, GivesWholeLinesAsATextStreamReadsThemInReadsOfAnySize) {
  using Lines = std::vector<std::string>;
  struct Case { std::string_view name; std::string bytes; Lines lines; };
  const std::string x5000(5000, 'x'), y70000(70000, 'y');
  const Case cases[] = {
      {"empty stream", "", {}},
      {"lines keep their newline", "ab\ncd\n", {"ab\n", "cd\n"}},
      {"empty lines", "\n\n", {"\n", "\n"}},
      {"last line without newline gets one", "ab\ncd", {"ab\n", "cd\n"}},
      {"CR LF becomes LF", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"lone CR is kept", "a\rb\n", {"a\rb\n"}},
      {"CR CR LF keeps the first CR", "a\r\r\n", {"a\r\n"}},
      {"CR at the end of the stream is dropped", "ab\r", {"ab\n"}},
      {"a CR alone at the end is an empty line", "ab\n\r", {"ab\n", "\n"}},
      {"byte 26 ends the stream", "ab\n\x1a" "cd\n", {"ab\n"}},
      {"byte 26 inside a line", "ab\x1a" "cd\n", {"ab\n"}},
      {"byte 26 after CR", "ab\r\x1a\n", {"ab\n"}},
      {"byte 26 first", "\x1a" "ab\n", {}},
      {"NUL bytes are read", std::string("a\0b\n\0", 5), {std::string("a\0b\n", 4), std::string("\0\n", 2)}},
      {"a line of 5,000 characters", x5000 + "\nab\n", {x5000 + "\n", "ab\n"}},
      {"a line longer than a block, without newline", "a\n" + y70000, {"a\n", y70000 + "\n"}},
      {"a line longer than a block, with CR LF", y70000 + "\r\n", {y70000 + "\n"}},
  };
  for (const Case& c : cases) {
    // Reads of 1 separate each CR from its LF, so the reader has to carry its state from one read
    // to the next. 100,000 exceeds the longest input, 70,002 bytes, so the chunk is then no limit.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", reads of " << chunk);
      bool nothing_after = false;
      EXPECT_EQ(c.lines, read_all_lines(c.bytes, chunk, nothing_after));
      EXPECT_TRUE(nothing_after);
    }
  }
}

TEST(ReadLine, ReadsAStreamWithoutADescriptorThroughTheStream) {
  char bytes[] = "ab\r\ncd";
  // A memory stream has no file descriptor, so the bytes can only come through stdio. The size
  // leaves out the array's closing NUL, which would otherwise be read as a seventh character.
  std::FILE* stream = fmemopen(bytes, sizeof bytes - 1, "r");
  ASSERT_NE(nullptr, stream);
  LineSource source;
  open_line_source(source, stream);
  std::vector<std::string> lines;
  std::string_view line;
  while (read_line(source, line)) lines.emplace_back(line);
  EXPECT_EQ((std::vector<std::string>{"ab\n", "cd\n"}), lines);
  std::fclose(stream);
}

// Enters a field into the open table and writes its descriptor.
void add_field(RunState& run, const Field& field) {
  // Both calls below take only the run, so the field reaches them through current_field, which
  // must be set first.
  run.current_field = field;
  enter_field(run);
  append_field_descriptor(run);
}

// Reads `input` through the line reader into a fresh table of one field and
// gives the run afterwards.
void read_into_table(RunState& run, const TempDir& dir, std::string_view input) {
  run.table_name = dir.path("t");
  run.settings.no_backup = true;
  create_table(run);
  add_field(run, Field{"T", 'C', 8, 0});
  finish_header(run);
  write_file(dir.path("in"), input);
  std::FILE* stream = std::fopen(dir.path("in").c_str(), "r");
  ASSERT_NE(nullptr, stream);
  read_lines(run, stream);
  std::fclose(stream);
  close_table(run);
}

// Without skip the first line is consumed but makes no record: a, b, c give 3 consumed and 2
// records. With skip, the skipped lines are not counted and those after them all make records. An
// end line among the skipped ones does not stop the loop, and the one that does stop it is not
// counted.
TEST(ReadLines, SetsTheConsumedCountWhereTheFilteredLoopStops) {
  struct Case {
    const char* name;
    bool skip;
    std::int16_t skip_count;
    std::string_view input;
    int consumed;
    std::uint32_t records;
  };
  const Case cases[] = {
      {"end line after two lines", false, 0, "a\nb\n#END\nc\n", 2, 1},
      {"end of the stream", false, 0, "a\nb\nc\n", 3, 2},
      {"end line first", false, 0, "#END\na\n", 0, 0},
      {"end line on line 6 with skip 5", true, 5, "1\n2\n3\n4\n5\n#END\n7\n", 0, 0},
      {"end line among the skipped lines", true, 5, "1\n#END\n3\n4\n5\n6\n#end\n8\n", 1, 1},
      {"inline block of two after line 3", true, 3, "#x\n#y\n#INLINE\nd1\nd2\n#END\n", 2, 2},
      {"skip and the end of the stream", true, 2, "1\n2\n3\n4\n5\n", 3, 3},
      {"empty stream", true, 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RunState run;
    run.settings.skip = c.skip;
    run.settings.skip_count = c.skip_count;
    run.settings.trim = true;   // the filtered loop even without skip
    read_into_table(run, dir, c.input);
    EXPECT_EQ(c.consumed, run.consumed_count);
    EXPECT_EQ(c.records, record_count(run));
    EXPECT_TRUE(run.settings.data_read);
  }
}

// With the default settings, `#END` has no special meaning and the first line is data like the
// others: the second input makes 3 records from 3 lines.
TEST(ReadLines, PlainLoopLeavesTheConsumedCountAndStillMarksDataRead) {
  const std::string_view inputs[] = {"", "a\n#END\nb\n"};
  for (std::string_view input : inputs) {
    SCOPED_TRACE(testing::Message() << "\"" << input << "\"");
    TempDir dir;
    RunState run;
    run.consumed_count = 7;
    read_into_table(run, dir, input);
    EXPECT_EQ(7, run.consumed_count);
    EXPECT_EQ(input.empty() ? 0u : 3u, record_count(run));
    EXPECT_TRUE(run.settings.data_read);
  }
}

TEST(ReadLines, CheckpointCountsTheRecordsOfEarlierReads) {
  TempDir dir;
  RunState run;
  run.out = std::fopen(dir.path("out").c_str(), "w");
  ASSERT_NE(nullptr, run.out);
  run.table_name = dir.path("t");
  run.settings.no_backup = true;
  run.settings.safe = true;
  run.settings.verbose = true;
  create_table(run);
  add_field(run, Field{"T", 'C', 2, 0});
  finish_header(run);
  // Six records from a first read, two from a second: the checkpoint follows the eighth.
  const std::string_view reads[] = {"h\n1\n2\n3\n4\n5\n6\n", "h\n7\n8\n"};
  // Both reads go into the same open table. A count restarted for each read would reach 6 and then
  // 2, and the message for the eighth record would be missing.
  for (std::string_view input : reads) {
    write_file(dir.path("in"), input);
    std::FILE* stream = std::fopen(dir.path("in").c_str(), "r");
    ASSERT_NE(nullptr, stream);
    read_lines(run, stream);
    std::fclose(stream);
  }
  std::fclose(run.out);
  run.out = stdout;
  EXPECT_EQ("1\n2\n3\n4\n5\n6\n7\n8\n8 records added\n", read_file(dir.path("out")));
  // The table on disk is complete while it is open again: 65 header bytes, 8 records of 3, the end mark.
  const std::string on_disk = read_file(run.table_name);
  ASSERT_EQ(90u, on_disk.size());
  EXPECT_EQ('\x08', on_disk[4]);
  // Offset 86 is 65 + 7 * 3, the start of the eighth record: a leading blank, the 8 padded to two
  // characters, then the end mark.
  EXPECT_EQ(" 8 \x1a", on_disk.substr(86));
  close_table(run);
}

// An input that gives one line a read and, before each, looks at the table on
// disk, as a kill at that moment would leave it.
struct WatchedInput {
  std::vector<std::string> lines;
  std::size_t next = 0;
  std::string table_path;
  std::size_t header_length = 0, record_length = 0;
  std::vector<std::string> faults;
};

// Runs whenever the stream needs more input, so each call looks at the disk between two lines. The
// checks come before the test for the end, which covers the state after the last line as well.
ssize_t read_watched(void* cookie, char* buffer, std::size_t size) {
  WatchedInput& input = *static_cast<WatchedInput*>(cookie);
  const std::string bytes = read_file(input.table_path);
  std::size_t body = bytes.size() - input.header_length;
  std::size_t records = body / input.record_length;
  // One byte beyond whole records is accepted only if it is the end mark: eight records of 601 and
  // the mark give 4,809 bytes, remainder 1.
  bool end_mark = body % input.record_length == 1 && bytes.back() == '\x1a';
  std::uint32_t counted = 0;
  // Builds the count from bytes 7 down to 4, as the lowest is stored first. The cast keeps a byte
  // such as 200 from being added as a negative number where char is signed.
  for (int i = 3; i >= 0; --i) counted = counted * 256 + static_cast<unsigned char>(bytes[4 + i]);
  std::string at = "before line " + std::to_string(input.next) + ": ";
  // A buffer flushed at 4,096 bytes would show here, as that is six records and 490 bytes of a
  // seventh.
  if (body % input.record_length != 0 && !end_mark) {
    input.faults.push_back(at + std::to_string(body) + " bytes of records");
  }
  // The header may lag by up to eight records but must not promise one that is not there: nine
  // records with a count of 0 are a fault.
  if (counted > records || records > counted + 8) {
    input.faults.push_back(at + std::to_string(records) + " records, " + std::to_string(counted) + " counted");
  }
  if (input.next == input.lines.size()) return 0;
  const std::string& line = input.lines[input.next++];
  if (line.size() > size) return -1;
  std::memcpy(buffer, line.data(), line.size());
  return static_cast<ssize_t>(line.size());
}

TEST(ReadLines, SafeModeLeavesWholeRecordsOnDiskAtEveryMoment) {
  TempDir dir;
  RunState run;
  run.table_name = dir.path("t");
  run.settings.no_backup = true;
  run.settings.safe = true;
  create_table(run);
  // Records of 601 bytes: eight of them do not fit a 4096-byte stream buffer.
  for (const char* name : {"A", "B", "C"}) add_field(run, Field{name, 'C', 200, 0});
  finish_header(run);
  WatchedInput input;
  input.table_path = run.table_name;
  // 32 bytes of main header, 32 for each of three descriptors and 1 closing byte make 129. A
  // record is 3 * 200 plus 1 leading byte, 601.
  input.header_length = 32 + 3 * 32 + 1;
  input.record_length = 601;
  input.lines.push_back("first\n");
  for (int i = 0; i < 20; ++i) input.lines.push_back("a b c" + std::to_string(i) + "\n");
  cookie_io_functions_t io{read_watched, nullptr, nullptr, nullptr};
  std::FILE* stream = fopencookie(&input, "r", io);
  ASSERT_NE(nullptr, stream);
  read_lines(run, stream);
  std::fclose(stream);
  close_table(run);
  EXPECT_EQ(std::vector<std::string>{}, input.faults);
  EXPECT_EQ(20u, record_count(run));
  EXPECT_EQ(input.header_length + 20 * input.record_length + 1, read_file(run.table_name).size());
}

}  // namespace
}  // namespace rowcast
