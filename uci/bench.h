// chess-uci's benchmark: its search at a fixed depth over the benchmark
// positions, on one thread with an empty table. The node count it prints,
// "Bench: N", pins the search: a change that alters it changes what the
// search visits. For "chess-uci bench" and the UCI command "bench".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace uci {

inline constexpr int bench_depth = 6;

struct BenchResult {
  std::uint64_t nodes = 0;  // N
  long long ms = 0;         // the time it took
};

// Runs the benchmark at depth on the calling thread's engine, from an empty
// table of the default size and empty move ordering tables; the session's
// table and the thread's own tables are left as they were, so the count is
// the same in every session.
BenchResult bench(int depth = bench_depth);

// The depth that "bench" followed by arguments asks for: bench_depth when
// there are none, the number when there is one from 1 to control::deepest;
// nullopt for anything else.
std::optional<int> bench_depth_of(std::span<const std::string_view> arguments);

// Why arguments were refused, in one line: what bench takes instead.
std::string bench_refusal(std::span<const std::string_view> arguments);

// "Bench: N".
std::string bench_line(const BenchResult& result);

}  // namespace uci
