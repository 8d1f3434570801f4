// The demo's command line: read in process, and the program itself asked for help or given
// bad arguments, neither of which needs a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/demo.h"
#include "tests/tools/run_process.h"

namespace {

using tools_test::Outcome;
using tools_test::RunProgram;

// RunProgram hands this to execv, which does not search PATH, so it has to be a path to the
// program and not just its name.
const std::string DEMO = POLYGLOW_DEMO;

TEST(DemoOptionsTest, ReadsTheShapesAndHelp) {
  struct Case {
    std::vector<const char*> args;
    int shapes;
    bool help;
    // Rows that leave this out expect 0, the value options.threads must keep when --threads is not
    // given.
    int threads = 0;
  };
  // In the same way 301 is what shapes stays at without --shapes. The row with 40 and then 7 shows
  // that the last value wins even when the two spellings are mixed.
  const Case cases[] = {
      {{}, 301, false},
      {{"--threads", "4"}, 301, false, 4},
      {{"--threads=64", "--shapes", "9"}, 9, false, 64},
      {{"--shapes", "1"}, 1, false},
      {{"--shapes=1000000"}, 1000000, false},
      {{"--shapes", "40", "--shapes=7"}, 7, false},
      {{"--help"}, 301, true},
      {{"--shapes", "12", "--help"}, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    demo::Options options;
    std::string error;
    ASSERT_TRUE(demo::ParseOptions(c.args, &options, &error)) << error;
    EXPECT_EQ(options.shapes, c.shapes);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.threads, c.threads);
  }
}

TEST(DemoOptionsTest, RejectsAnythingElse) {
  // Several rows sit one step outside what the test above accepts: 0 and 1000001 for --shapes, 0
  // and 65 for --threads.
  const std::vector<std::vector<const char*>> cases = {
      {"--shapes"},       {"--shapes", "0"},  {"--shapes", "1000001"},
      {"--shapes", "-1"}, {"--shapes", "x"},  {"--shapes", "3.5"},
      {"--shapes="},      {"--help=1"},       {"-h"},
      {"help"},           {"--frames", "5"},  {"--shapes", ""},
      {"--threads"},      {"--threads", "0"}, {"--threads", "65"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    demo::Options options;
    std::string error;
    EXPECT_FALSE(demo::ParseOptions(args, &options, &error));
    EXPECT_FALSE(error.empty());
    // The parser's message has to be a single line, because the program puts it before the usage
    // text on a line of its own.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(DemoProgramTest, HelpPrintsTheUsageWithoutOpeningAWindow) {
  const Outcome run = RunProgram(DEMO, {"--help"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(demo::USAGE) + "\n");
  EXPECT_EQ(run.err, "");
  // The usage names the keys, since the window shows none.
  EXPECT_NE(run.out.find("Space"), std::string::npos);
  EXPECT_NE(run.out.find("Escape"), std::string::npos);
}

TEST(DemoProgramTest, BadArgumentsGiveAUsageErrorAndStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--shapes", "0"}, {"--shapes=many"}, {"--shapes"}, {"extra"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    const Outcome run = RunProgram(DEMO, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // With a start position of 0, rfind can only match at index 0, so this checks the prefix.
    EXPECT_EQ(run.err.rfind("polyglow: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\n" + std::string(demo::USAGE) + "\n"), std::string::npos) << run.err;
  }
}

}  // namespace
