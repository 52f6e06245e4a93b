// chess-uci's full-chess search (alphabeta/chess.h) against the full-width
// reference of tests/chess_reference.h: its scores at every depth up to 3
// or 4, at any window, with the table holding entries of other searches or
// empty; the draws (repetition of the line and of the game, the fifty-move
// rule, no mating material) and the moves only full chess has (castling,
// en passant, under-promotion) where they decide. And the selective search:
// the mates it must still find at their depth, and a zugzwang it must see.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "alphabeta/chess.h"
#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "bench/bench_positions.h"
#include "engine/engine.h"
#include "notation/move_text.h"
#include "tests/chess_reference.h"
#include "tests/full_position.h"

namespace {

using position::Move;
using position::Position;

// A game: a FEN and the moves played from it, with what a search of its
// last position may draw by: the keys and the placements of the positions
// seen twice since its last irreversible move.
struct Game {
  Position pos;
  alphabeta::chess::Draws draws;
  chess_reference::Line line;
};

Game game_after(const std::string& fen, const std::vector<std::string>& moves = {}) {
  rules::Game game = game_of(fen);
  std::vector<std::uint64_t> keys{Position(game).key()};
  std::vector<std::string> placements{chess_reference::placement(Position(game))};
  for (const std::string& text : moves) {
    const auto move = notation::parse_move(game, text);
    if (!move) {
      ADD_FAILURE() << text << " is not legal in " << notation::write_fen(game);
      break;
    }
    const unsigned rights = game.castling;
    rules::make_move(game, *move);
    if (game.halfmove_clock == 0 || game.castling != rights) {
      keys.clear();
      placements.clear();
    }
    keys.push_back(Position(game).key());
    placements.push_back(chess_reference::placement(Position(game)));
  }
  Game g{Position(game), {alphabeta::chess::seen_twice(keys), false}, {}};
  for (const std::string& p : placements) {
    if (std::count(placements.begin(), placements.end(), p) >= 2 &&
        std::count(g.line.game_twice.begin(), g.line.game_twice.end(), p) == 0) {
      g.line.game_twice.push_back(p);
    }
  }
  return g;
}

// The search's score of g at depth d within (alpha, beta) against the
// reference's: equal inside the window, a bound on the same side outside.
void expect_agrees(Game& g, int d, int expected, int alpha, int beta) {
  engine::node_limit = engine::no_node_limit;
  const int found = alphabeta::chess::search(g.pos, d, alpha, beta, g.draws);
  const std::string where = fen_of(g.pos) + " depth " + std::to_string(d) + " window (" +
                            std::to_string(alpha) + ", " + std::to_string(beta) + ")";
  if (expected <= alpha) {
    EXPECT_LE(found, alpha) << where << ": reference " << expected;
  } else if (expected >= beta) {
    EXPECT_GE(found, beta) << where << ": reference " << expected;
  } else {
    EXPECT_EQ(found, expected) << where;
  }
}

// At each depth up to deepest: the full window, windows just below, at and
// above the score, and a null window on each side; first from an empty
// table, then from the one those searches left.
void expect_matches_reference(const std::string& fen, int deepest,
                              const std::vector<std::string>& moves = {}) {
  Game g = game_after(fen, moves);
  const alphabeta::table::Scratch table;
  for (int d = 0; d <= deepest; ++d) {
    const int expected = chess_reference::score(g.pos, d, 0, g.line);
    const std::vector<std::pair<int, int>> windows = {{-alphabeta::infinity, alphabeta::infinity},
                                                      {expected - 1, expected + 1},
                                                      {expected, expected + 1},
                                                      {expected - 1, expected},
                                                      {expected + 5, expected + 50},
                                                      {expected - 50, expected - 5}};
    for (const auto& [alpha, beta] : windows) {
      expect_agrees(g, d, expected, alpha, beta);
    }
    {
      const alphabeta::table::Scratch empty;
      expect_agrees(g, d, expected, -alphabeta::infinity, alphabeta::infinity);
    }
  }
  EXPECT_EQ(fen_of(g.pos), fen_of(game_after(fen, moves).pos)) << "the position is given back";
}

TEST(ChessSearch, MatchesTheReferenceOnTheBenchmarkPositions) {
  for (const char* fen : bench::bench_positions) {
    expect_matches_reference(fen, 2);
  }
}

TEST(ChessSearch, MatchesTheReferenceDeeperInSmallPositions) {
  const char* const positions[] = {
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",  // en passant along a pinned rank
      "8/P6k/8/8/8/8/6Kp/8 w - - 0 1",              // promotions on both sides
      "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",           // castling
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",      // a back-rank mate in one
      "7k/8/6K1/8/8/8/8/6Q1 w - - 0 1",             // a queen that can stalemate or mate
      "8/8/8/3k4/8/3K4/3P4/8 w - - 0 1",            // king and pawn
      "k7/8/1K6/8/8/8/8/6B1 w - - 0 1",             // no mating material
  };
  for (const char* fen : positions) {
    expect_matches_reference(fen, 4);
  }
}

// The draws of a game's own positions and of the line's, with the
// positions that would repeat them given move by move.
TEST(ChessSearch, MatchesTheReferenceWhereRepetitionsAndTheClockDraw) {
  struct Case {
    const char* fen;
    std::vector<std::string> moves;
    int deepest;
  };
  const Case cases[] = {
      // The rook shuttles back: the start of the shuttle seen twice.
      {"6k1/r7/8/8/8/8/8/4K2R w - - 0 1",
       {"h1h2", "a7a8", "h2h1", "a8a7", "h1h2", "a7a8", "h2h1"},
       4},
      // Perpetual check within reach, the line's own repeats drawing it.
      {"6k1/5ppp/8/8/8/8/q4PPP/3Q2K1 b - - 0 1", {}, 4},
      // The fifty-move rule: one reversible move left, then two.
      {"8/8/8/4k3/8/8/4K3/4R3 w - - 99 80", {}, 3},
      {"8/8/8/4k3/8/8/4K3/4R3 w - - 98 80", {}, 3},
      // A mate on the hundredth halfmove is still a mate.
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 80", {}, 2},
  };
  for (const Case& c : cases) {
    expect_matches_reference(c.fen, c.deepest, c.moves);
  }
}

// One table for the same position with other games before it and other
// clocks: each search's score is its own game's, never another's entry.
TEST(ChessSearch, TheTableKeepsApartWhatTheDrawsDependOn) {
  struct Variant {
    const char* fen;
    std::vector<std::string> moves;
  };
  const Variant variants[] = {
      // Black, a queen down, draws by going back to a position seen twice.
      {"6k1/r7/8/8/8/8/2Q5/4K2R w - - 0 1",
       {"h1h2", "a7a8", "h2h1", "a8a7", "h1h2", "a7a8", "h2h1"}},
      {"6k1/r7/8/8/8/8/2Q5/4K2R w - - 0 1", {"h1h2", "a7a8", "h2h1"}},
      {"r5k1/8/8/8/8/8/2Q5/4K2R b - - 0 1", {}},
      {"r5k1/8/8/8/8/8/2Q5/4K2R b - - 97 60", {}},
      {"r5k1/8/8/8/8/8/2Q5/4K2R b - - 99 60", {}},
  };
  const alphabeta::table::Scratch table;
  for (int d = 1; d <= 4; ++d) {
    for (const Variant& v : variants) {
      Game g = game_after(v.fen, v.moves);
      const int expected = chess_reference::score(g.pos, d, 0, g.line);
      expect_agrees(g, d, expected, -alphabeta::infinity, alphabeta::infinity);
      expect_agrees(g, d, expected, expected - 1, expected + 1);
    }
  }
}

// Mates that only full chess refutes or finds: a move that would mate but
// for a castling or an under-promotion of the defender scores less than
// that mate, and the mate that is forced scores as it is.
TEST(ChessSearch, SeesTheDefencesAndMatesThatOnlyFullChessHas) {
  struct Case {
    const char* fen;
    const char* move;
    int depth;
    bool mates;  // in (depth + 1) / 2 moves
  };
  const Case cases[] = {
      // Black castles out of Rd6-d8.
      {"4k2r/1pK2pp1/1R3R2/8/1B6/8/8/8 w k - 0 1", "b6d6", 3, false},
      {"4k2r/1pK2pp1/1R3R2/8/1B6/8/8/8 w k - 0 1", "b6b7", 3, true},
      // A knight's promotion with check answers Rb8.
      {"4R3/3Q4/8/k1b5/2R5/1K6/2p5/8 w - - 0 1", "e8b8", 3, false},
      {"4R3/3Q4/8/k1b5/2R5/1K6/2p5/8 w - - 0 1", "c4a4", 3, true},
      // And Rh1.
      {"7Q/8/8/7R/1p2K3/8/5pk1/8 w - - 0 1", "h5h1", 5, false},
      {"7Q/8/8/7R/1p2K3/8/5pk1/8 w - - 0 1", "h8g8", 5, true},
  };
  for (const Case& c : cases) {
    Game g = game_after(c.fen);
    const alphabeta::table::Scratch table;
    engine::node_limit = engine::no_node_limit;
    const auto move = notation::parse_move(g.pos.game(), c.move);
    ASSERT_TRUE(move) << c.move;
    const int mate_score = alphabeta::mate - (c.depth + 1);
    const int score = alphabeta::chess::score_move(g.pos, g.pos.from_rules(*move), c.depth,
                                                   -alphabeta::infinity, alphabeta::infinity);
    if (c.mates) {
      EXPECT_EQ(score, mate_score) << c.fen << " " << c.move;
    } else {
      EXPECT_LT(score, mate_score) << c.fen << " " << c.move;
    }
  }
}

TEST(ChessSearch, ScoresMatesByDistanceAndDrawsAsZero) {
  struct Case {
    const char* fen;
    int depth;
    int score;
  };
  const Case cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, alphabeta::mate - 2},  // mate in 1
      {"k7/8/1K6/8/8/8/8/7R b - - 0 1", 2, -(alphabeta::mate - 3)},   // mated in 1 (ply 2)
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 2, 0},                       // stalemate
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 100 80", 3, 0},                 // the clock draws
      {"k7/8/1K6/8/8/8/8/7N w - - 0 1", 3, 0},                        // no mating material
  };
  for (const Case& c : cases) {
    Game g = game_after(c.fen);
    const alphabeta::table::Scratch table;
    engine::node_limit = engine::no_node_limit;
    EXPECT_EQ(alphabeta::chess::search(g.pos, c.depth, -alphabeta::infinity, alphabeta::infinity),
              c.score)
        << c.fen;
  }
}

}  // namespace

namespace {

// The selective search: forced mates found at the depth a full search needs
// (its pruning never hides one within the depth), and a zugzwang that a
// null move would pass over still seen.
TEST(SelectiveSearch, FindsTheMatesAFullSearchFindsAtTheSameDepth) {
  struct Case {
    const char* fen;
    int moves;  // mate in
  };
  const Case cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1},
      {"4k2r/1pK2pp1/1R3R2/8/1B6/8/8/8 w k - 0 1", 2},
      {"4R3/3Q4/8/k1b5/2R5/1K6/2p5/8 w - - 0 1", 2},
      {"7Q/8/8/7R/1p2K3/8/5pk1/8 w - - 0 1", 3},
      {"k7/8/1K6/8/8/8/8/7R b - - 0 1", -1},
  };
  for (const Case& c : cases) {
    Game g = game_after(c.fen);
    const alphabeta::table::Scratch table;
    engine::node_limit = engine::no_node_limit;
    const int plies = c.moves > 0 ? 2 * c.moves - 1 : -2 * c.moves;
    const int expected =
        c.moves > 0 ? alphabeta::mate - (plies + 1) : -(alphabeta::mate - (plies + 1));
    for (int d = plies; d <= plies + 2; ++d) {
      EXPECT_EQ(
          alphabeta::chess::search(g.pos, d, -alphabeta::infinity, alphabeta::infinity, {}, false),
          expected)
          << c.fen << " depth " << d;
    }
  }
}

TEST(SelectiveSearch, SeesTheZugzwangThatANullMoveWouldPassOver) {
  // Only Rf1 holds: the black king and rook are then in zugzwang; every
  // other rook move loses.
  Game g = game_after("8/8/p1p5/1p5p/1P5p/8/PPP2K1p/4R1rk w - - 0 1");
  const alphabeta::table::Scratch table;
  engine::node_limit = engine::no_node_limit;
  // Rf1 holds the balance (0); every other move loses about four pawns.
  constexpr int losing = -100;
  for (const Move move : position::MoveList<position::legal>(g.pos)) {
    const std::string text = notation::move_text(g.pos.rules_move(move));
    const int score = alphabeta::chess::score_move(g.pos, move, 12, losing - 1, losing, {}, false);
    EXPECT_EQ(score > losing - 1, text == "e1f1") << text << " " << score;
  }
}

}  // namespace
