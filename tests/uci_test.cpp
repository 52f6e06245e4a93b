// The UCI front end: moves from the GUI as full chess, the move it sends
// back, and scripted protocol sessions with the built chess-uci.
#include "uci/uci.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"
#include "tests/child_process.h"
#include "tests/position.h"

namespace {

// Everything chess-uci answers to a whole script, line by line.
std::vector<std::string> session(const std::string& script) {
  test_child::Child child;
  EXPECT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  test_child::send(child, script);
  std::fclose(child.to);
  child.to = nullptr;
  std::vector<std::string> lines;
  std::string line;
  while (test_child::read_line(child, line)) {
    lines.push_back(line);
  }
  EXPECT_EQ(test_child::stop(child), 0);
  return lines;
}

// The GUI's moves, played as full chess: what is legal is played, and the
// first move that is not gets its reply and ends the list.
TEST(UciMoves, PlaysExactlyTheLegalMoves) {
  struct Case {
    const char* position;
    const char* illegal;  // the move refused, or nullptr
    const char* fen;      // the position held afterwards
  };
  const Case cases[] = {
      // Castling, both ways and both sides, in either notation.
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8", nullptr,
       "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2"},
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1a1 e8h8", nullptr,
       "r4rk1/8/8/8/8/8/8/2KR3R w - - 2 2"},
      {"startpos moves e2e4 e7e5 e1g1", "e1g1",
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {"fen r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1 moves e1c1 f2f1 c1d2 e8g8", nullptr,
       "r4rk1/8/8/8/8/8/3K4/3R1r1R w - - 4 3"},
      {"fen r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1 moves e1g1", "e1g1",  // through check
       "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1"},
      {"fen 4r1k1/8/8/8/8/8/8/R3K2R w KQ - 0 1 moves e1g1", "e1g1",  // out of check
       "4r1k1/8/8/8/8/8/8/R3K2R w KQ - 0 1"},
      {"fen k5r1/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1", "e1g1",  // into check
       "k5r1/8/8/8/8/8/8/4K2R w K - 0 1"},
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1 moves e1g1", "e1g1",  // no right
       "r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1"},
      // Rights are lost by a king's move, a rook's move or a rook taken.
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1f1 e8d8 f1e1 d8e8 e1g1", "e1g1",
       "r3k2r/8/8/8/8/8/8/R3K2R w - - 4 3"},
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves h1h8 e8d7", nullptr,
       "r6R/3k4/8/8/8/8/8/R3K3 w Q - 1 2"},
      // En passant only right after the double step, and not into check.
      {"startpos moves e2e4 a7a6 e4e5 d7d5 e5d6", nullptr,
       "rnbqkbnr/1pp1pppp/p2P4/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3"},
      {"startpos moves e2e4 a7a6 e4e5 d7d5 h2h3 h7h6 e5d6", "e5d6",
       "rnbqkbnr/1pp1ppp1/p6p/3pP3/8/7P/PPPP1PP1/RNBQKBNR w KQkq - 0 4"},
      {"fen 4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1 moves e5d6", nullptr,
       "4k3/8/3P4/8/8/8/8/4K3 b - - 0 1"},
      {"fen 8/8/8/K2pP2r/8/8/8/7k w - d6 0 1 moves e5d6", "e5d6",
       "8/8/8/K2pP2r/8/8/8/7k w - d6 0 1"},
      {"fen 8/8/8/3kP3/8/8/8/4K3 w - - 0 1 moves e5d6", "e5d6", "8/8/8/3kP3/8/8/8/4K3 w - - 0 1"},
      {"startpos moves f2f3 f7f6 a2a3 f6g5", "f6g5",
       "rnbqkbnr/ppppp1pp/5p2/8/8/P4P2/1PPPP1PP/RNBQKBNR b KQkq - 0 2"},
      // Promotions name their piece in either case, a queen by default.
      {"fen 4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1 moves b7b8n g2g1R", nullptr,
       "1N2k3/8/8/8/8/8/8/4K1r1 w - - 0 2"},
      {"fen 8/1P6/8/7k/8/8/6p1/4K3 w - - 0 1 moves b7b8 g2g1b", nullptr,
       "1Q6/8/8/7k/8/8/8/4K1b1 w - - 0 2"},
      {"fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8k", "b7b8k",
       "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1"},
      {"startpos moves e2e4q", "e2e4q", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      // Moves no piece can make.
      {"startpos moves e1e2", "e1e2", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"startpos moves e2e5", "e2e5", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"startpos moves e1e8", "e1e8", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"startpos moves e7e5", "e7e5", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"fen 4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1 moves e2e4", "e2e4",  // blocked
       "4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1"},
      {"fen 4k3/8/8/8/8/8/8/4K3 b - - 2147483647 2147483647 moves e8d8", nullptr,
       "3k4/8/8/8/8/8/8/4K3 w - - 2147483647 2147483647"},
      {"startpos moves g1f3 g8f6 f3g1 f6g8 b1c3", nullptr,
       "rnbqkbnr/pppppppp/8/8/8/2N5/PPPPPPPP/R1BQKBNR b KQkq - 5 3"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = session(std::string("position ") + c.position + "\nd\n");
    std::vector<std::string> expected;
    if (c.illegal != nullptr) {
      expected.push_back(std::string("info string illegal move: ") + c.illegal);
    }
    expected.push_back(std::string("Fen: ") + c.fen);
    EXPECT_EQ(lines, expected) << c.position;
  }
}

TEST(UciMoves, RefusesMalformedMoves) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  for (const char* move :
       {"", "e2", "e2e", "e2e4qq", "e9e4", "i2i4", "E2E4", "e2e2", "e3e4", "e2e4x", "b1c3k"}) {
    notation::GameState game;
    ASSERT_EQ(notation::read_fen(start, game), "");
    EXPECT_FALSE(uci::apply_move(move, game)) << move;
    EXPECT_EQ(notation::write_fen(game), start) << move;
  }
}

TEST(UciMoves, SendsAMoveThePlayStepAccepts) {
  struct Case {
    const char* fen;
    const char* move;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "b2b3"},
      {"k1r4r/8/8/8/8/3n4/6P1/2N4K w - - 0 1", "h1g1"},  // the engine's own choice is refused
      {"k7/8/8/8/8/8/6PP/r6K w - - 0 1", ""},            // mate
      {"7k/8/8/8/8/1q6/8/K7 w - - 0 1", ""},             // stalemate
      {"7k/1P6/8/8/8/8/8/K7 w - - 0 1", "b7b8q"},
      // Only the moves the engine never makes are left.
      {"kr6/8/4p3/3pP3/8/2n5/8/K7 w - d6 0 1", "e5d6"},
      {"kr6/8/4p3/3pP3/8/2n5/8/K7 w - - 0 1", ""},
  };
  for (const Case& c : cases) {
    notation::GameState game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    engine::think();
    EXPECT_EQ(uci::move_to_send(game), c.move) << c.fen;
    EXPECT_EQ(notation::write_fen(game), c.fen) << c.fen;
  }
}

TEST(UciSession, AnswersTheProtocol) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> expected;  // "info depth" lines are matched by their start
  };
  const Case cases[] = {
      {"handshake",
       "uci\nisready\nquit\nisready\n",
       {"id name chess " CHESS_VERSION, "id author the chess developers", "uciok", "readyok"}},
      {"opening",
       "position startpos\ngo wtime 100000 btime 100000\n",
       {"info depth 4 score cp 100 nodes", "bestmove b2b3"}},
      {"in check",
       "position fen k1r4r/8/8/8/8/3n4/6P1/2N4K w - - 0 1\ngo depth 9\n",
       {"info depth 4", "bestmove h1g1"}},
      {"mated",
       "position fen k7/8/8/8/8/8/6PP/r6K w - - 0 1\ngo\n",
       {"info depth 4", "bestmove (none)"}},
      {"moves from the GUI",
       "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1g1 g8f6 d2d4 e5d4 e4e5 d7d5 "
       "e5d6\nucinewgame\nposition fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8n e8e7\n",
       {}},
      {"bad FENs and moves",
       "position fen 8/8/8/8 w\nposition fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w\n"
       "position fen 8/8/8/8/8/8/8/8 w\nposition fen P3k3/8/8/8/8/8/8/4K3 w\n"
       "position fen 4k3/8/8/8/8/8/8/4R1K1 w\nposition fen\nposition startpos moves e2e4 e2e4 "
       "e7e5\ngo\n",
       {"info string invalid fen: not eight ranks", "info string invalid fen: unknown letter 'X'",
        "info string invalid fen: not exactly one king a side",
        "info string invalid fen: pawn on a8",
        "info string invalid fen: side not to move is in check",
        "info string invalid fen: not eight ranks", "info string illegal move: e2e4",
        "info depth 4", "bestmove b8c6"}},  // black to move after e2e4
      {"unknown commands and stray stops",
       "stop\nhello\nfoo isready\n\n\r\n" + std::string(200000, 'x') + "\nponderhit\nisready\n",
       {"readyok", "readyok"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = session(c.script);
    ASSERT_EQ(lines.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (c.expected[i].rfind("info depth", 0) == 0) {
        EXPECT_EQ(lines[i].rfind(c.expected[i], 0), 0u) << c.name << ": " << lines[i];
      } else {
        EXPECT_EQ(lines[i], c.expected[i]) << c.name;
      }
    }
  }
}

TEST(UciSession, InfiniteSearchHoldsItsMoveUntilStop) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  test_child::send(child, "position startpos\ngo infinite\n");
  std::string line;
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line.rfind("info depth 4 score cp 100 nodes", 0), 0u) << line;
  test_child::send(child, "isready\n");
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line, "readyok");
  test_child::send(child, "stop\n");
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line, "bestmove b2b3");
  test_child::send(child, "stop\nisready\n");
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line, "readyok");
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}

// A position whose full four-ply search takes many seconds.
constexpr const char* slow_fen = "k7/8/qqqqqqqq/8/8/QQQQQQQQ/8/7K w - - 0 1";

// The number after "nodes" in an info line, or 0.
std::uint64_t reported_nodes(const std::string& info) {
  const auto at = info.find(" nodes ");
  return at == std::string::npos ? 0 : std::stoull(info.substr(at + 7));
}

// Whether the engine's full search of fen needs more than this many calls.
bool full_search_exceeds(const char* fen, std::uint64_t nodes) {
  EXPECT_EQ(notation::read_fen(fen), "");
  engine::node_limit = engine::search_calls + nodes;
  engine::think();
  engine::node_limit = engine::no_node_limit;
  return engine::search_stopped;
}

// Whether the play step accepts a move sent as "bestmove <move>" in fen.
bool accepted_in(const char* fen, const std::string& bestmove) {
  EXPECT_EQ(notation::read_fen(fen), "");
  const std::string move = bestmove.substr(std::string("bestmove ").size());
  for (const auto& [from, to] : test_position::accepted_moves()) {
    if (move.substr(0, 4) == notation::square_name(from) + notation::square_name(to)) {
      return true;
    }
  }
  return false;
}

TEST(UciSearch, AnswersAndStopsWhileItSearches) {
  // However the search was started, "isready" is answered during it, and
  // "stop" or "quit" ends it early with a move the play step accepts.
  for (const std::string go : {"go", "go infinite", "go ponder", "go wtime 900000 btime 900000",
                               "go movetime 900000", "go nodes 1000000000"}) {
    for (const std::string end : {"stop", "quit"}) {
      test_child::Child child;
      ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
      test_child::send(child, std::string("position fen ") + slow_fen + "\n" + go + "\nisready\n");
      std::string readyok;
      std::string info;
      std::string bestmove;
      ASSERT_TRUE(test_child::read_line(child, readyok));
      EXPECT_EQ(readyok, "readyok") << go;
      test_child::send(child, end + "\n");
      ASSERT_TRUE(test_child::read_line(child, info));
      ASSERT_TRUE(test_child::read_line(child, bestmove));
      EXPECT_EQ(test_child::stop(child), 0) << go << ", " << end;
      EXPECT_EQ(info.rfind("info ", 0), 0u) << info;
      EXPECT_TRUE(full_search_exceeds(slow_fen, reported_nodes(info))) << go << ": " << info;
      EXPECT_TRUE(accepted_in(slow_fen, bestmove)) << go << ": " << bestmove;
    }
  }
}

TEST(UciSearch, NodeLimit) {
  const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1";
  ASSERT_EQ(notation::read_fen(start), "");
  const std::uint64_t before = engine::search_calls;
  engine::think();
  const std::string full =
      "info depth 4 score cp 100 nodes " + std::to_string(engine::search_calls - before) + " time ";

  for (const std::uint64_t nodes : {0, 1, 2, 100, 20000, 100000}) {
    const std::vector<std::string> lines =
        session("position startpos\ngo nodes " + std::to_string(nodes) + "\n");
    ASSERT_EQ(lines.size(), 2u) << nodes;
    EXPECT_LE(reported_nodes(lines[0]), nodes) << lines[0];
    EXPECT_EQ(lines[0].find("depth 4 score cp 100 nodes"), std::string::npos) << lines[0];
    EXPECT_TRUE(accepted_in(start, lines[1])) << nodes << ": " << lines[1];
  }
  // Within the limit the full search gives the four-ply choice, and a
  // search cut short before it leaves the position as it was.
  for (const char* script :
       {"position startpos\ngo nodes 1000000000\n", "position startpos\ngo nodes 5000\ngo\n"}) {
    const std::vector<std::string> lines = session(script);
    ASSERT_GE(lines.size(), 2u) << script;
    EXPECT_EQ(lines[lines.size() - 2].rfind(full, 0), 0u) << script << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "bestmove b2b3") << script;
  }
}

TEST(UciSearch, PonderhitTurnsPonderingIntoATimedSearch) {
  // Still searching: from the ponderhit on, the clock's budget applies.
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  test_child::send(child, std::string("position fen ") + slow_fen +
                              "\ngo ponder wtime 2000 btime 2000\nisready\n");
  std::string line;
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line, "readyok");
  test_child::send(child, "ponderhit\n");
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_TRUE(full_search_exceeds(slow_fen, reported_nodes(line))) << line;
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_TRUE(accepted_in(slow_fen, line)) << line;
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);

  // Done already: the bestmove held back goes out at the ponderhit, or
  // before whatever changes the position.
  for (const char* next : {"ponderhit\n", "position startpos moves b2b3\n"}) {
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    test_child::send(child, "go ponder wtime 2000 btime 2000\n");
    ASSERT_TRUE(test_child::read_line(child, line));
    EXPECT_EQ(line.rfind("info depth 4 score cp 100", 0), 0u) << line;
    test_child::send(child, std::string(next) + "isready\n");
    ASSERT_TRUE(test_child::read_line(child, line));
    EXPECT_EQ(line, "bestmove b2b3") << next;
    ASSERT_TRUE(test_child::read_line(child, line));
    EXPECT_EQ(line, "readyok") << next;
    EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
  }
}

// The test's own clock: a game at 10 s a side with no increment, the engine
// playing both sides, and a move's time counted from the end of "go" to
// the end of "bestmove". The clock must never run out.
TEST(UciSearch, KeepsToTheClock) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  using Clock = std::chrono::steady_clock;
  long long left[2] = {10000, 10000};  // milliseconds, white's and black's
  long long longest = 0;
  long long over_budget = 0;
  std::string moves;
  std::string line;
  int mover = 0;
  int games = 1;
  for (int ply = 0; ply < 80; ++ply) {
    const std::string go = "go wtime " + std::to_string(left[0]) + " btime " +
                           std::to_string(left[1]) + " winc 0 binc 0";
    test_child::send(child, "position startpos" + (moves.empty() ? "" : " moves" + moves) + "\n");
    const Clock::time_point sent = Clock::now();
    test_child::send(child, go + "\n");
    do {
      ASSERT_TRUE(test_child::read_line(child, line));
    } while (line.rfind("bestmove ", 0) != 0);
    const long long used =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    const auto budget = uci::time_budget(uci::read_go(go.substr(2)), mover == 0);
    ASSERT_TRUE(budget.has_value());
    longest = std::max(longest, used);
    over_budget = std::max(over_budget, used - budget->count());
    left[mover] -= used;
    ASSERT_GT(left[mover], 0) << "flag at ply " << ply << " after " << moves;
    if (line == "bestmove (none)") {  // mate or stalemate: a new game on the same clocks
      moves.clear();
      mover = 0;
      ++games;
      continue;
    }
    moves += ' ';
    moves.append(line, std::string("bestmove ").size());
    mover = 1 - mover;
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
  std::printf(
      "80 plies in %d game(s); clock left %lld ms and %lld ms; longest move %lld ms, "
      "at most %lld ms over its budget\n",
      games, left[0], left[1], longest, over_budget);
}

TEST(UciSession, EscapesWhatItEchoes) {
  struct Case {
    std::string script;
    std::string reply;
  };
  const Case cases[] = {
      {std::string("position startpos moves e2\0e4\n", 30), "info string illegal move: e2\\x00e4"},
      {"position startpos moves e2e4\re7e5 \x1b[2J\n", "info string illegal move: e2e4\\x0de7e5"},
      {"position startpos moves \x1b[2J\n", "info string illegal move: \\x1b[2J"},
      {"position startpos moves e7\xff\n", "info string illegal move: e7\\xff"},
      {std::string("position fen rnbqkbnr/ppp\0pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w\n", 59),
       "info string invalid fen: unknown letter '\\x00'"},
      {"position fen rnbqkbnr/ppp\rpppp/8/8/8/8/PPPPPPPP/RNBQKBNR w\n",
       "info string invalid fen: unknown letter '\\x0d'"},
      {"position fen rnbqkbnr/ppp\x1bpppp/8/8/8/8/PPPPPPPP/RNBQKBNR w\n",
       "info string invalid fen: unknown letter '\\x1b'"},
      {"position fen rnbqkbnr/ppp\xffpppp/8/8/8/8/PPPPPPPP/RNBQKBNR w\n",
       "info string invalid fen: unknown letter '\\xff'"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = session(c.script);
    ASSERT_EQ(lines.size(), 1u) << uci::printable(c.script);
    EXPECT_EQ(lines[0], c.reply);
  }
}

TEST(UciSession, ExitsWithOneWhenARepliesCannotBeWritten) {
  for (const char* script : {"uci", "uci\nquit", "position startpos\ngo", "go\nquit", "isready"}) {
    for (const char* output : {"/dev/full", "&-"}) {
      const std::string command =
          std::string("printf '") + script + "\\n' | '" + CHESS_UCI_PROGRAM + "' >" + output;
      EXPECT_EQ(test_child::shell_status(command), 1) << command;
    }
    const std::string heard =
        std::string("printf '") + script + "\\n' | '" + CHESS_UCI_PROGRAM + "' > /dev/null";
    EXPECT_EQ(test_child::shell_status(heard), 0) << heard;
  }
}

TEST(UciSession, WaitsOnANonBlockingInput) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start_with_late_input(child, CHESS_UCI_PROGRAM, "isready\n"));
  std::string line;
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line, "readyok");
  EXPECT_EQ(test_child::stop(child), 0);
}

TEST(UciSession, StopsWhenItsRepliesCannotBeWritten) {
  EXPECT_EQ(test_child::shell_status(std::string("yes isready | '") + CHESS_UCI_PROGRAM +
                                     "' > /dev/full"),
            1);
}

}  // namespace
