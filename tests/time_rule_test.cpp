// The time rule: the time each move gets from its clock, the round trip the
// GUI's clock shows, the time and depth a "go" plans, and the words of "go".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "control/search.h"
#include "control/skill.h"
#include "control/timeman.h"
#include "uci/parse.h"

namespace {

TEST(TimeRule, GivesEachMoveItsTime) {
  struct Case {
    const char* go;
    bool white;
    long long overhead;
    int fullmove;
    std::optional<long long> target;  // ms; nothing for no limit
    long long limit = 0;
  };
  constexpr long long longest = control::longest_time;
  const Case cases[] = {
      {"", true, 10, 1, std::nullopt},
      {"btime 1000", true, 10, 1, std::nullopt},  // only the other side's clock
      {"movetime 1000", true, 80, 1, 920, 920},
      {"movetime 50", true, 80, 1, 0, 0},
      {"movetime -5", true, 80, 1, 0, 0},
      {"movetime 10000000000000", true, 80, 1, longest - 80, longest - 80},
      // Sudden death: a reserve for 60 moves' overhead and 4 ms (with an
      // overhead of 1, 300 ms), of which a clock above it keeps its square
      // over the clock, and twice the overhead and 10 ms for this one; the
      // time above it shared among the moves the game likely lasts, 50
      // less half the move number; the limit two and a half targets.
      {"wtime 10000 btime 10000", true, 1, 1, (10000 - 9 - 12) / 50,
       5 * ((10000 - 9 - 12) / 50) / 2},
      {"wtime 10000", true, 10, 1, (10000 - 840 * 840 / 10000 - 30) / 50,
       5 * ((10000 - 840 * 840 / 10000 - 30) / 50) / 2},
      {"wtime 3000", true, 1, 30, (3000 - 30 - 12) / 35, 5 * ((3000 - 30 - 12) / 35) / 2},
      {"wtime 1000", true, 1, 1, (1000 - 90 - 12) / 50, 5 * ((1000 - 90 - 12) / 50) / 2},
      // A round trip of 10 ms leaves a quarter of a 1-second clock usable.
      {"wtime 1000", true, 10, 1, (1000 - 705 - 30) / 50, 5 * ((1000 - 705 - 30) / 50) / 2},
      // Later, fewer moves to come share it, never fewer than 30.
      {"wtime 1000", true, 1, 100, (1000 - 102) / 30, 5 * ((1000 - 102) / 30) / 2},
      {"wtime 1000", true, 1, 150, (1000 - 102) / 30, 5 * ((1000 - 102) / 30) / 2},
      {"wtime 100000", true, 0, 130, (100000 - 10) / 30, 5 * ((100000 - 10) / 30) / 2},
      {"wtime 2000 movestogo 0", true, 1, 1, (2000 - 45 - 12) / 50,
       5 * ((2000 - 45 - 12) / 50) / 2},
      {"wtime -500", true, 1, 1, 0, 0},
      // An increment that covers the overhead needs no reserve for later.
      {"wtime 10000 btime 3000 binc 100", false, 10, 1, (3000 - 30) / 50 + 75,
       5 * ((3000 - 30) / 50 + 75) / 2},
      {"wtime 1000 winc 400", true, 80, 1, 830 / 50 + 300, 830 / 50 + 300},  // at least the target
      {"wtime 1000 winc 4000", true, 80, 1, 830, 830},  // never more than the usable time
      {"wtime 1000 winc 9223372036854775807", true, 80, 1, 1000 - 170, 1000 - 170},
      {"wtime 99999999999999999999999", true, 1, 1, (longest - 12) / 50,
       5 * ((longest - 12) / 50) / 2},
      // movestogo: the time above the reserve shared among them; at most a
      // quarter of it for one, unless that is less than the target.
      {"wtime 8000 movestogo 1", true, 80, 1, 8000 - 5040 * 5040 / 8000 - 170,
       8000 - 5040 * 5040 / 8000 - 170},
      {"wtime 20000 movestogo 10", true, 1, 1, (20000 - 4 - 12) / 10,
       5 * ((20000 - 4 - 12) / 10) / 2},
      {"wtime 60000 movestogo 40 winc 50", true, 80, 1,
       (60000 - 2040 * 2040 / 60000 - 170) / 40 + 37,
       5 * ((60000 - 2040 * 2040 / 60000 - 170) / 40 + 37) / 2},
      // The overhead is at most 5 s.
      {"wtime 400000 movestogo 40 winc 1000", true, 99999, 1,
       (400000 - 240240LL * 240240 / 400000 - 10010) / 40 + 750,
       5 * ((400000 - 240240LL * 240240 / 400000 - 10010) / 40 + 750) / 2},
      {"wtime 1000", true, 7, 43, (1000 - 660 * 660 / 1000 - 24) / 30,
       5 * ((1000 - 660 * 660 / 1000 - 24) / 30) / 2},
      {"wtime 8000", true, 80, 60, (8000 - 5040 * 5040 / 8000 - 170) / 30,
       5 * ((8000 - 5040 * 5040 / 8000 - 170) / 30) / 2},
      // Nothing usable above the reserve, or too little for a target: a
      // 32nd of the clock, up to 12 ms.
      {"wtime 40", true, 1, 150, 0, 40 / 32},
      {"wtime 200", true, 20, 1, 0, 200 / 32},
      {"wtime 320", true, 1, 150, 0, 320 / 32},  // 27 ms usable
      {"wtime 800", true, 20, 1, 0, 12},
      {"wtime 20", true, 7, 43, 0, 0},
  };
  for (const Case& c : cases) {
    const auto time = control::time_for_move(uci::read_go(c.go), c.white, c.overhead, c.fullmove);
    ASSERT_EQ(time.has_value(), c.target.has_value()) << c.go;
    if (time) {
      EXPECT_EQ(time->target.count(), *c.target) << c.go << ", move " << c.fullmove;
      EXPECT_EQ(time->limit.count(), c.limit) << c.go << ", move " << c.fullmove;
    }
  }
}

// What a clock keeps back, read as what one move of movestogo 1 may not
// use: all of the 60 moves' round trips once the clock is down to them,
// their square over the clock above that, so a full clock keeps little; and
// the current move's part (twice the overhead and 10 ms) throughout.
TEST(TimeRule, KeepsTheRoundTripsOnlyOnceTheClockIsLow) {
  struct Case {
    long long clock;
    long long overhead;
    long long kept;  // the clock less the move's target
  };
  const Case cases[] = {
      // An overhead of 1: 60 round trips of 5 ms, 300 ms, and 12 for the move.
      {100000, 1, 0 + 12},
      {10000, 1, 9 + 12},
      {3000, 1, 30 + 12},
      {1000, 1, 90 + 12},
      {600, 1, 150 + 12},
      {400, 1, 225 + 12},
      {301, 1, 301},  // 299 + 12: more than the clock
      {300, 1, 300},
      {100, 1, 100},
      // A round trip of 10 ms seen on the clock: 60 of 14 ms, 840 ms.
      {60000, 10, 11 + 30},
      {2000, 10, 352 + 30},
      {1000, 10, 705 + 30},
      {840, 10, 840},
  };
  for (const Case& c : cases) {
    control::GoLimits limits;
    limits.time_left[0] = c.clock;
    limits.moves_to_go = 1;
    const auto time = control::time_for_move(limits, true, c.overhead, 1);
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(c.clock - time->target.count(), c.kept) << c.clock << " ms, overhead " << c.overhead;
  }
  // However the clock stands, more of it never leaves less to use, and
  // never keeps more back once it holds the round trips.
  for (const long long overhead : {0LL, 1LL, 10LL, 80LL}) {
    long long usable = 0;
    long long kept = 0;
    for (long long clock = 0; clock <= 30000; ++clock) {
      control::GoLimits limits;
      limits.time_left[0] = clock;
      limits.moves_to_go = 1;
      const long long target = control::time_for_move(limits, true, overhead, 1)->target.count();
      ASSERT_GE(target, usable) << clock << " ms, overhead " << overhead;
      if (clock > 60 * (overhead + 4) + 2 * overhead + 10) {
        ASSERT_LE(clock - target, kept) << clock << " ms, overhead " << overhead;
      }
      usable = target;
      kept = clock - target;
    }
  }
}

// The round trip the GUI's clock shows: what it charged beyond the
// engine's own time, averaged, and assumed where it is more than the
// option. A drop that is not a round trip is passed over.
TEST(TimeRule, MeasuresTheRoundTripOnTheClock) {
  control::RoundTrip trip;
  EXPECT_EQ(control::overhead_of(trip, 10), 10);
  control::observe(trip, 3000, 0, 2920, 5);  // charged 80 for 5 ms of thought
  EXPECT_EQ(trip.average, 75);
  EXPECT_EQ(control::overhead_of(trip, 10), 75);
  control::observe(trip, 2920, 0, 2850, 3);
  EXPECT_EQ(trip.average, (7 * 75 + 67 + 4) / 8);
  control::observe(trip, 5000, 100, 5090, 2);  // the increment comes back
  EXPECT_EQ(trip.average, (7 * 74 + 8 + 4) / 8);
  const control::RoundTrip before = trip;
  control::observe(trip, 1000, 0, 60000, 2);    // a new game's clock
  control::observe(trip, 3000, 0, 2990, 500);   // pondered: more time than charged
  control::observe(trip, 10000, 0, 5000, 100);  // a clock set by hand
  control::observe(trip, 10000, 0, 8998, 1);    // more than any GUI charges
  EXPECT_EQ(trip.average, before.average);
  EXPECT_EQ(trip.moves, before.moves);
  EXPECT_EQ(control::overhead_of(trip, 100), 100);  // the option is the least
  control::observe(trip, 10000, 0, 8999, 1);        // the most a GUI may charge
  EXPECT_EQ(trip.average, (7 * before.average + control::longest_round_trip + 4) / 8);
}

// The deepest depth a search may start: the one asked for, within 1 to 99;
// as deep as it goes when timed, or when only the GUI ends it and can;
// else the engine's own 4 plies; never past the level's cap.
TEST(TimeRule, PlansTheDeepestDepth) {
  struct Case {
    const char* go;
    bool stoppable;
    int level;
    int depth;
    bool timed;
  };
  const Case cases[] = {
      {"", true, 20, 4, false},
      {"nodes 100", true, 20, 4, false},
      {"depth 7", true, 20, 7, false},
      {"depth 0", true, 20, 1, false},
      {"depth 500", true, 20, 99, false},
      {"depth 7 wtime 1000", true, 20, 7, true},
      {"wtime 1000", true, 20, 99, true},
      {"wtime 1000", false, 20, 99, true},
      {"movetime 50", false, 20, 99, true},
      {"btime 1000", true, 20, 4, false},  // white to move: black's clock times nothing
      {"infinite", true, 20, 99, false},
      {"infinite", false, 20, 4, false},
      {"infinite wtime 1000", true, 20, 99, false},
      {"ponder wtime 1000", true, 20, 99, false},
      {"ponder wtime 1000", false, 20, 4, false},
      {"wtime 1000", true, 0, 1, true},
      {"depth 7", true, 13, 6, false},
      {"", true, 4, 3, false},
      {"infinite", true, 19, 9, false},
  };
  for (const Case& c : cases) {
    control::GameClock clock;
    const control::MovePlan plan =
        control::plan_move(clock, uci::read_go(c.go), {true, 1, c.level}, 1, c.stoppable, {});
    EXPECT_EQ(plan.max_depth, c.depth) << c.go << ", level " << c.level;
    EXPECT_EQ(plan.time.has_value(), c.timed) << c.go << ", level " << c.level;
  }
}

// The clock between two timed moves of one side shows the round trip the
// next move assumes: here 80 ms charged for a move answered 5 ms after its
// "go". The other side's moves, a move never answered and a new game show
// nothing; a pondered move is timed from its ponderhit.
TEST(TimeRule, PlansWithTheRoundTripTheClockShows) {
  using std::chrono::milliseconds;
  const control::Mover white{true, 1, control::strongest_level};
  const control::Mover black{false, 1, control::strongest_level};
  // The plan of a "go" of words for mover, read at ms, with an option of 10.
  const auto plan = [](control::GameClock& clock, const char* words, const control::Mover& mover,
                       long long ms) {
    return control::plan_move(clock, uci::read_go(words), mover, 10, true,
                              control::Clock::time_point(milliseconds(ms)));
  };
  const auto answered = [](control::GameClock& clock, long long ms) {
    control::answered(clock, true, control::Clock::time_point(milliseconds(ms)));
  };
  control::GameClock clock;
  EXPECT_EQ(plan(clock, "wtime 60000 btime 60000", white, 0).overhead, 10);
  answered(clock, 5);
  EXPECT_EQ(plan(clock, "wtime 59920 btime 60000", black, 50).overhead, 10);
  const control::MovePlan next = plan(clock, "wtime 59920 btime 59990", white, 100);
  EXPECT_EQ(next.overhead, 75);
  ASSERT_TRUE(next.time.has_value());
  EXPECT_EQ(next.time->target.count(), (59920 - 4740 * 4740 / 59920 - 160) / 50);
  // Not answered: the next move's clock shows nothing, and the average stays.
  EXPECT_EQ(plan(clock, "wtime 50000", white, 200).overhead, 75);
  EXPECT_EQ(plan(clock, "wtime 40000", white, 300).overhead, 75);
  clock = {};
  EXPECT_EQ(plan(clock, "wtime 40000", white, 400).overhead, 10);

  control::GameClock pondered;
  const control::GoLimits ponder = uci::read_go("ponder wtime 60000");
  EXPECT_FALSE(plan(pondered, "ponder wtime 60000", white, 0).time.has_value());
  const control::MovePlan hit = control::plan_ponder_hit(
      pondered, ponder, white, 10, control::Clock::time_point(milliseconds(1000)));
  ASSERT_TRUE(hit.time.has_value());
  EXPECT_EQ(hit.time->target.count(), (60000 - 840 * 840 / 60000 - 30) / 50);
  EXPECT_EQ(hit.max_depth, 99);
  answered(pondered, 1005);
  EXPECT_EQ(plan(pondered, "wtime 59920", white, 2000).overhead, 75);

  // A move answered past its limit: the time beyond it is round trip. With
  // 100 ms left the limit is the floor, 3 ms; answered after 12 and charged
  // 20, the round trip is 17, not 8.
  control::GameClock late;
  const control::MovePlan low = plan(late, "wtime 100", white, 0);
  ASSERT_TRUE(low.time.has_value());
  EXPECT_EQ(low.time->limit.count(), 3);
  answered(late, 12);
  EXPECT_EQ(plan(late, "wtime 80", white, 100).overhead, 17);
}

TEST(TimeRule, ReadsEveryWordOfGo) {
  const control::GoLimits limits = uci::read_go(
      "searchmoves e2e4 d2d4 depth 7 nodes 18446744073709551616 ponder movestogo x wtime 5");
  EXPECT_EQ(limits.search_moves, (std::vector<std::string>{"e2e4", "d2d4"}));
  EXPECT_EQ(limits.depth, 7);
  EXPECT_EQ(limits.nodes, std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(limits.ponder);
  EXPECT_FALSE(limits.infinite);
  EXPECT_FALSE(limits.moves_to_go.has_value());
  EXPECT_EQ(limits.time_left[0], 5);
  EXPECT_FALSE(limits.time_left[1].has_value());
  // A keyword without its number keeps the limit it had; fewer than one
  // node count as one.
  struct Case {
    const char* go;
    std::optional<std::uint64_t> nodes;
    std::optional<long long> depth;
  };
  const Case cases[] = {
      {"nodes 5 nodes", 5, std::nullopt},
      {"nodes 5 nodes depth", 5, std::nullopt},
      {"depth 3 nodes x depth", std::nullopt, 3},
      {"nodes", std::nullopt, std::nullopt},
      {"nodes 0", 1, std::nullopt},
      {"nodes -1", 1, std::nullopt},
      {"nodes -99999999999999999999999", 1, std::nullopt},
      {"nodes +7", 7, std::nullopt},
  };
  for (const Case& c : cases) {
    const control::GoLimits read = uci::read_go(c.go);
    EXPECT_EQ(read.nodes, c.nodes) << c.go;
    EXPECT_EQ(read.depth, c.depth) << c.go;
  }
}

}  // namespace
