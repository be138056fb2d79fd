// Runs the black-box cases of one .cases file against a built rowcast:
//   case_runner <rowcast binary> <file.cases>
// Prints each failure and "N passed, M failed"; exits 0 when every case passes.
// CASE_FILTER, when set, runs only the cases whose name contains it.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_util.h"

namespace rowcast {
namespace {

namespace fs = std::filesystem;

constexpr int kTimeLimitSeconds = 20;
constexpr std::size_t kShownOutputMax = 400;  // bytes of actual output printed with a failure
constexpr std::size_t kRepeatMax = 1 << 24;   // a larger count is a typo, not a fixture
constexpr std::string_view kIndent = "    ";

struct BodyLine {
  int line;
  std::string text;  // without its indentation
};
using Body = std::vector<BodyLine>;

struct Given {
  std::string name;
  bool is_dir = false;
  Body body;
};

enum class Check { Bytes, Unchanged, Any };

struct ExpectedFile {
  std::string name;
  Check check = Check::Bytes;
  Body body;
};

struct Case {
  std::string name;
  int line = 0;
  std::string command;  // empty until args: or run:
  Body stdin_body, stdout_body, stderr_body;
  int status = 0;
  std::vector<Given> givens;
  std::vector<ExpectedFile> files;
  std::set<std::string> sections_seen;  // for duplicates
  std::string error;                    // first syntax problem; the case doesn't run
  int error_line = 0;
};

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hex_value(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Reads decimal digits at the front of `text`; nullopt when there are none or too many.
std::optional<std::size_t> take_count(std::string_view& text) {
  std::size_t count = 0, digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    count = count * 10 + static_cast<std::size_t>(text[digits] - '0');
    if (count > kRepeatMax) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return count;
}

// Decodes one body line into `out`. Inside {rep*N:...} only the simple escapes
// are allowed, so the first '}' always closes the brace.
bool decode_text(std::string_view text, std::string_view date, bool in_repeat,
                 std::string& out, std::string& error) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      const char e = i + 1 < text.size() ? text[i + 1] : '\0';
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'a': out += '\a'; break;
        case '\\': out += '\\'; break;
        case 'x':
          if (i + 3 < text.size() && is_hex(text[i + 2]) && is_hex(text[i + 3])) {
            out += static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
            i += 2;
            break;
          }
          error = "\\x needs two hex digits";
          return false;
        default:
          error = e == '\0' ? "'\\' ends the line" : std::string("unknown escape \\") + e;
          return false;
      }
      ++i;
    } else if (c == '{') {
      const std::size_t close = text.find('}', i);
      if (in_repeat || close == std::string_view::npos) {
        error = "a literal '{' is written \\x7b";
        return false;
      }
      std::string_view inner = text.substr(i + 1, close - i - 1);
      i = close;
      if (inner == "date") {
        out += date;
      } else if (inner.starts_with("rep*")) {
        inner.remove_prefix(4);
        const std::optional<std::size_t> count = take_count(inner);
        if (!count || !inner.starts_with(':')) {
          error = "{rep*N:TEXT} needs a count up to " + std::to_string(kRepeatMax) + " and a ':'";
          return false;
        }
        std::string piece;
        if (!decode_text(inner.substr(1), date, true, piece, error)) return false;
        for (std::size_t n = 0; n < *count; ++n) out += piece;
      } else if (inner.size() > 3 && is_hex(inner[0]) && is_hex(inner[1]) && inner[2] == '*') {
        const char byte = static_cast<char>(hex_value(inner[0]) * 16 + hex_value(inner[1]));
        inner.remove_prefix(3);
        const std::optional<std::size_t> count = take_count(inner);
        if (!count || !inner.empty()) {
          error = "{HH*N} needs a count up to " + std::to_string(kRepeatMax);
          return false;
        }
        out.append(*count, byte);
      } else {
        error = "unknown {" + std::string(inner) + "}; a literal '{' is written \\x7b";
        return false;
      }
    } else {
      out += c;
    }
  }
  return true;
}

// The bytes of a body; on a bad line sets `error` and `error_line`.
bool decode_body(const Body& body, std::string_view date, std::string& out,
                 std::string& error, int& error_line) {
  out.clear();
  for (const BodyLine& b : body) {
    if (!decode_text(b.text, date, false, out, error)) {
      error_line = b.line;
      return false;
    }
  }
  return true;
}

std::string decode_checked(const Body& body, std::string_view date) {
  std::string out, error;
  int line = 0;
  decode_body(body, date, out, error, line);  // bodies were checked while parsing
  return out;
}

// The three date bytes a table header holds: years since 1900 (mod 256), month, day.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {static_cast<char>(local.tm_year & 0xff), static_cast<char>(local.tm_mon + 1),
          static_cast<char>(local.tm_mday)};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A relative path with no empty, "." or ".." parts, so it stays inside the case directory.
bool is_safe_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::vector<Case>& cases) : cases_(cases) {}

  void line(int number, std::string_view text) {
    if (text.starts_with("==")) return start_case(number, text.substr(2));
    if (cases_.empty() || !current().error.empty() || text.empty()) return;
    if (text.front() == '#') {
      body_ = nullptr;  // a comment ends the body before it
    } else if (text.starts_with(kIndent)) {
      body_line(number, text.substr(kIndent.size()));
    } else if (is_space(text.front())) {
      fail(number, "indent body lines by exactly four spaces");
    } else {
      section(number, text);
    }
  }

  void finish() {
    if (cases_.empty() || !current().error.empty()) return;
    Case& c = current();
    if (c.command.empty()) return fail(c.line, "the case has no args: or run:");
    std::string bytes, error;
    int error_line = 0;
    auto check_body = [&](const Body& body) {
      if (!decode_body(body, "\x7f\x01\x01", bytes, error, error_line)) fail(error_line, error);
      return error.empty();
    };
    if (!check_body(c.stdin_body) || !check_body(c.stdout_body) || !check_body(c.stderr_body)) return;
    for (const Given& g : c.givens)
      if (!check_body(g.body)) return;
    for (const ExpectedFile& f : c.files) {
      if (!check_body(f.body)) return;
      if (f.check == Check::Unchanged &&
          std::none_of(c.givens.begin(), c.givens.end(),
                       [&](const Given& g) { return g.name == f.name && !g.is_dir; }))
        return fail(c.line, "file " + f.name + ": unchanged names no given file");
    }
  }

 private:
  Case& current() { return cases_.back(); }

  void fail(int number, std::string message) {
    if (!current().error.empty()) return;
    current().error = std::move(message);
    current().error_line = number;
  }

  void start_case(int number, std::string_view name) {
    finish();
    while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    cases_.push_back(Case{});
    current().name = name;
    current().line = number;
    body_ = nullptr;
    if (name.empty()) fail(number, "the case has no name");
    for (std::size_t i = 0; i + 1 < cases_.size(); ++i)
      if (cases_[i].name == name) fail(number, "a case of this name starts at line " +
                                                   std::to_string(cases_[i].line));
  }

  void body_line(int number, std::string_view text) {
    if (body_ == nullptr) return fail(number, "indented line outside a section that takes a body");
    if (text.empty() || is_space(text.front()) || is_space(text.back()))
      return fail(number, "whitespace at an end of a body line; write a space as \\x20");
    body_->push_back({number, std::string(text)});
  }

  // A section line is "WORD:", "WORD: VALUE", or for given and file "WORD NAME:" and "WORD NAME: VALUE".
  void section(int number, std::string_view text) {
    if (is_space(text.back())) return fail(number, "trailing whitespace");
    const std::string_view word = text.substr(0, text.find_first_of(" :"));
    std::string_view rest = text.substr(word.size());
    std::string name;
    if (word == "given" || word == "file") {
      std::size_t colon = rest.find(':');
      while (colon != std::string_view::npos && colon + 1 < rest.size() && rest[colon + 1] != ' ')
        colon = rest.find(':', colon + 1);
      if (!rest.starts_with(' ') || colon == std::string_view::npos)
        return fail(number, std::string(word) + " needs a file name and ':'");
      name = rest.substr(1, colon - 1);
      rest = rest.substr(colon);
      if (!is_safe_name(name)) return fail(number, "bad file name \"" + name + "\"");
    }
    if (!rest.starts_with(':')) return fail(number, "a section line is NAME: or NAME: VALUE");
    std::string_view value = rest.substr(1);
    if (!value.empty() && !value.starts_with(' ')) return fail(number, "a space must follow ':'");
    if (!value.empty()) value.remove_prefix(1);

    const std::string key = name.empty() ? std::string(word) : std::string(word) + " " + name;
    if (!current().sections_seen.insert(word == "run" ? "args" : key).second)
      return fail(number, word == "run" || word == "args" ? "only one of args: and run: per case"
                                                          : "a second " + key + ":");
    Case& c = current();
    body_ = nullptr;
    if (word == "args") {
      c.command = value.empty() ? "rowcast" : "rowcast " + std::string(value);
    } else if (word == "run") {
      if (value.empty()) return fail(number, "run: needs shell text");
      c.command = value;
    } else if (word == "status") {
      std::string_view digits = value;
      const std::optional<std::size_t> status = take_count(digits);
      if (!status || !digits.empty() || *status > 255) return fail(number, "status: needs 0 to 255");
      c.status = static_cast<int>(*status);
    } else if (word == "stdin" || word == "stdout" || word == "stderr") {
      if (!value.empty()) return fail(number, key + ": takes its bytes in the body");
      body_ = word == "stdin" ? &c.stdin_body : word == "stdout" ? &c.stdout_body : &c.stderr_body;
    } else if (word == "given") {
      if (!value.empty() && value != "dir") return fail(number, "given NAME: takes a body or 'dir'");
      c.givens.push_back({name, value == "dir", {}});
      if (value.empty()) body_ = &c.givens.back().body;
    } else if (word == "file") {
      ExpectedFile file{name, Check::Bytes, {}};
      if (value == "unchanged") file.check = Check::Unchanged;
      else if (value == "any") file.check = Check::Any;
      else if (!value.empty()) return fail(number, "file NAME: takes a body, 'unchanged' or 'any'");
      c.files.push_back(std::move(file));
      if (value.empty()) body_ = &c.files.back().body;
    } else {
      fail(number, "unknown section \"" + std::string(word) + "\"");
    }
  }

  std::vector<Case>& cases_;
  Body* body_ = nullptr;  // where indented lines go; set after each push_back, so it never dangles
};

// Bytes written the way a body writes them, one body line per output line.
void show_bytes(std::string_view label, std::string_view bytes) {
  std::printf("  actual %.*s (%zu bytes):\n", static_cast<int>(label.size()), label.data(), bytes.size());
  const std::string_view shown = bytes.substr(0, kShownOutputMax);
  std::string line;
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
    if (u >= 0x20 && u < 0x7f && c != '{') {
      line += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      line += hex;
    }
  }
  if (!line.empty()) flush_line();
  if (bytes.size() > shown.size()) std::printf("%s...\n", kIndent.data());
}

struct Outcome {
  bool timed_out = false;
  int wait_status = 0;
  std::string out, err;
};

std::string read_stream(std::FILE* stream) {
  std::string bytes;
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
  if (in == nullptr || out == nullptr || err == nullptr) {
    std::perror("tmpfile");
    std::exit(1);
  }
  std::fwrite(input.data(), 1, input.size(), in);
  std::fflush(in);
  std::rewind(in);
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
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  const std::timespec pause{0, 2'000'000};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeLimitSeconds);
  while (true) {
    const pid_t done = waitpid(pid, &outcome.wait_status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timed_out = true;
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
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
  return hex;
}

// Empty when equal; otherwise the first differing byte, or the sizes when one is a prefix of the other.
std::string difference(std::string_view what, std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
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
  std::string found = difference(what, decode_checked(body, date_before), actual);
  if (!found.empty() && date_after != date_before &&
      difference(what, decode_checked(body, date_after), actual).empty())
    found.clear();
  return found;
}

// Runs one case; prints its failures and returns whether it passed.
bool run_case(const Case& c, const std::string& cases_path) {
  const std::string prefix = cases_path + ":" + std::to_string(c.line) + ": " + c.name + ": ";
  if (!c.error.empty()) {
    std::printf("%s:%d: %s: %s\n", cases_path.c_str(), c.error_line, c.name.c_str(), c.error.c_str());
    return false;
  }
  TempDir dir("rowcast-case");
  const std::string date_before = today();
  std::set<std::string> allowed_dirs;
  auto allow_parents = [&](const std::string& name) {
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
    if (error || !fs::is_directory(directory) || fs::exists(target) != g.is_dir) {
      std::printf("%sgiven %s clashes with another given name\n", prefix.c_str(), g.name.c_str());
      return false;
    }
    if (!g.is_dir) write_file(dir.path(g.name), decode_checked(g.body, date_before));
  }
  for (const ExpectedFile& f : c.files) allow_parents(f.name);

  const Outcome outcome = run_command(c.command, dir.root(), decode_checked(c.stdin_body, date_before));
  const std::string date_after = today();

  std::vector<std::string> failures;
  auto note = [&](std::string failure) {
    if (!failure.empty()) failures.push_back(std::move(failure));
  };
  if (outcome.timed_out) {
    note("timed out after " + std::to_string(kTimeLimitSeconds) + " seconds");
  } else {
    const int status = outcome.wait_status;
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
      const std::string name = it->path().lexically_relative(dir.root()).generic_string();
      if (it->is_directory() && !it->is_symlink()) {
        if (!allowed_dirs.contains(name)) note("unexpected directory " + name);
      } else {
        present.insert(name);
      }
    }
    if (error) note("can't list the case directory: " + error.message());
    for (const std::string& name : present)
      if (std::none_of(c.files.begin(), c.files.end(), [&](const ExpectedFile& f) { return f.name == name; }))
        note("unexpected file " + name);
    for (const ExpectedFile& f : c.files) {
      const std::string path = dir.path(f.name);
      if (!present.contains(f.name)) {
        note("missing file " + f.name);
      } else if (!fs::is_regular_file(fs::symlink_status(path))) {
        note(f.name + " is not a regular file");
      } else if (f.check == Check::Bytes) {
        note(compare_body(f.name, f.body, read_file(path), date_before, date_after));
      } else if (f.check == Check::Unchanged) {
        const auto given = std::find_if(c.givens.begin(), c.givens.end(),
                                        [&](const Given& g) { return g.name == f.name; });
        note(difference(f.name, decode_checked(given->body, date_before), read_file(path)));
      }
    }
  }
  if (failures.empty()) return true;
  for (const std::string& failure : failures) std::printf("%s%s\n", prefix.c_str(), failure.c_str());
  show_bytes("stdout", outcome.out);
  if (!outcome.err.empty()) show_bytes("stderr", outcome.err);
  std::printf("  kept %s\n", dir.root().c_str());
  dir.keep();
  return false;
}

int run_cases_file(const char* binary, const std::string& cases_path) {
  std::error_code error;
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
  if (old_path != nullptr && *old_path != '\0') path += std::string(":") + old_path;
  setenv("PATH", path.c_str(), 1);

  std::vector<Case> cases;
  Parser parser(cases);
  const std::string text = read_file(cases_path);
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    parser.line(++number, std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  parser.finish();

  const char* filter = std::getenv("CASE_FILTER");
  int passed = 0, failed = 0;
  if (cases.empty()) {
    std::printf("%s: no cases\n", cases_path.c_str());
    ++failed;
  }
  for (const Case& c : cases) {
    if (filter != nullptr && c.name.find(filter) == std::string::npos) continue;
    ++(run_case(c, cases_path) ? passed : failed);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace rowcast

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: case_runner <rowcast binary> <file.cases>\n");
    return 1;
  }
  return rowcast::run_cases_file(argv[1], argv[2]);
}
