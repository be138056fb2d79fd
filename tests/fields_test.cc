/*
 * Checks how a field definition is validated, refused and listed, and how a memo name is made from
 * the table's. The validation tests fill a RunState by hand: table_name and current_field are the
 * input, and validate_current_field rewrites current_field in place and appends it to
 * run.table.fields if it accepts it. Messages go to run.out, so an Output must be attached before
 * the call under test.
 */
#include "table/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/run_state.h"

namespace rowcast {
namespace {

constexpr std::string_view kTruncated = "Rowcast Error: Field name truncated\n\a";
constexpr std::string_view kIllegal = "Rowcast Error: Illegal field name: using LINE\n\a";

// Sends a run's messages to a temporary file and reads them back.
class Output {
 public:
  // The run only borrows the stream. An Output is declared after its RunState and so destroyed
  // first; nothing may print through that run afterwards.
  explicit Output(RunState& run) : stream_(std::tmpfile()) { run.out = stream_; }
  ~Output() { std::fclose(stream_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The run writes to this same stream, so the flush brings out buffered text and the rewind makes
  // each call return the whole output, not just the newest part.
  std::string text() {
    std::fflush(stream_);
    std::rewind(stream_);
    std::string bytes;
    // An int, because a char could not tell EOF from the byte 0xFF.
    int c;
    while ((c = std::fgetc(stream_)) != EOF) bytes.push_back(static_cast<char>(c));
    return bytes;
  }

 private:
  std::FILE* stream_;
};

// The cut to 10 characters comes before the name is judged: "abcdefghij-" loses its hyphen and
// passes with one message, while "a-bcdefghijk" still has its hyphen and gives two. Either message
// is a warning, so the field is accepted all the same.
TEST(FieldValidation, NameDefaultLengthCaseAndRule) {
  struct Case { std::string_view table_name, name, validated, messages; };
  const std::string both = std::string(kTruncated) + std::string(kIllegal);
  const Case cases[] = {
      {"dir.DBF", "", "DIR", ""},                         // the default field is named after the table
      {"transactions.dbf", "", "TRANSACTIO", kTruncated},
      {"a:x.dbf", "", "LINE", kIllegal},
      {"a.b.dbf", "", "LINE", kIllegal},                  // 'A' alone is no name
      {"list.txt", "", "LIST", ""},
      {"./out/t.DBF", "", "T", ""},                       // only the file name counts
      {"my.proj/data/list.txt", "", "LIST", ""},
      {"out/.rc", "", "LINE", kIllegal},
      {"doc.DBF", "name", "NAME", ""},
      {"doc.DBF", "Size", "SIZE", ""},
      {"doc.DBF", "first_name", "FIRST_NAME", ""},
      {"doc.DBF", "abcdefghij", "ABCDEFGHIJ", ""},        // 10 characters
      {"doc.DBF", "firstname12", "FIRSTNAME1", kTruncated},
      {"doc.DBF", "abcdefghij-", "ABCDEFGHIJ", kTruncated},   // the 11th is never examined
      {"doc.DBF", "a-bcdefghijk", "LINE", both},
      {"doc.DBF", "x1", "X1", ""},
      {"doc.DBF", "x!", "X!", ""},
      {"doc.DBF", "line", "LINE", ""},
      {"doc.DBF", "a", "LINE", kIllegal},
      {"doc.DBF", "J", "LINE", kIllegal},
      {"doc.DBF", "k", "K", ""},
      {"doc.DBF", "z", "Z", ""},
      {"doc.DBF", "ab", "AB", ""},
      {"doc.DBF", "!x", "LINE", kIllegal},
      {"doc.DBF", "_x", "LINE", kIllegal},
      {"doc.DBF", "1abc", "LINE", kIllegal},
      {"doc.DBF", "a-b", "LINE", kIllegal},
      {"doc.DBF", "a b", "LINE", kIllegal},
      {"doc.DBF", "-gx", "LINE", kIllegal},
      {"doc.DBF", "\xc4" "bc", "LINE", kIllegal},         // codes of 128 and above are no letters
      {"doc.DBF", "ab\xe9", "LINE", kIllegal},
      {"doc.DBF", "\xe9", "LINE", kIllegal},
      {"0.DBF", "", "LINE", kIllegal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)) + " in " + std::string(c.table_name));
    // Accepted fields stay in the table, so with a shared state the many cases that end as LINE
    // would collide as duplicates.
    RunState run;
    Output out(run);
    run.table_name = c.table_name;
    run.current_field = Field{std::string(c.name), 'C', 8, 0};
    EXPECT_TRUE(validate_current_field(run));
    EXPECT_EQ(c.validated, run.current_field.name);
    EXPECT_EQ(c.messages, out.text());
    ASSERT_EQ(1u, run.table.fields.size());
    EXPECT_EQ(c.validated, run.table.fields[0].name);
  }
}

// N,10,12 falls back to 10 - 2 = 8 decimals, and so does N,10,-1. For N,1,5 the same sum gives -1,
// so the floor of 2 takes over. An N width outside 1 to 19 becomes 18, a C width outside 1 to 253
// becomes 78. These corrections print nothing, unlike those of a name.
TEST(FieldValidation, WidthsAndDecimalsOfEachType) {
  struct Case { char type; std::int16_t width, decimals; char valid_type; std::int16_t valid_width, valid_decimals; };
  const Case cases[] = {
      {'N', 8, 0, 'N', 8, 0},
      {'N', 10, 2, 'N', 10, 2},
      {'N', 10, 12, 'N', 10, 8},     // more decimals than the width
      {'N', 10, -1, 'N', 10, 8},
      {'N', 10, 10, 'N', 10, 10},
      {'N', 19, 15, 'N', 19, 15},
      {'N', 19, 16, 'N', 19, 17},    // more than 15: width - 2, which can be more still
      {'N', 18, 16, 'N', 18, 16},
      {'N', 3, 5, 'N', 3, 2},        // width - 2, but at least 2
      {'N', 1, 5, 'N', 1, 2},
      {'N', 19, 0, 'N', 19, 0},
      {'N', 20, 0, 'N', 18, 0},
      {'N', 25, 0, 'N', 18, 0},
      {'N', 0, 3, 'N', 18, 3},       // the width is settled first
      {'N', -5, 0, 'N', 18, 0},
      {'N', 0, 0, 'N', 18, 0},
      {'C', 1, 0, 'C', 1, 0},
      {'C', 253, 0, 'C', 253, 0},
      {'C', 254, 0, 'C', 78, 0},
      {'C', 300, 0, 'C', 78, 0},
      {'C', 0, 0, 'C', 78, 0},
      {'C', -1, 0, 'C', 78, 0},
      {'C', 8, 3, 'C', 8, 0},
      {'D', 20, 0, 'D', 8, 0},
      {'D', 0, 3, 'D', 8, 0},
      {'L', 5, 2, 'L', 1, 0},
      {'M', 0, 0, 'M', 10, 0},
      {'X', 8, 2, 'C', 8, 0},        // any other type is C
      {'8', 0, 0, 'C', 78, 0},
      {'\0', 300, 0, 'C', 78, 0},    // no type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.type) + "," + std::to_string(c.width) + "," + std::to_string(c.decimals));
    RunState run;
    Output out(run);
    run.table_name = "doc.DBF";
    run.current_field = Field{"AMT", c.type, c.width, c.decimals};
    EXPECT_TRUE(validate_current_field(run));
    EXPECT_EQ(c.valid_type, run.current_field.type);
    EXPECT_EQ(c.valid_width, run.current_field.width);
    EXPECT_EQ(c.valid_decimals, run.current_field.decimals);
    EXPECT_EQ("", out.text());
  }
}

// A run whose table holds `count` fields named F1, F2, ...
void fill_table(RunState& run, int count) {
  // Bypasses validation, so no limit or duplicate check runs here. The names are upper case, as
  // validated ones are, so that later fields can collide with them.
  for (int i = 1; i <= count; ++i) run.table.fields.push_back(Field{"F" + std::to_string(i), 'C', 1, 0});
}

// Names are compared in upper case, so "f2" collides with F2. With 127 fields present the next is
// the 128th and fits; with 128 it is refused. A full table does not stop the duplicate check,
// hence the two messages for "f128".
TEST(FieldValidation, RefusesDuplicatesAndThe129thField) {
  struct Case {
    std::string_view name;
    int fields_before;
    bool accepted;
    std::string_view messages;
  };
  const Case cases[] = {
      {"f2", 3, false, "Rowcast syntax error: Line 0: duplicate name\n\a"},
      {"F4", 3, true, ""},
      {"f128", 128, false,
       "Rowcast syntax error: Line 0: more than 128 fields\n\a"
       "Rowcast syntax error: Line 0: duplicate name\n\a"},
      {"f129", 128, false, "Rowcast syntax error: Line 0: more than 128 fields\n\a"},
      {"f129", 127, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(c.fields_before));
    RunState run;
    Output out(run);
    run.table_name = "doc.DBF";
    fill_table(run, c.fields_before);
    // A width of 25 is out of range for N, so the last check can tell that the field was corrected
    // even when it was refused.
    run.current_field = Field{std::string(c.name), 'N', 25, 0};
    EXPECT_EQ(c.accepted, validate_current_field(run));
    EXPECT_EQ(c.messages, out.text());
    EXPECT_EQ(static_cast<std::size_t>(c.fields_before + (c.accepted ? 1 : 0)), run.table.fields.size());
    // A refused field is validated all the same.
    EXPECT_EQ(18, run.current_field.width);
  }
}

// One field sets off all four messages: cut to "a-bcdefghi" it is still illegal and becomes LINE,
// the table is full with 127 + 1 fields, and the last of those is already called LINE.
TEST(FieldValidation, MessagesComeInTheirOrder) {
  RunState run;
  Output out(run);
  run.table_name = "doc.DBF";
  run.script_line_number = 7;
  fill_table(run, 127);
  run.table.fields.push_back(Field{"LINE", 'C', 1, 0});
  run.current_field = Field{"a-bcdefghijk", 'C', 8, 0};
  EXPECT_FALSE(validate_current_field(run));
  EXPECT_EQ(
      "Rowcast Error: Field name truncated\n\a"
      "Rowcast Error: Illegal field name: using LINE\n\a"
      "Rowcast syntax error: Line 7: more than 128 fields\n\a"
      "Rowcast syntax error: Line 7: duplicate name\n\a",
      out.text());
}

// Validation would alter this field's lower-case name, unknown type and width of 300. Finding them
// unchanged shows that the check for an open table comes first.
TEST(FieldDefinition, NeedsAnOpenTable) {
  RunState run;
  Output out(run);
  run.table_name = "doc.DBF";
  run.current_field = Field{"name", 'x', 300, 0};
  define_current_field(run);
  EXPECT_EQ("Rowcast Error: can't create fields without open file\n\a", out.text());
  EXPECT_TRUE(run.table.fields.empty());
  // The current field is left as its caller filled it.
  EXPECT_EQ("name", run.current_field.name);
  EXPECT_EQ('x', run.current_field.type);
  EXPECT_EQ(300, run.current_field.width);
}

TEST(FieldListing, NumericFieldsShowTheirDecimals) {
  RunState run;
  Output out(run);
  run.table.fields = {Field{"SIZE", 'N', 8, 0}, Field{"NAME", 'C', 8, 0}, Field{"AMT", 'N', 19, 17},
                      Field{"WHEN", 'D', 8, 0}, Field{"TEXT", 'M', 10, 0}};
  // Positions passed to list_field start at 1, so the loop includes size() itself.
  for (std::size_t i = 1; i <= run.table.fields.size(); ++i) list_field(run, i);
  EXPECT_EQ(
      "SIZE\t\tN\t\t8\t\t0\n"
      "NAME\t\tC\t\t8\n"
      "AMT\t\tN\t\t19\t\t17\n"
      "WHEN\t\tD\t\t8\n"
      "TEXT\t\tM\t\t10\n",
      out.text());
}

// Only the last character changes, whether or not it belongs to an extension. A lower-case letter
// other than 't' becomes 't', anything else 'T': "list.dbt" gives "list.dbT", since another 't'
// would change nothing.
TEST(MemoName, ReplacesTheLastCharacter) {
  struct Case { std::string_view table_name, memo; };
  const Case cases[] = {
      {"dir.DBF", "dir.DBT"},
      {"x.dbf", "x.dbt"},        // a lower-case letter gives a lower-case 't'
      {"A.Dbf", "A.Dbt"},
      {"list.txt", "list.txT"},  // never the table's own name
      {"list.dbt", "list.dbT"},
      {"LIST.DBT", "LIST.DBT"},
      {"doc.", "docT"},
      {"a.b1", "a.bT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table_name);
    EXPECT_EQ(c.memo, memo_name(std::string(c.table_name)));
  }
}

}  // namespace
}  // namespace rowcast
