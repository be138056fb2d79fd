#pragma once

// The .cases files that the case runner reads: their cases, each with its
// command, the bytes it is given and the bytes it must leave, and the body
// escapes (\n \r \t \a \\ \xHH, {HH*N}, {rep*N:TEXT}, {date}) decoded to bytes.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rowcast {

inline constexpr std::string_view kIndent = "    ";   // the indentation of a body line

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

// One case, from its "== name" line to the next. A case with an `error` does not run.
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

// The cases of a .cases file's text, in order. A malformed case keeps its
// first problem in `error`, and the others still run.
std::vector<Case> parse_cases(std::string_view text);

// The bytes of a body that parse_cases found well formed, with `date` for {date}.
std::string decode_checked(const Body& body, std::string_view date);

}  // namespace rowcast
