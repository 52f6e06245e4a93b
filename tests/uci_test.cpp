// The UCI front end: moves from the GUI as full chess, the move it sends
// back, and scripted protocol sessions with the built chess-uci.
#include "uci/uci.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"
#include "tests/child_process.h"

namespace {

TEST(UciMoves, AppliesCastlingEnPassantAndPromotionsAsFullChess) {
  struct Case {
    const char* fen;
    const char* move;
    const char* after;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w", "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w", "e1c1", "r3k2r/8/8/8/8/8/8/2KR3R b"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b", "e8g8", "r4rk1/8/8/8/8/8/8/R3K2R w"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b", "e8c8", "2kr3r/8/8/8/8/8/8/R3K2R w"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w", "e5d6", "4k3/8/3P4/8/8/8/8/4K3 b"},
      {"4k3/8/8/8/3pP3/8/8/4K3 b", "d4e3", "4k3/8/8/8/8/4p3/8/4K3 w"},
      {"4k3/1P6/8/8/8/8/8/4K3 w", "b7b8n", "1N2k3/8/8/8/8/8/8/4K3 b"},
      {"4k3/1P6/8/8/8/8/8/4K3 w", "b7b8r", "1R2k3/8/8/8/8/8/8/4K3 b"},
      {"4k3/1P6/8/8/8/8/8/4K3 w", "b7b8", "1Q2k3/8/8/8/8/8/8/4K3 b"},
      {"4k3/8/8/8/8/8/1p6/4K3 b", "b2b1b", "4k3/8/8/8/8/8/8/1b2K3 w"},
      {"4k3/8/8/8/8/8/8/4K3 w", "e1e2", "4k3/8/8/8/8/8/4K3/8 b"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(notation::read_fen(c.fen), "") << c.fen;
    EXPECT_TRUE(uci::apply_move(c.move)) << c.fen << " " << c.move;
    EXPECT_EQ(notation::write_fen(), c.after) << c.fen << " " << c.move;
  }
}

TEST(UciMoves, RefusesMalformedMovesAndMovesOfTheWrongSide) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w";
  for (const char* move : {"", "e2", "e2e", "e2e4qq", "e9e4", "i2i4", "E2E4", "e2e2", "e7e5",
                           "e3e4", "e2e4q", "e2e4x", "b1c3k"}) {
    ASSERT_EQ(notation::read_fen(start), "");
    EXPECT_FALSE(uci::apply_move(move)) << move;
    EXPECT_EQ(notation::write_fen(), start) << move;
  }
}

TEST(UciMoves, SendsAMoveThePlayStepAccepts) {
  struct Case {
    const char* fen;
    const char* move;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "b2b3"},
      {"k1r4r/8/8/8/8/3n4/6P1/2N4K w", "h1g1"},  // the engine's own choice is refused
      {"k7/8/8/8/8/8/6PP/r6K w", ""},            // mate
      {"7k/8/8/8/8/1q6/8/K7 w", ""},             // stalemate
      {"7k/1P6/8/8/8/8/8/K7 w", "b7b8q"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(notation::read_fen(c.fen), "") << c.fen;
    engine::think();
    EXPECT_EQ(uci::move_to_send(), c.move) << c.fen;
    EXPECT_EQ(notation::write_fen(), c.fen) << c.fen;
  }
}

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

TEST(UciSession, AnswersTheProtocol) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> expected;  // "info depth" lines are matched by their start
  };
  const Case cases[] = {
      {"handshake",
       "uci\nisready\nquit\nisready\n",
       {"id name chess", "id author the chess developers", "uciok", "readyok"}},
      {"opening",
       "position startpos\ngo wtime 1000 btime 1000\n",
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
  test_child::send(child, "position startpos\ngo infinite\nisready\n");
  std::string line;
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line.rfind("info depth 4", 0), 0u) << line;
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

TEST(UciSession, StopsWhenItsRepliesCannotBeWritten) {
  EXPECT_EQ(test_child::shell_status(std::string("yes isready | '") + CHESS_UCI_PROGRAM +
                                     "' > /dev/full"),
            1);
}

}  // namespace
