// The rules of full chess: the legal moves of hand-checked positions in
// generation order, the moves the engine makes itself, moves read from UCI
// text, and moves played.
#include "rules/rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "tests/position.h"

namespace {

std::string texts(const std::vector<rules::Move>& moves) {
  std::string joined;
  for (const rules::Move& move : moves) {
    if (!joined.empty()) {
      joined += ' ';
    }
    joined += notation::move_text(move);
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
    rules::Game game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    const std::vector<rules::Move> moves = rules::legal_moves(game);
    EXPECT_EQ(texts(moves), c.moves) << c.fen;
    EXPECT_EQ(rules::in_check(game), c.check) << c.fen;
    EXPECT_EQ(notation::write_fen(game), c.fen);

    // The engine's own moves, each once, are exactly what its play step
    // accepts.
    std::set<test_position::Move> made;
    for (const rules::Move& move : moves) {
      if (rules::engine_makes(game, move)) {
        EXPECT_TRUE(made.insert({move.from, move.to}).second) << notation::move_text(move);
      }
    }
    rules::enter_engine(game);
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
      {"b7d6", ""},  // a pawn not beside the one that passed d6
      {"e3e4", ""},
      {"e8g8", ""},
      {"e8d8", ""},
      {"e1e3", ""},
      {"a1h8", ""},
  };
  for (const Case& c : cases) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(fen, game), "");
    const std::optional<rules::Move> move = notation::parse_move(game, c.text);
    EXPECT_EQ(move ? notation::move_text(*move) : "", c.move) << c.text;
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
    rules::Game game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    std::istringstream moves(c.moves);
    for (std::string move; moves >> move;) {
      ASSERT_TRUE(notation::apply_move(game, move)) << move << " in " << c.fen;
    }
    EXPECT_EQ(notation::write_fen(game), c.after) << c.fen;
  }
}

// Castling in Chess960: from any files, written as the king taking its own
// rook or as its step to the g or c file, whichever notation the game uses,
// and read in either where that names no other move.
TEST(Rules, CastlesInChess960) {
  struct Case {
    const char* fen;
    bool chess960;
    const char* castlings;  // the castlings listed, in order
    const char* move;
    const char* after;  // the FEN after it, or "" when it is refused
  };
  const char* kings_on_b = "rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1";
  const Case cases[] = {
      {kings_on_b, true, "b1h1 b1a1", "b1h1", "rk5r/8/8/8/8/8/8/R4RK1 b ha - 1 1"},
      {kings_on_b, true, "b1h1 b1a1", "b1a1", "rk5r/8/8/8/8/8/8/2KR3R b ha - 1 1"},
      {kings_on_b, true, "b1h1 b1a1", "b1g1", "rk5r/8/8/8/8/8/8/R4RK1 b ha - 1 1"},
      {"rk5r/8/8/8/8/8/8/RK5R b HAha - 0 1", true, "b8h8 b8a8", "b8a8",
       "2kr3r/8/8/8/8/8/8/RK5R w HA - 1 2"},
      // In full chess's notation b1c1 is the king's step, and the castling
      // to c1 can only be written as the king taking its rook.
      {kings_on_b, false, "b1g1 b1c1", "b1g1", "rk5r/8/8/8/8/8/8/R4RK1 b kq - 1 1"},
      {kings_on_b, false, "b1g1 b1c1", "b1c1", "rk5r/8/8/8/8/8/8/R1K4R b kq - 1 1"},
      {kings_on_b, false, "b1g1 b1c1", "b1a1", "rk5r/8/8/8/8/8/8/2KR3R b kq - 1 1"},
      // King and rook swap squares; the king stays where it is.
      {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", true, "f1g1", "f1g1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
      {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", false, "f1g1", "f1g1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
      {"4k3/8/8/8/8/8/8/6KR w H - 0 1", true, "g1h1", "g1h1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
      // Refused: the castling rook shields the king from a1; the king would
      // cross the attacked f1; the knight stands on the rook's f1.
      {"4k3/8/8/8/8/8/8/rR4K1 w B - 0 1", true, "", "g1b1", ""},
      {"4kr2/8/8/8/8/8/8/1K5R w H - 0 1", true, "", "b1h1", ""},
      {"4k3/8/8/8/8/8/8/1KR2N2 w C - 0 1", true, "", "b1c1", ""},
  };
  for (const Case& c : cases) {
    rules::Game game;
    game.chess960 = c.chess960;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    std::vector<rules::Move> castlings = rules::legal_moves(game);
    std::erase_if(castlings, [](const rules::Move& move) { return move.rook < 0; });
    EXPECT_EQ(texts(castlings), c.castlings) << c.fen;
    const bool played = notation::apply_move(game, c.move);
    EXPECT_EQ(played, *c.after != 0) << c.fen << " " << c.move;
    EXPECT_EQ(notation::write_fen(game), played ? c.after : c.fen) << c.fen << " " << c.move;
  }
}

// Move sequences counted (perft) in positions whose counts are known: the
// start, and positions full of castling (through check too), en passant
// (with pins along the rank), promotions and checks; one of Chess960.
TEST(Rules, CountsMoveSequences) {
  struct Case {
    const char* fen;
    int depth;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 197281},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4, 43238},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 3, 12189},
  };
  for (const Case& c : cases) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    EXPECT_EQ(rules::perft(game, c.depth), c.count) << c.fen;
    EXPECT_EQ(rules::perft(game, 0), 1u);
    // Each root move's count, in the order listed.
    std::uint64_t sum = 0;
    std::vector<rules::Move> counted;
    EXPECT_EQ(rules::perft(game, c.depth,
                           [&](const rules::Move& move, std::uint64_t n) {
                             counted.push_back(move);
                             sum += n;
                             return true;
                           }),
              c.count);
    EXPECT_EQ(sum, c.count);
    EXPECT_EQ(counted, rules::legal_moves(game)) << c.fen;
    // Stopped after the first root move: its count alone.
    std::uint64_t first = 0;
    EXPECT_EQ(rules::perft(game, c.depth,
                           [&](const rules::Move&, std::uint64_t n) {
                             first = n;
                             return false;
                           }),
              first);
    EXPECT_LT(first, c.count);
  }
}

// The rules answer for the game they are given, whatever game the engine
// held before: each answer is the same after the engine has held another.
TEST(Rules, AnswerForTheGameGivenWhateverTheEngineHeld) {
  const char* fens[] = {
      "4k3/8/8/2PpP3/8/8/8/4K2R w K d6 0 1",
      "4k3/8/8/8/8/5n2/8/R3K3 w Q - 0 1",
      "n1n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1",
      "rk5r/8/8/8/8/8/8/RK5R b HAha - 0 1",
  };
  const std::function<std::string(const rules::Game&)> answers[] = {
      [](const rules::Game& game) { return texts(rules::legal_moves(game)); },
      [](const rules::Game& game) { return std::to_string(rules::in_check(game)); },
      [](const rules::Game& game) {
        return std::to_string(rules::king_attacked(game, engine::opponent(game.side)));
      },
      [](const rules::Game& game) {
        std::string squares;
        for (const int square : rules::checkers(game)) {
          squares += notation::square_name(square);
        }
        return squares;
      },
      [](const rules::Game& game) {
        std::string read;
        for (const char* text : {"e1g1", "e1c1", "e5d6", "b7b8n", "b7a8", "e1d1", "b8a8", "f3e1"}) {
          const std::optional<rules::Move> move = notation::parse_move(game, text);
          read += move ? notation::move_text(*move) : "-";
        }
        return read;
      },
      [](const rules::Game& game) { return std::to_string(rules::king_square(game, game.side)); },
      [](const rules::Game& game) { return std::to_string(rules::perft(game, 2)); },
  };
  for (const char* fen : fens) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(fen, game), "") << fen;
    for (const auto& answer : answers) {
      const std::string expected = answer(game);
      for (const char* other : fens) {
        rules::Game held;
        ASSERT_EQ(notation::read_fen(other, held), "") << other;
        rules::enter_engine(held);
        EXPECT_EQ(answer(game), expected) << fen << ", the engine holding " << other;
      }
    }
  }
}

TEST(Rules, SquareNames) {
  EXPECT_EQ(notation::square_index("a8"), 0);
  EXPECT_EQ(notation::square_index("h1"), 119);
  EXPECT_EQ(notation::square_index("e2"), 100);
  for (const char* name : {"", "e", "e9", "i2", "E2", "e2e"}) {
    EXPECT_EQ(notation::square_index(name), -1) << name;
  }
  EXPECT_EQ(notation::square_name(100), "e2");
  EXPECT_EQ(notation::square_name(7), "h8");
}

}  // namespace
