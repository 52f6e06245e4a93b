// chess-uci's benchmark: its search at a fixed depth over the benchmark
// positions, on one thread with an empty table. The node count it prints,
// "Bench: N", pins the search: a change that alters it changes what the
// search visits. For "chess-uci bench" and the UCI command "bench".
#pragma once

#include <cstdint>
#include <string>

namespace uci {

inline constexpr int bench_depth = 6;

struct BenchResult {
  std::uint64_t nodes = 0;  // N
  long long ms = 0;         // the time it took
};

// Runs the benchmark on the calling thread's engine, which it leaves as it
// found it, from an empty table of the default size and empty move
// ordering tables; the session's table and the thread's own tables are
// left as they were, so the count is the same in every session.
BenchResult bench();

// "Bench: N".
std::string bench_line(const BenchResult& result);

}  // namespace uci
