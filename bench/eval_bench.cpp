// Times the evaluation of the full-chess position (evaluation::evaluate)
// over the benchmark positions: evaluations a second, with the pawn
// structure computed afresh each time and kept in a pawn table, as a
// search would keep it.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/positions.h"
#include "evaluation/evaluate.h"
#include "position/position.h"

namespace {

std::vector<position::Position> bench_positions() {
  std::vector<position::Position> positions;
  for (const char* fen : bench::positions) {
    positions.emplace_back(bench::set_up_position(fen));
  }
  return positions;
}

// Times evaluate over every benchmark position in turn, counting each.
template <typename Evaluate>
void timed(benchmark::State& state, Evaluate evaluate) {
  const std::vector<position::Position> positions = bench_positions();
  for (auto _ : state) {
    for (const position::Position& pos : positions) {
      benchmark::DoNotOptimize(evaluate(pos));
    }
  }
  state.counters["evals/s"] = benchmark::Counter(
      static_cast<double>(positions.size() * state.iterations()), benchmark::Counter::kIsRate);
}

void evaluate_afresh(benchmark::State& state) {
  timed(state, [](const position::Position& pos) { return evaluation::evaluate(pos); });
}
BENCHMARK(evaluate_afresh);

void evaluate_with_pawn_table(benchmark::State& state) {
  evaluation::PawnTable table;
  timed(state,
        [&table](const position::Position& pos) { return evaluation::evaluate(pos, table); });
}
BENCHMARK(evaluate_with_pawn_table);

void trace_and_table(benchmark::State& state) {
  timed(state, [](const position::Position& pos) {
    return evaluation::format_trace(evaluation::trace(pos)).size();
  });
}
BENCHMARK(trace_and_table);

}  // namespace

BENCHMARK_MAIN();
