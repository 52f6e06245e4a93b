// The search a "go" runs: the time rule, the time and depth a "go" plans,
// and the iterations checked against the engine's own search as an
// independent model of every root score.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "control/limits.h"
#include "control/search.h"
#include "control/skill.h"
#include "engine/engine.h"
#include "notation/fen.h"
#include "rules/rules.h"
#include "tests/reference.h"

namespace {

// The helper threads of every search here, as chess-uci keeps them.
control::Helpers helpers;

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
      // Sudden death: a reserve of 40 moves' overhead and 4 ms, and
      // twice the overhead and 10 ms for this one; the time above it shared
      // among the moves the game likely lasts, 50 less half the move
      // number; the limit two and a half targets.
      {"wtime 10000 btime 10000", true, 1, 1, (10000 - 212) / 50, 5 * ((10000 - 212) / 50) / 2},
      {"wtime 10000", true, 10, 1, (10000 - 590) / 50, 5 * ((10000 - 590) / 50) / 2},
      {"wtime 3000", true, 1, 30, (3000 - 212) / 35, 5 * ((3000 - 212) / 35) / 2},
      {"wtime 1000", true, 1, 1, (1000 - 212) / 50, 5 * ((1000 - 212) / 50) / 2},
      // A round trip of 10 ms leaves 41 % of a 1-second clock usable.
      {"wtime 1000", true, 10, 1, (1000 - 590) / 50, 5 * ((1000 - 590) / 50) / 2},
      // Later, fewer moves to come share it, never fewer than 30.
      {"wtime 1000", true, 1, 100, (1000 - 212) / 30, 5 * ((1000 - 212) / 30) / 2},
      {"wtime 1000", true, 1, 150, (1000 - 212) / 30, 5 * ((1000 - 212) / 30) / 2},
      {"wtime 100000", true, 0, 130, (100000 - 170) / 30, 5 * ((100000 - 170) / 30) / 2},
      {"wtime 2000 movestogo 0", true, 1, 1, (2000 - 212) / 50, 5 * ((2000 - 212) / 50) / 2},
      {"wtime -500", true, 1, 1, 0, 0},
      // An increment that covers the overhead needs no reserve for later.
      {"wtime 10000 btime 3000 binc 100", false, 10, 1, (3000 - 30) / 50 + 75,
       5 * ((3000 - 30) / 50 + 75) / 2},
      {"wtime 1000 winc 400", true, 80, 1, 830 / 50 + 300, 830 / 50 + 300},  // at least the target
      {"wtime 1000 winc 4000", true, 80, 1, 830, 830},  // never more than the usable time
      {"wtime 1000 winc 9223372036854775807", true, 80, 1, 1000 - 170, 1000 - 170},
      {"wtime 99999999999999999999999", true, 1, 1, (longest - 212) / 50,
       5 * ((longest - 212) / 50) / 2},
      // movestogo: the time above the reserve shared among them; at most a
      // quarter of it for one, unless that is less than the target.
      {"wtime 8000 movestogo 1", true, 80, 1, 8000 - 40 * 84 - 170, 8000 - 40 * 84 - 170},
      {"wtime 20000 movestogo 10", true, 1, 1, (20000 - 212) / 10, 5 * ((20000 - 212) / 10) / 2},
      {"wtime 60000 movestogo 40 winc 50", true, 80, 1, (60000 - 40 * 34 - 170) / 40 + 37,
       5 * ((60000 - 40 * 34 - 170) / 40 + 37) / 2},
      // The overhead is at most 5 s.
      {"wtime 400000 movestogo 40 winc 1000", true, 99999, 1,
       (400000 - 40 * 4004 - 10010) / 40 + 750, 5 * ((400000 - 40 * 4004 - 10010) / 40 + 750) / 2},
      {"wtime 1000", true, 7, 43, (1000 - 464) / 30, 5 * ((1000 - 464) / 30) / 2},
      {"wtime 8000", true, 80, 60, (8000 - 3530) / 30, 5 * ((8000 - 3530) / 30) / 2},
      // Nothing usable above the reserve: a 32nd of the clock, up to 2 ms.
      {"wtime 40", true, 1, 150, 0, 40 / 32},
      {"wtime 200", true, 20, 1, 0, 2},
      {"wtime 800", true, 20, 1, 0, 2},
      {"wtime 20", true, 7, 43, 0, 0},
  };
  for (const Case& c : cases) {
    const auto time =
        control::time_for_move(control::read_go(c.go), c.white, c.overhead, c.fullmove);
    ASSERT_EQ(time.has_value(), c.target.has_value()) << c.go;
    if (time) {
      EXPECT_EQ(time->target.count(), *c.target) << c.go << ", move " << c.fullmove;
      EXPECT_EQ(time->limit.count(), c.limit) << c.go << ", move " << c.fullmove;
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
        control::plan_move(clock, control::read_go(c.go), {true, 1, c.level}, 1, c.stoppable, {});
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
    return control::plan_move(clock, control::read_go(words), mover, 10, true,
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
  EXPECT_EQ(next.time->target.count(), (59920 - (75 + 4) * 40 - 160) / 50);
  // Not answered: the next move's clock shows nothing, and the average stays.
  EXPECT_EQ(plan(clock, "wtime 50000", white, 200).overhead, 75);
  EXPECT_EQ(plan(clock, "wtime 40000", white, 300).overhead, 75);
  clock = {};
  EXPECT_EQ(plan(clock, "wtime 40000", white, 400).overhead, 10);

  control::GameClock pondered;
  const control::GoLimits ponder = control::read_go("ponder wtime 60000");
  EXPECT_FALSE(plan(pondered, "ponder wtime 60000", white, 0).time.has_value());
  const control::MovePlan hit = control::plan_ponder_hit(
      pondered, ponder, white, 10, control::Clock::time_point(milliseconds(1000)));
  ASSERT_TRUE(hit.time.has_value());
  EXPECT_EQ(hit.time->target.count(), (60000 - (10 + 4) * 40 - 30) / 50);
  EXPECT_EQ(hit.max_depth, 99);
  answered(pondered, 1005);
  EXPECT_EQ(plan(pondered, "wtime 59920", white, 2000).overhead, 75);
}

TEST(TimeRule, ReadsEveryWordOfGo) {
  const control::GoLimits limits = control::read_go(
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
    const control::GoLimits read = control::read_go(c.go);
    EXPECT_EQ(read.nodes, c.nodes) << c.go;
    EXPECT_EQ(read.depth, c.depth) << c.go;
  }
}

// One reported line, taken apart.
struct Reported {
  int depth = 0;
  int multipv = 1;
  std::string score;  // "cp 100", "mate 2", with " lowerbound" when so
  std::vector<std::string> pv;
};

std::vector<Reported> parse(const std::vector<std::string>& lines) {
  std::vector<Reported> parsed;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string word;
    Reported reported;
    bool has_pv = false;
    while (words >> word) {
      if (word == "depth") {
        words >> reported.depth;
      } else if (word == "multipv") {
        words >> reported.multipv;
      } else if (word == "score") {
        std::string kind;
        std::string value;
        words >> kind >> value;
        reported.score = kind + " " + value;
      } else if (word == "lowerbound") {
        reported.score += " lowerbound";
      } else if (word == "pv") {
        has_pv = true;
        while (words >> word) {
          reported.pv.push_back(word);
        }
      }
    }
    if (has_pv) {
      parsed.push_back(reported);
    }
  }
  return parsed;
}

struct Outcome {
  control::Result result;
  std::vector<Reported> lines;
};

Outcome run_search(const rules::Game& game, control::Request request) {
  control::Signals signals;
  std::vector<std::string> lines;
  control::begin(signals, request);
  Outcome outcome;
  request.game = game;
  outcome.result = control::run(request, signals, helpers,
                                [&](std::string_view line) { lines.emplace_back(line); });
  outcome.lines = parse(lines);
  return outcome;
}

// Positions to search: some set ones, and some reached by seeded random
// games of full chess.
std::vector<std::string> positions() {
  std::vector<std::string> fens = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "k1r4r/8/8/8/8/3n4/6P1/2N4K w - - 0 1",  // in check
      "7k/1P6/8/8/8/8/6p1/K7 w - - 0 1",       // promotions
      "r3k2r/ppp2ppp/2n1bn2/3pp3/3PP3/2N1BN2/PPP2PPP/R3K2R w KQkq - 0 1",
  };
  std::mt19937 random(12345);
  for (int game = 0; game < 6; ++game) {
    rules::Game state;
    EXPECT_EQ(notation::read_fen(fens[0], state), "");
    for (int ply = 0; ply < 12 + 6 * game; ++ply) {
      const std::vector<rules::Move> moves = rules::legal_moves(state);
      if (moves.empty()) {
        break;
      }
      rules::make_move(state, moves[random() % moves.size()]);
    }
    fens.push_back(notation::write_fen(state));
  }
  return fens;
}

// How a line ends, replayed in full chess from game: 1 for checkmate, 0
// for stalemate, -1 for neither. Checks that every move is legal in turn,
// and that a move past depth d is a capture.
int line_end(const rules::Game& game, const std::vector<std::string>& pv, int d) {
  rules::Game state = game;
  for (std::size_t i = 0; i < pv.size(); ++i) {
    if (i == static_cast<std::size_t>(d)) {
      EXPECT_EQ(i + 1, pv.size()) << "one capture at most past the depth";
      EXPECT_NE(state.board[rules::square_index(pv[i].substr(2, 2))], 0) << pv[i];
    }
    EXPECT_TRUE(rules::apply_move(state, pv[i])) << pv[i];
  }
  int end = -1;
  if (rules::legal_moves(state).empty()) {
    end = rules::in_check(state) ? 1 : 0;
  }
  return end;
}

// The keys of a game's positions that a search may repeat, as a Request
// takes them.
std::vector<std::uint64_t> keys_of(const reference::Game& game) {
  std::vector<std::uint64_t> keys;
  for (const reference::Seen& seen : game.positions) {
    std::int8_t cells[128];
    std::memcpy(cells, seen.board.data(), sizeof cells);
    keys.push_back(alphabeta::table::keys::of(cells, seen.side));
  }
  return keys;
}

// A position to search: a FEN, the moves played from it (whose positions
// the search may repeat), and the depth the reference affords there.
struct Searched {
  std::string fen;
  std::string moves;
  int depth;
};

std::vector<Searched> searched_positions() {
  std::vector<Searched> table = {
      {"7k/8/6K1/8/8/8/8/6Q1 w - - 0 1", "", 5},                 // a queen: stalemate or mate
      {"8/5p1p/1pR5/1P1k1p2/5P2/3K2P1/7P/8 b - - 6 36", "", 5},  // a stalemate White need not allow
      {"6k1/5ppp/8/8/8/8/5PPP/3Q2K1 b - - 0 1", "g8h8 d1d2 h8g8 d2d1", 4},  // repetition
      {"8/5pk1/6p1/7p/7P/6P1/3q1PK1/4Q3 w - - 0 1", "e1e2 d2d4 e2e1 d4d2", 4},
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "", 5},      // mate in 1
      {"k7/8/2K5/8/8/8/8/6R1 w - - 0 1", "", 5},     // mate in 2
      {"k7/8/8/2K5/8/8/8/6R1 w - - 0 1", "", 6},     // mate in 2, the king further off
      {"8/8/8/8/4k2K/8/8/6q1 b - - 52 95", "", 6},   // a king that holds out, or not
      {"6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1", "", 4},  // mated at once
  };
  for (const std::string& fen : positions()) {
    table.push_back({fen, "", 4});  // where none applies: the engine's own search
  }
  return table;
}

// Every depth reports every root move (MultiPV 256) with the reference's
// score (tests/reference.h), each line legal in full chess, ranked by score
// and then in generation order; "mate N" exactly when the score is a mate's,
// whose line ends in checkmate N moves on, as its distance says. MultiPV 1
// and 5 show the same line first and play the same move. Depth 4 chooses what the engine's
// own move choice chooses where no end-of-game rule changes a root score.
TEST(Iterations, ScoreEveryRootMoveAsTheReferenceDoes) {
  int mates = 0;
  for (const Searched& p : searched_positions()) {
    const std::string what = p.fen + " moves " + p.moves;
    const reference::Game reference_game = reference::game_of(p.fen, p.moves);
    const rules::Game game = reference_game.state;
    std::vector<rules::Move> root = rules::legal_moves(game);
    std::erase_if(root, [&](const rules::Move& m) { return !rules::engine_makes(game, m); });
    ASSERT_FALSE(root.empty()) << what;

    control::Request request;
    request.max_depth = p.depth;
    request.repeatable = keys_of(reference_game);
    request.multipv = 256;
    const Outcome outcome = run_search(game, request);
    ASSERT_EQ(outcome.lines.size(), p.depth * root.size()) << what;
    bool rules_apply = false;  // an end-of-game rule changes a root score at depth 4
    for (int d = 1; d <= p.depth; ++d) {
      // (-score, generation index)
      std::vector<std::pair<int, std::size_t>> expected;
      std::map<std::string, std::pair<int, std::string>> reported;  // move -> line, score
      for (std::size_t k = 0; k < root.size(); ++k) {
        const Reported& line = outcome.lines[(d - 1) * root.size() + k];
        EXPECT_EQ(line.depth, d) << what;
        EXPECT_EQ(line.multipv, static_cast<int>(k) + 1) << what;
        ASSERT_FALSE(line.pv.empty());
        reported[line.pv[0]] = {
            line_end(game, line.pv, d) == 1 ? static_cast<int>(line.pv.size()) : 0, line.score};
      }
      rules::enter_engine(game);  // the reference searches the engine's board
      for (std::size_t i = 0; i < root.size(); ++i) {
        const int score = reference::move_score(game.side, root[i], d, &reference_game);
        rules_apply =
            rules_apply || (d == 4 && score != reference::move_score(game.side, root[i], d));
        const auto found = reported.find(rules::move_text(root[i]));
        ASSERT_NE(found, reported.end()) << what << ": " << rules::move_text(root[i]);
        const auto [mated_after, text] = found->second;
        if (alphabeta::is_mate(score)) {
          // The line ends in checkmate where the score's distance says.
          EXPECT_EQ(mated_after, alphabeta::mate_distance(score) - 1) << what << " depth " << d;
          const int moves = mated_after % 2 == 1 ? (mated_after + 1) / 2 : -mated_after / 2;
          EXPECT_EQ(text, "mate " + std::to_string(moves)) << what << " depth " << d;
          // Forced in that many moves, however the mated side replies.
          const int forced = reference::move_score(
              game.side, root[i], moves > 0 ? 2 * moves : -2 * moves + 1, &reference_game);
          EXPECT_TRUE(alphabeta::is_mate(moves > 0 ? forced : -forced) && forced * moves > 0)
              << what << " depth " << d << " " << text;
          ++mates;
        } else {
          EXPECT_EQ(text, "cp " + std::to_string(score * 100)) << what << " depth " << d;
        }
        expected.emplace_back(-score, i);
      }
      std::sort(expected.begin(), expected.end());
      for (std::size_t k = 0; k < root.size(); ++k) {
        const Reported& line = outcome.lines[(d - 1) * root.size() + k];
        EXPECT_EQ(line.pv[0], rules::move_text(root[expected[k].second]))
            << what << " depth " << d << " line " << k + 1;
      }
    }
    ASSERT_TRUE(outcome.result.best.has_value());
    const Reported& first = outcome.lines[(p.depth - 1) * root.size()];
    EXPECT_EQ(rules::move_text(*outcome.result.best), first.pv[0]);
    for (const int multipv : {1, 5}) {
      request.multipv = multipv;
      const Outcome fewer = run_search(game, request);
      ASSERT_TRUE(fewer.result.best.has_value());
      EXPECT_EQ(*fewer.result.best, *outcome.result.best) << what << " MultiPV " << multipv;
      const auto line1 = std::find_if(fewer.lines.rbegin(), fewer.lines.rend(),
                                      [](const Reported& r) { return r.multipv == 1; });
      ASSERT_NE(line1, fewer.lines.rend());
      EXPECT_EQ(line1->pv, first.pv) << what << " MultiPV " << multipv;
      EXPECT_EQ(line1->score, first.score) << what << " MultiPV " << multipv;
    }

    // The engine's own four-ply choice, where it is a legal move.
    if (p.depth == 4 && !rules_apply) {
      rules::enter_engine(game);
      engine::move_from = -1;
      const int think_score = engine::think();
      const rules::Move chosen = *outcome.result.best;
      if (std::find(root.begin(), root.end(),
                    rules::Move{engine::move_from, engine::move_to, chosen.promotion}) !=
          root.end()) {
        EXPECT_EQ(chosen.from, engine::move_from) << what;
        EXPECT_EQ(chosen.to, engine::move_to) << what;
        if (std::abs(think_score) < engine::king_capture) {
          EXPECT_EQ(first.score, "cp " + std::to_string(think_score * 100)) << what;
        }
      }
    }
  }
  EXPECT_GT(mates, 0);
}

// The shortest mate is played and shown, however much a longer one wins on
// the way and whichever comes first in generation order, at every depth that
// sees it and at any MultiPV: "mate N", its line checkmate after 2N - 1
// moves. Each N is Stockfish's shortest mate there.
TEST(Iterations, PlayTheShortestMateThoughALongerOneWinsMaterial) {
  struct Case {
    const char* fen;
    const char* move;
    int moves;           // to mate
    int deepest;         // depth searched up to
    const char* longer;  // what a longer mate takes, or does
  };
  const Case cases[] = {
      {"6k1/8/6K1/8/8/8/8/R7 w - - 0 1", "a1a8", 1, 10, "a1b1 comes first"},
      {"6k1/8/6K1/8/8/1p6/8/3Q4 w - - 0 1", "d1d8", 1, 6, "d1b3 takes a pawn, checking"},
      {"k7/8/2K5/8/8/8/6p1/6R1 w - - 0 1", "c6c7", 2, 6, "g1g2 takes a pawn"},
      {"7k/8/5K2/8/8/8/8/R5n1 w - - 0 1", "f6g6", 2, 6, "a1g1 takes a knight"},
      {"k7/8/8/2K5/8/8/8/n5R1 w - - 0 1", "c5b6", 2, 6, "g1a1 takes a knight"},
      {"k7/8/8/2K5/8/8/8/5nR1 w - - 0 1", "c5b6", 3, 7, "the rook takes the knight"},
  };
  for (const Case& c : cases) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    for (int d = 2 * c.moves; d <= c.deepest; ++d) {
      for (const int multipv : {1, 5}) {
        const std::string what = std::string(c.fen) + " (" + c.longer + ") depth " +
                                 std::to_string(d) + " MultiPV " + std::to_string(multipv);
        control::Request request;
        request.max_depth = d;
        request.multipv = multipv;
        const Outcome outcome = run_search(game, request);
        ASSERT_TRUE(outcome.result.best.has_value()) << what;
        EXPECT_EQ(rules::move_text(*outcome.result.best), c.move) << what;
        const auto first = std::find_if(outcome.lines.rbegin(), outcome.lines.rend(),
                                        [](const Reported& r) { return r.multipv <= 1; });
        ASSERT_NE(first, outcome.lines.rend()) << what;
        EXPECT_EQ(first->depth, d) << what;
        EXPECT_EQ(first->score, "mate " + std::to_string(c.moves)) << what;
        EXPECT_EQ(first->pv.size(), static_cast<std::size_t>(2 * c.moves - 1)) << what;
        EXPECT_EQ(line_end(game, first->pv, d), 1) << what;
      }
    }
  }
}

// A king's loss that only en passant, which the engine's moves lack,
// escapes is not claimed as a mate: its line says a king's worth, while a
// real mate beside it says mate.
TEST(Iterations, ClaimNoMateThatEnPassantEscapes) {
  rules::Game game;
  // After b7b5 check, c5b6 takes the pawn en passant; b1b4 mates.
  ASSERT_EQ(notation::read_fen("8/1pb5/8/2P5/K7/8/2n5/1r5k b - - 0 1", game), "");
  control::Request request;
  request.max_depth = 2;
  request.multipv = 256;
  std::map<std::string, std::string> scores;  // the root move's score at depth 2
  for (const Reported& line : run_search(game, request).lines) {
    if (line.depth == 2) {
      scores[line.pv[0]] = line.score;
    }
  }
  EXPECT_EQ(scores["b7b5"], "cp 9400");
  EXPECT_EQ(scores["b1b4"], "mate 1");
}

// The place of a move in the generation order of the legal moves.
std::size_t generation_index(const rules::Game& game, const std::string& move) {
  const std::vector<rules::Move> legal = rules::legal_moves(game);
  for (std::size_t i = 0; i < legal.size(); ++i) {
    if (rules::move_text(legal[i]) == move) {
      return i;
    }
  }
  ADD_FAILURE() << move << " is not legal";
  return legal.size();
}

// A node limit cuts a depth: the move is the previous depth's choice,
// unless the cut depth searched it and already found a better one.
TEST(Iterations, ACutDepthKeepsThePreviousChoiceUnlessBeaten) {
  for (const std::string& fen : positions()) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(fen, game), "");
    control::Request full;
    full.max_depth = 3;
    full.multipv = 256;
    const Outcome complete = run_search(game, full);
    std::map<std::string, std::string> depth3;  // move -> its depth-3 score
    std::string choice2;
    for (const Reported& line : complete.lines) {
      if (line.depth == 3) {
        depth3[line.pv[0]] = line.score;
      } else if (line.depth == 2 && line.multipv == 1) {
        choice2 = line.pv[0];
      }
    }
    const auto cp = [](const std::string& score) { return std::stoi(score.substr(3)); };
    for (const std::uint64_t nodes : {50, 400, 1500, 4000, 12000}) {
      control::Request request;
      request.max_depth = 3;
      request.nodes = nodes;
      const Outcome cut = run_search(game, request);
      ASSERT_FALSE(cut.lines.empty());
      ASSERT_TRUE(cut.result.best.has_value());
      const std::string best = rules::move_text(*cut.result.best);
      const Reported& last = cut.lines.back();
      if (last.depth == 3 && last.score.find("lowerbound") == std::string::npos) {
        continue;  // not cut
      }
      if (last.depth < 3 || best == choice2) {
        continue;
      }
      // Beaten at the cut depth: by a move truly better at depth 3, or as
      // good and earlier in generation order.
      EXPECT_EQ(last.pv[0], best);
      EXPECT_EQ(last.score, depth3[best] + " lowerbound") << fen << " nodes " << nodes;
      EXPECT_TRUE(cp(depth3[best]) > cp(depth3[choice2]) ||
                  (cp(depth3[best]) == cp(depth3[choice2]) &&
                   generation_index(game, best) < generation_index(game, choice2)))
          << fen << " nodes " << nodes << ": " << best << " for " << choice2;
    }
  }
}

// The end of a line: mate reported in moves, positions without a move.
TEST(Iterations, ReportsMatesAndPositionsWithoutAMove) {
  struct Case {
    const char* fen;
    int depth;
    const char* last_line;  // its score and pv
    const char* bestmove;
  };
  const Case cases[] = {
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", 2, "mate 1|h1h8", "h1h8"},
      {"7k/8/6K1/8/8/8/8/R7 b - - 0 1", 3, "mate -1|h8g8 a1a8", "h8g8"},
      {"k7/8/8/8/8/8/6PP/r6K w - - 0 1", 4, "mate 0|", ""},                      // mated
      {"7k/8/8/8/8/1q6/8/K7 w - - 0 1", 4, "cp 0|", ""},                         // stalemate
      {"kr6/8/4p3/3pP3/8/2n5/8/K7 w - d6 0 1", 4, "mate -1|e5d6 b8b1", "e5d6"},  // only en passant
      // The last ply's capture that the score counts ends the line.
      {"r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3", 1, "cp -100|c6e7 b5d7",
       "c6e7"},
  };
  for (const Case& c : cases) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    control::Signals signals;
    control::Request request;
    request.game = game;
    request.max_depth = c.depth;
    std::vector<std::string> lines;
    control::begin(signals, request);
    const control::Result result = control::run(
        request, signals, helpers, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_FALSE(lines.empty());
    const std::string last = lines.back();
    const std::string text = std::string(c.last_line);
    const std::string score = text.substr(0, text.find('|'));
    const std::string pv = text.substr(text.find('|') + 1);
    EXPECT_NE(last.find(" score " + score), std::string::npos) << c.fen << ": " << last;
    if (!pv.empty()) {
      EXPECT_EQ(last.substr(last.find(" pv ") + 4), pv) << c.fen << ": " << last;
    }
    EXPECT_EQ(result.best ? rules::move_text(*result.best) : "", c.bestmove) << c.fen;
  }
}

// A depth cut short after a mate keeps the mating line, and says so.
TEST(Iterations, ACutDepthKeepsAMateItFound) {
  rules::Game game;
  ASSERT_EQ(notation::read_fen("k7/8/1K6/8/8/8/8/7R w - - 0 1", game), "");
  int cuts = 0;
  for (std::uint64_t nodes = 50; nodes < 2000; nodes += 25) {
    control::Request request;
    request.max_depth = 3;
    request.nodes = nodes;
    const Outcome outcome = run_search(game, request);
    const Reported& last = outcome.lines.back();
    if (last.depth == 3 && last.score.find("lowerbound") != std::string::npos) {
      EXPECT_EQ(last.score, "mate 1 lowerbound") << nodes;
      EXPECT_EQ(last.pv, std::vector<std::string>{"h1h8"}) << nodes;
      ++cuts;
    }
  }
  EXPECT_GT(cuts, 0);
}

// Positions where lines once showed a mate that the replies could avoid, or
// one that ended in a stalemate the other side need not allow: no line
// claims a mate, and MultiPV does not change the move.
TEST(Iterations, ClaimNoMateTheRepliesAvoidAndPlayTheSameMoveAtAnyMultiPV) {
  const std::pair<const char*, int> cases[] = {
      {"5rk1/1r1bbp2/1p2q1p1/p1p1Bn1p/PnNp2PP/3P3B/1P1NPP2/2RQ1K1R b - - 0 24", 4},
      {"r1bb1rk1/1p3npp/p1p5/2Pp4/1Q1Ppp2/N6P/PP2PPPN/3RKB1R b K - 5 16", 7},
      {"8/5p1p/1pR5/1P1k1p2/5P2/3K2P1/7P/8 b - - 6 36", 6},
  };
  for (const auto& [fen, depth] : cases) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(fen, game), "") << fen;
    std::optional<rules::Move> best;
    for (const int multipv : {1, 5, 256}) {
      control::Request request;
      request.max_depth = depth;
      request.multipv = multipv;
      const Outcome outcome = run_search(game, request);
      ASSERT_TRUE(outcome.result.best.has_value()) << fen;
      for (const Reported& line : outcome.lines) {
        EXPECT_EQ(line.score.rfind("cp ", 0), 0u)
            << fen << " MultiPV " << multipv << ": " << line.score;
      }
      if (best) {
        EXPECT_EQ(*outcome.result.best, *best) << fen << " MultiPV " << multipv;
      }
      best = outcome.result.best;
    }
  }
}

// A timed search: movetime runs until its limit, however soon a depth
// seems unable to finish; it ends at once on a forced mate or a single
// legal move, without another depth.
TEST(Iterations, MovetimeSearchesUntilItsLimitUnlessTheMoveIsForced) {
  const auto timed = [](const char* fen, std::chrono::milliseconds time) {
    rules::Game game;
    EXPECT_EQ(notation::read_fen(fen, game), "") << fen;
    control::Request request;
    request.max_depth = control::deepest;
    request.deadline = request.started + time;
    request.target = request.deadline;
    Outcome outcome = run_search(game, request);
    return std::pair{control::Clock::now() - request.started, outcome};
  };
  // A middlegame whose depths each take far longer than the one before.
  const auto [took, outcome] =
      timed("r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 1",
            std::chrono::milliseconds(300));
  EXPECT_GE(took, std::chrono::milliseconds(300));
  ASSERT_TRUE(outcome.result.best.has_value());
  const auto [mate_took, mate] = timed("k7/8/1K6/8/8/8/8/7R w - - 0 1", std::chrono::hours(1));
  ASSERT_FALSE(mate.lines.empty());
  EXPECT_EQ(mate.lines.back().depth, 2);  // the first depth that sees the mate
  EXPECT_EQ(mate.lines.back().score, "mate 1");
  const auto [only_took, only] = timed("k7/8/8/8/8/8/1r6/K7 w - - 0 1", std::chrono::hours(1));
  ASSERT_FALSE(only.lines.empty());
  EXPECT_EQ(only.lines.back().depth, control::engine_depth);
}

// A level that draws among its best moves shows, last before its move, the
// line of the move it plays, with that move's own score.
TEST(Iterations, ALevelShowsTheLineOfTheMoveItPlays) {
  rules::Game game;
  ASSERT_EQ(
      notation::read_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", game),
      "");
  for (const int level : {0, 2, 4}) {
    control::Request all;
    all.max_depth = control::depth_cap(level);
    all.multipv = 256;
    std::map<std::string, std::string> scores;  // at the level's depth, by move
    for (const Reported& line : run_search(game, all).lines) {
      if (line.depth == all.max_depth) {
        scores[line.pv[0]] = line.score;
      }
    }
    std::set<std::string> played;
    for (std::uint64_t seed = 0; seed < 12; ++seed) {
      control::Request request;
      request.max_depth = all.max_depth;
      request.skill_level = level;
      request.skill_seed = seed;
      const Outcome outcome = run_search(game, request);
      ASSERT_TRUE(outcome.result.best.has_value());
      const std::string move = rules::move_text(*outcome.result.best);
      played.insert(move);
      const Reported& last = outcome.lines.back();
      EXPECT_EQ(last.pv[0], move) << "level " << level << " seed " << seed;
      EXPECT_EQ(last.score, scores[move]) << "level " << level << " seed " << seed;
    }
    EXPECT_GT(played.size(), 1u) << "level " << level;
  }
}

TEST(Iterations, SearchesOnlyTheMovesNamed) {
  rules::Game game;
  ASSERT_EQ(notation::read_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", game),
            "");
  control::Request request;
  request.multipv = 256;
  request.search_moves = {*rules::parse_move(game, "a2a3"), *rules::parse_move(game, "g1f3")};
  const Outcome outcome = run_search(game, request);
  ASSERT_EQ(outcome.lines.size(), 8u);
  for (const Reported& line : outcome.lines) {
    EXPECT_TRUE(line.pv[0] == "a2a3" || line.pv[0] == "g1f3") << line.pv[0];
  }
  EXPECT_EQ(rules::move_text(*outcome.result.best), "a2a3");

  // Moves the engine never makes itself are searched when named.
  const std::pair<const char*, const char*> named[] = {
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "e1g1"},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "e1c1"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6"},
  };
  for (const auto& [fen, move] : named) {
    ASSERT_EQ(notation::read_fen(fen, game), "");
    control::Request one;
    one.search_moves = {*rules::parse_move(game, move)};
    const Outcome found = run_search(game, one);
    ASSERT_TRUE(found.result.best.has_value()) << fen;
    EXPECT_EQ(rules::move_text(*found.result.best), move) << fen;
    EXPECT_EQ(found.lines.back().pv[0], move) << fen;
  }
}

}  // namespace

namespace {

// What a search reports, without what varies with the machine: its time and
// speed, and the progress lines of a long search.
std::vector<std::string> lines_without_time(const rules::Game& game, control::Request request) {
  control::Signals signals;
  std::vector<std::string> lines;
  request.game = game;
  control::begin(signals, request);
  const control::Result result =
      control::run(request, signals, helpers, [&](std::string_view line) {
        std::string text(line);
        if (text.find(" currmove ") != std::string::npos || text.starts_with("info nodes ")) {
          return;  // progress, sent as time passes
        }
        const auto nodes = text.find(" nodes ");
        if (nodes != std::string::npos) {
          text.erase(nodes, text.find(" pv") - nodes);
        }
        lines.push_back(text);
      });
  lines.push_back("bestmove " + (result.best ? rules::move_text(*result.best) : "") + " ponder " +
                  (result.ponder ? rules::move_text(*result.ponder) : ""));
  return lines;
}

// With any number of threads, a search sends the same lines at every depth
// and the same move as with one, however the threads share the root moves
// and the nodes below them; a node limit, which a search keeps to on one
// thread, cuts it at the same place from the same table and move ordering
// (what the threads before left there varies).
TEST(Threads, GiveTheSameAnswerAtEveryCount) {
  struct Case {
    int depth;
    int multipv;
    std::optional<std::uint64_t> nodes;
  };
  const Case cases[] = {
      {3, 1, std::nullopt}, {8, 1, std::nullopt}, {6, 4, std::nullopt}, {5, 2, 3000}, {4, 1, 300}};
  const std::vector<std::string> fens = positions();
  for (std::size_t f = 0; f < fens.size(); ++f) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(fens[f], game), "");
    for (const Case& c : cases) {
      control::Request request;
      request.max_depth = c.depth;
      request.multipv = c.multipv;
      request.nodes = c.nodes;
      const auto lines = [&] {
        std::optional<alphabeta::table::Scratch> table;
        std::optional<alphabeta::FreshOrdering> ordering;
        if (c.nodes) {
          table.emplace();
          ordering.emplace();
        }
        return lines_without_time(game, request);
      };
      const std::vector<std::string> one = lines();
      for (const int threads : {2, 3, 8, 16}) {
        request.threads = threads;
        EXPECT_EQ(lines(), one) << fens[f] << ", " << threads << " threads, depth " << c.depth;
      }
    }
  }
}

// A search keeps the helpers its Threads ask for, and ends the others.
TEST(Threads, EndsTheHelpersNoLongerAsked) {
  control::Helpers own;
  rules::Game game;
  ASSERT_EQ(notation::read_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", game),
            "");
  for (const int threads : {8, 3, 1, 5}) {
    control::Signals signals;
    control::Request request;
    request.game = game;
    request.threads = threads;
    request.max_depth = 3;
    control::begin(signals, request);
    control::run(request, signals, own, [](std::string_view) {});
    EXPECT_EQ(own.threads.size(), static_cast<std::size_t>(threads - 1));
  }
}

// A search puts its polls over the one its caller's thread holds: that one
// still runs during the search, on one thread or several, and is the
// thread's poll again once the search has returned.
TEST(Threads, SearchPollsOverTheCallersPoll) {
  rules::Game game;
  ASSERT_EQ(notation::read_fen(
                "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 1", game),
            "");
  for (const int threads : {1, 4}) {
    int polls = 0;
    const control::OnPoll counting([&polls] { ++polls; });
    control::Request request;
    request.threads = threads;
    request.max_depth = 6;
    run_search(game, request);
    EXPECT_GT(polls, 0) << threads << " threads";
    EXPECT_EQ(alphabeta::poll, &counting) << threads << " threads";
  }
  EXPECT_EQ(alphabeta::poll, nullptr);
}

// share returns once the calling thread's part has, with a helper still in
// its own (which holds what the task owns); settle waits for the helper.
TEST(Threads, ShareLeavesTheHelpersToSettle) {
  control::Helpers own;
  control::keep(own, 1);
  ASSERT_EQ(own.threads.size(), 1U);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> helper_in{false};
  std::atomic<bool> released{false};
  std::atomic<bool> helper_done{false};
  auto owned = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = owned;
  control::share(own, [&, owned = std::move(owned)] {
    if (std::this_thread::get_id() == caller) {
      while (!helper_in.load()) {
        std::this_thread::yield();
      }
      return;
    }
    helper_in = true;
    while (!released.load()) {
      std::this_thread::yield();
    }
    helper_done = true;
  });
  EXPECT_FALSE(helper_done.load());
  EXPECT_FALSE(watched.expired());  // the helper's copy keeps it
  released = true;
  control::settle(own);
  EXPECT_TRUE(helper_done.load());
  EXPECT_TRUE(watched.expired());
}

}  // namespace
