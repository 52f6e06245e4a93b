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

// The round trip to the GUI charged on every move beyond the engine's own
// time, unless the GUI sets the "Move Overhead" option: what most GUIs and
// match tools charge (1 to 15 ms). Where a GUI charges more, the engine
// sees it on its clock and assumes that instead (see RoundTrip): xboard
// through polyglot charges 70 to 78 ms a move however fast the answer.
inline constexpr long long default_move_overhead = 10;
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
// for no limit. overhead is what each move costs beyond the engine's own
// time; fullmove is the number of the move to be played.
// - movetime M: M less the overhead.
// - A clock: the side keeps a reserve for the round trips of the moves to
//   come: the overhead less the increment, for each of them (movestogo of
//   them, or in sudden death as many as to move 160, and at least 20), and
//   twice the overhead plus 10 ms for this one. It gets what is left above
//   the reserve divided by movestogo (20 when not given), plus three
//   quarters of its increment, but never more than what is left above it.
// Either way the budget is at least 0: the search then answers with what
// its first depth finds, which takes microseconds.
std::optional<std::chrono::milliseconds> time_budget(const GoLimits& limits, bool white,
                                                     long long overhead, int fullmove);

// What the GUI's clock tells of the round trip it charges each move beyond
// the engine's own time.
struct RoundTrip {
  long long average = 0;  // ms, over the moves seen, the latest counting most
  int moves = 0;
};

// One move seen on the clock: the side's clock showed before at one "go"
// and after at its next, the move got increment, and the engine took taken
// ms from reading the "go" to writing its bestmove. A clock that does not
// fit (a new game, pondering) is passed over.
void observe(RoundTrip& trip, long long before, long long increment, long long after,
             long long taken);

// The overhead to assume: the option, or what the clock has shown when
// that is more.
long long overhead_of(const RoundTrip& trip, long long option);

}  // namespace control
