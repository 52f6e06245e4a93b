// The engine's four-ply move choice and how the play step treats it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "tests/position.h"

namespace {

using engine::black;
using engine::board;
using engine::white;
using test_position::set_position;
using test_position::square;

struct RootMove {
  std::string_view from;
  std::string_view to;
  int score;
};

// The four-ply score of one root move of the side to move: what it takes
// less the opponent's three-ply reply. (None of these moves promotes.)
// Adds the search calls of the reply tree to *calls when given.
int root_score(const RootMove& move, std::uint64_t* calls = nullptr) {
  const int from = square(move.from);
  const int to = square(move.to);
  const std::int8_t mover = board[from];
  const std::int8_t target = board[to];
  board[to] = mover;
  board[from] = 0;
  const std::uint64_t before = engine::search_calls;
  const int score =
      engine::piece_value[target & 7] - engine::search(engine::opponent(engine::side), 3);
  if (calls != nullptr) {
    *calls += engine::search_calls - before;
  }
  board[from] = mover;
  board[to] = target;
  return score;
}

void expect_root_scores(const std::vector<RootMove>& moves) {
  for (const RootMove& move : moves) {
    EXPECT_EQ(root_score(move), move.score) << move.from << move.to;
  }
}

const std::vector<RootMove> white_openings = {
    {"a2", "a3", 0}, {"a2", "a4", 0}, {"b2", "b3", 1}, {"b2", "b4", 0}, {"c2", "c3", 1},
    {"c2", "c4", 1}, {"d2", "d3", 1}, {"d2", "d4", 1}, {"e2", "e3", 1}, {"e2", "e4", 1},
    {"f2", "f3", 0}, {"f2", "f4", 0}, {"g2", "g3", 1}, {"g2", "g4", 0}, {"h2", "h3", 0},
    {"h2", "h4", 0}, {"b1", "c3", 0}, {"b1", "a3", 0}, {"g1", "h3", 0}, {"g1", "f3", 0}};

bool play(std::string_view from, std::string_view to) {
  engine::move_from = square(from);
  engine::move_to = square(to);
  return engine::play();
}

TEST(Think, WhiteOpensWithB2B3) {
  engine::set_up();
  expect_root_scores(white_openings);
  EXPECT_EQ(engine::think(), 1);
  EXPECT_EQ(engine::move_from, square("b2"));
  EXPECT_EQ(engine::move_to, square("b3"));
}

TEST(Think, BlackAnswersWithB7B6) {
  engine::set_up();
  ASSERT_TRUE(play("b2", "b3"));
  engine::side = black;
  expect_root_scores({{"b8", "a6", 0}, {"b8", "c6", 0}, {"g8", "f6", 0}, {"g8", "h6", 0},
                      {"a7", "a6", 0}, {"a7", "a5", 0}, {"b7", "b6", 1}, {"b7", "b5", 0},
                      {"c7", "c6", 1}, {"c7", "c5", 1}, {"d7", "d6", 1}, {"d7", "d5", 1},
                      {"e7", "e6", 1}, {"e7", "e5", 0}, {"f7", "f6", 0}, {"f7", "f5", 0},
                      {"g7", "g6", 0}, {"g7", "g5", 0}, {"h7", "h6", 0}, {"h7", "h5", 0}});
  EXPECT_EQ(engine::think(), 1);
  EXPECT_EQ(engine::move_from, square("b7"));
  EXPECT_EQ(engine::move_to, square("b6"));
}

TEST(Think, ChoiceInCheckIsRefusedByThePlayStep) {
  // White is in check from h8; its only legal move, h1g1, loses the knight
  // to a mate, so the four-ply search prefers c1d3.
  set_position("k1r4r/8/8/8/8/3n4/6P1/2N4K", white);
  expect_root_scores({{"g2", "g3", -94},
                      {"g2", "g4", -94},
                      {"c1", "e2", -94},
                      {"c1", "a2", -94},
                      {"c1", "d3", -91},
                      {"c1", "b3", -94},
                      {"h1", "g1", -97},
                      {"h1", "h2", -94}});
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  for (int attempt = 0; attempt < 2; ++attempt) {
    engine::think();
    EXPECT_EQ(engine::move_from, square("c1"));
    EXPECT_EQ(engine::move_to, square("d3"));
    EXPECT_FALSE(engine::play());
    EXPECT_EQ(std::memcmp(saved, board, sizeof saved), 0);
  }
  EXPECT_TRUE(play("h1", "g1"));
}

TEST(Think, MatedOrStalematedSideCannotMove) {
  struct Case {
    const char* placement;
    const char* what;
  };
  for (const Case c :
       {Case{"k7/8/8/8/8/8/6PP/r6K", "mated"}, Case{"7k/8/8/8/8/1q6/8/K7", "stalemated"}}) {
    set_position(c.placement, white);
    std::int8_t saved[128];
    std::memcpy(saved, board, sizeof saved);
    engine::think();
    EXPECT_FALSE(engine::play()) << c.what;
    EXPECT_EQ(std::memcmp(saved, board, sizeof saved), 0) << c.what;
  }
}

TEST(Think, NothingIsRecordedWithoutAMove) {
  set_position("8/p7/P7/8/8/8/8/7K", black);
  engine::move_from = 799;
  engine::move_to = 799;
  EXPECT_EQ(engine::think(), engine::no_move);
  EXPECT_EQ(engine::move_from, 799);
  EXPECT_EQ(engine::move_to, 799);
}

TEST(Think, TiesGoToTheFirstMoveGenerated) {
  // Without an opponent every move scores the same. Squares are scanned from
  // a8 along each rank down to h1, and each piece tries its steps in order.
  struct Case {
    const char* placement;
    const char* from;
    const char* to;
  };
  for (const Case c : {Case{"8/8/8/8/3R4/8/8/8", "d4", "c4"},        // rook: -1 first
                       Case{"8/7N/8/8/8/8/N7/7N", "h7", "f6"},       // knight: -14 is off
                       Case{"8/8/8/8/8/8/1N4P1/7R", "b2", "d3"}}) {  // rank 2 before rank 1
    set_position(c.placement, white);
    engine::think();
    EXPECT_EQ(engine::move_from, square(c.from)) << c.placement;
    EXPECT_EQ(engine::move_to, square(c.to)) << c.placement;
  }
}

// A search stopped by the node limit keeps the best of the root moves whose
// reply trees it searched in full, and leaves the board as it was.
TEST(Think, NodeLimitKeepsTheBestFullySearchedRootMove) {
  engine::set_up();
  // Where each root move's reply tree ends, counted in search calls from the
  // start of the search (whose root is the first call).
  std::vector<std::uint64_t> ends;
  std::uint64_t calls = 1;
  for (const RootMove& move : white_openings) {
    root_score(move, &calls);
    ends.push_back(calls);
  }
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  for (const std::uint64_t limit :
       {std::uint64_t{0}, std::uint64_t{1}, ends[0] - 1, ends[0], ends[1], ends[2] - 1, ends[2],
        ends[2] + 1, ends[10], ends[19] - 1, ends[19]}) {
    int searched = 0;  // root moves searched in full within the limit
    while (searched < 20 && ends[searched] <= limit) {
      ++searched;
    }
    engine::move_from = -1;
    engine::move_to = -1;
    const std::uint64_t before = engine::search_calls;
    engine::node_limit = before + limit;
    const int score = engine::think();
    engine::node_limit = engine::no_node_limit;
    EXPECT_LE(engine::search_calls - before, limit);
    // Copied first: GCC 12's UndefinedBehaviorSanitizer takes a reference
    // to this thread_local, bound in gtest's comparison, for a null one.
    const bool stopped = engine::search_stopped;
    EXPECT_EQ(stopped, searched < 20) << limit;
    EXPECT_EQ(std::memcmp(saved, board, sizeof saved), 0) << limit;
    const RootMove* best = nullptr;
    for (int i = 0; i < searched; ++i) {
      if (best == nullptr || white_openings[i].score > best->score) {
        best = &white_openings[i];
      }
    }
    if (best == nullptr) {
      EXPECT_EQ(score, engine::no_move) << limit;
      EXPECT_EQ(engine::move_from, -1) << limit;
    } else {
      EXPECT_EQ(score, best->score) << limit;
      EXPECT_EQ(engine::move_from, square(best->from)) << limit;
      EXPECT_EQ(engine::move_to, square(best->to)) << limit;
    }
  }
  // The play step clears the stop and plays as before.
  EXPECT_TRUE(play("b2", "b3"));
}

}  // namespace
