// chess-uci's benchmark: its search at a fixed depth over the benchmark
// positions, on one thread with an empty table, in full chess or in the
// material function. The node count it prints,
// "Bench: N", pins the search: a change that alters it changes what the
// search visits. For "chess-uci bench" and the UCI command "bench".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control/root.h"
#include "control/signals.h"

namespace uci {

inline constexpr int bench_depth = 6;

struct BenchResult {
  std::uint64_t nodes = 0;    // N
  long long ms = 0;           // the time it took
  bool stopped = false;       // stopped before its end: nodes counts the positions searched whole
  std::size_t positions = 0;  // the positions searched whole
};

// Runs the benchmark at depth on the calling thread's engine, from an empty
// table of the default size and empty move ordering tables; the session's
// table and the thread's own tables are left as they were, so the count is
// the same in every session.
BenchResult bench(int depth = bench_depth, control::Function function = control::Function::chess);

// The same, from the move ordering tables the thread has, each position's
// search carried by signals: once stopped() says so (asked after each
// search begins, and after it ends), a control::request_stop from another
// thread ends the position's search and the benchmark with it. Any thread
// may make stopped() true, and must then request the stop.
BenchResult bench(int depth, control::Function function, control::Signals& signals,
                  const std::function<bool()>& stopped);

// The depth that "bench" followed by arguments asks for: bench_depth when
// there are none, the number when there is one from 1 to control::deepest;
// nullopt for anything else.
std::optional<int> bench_depth_of(std::span<const std::string_view> arguments);

// Why arguments were refused, in one line: what bench takes instead.
std::string bench_refusal(std::span<const std::string_view> arguments);

// "Bench: N".
std::string bench_line(const BenchResult& result);

}  // namespace uci
