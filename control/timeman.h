// The time management of a search: what a "go" asks for (uci/parse.h reads
// it), the time rule that turns a clock into the time one move may take, what the GUI's clock has
// shown of its round trip, and the deepest depth a search may start: from a go's limits and the
// clock's state, the time and depth of its search. For the UCI front end and the tests; the caller
// guards a GameClock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/signals.h"
#include "control/skill.h"

namespace control {

// The depth of the engine's own move choice: a bare "go" goes no deeper,
// and under a clock the search always tries to complete it.
inline constexpr int engine_depth = 4;
// "infinite", "ponder" and timed searches deepen until stopped; this is
// only a bound.
inline constexpr int deepest = 99;

// Every time the GUI sends (ms) is taken as at most this, about 31 years:
// nothing longer can matter, and the sums below stay far from overflow.
inline constexpr long long longest_time = 1'000'000'000'000;

// The least round trip to the GUI assumed on every move beyond the engine's
// own time, unless the GUI sets the "Move Overhead" option. The engine
// measures what the GUI charges on its clock and assumes that where it is
// more (see RoundTrip): most GUIs and match tools charge 1 to 15 ms, xboard
// through polyglot 70 to 78 ms.
inline constexpr long long default_move_overhead = 1;
inline constexpr long long longest_move_overhead = 5000;
// No GUI, adapter or server charges more than this for its own part of a
// move: a larger drop in the clock is something else (a clock set by hand,
// another game's clock), and is not taken as a round trip.
inline constexpr long long longest_round_trip = 1000;

// What a "go" asks for. Times are in milliseconds; a number too large for
// its type is taken as the largest.
struct GoLimits {
  std::optional<long long> time_left[2];  // wtime, btime
  long long increment[2] = {0, 0};        // winc, binc
  std::optional<long long> moves_to_go;
  std::optional<long long> move_time;
  std::optional<std::uint64_t> nodes;  // at least 1
  std::optional<long long> depth;
  std::vector<std::string> search_moves;  // as the GUI wrote them
  bool infinite = false;
  bool ponder = false;
};

// The time one move gets, from when its search starts.
struct MoveTime {
  // A depth beyond the engine's own starts only before target, and when it
  // is predicted to end by limit; the search stops at limit, which is never
  // less. When the two are equal the search runs until the limit.
  std::chrono::milliseconds target;
  std::chrono::milliseconds limit;
};

// The time the side to move (white if white is true) gets, or nothing when
// it has no limit. overhead is what each move costs beyond the engine's own
// time; fullmove is the number of the move to be played.
// - movetime M: M less the overhead, as both target and limit.
// - A clock: the side keeps a reserve for 60 moves, each costing the
//   overhead and 4 ms of the engine's own beyond the time it is given,
//   less the increment: all of it once the clock is down to it, and above
//   that its square over the clock (a full clock keeps little); and twice
//   the overhead plus 10 ms for this one. What is left above the reserve
//   is usable. The target is the usable time divided by movestogo, or in
//   sudden death by the moves the game likely lasts (50 less half the
//   move number, at least 30), plus three quarters of the increment; the
//   limit is two and a half targets, but at most a quarter of the usable
//   time unless the target is more. Neither is ever more than the usable
//   time, but the limit is always at least a 32nd of the clock, up to
//   12 ms: enough for the engine's own four plies, even on a busy machine,
//   when the reserve leaves nothing.
// Times are at least 0: the search then answers with what its first depth
// finds, which takes microseconds.
std::optional<MoveTime> time_for_move(const GoLimits& limits, bool white, long long overhead,
                                      int fullmove);

// What the GUI's clock tells of the round trip it charges each move beyond
// the engine's own time. Restarted (set to {}) for each new game.
struct RoundTrip {
  long long average = 0;  // ms, over the moves seen, the latest counting most
  int moves = 0;
};

// One move seen on the clock: the side's clock showed before at one "go"
// and after at its next, the move got increment, and the engine took taken
// ms from reading the "go" to writing its bestmove. What the clock lost
// beyond that is the round trip, unless it is less than nothing (a new
// game's clock, a pondered move) or more than any GUI charges (a clock set
// by hand): such a move is passed over.
void observe(RoundTrip& trip, long long before, long long increment, long long after,
             long long taken);

// The overhead to assume: the option, or what the clock has shown when
// that is more.
long long overhead_of(const RoundTrip& trip, long long option);

// The side a "go" is for (white if white is true), the number of the move
// to be played, and the skill level it is played at.
struct Mover {
  bool white = true;
  int fullmove = 1;
  int level = strongest_level;
};

// What the GUI's clock has shown in one game: the engine's last timed "go"
// for each side, white's first, and when it answered it (the next one's
// clock shows what the move cost), and the round trip seen so far. Set to
// {} for a new game, or a position that does not follow the last.
struct GameClock {
  struct Seen {
    long long left = 0;
    long long increment = 0;
    Clock::time_point received;
    std::optional<Clock::time_point> answered;
    std::optional<long long> limit;  // ms: the move's time limit, when it had one
  };
  std::optional<Seen> last[2];
  RoundTrip round_trip;
};

// The time and depth one search gets.
struct MovePlan {
  long long overhead = default_move_overhead;  // what each move is assumed to cost
  std::optional<MoveTime> time;                // none when the clock does not end it
  int max_depth = engine_depth;                // the deepest depth it may start
};

// At a "go" of limits for mover, read at started: what clock shows of the
// last move the engine played for that side (its time past its limit is
// counted in the round trip: the engine's own cost, which later moves keep
// in reserve), and the search's plan, with
// the Move Overhead option or what the clock has shown when that is more.
// A move that is pondered, or infinite, is not timed and shows nothing
// until its ponderhit. The deepest depth is the one asked for; as deep as
// the time allows when timed, or when only the GUI ends the search and
// stoppable (something can hear the GUI); else the engine's own; and
// never past what the level allows.
MovePlan plan_move(GameClock& clock, const GoLimits& limits, const Mover& mover,
                   long long move_overhead, bool stoppable, Clock::time_point started);

// At the ponderhit of a "go ponder" of limits, at now: limits become a
// normal search's, planned as at its "go", with the overhead planned then,
// and timed from now.
MovePlan plan_ponder_hit(GameClock& clock, const GoLimits& limits, const Mover& mover,
                         long long overhead, Clock::time_point now);

// The engine's bestmove for the side (white if white is true) went at now.
void answered(GameClock& clock, bool white, Clock::time_point now);

}  // namespace control
