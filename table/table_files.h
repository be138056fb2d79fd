#pragma once

#include <string>
#include <string_view>

namespace rowcast {

struct RunState;
struct TableState;
enum class Message;

// The files beside a table: the backups of older files and the encoding file.

enum class BackupKind { Table, Memo };

// The backup name of a file, in its own directory: its file name up to the
// first '.', then ".BAK" or ".BTK".
std::string backup_name(const std::string& name, BackupKind kind);

// Renames an existing file to its backup name, deleting an older backup first.
// False when the file exists and that deletion or the renaming fails: the file
// is then left as it was. A file that carries its own backup name gets none.
bool back_up_file(const std::string& name, BackupKind kind);

// The file beside a table that names its text encoding: the table name less
// its extension, then ".CPG" (".cpg" when the extension holds a lower-case letter).
std::string encoding_file_name(const std::string& table_name);

// Writes the file that names the table's text encoding, exactly, with no
// newline, as a side file; a fatal "Can't create file" when it cannot be
// opened or written whole.
void write_encoding_file(RunState& run, const std::string& name);

// Writes a file beside the open table (its memo file, its encoding file) by
// the one rule for them: the file is written whole, or it is removed, and once
// written it goes with its table when the table is removed. The fatal
// `cant_open` when it cannot be opened, `cant_write` when it cannot be written whole.
void write_side_file(RunState& run, const std::string& name, std::string_view bytes, Message cant_open,
                     Message cant_write);

// Removes the side files written for the table created last, which is being
// removed: each while its name still leads to the file written. Older files,
// such as the backups, stay as they are.
void remove_side_files(TableState& table);

}  // namespace rowcast
