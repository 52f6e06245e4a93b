// The time rule, the round trip and the depth of a search.
#include "control/timeman.h"

#include <algorithm>

#include "control/skill.h"

namespace control {
namespace {

long long clamped_time(long long ms) { return std::clamp(ms, 0LL, longest_time); }

// What each move costs the engine beyond the time it is given: its threads
// hand the "go" on, the search ends between small pieces of work, and the
// answer is sent. On a busy machine each hand-off waits for a core: when
// the limit leaves next to nothing, a move then takes 1 to 4 ms on average.
constexpr long long own_time = 4;

// The moves whose round trips the reserve keeps once the clock is down to
// them: enough for a long game's last moves (a game of 300 plies at
// 1 s + 0, its moves 2 to 4 ms apiece on a busy machine, spends 40 moves'
// worth long before its end), never so many that a short clock is all
// reserve.
constexpr long long reserved_moves = 60;

// The part of a clock of left ms kept back for the moves to come, each
// costing each_move beyond its time: all their round trips once the clock
// is down to them, and above that less the more the clock holds (their
// square over the clock: half at twice them, a tenth at ten times). A full
// clock thus spends on its moves what the reserve would hold, and what is
// usable still grows with the clock; a game that runs long comes down to
// the whole reserve, and its last moves pay for it.
long long reserve_of(long long left, long long each_move) {
  const long long round_trips = each_move * reserved_moves;
  return left > round_trips ? round_trips * round_trips / left : round_trips;
}

// The least limit a clocked move gets, for the engine's own four plies:
// this share of the clock, up to longest_floor ms. They take well under a
// millisecond, but on a busy machine a thread may wait 4 to 12 ms for a
// core before they are done, and a floor of 2 ms then left a move at depth
// 1 in one of 50 to 100. A move spends its floor only when they are that
// slow, and a share of the clock, not a fixed time, keeps the reserve a
// long game comes down to lasting.
constexpr long long floor_share = 32;
constexpr long long longest_floor = 12;

}  // namespace

std::optional<MoveTime> time_for_move(const GoLimits& limits, bool white, long long overhead,
                                      int fullmove) {
  using std::chrono::milliseconds;
  overhead = std::clamp(overhead, 0LL, longest_move_overhead);
  if (limits.move_time) {
    const milliseconds time(std::max(clamped_time(*limits.move_time) - overhead, 0LL));
    return MoveTime{time, time};
  }
  const auto& time_left = limits.time_left[white ? 0 : 1];
  if (!time_left) {
    return std::nullopt;
  }
  const long long left = clamped_time(*time_left);
  const long long increment = clamped_time(limits.increment[white ? 0 : 1]);
  const bool sudden_death = !limits.moves_to_go || *limits.moves_to_go <= 0;
  // In sudden death, the moves a game still likely lasts: fewer as it goes
  // on, never below a share that the clock outlasts.
  const long long share = sudden_death ? std::max(50 - std::max(fullmove, 1) / 2, 30)
                                       : std::min(*limits.moves_to_go, 1000LL);
  const long long each_move = std::max(overhead + own_time - increment, 0LL);
  const long long reserve = reserve_of(left, each_move) + 2 * overhead + 10;
  const long long usable = std::max(left - reserve, 0LL);
  const long long target = std::min(usable / share + increment * 3 / 4, usable);
  const long long limit = std::max(target, std::min(5 * target / 2, usable / 4));
  // However little is usable, a sliver of the clock buys the engine's own
  // four plies.
  const long long floor = std::min(left / floor_share, longest_floor);
  return MoveTime{milliseconds(target), milliseconds(std::max(limit, floor))};
}

void observe(RoundTrip& trip, long long before, long long increment, long long after,
             long long taken) {
  const long long charged = clamped_time(before) + clamped_time(increment) - clamped_time(after);
  const long long round_trip = charged - std::max(taken, 0LL);
  if (round_trip < 0 || round_trip > longest_round_trip) {
    return;
  }
  trip.average = trip.moves == 0 ? round_trip : (7 * trip.average + round_trip + 4) / 8;
  ++trip.moves;
}

long long overhead_of(const RoundTrip& trip, long long option) {
  return std::max(option, trip.moves > 0 ? trip.average : 0);
}

namespace {

// The deepest depth a search may start, as plan_move tells.
int max_depth(const GoLimits& limits, bool timed, bool stoppable, int level) {
  int depth = engine_depth;
  if (limits.depth) {
    depth = static_cast<int>(std::clamp(*limits.depth, 1LL, static_cast<long long>(deepest)));
  } else if (timed || ((limits.infinite || limits.ponder) && stoppable)) {
    depth = deepest;
  }
  return std::min(depth, depth_cap(level));
}

// The engine's clock for the side to move shows, from now, a move that
// started at received.
void clock_started(GameClock& clock, const GoLimits& limits, bool white,
                   Clock::time_point received) {
  if (const auto& left = limits.time_left[white ? 0 : 1]) {
    clock.last[white ? 0 : 1] = GameClock::Seen{*left, limits.increment[white ? 0 : 1], received,
                                                std::nullopt, std::nullopt};
  }
}

MovePlan plan(const GoLimits& limits, const Mover& mover, long long overhead, bool stoppable) {
  auto time = time_for_move(limits, mover.white, overhead, mover.fullmove);
  const bool timed = time && !limits.infinite && !limits.ponder;
  if (!timed) {
    time.reset();
  }
  return MovePlan{overhead, time, max_depth(limits, timed, stoppable, mover.level)};
}

// The plan, its time limit kept with the move the clock has just started.
MovePlan timed_plan(GameClock& clock, const GoLimits& limits, const Mover& mover,
                    long long overhead, bool stoppable) {
  const MovePlan planned = plan(limits, mover, overhead, stoppable);
  if (auto& seen = clock.last[mover.white ? 0 : 1]; seen && planned.time) {
    seen->limit = planned.time->limit.count();
  }
  return planned;
}

}  // namespace

MovePlan plan_move(GameClock& clock, const GoLimits& limits, const Mover& mover,
                   long long move_overhead, bool stoppable, Clock::time_point started) {
  const bool white = mover.white;
  std::optional<GameClock::Seen>& seen = clock.last[white ? 0 : 1];
  const auto& left = limits.time_left[white ? 0 : 1];
  if (seen && seen->answered && left) {
    const long long taken =
        std::chrono::round<std::chrono::milliseconds>(*seen->answered - seen->received).count();
    // What the engine took beyond its limit, it will take again, as the
    // GUI's share does: it counts as round trip.
    observe(clock.round_trip, seen->left, seen->increment, *left,
            seen->limit ? std::min(taken, *seen->limit) : taken);
  }
  seen.reset();
  if (!limits.ponder && !limits.infinite) {
    clock_started(clock, limits, white, started);
  }
  return timed_plan(clock, limits, mover, overhead_of(clock.round_trip, move_overhead), stoppable);
}

MovePlan plan_ponder_hit(GameClock& clock, const GoLimits& limits, const Mover& mover,
                         long long overhead, Clock::time_point now) {
  GoLimits hit = limits;
  hit.ponder = false;
  clock_started(clock, hit, mover.white, now);
  return timed_plan(clock, hit, mover, overhead, true);
}

void answered(GameClock& clock, bool white, Clock::time_point now) {
  if (auto& seen = clock.last[white ? 0 : 1]) {
    seen->answered = now;
  }
}

}  // namespace control
