// Pins the search tree: the number of search calls that the engine's move
// choice makes over the benchmark positions. Any change to what the search
// visits changes this figure.
#include <gtest/gtest.h>

#include <cstdint>

#include "bench/bench_positions.h"
#include "engine/engine.h"
#include "notation/fen.h"
#include "rules/rules.h"

namespace {

constexpr std::uint64_t signature = 12598265;

TEST(Signature, ThinkVisitsTheCommittedNumberOfNodes) {
  std::uint64_t nodes = 0;
  for (const char* fen : bench::bench_positions) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(fen, game), "") << fen;
    rules::enter_engine(game);
    const std::uint64_t before = engine::search_calls;
    engine::think();
    nodes += engine::search_calls - before;
  }
  EXPECT_EQ(nodes, signature);
}

}  // namespace
