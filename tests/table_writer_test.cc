#include "table/table_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/run_state.h"
#include "table/fields.h"
#include "table/records.h"
#include "tests/test_util.h"

namespace rowcast {
namespace {

TEST(Checkpoint, StopsWhenTheRunCouldNoLongerOpenTheTableForWriting) {
  struct Case {
    const char* label;
    mode_t mode;
    bool owner, in_group, superuser;
    bool goes_on;
  };
  const Case cases[] = {
      {"the owner, writable by the owner", 0644, true, false, false, true},
      {"the owner, not writable by the owner", 0464, true, true, false, false},
      {"in the file's group, writable by the group", 0464, false, true, false, true},
      {"in the file's group, not writable by the group", 0646, false, true, false, false},
      {"anyone else, writable by others", 0442, false, false, false, true},
      {"anyone else, not writable by others", 0664, false, false, false, false},
      {"the superuser, writable by no one", 0444, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    RunState run;
    run.out = out;
    run.table_name = dir.path("t");
    run.settings.no_backup = true;
    run.settings.safe = true;
    create_table(run);
    run.current_field = Field{"T", 'C', 2, 0};
    enter_field(run);
    append_field_descriptor(run);
    finish_header(run);
    struct stat info;
    // Who the run writes as is put in the file's place: the tests run as one
    // user, and the superuser's own file is given to another.
    if (geteuid() == 0) {
      ASSERT_EQ(0, chown(run.table.file_name.c_str(), 4321, 4321));
    }
    ASSERT_EQ(0, stat(run.table.file_name.c_str(), &info));
    run.table.user = c.superuser ? 0 : c.owner ? info.st_uid : info.st_uid + 1;
    run.table.group = c.in_group ? info.st_gid : info.st_gid + 1;
    run.table.groups.clear();
    ASSERT_EQ(0, chmod(run.table.file_name.c_str(), c.mode));
    plan_records(run);
    for (int i = 0; i < kCheckpointInterval; ++i) build_record(run, std::string("ab").data());
    bool went_on = true;
    try {
      checkpoint(run);
    } catch (const RunEnd&) {
      went_on = false;
    }
    EXPECT_EQ(c.goes_on, went_on);
    EXPECT_EQ(c.goes_on, run.table.open);
    // Either way the table on disk counts the eight records, with its end mark after them.
    std::string table = read_file(run.table.file_name);
    ASSERT_EQ(65u + 8 * 3 + 1, table.size());
    EXPECT_EQ(8, table[4]);
    EXPECT_EQ('\x1a', table.back());
    close_table(run);
    std::fclose(out);
  }
}

// Without safe mode too, every write of records leaves a complete table: the
// records whole, the end mark after them, their count, and under -M a memo
// file whose next free block covers the values they name.
TEST(WritePendingRecords, LeavesTheTableAndItsMemoFileComplete) {
  for (bool memo_text : {false, true}) {
    SCOPED_TRACE(memo_text ? "with -M" : "without -M");
    TempDir dir;
    RunState run;
    run.table_name = dir.path("t");
    run.settings.no_backup = true;
    run.settings.memo_text = memo_text;
    create_table(run);
    for (Field field : {Field{"NAME", 'C', 2, 0}, Field{"NOTES", 'M', 10, 0}}) {
      run.current_field = field;
      define_current_field(run);
    }
    finish_header(run);
    // Before any record: a table of none.
    std::string table = read_file(run.table.file_name);
    ASSERT_EQ(97u + 1, table.size());
    EXPECT_EQ('\x1a', table.back());
    plan_records(run);
    const std::size_t record_length = 13;
    const char* lines[] = {"ab one", "cd", "ef three"};
    for (std::size_t i = 0; i < 3; ++i) {
      build_record(run, std::string(lines[i]).data());
      write_pending_records(run);
      table = read_file(run.table.file_name);
      ASSERT_EQ(97 + (i + 1) * record_length + 1, table.size());
      EXPECT_EQ(static_cast<char>(i + 1), table[4]);
      EXPECT_EQ('\x1a', table.back());
      EXPECT_EQ(' ', table[97 + i * record_length]);
      std::string memo = read_file(dir.path("t.DBT"));
      // The values of "ab one" and "ef three" take blocks 1 and 2; "cd" has none.
      std::size_t next_free = !memo_text ? 1 : i == 0 || i == 1 ? 2 : 3;
      EXPECT_EQ(512 * next_free, memo.size());
      EXPECT_EQ(static_cast<char>(next_free), memo[0]);
    }
    EXPECT_EQ(memo_text ? std::string("         2") : std::string(10, ' '), table.substr(97 + 2 * record_length + 3, 10));
    close_table(run);
  }
}

}  // namespace
}  // namespace rowcast
