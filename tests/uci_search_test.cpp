// chess-uci's "go": its lines of MultiPV, its limits (depth, nodes, the
// clock, movetime, infinite, ponder) and the bestmove each gives, isready
// answered and stop or quit heard while it searches, ponderhit at any
// moment, the round trip the clock shows, games on a clock that never runs
// out, and full chess's repetitions of the game's positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/uci_session.h"

namespace {

using namespace test_uci;

TEST(UciSession, ReportsEveryLineOfMultiPV) {
  const std::vector<std::string> lines =
      session("setoption name MultiPV value 3\nposition startpos\ngo depth 3\n");
  std::vector<std::string> depth3;
  for (const std::string& line : lines) {
    if (line.starts_with("info depth 3 ") && line.find(" multipv ") != std::string::npos) {
      depth3.push_back(line);
    }
  }
  // Depth 3's best three: c2c3, c2c4 and d2d3 score a pawn, all else less.
  ASSERT_EQ(depth3.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NE(depth3[k].find(" multipv " + std::to_string(k + 1) + " score "), std::string::npos)
        << depth3[k];
  }
  EXPECT_TRUE(lines.back().starts_with("bestmove ")) << lines.back();
  EXPECT_NE(lines.back().find(" ponder "), std::string::npos) << lines.back();
}

// Full chess counts repetitions as a classical engine does: a return to a
// position of the searched line, or to the position searched, is a draw only
// where the game has seen it twice before; one the line itself repeats is a
// draw at once.
TEST(UciSearch, FullChessDrawsAtTheThirdOccurrenceOfTheGamesPositions) {
  struct Case {
    const char* moves;
    bool draws;  // black, a queen down, draws by going back with a8a7
  };
  const Case cases[] = {
      // Back to a position seen twice: a draw.
      {"h1h2 a7a8 h2h1 a8a7 h1h2 a7a8 h2h1", true},
      // Seen once before, it would be seen a second time only: no draw.
      {"h1h2 a7a8 h2h1", false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines =
        session(std::string("position fen 6k1/r7/8/8/8/8/2Q5/4K2R w - - 0 1 moves ") + c.moves +
                "\ngo depth 4\n");
    std::string depth4;
    for (const std::string& line : lines) {
      if (line.starts_with("info depth 4 ")) {
        depth4 = line;
      }
    }
    EXPECT_EQ(depth4.find(" score cp 0 ") != std::string::npos, c.draws)
        << c.moves << ": " << depth4;
    EXPECT_EQ(depth4.find(" pv a8a7") != std::string::npos, c.draws) << c.moves << ": " << depth4;
  }
  // A mate in 3 whose line returns to the position searched, seen only once.
  const std::vector<std::string> lines = session(
      "setoption name MultiPV value 256\nposition fen 8/8/2k5/8/2K5/6r1/8/r7 b - - 29 25\n"
      "go depth 6\n");
  const auto through_root = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("info depth 6 ") && line.find(" pv a1g1 ") != std::string::npos;
  });
  ASSERT_NE(through_root, lines.end());
  EXPECT_NE(through_root->find(" score mate 3 "), std::string::npos) << *through_root;
}

TEST(UciSession, InfiniteSearchHoldsItsMoveUntilStop) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  test_child::send(child, material_only + "position startpos\ngo infinite depth 4\n");
  EXPECT_TRUE(
      read_until(child, "info depth 4 ").starts_with("info depth 4 seldepth 5 score cp 100 "));
  // A ponderhit changes nothing: the move still waits.
  test_child::send(child, "ponderhit\nisready\n");
  EXPECT_EQ(next_answer(child), "readyok");
  test_child::send(child, "stop\n");
  EXPECT_TRUE(next_answer(child).starts_with("bestmove b2b3 ponder "));
  test_child::send(child, "stop\nisready\n");
  EXPECT_EQ(next_answer(child), "readyok");
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);

  // Nor does it keep a search that deepens for ever from the commands
  // after it, which stop it.
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  {
    const Watchdog watchdog(child.pid);
    test_child::send(child, "position startpos\ngo infinite\n");
    read_until(child, "info depth 1 ");
    test_child::send(child, "ponderhit\nposition startpos moves e2e4\nisready\n");
    EXPECT_TRUE(next_answer(child).starts_with("bestmove "));
    EXPECT_EQ(next_answer(child), "readyok");
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}

// The number after "nodes" in an info line, or 0.
std::uint64_t reported_nodes(const std::string& info) {
  const auto at = info.find(" nodes ");
  return at == std::string::npos ? 0 : std::stoull(info.substr(at + 7));
}

TEST(UciSearch, AnswersAndStopsWhileItSearches) {
  // However the search was started, on one thread or several, "isready" is
  // answered during it, and "stop" or "quit" ends it early with a legal move.
  // None of these searches can end by itself before "stop": a depth of 12
  // among sixteen queens takes far longer than any test.
  for (const std::string go :
       {"go infinite", "go ponder", "go wtime 900000 btime 900000", "go movetime 900000",
        "go nodes 1000000000 depth 12", "go depth 12"}) {
    for (const std::string end : {"stop", "quit"}) {
      for (const std::string threads : {"1", "4"}) {
        test_child::Child child;
        ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
        test_child::send(child, "setoption name Threads value " + threads + "\nposition fen " +
                                    slow_fen + "\n" + go + "\nisready\n");
        std::string info;
        EXPECT_EQ(next_answer(child, &info), "readyok") << go;
        test_child::send(child, end + "\n");
        const std::string bestmove = next_answer(child, &info);
        EXPECT_EQ(test_child::stop(child), 0) << go << ", " << end;
        EXPECT_TRUE(legal_in(slow_fen, bestmove)) << go << ": " << bestmove;
        EXPECT_NE(info.find(" score "), std::string::npos) << go << ": " << info;
      }
    }
  }
}

TEST(UciSearch, NodeLimit) {
  // Depth 1 always completes (20 calls at the start, with either function);
  // beyond it, never more than the limit.
  for (const std::string& function : {material_only, std::string()}) {
    for (const std::uint64_t nodes : {0, 1, 2, 100, 400, 1000}) {
      const std::vector<std::string> lines =
          session(function + "position startpos\ngo nodes " + std::to_string(nodes) + "\n");
      const std::string last = last_depth_line(lines);
      EXPECT_TRUE(last.starts_with("info depth ")) << function << last;
      EXPECT_LE(reported_nodes(last), std::max<std::uint64_t>(nodes, 20)) << function << last;
      if (!function.empty()) {
        // The material search's full four plies, which take more calls.
        EXPECT_EQ(last.find("depth 4 seldepth 5 score cp 100 nodes"), std::string::npos) << last;
      }
      EXPECT_TRUE(legal_in(start_fen.c_str(), lines.back())) << nodes << ": " << lines.back();
    }
  }
  // Within the limit the material search gives its four-ply choice, and a
  // search cut short before it leaves the position as it was.
  for (const char* script :
       {"position startpos\ngo nodes 1000000000\n", "position startpos\ngo nodes 5000\ngo\n"}) {
    const std::vector<std::string> lines = session(material_only + script);
    ASSERT_GE(lines.size(), 2u) << script;
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("info depth 4 seldepth 5 score cp 100 nodes "))
        << lines[lines.size() - 2];
    EXPECT_TRUE(lines.back().starts_with("bestmove b2b3 ponder ")) << lines.back();
  }
}

TEST(UciSearch, PonderhitTurnsPonderingIntoATimedSearch) {
  // Still searching: from the ponderhit on, the clock's budget applies.
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  test_child::send(child, std::string("position fen ") + slow_fen +
                              "\ngo ponder wtime 2000 btime 2000\nisready\n");
  EXPECT_EQ(next_answer(child), "readyok");
  test_child::send(child, "ponderhit\n");
  EXPECT_TRUE(legal_in(slow_fen, next_answer(child)));
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);

  // Done already: the bestmove held back goes out at the ponderhit, or
  // before whatever changes the position.
  for (const char* next : {"ponderhit\n", "position startpos moves b2b3\n"}) {
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    test_child::send(child, material_only + "go ponder depth 4 wtime 2000 btime 2000\n");
    EXPECT_TRUE(
        read_until(child, "info depth 4 ").starts_with("info depth 4 seldepth 5 score cp 100"));
    test_child::send(child, std::string(next) + "isready\n");
    // A "position" is done once the search is over; a ponderhit at once, so
    // that its bestmove and the readyok may come in either order.
    std::vector<std::string> answers = {next_answer(child), next_answer(child)};
    if (next == std::string("ponderhit\n")) {
      std::sort(answers.begin(), answers.end());
    }
    EXPECT_TRUE(answers[0].starts_with("bestmove b2b3 ponder ")) << next << answers[0];
    EXPECT_EQ(answers[1], "readyok") << next;
    EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
  }
}

// A ponderhit however soon after "go ponder": before its search begins,
// as it begins, or once it runs; with the search thread idle, or still at
// work on the search before (which the ponderhit must not take for the
// pondering one). Each of a row's tries must get its move without a
// "stop"; one that does not leaves the watchdog to end the session.
TEST(UciSearch, APonderhitIsNeverLost) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    int gap;  // microseconds from the "go ponder" to the ponderhit; -1: once it searches
    bool busy;
  };
  const Case cases[] = {{0, false},   {0, true},   {20, false},  {20, true},
                        {50, false},  {50, true},  {100, false}, {100, true},
                        {200, false}, {200, true}, {-1, false}};
  for (const Case& c : cases) {
    test_child::Child child;
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    {
      const Watchdog watchdog(child.pid);
      for (int run = 0; run < 10; ++run) {
        test_child::send(child, std::string("position startpos\n") +
                                    (c.busy ? "go nodes 3000\n" : "") +
                                    "go ponder wtime 1000 btime 1000\n");
        if (c.gap < 0) {
          read_until(child, "info depth 1 ");
        }
        for (const Clock::time_point sent = Clock::now();
             Clock::now() - sent < std::chrono::microseconds(c.gap);) {
        }
        test_child::send(child, "ponderhit\n");
        const bool answered = (!c.busy || legal_in(start_fen.c_str(), next_answer(child))) &&
                              legal_in(start_fen.c_str(), next_answer(child));
        if (!answered) {
          ADD_FAILURE() << "no move after a ponderhit " << c.gap << " us after go ponder"
                        << (c.busy ? ", search thread busy" : "") << ", try " << run;
          break;
        }
      }
    }
    EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
  }
}

// What the clock shows of the GUI's round trip, seen through the time a
// "go movetime 900" is given: a move charged 950 ms beyond its time leaves
// it none, so that it stops after depth 1. A new game, a position that
// does not play on from the last, or a drop that no GUI charges leave the
// estimate at the option, and the search deeper.
TEST(UciSearch, TheRoundTripSeenRestartsWithEachGame) {
  struct Case {
    const char* name;
    const char* clock;    // of the second move, after 10 s
    const char* between;  // commands between it and "go movetime 900"
    bool measured;
  };
  const Case cases[] = {
      {"charged", "wtime 9050", "", true},
      {"the next move", "wtime 9050", "position startpos moves e2e4 e7e5 g1f3 b8c6\n", true},
      {"a new game", "wtime 9050", "ucinewgame\n", false},
      {"another game", "wtime 9050", "position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1\n", false},
      {"a takeback", "wtime 9050", "position startpos\n", false},
      {"a clock set by hand", "wtime 5000", "", false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines =
        session(std::string("position startpos\ngo depth 1 wtime 10000 btime 10000\n") +
                "position startpos moves e2e4 e7e5\ngo depth 1 btime 10000 " + c.clock + "\n" +
                c.between + "go movetime 900\n");
    // The last search's lines: after the second bestmove.
    const auto second =
        std::find_if(lines.begin(), lines.end(), [seen = 0](const std::string& line) mutable {
          return line.starts_with("bestmove ") && ++seen == 2;
        });
    ASSERT_NE(second, lines.end()) << c.name;
    const std::string last = last_depth_line(std::vector<std::string>(second + 1, lines.end()));
    EXPECT_EQ(last.starts_with("info depth 1 "), c.measured) << c.name << ": " << last;
  }
}

// The test's own clock: games at a second a side with no increment (ten in
// a sanitizer's build), the engine playing both sides, and a move's time
// counted from the end of "go" to the end of "bestmove". The clock must
// never run out.
TEST(UciSearch, KeepsToTheClock) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  using Clock = std::chrono::steady_clock;
  // A sanitizer slows every move tenfold or more: give it ten seconds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr long long clock = 10000;
#else
  constexpr long long clock = 1000;
#endif
  long long left[2] = {clock, clock};  // milliseconds, white's and black's
  long long longest = 0;
  std::string moves;
  std::string line;
  int mover = 0;
  int games = 1;
  for (int ply = 0; ply < 120; ++ply) {
    const std::string go = "go wtime " + std::to_string(left[0]) + " btime " +
                           std::to_string(left[1]) + " winc 0 binc 0";
    test_child::send(child, "position startpos" + (moves.empty() ? "" : " moves" + moves) + "\n");
    const Clock::time_point sent = Clock::now();
    test_child::send(child, go + "\n");
    line = read_until(child, "bestmove ");
    ASSERT_FALSE(line.empty());
    const long long used =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    longest = std::max(longest, used);
    left[mover] -= used;
    ASSERT_GT(left[mover], 0) << "flag at ply " << ply << " after " << moves;
    std::istringstream words(line);
    std::string move;
    words >> move >> move;
    if (move == "(none)") {  // mate or stalemate: a new game on the same clocks
      moves.clear();
      mover = 0;
      ++games;
      continue;
    }
    moves += ' ' + move;
    mover = 1 - mover;
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
  std::printf("120 plies in %d game(s); clock left %lld ms and %lld ms; longest move %lld ms\n",
              games, left[0], left[1], longest);
}

}  // namespace
