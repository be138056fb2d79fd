#include "run/driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/test_util.h"

namespace rowcast {
namespace {

TEST(IsOptionWord, ASlashWordIntoAnExistingDirectoryIsAPath) {
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.path("out").c_str(), 0777));
  write_file(dir.path("plain"), "");
  struct Case { std::string word; bool option; };
  const Case cases[] = {
      {"-v", true},
      {"-", true},
      {"-gx,y", true},
      {"/v", true},                       // nothing before the last '/'
      {"/usr", true},
      {"/", true},
      {"doc", false},
      {"out/list", false},
      {"", false},
      {dir.path("out/list"), false},
      {dir.path("out/"), false},
      {dir.path("out/a,b"), false},       // a comma makes no option of it
      {"/" + dir.path("out/list"), false},
      {dir.path("none/list"), true},      // no such directory
      {dir.path("plain/list"), true},     // a file, not a directory
      {"//v", false},                     // "/" is a directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.option, is_option_word(c.word));
  }
}

}  // namespace
}  // namespace rowcast
