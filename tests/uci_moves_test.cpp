// The UCI front end's moves from the GUI, played as full chess: castling
// in either notation, en passant, promotions, moves refused and the
// position held after them, and Chess960 through the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notation/fen.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "tests/uci_session.h"

namespace {

using namespace test_uci;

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
    EXPECT_EQ(without_search_info(lines), expected) << c.position;
  }
}

TEST(UciMoves, RefusesMalformedMoves) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  for (const char* move :
       {"", "e2", "e2e", "e2e4qq", "e9e4", "i2i4", "E2E4", "e2e2", "e3e4", "e2e4x", "b1c3k"}) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(start, game), "");
    EXPECT_FALSE(notation::apply_move(game, move)) << move;
    EXPECT_EQ(notation::write_fen(game), start) << move;
  }
}

// Chess960 through the protocol: castling read in either notation, the
// engine's castlings and the FEN written in Chess960's, the option taking
// effect at once and for each new game.
TEST(UciMoves, Chess960) {
  const std::string on = "setoption name UCI_Chess960 value true\n";
  struct Case {
    std::string script;
    const char* fen;
  };
  const Case cases[] = {
      {on + "position fen rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1 moves b1a1 b8a8\nd\n",
       "2kr3r/8/8/8/8/8/8/2KR3R w - - 2 2"},
      {on + "position fen rk5r/8/8/8/8/8/8/RK5R w KQkq - 0 1 moves b1g1\nd\n",
       "rk5r/8/8/8/8/8/8/R4RK1 b ha - 1 1"},
      {on + "position startpos\nd\n", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1"},
      {on + "ucinewgame\nd\n", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1"},
      {"position startpos\n" + on + "d\nsetoption name UCI_Chess960 value false\nd\n",
       "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = without_search_info(session(c.script));
    ASSERT_FALSE(lines.empty()) << c.script;
    EXPECT_EQ(lines.back(), std::string("Fen: ") + c.fen) << c.script;
    EXPECT_EQ(lines.size(), c.script.find("false") == std::string::npos ? 1u : 2u) << c.script;
  }
  // A castling searched for, in Chess960's notation.
  const std::vector<std::string> answer = without_search_info(session(
      on + "position fen rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1\ngo depth 2 searchmoves b1h1\n"));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_TRUE(answer[0].starts_with("bestmove b1h1 ponder ")) << answer[0];
}

}  // namespace
