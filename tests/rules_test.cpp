// The rules of full chess: the legal moves of hand-checked positions in
// generation order, the moves the engine makes itself, moves read from UCI
// text, and moves played.
#include "rules/rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"
#include "tests/position.h"

namespace {

std::string texts(const std::vector<rules::Move>& moves) {
  std::string joined;
  for (const rules::Move& move : moves) {
    if (!joined.empty()) {
      joined += ' ';
    }
    joined += rules::move_text(move);
  }
  return joined;
}

TEST(Rules, ListsTheLegalMovesInGenerationOrder) {
  struct Case {
    const char* fen;
    bool check;         // whether the side to move is in check
    const char* moves;  // every legal move, in order
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false,
       "a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 e2e4 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4 "
       "b1c3 b1a3 g1h3 g1f3"},
      // Both castlings, after the other moves.
      {"4k3/8/8/8/8/8/P2PPP1P/R3K2R w KQ - 0 1", false,
       "a2a3 a2a4 d2d3 d2d4 e2e3 e2e4 f2f3 f2f4 h2h3 h2h4 a1b1 a1c1 a1d1 e1d1 e1f1 h1g1 h1f1 "
       "e1g1 e1c1"},
      // The king may not step onto f8 or f7, nor castle across f8; the rook
      // may, and castling long is allowed with b8 attacked.
      {"r3k2r/p1ppp2p/8/8/8/8/8/1R2KR2 b kq - 0 1", false,
       "a8b8 a8c8 a8d8 e8d8 h8g8 h8f8 a7a6 a7a5 c7c6 c7c5 d7d6 d7d5 e7e6 e7e5 h7h6 h7h5 e8c8"},
      // Castling would land on the attacked g1.
      {"k5r1/8/8/8/8/8/8/4K2R w K - 0 1", false,
       "e1d1 e1f1 e1e2 e1f2 e1d2 h1g1 h1f1 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 h1h8"},
      // En passant from either side, after castling.
      {"4k3/8/8/2PpP3/8/8/8/4K2R w K d6 0 1", false,
       "c5c6 e5e6 e1d1 e1f1 e1e2 e1f2 e1d2 h1g1 h1f1 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 h1h8 e1g1 "
       "c5d6 e5d6"},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", false, "e8d8 e8f8 e8e7 e8d7 e8f7 e4e3 e4d3"},
      // En passant would bare the king to the rook along the rank.
      {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", false, "a5b5 a5a6 a5a4 a5b6 a5b4 e5e6"},
      // A pinned rook moves along the pin only.
      {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", false, "e2e3 e2e4 e2e5 e2e6 e2e7 e1d1 e1f1 e1f2 e1d2"},
      // In check: only the king's steps off the knight's squares, no castling.
      {"4k3/8/8/8/8/5n2/8/R3K3 w Q - 0 1", true, "e1d1 e1f1 e1e2 e1f2"},
      // Promotions, quiet and capturing, each to all four pieces.
      {"n1n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", false,
       "b7b8q b7b8r b7b8b b7b8n b7c8q b7c8r b7c8b b7c8n b7a8q b7a8r b7a8b b7a8n "
       "e1d1 e1f1 e1e2 e1f2 e1d2"},
      {"k7/8/8/8/8/8/6PP/r6K w - - 0 1", true, ""},  // mate
      {"7k/8/8/8/8/1q6/8/K7 w - - 0 1", false, ""},  // stalemate
  };
  for (const Case& c : cases) {
    rules::GameState game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    const std::vector<rules::Move> moves = rules::legal_moves(game);
    EXPECT_EQ(texts(moves), c.moves) << c.fen;
    EXPECT_EQ(rules::in_check(), c.check) << c.fen;
    EXPECT_EQ(notation::write_fen(game), c.fen);

    // The engine's own moves, each once, are exactly what its play step
    // accepts.
    std::set<test_position::Move> made;
    for (const rules::Move& move : moves) {
      if (rules::engine_makes(move)) {
        EXPECT_TRUE(made.insert({move.from, move.to}).second) << rules::move_text(move);
      }
    }
    EXPECT_EQ(made, test_position::accepted_moves()) << c.fen;
  }
}

TEST(Rules, ReadsMovesAsUciWritesThem) {
  const char* fen = "r3k2r/1P6/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1";
  struct Case {
    const char* text;
    const char* move;  // the move read, as written back, or "" when refused
  };
  const Case cases[] = {
      {"e1g1", "e1g1"},
      {"e1h1", "e1g1"},
      {"e1c1", "e1c1"},
      {"e1a1", "e1c1"},
      {"e5d6", "e5d6"},
      {"b7b8", "b7b8q"},
      {"b7b8Q", "b7b8q"},
      {"b7b8N", "b7b8n"},
      {"b7a8r", "b7a8r"},
      {"a1a8", "a1a8"},
      // Not moves, or not legal here.
      {"", ""},
      {"e5", ""},
      {"e5e", ""},
      {"e5e6qq", ""},
      {"e9e4", ""},
      {"E5E6", ""},
      {"e5e6q", ""},
      {"b7b8k", ""},
      {"b7b8p", ""},
      {"b7b8x", ""},
      {"e5e5", ""},
      {"e5f6", ""},
      {"e3e4", ""},
      {"e8g8", ""},
      {"e8d8", ""},
      {"e1e3", ""},
      {"a1h8", ""},
  };
  for (const Case& c : cases) {
    rules::GameState game;
    ASSERT_EQ(notation::read_fen(fen, game), "");
    const std::optional<rules::Move> move = rules::parse_move(c.text, game);
    EXPECT_EQ(move ? rules::move_text(*move) : "", c.move) << c.text;
    EXPECT_EQ(notation::write_fen(game), fen) << c.text;
  }
}

TEST(Rules, PlaysMovesAndKeepsTheGameState) {
  struct Case {
    const char* fen;
    const char* moves;  // played in turn, each legal
    const char* after;
  };
  const Case cases[] = {
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "e4d3", "4k3/8/8/8/8/3p4/8/4K3 w - - 0 2"},
      {"4k3/8/8/8/3p4/8/4P3/4K3 w - - 7 1", "e2e4", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1"},
      // A rook taken loses its right as the rook moved loses its own.
      {"r3k3/8/8/8/8/8/8/R3K3 w Qq - 5 9", "a1a8", "R3k3/8/8/8/8/8/8/4K3 b - - 0 9"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 3 7", "e8a8 e1g1", "2kr3r/8/8/8/8/8/8/R4RK1 b - - 5 8"},
      {"4k3/8/8/8/8/8/6p1/4K3 b - - 0 1", "g2g1n e1f1 g1h3", "4k3/8/8/8/8/7n/8/5K2 w - - 2 3"},
  };
  for (const Case& c : cases) {
    rules::GameState game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    std::istringstream moves(c.moves);
    for (std::string move; moves >> move;) {
      ASSERT_TRUE(rules::apply_move(move, game)) << move << " in " << c.fen;
    }
    EXPECT_EQ(notation::write_fen(game), c.after) << c.fen;
  }
}

TEST(Rules, SquareNames) {
  EXPECT_EQ(rules::square_index("a8"), 0);
  EXPECT_EQ(rules::square_index("h1"), 119);
  EXPECT_EQ(rules::square_index("e2"), 100);
  for (const char* name : {"", "e", "e9", "i2", "E2", "e2e"}) {
    EXPECT_EQ(rules::square_index(name), -1) << name;
  }
  EXPECT_EQ(rules::square_name(100), "e2");
  EXPECT_EQ(rules::square_name(7), "h8");
}

}  // namespace
