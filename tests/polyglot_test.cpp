// A real client: the engine plays both sides of a game through polyglot,
// which turns UCI into the xboard protocol and referees every move. The game
// must go on for min_plies plies, or until polyglot declares a result,
// without polyglot finding an illegal engine move.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/child_process.h"

namespace {

constexpr const char* polyglot_path = "/usr/games/polyglot";
constexpr int min_plies = 60;

TEST(Polyglot, EnginePlaysBothSidesWithoutAnIllegalMove) {
  if (access(polyglot_path, X_OK) != 0) {
    GTEST_SKIP() << "polyglot is not installed: apt-get install polyglot";
  }
  // polyglot may write a log or settings file into its working directory.
  const std::string dir = ::testing::TempDir();
  ASSERT_EQ(chdir(dir.c_str()), 0);

  test_child::Child polyglot;
  ASSERT_TRUE(test_child::start(polyglot, polyglot_path, "-noini", "-ec", CHESS_UCI_PROGRAM));
  // A fixed depth: under xboard's default clock each move would take seconds.
  test_child::send(polyglot, "xboard\nprotover 2\nnew\nsd 5\ngo\n");

  int plies = 0;
  std::string result;
  std::string line;
  while (plies < min_plies && result.empty() && test_child::read_line(polyglot, line)) {
    ASSERT_EQ(line.find("llegal"), std::string::npos) << "after " << plies << " plies: " << line;
    if (line.starts_with("move ")) {
      ++plies;
      test_child::send(polyglot, "force\ngo\n");
    } else if (line.starts_with("1-0") || line.starts_with("0-1") || line.starts_with("1/2-1/2") ||
               line.starts_with("resign")) {
      result = line;
    }
  }
  test_child::stop(polyglot, "quit\n");
  std::printf("%d plies played%s%s\n", plies, result.empty() ? "" : "; result: ", result.c_str());
  EXPECT_TRUE(plies >= min_plies || !result.empty()) << "polyglot stopped after " << plies;
}

}  // namespace
