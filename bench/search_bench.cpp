// The search chess-uci runs for a "go": over the benchmark positions, its
// alpha-beta search against the engine's full-width one, then what its
// iterations cost against the engine's bare four-ply move choice, and how
// much sooner each depth comes with more threads, over the benchmark
// positions and positions from games, with the nodes searched. Every thread
// count must give the same moves.
//   search_bench [--depths FROM-TO] [thread counts...]   (default: 7-9, 1 4 8)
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
#include "notation/move_text.h"
#include "rules/rules.h"

namespace {

control::Helpers helpers;

struct Timed {
  int score = 0;
  std::uint64_t nodes = 0;
  double ms = 0;
};

// Runs search for the side to move in the position of fen, on this
// thread, from an empty table.
template <typename Search>
Timed timed(const char* fen, Search search) {
  const int side = bench::set_up_position(fen).side;
  alphabeta::table::clear();
  const std::uint64_t before = engine::search_calls;
  const auto start = std::chrono::steady_clock::now();
  Timed run;
  run.score = search(side);
  run.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.nodes = engine::search_calls - before;
  return run;
}

Timed alpha_beta(const char* fen, int depth) {
  return timed(fen, [depth](int side) {
    return alphabeta::search(side, depth, -alphabeta::infinity, alphabeta::infinity);
  });
}

// The engine's full-width search against alpha-beta at depth 4, position by
// position, and alpha-beta alone deeper. Returns whether every depth-4
// score agreed.
// Whether alpha-beta's score is the engine's: the same, or where a king is
// lost within the depth, a mate score (by its distance) for alpha-beta and
// the king's worth or more on the same side for the engine.
bool same_score(int full, int cut) {
  if (alphabeta::is_mate(cut)) {
    return std::abs(full) >= engine::king_capture && (full > 0) == (cut > 0);
  }
  return cut == full;
}

bool compare_searches() {
  std::printf("Full width against alpha-beta at depth 4, one thread (nodes, ms):\n");
  std::printf("  %-58s %10s %9s %9s %8s %8s %4s\n", "position", "full", "ms", "alpha-beta", "ms",
              "ratio", "same");
  Timed all_full;
  Timed all_cut;
  bool same = true;
  for (const char* fen : bench::positions) {
    const Timed full = timed(fen, [](int side) { return engine::search(side, 4); });
    Timed cut = alpha_beta(fen, 4);
    for (int run = 1; run < 5; ++run) {
      cut.ms = std::min(cut.ms, alpha_beta(fen, 4).ms);
    }
    same = same && same_score(full.score, cut.score);
    all_full.nodes += full.nodes;
    all_full.ms += full.ms;
    all_cut.nodes += cut.nodes;
    all_cut.ms += cut.ms;
    std::printf("  %-58s %10llu %9.1f %10llu %8.2f %7.0fx %4s\n", fen,
                static_cast<unsigned long long>(full.nodes), full.ms,
                static_cast<unsigned long long>(cut.nodes), cut.ms, full.ms / cut.ms,
                same_score(full.score, cut.score) ? "yes" : "NO");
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

// Positions from games: 30 openings, each played on by chess-uci at depth 5
// for 10 to 40 plies.
const char* const game_positions[] = {
    "r1bqkbnr/2pp1ppp/p1p5/P3p3/4P3/8/1PPP1PPP/RNBQK1NR w KQk - 1 9",
    "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 20 12",
    "r3kb1r/1pp2ppp/p1q5/3pp3/P7/2P2P2/2PP1P1P/R1B1KQ1R w KQk - 1 15",
    "1r2k2r/pPp2ppp/8/q3p3/P3n3/bP5b/R2P1PPP/1N1QKB1R w Kk - 1 17",
    "r2k1b1r/pp1npppp/3p1n2/1B6/8/2P5/PP2KPPP/RNB4R w - - 23 22",
    "r3k1nr/p2b1ppp/Pp2pb2/1Pp1p3/2P2P2/3P4/6PP/RNB1KB1R w KQk - 1 23",
    "r1bqkbnr/pppn1ppp/4p3/P2pP3/3P4/1P6/2P2PPP/RNBQKBNR w KQk - 1 8",
    "1rb1kbnr/pp1np2p/2pqp1p1/P2p4/3P4/2P5/5PPP/RNBQKBNR w KQk - 1 11",
    "r1bk1b1r/p1p1pppp/p4n2/2n5/8/3P4/1P3PPP/RNB1KBNR w KQ - 0 14",
    "1r2k2r/1p3pbp/p4pp1/1b2p3/8/P1P5/1P2NPPP/R3K1NR w KQk - 1 18",
    "r1bqk2r/p1pnnppp/P1p1p3/3p4/1P1P4/8/1Q2PPPP/RN2KBNR w KQk - 15 20",
    "r1bqkbnr/p2n2pp/P1p1p3/2Pp2P1/3P3P/4P3/1R6/1NBQKBNR w Kk - 5 23",
    "r3kbnr/ppp1pppp/8/n2P1b2/8/8/PP2PPPP/RNB1KBNR w KQkq - 1 8",
    "1rbqk2r/ppppppbp/n4np1/2P5/N2P4/8/PP2PPPP/R1BQKBNR w KQk - 15 12",
    "r1b1k2r/ppp1bppp/n1p1qn2/8/8/P1N5/1P2PPPP/R1BQKBNR w KQ - 12 15",
    "1rbqkb1r/pppnpppp/5n2/3p4/3P3B/8/PPP1PPPP/RN1QKBNR w KQk - 30 17",
    "r1bqkb1r/pppp1ppp/n4n2/4p3/N1P5/8/PP1PPPPP/R1BQKBNR w KQk - 36 20",
    "1rbqkb1r/pp1ppppp/n4n2/2p5/2P5/5N2/PP1PPPPP/RNBQKB1R w KQk - 42 23",
    "1nb1k1nr/rpp2ppp/4p3/p1bq4/8/P2P4/1P1BPPPP/RN1QKBNR w KQk - 1 8",
    "r1bqkbnr/pppp1ppp/2n5/5N2/4P3/4B3/PPP2PPP/RN1QKB1R b KQk - 16 12",
    "1rb1k2r/pppp1ppp/2n5/4p2P/P6b/B1P2P2/3P3P/R2K1BNR w k - 3 14",
    "1q2kbnr/prp1nppp/3pb3/1PP1p3/3PP3/8/5PPP/RNBQKBNR w KQk - 1 17",
    "1r2k2r/ppp2ppp/2n5/2n1p3/P5Pq/2P3N1/3P2PP/R2Q1K1R w k - 2 21",
    "r2k1b1r/pb2p1pp/1p3n2/8/B2p4/5P2/PPPP2PP/R1B1K1NR w KQ - 5 23",
    "r1bqkbnr/pp1p1ppp/n3p3/P1p1P3/8/8/1PPP1PPP/RNBQKBNR w KQk - 1 8",
    "r1b1kb1r/pp1p1ppp/4p3/2p1P3/2P5/Pn6/R2P1PPP/1NB1KBNR w Kkq - 0 11",
    "r1bqk1nr/p1p2ppp/2p1p3/P1BpP2P/3P4/2P5/2P2PP1/R2QK1NR w KQ - 5 15",
    "1r2k1nr/p2nbppp/Ppp1p3/3pPb2/1P1P1P2/2P3P1/3N3P/R1B1KBNR w KQk - 2 18",
    "1nbk1b1r/rp1q2pp/p1p1pp2/P7/1nPP1P2/5N2/7P/RNBQKB1R w KQ - 0 20",
    "1r1q1k1r/pnpppp1p/1p3n2/3PQ3/1P6/P5P1/R6P/1N2K1NR w K - 3 23",
};

struct Answer {
  std::string move;
  std::uint64_t nodes = 0;  // of the last line reported
  double seconds = 0;
};

// The answer to "go depth d" with the given threads, from an empty table
// and, as chess-uci's each go, empty killer and history tables.
Answer answer(const char* fen, int depth, int threads) {
  alphabeta::table::clear(static_cast<unsigned>(threads));
  const alphabeta::FreshOrdering ordering;
  control::Signals signals;
  control::Request request;
  request.game = bench::set_up_position(fen);
  request.threads = threads;
  request.max_depth = depth;
  const auto start = std::chrono::steady_clock::now();
  request.started = start;
  control::begin(signals, request);
  Answer answer;
  const control::Result result =
      control::run(request, signals, helpers, [&](const control::Info& info) {
        if (info.kind == control::Info::Kind::line || info.kind == control::Info::Kind::progress) {
          answer.nodes = info.nodes;
        }
      });
  answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  answer.move = result.best ? notation::move_text(*result.best) : "(none)";
  return answer;
}

// What to measure: the depths, and the thread counts to compare.
struct Plan {
  int shallowest = 7;
  int deepest = 9;
  std::vector<int> counts;
};

Plan plan_of(int argc, char** argv) {
  Plan plan;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--depths" && i + 1 < argc) {
      // FROM-TO, or one depth
      const std::string range = argv[++i];
      plan.shallowest = std::max(1, std::atoi(range.c_str()));
      const auto dash = range.find('-');
      plan.deepest =
          dash == std::string::npos ? plan.shallowest : std::atoi(range.c_str() + dash + 1);
    } else {
      plan.counts.push_back(std::max(1, std::atoi(argv[i])));
    }
  }
  if (plan.counts.empty()) {
    plan.counts = {1, 4, 8};
  }
  return plan;
}

// One row of the table: depth searched at each thread count, with the time
// and nodes against the first count's. Returns whether every count gave the
// first count's moves.
bool compare_threads(const std::vector<const char*>& fens, int depth,
                     const std::vector<int>& counts) {
  std::printf("  depth %-2d", depth);
  std::vector<std::string> moves;
  double first_time = 0;
  double first_nodes = 0;
  bool same = true;
  for (const int threads : counts) {
    double time = 0;
    double nodes = 0;
    for (std::size_t f = 0; f < fens.size(); ++f) {
      const Answer found = answer(fens[f], depth, threads);
      if (threads == counts.front()) {
        moves.push_back(found.move);
      }
      same = same && found.move == moves[f];
      time += found.seconds;
      nodes += static_cast<double>(found.nodes);
    }
    if (threads == counts.front()) {
      first_time = time;
      first_nodes = nodes;
    }
    std::printf(" %9.0f (%4.2fx) %9.3g (%4.2f)", time * 1000, first_time / time, nodes,
                nodes / first_nodes);
    std::fflush(stdout);
  }
  std::printf("\n");
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  const Plan plan = plan_of(argc, argv);
  const bool same_scores = compare_searches();
  std::vector<const char*> fens(std::begin(bench::positions), std::end(bench::positions));
  fens.insert(fens.end(), std::begin(game_positions), std::end(game_positions));
  std::printf(
      "go depth N over the %zu benchmark and %zu game positions, each from an empty table, on %u "
      "cores: ms (speed-up), nodes (against the first count)\n  %-8s",
      std::size(bench::positions), std::size(game_positions), std::thread::hardware_concurrency(),
      "threads");
  for (const int threads : plan.counts) {
    std::printf(" %29d", threads);
  }
  std::printf("\n");
  bool same = true;
  for (int depth = plan.shallowest; depth <= plan.deepest; ++depth) {
    same = compare_threads(fens, depth, plan.counts) && same;
  }
  std::printf("%s\n", same ? "Every thread count gave the same moves."
                           : "THREAD COUNTS DISAGREE on a move.");
  return same && same_scores ? 0 : 1;
}
