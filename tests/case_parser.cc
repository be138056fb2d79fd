/*
 * Splits the text of a .cases file into cases and decodes the escapes in their bodies. parse_cases
 * feeds numbered lines to one Parser, which starts a case at each "==" line, lets section lines
 * choose where the indented lines after them go, and stores those lines still escaped. When the
 * next case or the end of the text closes a case, each of its bodies is decoded once as a trial,
 * so syntax errors surface before anything runs. The bytes themselves are decoded later by
 * decode_checked, once the caller knows the date. A case's first error sticks, and its remaining
 * lines are skipped.
 */
#include "tests/case_parser.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rowcast {
namespace {

constexpr std::size_t kRepeatMax = 1 << 24;   // a larger count is a typo, not a fixture

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Takes only characters that is_hex accepted. Setting bit 0x20 turns an upper-case letter into
// lower case: 'B' becomes 'b', which gives 1 + 10 = 11.
int hex_value(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Reads decimal digits at the front of `text`; nullopt when there are none or too many.
std::optional<std::size_t> take_count(std::string_view& text) {
  std::size_t count = 0, digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    count = count * 10 + static_cast<std::size_t>(text[digits] - '0');
    // Tested after every digit, so a long run of digits stops here before the multiplication can
    // overflow.
    if (count > kRepeatMax) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  // Only a successful read moves `text`; the caller then checks what follows the number.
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
      // '\0' stands for a backslash with nothing after it, which the default branch reports as
      // ending the line.
      const char e = i + 1 < text.size() ? text[i + 1] : '\0';
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'a': out += '\a'; break;
        case '\\': out += '\\'; break;
        case 'x':
          // Both digits must lie inside the text. For "\x41" at i = 0 the byte is 4 * 16 + 1 = 65,
          // and i goes to 2 here, to 3 below the switch and to 4 in the loop header, past all four
          // characters.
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
      // The first '}' ends the brace even when another '{' comes before it: in "{rep*2:{date}}"
      // the repeated text is "{date", which the nested call rejects because in_repeat is set.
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
        // take_count strips the digits, so "3:ab" leaves ":ab"; the piece "ab" is then appended
        // three times.
        const std::optional<std::size_t> count = take_count(inner);
        if (!count || !inner.starts_with(':')) {
          error = "{rep*N:TEXT} needs a count up to " + std::to_string(kRepeatMax) + " and a ':'";
          return false;
        }
        // The piece is decoded once, even for a count of 0, so a bad escape in it is always found.
        // kRepeatMax bounds the count, not the bytes produced.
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
  // Body lines are joined with nothing between them; a line break in the bytes comes only from a
  // written \n.
  out.clear();
  for (const BodyLine& b : body) {
    if (!decode_text(b.text, date, false, out, error)) {
      error_line = b.line;
      return false;
    }
  }
  return true;
}

// '\r' counts as a space, so a section line that ends in CR LF is reported for trailing whitespace
// instead of carrying the '\r' into its value.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A relative path with no empty, "." or ".." parts, so it stays inside the case directory.
bool is_safe_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  // `<=` gives a name ending in '/' one last, empty part: for "a/" start becomes 2, the size, and
  // the name is refused. For "a/b" start ends at 4, past the size of 3, and the loop stops.
  while (start <= name.size()) {
    std::size_t end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Lines must arrive in file order, followed by one call of finish(), since only finish() or the
// next "==" line checks the last case begun.
class Parser {
 public:
  explicit Parser(std::vector<Case>& cases) : cases_(cases) {}

  void line(int number, std::string_view text) {
    // Tested before the error check, so a broken case ends at the next "==" and the one after it
    // is parsed normally. Text before the first case is ignored, and an empty line is skipped
    // without ending a body.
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

  // Holds the checks that need the whole case, so a file section may name a given that comes after
  // it. A case that already has an error is left as it is.
  void finish() {
    if (cases_.empty() || !current().error.empty()) return;
    Case& c = current();
    if (c.command.empty()) return fail(c.line, "the case has no args: or run:");
    std::string bytes, error;
    int error_line = 0;
    auto check_body = [&](const Body& body) {
      // The decoded bytes are thrown away; the date passed here only fills {date}, and whether a
      // body is well formed doesn't depend on it.
      if (!decode_body(body, "\x7f\x01\x01", bytes, error, error_line)) fail(error_line, error);
      return error.empty();
    };
    if (!check_body(c.stdin_body) || !check_body(c.stdout_body) || !check_body(c.stderr_body)) return;
    for (const Given& g : c.givens)
      if (!check_body(g.body)) return;
    for (const ExpectedFile& f : c.files) {
      if (!check_body(f.body)) return;
      // The case runner looks up the given file of an unchanged one without testing that it was
      // found, so this check must stay. A given directory of that name doesn't count.
      if (f.check == Check::Unchanged &&
          std::none_of(c.givens.begin(), c.givens.end(),
                       [&](const Given& g) { return g.name == f.name && !g.is_dir; }))
        return fail(c.line, "file " + f.name + ": unchanged names no given file");
    }
  }

 private:
  Case& current() { return cases_.back(); }

  void fail(int number, std::string message) {
    // Later problems are often consequences of the first, so the first message and its line are
    // kept.
    if (!current().error.empty()) return;
    current().error = std::move(message);
    current().error_line = number;
  }

  void start_case(int number, std::string_view name) {
    // Must run before push_back, while current() is still the case being closed.
    finish();
    while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    cases_.push_back(Case{});
    current().name = name;
    current().line = number;
    // Adding a case may move the earlier ones in memory, and the new case has no section yet, so
    // the old body pointer is dropped.
    body_ = nullptr;
    if (name.empty()) fail(number, "the case has no name");
    for (std::size_t i = 0; i + 1 < cases_.size(); ++i)
      if (cases_[i].name == name) fail(number, "a case of this name starts at line " +
                                                   std::to_string(cases_[i].line));
  }

  void body_line(int number, std::string_view text) {
    if (body_ == nullptr) return fail(number, "indented line outside a section that takes a body");
    // Refuses a line of only the four spaces, and one indented deeper; spaces inside the text are
    // kept as they are.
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
      // The name ends at the first ':' that is followed by a space or ends the line, so a name may
      // hold colons itself: "file a:b: any" gives the name "a:b" and leaves ": any".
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
    // run: is recorded under the key "args", so the two exclude each other. The key of a given or
    // file includes its name, so these sections may repeat with different names, and one name may
    // have both.
    if (!current().sections_seen.insert(word == "run" ? "args" : key).second)
      return fail(number, word == "run" || word == "args" ? "only one of args: and run: per case"
                                                          : "a second " + key + ":");
    Case& c = current();
    // Sections that take no body leave this null, and an indented line after them is then an
    // error.
    body_ = nullptr;
    if (word == "args") {
      // The bare name is looked up by the shell in PATH, where the runner puts the tested binary's
      // directory first.
      c.command = value.empty() ? "rowcast" : "rowcast " + std::string(value);
    } else if (word == "run") {
      if (value.empty()) return fail(number, "run: needs shell text");
      c.command = value;
    } else if (word == "status") {
      // take_count consumes this copy; anything left in it, as in "1x", makes the status invalid.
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
      // With no value the file is compared byte for byte with the body, so a section without
      // indented lines expects an empty file.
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

}  // namespace

std::vector<Case> parse_cases(std::string_view text) {
  std::vector<Case> cases;
  Parser parser(cases);
  int number = 0;
  // A last line without '\n' ends at the text's size, and one with it adds no empty line after
  // itself. Either way start then reaches or passes the size.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    parser.line(++number, text.substr(start, end - start));
    start = end + 1;
  }
  // The last case has no "==" line after it to close it.
  parser.finish();
  return cases;
}

// Call it only for bodies of a case whose error is empty; a failure here would go unreported and
// leave the bytes cut short.
std::string decode_checked(const Body& body, std::string_view date) {
  std::string out, error;
  int line = 0;
  decode_body(body, date, out, error, line);  // bodies were checked while parsing
  return out;
}

}  // namespace rowcast
