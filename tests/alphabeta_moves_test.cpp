// The moves of chess-uci's search against the engine's: the same moves,
// the greatest gain first, told from every other pair of squares, depth 0
// scored as the engine scores it, and the bounds the frontier prunes by
// proved after every move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "alphabeta/moves.h"
#include "engine/engine.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "tests/alphabeta_positions.h"
#include "tests/position.h"

namespace {

using namespace test_alphabeta;
namespace bitboards = alphabeta::bitboards;
namespace moves = alphabeta::moves;

using Moves = AlphaBeta;

// A move of side s as the engine's search makes it, and back.
class Made {
 public:
  Made(int from, int to)
      : from_(from), to_(to), mover_(engine::board[from]), target_(engine::board[to]) {
    engine::board[from] = 0;
    engine::board[to] = static_cast<std::int8_t>(
        engine::promotes(mover_ & 7, to) ? mover_ | engine::queen : mover_);
  }
  ~Made() {
    engine::board[from_] = mover_;
    engine::board[to_] = target_;
  }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;

 private:
  int from_;
  int to_;
  std::int8_t mover_;
  std::int8_t target_;
};

std::set<test_position::Move> engine_moves(int s) {
  std::set<test_position::Move> moves;
  for (const rules::Move& move : test_position::engine_moves_of(s)) {
    moves.insert({move.from, move.to});
  }
  return moves;
}

bitboards::Pieces pieces_held() {
  bitboards::Pieces pieces;
  pieces.read_board();
  return pieces;
}

// Both sides of every position, whichever is to move.
template <typename Check>
void for_each_side(Check check) {
  for (const Position& p : positions) {
    for (const int s : {white, black}) {
      set_up(p);
      check(p, s);
    }
  }
}

TEST_F(Moves, AreTheEnginesOwnWithTheGreatestGainFirst) {
  for_each_side([](const Position& p, int s) {
    const bitboards::Pieces pieces = pieces_held();
    std::vector<test_position::Move> found;
    std::vector<int> gains;
    moves::for_each_capture_by_gain(pieces, s, [&](int from, int to) {
      found.push_back({from, to});
      gains.push_back(engine::piece_value[engine::board[to] & 7] +
                      (engine::promotes(engine::board[from] & 7, to) ? engine::queen_value : 0));
      return false;
    });
    EXPECT_TRUE(std::is_sorted(gains.rbegin(), gains.rend())) << name(p);
    moves::for_each_quiet_move(pieces, s, [&](int from, int to) {
      EXPECT_EQ(engine::board[to], 0);
      found.push_back({from, to});
    });
    // The king captures, which the search scores without listing them.
    std::set<test_position::Move> expected = engine_moves(s);
    const int king = engine::opponent(s) | engine::king;
    const bool takes_king = std::erase_if(expected, [king](const test_position::Move& move) {
                              return engine::board[move.second] == king;
                            }) > 0;
    EXPECT_EQ(bitboards::takes_king(pieces, s), takes_king) << name(p);
    EXPECT_EQ(std::set(found.begin(), found.end()), expected) << name(p);
    EXPECT_EQ(found.size(), expected.size()) << name(p) << ": a move found twice";
  });
}

TEST_F(Moves, TellTheEnginesMovesFromAllOthers) {
  for_each_side([](const Position& p, int s) {
    const bitboards::Pieces pieces = pieces_held();
    const std::set<test_position::Move> expected = engine_moves(s);
    for (int from = 0; from < 128; ++from) {
      for (int to = 0; to < 128; ++to) {
        if (engine::on_board(from) && engine::on_board(to)) {
          EXPECT_EQ(moves::generates(pieces, s, from, to), expected.contains({from, to}))
              << name(p) << " " << notation::square_name(from) << notation::square_name(to);
        }
      }
    }
  });
}

TEST_F(Moves, ScoreDepthZeroAsTheEngine) {
  for_each_side([](const Position& p, int s) {
    EXPECT_EQ(moves::best_capture(pieces_held(), s), engine::search(s, 0)) << name(p);
  });
}

// What the search prunes by: a piece that surely keeps a move, and a
// threat that a quiet move surely leaves.
TEST_F(Moves, ProveWhatTheyClaimAfterAMove) {
  for_each_side([](const Position& p, int s) {
    const int o = engine::opponent(s);
    const bitboards::Pieces pieces = pieces_held();
    const moves::SureMovers movers(pieces, o);
    const moves::Threats threats(pieces, s, 1);
    for (const rules::Move& move : test_position::engine_moves_of(s)) {
      const bool quiet =
          engine::board[move.to] == 0 && !engine::promotes(engine::board[move.from] & 7, move.to);
      const int left = quiet ? threats.surely_left(move.from, move.to) : 0;
      if ((engine::board[move.to] & 7) == engine::king) {
        continue;  // never made
      }
      const Made made(move.from, move.to);
      const std::string what = name(p) + " " + notation::move_text(move);
      if (movers.sure_after_move_to(move.to)) {
        EXPECT_NE(engine::search(o, 0), engine::no_move) << what;
      }
      if (left > 0) {
        EXPECT_GE(engine::search(o, 0), left) << what;
      }
    }
  });
}

}  // namespace
