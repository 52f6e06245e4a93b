// chess-uci's transposition table through the protocol: its contents and
// size change no answer, its memory is in place before a search, and under
// a limit on the address space it keeps its size.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/uci_session.h"

namespace {

using namespace test_uci;

// The lines of the last search in lines, without what varies from run to
// run (node counts, speed, time and the table's fill) and without progress.
std::vector<std::string> last_search(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (!found.empty() && found.back().starts_with("bestmove ")) {
      found.clear();
    }
    std::string text = line;
    if (const auto nodes = text.find(" nodes "); nodes != std::string::npos) {
      text.erase(nodes, text.find(" pv") - nodes);
    }
    if ((text.starts_with("info depth ") && text.find(" currmove ") == std::string::npos) ||
        text.starts_with("bestmove ")) {
      found.push_back(text);
    }
  }
  return found;
}

// Every entry of the table is exact, so what it holds, and its size, change
// no answer.
TEST(UciTable, ChangesNoAnswer) {
  const std::string fen = "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 1";
  const std::string search =
      "setoption name MultiPV value 3\nposition fen " + fen + "\ngo depth 5\n";
  const std::string others =
      "position startpos moves e2e4 e7e5\ngo depth 5\nposition fen 8/5pk1/6p1/7p/7P/6P1/3q1PK1/"
      "4Q3 w - - 0 1\ngo depth 6\n";
  const std::vector<std::string> alone = last_search(session(search));
  ASSERT_GE(alone.size(), 16u);
  for (const std::string& before : {std::string("setoption name Hash value 1\n"),
                                    std::string("setoption name Hash value 1024\n"), others,
                                    others + "setoption name Clear Hash\n", others + "ucinewgame\n",
                                    "setoption name Hash value 1\n" + others}) {
    EXPECT_EQ(last_search(session(before + search)), alone) << before;
  }
}

// The resident memory of process pid, in MiB.
long resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string word; status >> word;) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib >> 10;
    }
  }
  return -1;
}

// Whether process pid comes to hold at least mib MiB in memory within a
// time far beyond what writing them takes.
bool becomes_resident(pid_t pid, long mib) {
  for (int tries = 0; tries < 400; ++tries) {
    if (resident_mib(pid) >= mib) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The answers to script up to its "isready", which it must end with.
std::vector<std::string> answers_until_ready(test_child::Child& child, const std::string& script) {
  test_child::send(child, script);
  std::vector<std::string> answers;
  for (std::string line = next_answer(child); line != "readyok" && !line.empty();
       line = next_answer(child)) {
    answers.push_back(line);
  }
  return answers;
}

// A table is empty as soon as it is made, and its pages are then written
// by threads of its own, without a search, so that the search finds its
// memory in place rather than waiting on the system for each page as it
// first writes it.
TEST(UciTable, IsInMemoryBeforeTheSearch) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  for (const std::string& script :
       {std::string("setoption name Threads value 3\nsetoption name Hash value 256\nisready\n"),
        std::string("ucinewgame\nsetoption name Clear Hash\nisready\n")}) {
    EXPECT_TRUE(answers_until_ready(child, script).empty()) << script;
    EXPECT_TRUE(becomes_resident(child.pid, 256)) << script;
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}

// Under a limit on the address space: a table too big for it fails at once,
// naming the size kept, and the table kept is whole; the old table goes
// before a larger one is made (600 and 900 MiB do not fit together); the
// size the table has already is no change. The sanitized builds leave it
// out, as they leave out the memcheck test: their shadow memory needs more
// address space than the limit leaves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(UciTable, KeepsItsSizeWhenMemoryIsShort) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, "/usr/bin/prlimit", "--as=1600000000", CHESS_UCI_PROGRAM));
  EXPECT_EQ(answers_until_ready(child, "setoption name Hash value 4096\nisready\n"),
            std::vector<std::string>{
                "info string not enough memory for Hash 4096: the table keeps its size of 16 MiB"});
  EXPECT_TRUE(answers_until_ready(child,
                                  "setoption name Hash value 600\nsetoption name Hash value "
                                  "900\nsetoption name Hash value 900\nisready\n")
                  .empty());
  EXPECT_EQ(
      answers_until_ready(child, "setoption name Hash value 2048\nisready\n"),
      std::vector<std::string>{
          "info string not enough memory for Hash 2048: the table keeps its size of 900 MiB"});
  EXPECT_TRUE(becomes_resident(child.pid, 900));
  test_child::send(child, "position startpos\ngo depth 5\n");
  std::string info;
  EXPECT_TRUE(next_answer(child, &info).starts_with("bestmove "));
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}
#endif

}  // namespace
