#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/line_masks.h"
#include "common/scanner.h"

namespace rowcast {

enum class Message;
struct RunState;
struct SavedTerminal;

inline constexpr char kDefaultDataDelims[] = " \t,@\n\r";

enum class DateOrder { Amer, Ansi, Other };

// One field of a table: also the current field, which field lines and field words fill.
struct Field {
  std::string name;
  char type = 'C';
  std::int16_t width = 78;
  std::int16_t decimals = 0;
};

// The run-wide switches, counters and texts. All start off, zero or empty,
// except the data delimiter set and the date order.
struct Settings {
  bool empty_table = false;
  bool trim = false;
  bool script_named = false;
  bool safe = false;
  bool input_named = false;
  bool verbose = false;
  bool detab = false;
  std::int16_t tab_count = 0;
  bool skip = false;
  int skip_count = 0;   // 16-bit when read from SKIP or -K; INLINE's count of script lines is not cut
  bool ignore = false;
  std::string ignore_string;
  bool empty_numeric_stars = false;
  bool no_backup = false;
  bool dbase3_header = false;
  bool whole_line_run = false;   // option -X: whole-line mode for every table
  // Option -C: every table gets a .CPG file that names its text encoding.
  bool encoding_declared = false;
  std::string encoding;
  bool utf8_cut = false;      // the encoding is UTF-8: character values are not cut inside a character
  bool null_blanks = false;   // option -Z: a value that holds nothing of its type is stored as blanks
  bool memo_text = false;     // option -M: memo values are stored in the memo file
  bool csv = false;           // option -Q: lines are cut by the CSV rules, quoted values go on over newlines
  bool rest_of_line = false;  // option -R: the last field takes the rest of the line
  bool field_specs_on_command_line = false;
  bool pipe_mark = false;
  bool data_read = false;
  DateOrder date_order = DateOrder::Amer;
  std::string data_delims{kDefaultDataDelims};
};

inline constexpr std::size_t kHeaderSize = 32;

// The memo file of the open table under -M, open while the table is: each
// memo value is written at its next free block as it is stored.
struct MemoFile {
  int fd = -1;
  std::string name;
  std::uint32_t next_block = 1;           // where the next value goes
  std::uint32_t next_block_on_disk = 1;   // what bytes 0-3 of the file say
  std::string blocks;                     // one value's blocks, built before they are written
};

// A file written beside the table (its memo file, its encoding file), known
// by its device and inode so that only that file is ever removed by its name.
struct SideFile {
  std::string name;
  std::uint64_t device = 0, inode = 0;
};

// The table writer's state: one table open at a time.
struct TableState {
  std::FILE* stream = nullptr;
  std::string file_name;   // the open table's file: CLOSE and FILE name the next one before closing it
  unsigned char header[kHeaderSize] = {};  // the header image
  bool open = false;
  bool header_finished = false;
  bool whole_line = false;
  bool memo_pending = false;
  std::uint64_t device = 0, inode = 0;   // the file created, which a checkpoint finds by its name
  // Who the run writes as, taken when the table is created: a checkpoint asks
  // whether the table could still be opened for writing.
  std::uint32_t user = 0, group = 0;
  std::vector<std::uint32_t> groups;
  // Once the header is finished, records go straight to the file's
  // descriptor at records_end, each block whole, and the stream is left alone.
  bool by_descriptor = false;
  std::int64_t records_end = 0;   // where the next record goes
  std::int64_t disk_end = 0;      // the bytes from offset 0 known to be on disk
  std::uint32_t count_on_disk = 0;   // the record count the file's header holds
  // The bytes of a record: the widths summed as the fields are appended, and
  // the deletion flag when the header is finished, which writes it into the header image.
  std::size_t record_length = 0;
  // Whole records built but not yet handed to the stream.
  std::unique_ptr<char[]> pending_records;
  std::size_t pending_size = 0, pending_room = 0;
  std::vector<Field> fields;   // the field table, entry i at fields[i - 1]
  MemoFile memo;
  std::vector<SideFile> side_files;   // written whole for the table created last
};

// Where the line reader takes the bytes of one stream. The reader's state,
// kept here because standard input has one for the whole run: the script
// reader, WAIT and every read of standard input take its bytes in turn, so
// none of them loses what another read ahead.
struct LineSource {
  int fd = -1;                     // read in blocks; below 0 the stream is read instead
  std::FILE* stream = nullptr;     // a stream without a descriptor (a memory stream)
  // How the bytes come, as read(2) gives them; the tests and the fuzz target
  // bring their own, with `context`.
  long (*read_bytes)(LineSource& source, char* into, std::size_t room) = nullptr;
  void* context = nullptr;
  // The run whose open table is written whole before a read that would wait,
  // so that readers of the table see every record built while input is slow.
  RunState* run = nullptr;
  bool may_wait = false;           // a pipe, a terminal or a socket; not a regular file
  std::unique_ptr<char[]> block;   // grows to hold the longest line
  std::size_t block_size = 0;
  std::size_t begin = 0, end = 0;  // the bytes of the block not yet taken
  std::size_t searched = 0;        // of those, the first ones known to hold no newline
  bool ended = false;              // the end of the stream, a read error or byte 26
};

// How the record builder writes a field's values during a read.
// A date's way names the date order, so that the fast writer knows its parts' places.
enum class ValueWay : std::uint8_t { Character, Numeric, DateAmer, DateAnsi, DateOther, Logical, Memo, General };

struct PlannedField {
  ValueWay way;
  std::uint8_t width, decimals, unused = 0;   // four bytes, which the field loop steps over cheaply
};
static_assert(sizeof(PlannedField) == 4);

// The record builder's plan for one read, worked out at its start from the
// settings and the open table, which no command changes during a read.
struct RecordPlan {
  bool whole_line = false;
  bool utf8_cut = false;
  bool masks_usable = false;   // the set has at most 8 characters: values are cut by `masks`, else by `delims`
  bool csv = false;            // -Q: the values are cut by the CSV rules
  bool csv_quotes = false;     // and the quote is no delimiter: quoted values are read
  bool rest_of_line = false;   // -R, outside whole-line mode: the last field takes the rest of the line
  DateOrder date_order = DateOrder::Amer;
  std::size_t record_length = 0;
  std::vector<PlannedField> fields;
  DelimSet delims{kDefaultDataDelims};
  DelimiterMasks masks;
};

struct RunState {
  Settings settings;
  std::string table_name, script_name, input_name;
  Field current_field;
  TableState table;
  Scanner field_scanner, part_scanner;

  // Script reader state.
  std::FILE* script = nullptr;
  bool script_from_stdin = false;
  int script_line_number = 0;
  int consumed_count = 0;
  LineSource standard_input;           // the lines of `in`, whoever reads them
  LineSource script_file_lines;        // the lines of a script that is a file of its own
  LineSource* script_lines = nullptr;  // one of the two while the script is read

  std::unique_ptr<char[]> table_buffer;   // the table stream's large buffer
  RecordPlan record_plan;   // made at every read
  std::string value_scratch;   // the formatters' work area
  std::string csv_scratch;     // the quoted values of a line put together from their pieces
  std::string line_scratch;    // a line the record builder is given terminated, copied with room after it
  std::string detab_buffer;

  std::FILE* out = stdout;     // messages, echoes, field listings
  std::FILE* in = stdin;       // standard input, as CON and STDIN name it
  std::FILE* err = stderr;     // the WAIT prompt

  std::optional<Message> fatal_message;   // the fatal error printed, the run's first

  // The terminal as it was before WAIT put it in its one-key mode, and whether
  // it is there now, so that any way out of the run restores it. Its layout is
  // the terminal interface's, which only WAIT's unit includes.
  std::shared_ptr<SavedTerminal> saved_terminal;
  bool terminal_changed = false;
};

}  // namespace rowcast
