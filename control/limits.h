// What a "go" asks for, and the time rule that turns a clock into the time
// one move may take. Pure functions, for the UCI loop and the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace control {

// Every time the GUI sends (ms) is taken as at most this, about 31 years:
// nothing longer can matter, and the sums below stay far from overflow.
inline constexpr long long longest_time = 1'000'000'000'000;

// The round trip to the GUI charged on every move, unless the GUI sets the
// "Move Overhead" option. xboard through polyglot charges 70 to 78 ms per
// move even when the engine answers at once; other GUIs charge 1 to 15.
inline constexpr long long default_move_overhead = 80;
inline constexpr long long longest_move_overhead = 5000;

// The words of a "go". Times are in milliseconds; a number too large for
// its type is taken as the largest.
struct GoLimits {
  std::optional<long long> time_left[2];  // wtime, btime
  long long increment[2] = {0, 0};        // winc, binc
  std::optional<long long> moves_to_go;
  std::optional<long long> move_time;
  std::optional<std::uint64_t> nodes;
  std::optional<long long> depth;
  std::vector<std::string> search_moves;  // as the GUI wrote them
  bool infinite = false;
  bool ponder = false;
};

// A decimal integer, perhaps signed; digits beyond the range give the
// largest (or smallest) value. Nothing if the word is not a number.
std::optional<long long> integer(std::string_view word);

// Reads the words of a "go" command after "go". Unknown words, and numbers
// that do not parse, are passed over.
GoLimits read_go(std::string_view words);

// How long the side to move (white if white is true) may search, or nothing
// for no limit.
// - movetime M: M less the move overhead.
// - A clock: (time left - reserve) / movestogo (20 when not given) plus
//   three quarters of the increment, where the reserve is twice the move
//   overhead plus 10 ms; never more than the time left less the reserve.
// Either way the budget is at least 0: the search then answers with what
// its first depth finds, which takes microseconds.
std::optional<std::chrono::milliseconds> time_budget(const GoLimits& limits, bool white,
                                                     long long move_overhead);

}  // namespace control
