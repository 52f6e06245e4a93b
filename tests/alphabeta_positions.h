// Test helpers for chess-uci's search and its table: positions set up
// directly, each with the depth the full-width reference affords there and
// the depths from which a stalemate or a mate decides its score, a copy of
// the board to check that a search leaves it as it was, and the fixture
// that starts every test from an empty table with no limit and no poll.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "engine/engine.h"
#include "tests/position.h"

namespace test_alphabeta {

using engine::black;
using engine::white;

struct Position {
  const char* placement;
  int side;
  int deepest;  // the deepest depth at which the full-width search is affordable here
  const char* what;
  int stalemate_from = 0;  // the shallowest depth with a stalemate within reach, if any
  int mate_from = 99;      // the shallowest depth whose score is a mate's, if any
};

inline const Position positions[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", white, 4, "initial position"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", black, 4, "initial position, black"},
    {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R", white, 4, "opening"},
    {"r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1", white, 3, "middlegame"},
    {"r2qk2r/ppp2ppp/2n1bn2/2bpp3/4P3/2NP1N2/PPP1BPPP/R1BQ1RK1", black, 3, "middlegame, black"},
    {"8/5pk1/6p1/7p/7P/6P1/3q1PK1/4Q3", white, 4, "queen endgame"},
    {"6k1/5ppp/8/8/8/8/r4PPP/3R2K1", white, 4, "rook endgame", 0, 2},
    {"8/8/4k3/8/2K5/3P4/8/8", white, 5, "pawn endgame"},
    {"8/1P4k1/8/8/8/8/5p2/3K4", white, 5, "promotions on both sides"},
    {"r6k/1P6/8/8/8/8/8/7K", white, 5, "promotion by capture"},
    {"k7/8/8/8/8/8/8/R6K", white, 5, "king en prise", 0, 0},
    {"k1r4r/8/8/8/8/3n4/6P1/2N4K", white, 4, "in check, one legal move", 0, 3},
    {"8/8/8/8/8/8/8/7K", black, 5, "no piece to move", 1},
    {"8/p7/P7/8/8/8/8/7K", black, 5, "a blocked pawn only", 1},
    {"8/p7/P7/8/8/8/8/8", white, 5, "neither side can move", 1},
    {"6k1/5ppp/8/8/8/8/8/R5K1", white, 4, "mate in one", 0, 2},
    {"R5k1/5ppp/8/8/8/8/8/6K1", black, 4, "mated", 0, 1},
    {"k7/8/1K6/8/8/8/8/7R", white, 5, "mate in one, the king boxed in", 0, 2},
    {"7k/5Q2/6K1/8/8/8/8/8", black, 5, "stalemated", 1},
    {"4k3/8/8/8/8/5n2/3q4/4K3", white, 5, "stalemated by two pieces", 3, 5},
    {"rnbqkbnr/ppppp1pp/8/5p1Q/4P3/8/PPPP1PPP/RNB1KBNR", white, 3, "king en prise, middlegame", 0,
     0},
    {"p6k/8/8/8/3n4/8/3P4/K6P", white, 5, "blocked double step, pawns on their own back rows"},
    {"3qk3/8/8/QQQ5/8/5qqq/8/3QK3", white, 2, "many queens", 0, 0},
    {"QQQQQQQQ/8/8/8/k7/8/8/qqqqqqqK", black, 2, "eight queens a side", 0, 0},
};

inline void set_up(const Position& p) { test_position::set_position(p.placement, p.side); }

inline std::string name(const Position& p) {
  return std::string(p.what) + " (" + p.placement + (p.side == white ? " w)" : " b)");
}

// A copy of the board, to check that it is left as it was.
struct Board {
  std::int8_t cells[128];
  Board() { std::memcpy(cells, engine::board, sizeof cells); }
  bool held() const { return std::memcmp(cells, engine::board, sizeof cells) == 0; }
};

// Every test starts from an empty table of the default size, with no limit
// and no poll, whatever the tests before it left (a table of that size
// already is kept as it is by resize: it is emptied too).
class AlphaBeta : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(alphabeta::table::resize(alphabeta::table::default_mib));
    alphabeta::table::clear();
    engine::search_stopped = false;
  }
  void TearDown() override {
    engine::node_limit = engine::no_node_limit;
    alphabeta::poll = nullptr;
  }
};

}  // namespace test_alphabeta
