// chess-uci's alpha-beta search, held to a full-width reference with the
// same end-of-game rules and mate scores (tests/reference.h), which is the
// engine's own search where no stalemate and no king's capture decides the
// score within the depth: the same score at every depth, inside any window
// a bound on the right side, for the root and for every root move, with and
// without a game's positions to repeat, at any table size, with a table
// full of other positions, on several threads at once (also sharing one
// history table, which stays in its range with 256 threads and more), and
// a board left as it was when a node limit or a poll stops it. Its table
// and its moves have suites of their own (alphabeta_table_test.cpp,
// alphabeta_moves_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alphabeta/search.h"
#include "alphabeta/square_bits.h"
#include "alphabeta/table.h"
#include "engine/engine.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "tests/alphabeta_positions.h"
#include "tests/position.h"
#include "tests/reference.h"

namespace {

using namespace test_alphabeta;
using alphabeta::infinity;
namespace bitboards = alphabeta::bitboards;

// What a search with window (alpha, beta) may return when the score is
// exact: the score inside the window, and outside it a bound no further
// from the score than the window's edge.
::testing::AssertionResult agrees(int result, int exact, int alpha, int beta) {
  const bool fine = exact <= alpha  ? exact <= result && result <= alpha
                    : exact >= beta ? beta <= result && result <= exact
                                    : result == exact;
  if (fine) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "returned " << result << " for " << exact
                                       << " in the window (" << alpha << ", " << beta << ")";
}

// How many entries of a history table some cut has rewarded.
int rewarded(const alphabeta::History& table) {
  int count = 0;
  for (const auto& side : table.cuts) {
    for (const std::atomic<std::int16_t>& entry : side) {
      count += entry.load(std::memory_order_relaxed) != 0 ? 1 : 0;
    }
  }
  return count;
}

// Windows about a score v: exact just inside, bounds just outside.
std::vector<std::pair<int, int>> windows_about(int v) {
  return {{v - 1, v + 1}, {v - 1, v}, {v, v + 1}, {v - 3, v + 2}, {v + 1, v + 4}, {v - 6, v - 2}};
}

// The reference's score of each position at depths 0..deepest, by position.
std::vector<std::vector<int>> engine_scores() {
  std::vector<std::vector<int>> scores;
  for (const Position& p : positions) {
    set_up(p);
    std::vector<int> by_depth;
    for (int d = 0; d <= p.deepest; ++d) {
      by_depth.push_back(reference::score(p.side, d));
    }
    scores.push_back(by_depth);
  }
  return scores;
}

// Every position at every depth, full window and narrow windows about the
// engine's score, gives what the engine gives; the board is left as it was.
void expect_engine_scores(const std::vector<std::vector<int>>& scores, const std::string& how) {
  for (std::size_t i = 0; i < std::size(positions); ++i) {
    const Position& p = positions[i];
    set_up(p);
    const Board before;
    for (int d = 0; d <= p.deepest; ++d) {
      const int v = scores[i][d];
      EXPECT_EQ(alphabeta::search(p.side, d, -infinity, infinity), v)
          << name(p) << " depth " << d << ", " << how;
      for (const auto& [alpha, beta] : windows_about(v)) {
        EXPECT_TRUE(agrees(alphabeta::search(p.side, d, alpha, beta), v, alpha, beta))
            << name(p) << " depth " << d << ", " << how;
      }
    }
    EXPECT_TRUE(before.held()) << name(p);
  }
}

// Where a king is lost within the depth, the engine counts the king's
// worth and the reference the plies to its capture; on the same side.
TEST_F(AlphaBeta, TheReferenceIsTheEnginesSearchWhereNoStalemateNorMateIsWithinReach) {
  for (const Position& p : positions) {
    set_up(p);
    for (int d = 0; d <= p.deepest; ++d) {
      const int engine_score = engine::search(p.side, d);
      const int score = reference::score(p.side, d);
      const std::string what = name(p) + " depth " + std::to_string(d);
      if (d >= p.mate_from) {
        EXPECT_TRUE(alphabeta::is_mate(score)) << what;
        EXPECT_GE(std::abs(engine_score), engine::king_capture) << what;
        EXPECT_EQ(score > 0, engine_score > 0) << what;
      } else if (p.stalemate_from == 0 || d < p.stalemate_from) {
        EXPECT_EQ(score, engine_score) << what;
        EXPECT_FALSE(alphabeta::is_mate(score)) << what;
      } else if (d == p.stalemate_from) {
        EXPECT_NE(score, engine_score) << what;
      }
    }
  }
}

TEST_F(AlphaBeta, GivesTheEngineScoreInAnyWindow) {
  expect_engine_scores(engine_scores(), "one table throughout");
}

TEST_F(AlphaBeta, ScoresEveryRootMoveAsTheEngine) {
  for (const Position& p : positions) {
    set_up(p);
    const Board before;
    for (int d = 1; d <= std::min(p.deepest, 4); ++d) {
      for (const rules::Move& move : test_position::engine_moves_of(p.side)) {
        const int v = reference::move_score(p.side, move, d);
        const std::string what =
            name(p) + " " + notation::move_text(move) + " depth " + std::to_string(d);
        EXPECT_EQ(alphabeta::score_move(p.side, move.from, move.to, d, -infinity, infinity), v)
            << what;
        for (const auto& [alpha, beta] : windows_about(v)) {
          EXPECT_TRUE(agrees(alphabeta::score_move(p.side, move.from, move.to, d, alpha, beta), v,
                             alpha, beta))
              << what;
        }
      }
    }
    EXPECT_TRUE(before.held()) << name(p);
  }
}

TEST_F(AlphaBeta, ScoresTheInitialPositionsRootMovesAtDepthFour) {
  struct Case {
    const char* placement;
    int side;
    std::vector<std::pair<const char*, int>> scores;  // in generation order
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
       white,
       {{"a2a3", 0}, {"a2a4", 0}, {"b2b3", 1}, {"b2b4", 0}, {"c2c3", 1}, {"c2c4", 1}, {"d2d3", 1},
        {"d2d4", 1}, {"e2e3", 1}, {"e2e4", 1}, {"f2f3", 0}, {"f2f4", 0}, {"g2g3", 1}, {"g2g4", 0},
        {"h2h3", 0}, {"h2h4", 0}, {"b1c3", 0}, {"b1a3", 0}, {"g1h3", 0}, {"g1f3", 0}}},
      // After b2b3.
      {"rnbqkbnr/pppppppp/8/8/8/1P6/P1PPPPPP/RNBQKBNR",
       black,
       {{"b8a6", 0}, {"b8c6", 0}, {"g8f6", 0}, {"g8h6", 0}, {"a7a6", 0}, {"a7a5", 0}, {"b7b6", 1},
        {"b7b5", 0}, {"c7c6", 1}, {"c7c5", 1}, {"d7d6", 1}, {"d7d5", 1}, {"e7e6", 1}, {"e7e5", 0},
        {"f7f6", 0}, {"f7f5", 0}, {"g7g6", 0}, {"g7g5", 0}, {"h7h6", 0}, {"h7h5", 0}}},
  };
  for (const Case& c : cases) {
    test_position::set_position(c.placement, c.side);
    const std::vector<rules::Move> moves = test_position::engine_moves_of(c.side);
    ASSERT_EQ(moves.size(), c.scores.size()) << c.placement;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      EXPECT_EQ(notation::move_text(moves[i]), c.scores[i].first);
      EXPECT_EQ(alphabeta::score_move(c.side, moves[i].from, moves[i].to, 4, -infinity, infinity),
                c.scores[i].second)
          << c.scores[i].first;
    }
  }
}

TEST_F(AlphaBeta, GivesTheSameScoresAtEveryTableSizeAndAfterClearing) {
  const std::vector<std::vector<int>> scores = engine_scores();
  ASSERT_TRUE(alphabeta::table::resize(1));
  expect_engine_scores(scores, "1 MiB");
  ASSERT_TRUE(alphabeta::table::resize(1024));
  expect_engine_scores(scores, "1024 MiB");
  alphabeta::table::clear();
  expect_engine_scores(scores, "1024 MiB, cleared");
}

TEST_F(AlphaBeta, GivesTheSameScoresWithATableFullOfOtherPositions) {
  ASSERT_TRUE(alphabeta::table::resize(1));
  const std::vector<std::vector<int>> scores = engine_scores();
  // Deeper than the checks below, so that every position's entries are
  // spread through the table before any is checked.
  for (const Position& p : positions) {
    set_up(p);
    alphabeta::search(p.side, p.deepest + 1, -infinity, infinity);
  }
  EXPECT_GT(alphabeta::table::hashfull(), 0);
  expect_engine_scores(scores, "a full table");
}

// Each position searched on copies threads of its own, again and again,
// all at once on one table (what one stores, another finds), ordered by
// shared when set: by thread (thread i searches position i modulo their
// number), the scores found and whether its own history table stayed
// empty.
struct AtOnce {
  std::vector<int> scores;
  bool own_history_empty = false;
};
std::vector<AtOnce> searched_at_once(alphabeta::History* shared, std::size_t copies = 1) {
  std::vector<AtOnce> found(std::size(positions) * copies);
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < found.size(); ++i) {
    threads.emplace_back([&, i] {
      const Position& p = positions[i % std::size(positions)];
      std::int8_t cells[128] = {};
      if (!notation::read_placement(p.placement, cells).empty()) {
        return;
      }
      std::memcpy(engine::board, cells, sizeof cells);
      const alphabeta::FreshOrdering fresh;
      std::optional<alphabeta::SharedHistory> ordered_by;
      if (shared != nullptr) {
        ordered_by.emplace(*shared);
      }
      for (int round = 0; round < 3; ++round) {
        for (int d = 0; d <= p.deepest; ++d) {
          found[i].scores.push_back(alphabeta::search(p.side, d, -infinity, infinity));
        }
      }
      found[i].own_history_empty = rewarded(*alphabeta::own_history()) == 0;
    });
  }
  threads.clear();
  return found;
}

// The scores expected of searched_at_once.
std::vector<int> three_rounds(const std::vector<int>& by_depth) {
  std::vector<int> expected;
  for (int round = 0; round < 3; ++round) {
    expected.insert(expected.end(), by_depth.begin(), by_depth.end());
  }
  return expected;
}

TEST_F(AlphaBeta, SearchesOnSeveralThreadsAtOnceGiveTheEngineScores) {
  const std::vector<std::vector<int>> scores = engine_scores();
  const std::vector<AtOnce> found = searched_at_once(nullptr);
  for (std::size_t i = 0; i < std::size(positions); ++i) {
    EXPECT_EQ(found[i].scores, three_rounds(scores[i])) << name(positions[i]);
  }
}

// Threads that share one history table order their moves by it, each
// losing some of the others' rewards to races, which may change no score;
// their own tables are left as they were.
TEST_F(AlphaBeta, ThreadsSharingAHistoryTableGiveTheEngineScoresAndRewardItAlone) {
  const std::vector<std::vector<int>> scores = engine_scores();
  alphabeta::History shared;
  const std::vector<AtOnce> found = searched_at_once(&shared);
  for (std::size_t i = 0; i < std::size(positions); ++i) {
    EXPECT_EQ(found[i].scores, three_rounds(scores[i])) << name(positions[i]);
    EXPECT_TRUE(found[i].own_history_empty) << name(positions[i]);
  }
  EXPECT_GT(rewarded(shared), 0);
}

// Whether every entry of a history table lies in its range.
bool in_range(const alphabeta::History& table) {
  for (const auto& side : table.cuts) {
    for (const std::atomic<std::int16_t>& entry : side) {
      const int held = entry.load(std::memory_order_relaxed);
      if (held < 0 || held > alphabeta::History::most) {
        return false;
      }
    }
  }
  return true;
}

// A history table shared by 256 threads and more, rewarded by all at once,
// stays in its range, and a reward takes an entry found at the top of its
// int16_t (as many threads' rewards, each landing on another's before a
// halving comes, could once leave it) back into that range, not past it.
TEST_F(AlphaBeta, AHistoryTableStaysInItsRangeAtAnyThreadCount) {
  const std::vector<std::vector<int>> scores = engine_scores();
  alphabeta::table::clear();  // so that the searches come to their cuts
  alphabeta::History shared;
  const std::size_t copies = (256 + std::size(positions) - 1) / std::size(positions);
  const std::vector<AtOnce> found = searched_at_once(&shared, copies);
  ASSERT_GE(found.size(), 256U);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Position& p = positions[i % std::size(positions)];
    EXPECT_EQ(found[i].scores, three_rounds(scores[i % std::size(positions)])) << name(p);
  }
  EXPECT_GT(rewarded(shared), 0);
  EXPECT_TRUE(in_range(shared));

  for (auto& side : shared.cuts) {
    for (std::atomic<std::int16_t>& entry : side) {
      entry.store(std::numeric_limits<std::int16_t>::max(), std::memory_order_relaxed);
    }
  }
  const Position& p = positions[2];  // an opening: cuts by quiet moves at every depth
  set_up(p);
  alphabeta::table::clear();  // else the threads' entries answer at the root
  const alphabeta::FreshOrdering fresh;
  const alphabeta::SharedHistory ordered_by(shared);
  EXPECT_EQ(alphabeta::search(p.side, p.deepest, -infinity, infinity), scores[2].back());
  EXPECT_TRUE(in_range(shared));
}

TEST_F(AlphaBeta, AStoppedSearchLeavesTheBoardAsItWasAndItsTableRight) {
  const Position& p = positions[2];  // an opening: thousands of nodes at depth 5
  set_up(p);
  const Board before;
  const rules::Move move = test_position::engine_moves_of(p.side).front();
  const int root = engine::search(p.side, p.deepest);
  const int move_score = reference::move_score(p.side, move, p.deepest);
  const auto stop_after = [](std::uint64_t calls) {
    alphabeta::table::clear();
    engine::node_limit = engine::search_calls + calls;
    engine::search_stopped = false;
  };
  const auto go_on = [] {
    engine::node_limit = engine::no_node_limit;
    EXPECT_TRUE(engine::search_stopped);
    engine::search_stopped = false;
  };
  for (const std::uint64_t limit : {0, 1, 2, 10, 100, 1000}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    // Stopped a depth deeper, it has stored entries at every depth checked.
    stop_after(limit);
    alphabeta::search(p.side, p.deepest + 1, -infinity, infinity);
    go_on();
    EXPECT_TRUE(before.held());
    // What the stopped search stored is still right.
    EXPECT_EQ(alphabeta::search(p.side, p.deepest, -infinity, infinity), root);

    stop_after(limit);
    alphabeta::score_move(p.side, move.from, move.to, p.deepest + 1, -infinity, infinity);
    go_on();
    EXPECT_TRUE(before.held());
    EXPECT_EQ(alphabeta::score_move(p.side, move.from, move.to, p.deepest, -infinity, infinity),
              move_score);
  }
}

// The poll's way to stop a search: no further calls.
struct StopSearch final : alphabeta::Poll {
  int polls = 0;
  void operator()() override {
    ++polls;
    engine::node_limit = 0;
  }
};

TEST_F(AlphaBeta, APollCanStopTheSearch) {
  const Position& p = positions[3];
  set_up(p);
  const Board before;
  alphabeta::table::clear();
  StopSearch stop;
  alphabeta::poll = &stop;
  alphabeta::search(p.side, p.deepest + 2, -infinity, infinity);
  EXPECT_EQ(stop.polls, 1);
  EXPECT_TRUE(engine::search_stopped);
  EXPECT_TRUE(before.held());
}

// Games whose earlier positions a search may reach again: a FEN, the moves
// played from it, and the depth the reference affords.
struct Played {
  const char* fen;
  const char* moves;
  int deepest;
  const char* what;
};

const Played games[] = {
    {"6k1/5ppp/8/8/8/8/5PPP/3Q2K1 b - - 0 1", "g8h8 d1d2 h8g8 d2d1", 4,
     "a queen up, the king's steps repeated"},
    {"7k/8/6K1/8/8/8/8/6Q1 w - - 0 1", "g1g2 h8g8 g2g1 g8h8", 5,
     "a queen that can stalemate or mate"},
    {"r3k2r/ppp2ppp/2n5/8/8/2N5/PPP2PPP/R3K2R w KQkq - 0 1", "c3b5 c6b4 b5c3 b4c6", 3,
     "castling rights kept, knights back home"},
    {"r3k2r/ppp2ppp/2n5/8/8/2N5/PPP2PPP/R3K2R w KQkq - 0 1", "a1b1 c6b4 b1a1 b4c6", 3,
     "a rook back home without its right"},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "e1d1 e8d8 d1e1 d8e8", 4,
     "the first position had en passant to take"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "", 4, "no earlier position"},
    {"8/5pk1/6p1/7p/7P/6P1/3q1PK1/4Q3 w - - 0 1", "e1e2 d2d4 e2e1 d4d2", 4,
     "queen endgame, a perpetual within reach"},
};

// The Repetitions of a game, as the search takes it.
alphabeta::Repetitions repetitions_of(const reference::Game& game) {
  std::vector<std::uint64_t> keys;
  for (const reference::Seen& seen : game.positions) {
    std::int8_t cells[128];
    std::memcpy(cells, seen.board.data(), sizeof cells);
    keys.push_back(alphabeta::table::keys::of(cells, seen.side));
  }
  std::uint64_t squares = 0;
  for (const int square : game.rights_squares) {
    squares |= std::uint64_t{1} << bitboards::bit_of(square);
  }
  return alphabeta::Repetitions(keys, squares);
}

TEST_F(AlphaBeta, ScoresARepetitionOfTheGamesPositionsAsADraw) {
  int differ = 0;  // depths at which the game's positions change the score
  for (const Played& g : games) {
    const reference::Game game = reference::game_of(g.fen, g.moves);
    const alphabeta::Repetitions repetitions = repetitions_of(game);
    const Board before;
    const int s = game.state.side;
    for (int d = 1; d <= g.deepest; ++d) {
      const std::string what = std::string(g.what) + " depth " + std::to_string(d);
      const int v = reference::score(s, d, &game);
      const int without = reference::score(s, d);
      differ += v != without;
      // One table for both: what one stores never misleads the other.
      EXPECT_EQ(alphabeta::search(s, d, -infinity, infinity, &repetitions), v) << what;
      EXPECT_EQ(alphabeta::search(s, d, -infinity, infinity), without) << what;
      for (const auto& [alpha, beta] : windows_about(v)) {
        EXPECT_TRUE(agrees(alphabeta::search(s, d, alpha, beta, &repetitions), v, alpha, beta))
            << what;
      }
      if (d > 4) {
        continue;
      }
      for (const rules::Move& move : test_position::engine_moves_of(s)) {
        const int m = reference::move_score(s, move, d, &game);
        EXPECT_EQ(
            alphabeta::score_move(s, move.from, move.to, d, -infinity, infinity, &repetitions), m)
            << what << " " << notation::move_text(move);
        EXPECT_EQ(alphabeta::score_move(s, move.from, move.to, d, -infinity, infinity),
                  reference::move_score(s, move, d))
            << what << " " << notation::move_text(move);
      }
    }
    EXPECT_TRUE(before.held()) << g.what;
  }
  EXPECT_GT(differ, 0);
}

TEST_F(AlphaBeta, HistoryHoldsTheGamesPositionsOfTheSameRightsOnly) {
  struct Case {
    const char* fen;
    const char* moves;
    std::size_t positions;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1d1 e8d8 d1e1 d8e8", 3},  // rights lost
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1b1 a8b8 b1c1 b8c8", 3},  // lost one by one
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "e1d1", 1},  // en passant to take, then gone
      {"4k3/8/8/3p4/8/8/8/4K3 w - d6 0 2", "e1d1", 2},   // nothing to take it with
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e1d1 e8d8 e2e4 d8e8", 2},  // since the pawn move
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reference::game_of(c.fen, c.moves).positions.size(), c.positions)
        << c.fen << " " << c.moves;
  }
}

}  // namespace
