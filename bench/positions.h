// The positions the benchmarks search: chess-uci's benchmark positions,
// and how a benchmark sets up a position of its own.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "bench/bench_positions.h"
#include "notation/fen.h"
#include "rules/rules.h"

namespace bench {

inline constexpr const auto& positions = bench::bench_positions;

// The game of fen, put on the calling thread's engine for its search; a
// position that cannot be read ends the benchmark.
inline rules::Game set_up_position(const char* fen) {
  rules::Game game;
  if (!notation::read_fen(fen, game).empty()) {
    std::fprintf(stderr, "bad benchmark position: %s\n", fen);
    std::exit(1);
  }
  rules::enter_engine(game);
  return game;
}

}  // namespace bench
