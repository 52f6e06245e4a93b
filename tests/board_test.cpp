// The board, its numbering and scan order, the set-up and the decoded tables.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/engine.h"

namespace {

using engine::board;

TEST(SetUp, PlacesBothArmiesAndGivesWhiteTheMove) {
  // Both this and the stray piece below differ from what a new game needs, so the test fails if
  // set_up relies on the zeroed state of a fresh process.
  engine::side = engine::black;
  // Cell 40 is 16 * 2 + 8, in the off-board half of row 2, which the loop below also expects to be
  // cleared.
  board[40] = 15;  // left over from an earlier game
  engine::set_up();

  // A cell is the piece type plus 8 for white or 16 for black: a rook, type 6, is 14 or 22.
  const std::array<std::array<int, 8>, 8> rows = {{
      {22, 19, 21, 23, 20, 21, 19, 22},
      {18, 18, 18, 18, 18, 18, 18, 18},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {9, 9, 9, 9, 9, 9, 9, 9},
      {14, 11, 13, 15, 12, 13, 11, 14},
  }};
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 16; ++column) {
      const int expected = column < 8 ? rows[row][column] : 0;
      EXPECT_EQ(board[16 * row + column], expected) << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(engine::side, engine::white);
}

TEST(Board, OnBoardTestFindsExactlyTheSquares) {
  for (const int index : {0, 7, 16, 119}) {
    EXPECT_TRUE(engine::on_board(index)) << index;
  }
  // Columns 8 and 15 of the first and last rows, then indexes outside the 128 cells; 152 and -33
  // are the longest knight steps, 33, from corners 119 and 0.
  for (const int index : {8, 15, 120, 127, 128, 152, -1, -33}) {
    EXPECT_FALSE(engine::on_board(index)) << index;
  }
}

TEST(Tables, DecodeToTheirValues) {
  EXPECT_EQ(engine::piece_value, (std::array<std::int8_t, 8>{0, 1, 1, 3, 94, 3, 5, 9}));
  EXPECT_EQ(engine::step_table, (std::array<std::int8_t, 17>{16, 15, 17, 0, -1, -16, 0, -1, -16,
                                                             -15, -17, 0, -14, -18, -31, -33, 0}));
  // A piece's steps begin one past its entry: the rook's 3 leads to -1, -16 and the closing 0 at
  // indexes 4 to 6.
  EXPECT_EQ(engine::step_start, (std::array<std::int8_t, 8>{-19, 7, -1, 11, 6, 8, 3, 6}));
  EXPECT_EQ(engine::back_rank, (std::array<std::int8_t, 8>{22, 19, 21, 23, 20, 21, 19, 22}));
}

TEST(Tables, EachPieceTriesItsStepsInOrder) {
  const auto steps_of = [](int type) {
    std::vector<int> steps;
    // The list must end in 0, as nothing else stops this loop.
    for (const std::int8_t* step = engine::piece_steps[type].data(); *step != 0; ++step) {
      steps.push_back(*step);
    }
    return steps;
  };
  // Except for pawns, each step is followed by its opposite, so -1, -16 in step_table becomes -1,
  // 1, -16, 16.
  const std::vector<int> king_steps = {-1, 1, -16, 16, -15, 15, -17, 17};
  EXPECT_EQ(steps_of(engine::white_pawn), (std::vector<int>{-16, -15, -17}));
  EXPECT_EQ(steps_of(engine::black_pawn), (std::vector<int>{16, 15, 17}));
  EXPECT_EQ(steps_of(engine::knight), (std::vector<int>{-14, 14, -18, 18, -31, 31, -33, 33}));
  EXPECT_EQ(steps_of(engine::king), king_steps);
  EXPECT_EQ(steps_of(engine::bishop), (std::vector<int>{-15, 15, -17, 17}));
  EXPECT_EQ(steps_of(engine::rook), (std::vector<int>{-1, 1, -16, 16}));
  EXPECT_EQ(steps_of(engine::queen), king_steps);
}

TEST(Tables, DisplayCharacters) {
  struct Case {
    int cell;
    char shown;
  };
  for (const Case c : {Case{0, '.'}, Case{9, '*'}, Case{11, 'N'}, Case{12, 'K'}, Case{13, 'B'},
                       Case{14, 'R'}, Case{15, 'Q'}, Case{18, '+'}, Case{19, 'n'}, Case{20, 'k'},
                       Case{21, 'b'}, Case{22, 'r'}, Case{23, 'q'}}) {
    // The mask drops black's 16 but keeps white's 8: 18 reads entry 2, 9 reads entry 9.
    EXPECT_EQ(engine::display_chars[c.cell & 15], c.shown) << c.cell;
  }
}

}  // namespace
