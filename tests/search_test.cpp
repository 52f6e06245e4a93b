// Move generation, scores and the play step, on positions set up directly.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string_view>

#include "engine/engine.h"
#include "tests/position.h"

namespace {

using engine::black;
using engine::board;
using engine::white;
using test_position::accepted_moves;
using test_position::Move;
using test_position::set_position;
using test_position::square;

bool board_is(const std::int8_t (&saved)[128]) {
  return std::memcmp(saved, board, sizeof saved) == 0;
}

// The accepted moves that start on one square, as the names of their targets.
std::set<int> targets_from(std::string_view from) {
  std::set<int> targets;
  for (const Move& move : accepted_moves()) {
    if (move.first == square(from)) {
      targets.insert(move.second);
    }
  }
  return targets;
}

TEST(Search, InitialPositionHasNoCaptureForEitherSide) {
  engine::set_up();
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  EXPECT_EQ(engine::search(white, 1), 0);
  EXPECT_EQ(engine::search(black, 1), 0);
  EXPECT_TRUE(board_is(saved));
}

TEST(Search, SideWithoutAMoveScoresNoMoveAtAnyDepth) {
  struct Case {
    const char* placement;
    const char* why;
  };
  // Black is to move in each: it has no piece, or only a blocked pawn.
  for (const Case c :
       {Case{"8/8/8/8/8/8/8/7K", "no black piece"}, Case{"8/p7/P7/8/8/8/8/7K", "blocked pawn"}}) {
    set_position(c.placement, black);
    for (int depth = 0; depth <= 3; ++depth) {
      EXPECT_EQ(engine::search(black, depth), engine::no_move) << c.why << " depth " << depth;
    }
  }
}

TEST(Search, PawnStepsOneOrTwoFromItsStartingRowButNeverJumps) {
  struct Case {
    const char* placement;
    int side;
    const char* pawn;
    std::set<int> targets;
  };
  const Case cases[] = {
      {"8/8/8/8/8/8/4P3/8", white, "e2", {square("e3"), square("e4")}},
      {"8/8/8/8/8/4n3/4P3/8", white, "e2", {}},
      {"8/8/8/8/4n3/8/4P3/8", white, "e2", {square("e3")}},
      {"8/8/8/8/8/4P3/8/8", white, "e3", {square("e4")}},
      {"8/8/8/8/8/3n1n2/4P3/8",
       white,
       "e2",
       {square("d3"), square("e3"), square("f3"), square("e4")}},
      {"8/4p3/8/8/8/8/8/8", black, "e7", {square("e6"), square("e5")}},
      {"8/4p3/4N3/8/8/8/8/8", black, "e7", {}},
  };
  for (const Case& c : cases) {
    set_position(c.placement, c.side);
    EXPECT_EQ(targets_from(c.pawn), c.targets) << c.placement;
  }
}

TEST(Search, KnightInTheCornerHasTwoMoves) {
  set_position("8/8/8/8/8/8/8/N7", white);
  EXPECT_EQ(targets_from("a1"), (std::set<int>{square("c2"), square("b3")}));
}

TEST(Search, PromotionIsTriedAsAQueenAndTakenBack) {
  // b7-b8 is worth a queen; bxa8 a rook and a queen; the black rook would
  // take a queen on b8.
  set_position("r6k/1P6/8/8/8/8/8/7K", white);
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  EXPECT_EQ(engine::search(white, 1), 5 + 9);
  EXPECT_TRUE(board_is(saved));
  // At depth 0 no move is made and a promotion adds nothing.
  EXPECT_EQ(engine::search(white, 0), 5);

  set_position("7k/1P6/8/8/8/8/8/7K", white);
  EXPECT_EQ(engine::search(white, 1), 9);
}

TEST(Search, PlayedPromotionLeavesAQueen) {
  struct Case {
    const char* placement;
    int side;
    const char* from;
    const char* to;
    int code;
  };
  for (const Case c : {Case{"r6k/1P6/8/8/8/8/8/7K", white, "b7", "a8", white + engine::queen},
                       Case{"7k/8/8/8/8/8/6p1/K7", black, "g2", "g1", black + engine::queen}}) {
    set_position(c.placement, c.side);
    engine::move_from = square(c.from);
    engine::move_to = square(c.to);
    ASSERT_TRUE(engine::play()) << c.placement;
    EXPECT_EQ(board[square(c.to)], c.code);
    EXPECT_EQ(board[square(c.from)], 0);
  }
}

TEST(Search, KingCaptureIsScoredWithoutBeingMade) {
  set_position("k7/8/8/8/8/8/8/R6K", white);
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  EXPECT_EQ(engine::search(white, 0), 94);
  EXPECT_EQ(engine::search(white, 1), 94);
  EXPECT_TRUE(board_is(saved));

  // Nor is it ever played.
  engine::move_from = square("a1");
  engine::move_to = square("a8");
  EXPECT_FALSE(engine::play());
  EXPECT_TRUE(board_is(saved));
}

TEST(Search, AMoveThatLeavesTheKingCapturableIsNotPlayed) {
  // The rook on e2 is pinned to its king by the rook on e8.
  set_position("k3r3/8/8/8/8/8/4R3/4K3", white);
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  const int ordinary = engine::search(white, 1);

  engine::move_from = square("e2");
  engine::move_to = square("d2");
  engine::play_mode = true;
  EXPECT_EQ(engine::search(white, 1), ordinary);
  engine::play_mode = false;
  EXPECT_TRUE(board_is(saved));

  engine::move_to = square("e5");  // along the pin
  EXPECT_TRUE(engine::play());
}

TEST(Search, AMoveThatIsNotGeneratedIsNeverPlayed) {
  engine::set_up();
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  struct Case {
    int from;
    int to;
  };
  // e2e5, e7e5 for white, a square off the board, nothing at all.
  for (const Case c : {Case{square("e2"), square("e5")}, Case{square("e7"), square("e5")},
                       Case{square("e2"), 8}, Case{799, 799}}) {
    engine::move_from = c.from;
    engine::move_to = c.to;
    engine::play_mode = true;
    EXPECT_EQ(engine::search(white, 1), 0) << c.from << " " << c.to;
    engine::play_mode = false;
    EXPECT_TRUE(board_is(saved));
  }
}

TEST(Search, InitialPositionHasTheTwentyUsualMoves) {
  engine::set_up();
  EXPECT_EQ(accepted_moves().size(), 20u);
  engine::side = black;
  EXPECT_EQ(accepted_moves().size(), 20u);
}

}  // namespace
