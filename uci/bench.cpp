// The benchmark of chess-uci's search.
#include "uci/bench.h"

#include <chrono>
#include <string_view>

#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "bench/bench_positions.h"
#include "control/search.h"
#include "control/timeman.h"
#include "uci/parse.h"
#include "uci/uci.h"

namespace uci {

BenchResult bench(int depth, control::Function function) {
  // Lives until the call below has returned, so the overload, which takes the thread's move
  // ordering tables as it finds them, starts from empty ones.
  const alphabeta::FreshOrdering ordering;
  control::Signals signals;
  return bench(depth, function, signals, [] { return false; });
}

BenchResult bench(int depth, control::Function function, control::Signals& signals,
                  const std::function<bool()>& stopped) {
  // From an empty table, whatever searched before, which finds its own as
  // it left it.
  const alphabeta::table::Scratch table;
  // Made once, like the table above: all the positions share them, in the order of the list.
  control::Helpers helpers;
  BenchResult result;
  const auto started = std::chrono::steady_clock::now();
  for (const char* fen : ::bench::bench_positions) {
    control::Request request;
    request.game = ::bench::bench_game(fen);
    request.max_depth = depth;
    request.function = function;
    control::begin(signals, request);
    // Checked after begin, so that a stop asked for earlier still ends this search; a later one
    // comes through signals from the thread that asks.
    if (stopped()) {
      control::request_stop(signals);  // asked before this search began
    }
    // Each line report overwrites the one before: reports of 100, 350 and 900 nodes leave 900, not
    // their sum. Without a line report the position adds 0.
    std::uint64_t last = 0;
    control::run(request, signals, helpers, [&](const control::Info& info) {
      if (info.kind == control::Info::Kind::line) {
        last = info.nodes;
      }
    });
    // Comes before the sums, since a search cut short has a node count that depends on timing; its
    // time still goes into ms.
    if (stopped()) {
      result.stopped = true;
      break;
    }
    result.nodes += last;
    ++result.positions;
  }
  result.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  return result;
}

std::optional<int> bench_depth_of(std::span<const std::string_view> arguments) {
  if (arguments.empty()) {
    return bench_depth;
  }
  const auto depth = integer(arguments[0]);
  // The order matters: depth is read only once it is known to hold a number. The upper bound also
  // keeps the cast to int below within range.
  if (arguments.size() > 1 || !depth || *depth < 1 || *depth > control::deepest) {
    return std::nullopt;
  }
  return static_cast<int>(*depth);
}

std::string bench_refusal(std::span<const std::string_view> arguments) {
  std::string given;
  for (const std::string_view argument : arguments) {
    if (!given.empty()) {
      given += ' ';
    }
    given += argument;
  }
  return "bench takes at most one argument, a depth from 1 to " + std::to_string(control::deepest) +
         " (" + std::to_string(bench_depth) + " when not given), not '" + echo(given) + "'";
}

std::string bench_line(const BenchResult& result) {
  return "Bench: " + std::to_string(result.nodes);
}

}  // namespace uci
