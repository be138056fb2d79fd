#include "table/table_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/run_state.h"
#include "tests/test_util.h"

namespace rowcast {
namespace {

TEST(BackupName, ReplacesTheFileNameFromItsFirstDotInItsOwnDirectory) {
  struct Case { std::string_view name; BackupKind kind; std::string_view backup; };
  const Case cases[] = {
      {"doc.DBF", BackupKind::Table, "doc.BAK"},
      {"doc.DBT", BackupKind::Memo, "doc.BTK"},
      {"a.b.dbf", BackupKind::Table, "a.BAK"},
      {".rc", BackupKind::Table, ".BAK"},
      {"x.BAK", BackupKind::Table, "x.BAK"},
      {"./out/t.DBF", BackupKind::Table, "./out/t.BAK"},      // a dot in the directory part does not count
      {"my.proj/data/t.DBT", BackupKind::Memo, "my.proj/data/t.BTK"},
      {"out/.rc", BackupKind::Table, "out/.BAK"},
      {"/tmp/out/list.txt", BackupKind::Table, "/tmp/out/list.BAK"},
      {"~/.local/t", BackupKind::Table, "~/.local/t.BAK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.backup, backup_name(std::string(c.name), c.kind));
  }
}

TEST(EncodingFileName, ReplacesTheExtensionInTheCaseOfItsLetters) {
  struct Case { std::string_view table, name; };
  const Case cases[] = {
      {"t.DBF", "t.CPG"},
      {"t.dbf", "t.cpg"},
      {"t.Dbf", "t.cpg"},               // one lower-case letter is enough
      {"t.123", "t.CPG"},
      {"t.", "t.CPG"},
      {"a.b.dbf", "a.b.cpg"},           // the extension is after the last dot
      {"out/t.DBF", "out/t.CPG"},
      {"my.proj/t", "my.proj/t.CPG"},   // a dot in the directory part does not count
      {"x.CPG", "x.CPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(c.name, encoding_file_name(std::string(c.table)));
  }
}

TEST(BackUpFile, FailsWithoutTouchingTheFileWhenTheBackupCannotBeMade) {
  const std::string too_long = std::string(253, 'a') + ".y";   // its backup name has 257 characters
  struct Case {
    std::string_view label;
    std::string name;
    bool exists;
    std::string_view old_backup;   // "" none, "dir" a directory holding a file, else its bytes
    bool made;
    std::string_view file_after, backup_after;   // "" when gone
  };
  const Case cases[] = {
      {"no file", "t.DBF", false, "", true, "", ""},
      {"no older backup", "t.DBF", true, "", true, "", "table"},
      {"an older backup is replaced", "t.DBF", true, "old backup", true, "", "table"},
      {"a directory in the way", "t.DBF", true, "dir", false, "table", ""},
      {"its own backup name", "t.BAK", true, "", true, "table", "table"},
      {"a renaming that fails", too_long, true, "", false, "table", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string name = dir.path(c.name);
    const std::string backup = backup_name(name, BackupKind::Table);
    if (c.exists) write_file(name, "table");
    if (c.old_backup == "dir") {
      ASSERT_EQ(0, mkdir(backup.c_str(), 0777));
      write_file(backup + "/x", "x");
    } else if (!c.old_backup.empty()) {
      write_file(backup, c.old_backup);
    }
    EXPECT_EQ(c.made, back_up_file(name, BackupKind::Table));
    struct stat info;
    if (c.file_after.empty()) {
      EXPECT_NE(0, stat(name.c_str(), &info));
    } else {
      EXPECT_EQ(c.file_after, read_file(name));
    }
    if (!c.backup_after.empty()) {
      EXPECT_EQ(c.backup_after, read_file(backup));
    }
  }
}

// A checkpoint asks, as reopening the table would, whether the run may still
// write the file: by its owner, group and other bits, always as the superuser.
// A file of that name that the run did not write, put there since, is not
// the table's to take along.
TEST(SideFiles, GoWithTheirTableOnlyWhileTheirNamesLeadToTheFilesWritten) {
  TempDir dir;
  RunState run;
  write_side_file(run, dir.path("t.CPG"), "UTF-8", Message::CantCreateFile, Message::CantCreateFile);
  write_side_file(run, dir.path("t.DBT"), std::string_view("\x01\0\0\0", 4), Message::CantCreateDbtFile,
                  Message::CantWriteFile);
  write_file(dir.path("t.BTK"), "the older memo");
  write_file(dir.path("other"), "not the run's");
  ASSERT_EQ(0, std::rename(dir.path("other").c_str(), dir.path("t.DBT").c_str()));
  remove_side_files(run.table);
  EXPECT_FALSE(std::filesystem::exists(dir.path("t.CPG")));
  EXPECT_EQ("not the run's", read_file(dir.path("t.DBT")));
  EXPECT_EQ("the older memo", read_file(dir.path("t.BTK")));
  EXPECT_TRUE(run.table.side_files.empty());
}

}  // namespace
}  // namespace rowcast
