// Fuzzes the script reader and its commands through a whole run.
//
// The input is text. Its first line holds command-line words separated by
// spaces, each ending at its first NUL as the system hands words over; the run
// gets "-f../fuzz.def" before them, so a later -f can name another script. The
// lines after it, up to a line that begins with "%%", are the script fuzz.def.
// Each "%%NAME" line starts a file NAME, given in the run's directory, that
// holds the lines up to the next "%%" line.
//
// Every '/' becomes '|' so that no name leads out of the temporary directory,
// and every line that could make a command of RUN, PIPE or WAIT is dropped.
// After the run every file it left must be a complete table, a memo file, an
// encoding file or one of the given files, and no descriptor may be left open.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_state.h"
#include "fuzz/fuzz_util.h"
#include "run/driver.h"

namespace rowcast {
namespace {

constexpr char kScriptWord[] = "-f../fuzz.def";
constexpr char kStandardInput[] =
    "one,2,3.5,12/25/87,T\n"
    "second\t42 -1.5 1-2-3 n\n"
    "#end\n"
    "after the end\n";
constexpr rlim_t kFileSizeLimit = 8 << 20;   // a run that writes more meets a full disk
constexpr std::size_t kMemoFileSize = 512;

using fuzz::get_le;

std::FILE* dev_null = nullptr;
std::string root;       // the temporary directory, holding fuzz.def
std::string run_dir;    // root/run, the run's current directory

struct GivenFile {
  std::string name, bytes;
};

[[noreturn]] void fail(const std::string& what, const std::string& name) {
  std::fprintf(stderr, "script_fuzz: %s: %s\n", name.c_str(), what.c_str());
  std::abort();
}

int open_descriptors() {
  int count = 0;
  for (int fd = 0; fd < 256; ++fd) count += fcntl(fd, F_GETFD) != -1;
  return count;
}

bool is_script_delimiter(char c) { return std::strchr(",; \t\n\r", c) != nullptr && c != '\0'; }

// A command word that starts with R, P or W names RUN, PIPE or WAIT, however
// short it is. A script line may be read in pieces that start anywhere in it,
// so every '#' in the line counts.
bool may_run_a_command(std::string_view line) {
  for (std::size_t i = line.find('#'); i != std::string_view::npos; i = line.find('#', i + 1)) {
    std::size_t j = i + 1;
    while (j < line.size() && is_script_delimiter(line[j])) ++j;
    if (j < line.size() && std::strchr("rRpPwW", line[j]) != nullptr && line[j] != '\0') return true;
  }
  return false;
}

std::string without_command_lines(std::string_view text) {
  std::string kept;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    if (!may_run_a_command(line)) kept.append(line);
    text.remove_prefix(line.size());
  }
  return kept;
}

bool is_safe_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.size() < 200 &&
         name.find('\0') == std::string::npos;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("can't write the file", path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool is_memo_file(const std::string& bytes) {
  return bytes.size() == kMemoFileSize && bytes[0] == '\x01' &&
         bytes.find_first_not_of('\0', 1) == std::string::npos;
}

// A complete table: a header whose descriptors add up to the record length,
// the records the header counts, each with its deletion flag, and the end mark.
void check_table(const std::string& bytes, const std::string& name) {
  if (bytes.size() < 34) fail("shorter than an empty table", name);
  if (bytes[0] != '\x03' && bytes[0] != '\x83') fail("no table version byte", name);
  std::size_t count = get_le(bytes, 4, 4), header_length = get_le(bytes, 8, 2), record_length = get_le(bytes, 10, 2);
  if (header_length < 33 || header_length > bytes.size()) fail("header length out of the file", name);
  // The terminator ends the descriptors; a dBase III header has one NUL after it.
  std::size_t terminator = header_length - 1;
  if ((terminator - 32) % 32 == 1 && bytes[terminator] == '\0') --terminator;
  if ((terminator - 32) % 32 != 0 || bytes[terminator] != '\x0d') fail("no header terminator after the descriptors", name);
  std::size_t widths = 1;
  for (std::size_t d = 32; d < terminator; d += 32) {
    if (std::strchr("CDLMN", bytes[d + 11]) == nullptr || bytes[d + 11] == '\0') fail("descriptor of no known type", name);
    widths += static_cast<unsigned char>(bytes[d + 16]);
  }
  if (record_length != widths) fail("record length is not 1 + the sum of the widths", name);
  if (bytes.size() != header_length + count * record_length + 1) {
    fail("size " + std::to_string(bytes.size()) + " is not header " + std::to_string(header_length) + " + " +
             std::to_string(count) + " records of " + std::to_string(record_length) + " + end mark",
         name);
  }
  if (bytes.back() != '\x1a') fail("no end mark", name);
  for (std::size_t r = 0; r < count; ++r) {
    if (bytes[header_length + r * record_length] != ' ') fail("a record without its deletion flag", name);
  }
}

// A file that names the tables' text encoding under -C: "<table less its
// extension>.CPG" or ".cpg", holding the encoding and nothing else.
bool is_encoding_file(const std::string& bytes, const std::string& name, const std::string* encoding) {
  return encoding != nullptr && (name.ends_with(".CPG") || name.ends_with(".cpg")) && bytes == *encoding;
}

// Checks and removes every file the run left in its directory.
void check_and_clear(const std::vector<GivenFile>& given, const std::string* encoding) {
  DIR* dir = opendir(run_dir.c_str());
  if (dir == nullptr) std::abort();
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    std::string path = run_dir + "/" + name;
    std::string bytes;
    if (!fuzz::read_file(path, bytes)) fail("can't read a file the run left", path);
    bool was_given = false;
    for (const GivenFile& g : given) was_given = was_given || g.bytes == bytes;
    if (!was_given && !is_memo_file(bytes) && !is_encoding_file(bytes, name, encoding)) check_table(bytes, name);
    if (unlink(path.c_str()) != 0) fail("can't remove", path);
  }
}

void fuzz_one(std::string_view data) {
  std::string input(data);
  for (char& c : input) {
    if (c == '/') c = '|';
  }
  std::string_view rest = input;
  std::size_t end = rest.find('\n');
  std::string first_line(rest.substr(0, end));
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

  std::vector<std::string> words = {"rowcast", kScriptWord};
  for (std::size_t start = 0; start < first_line.size();) {
    std::size_t stop = first_line.find(' ', start);
    if (stop == std::string::npos) stop = first_line.size();
    // A command-line word, as the system hands it over, ends at its first NUL.
    std::string word = first_line.substr(start, stop - start);
    word.resize(std::strlen(word.c_str()));
    if (!word.empty()) words.push_back(word);
    start = stop + 1;
  }

  // The script, then the given files, each from its "%%NAME" line.
  std::vector<GivenFile> given;
  std::string script;
  std::string* target = &script;
  while (!rest.empty()) {
    end = rest.find('\n');
    std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    if (line.starts_with("%%")) {
      std::string name(line.substr(2));
      if (!name.empty() && name.back() == '\n') name.pop_back();
      if (!is_safe_name(name)) {
        target = nullptr;
        continue;
      }
      given.push_back({name, {}});
      target = &given.back().bytes;
      continue;
    }
    if (target != nullptr) target->append(line);
  }
  write_file(root + "/fuzz.def", without_command_lines(script));
  for (GivenFile& g : given) {
    g.bytes = without_command_lines(g.bytes);
    write_file(run_dir + "/" + g.name, g.bytes);
  }

  const int open_before = open_descriptors();
  std::FILE* standard_input = fmemopen(const_cast<char*>(kStandardInput), sizeof kStandardInput - 1, "r");
  if (standard_input == nullptr) std::abort();
  std::string encoding;
  bool encoding_declared = false;
  {
    RunState run;
    run.in = standard_input;
    run.out = dev_null;
    run.err = dev_null;
    int status = run_program(run, words);
    if (status != 0 && status != 1) fail("status " + std::to_string(status), "the run");
    if (run.table.open) fail("a table is still open after the run", run.table.file_name);
    encoding_declared = run.settings.encoding_declared;
    encoding = run.settings.encoding;
  }
  std::fclose(standard_input);

  if (open_descriptors() != open_before) fail("the run left a descriptor open", "the run");
  check_and_clear(given, encoding_declared ? &encoding : nullptr);
}

}  // namespace
}  // namespace rowcast

// The last guard: a command that got past the filter stops the fuzzer instead
// of running. These stand in for the C library's own in this executable
// (system() stays: the fuzzer's fork mode starts its workers with it).
extern "C" int posix_spawn(pid_t*, const char* path, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                           char* const*, char* const*) {
  rowcast::fail("a command would run", path);
}
extern "C" int posix_spawnp(pid_t*, const char* file, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                            char* const*, char* const*) {
  rowcast::fail("a command would run", file);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace rowcast;
  dev_null = fuzz::open_dev_null("w");
  root = fuzz::make_temporary_directory("script_fuzz");
  run_dir = root + "/run";
  if (mkdir(run_dir.c_str(), 0700) != 0 || chdir(run_dir.c_str()) != 0) std::abort();
  // A table that outgrows the limit meets a failed write, as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{kFileSizeLimit, kFileSizeLimit};
  setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rowcast::fuzz_one(rowcast::fuzz::as_text(data, size));
  return 0;
}
