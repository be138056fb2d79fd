#pragma once

#include <string>

namespace rowcast {

struct RunState;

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
// newline; a fatal "Can't create file" when it cannot be written whole, which
// removes it.
void write_encoding_file(RunState& run, const std::string& name);

}  // namespace rowcast
