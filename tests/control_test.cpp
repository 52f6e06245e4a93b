// The search a "go" runs: its iterations cut by a node limit or a clock,
// a level's draw, the moves named, and its threads: the same answer at
// every thread count, the depth asked for reached whatever their number
// before, the helpers kept, the polls, giving way to the input, and
// sharing work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "control/search.h"
#include "control/timeman.h"
#include "engine/engine.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "tests/search_fixture.h"
#include "uci/info.h"

namespace {

using namespace search_fixture;
using Iterations = EmptyTable;
using Threads = EmptyTable;

// A node limit cuts a depth: the move is the previous depth's choice,
// unless the cut depth searched it and already found a better one.
TEST_F(Iterations, ACutDepthKeepsThePreviousChoiceUnlessBeaten) {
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
      const std::string best = notation::move_text(*cut.result.best);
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

// A timed search: movetime runs until its limit, however soon a depth
// seems unable to finish; it ends on a forced mate or a single legal move
// once the engine's own depth is complete, without another depth.
TEST_F(Iterations, MovetimeSearchesUntilItsLimitUnlessTheMoveIsForced) {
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
  const auto mate = timed("k7/8/1K6/8/8/8/8/7R w - - 0 1", std::chrono::hours(1)).second;
  ASSERT_GE(mate.lines.size(), 2U);
  EXPECT_EQ(mate.lines[1].depth, 2);  // the first depth that sees the mate
  EXPECT_EQ(mate.lines[1].score, "mate 1");
  EXPECT_EQ(mate.lines.back().depth, control::engine_depth);
  EXPECT_EQ(mate.lines.back().score, "mate 1");
  const auto only = timed("k7/8/8/8/8/8/1r6/K7 w - - 0 1", std::chrono::hours(1)).second;
  ASSERT_FALSE(only.lines.empty());
  EXPECT_EQ(only.lines.back().depth, control::engine_depth);
}

// A level that draws among its best moves shows, last before its move, the
// line of the move it plays, with that move's own score.
TEST_F(Iterations, ALevelShowsTheLineOfTheMoveItPlays) {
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
      const std::string move = notation::move_text(*outcome.result.best);
      played.insert(move);
      const Reported& last = outcome.lines.back();
      EXPECT_EQ(last.pv[0], move) << "level " << level << " seed " << seed;
      EXPECT_EQ(last.score, scores[move]) << "level " << level << " seed " << seed;
    }
    EXPECT_GT(played.size(), 1u) << "level " << level;
  }
}

TEST_F(Iterations, SearchesOnlyTheMovesNamed) {
  rules::Game game;
  ASSERT_EQ(notation::read_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", game),
            "");
  control::Request request;
  request.multipv = 256;
  request.search_moves = {*notation::parse_move(game, "a2a3"), *notation::parse_move(game, "g1f3")};
  const Outcome outcome = run_search(game, request);
  ASSERT_EQ(outcome.lines.size(), 8u);
  for (const Reported& line : outcome.lines) {
    EXPECT_TRUE(line.pv[0] == "a2a3" || line.pv[0] == "g1f3") << line.pv[0];
  }
  EXPECT_EQ(notation::move_text(*outcome.result.best), "a2a3");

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
    one.search_moves = {*notation::parse_move(game, move)};
    const Outcome found = run_search(game, one);
    ASSERT_TRUE(found.result.best.has_value()) << fen;
    EXPECT_EQ(notation::move_text(*found.result.best), move) << fen;
    EXPECT_EQ(found.lines.back().pv[0], move) << fen;
  }
}

// What a search reports, without what varies with the machine: its time and
// speed, and the progress lines of a long search.
std::vector<std::string> lines_without_time(const rules::Game& game, control::Request request) {
  control::Signals signals;
  std::vector<std::string> lines;
  request.game = game;
  control::begin(signals, request);
  const control::Result result = control::run(
      request, signals, helpers, uci::as_text([&](std::string_view line) {
        std::string text(line);
        if (text.find(" currmove ") != std::string::npos || text.starts_with("info nodes ")) {
          return;  // progress, sent as time passes
        }
        const auto nodes = text.find(" nodes ");
        if (nodes != std::string::npos) {
          text.erase(nodes, text.find(" pv") - nodes);
        }
        // The selective depth is the deepest ply the calling thread's part
        // of the tree reached, which the threads share out differently.
        const auto seldepth = text.find(" seldepth ");
        if (seldepth != std::string::npos) {
          text.erase(seldepth, text.find(' ', seldepth + 10) - seldepth);
        }
        lines.push_back(text);
      }));
  lines.push_back("bestmove " + (result.best ? notation::move_text(*result.best) : "") +
                  " ponder " + (result.ponder ? notation::move_text(*result.ponder) : ""));
  return lines;
}

// With any number of threads, a search sends the same lines at every depth
// and the same move as with one, however the threads share the root moves
// and the nodes below them; a node limit, which a search keeps to on one
// thread, cuts it at the same place from the same table and move ordering
// (what the threads before left there varies).
struct ThreadCase {
  int depth;
  int multipv;
  std::optional<std::uint64_t> nodes;
};

void expect_the_same_answer_at_every_count(control::Function function,
                                           std::span<const ThreadCase> cases) {
  const std::vector<std::string> fens = positions();
  for (std::size_t f = 0; f < fens.size(); ++f) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(fens[f], game), "");
    for (const ThreadCase& c : cases) {
      control::Request request;
      request.function = function;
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

TEST_F(Threads, GiveTheSameAnswerAtEveryCount) {
  const ThreadCase cases[] = {
      {3, 1, std::nullopt}, {8, 1, std::nullopt}, {6, 4, std::nullopt}, {5, 2, 3000}, {4, 1, 300}};
  expect_the_same_answer_at_every_count(control::Function::material, cases);
}

TEST_F(Threads, GiveTheSameAnswerAtEveryCountInFullChess) {
  const ThreadCase cases[] = {
      {3, 1, std::nullopt}, {6, 1, std::nullopt}, {5, 3, std::nullopt}, {5, 2, 3000}, {4, 1, 300}};
  expect_the_same_answer_at_every_count(control::Function::chess_exact, cases);
}

// In full chess the move played and line 1 at each depth are the same at
// any MultiPV: the lines beyond the first only cost more.
TEST_F(Threads, PlayTheSameMoveAtAnyMultiPVInFullChess) {
  for (const std::string& fen : positions()) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(fen, game), "");
    control::Request request;
    request.function = control::Function::chess_exact;
    request.max_depth = 5;
    const std::vector<std::string> one = lines_without_time(game, request);
    request.multipv = 4;
    std::vector<std::string> first_lines;
    for (std::string line : lines_without_time(game, request)) {
      if (line.find(" multipv 1 ") != std::string::npos) {
        line.erase(line.find(" multipv 1"), 10);
        first_lines.push_back(line);
      } else if (line.starts_with("bestmove")) {
        first_lines.push_back(line);
      }
    }
    EXPECT_EQ(first_lines, one) << fen;
  }
}

// A "go depth 7" ends at depth 7 at every thread count and MultiPV, one
// search after another on the same helpers, their number changing between
// searches. The calling thread polls at every search call (its calls
// counted 1023 ahead at each poll), so that a cut a ranking makes of a root
// move's search (another thread completed the move, or raised the alpha it
// needs) comes now and then at the search's last call, as it does far more
// rarely with a poll every 1024 calls: the thread must search on all the
// same. The lines of a depth at MultiPV 256 hold many shared rankings of
// one move, where such cuts come most often.
TEST_F(Threads, ReachTheDepthAskedForWhateverTheirNumberBefore) {
  const control::OnPoll every_call([] { engine::search_calls += 1023; });
  const char* const fens[] = {
      "r6k/npp3b1/6pn/3p1bNp/Q2PP2P/2PB4/PP1N2P1/R1B2RK1 w - - 0 17",
      "3r4/R4p1p/1pk2p2/8/1P5P/8/2PbPKbP/7R b - - 0 32",
      "5bnr/1k1pp1p1/1pp4p/8/1P2P3/5PP1/3P3P/RNB1KBNR w KQ - 0 21",
      "3k2nr/r2p1p1p/2np3b/p3P1p1/4b3/RP6/3B1PPP/1N2KBNR b K - 1 20",
      "2k2r2/p1pn2pp/P7/4R3/2Q2Pb1/2P5/5PBP/5K1R w - - 1 28",
  };
  const int counts[] = {2, 16, 3, 8, 1, 2, 3};
  int search = 0;
  for (int round = 0; round < 4; ++round) {
    for (const char* fen : fens) {
      rules::Game game;
      ASSERT_EQ(notation::read_fen(fen, game), "");
      for (const int multipv : {256, 1}) {
        control::Request request;
        request.max_depth = 7;
        request.multipv = multipv;
        request.threads = counts[search++ % std::size(counts)];
        const Outcome outcome = run_search(game, request);
        ASSERT_FALSE(outcome.lines.empty());
        const Reported& last = outcome.lines.back();
        EXPECT_EQ(last.depth, 7) << fen << ", " << request.threads << " threads, MultiPV "
                                 << multipv;
        EXPECT_EQ(last.score.find("lowerbound"), std::string::npos) << fen;
      }
    }
  }
}

// A search keeps the helpers its Threads ask for, and ends the others.
TEST_F(Threads, EndsTheHelpersNoLongerAsked) {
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
    control::run(request, signals, own, [](const control::Info&) {});
    EXPECT_EQ(own.threads.size(), static_cast<std::size_t>(threads - 1));
  }
}

// A search puts its polls over the one its caller's thread holds: that one
// still runs during the search, on one thread or several, and is the
// thread's poll again once the search has returned.
TEST_F(Threads, SearchPollsOverTheCallersPoll) {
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

// While the GUI's input waits to be read, every thread of a search gives
// its core away, searching or waiting for work; the search still comes to
// its answer.
TEST_F(Threads, GiveWayWhileInputWaits) {
  rules::Game game;
  ASSERT_EQ(notation::read_fen(
                "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 1", game),
            "");
  control::Request request;
  request.max_depth = 8;
  const Outcome alone = run_search(game, request);
  request.game = game;
  request.threads = 4;
  control::Signals signals;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> asked_by_caller{0};
  std::atomic<int> asked_by_helpers{0};
  control::Helpers own;  // ended before what it asks goes
  own.input_waits = [&] {
    ++(std::this_thread::get_id() == caller ? asked_by_caller : asked_by_helpers);
    return true;
  };
  control::begin(signals, request);
  const control::Result result = control::run(request, signals, own, [](const control::Info&) {});
  EXPECT_EQ(result.best, alone.result.best);
  EXPECT_GT(asked_by_caller.load(), 0);
  EXPECT_GT(asked_by_helpers.load(), 0);
}

// share returns once the calling thread's part has, with a helper still in
// its own (which holds what the task owns); settle waits for the helper.
TEST_F(Threads, ShareLeavesTheHelpersToSettle) {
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
