// The command line of both programs: --help, --version and anything else,
// and no arguments at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/child_process.h"

namespace {

using test_child::Outcome;

// Runs program with the arguments (shell words) and an empty standard input.
Outcome run(const std::string& program, const std::string& arguments) {
  return test_child::run_captured("'" + program + "' " + arguments, "");
}

struct Program {
  const char* name;
  const char* path;
  const char* version_line;
  const char* without_arguments;  // the whole output on an empty input
};

const Program programs[] = {
    {"chess", CHESS_PROGRAM, "chess " CHESS_VERSION,
     "\nRNBKQBNR\n********\n........\n........\n........\n........\n++++++++\nrnbkqbnr"},
    {"chess-uci", CHESS_UCI_PROGRAM, "chess-uci (chess) " CHESS_VERSION, ""},
};

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  for (const Program& program : programs) {
    const Outcome help = run(program.path, "--help");
    EXPECT_EQ(help.status, 0) << program.name;
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program.name + " [OPTION]\n", 0), 0u)
        << help.out;
    EXPECT_NE(help.out.find("\n      --help "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n      --version "), std::string::npos) << help.out;
    // The manual both before and after installing: the page in the source
    // tree, and its name.
    const std::string page = std::string("man/") + program.name + ".6";
    EXPECT_NE(help.out.find("man -l " + page), std::string::npos) << help.out;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(CHESS_SOURCE_DIR) / page)) << page;
    EXPECT_NE(help.out.find(std::string("man 6 ") + program.name), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "") << program.name;

    const Outcome version = run(program.path, "--version --help");
    EXPECT_EQ(version.status, 0) << program.name;
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')), program.version_line);
    EXPECT_NE(version.out.find("\nCopyright "), std::string::npos) << version.out;
    EXPECT_EQ(version.err, "") << program.name;

    // What cannot be written is an exit status of 1.
    EXPECT_EQ(test_child::shell_status(std::string("'") + program.path + "' --help > /dev/full"), 1)
        << program.name;
  }
}

TEST(CommandLine, AnythingElseIsTheUsageOnStandardErrorAndStatus2) {
  for (const Program& program : programs) {
    const std::string usage = run(program.path, "--help").out;
    struct Wrong {
      const char* word;  // as the shell reads it
      const char* shown;
    };
    for (const Wrong wrong :
         {Wrong{"--bogus", "--bogus"}, Wrong{"-h", "-h"}, Wrong{"--help=yes", "--help=yes"},
          Wrong{"--Version", "--Version"}, Wrong{"e2e4", "e2e4"}, Wrong{"''", ""}}) {
      // Only the first argument counts: the --help after it is not looked at.
      const Outcome outcome = run(program.path, std::string(wrong.word) + " --help");
      EXPECT_EQ(outcome.status, 2) << program.name << " " << wrong.word;
      EXPECT_EQ(outcome.out, "") << program.name << " " << wrong.word;
      EXPECT_EQ(outcome.err,
                std::string(program.name) + ": unknown argument '" + wrong.shown + "'\n" + usage)
          << program.name << " " << wrong.word;
    }
  }
}

TEST(CommandLine, WithoutArgumentsTheProgramRuns) {
  for (const Program& program : programs) {
    const Outcome plain = run(program.path, "");
    EXPECT_EQ(plain.status, 0) << program.name;
    EXPECT_EQ(plain.out, program.without_arguments) << program.name;
    EXPECT_EQ(plain.err, "") << program.name;
  }
}

}  // namespace
