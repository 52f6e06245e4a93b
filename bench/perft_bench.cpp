// Times perft, the count of legal move sequences, with the move generator
// that chess-uci's search is to use (position::perft: moves made and taken
// back on one position, the last ply's moves counted, not made) and with the
// rules' (rules::perft, which copies the game for each move and tests each
// move's legality on the engine's board), on the published perft positions:
// the leaves counted and how many a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/positions.h"
#include "position/movegen.h"
#include "position/position.h"
#include "rules/rules.h"

namespace {

struct Perft {
  const char* name;
  const char* fen;
  int depth;  // position::perft's; the rules' is one less
};

const Perft positions[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4},
    {"endgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6},
    {"promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5},
    {"checks", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4},
    {"middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4},
    {"chess960", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 5},
};

// Times count, reporting what one call counts (what: leaves, or nodes)
// and how many a second.
template <typename Count>
void timed(benchmark::State& state, const std::string& what, Count count) {
  std::uint64_t counted = 0;
  for (auto _ : state) {
    counted = count();
  }
  state.counters[what] = benchmark::Counter(static_cast<double>(counted));
  state.counters[what + "/s"] =
      benchmark::Counter(static_cast<double>(counted) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// perft with every move made and taken back, the last ply's too: the
// moves made, a search's nodes.
std::uint64_t made(position::Position& pos, int depth) {
  std::uint64_t nodes = 0;
  for (const position::Move move : position::MoveList<position::legal>(pos)) {
    pos.do_move(move);
    nodes += 1 + (depth > 1 ? made(pos, depth - 1) : 0);
    pos.undo_move(move);
  }
  return nodes;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Perft& perft : positions) {
    const std::string depth = std::string(perft.name) + " depth " + std::to_string(perft.depth);
    const std::string shallower =
        std::string(perft.name) + " depth " + std::to_string(perft.depth - 1);
    benchmark::RegisterBenchmark(("position::perft " + depth).c_str(), [&perft](benchmark::State&
                                                                                    state) {
      position::Position pos(bench::set_up_position(perft.fen));
      timed(state, "leaves", [&] { return position::perft(pos, perft.depth); });
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("position, every move made " + shallower).c_str(),
                                 [&perft](benchmark::State& state) {
                                   position::Position pos(bench::set_up_position(perft.fen));
                                   timed(state, "nodes",
                                         [&] { return made(pos, perft.depth - 1); });
                                 })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("rules::perft " + shallower).c_str(), [&perft](benchmark::State&
                                                                                     state) {
      const rules::Game game = bench::set_up_position(perft.fen);
      timed(state, "leaves", [&] { return rules::perft(game, perft.depth - 1); });
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
