// Runs the black-box cases of one .cases file against a built rowcast:
//   case_runner <rowcast binary> <file.cases>
// Prints each failure and "N passed, M failed"; exits 0 when every case passes.
// CASE_FILTER, when set, runs only the cases whose name contains it.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/case_parser.h"
#include "tests/test_util.h"

namespace rowcast {
namespace {

namespace fs = std::filesystem;

// Wall-clock limit for each case's command, not for the whole run.
constexpr int kTimeLimitSeconds = 20;
// Counts raw bytes, so the printed text is longer when many of them need escapes.
constexpr std::size_t kShownOutputMax = 400;  // bytes of actual output printed with a failure

// The three date bytes a table header holds: years since 1900 (mod 256), month, day.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The braces build the string from a list of three characters, so its size stays 3 even when the
  // year byte is 0. A tm_year of 124 gives 0x7c; months are counted from 0 in tm, hence the + 1.
  return {static_cast<char>(local.tm_year & 0xff), static_cast<char>(local.tm_mon + 1),
          static_cast<char>(local.tm_mday)};
}

// Bytes written the way a body writes them, one body line per output line.
void show_bytes(std::string_view label, std::string_view bytes) {
  std::printf("  actual %.*s (%zu bytes):\n", static_cast<int>(label.size()), label.data(), bytes.size());
  const std::string_view shown = bytes.substr(0, kShownOutputMax);
  std::string line;
  // The parser refuses a body line with a space at either end, so those are written as \x20 and
  // the output can be pasted into a case. A line of one single space is changed by the first test
  // and then no longer ends in a space.
  auto flush_line = [&] {
    if (line.starts_with(' ')) line.replace(0, 1, "\\x20");
    if (line.ends_with(' ')) line.replace(line.size() - 1, 1, "\\x20");
    std::printf("%s%s\n", kIndent.data(), line.c_str());
    line.clear();
  };
  for (const char c : shown) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': line += "\\n"; flush_line(); continue;
      case '\r': line += "\\r"; continue;
      case '\t': line += "\\t"; continue;
      case '\a': line += "\\a"; continue;
      case '\\': line += "\\\\"; continue;
    }
    // '{' takes the hex form because a body reads it as the start of a brace; '}' alone needs no
    // escape.
    if (u >= 0x20 && u < 0x7f && c != '{') {
      line += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      line += hex;
    }
  }
  // Output that doesn't end in '\n', or was cut at the limit, still has a line waiting here.
  if (!line.empty()) flush_line();
  if (bytes.size() > shown.size()) std::printf("%s...\n", kIndent.data());
}

struct Outcome {
  bool timed_out = false;
  // As waitpid stores it; take it apart with the W... macros. After a time-out it describes the
  // kill, and run_case doesn't look at it.
  int wait_status = 0;
  std::string out, err;
};

std::string read_stream(std::FILE* stream) {
  std::string bytes;
  // The child wrote through a descriptor that shares this file's offset, which now stands at the
  // end of its output.
  std::rewind(stream);
  char buffer[8192];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, count);
  return bytes;
}

// Runs `command` with /bin/sh in `dir`. Standard streams are unnamed temporary
// files, so nothing but the program's own files appears in the directory.
Outcome run_command(const std::string& command, const std::string& dir, std::string_view input) {
  Outcome outcome;
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // Without its streams no case can run, so the whole run ends instead of failing this one.
  if (in == nullptr || out == nullptr || err == nullptr) {
    std::perror("tmpfile");
    std::exit(1);
  }
  // The child reads the descriptor, not this stream's buffer, so the bytes must be flushed before
  // the fork. The offset is shared too and must be back at 0, or the command would see end of file
  // at once.
  std::fwrite(input.data(), 1, input.size(), in);
  std::fflush(in);
  std::rewind(in);
  // Results printed so far become visible before a command that may take seconds, and no unwritten
  // copy of them goes into the child.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so a time-out also ends the pipelines it starts
    dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    // _exit leaves without flushing the stdio buffers copied from the parent. The values 126 and
    // 127 reach run_case as ordinary exit statuses and are compared with the expected one.
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Set in the parent as well as in the child, since either may run first; the group must exist
  // before kill(-pid) is used.
  setpgid(pid, pid);
  const std::timespec pause{0, 2'000'000};
  // The steady clock isn't moved by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeLimitSeconds);
  while (true) {
    // WNOHANG returns 0 while the shell is still running, which lets the loop look at the deadline
    // and then sleep 2 ms before asking again.
    const pid_t done = waitpid(pid, &outcome.wait_status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timed_out = true;
      // The negative pid reaches the shell's whole group; the blocking waitpid after it then reaps
      // the shell.
      kill(-pid, SIGKILL);
      waitpid(pid, &outcome.wait_status, 0);
      break;
    }
    nanosleep(&pause, nullptr);
  }
  kill(-pid, SIGKILL);  // anything it left running in the background
  outcome.out = read_stream(out);
  outcome.err = read_stream(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return outcome;
}

std::string hex_byte(char c) {
  char hex[3];
  // The cast matters where char is signed: 0xff would otherwise be widened to a negative int and
  // not fit in two digits.
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
  return hex;
}

// Empty when equal; otherwise the first differing byte, or the sizes when one is a prefix of the other.
std::string difference(std::string_view what, std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  // Stops at the end of the shorter text. "abc" against "abd" reports byte 2, expected 63, got 64;
  // "ab" against "abc" has no differing byte and reports 2 bytes against 3.
  const auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  if (e != expected.end() && a != actual.end())
    return std::string(what) + " byte " + std::to_string(e - expected.begin()) + ": expected " +
           hex_byte(*e) + ", got " + hex_byte(*a);
  return std::string(what) + ": expected " + std::to_string(expected.size()) + " bytes, got " +
         std::to_string(actual.size());
}

// Matches a body with either date; a mismatch is described against the first.
std::string compare_body(std::string_view what, const Body& body, std::string_view actual,
                         const std::string& date_before, const std::string& date_after) {
  // The second date matters only when the day changed during the command, since the program may
  // have read the clock on either side of midnight.
  std::string found = difference(what, decode_checked(body, date_before), actual);
  if (!found.empty() && date_after != date_before &&
      difference(what, decode_checked(body, date_after), actual).empty())
    found.clear();
  return found;
}

// Runs one case; prints its failures and returns whether it passed.
bool run_case(const Case& c, const std::string& cases_path) {
  const std::string prefix = cases_path + ":" + std::to_string(c.line) + ": " + c.name + ": ";
  // The parser's error is reported at its own line, not at the line where the case starts.
  if (!c.error.empty()) {
    std::printf("%s:%d: %s: %s\n", cases_path.c_str(), c.error_line, c.name.c_str(), c.error.c_str());
    return false;
  }
  TempDir dir("rowcast-case");
  const std::string date_before = today();
  std::set<std::string> allowed_dirs;
  auto allow_parents = [&](const std::string& name) {
    // For "a/b/c.dbf" this adds "a/b" and "a". It ends because the parser admits only relative
    // names; the parent of "/" is "/" itself.
    for (fs::path p = fs::path(name).parent_path(); !p.empty(); p = p.parent_path())
      allowed_dirs.insert(p.generic_string());
  };
  for (const Given& g : c.givens) {
    allow_parents(g.name);
    if (g.is_dir) allowed_dirs.insert(g.name);
    const fs::path target = dir.path(g.name);
    const fs::path directory = g.is_dir ? target : target.parent_path();
    std::error_code error;
    fs::create_directories(directory, error);
    // After create_directories a given directory must exist, while a given file must not exist
    // yet. So a file "a" after "a/b" clashes because "a" is there already, and "a/b" after a file
    // "a" because the directory can't be made.
    if (error || !fs::is_directory(directory) || fs::exists(target) != g.is_dir) {
      std::printf("%sgiven %s clashes with another given name\n", prefix.c_str(), g.name.c_str());
      return false;
    }
    if (!g.is_dir) write_file(dir.path(g.name), decode_checked(g.body, date_before));
  }
  // The command may create these directories for its files. They are permitted, not required.
  for (const ExpectedFile& f : c.files) allow_parents(f.name);

  const Outcome outcome = run_command(c.command, dir.root(), decode_checked(c.stdin_body, date_before));
  const std::string date_after = today();

  std::vector<std::string> failures;
  // An empty text means no difference, so results of compare_body and difference can be passed in
  // directly.
  auto note = [&](std::string failure) {
    if (!failure.empty()) failures.push_back(std::move(failure));
  };
  // A killed command leaves partial output, so nothing else is compared and the time-out is the
  // only failure listed.
  if (outcome.timed_out) {
    note("timed out after " + std::to_string(kTimeLimitSeconds) + " seconds");
  } else {
    const int status = outcome.wait_status;
    // The exit status has a meaning only when no signal ended the shell, so this is tested first.
    if (WIFSIGNALED(status))
      note("status: expected " + std::to_string(c.status) + ", got signal " + std::to_string(WTERMSIG(status)));
    else if (WEXITSTATUS(status) != c.status)
      note("status: expected " + std::to_string(c.status) + ", got " + std::to_string(WEXITSTATUS(status)));
    note(compare_body("stdout", c.stdout_body, outcome.out, date_before, date_after));
    note(compare_body("stderr", c.stderr_body, outcome.err, date_before, date_after));

    std::set<std::string> present;  // sorted, so failures come out in a stable order
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir.root(), error); !error && it != fs::end(it);
         it.increment(error)) {
      // Relative and with '/' between parts, the form in which the case file writes names.
      const std::string name = it->path().lexically_relative(dir.root()).generic_string();
      // is_directory follows links, so without the second test a link to a directory would pass as
      // a directory; it is listed among the files instead.
      if (it->is_directory() && !it->is_symlink()) {
        if (!allowed_dirs.contains(name)) note("unexpected directory " + name);
      } else {
        present.insert(name);
      }
    }
    if (error) note("can't list the case directory: " + error.message());
    // Given files are held to this too: one that is still there afterwards needs its own file
    // section, if only with "any".
    for (const std::string& name : present)
      if (std::none_of(c.files.begin(), c.files.end(), [&](const ExpectedFile& f) { return f.name == name; }))
        note("unexpected file " + name);
    // A directory found under an expected file's name isn't in `present` and so counts as missing.
    // With "any", only presence and being a regular file are checked.
    for (const ExpectedFile& f : c.files) {
      const std::string path = dir.path(f.name);
      if (!present.contains(f.name)) {
        note("missing file " + f.name);
      } else if (!fs::is_regular_file(fs::symlink_status(path))) {
        // symlink_status looks at the link itself, so a link ends up here even if its target has
        // the right bytes.
        note(f.name + " is not a regular file");
      } else if (f.check == Check::Bytes) {
        note(compare_body(f.name, f.body, read_file(path), date_before, date_after));
      } else if (f.check == Check::Unchanged) {
        const auto given = std::find_if(c.givens.begin(), c.givens.end(),
                                        [&](const Given& g) { return g.name == f.name; });
        // Dereferenced without a test, since Parser::finish refuses an unchanged file with no
        // given file of that name. The given was written with date_before, so only that date
        // applies.
        note(difference(f.name, decode_checked(given->body, date_before), read_file(path)));
      }
    }
  }
  if (failures.empty()) return true;
  for (const std::string& failure : failures) std::printf("%s%s\n", prefix.c_str(), failure.c_str());
  // Standard output is shown even when empty; standard error only when there is some.
  show_bytes("stdout", outcome.out);
  if (!outcome.err.empty()) show_bytes("stderr", outcome.err);
  std::printf("  kept %s\n", dir.root().c_str());
  dir.keep();
  return false;
}

int run_cases_file(const char* binary, const std::string& cases_path) {
  std::error_code error;
  // Commands run in another directory, where a relative entry in PATH would no longer lead to the
  // binary.
  const fs::path program = fs::absolute(binary, error);
  if (error || !fs::is_regular_file(program) || access(program.c_str(), X_OK) != 0 ||
      program.filename() != "rowcast") {
    std::fprintf(stderr, "case_runner: %s is not an executable named rowcast\n", binary);
    return 1;
  }
  if (!fs::is_regular_file(cases_path)) {
    std::fprintf(stderr, "case_runner: can't read %s\n", cases_path.c_str());
    return 1;
  }
  // The name rowcast, in every command and in what those commands start, is the program under test.
  const char* old_path = std::getenv("PATH");
  std::string path = program.parent_path().string();
  // An unset or empty PATH adds no ':' either, because an empty entry would mean the current
  // directory, which is the case's own.
  if (old_path != nullptr && *old_path != '\0') path += std::string(":") + old_path;
  setenv("PATH", path.c_str(), 1);

  const std::vector<Case> cases = parse_cases(read_file(cases_path));

  const char* filter = std::getenv("CASE_FILTER");
  int passed = 0, failed = 0;
  // A file without cases counts as one failure, so it can't pass as a success.
  if (cases.empty()) {
    std::printf("%s: no cases\n", cases_path.c_str());
    ++failed;
  }
  for (const Case& c : cases) {
    // Skipped cases count as neither passed nor failed; an empty filter matches every name.
    if (filter != nullptr && c.name.find(filter) == std::string::npos) continue;
    // The conditional yields the chosen counter itself, not its value, so the increment applies to
    // it.
    ++(run_case(c, cases_path) ? passed : failed);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace rowcast

// A usage error exits with 1, the same status as failed cases.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: case_runner <rowcast binary> <file.cases>\n");
    return 1;
  }
  return rowcast::run_cases_file(argv[1], argv[2]);
}
