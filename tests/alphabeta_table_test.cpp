// chess-uci's transposition table and its Zobrist keys: sizes refused and
// kept, a scratch table that hides the table held, hashfull, bounds kept by
// key and depth, and keys that a move changes by what leaves and enters its
// squares.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "engine/engine.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "tests/alphabeta_positions.h"
#include "tests/position.h"

namespace {

using namespace test_alphabeta;
using alphabeta::infinity;

using Table = AlphaBeta;
using Keys = AlphaBeta;

TEST_F(Table, ResizeRefusesSizesOutOfRangeAndKeepsItsTable) {
  ASSERT_TRUE(alphabeta::table::resize(2));
  EXPECT_EQ(alphabeta::table::bytes(), std::size_t{2} << 20);
  EXPECT_FALSE(alphabeta::table::resize(0));
  EXPECT_FALSE(alphabeta::table::resize(alphabeta::table::largest_mib + 1));
  EXPECT_EQ(alphabeta::table::bytes(), std::size_t{2} << 20);
}

// The size held asked again is no change; another size comes empty; a
// scratch table hides the table held while it lives and leaves it whole.
TEST_F(Table, KeepsItsEntriesAtTheSizeHeldAndUnderAScratchTable) {
  using alphabeta::table::Bound;
  const std::uint64_t key = 0x0fedcba987654321u;
  ASSERT_TRUE(alphabeta::table::resize(2));
  alphabeta::table::store(key, 5, Bound::exact, 42, 100, 68);
  ASSERT_TRUE(alphabeta::table::resize(2, 4));
  EXPECT_EQ(alphabeta::table::probe(key, 5).bound, Bound::exact);
  {
    const alphabeta::table::Scratch scratch;
    EXPECT_EQ(alphabeta::table::probe(key, 5).bound, Bound::none);
    alphabeta::table::store(key, 5, Bound::lower, 7, 0, 0);
    EXPECT_EQ(alphabeta::table::bytes(), std::size_t{2} << 20);  // the size held
  }
  const alphabeta::table::Probe found = alphabeta::table::probe(key, 5);
  EXPECT_EQ(found.bound, Bound::exact);
  EXPECT_EQ(found.score, 42);
  ASSERT_TRUE(alphabeta::table::resize(3, 4));
  EXPECT_EQ(alphabeta::table::probe(key, 5).bound, Bound::none);
}

TEST_F(Table, HashfullCountsTheEntriesOfTheCurrentSearch) {
  ASSERT_TRUE(alphabeta::table::resize(1));
  EXPECT_EQ(alphabeta::table::hashfull(), 0);
  set_up(positions[3]);
  alphabeta::search(positions[3].side, 5, -infinity, infinity);
  const int full = alphabeta::table::hashfull();
  EXPECT_GT(full, 0);
  EXPECT_LE(full, 1000);
  alphabeta::table::new_search();
  EXPECT_EQ(alphabeta::table::hashfull(), 0);
  alphabeta::table::clear();
  EXPECT_EQ(alphabeta::table::hashfull(), 0);
}

TEST_F(Table, KeepsABoundForItsKeyAndDepthOnly) {
  using alphabeta::table::Bound;
  ASSERT_TRUE(alphabeta::table::resize(1));
  const std::uint64_t key = 0x0123456789abcdefu;
  alphabeta::table::store(key, 3, Bound::lower, -17, 100, 68);
  alphabeta::table::Probe found = alphabeta::table::probe(key, 3);
  EXPECT_EQ(found.bound, Bound::lower);
  EXPECT_EQ(found.score, -17);
  EXPECT_EQ(found.from, 100);
  EXPECT_EQ(found.to, 68);
  // At another depth there is no bound, but the move is still worth trying.
  found = alphabeta::table::probe(key, 4);
  EXPECT_EQ(found.bound, Bound::none);
  EXPECT_EQ(found.from, 100);
  EXPECT_EQ(found.to, 68);
  EXPECT_EQ(alphabeta::table::probe(key ^ 1, 3).bound, Bound::none);
  // A bound without a move keeps the move stored before.
  alphabeta::table::store(key, 3, Bound::exact, 817, 0, 0);
  found = alphabeta::table::probe(key, 3);
  EXPECT_EQ(found.bound, Bound::exact);
  EXPECT_EQ(found.score, 817);
  EXPECT_EQ(found.from, 100);
  alphabeta::table::clear();
  EXPECT_EQ(alphabeta::table::probe(key, 3).bound, Bound::none);
}

TEST_F(Keys, AMoveChangesTheKeyByWhatLeavesAndEntersItsSquares) {
  namespace keys = alphabeta::table::keys;
  for (const Position& p : positions) {
    set_up(p);
    const std::uint64_t key = keys::of(engine::board, p.side);
    EXPECT_NE(key, keys::of(engine::board, engine::opponent(p.side))) << name(p);
    for (const rules::Move& move : test_position::engine_moves_of(p.side)) {
      const std::int8_t mover = engine::board[move.from];
      const std::int8_t target = engine::board[move.to];
      const int placed = engine::promotes(mover & 7, move.to) ? mover | engine::queen : mover;
      engine::board[move.from] = 0;
      engine::board[move.to] = static_cast<std::int8_t>(placed);
      EXPECT_EQ(keys::of(engine::board, engine::opponent(p.side)),
                key ^ keys::move_change(move.from, move.to, mover, target, placed))
          << name(p) << " " << notation::move_text(move);
      engine::board[move.from] = mover;
      engine::board[move.to] = target;
    }
  }
}

}  // namespace
