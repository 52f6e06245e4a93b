// chess-uci's transposition table through the protocol: its contents and
// size change no answer, its memory is in place before a search, and under
// a limit on the address space or of a memory cgroup it keeps its size; a
// long line under such limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/uci_session.h"
#include "uci/uci.h"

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
// size the table has already is no change. The sanitized builds leave out
// this test and the two below, as they leave out the memcheck test: their
// shadow memory needs more address space than the limit leaves, and more
// memory than the cgroup's.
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

// A game line of knight moves just short of the longest line read, whose
// words and positions take many times its 4 MiB as they are held.
std::string longest_game() {
  std::string line = "position startpos moves";
  while (line.size() + 20 <= uci::max_line) {
    line += " g1f3 g8f6 f3g1 f6g8";
  }
  return line + '\n';
}

// Under a limit on the address space, a game line too long for the memory
// left is refused, the position then unknown, and the engine lives on; with
// room enough it is held and searched: at 64 MiB it is refused, at 192 MiB
// held and searched, and in between either, or held with too little room
// left for the search of so long a game, whose "go" is then refused.
TEST(UciTable, RefusesALineTooLongForTheAddressSpace) {
  const std::string line = longest_game();
  const std::string ignored = "info string ignored a line too long for the memory left";
  for (const long mib : {64, 80, 96, 192}) {
    test_child::Child child;
    const std::string limit = "--as=" + std::to_string(mib << 20);
    ASSERT_TRUE(test_child::start(child, "/usr/bin/prlimit", limit.c_str(), CHESS_UCI_PROGRAM));
    const std::vector<std::string> answers = answers_until_ready(child, line + "isready\n");
    const bool refused = answers == std::vector<std::string>{ignored};
    EXPECT_TRUE(refused || answers.empty()) << mib << " MiB: " << answers.front();
    if (mib == 64 || mib == 192) {
      EXPECT_EQ(refused, mib == 64) << mib << " MiB";
    }
    test_child::send(child, "go depth 1\n");
    if (refused) {
      EXPECT_EQ(next_answer(child),
                "info string no position to search: the last position line was too long for "
                "the memory left");
    }
    const std::string answer = next_answer(child);
    if (refused) {
      EXPECT_EQ(answer, "bestmove 0000") << mib << " MiB";
    } else if (mib != 192 && answer == ignored) {
      EXPECT_EQ(next_answer(child), "bestmove 0000") << mib << " MiB";
    } else {
      EXPECT_TRUE(legal_in(start_fen.c_str(), answer)) << mib << " MiB: " << answer;
    }
    EXPECT_EQ(test_child::stop(child, "quit\n"), 0) << mib << " MiB";
  }
}

// A memory cgroup of the test's own, limited to limit bytes, for a child
// process to run in; why not, where none can be made (not root, no memory
// controller, or one that the groups above do not give their children).
// Removed when this goes, once its process has ended.
struct MemoryGroup {
  std::filesystem::path dir;
  std::string why_not;

  explicit MemoryGroup(std::uint64_t limit) {
    const std::string name = "chess_test_" + std::to_string(getpid());
    const std::filesystem::path v1 = "/sys/fs/cgroup/memory";
    const std::filesystem::path v2 = "/sys/fs/cgroup";
    std::string limit_file;
    if (std::filesystem::exists(v1 / "memory.limit_in_bytes")) {
      dir = v1 / name;
      limit_file = "memory.limit_in_bytes";
    } else if (test_child::read_file(v2 / "cgroup.controllers").find("memory") !=
               std::string::npos) {
      // The root group may give its children the controller, whatever
      // processes it holds.
      if (test_child::read_file(v2 / "cgroup.subtree_control").find("memory") ==
          std::string::npos) {
        std::ofstream(v2 / "cgroup.subtree_control") << "+memory";
      }
      dir = v2 / name;
      limit_file = "memory.max";
    } else {
      why_not = "no memory cgroup controller under /sys/fs/cgroup";
      return;
    }
    std::error_code error;
    std::filesystem::create_directory(dir, error);
    if (error || !std::filesystem::exists(dir / limit_file)) {
      why_not = "cannot make a memory cgroup at " + dir.string() +
                (error ? ": " + error.message() : std::string(": no ") + limit_file);
      return;
    }
    std::ofstream(dir / limit_file) << limit;
    std::ofstream(dir / "memory.swap.max") << 0;  // version 2: the limit is the memory's
  }
  ~MemoryGroup() {
    if (why_not.empty()) {
      rmdir(dir.c_str());
    }
  }
};

// In a memory cgroup of 512 MiB, a Hash that fits with what the session
// needs besides it is made, and one that does not is refused, the table
// keeping its size, whether or not the old table counted with the room
// (510 and 512 MiB would leave the session nothing; 800 MiB would not
// fit even without the old table): after each, a game line of 4 MiB is
// still held and the engine lives on.
TEST(UciTable, HashFitsItsMemoryCgroup) {
  const MemoryGroup group(std::uint64_t{512} << 20);
  if (!group.why_not.empty()) {
    GTEST_SKIP() << group.why_not;
  }
  test_child::Child child;
  const std::string join =
      "echo $$ > '" + (group.dir / "cgroup.procs").string() + "' && exec \"$0\"";
  ASSERT_TRUE(test_child::start(child, "/bin/sh", "-c", join.c_str(), CHESS_UCI_PROGRAM));
  const std::string line = longest_game();
  for (const int mib : {400, 510, 512, 800}) {
    const std::vector<std::string> answers = answers_until_ready(
        child, "setoption name Hash value " + std::to_string(mib) + "\nisready\n");
    if (mib == 400) {
      EXPECT_TRUE(answers.empty()) << answers.front();
      EXPECT_TRUE(becomes_resident(child.pid, 400));
    } else {
      EXPECT_EQ(answers, std::vector<std::string>{"info string not enough memory for Hash " +
                                                  std::to_string(mib) +
                                                  ": the table keeps its size of 400 MiB"});
    }
    EXPECT_TRUE(answers_until_ready(child, line + "isready\n").empty()) << mib;
  }
  test_child::send(child, "go depth 1\n");
  EXPECT_TRUE(legal_in(start_fen.c_str(), next_answer(child)));
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}
#endif

}  // namespace
