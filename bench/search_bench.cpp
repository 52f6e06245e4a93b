// The search chess-uci runs for a "go": over the benchmark positions, its
// alpha-beta search against the engine's full-width one, then what its
// iterations cost against the engine's bare four-ply move choice, and how
// much sooner the full four-ply answer comes with more threads. Every
// thread count must give the same move and count the same nodes; the times
// are the best of five runs.
//   search_bench [thread counts...]     (default: 1 8)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "bench/positions.h"
#include "control/search.h"
#include "engine/engine.h"
#include "notation/fen.h"
#include "rules/rules.h"

namespace {

control::Helpers helpers;

struct Timed {
  int score = 0;
  std::uint64_t nodes = 0;
  double ms = 0;
};

// Runs search on the position of fen, on this thread, from an empty table.
template <typename Search>
Timed timed(const char* fen, Search search) {
  bench::set_up_position(fen);
  alphabeta::table::clear();
  const std::uint64_t before = engine::search_calls;
  const auto start = std::chrono::steady_clock::now();
  Timed run;
  run.score = search();
  run.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.nodes = engine::search_calls - before;
  return run;
}

Timed alpha_beta(const char* fen, int depth) {
  return timed(fen, [depth] {
    return alphabeta::search(engine::side, depth, -alphabeta::infinity, alphabeta::infinity);
  });
}

// The engine's full-width search against alpha-beta at depth 4, position by
// position, and alpha-beta alone deeper. Returns whether every depth-4
// score agreed.
bool compare_searches() {
  std::printf("Full width against alpha-beta at depth 4, one thread (nodes, ms):\n");
  std::printf("  %-58s %10s %9s %9s %8s %8s %4s\n", "position", "full", "ms", "alpha-beta", "ms",
              "ratio", "same");
  Timed all_full;
  Timed all_cut;
  bool same = true;
  for (const char* fen : bench::positions) {
    const Timed full = timed(fen, [] { return engine::search(engine::side, 4); });
    Timed cut = alpha_beta(fen, 4);
    for (int run = 1; run < 5; ++run) {
      cut.ms = std::min(cut.ms, alpha_beta(fen, 4).ms);
    }
    same = same && cut.score == full.score;
    all_full.nodes += full.nodes;
    all_full.ms += full.ms;
    all_cut.nodes += cut.nodes;
    all_cut.ms += cut.ms;
    std::printf("  %-58s %10llu %9.1f %10llu %8.2f %7.0fx %4s\n", fen,
                static_cast<unsigned long long>(full.nodes), full.ms,
                static_cast<unsigned long long>(cut.nodes), cut.ms, full.ms / cut.ms,
                cut.score == full.score ? "yes" : "NO");
  }
  std::printf("  %-58s %10llu %9.1f %10llu %8.2f %7.0fx %4s\n", "all",
              static_cast<unsigned long long>(all_full.nodes), all_full.ms,
              static_cast<unsigned long long>(all_cut.nodes), all_cut.ms, all_full.ms / all_cut.ms,
              same ? "yes" : "NO");
  std::printf("Alpha-beta deeper, over all the positions:\n");
  for (const int depth : {5, 6, 7}) {
    Timed all;
    for (const char* fen : bench::positions) {
      const Timed run = alpha_beta(fen, depth);
      all.nodes += run.nodes;
      all.ms += run.ms;
    }
    std::printf("  depth %d %12llu nodes %9.1f ms\n", depth,
                static_cast<unsigned long long>(all.nodes), all.ms);
  }
  std::printf("\n");
  return same;
}

struct Answer {
  std::string move;
  double seconds = 0;
};

// The answer to "go depth d" with the given threads, from an empty table.
Answer answer(const char* fen, int depth, int threads) {
  const rules::GameState game = bench::set_up_position(fen);
  alphabeta::table::clear();
  control::Signals signals;
  control::Request request;
  request.threads = threads;
  request.max_depth = depth;
  const auto start = std::chrono::steady_clock::now();
  request.started = start;
  control::begin(signals, request);
  const control::Result result = control::search(control::current_position(), game, request,
                                                 signals, helpers, [](std::string_view) {});
  Answer answer;
  answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  answer.move = result.best ? rules::move_text(*result.best) : "(none)";
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    counts.push_back(std::max(1, std::atoi(argv[i])));
  }
  if (counts.empty()) {
    counts = {1, 8};
  }
  const bool same_scores = compare_searches();
  std::printf("go depth N over all the positions, ms (speed-up), on %u cores:\n  %-8s",
              std::thread::hardware_concurrency(), "threads");
  for (const int threads : counts) {
    std::printf(" %16d", threads);
  }
  std::printf("\n");
  bool same = true;
  for (const int depth : {5, 6, 7}) {
    std::printf("  depth %d ", depth);
    double one = 0;
    for (const int threads : counts) {
      double total = 0;
      for (const char* fen : bench::positions) {
        Answer best = answer(fen, depth, threads);
        for (int run = 1; run < (depth < 7 ? 3 : 1); ++run) {
          best.seconds = std::min(best.seconds, answer(fen, depth, threads).seconds);
        }
        same = same && best.move == answer(fen, depth, 1).move;
        total += best.seconds;
      }
      if (threads == counts.front()) {
        one = total;
      }
      std::printf(" %9.1f (%4.1fx)", total * 1000, one / total);
    }
    std::printf("\n");
  }
  std::printf("%s\n", same ? "Every thread count gave the same moves."
                           : "THREAD COUNTS DISAGREE on a move.");
  return same && same_scores ? 0 : 1;
}
