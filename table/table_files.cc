/*
 * Moves an older file aside under a backup name, and writes and removes the small files that sit
 * beside a table. A side file is listed in the table state, with its device and inode, only after
 * it has been closed whole. Removal later goes through that list, compares each identity with what
 * the name leads to now, and empties it.
 */
#include "table/table_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/failure.h"
#include "common/named_file.h"
#include "common/run_state.h"
#include "common/text.h"

namespace rowcast {

namespace {

bool file_exists(const std::string& name) {
  struct stat info;
  // Any failure of stat counts as absence, a dangling symbolic link's included.
  return stat(name.c_str(), &info) == 0;
}

}  // namespace

std::string backup_name(const std::string& name, BackupKind kind) {
  std::string_view file = file_name_part(name);
  std::string backup = name.substr(0, name.size() - file.size());
  // With no '.', find gives npos and the whole name is kept; "a.b.dbf" becomes "a.BAK".
  backup += file.substr(0, file.find('.'));
  backup += kind == BackupKind::Table ? ".BAK" : ".BTK";
  return backup;
}

bool back_up_file(const std::string& name, BackupKind kind) {
  std::string backup = backup_name(name, kind);
  // A file that already carries its backup name is simply replaced.
  if (backup == name || !file_exists(name)) return true;
  if (file_exists(backup) && std::remove(backup.c_str()) != 0) return false;
  return std::rename(name.c_str(), backup.c_str()) == 0;
}

std::string encoding_file_name(const std::string& table_name) {
  std::string_view file = file_name_part(table_name);
  std::size_t dot = file.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
  bool lower = std::any_of(extension.begin(), extension.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  // For "out/T.dbf" this is 9 - 5 + 1 = 5, which keeps "out/T"; without a dot the whole name
  // stays.
  std::size_t stem = table_name.size() - file.size() + (dot == std::string_view::npos ? file.size() : dot);
  return table_name.substr(0, stem) + (lower ? ".cpg" : ".CPG");
}

void write_encoding_file(RunState& run, const std::string& name) {
  write_side_file(run, name, run.settings.encoding, Message::CantCreateFile, Message::CantCreateFile);
}

void write_side_file(RunState& run, const std::string& name, std::string_view bytes, Message cant_open,
                     Message cant_write) {
  std::FILE* stream = open_named_file(run, name, "wb", cant_open);
  struct stat info;
  // Only a regular file is the run's own to remove; a device or a FIFO of that name is not.
  bool regular = fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  // fclose stands first so that the stream is closed even after a short write; buffered bytes may
  // fail only here.
  written = std::fclose(stream) == 0 && written;
  if (!written && regular) std::remove(name.c_str());
  // The failure is fatal, so the partial file has to be removed before it.
  check(run, written, cant_write);
  if (regular) run.table.side_files.push_back({name, info.st_dev, info.st_ino});
}

void remove_side_files(TableState& table) {
  for (const SideFile& file : table.side_files) {
    struct stat info;
    if (stat(file.name.c_str(), &info) == 0 && info.st_dev == file.device && info.st_ino == file.inode &&
        S_ISREG(info.st_mode)) {
      std::remove(file.name.c_str());
    }
  }
  table.side_files.clear();
}

}  // namespace rowcast
