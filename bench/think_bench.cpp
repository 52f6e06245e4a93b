// Times the engine's move choice on each benchmark position and reports the
// nodes (search calls) it visits and how many it visits a second; then times
// the list of legal moves there. Prints the node signature of the whole list
// first.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/positions.h"
#include "engine/engine.h"
#include "notation/fen.h"
#include "rules/rules.h"

namespace {

void think_on(benchmark::State& state, const char* fen) {
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    bench::set_up_position(fen);
    const std::uint64_t before = engine::search_calls;
    engine::think();
    nodes += engine::search_calls - before;
  }
  state.counters["nodes"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kAvgIterations);
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

// Times the list of legal moves, which the UCI front end makes for every
// move it reads or sends.
void legal_moves_on(benchmark::State& state, const char* fen) {
  const rules::Game game = bench::set_up_position(fen);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rules::legal_moves(game));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t signature = 0;
  for (const char* fen : bench::positions) {
    bench::set_up_position(fen);
    const std::uint64_t before = engine::search_calls;
    engine::think();
    signature += engine::search_calls - before;
  }
  std::printf("Bench: %llu\n", static_cast<unsigned long long>(signature));

  for (const char* fen : bench::positions) {
    benchmark::RegisterBenchmark(fen, think_on, fen)->Unit(benchmark::kMillisecond);
  }
  for (const char* fen : bench::positions) {
    benchmark::RegisterBenchmark((std::string("legal_moves ") + fen).c_str(), legal_moves_on, fen)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
