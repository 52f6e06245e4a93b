// chess-uci's alpha-beta search and its table, held to a full-width
// reference with the same end-of-game rules and mate scores
// (tests/reference.h), which is the engine's own search where no stalemate
// and no king's capture decides the score within the depth: the same
// score at every depth, inside any window a bound on the right side, for the
// root and for every root move, with and without a game's positions to
// repeat, at any table size, with a table full of other positions, on
// several threads at once, and a board left as it was when a node limit
// stops it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "alphabeta/moves.h"
#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "engine/engine.h"
#include "rules/rules.h"
#include "tests/position.h"
#include "tests/reference.h"

namespace {

using alphabeta::infinity;
namespace moves = alphabeta::moves;
using engine::black;
using engine::white;

struct Position {
  const char* placement;
  int side;
  int deepest;  // the deepest depth at which the full-width search is affordable here
  const char* what;
  int stalemate_from = 0;  // the shallowest depth with a stalemate within reach, if any
  int mate_from = 99;      // the shallowest depth whose score is a mate's, if any
};

const Position positions[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", white, 4, "initial position"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", black, 4, "initial position, black"},
    {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R", white, 4, "opening"},
    {"r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1", white, 3, "middlegame"},
    {"r2qk2r/ppp2ppp/2n1bn2/2bpp3/4P3/2NP1N2/PPP1BPPP/R1BQ1RK1", black, 3, "middlegame, black"},
    {"8/5pk1/6p1/7p/7P/6P1/3q1PK1/4Q3", white, 4, "queen endgame"},
    {"6k1/5ppp/8/8/8/8/r4PPP/3R2K1", white, 4, "rook endgame", 0, 2},
    {"8/8/4k3/8/2K5/3P4/8/8", white, 5, "pawn endgame"},
    {"8/1P4k1/8/8/8/8/5p2/3K4", white, 5, "promotions on both sides"},
    {"r6k/1P6/8/8/8/8/8/7K", white, 5, "promotion by capture"},
    {"k7/8/8/8/8/8/8/R6K", white, 5, "king en prise", 0, 0},
    {"k1r4r/8/8/8/8/3n4/6P1/2N4K", white, 4, "in check, one legal move", 0, 3},
    {"8/8/8/8/8/8/8/7K", black, 5, "no piece to move", 1},
    {"8/p7/P7/8/8/8/8/7K", black, 5, "a blocked pawn only", 1},
    {"8/p7/P7/8/8/8/8/8", white, 5, "neither side can move", 1},
    {"6k1/5ppp/8/8/8/8/8/R5K1", white, 4, "mate in one", 0, 2},
    {"R5k1/5ppp/8/8/8/8/8/6K1", black, 4, "mated", 0, 1},
    {"k7/8/1K6/8/8/8/8/7R", white, 5, "mate in one, the king boxed in", 0, 2},
    {"7k/5Q2/6K1/8/8/8/8/8", black, 5, "stalemated", 1},
    {"4k3/8/8/8/8/5n2/3q4/4K3", white, 5, "stalemated by two pieces", 3, 5},
    {"rnbqkbnr/ppppp1pp/8/5p1Q/4P3/8/PPPP1PPP/RNB1KBNR", white, 3, "king en prise, middlegame", 0,
     0},
    {"p6k/8/8/8/3n4/8/3P4/K6P", white, 5, "blocked double step, pawns on their own back rows"},
    {"3qk3/8/8/QQQ5/8/5qqq/8/3QK3", white, 2, "many queens", 0, 0},
    {"QQQQQQQQ/8/8/8/k7/8/8/qqqqqqqK", black, 2, "eight queens a side", 0, 0},
};

void set_up(const Position& p) { test_position::set_position(p.placement, p.side); }

std::string name(const Position& p) {
  return std::string(p.what) + " (" + p.placement + (p.side == white ? " w)" : " b)");
}

// A copy of the board, to check that it is left as it was.
struct Board {
  std::int8_t cells[128];
  Board() { std::memcpy(cells, engine::board, sizeof cells); }
  bool held() const { return std::memcmp(cells, engine::board, sizeof cells) == 0; }
};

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

// Every test starts from an empty table of the default size, with no limit
// and no poll.
class AlphaBeta : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(alphabeta::table::resize(alphabeta::table::default_mib));
    engine::search_stopped = false;
  }
  void TearDown() override {
    engine::node_limit = engine::no_node_limit;
    alphabeta::poll = nullptr;
  }
};

using Table = AlphaBeta;
using Keys = AlphaBeta;
using Moves = AlphaBeta;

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
            name(p) + " " + rules::move_text(move) + " depth " + std::to_string(d);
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
      EXPECT_EQ(rules::move_text(moves[i]), c.scores[i].first);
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

TEST_F(AlphaBeta, SearchesOnSeveralThreadsAtOnceGiveTheEngineScores) {
  const std::vector<std::vector<int>> scores = engine_scores();
  // Each thread searches one position again and again, all at once, on one
  // table: what one stores, another finds.
  std::vector<std::vector<int>> found(std::size(positions));
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < std::size(positions); ++i) {
      threads.emplace_back([&, i] {
        const Position& p = positions[i];
        std::int8_t cells[128] = {};
        if (!notation::read_placement(p.placement, cells).empty()) {
          return;
        }
        std::memcpy(engine::board, cells, sizeof cells);
        for (int round = 0; round < 3; ++round) {
          for (int d = 0; d <= p.deepest; ++d) {
            found[i].push_back(alphabeta::search(p.side, d, -infinity, infinity));
          }
        }
      });
    }
  }
  for (std::size_t i = 0; i < std::size(positions); ++i) {
    std::vector<int> expected;
    for (int round = 0; round < 3; ++round) {
      expected.insert(expected.end(), scores[i].begin(), scores[i].end());
    }
    EXPECT_EQ(found[i], expected) << name(positions[i]);
  }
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

TEST_F(Table, ResizeRefusesSizesOutOfRangeAndKeepsItsTable) {
  ASSERT_TRUE(alphabeta::table::resize(2));
  EXPECT_EQ(alphabeta::table::bytes(), std::size_t{2} << 20);
  EXPECT_FALSE(alphabeta::table::resize(0));
  EXPECT_FALSE(alphabeta::table::resize(alphabeta::table::largest_mib + 1));
  EXPECT_EQ(alphabeta::table::bytes(), std::size_t{2} << 20);
}

// The size held asked again is no change; another size comes empty; a
// scratch table hides the table held while it lives and leaves it whole.
TEST_F(Table, KeepsItsEntriesAtTheSizeHeldAndUnderAScratchTable) {
  using alphabeta::table::Bound;
  const std::uint64_t key = 0x0fedcba987654321u;
  ASSERT_TRUE(alphabeta::table::resize(2));
  alphabeta::table::store(key, 5, Bound::exact, 42, 100, 68);
  ASSERT_TRUE(alphabeta::table::resize(2, 4));
  EXPECT_EQ(alphabeta::table::probe(key, 5).bound, Bound::exact);
  {
    const alphabeta::table::Scratch scratch;
    EXPECT_EQ(alphabeta::table::probe(key, 5).bound, Bound::none);
    alphabeta::table::store(key, 5, Bound::lower, 7, 0, 0);
    EXPECT_EQ(alphabeta::table::bytes(), std::size_t{2} << 20);  // the size held
  }
  const alphabeta::table::Probe found = alphabeta::table::probe(key, 5);
  EXPECT_EQ(found.bound, Bound::exact);
  EXPECT_EQ(found.score, 42);
  ASSERT_TRUE(alphabeta::table::resize(3, 4));
  EXPECT_EQ(alphabeta::table::probe(key, 5).bound, Bound::none);
}

TEST_F(Table, HashfullCountsTheEntriesOfTheCurrentSearch) {
  ASSERT_TRUE(alphabeta::table::resize(1));
  EXPECT_EQ(alphabeta::table::hashfull(), 0);
  set_up(positions[3]);
  alphabeta::search(positions[3].side, 5, -infinity, infinity);
  const int full = alphabeta::table::hashfull();
  EXPECT_GT(full, 0);
  EXPECT_LE(full, 1000);
  alphabeta::table::new_search();
  EXPECT_EQ(alphabeta::table::hashfull(), 0);
  alphabeta::table::clear();
  EXPECT_EQ(alphabeta::table::hashfull(), 0);
}

TEST_F(Table, KeepsABoundForItsKeyAndDepthOnly) {
  using alphabeta::table::Bound;
  ASSERT_TRUE(alphabeta::table::resize(1));
  const std::uint64_t key = 0x0123456789abcdefu;
  alphabeta::table::store(key, 3, Bound::lower, -17, 100, 68);
  alphabeta::table::Probe found = alphabeta::table::probe(key, 3);
  EXPECT_EQ(found.bound, Bound::lower);
  EXPECT_EQ(found.score, -17);
  EXPECT_EQ(found.from, 100);
  EXPECT_EQ(found.to, 68);
  // At another depth there is no bound, but the move is still worth trying.
  found = alphabeta::table::probe(key, 4);
  EXPECT_EQ(found.bound, Bound::none);
  EXPECT_EQ(found.from, 100);
  EXPECT_EQ(found.to, 68);
  EXPECT_EQ(alphabeta::table::probe(key ^ 1, 3).bound, Bound::none);
  // A bound without a move keeps the move stored before.
  alphabeta::table::store(key, 3, Bound::exact, 817, 0, 0);
  found = alphabeta::table::probe(key, 3);
  EXPECT_EQ(found.bound, Bound::exact);
  EXPECT_EQ(found.score, 817);
  EXPECT_EQ(found.from, 100);
  alphabeta::table::clear();
  EXPECT_EQ(alphabeta::table::probe(key, 3).bound, Bound::none);
}

TEST_F(Keys, AMoveChangesTheKeyByWhatLeavesAndEntersItsSquares) {
  namespace keys = alphabeta::table::keys;
  for (const Position& p : positions) {
    set_up(p);
    const std::uint64_t key = keys::of(engine::board, p.side);
    EXPECT_NE(key, keys::of(engine::board, engine::opponent(p.side))) << name(p);
    for (const rules::Move& move : test_position::engine_moves_of(p.side)) {
      const std::int8_t mover = engine::board[move.from];
      const std::int8_t target = engine::board[move.to];
      const int placed = engine::promotes(mover & 7, move.to) ? mover | engine::queen : mover;
      engine::board[move.from] = 0;
      engine::board[move.to] = static_cast<std::int8_t>(placed);
      EXPECT_EQ(keys::of(engine::board, engine::opponent(p.side)),
                key ^ keys::move_change(move.from, move.to, mover, target, placed))
          << name(p) << " " << rules::move_text(move);
      engine::board[move.from] = mover;
      engine::board[move.to] = target;
    }
  }
}

// A move of side s as the engine's search makes it, and back.
class Made {
 public:
  Made(int from, int to)
      : from_(from), to_(to), mover_(engine::board[from]), target_(engine::board[to]) {
    engine::board[from] = 0;
    engine::board[to] = static_cast<std::int8_t>(
        engine::promotes(mover_ & 7, to) ? mover_ | engine::queen : mover_);
  }
  ~Made() {
    engine::board[from_] = mover_;
    engine::board[to_] = target_;
  }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;

 private:
  int from_;
  int to_;
  std::int8_t mover_;
  std::int8_t target_;
};

std::set<test_position::Move> engine_moves(int s) {
  std::set<test_position::Move> moves;
  for (const rules::Move& move : test_position::engine_moves_of(s)) {
    moves.insert({move.from, move.to});
  }
  return moves;
}

moves::Pieces pieces_held() {
  moves::Pieces pieces;
  pieces.read_board();
  return pieces;
}

// Both sides of every position, whichever is to move.
template <typename Check>
void for_each_side(Check check) {
  for (const Position& p : positions) {
    for (const int s : {white, black}) {
      set_up(p);
      check(p, s);
    }
  }
}

TEST_F(Moves, AreTheEnginesOwnWithTheGreatestGainFirst) {
  for_each_side([](const Position& p, int s) {
    const moves::Pieces pieces = pieces_held();
    std::vector<test_position::Move> found;
    std::vector<int> gains;
    moves::for_each_capture_by_gain(pieces, s, [&](int from, int to) {
      found.push_back({from, to});
      gains.push_back(engine::piece_value[engine::board[to] & 7] +
                      (engine::promotes(engine::board[from] & 7, to) ? engine::queen_value : 0));
      return false;
    });
    EXPECT_TRUE(std::is_sorted(gains.rbegin(), gains.rend())) << name(p);
    moves::for_each_quiet_move(pieces, s, [&](int from, int to) {
      EXPECT_EQ(engine::board[to], 0);
      found.push_back({from, to});
    });
    // The king captures, which the search scores without listing them.
    std::set<test_position::Move> expected = engine_moves(s);
    const int king = engine::opponent(s) | engine::king;
    const bool takes_king = std::erase_if(expected, [king](const test_position::Move& move) {
                              return engine::board[move.second] == king;
                            }) > 0;
    EXPECT_EQ(moves::takes_king(pieces, s), takes_king) << name(p);
    EXPECT_EQ(std::set(found.begin(), found.end()), expected) << name(p);
    EXPECT_EQ(found.size(), expected.size()) << name(p) << ": a move found twice";
  });
}

TEST_F(Moves, TellTheEnginesMovesFromAllOthers) {
  for_each_side([](const Position& p, int s) {
    const moves::Pieces pieces = pieces_held();
    const std::set<test_position::Move> expected = engine_moves(s);
    for (int from = 0; from < 128; ++from) {
      for (int to = 0; to < 128; ++to) {
        if (engine::on_board(from) && engine::on_board(to)) {
          EXPECT_EQ(moves::generates(pieces, s, from, to), expected.contains({from, to}))
              << name(p) << " " << rules::square_name(from) << rules::square_name(to);
        }
      }
    }
  });
}

TEST_F(Moves, ScoreDepthZeroAsTheEngine) {
  for_each_side([](const Position& p, int s) {
    EXPECT_EQ(moves::best_capture(pieces_held(), s), engine::search(s, 0)) << name(p);
  });
}

// What the search prunes by: a piece that surely keeps a move, and a
// threat that a quiet move surely leaves.
TEST_F(Moves, ProveWhatTheyClaimAfterAMove) {
  for_each_side([](const Position& p, int s) {
    const int o = engine::opponent(s);
    const moves::Pieces pieces = pieces_held();
    const moves::Mobility mobility(pieces, o);
    const moves::Threats threats(pieces, s, 1);
    for (const rules::Move& move : test_position::engine_moves_of(s)) {
      const bool quiet =
          engine::board[move.to] == 0 && !engine::promotes(engine::board[move.from] & 7, move.to);
      const int left = quiet ? threats.surely_left(move.from, move.to) : 0;
      if ((engine::board[move.to] & 7) == engine::king) {
        continue;  // never made
      }
      const Made made(move.from, move.to);
      const std::string what = name(p) + " " + rules::move_text(move);
      if (mobility.sure_after_move_to(move.to)) {
        EXPECT_NE(engine::search(o, 0), engine::no_move) << what;
      }
      if (left > 0) {
        EXPECT_GE(engine::search(o, 0), left) << what;
      }
    }
  });
}

}  // namespace

namespace {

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

// The History of a game, as the search takes it.
alphabeta::History history_of(const reference::Game& game) {
  std::vector<std::uint64_t> keys;
  for (const reference::Seen& seen : game.positions) {
    std::int8_t cells[128];
    std::memcpy(cells, seen.board.data(), sizeof cells);
    keys.push_back(alphabeta::table::keys::of(cells, seen.side));
  }
  moves::Squares squares = 0;
  for (const int square : game.rights_squares) {
    squares |= moves::one(square);
  }
  return alphabeta::History(keys, squares);
}

TEST_F(AlphaBeta, ScoresARepetitionOfTheGamesPositionsAsADraw) {
  int differ = 0;  // depths at which the game's positions change the score
  for (const Played& g : games) {
    const reference::Game game = reference::game_of(g.fen, g.moves);
    const alphabeta::History history = history_of(game);
    const Board before;
    const int s = game.state.side;
    for (int d = 1; d <= g.deepest; ++d) {
      const std::string what = std::string(g.what) + " depth " + std::to_string(d);
      const int v = reference::score(s, d, &game);
      const int without = reference::score(s, d);
      differ += v != without;
      // One table for both: what one stores never misleads the other.
      EXPECT_EQ(alphabeta::search(s, d, -infinity, infinity, &history), v) << what;
      EXPECT_EQ(alphabeta::search(s, d, -infinity, infinity), without) << what;
      for (const auto& [alpha, beta] : windows_about(v)) {
        EXPECT_TRUE(agrees(alphabeta::search(s, d, alpha, beta, &history), v, alpha, beta)) << what;
      }
      if (d > 4) {
        continue;
      }
      for (const rules::Move& move : test_position::engine_moves_of(s)) {
        const int m = reference::move_score(s, move, d, &game);
        EXPECT_EQ(alphabeta::score_move(s, move.from, move.to, d, -infinity, infinity, &history), m)
            << what << " " << rules::move_text(move);
        EXPECT_EQ(alphabeta::score_move(s, move.from, move.to, d, -infinity, infinity),
                  reference::move_score(s, move, d))
            << what << " " << rules::move_text(move);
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
